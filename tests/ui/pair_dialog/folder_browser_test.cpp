// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/posix_file_system.h"
#include "platform/sftp/routed_file_system.h"
#include "support/scoped_env.h"
#include "support/sshd_server.h"
#include "ui/pair_dialog/folder_browser.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using tavrel::ui::FolderBrowser;

class FolderBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir(m_root.path()).mkpath("alpha/inner"));
        QVERIFY(QDir(m_root.path()).mkpath("beta"));
    }

    void preselectsTheCurrentPath()
    {
        const QString start = m_root.filePath("alpha/inner");
        FolderBrowser browser(start, QFont("Arial"), nullptr);
        QCOMPARE(browser.pathField()->text(), QDir::toNativeSeparators(start));
        QVERIFY(browser.pathField()->isReadOnly());
        QVERIFY(browser.okButton()->isEnabled());
        QCOMPARE(browser.selectedPath(), QDir::toNativeSeparators(start));
        QCOMPARE(browser.size(), QSize(318, 292));
        QCOMPARE(browser.tree()->geometry(), QRect(14, 10, 290, 205));
    }

    void selectionUpdatesThePathField()
    {
        FolderBrowser browser(m_root.filePath("alpha"), QFont("Arial"), nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(browser.tree()->model());
        QVERIFY(model != nullptr);
        const QModelIndex beta = model->index(m_root.filePath("beta"));
        QVERIFY(beta.isValid());
        browser.tree()->setCurrentIndex(beta);
        QCOMPARE(browser.pathField()->text(), QDir::toNativeSeparators(m_root.filePath("beta")));
        QCOMPARE(browser.selectedPath(), QDir::toNativeSeparators(m_root.filePath("beta")));
    }

    void nothingSelectedWithoutAFolder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("missing folder") << m_root.filePath("missing");
        QTest::newRow("empty box") << QString();
    }

    // Also once shown with the focus in the tree, which makes its first item ("/") current.
    void nothingSelectedWithoutAFolder()
    {
        QFETCH(QString, start);
        FolderBrowser browser(start, QFont("Arial"), nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(browser.tree()->model());
        browser.show();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        QTRY_VERIFY(model->rowCount(browser.tree()->rootIndex()) > 0);
        browser.tree()->clearFocus();
        browser.tree()->setFocus(Qt::TabFocusReason);
        QVERIFY(browser.tree()->hasFocus());
        QVERIFY2(browser.pathField()->text().isEmpty(), qPrintable(browser.pathField()->text()));
        QVERIFY(!browser.okButton()->isEnabled());
        QVERIFY(browser.selectedPath().isEmpty());

        // A folder the user picks is taken.
        browser.tree()->setCurrentIndex(model->index(m_root.filePath("beta")));
        QCOMPARE(browser.selectedPath(), QDir::toNativeSeparators(m_root.filePath("beta")));
    }

    void okReturnsTheChosenFolder()
    {
        const QString start = m_root.filePath("beta");
        QTimer::singleShot(0, [] {
            if (auto* browser = qobject_cast<FolderBrowser*>(QApplication::activeModalWidget()))
                browser->okButton()->click();
        });
        QTimer::singleShot(2000, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        const auto chosen = FolderBrowser::choose(nullptr, start, QFont("Arial"));
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, QDir::toNativeSeparators(start));
    }

    void cancelReturnsNothing()
    {
        QTimer::singleShot(0, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        QVERIFY(!FolderBrowser::choose(nullptr, m_root.path(), QFont("Arial")).has_value());
    }

    // An sftp:// address lists its server's folders, each when it is opened, starting on the
    // address's folder, and gives back the address of the one chosen; a server that cannot be
    // reached says why in the tree.
    void listsTheFoldersOfAServer()
    {
        tavrel::test::SshdServer server;
        if (!server.skipReason().empty())
            QSKIP(server.skipReason().c_str());
        tavrel::platform::PosixFileSystem local;
        const auto address = [&](const char* relative) {
            return QString::fromStdString(server.url(m_root.filePath(relative).toStdString()));
        };
        {
            tavrel::platform::sftp::RoutedFileSystem servers(local);
            FolderBrowser browser(address("alpha"), QFont("Arial"), nullptr, &servers);
            auto* model = qobject_cast<QStandardItemModel*>(browser.tree()->model());
            QVERIFY(model != nullptr);
            QCOMPARE(browser.pathField()->text(), address("alpha"));
            QVERIFY(browser.okButton()->isEnabled());
            const QModelIndex alpha = browser.tree()->currentIndex();
            QStringList beside;
            for (int row = 0; row < model->rowCount(alpha.parent()); ++row)
                beside << model->index(row, 0, alpha.parent()).data().toString();
            QCOMPARE(beside, QStringList({"alpha", "beta"}));
            browser.tree()->expand(alpha);
            QCOMPARE(model->rowCount(alpha), 1);
            QCOMPARE(model->index(0, 0, alpha).data().toString(), QString("inner"));
            browser.tree()->setCurrentIndex(model->index(1, 0, alpha.parent()));
            QCOMPARE(browser.selectedPath(), address("beta"));
        }
        {
            QTemporaryDir stranger;
            const tavrel::test::ScopedEnv sshDir("TAVREL_SSH_DIR", stranger.path().toStdString());
            tavrel::platform::sftp::RoutedFileSystem servers(local);
            FolderBrowser browser(address("alpha"), QFont("Arial"), nullptr, &servers);
            auto* model = qobject_cast<QStandardItemModel*>(browser.tree()->model());
            QVERIFY(model != nullptr);
            const QModelIndex top = model->index(0, 0);
            QCOMPARE(model->rowCount(top), 1);
            const QModelIndex failure = model->index(0, 0, top);
            QVERIFY2(failure.data().toString().contains("cannot list:") &&
                         failure.data().toString().contains("unknown host key"),
                     qPrintable(failure.data().toString()));
            QVERIFY(!(model->flags(failure) & Qt::ItemIsEnabled));
        }
    }

private:
    QTemporaryDir m_root;
};

QTEST_MAIN(FolderBrowserTest)
#include "folder_browser_test.moc"
