// SPDX-License-Identifier: GPL-3.0-or-later
// The server password box: asked on the window's thread, from that thread or from a run's, and
// given up by a run that is stopped while it waits.
#include "ui/window/server_password.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

using tavrel::ui::askServerPassword;

class ServerPasswordTest : public QObject
{
    Q_OBJECT

private:
    // Answers the next password box with `answer` (cancels it when there is none), once it is
    // open; what the box said is kept in `shown`.
    static void answerNextBox(const std::optional<QString>& answer, QString* shown)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, shown] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            poll->stop();
            poll->deleteLater();
            *shown = box->labelText();
            QCOMPARE(box->textEchoMode(), QLineEdit::Password);
            if (answer) {
                box->setTextValue(*answer);
                box->accept();
            } else {
                box->reject();
            }
        });
        poll->start(10);
    }

private slots:
    void asksOnTheWindowsThreadFromEitherThread_data()
    {
        QTest::addColumn<bool>("fromARun");
        QTest::addColumn<bool>("answered");
        QTest::newRow("window, answered") << false << true;
        QTest::newRow("window, cancelled") << false << false;
        QTest::newRow("run, answered") << true << true;
        QTest::newRow("run, cancelled") << true << false;
    }

    void asksOnTheWindowsThreadFromEitherThread()
    {
        QFETCH(bool, fromARun);
        QFETCH(bool, answered);
        QWidget window;
        window.show();
        QString shown;
        answerNextBox(answered ? std::optional<QString>("s3cret ü") : std::nullopt, &shown);
        std::optional<std::string> given;
        const auto ask = [&] {
            given = askServerPassword(&window, "sftp://anna@nas:2222", "the server refused the keys");
        };
        if (fromARun) {
            std::atomic<bool> done{false};
            std::thread run([&] {
                ask();
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
            run.join();
        } else {
            ask();
        }
        QCOMPARE(given.has_value(), answered);
        if (answered)
            QCOMPARE(QString::fromStdString(*given), QString("s3cret ü"));
        QVERIFY2(shown.contains("the server refused the keys") && shown.contains("sftp://anna@nas:2222"),
                 qPrintable(shown));
    }

    // Stopping the run ends its wait at once, the box still open (the window's to close).
    void aStoppedRunStopsWaiting()
    {
        QWidget window;
        window.show();
        std::atomic<int32_t> stop{0};
        std::atomic<bool> done{false};
        std::optional<std::string> given = std::string("unset");
        bool stoppedWhileOpen = false;
        // The box runs its own event loop: the stop and the close come from within it.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, poll, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            stop = 1;
            if (!done.load())
                return;
            stoppedWhileOpen = true;
            poll->stop();
            box->close();
        });
        poll->start(10);
        std::thread run([&] {
            given = askServerPassword(&window, "sftp://nas", "why", &stop);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load() && QApplication::activeModalWidget() == nullptr, 5000);
        run.join();
        QVERIFY(stoppedWhileOpen);
        QVERIFY(!given.has_value());
    }
};

QTEST_MAIN(ServerPasswordTest)
#include "server_password_test.moc"
