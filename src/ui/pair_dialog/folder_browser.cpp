// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pair_dialog/folder_browser.h"

#include "model/text_rules.h"
#include "platform/path_text.h"
#include "text/remote_url.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace tavrel::ui {

namespace {

// Client area of the browser and its controls, in pixels.
constexpr QSize kClientSize(318, 292);
constexpr QRect kTreeRect(14, 10, 290, 205);
constexpr QRect kLabelRect(14, 218, 290, 14);
constexpr QRect kPathRect(14, 233, 290, 18);
constexpr QRect kOkRect(148, 259, 75, 23);
constexpr QRect kCancelRect(229, 259, 75, 23);

// A server folder's item keeps its path on the server as bytes (names need not be UTF-8) and
// whether its subfolders were listed.
constexpr int kServerPathRole = Qt::UserRole + 1;
constexpr int kListedRole = Qt::UserRole + 2;

QStandardItem* serverFolderItem(const QString& text, const std::string& serverPath)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(QByteArray::fromStdString(serverPath), kServerPathRole);
    item->setData(false, kListedRole);
    // Until it is listed, an empty line under it gives the folder its expander.
    auto* placeholder = new QStandardItem;
    placeholder->setFlags(Qt::NoItemFlags);
    item->appendRow(placeholder);
    return item;
}

std::string serverPathOf(const QStandardItem* item)
{
    return item->data(kServerPathRole).toByteArray().toStdString();
}

} // namespace

FolderBrowser::FolderBrowser(const QString& initialPath, const QFont& fieldFont, QWidget* owner,
                             platform::FileSystem* servers)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_tree(new QTreeView(this)), m_label(new QLabel(tr("You have selected the folder :"), this)),
      m_pathField(new QLineEdit(this)), m_okButton(new QPushButton(tr("OK"), this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("Browse For Folder"));
    setFixedSize(kClientSize);

    const bool remote = servers != nullptr && text::isRemoteUrl(initialPath.toStdString()) &&
                        openServer(initialPath, *servers);
    if (!remote) {
        m_model = new QFileSystemModel(this);
        m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
        m_model->setRootPath(QString());
        m_model->setReadOnly(true);
        m_tree->setModel(m_model);
        for (int column = 1; column < m_model->columnCount(); ++column)
            m_tree->hideColumn(column);
        // The model fills in the background; keep the chosen folder in view once it is there.
        connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
            if (m_tree->currentIndex().isValid())
                m_tree->scrollTo(m_tree->currentIndex());
        });
    }
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_tree->setLineWidth(1);
    m_tree->setGeometry(kTreeRect);

    m_label->setFont(fieldFont);
    m_label->setGeometry(kLabelRect);
    m_pathField->setFont(fieldFont);
    m_pathField->setReadOnly(true);
    m_pathField->setGeometry(kPathRect);

    m_okButton->setGeometry(kOkRect);
    m_okButton->setDefault(true);
    m_okButton->setEnabled(false);
    m_cancelButton->setGeometry(kCancelRect);

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderBrowser::onSelectionChanged);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderBrowser::onSelectionChanged);

    setTabOrder(m_tree, m_pathField);
    setTabOrder(m_pathField, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    if (remote)
        selectServerPath(text::parseRemoteUrl(initialPath.toStdString())->path);
    else
        selectPath(initialPath);
    m_tree->setFocus();
}

FolderBrowser::~FolderBrowser() = default;

bool FolderBrowser::openServer(const QString& address, platform::FileSystem& servers)
{
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(address.toStdString());
    if (!url)
        return false;
    m_endpoint = url->endpoint();
    // A view of the whole server: it tries a server that failed before again, and within it
    // a server that cannot be reached fails every listing at once.
    platform::FsError confined = platform::FsError::Ok;
    m_serverView = servers.confineTo({m_endpoint + "/"}, confined);
    if (!m_serverView)
        return false;
    m_serverModel = new QStandardItemModel(this);
    m_serverModel->appendRow(serverFolderItem(QString::fromStdString(m_endpoint + "/"), "/"));
    m_tree->setModel(m_serverModel);
    connect(m_tree, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { listServerFolder(m_serverModel->itemFromIndex(index)); });
    return true;
}

void FolderBrowser::listServerFolder(QStandardItem* item)
{
    if (item == nullptr || item->data(kListedRole).toBool())
        return;
    item->setData(true, kListedRole);
    item->removeRows(0, item->rowCount());
    const std::string folder = serverPathOf(item);
    std::vector<platform::DirEntry> entries;
    platform::FileSystem& files = *m_serverView;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const platform::FsError listed = files.listKinds(m_endpoint + folder, entries);
    QApplication::restoreOverrideCursor();
    if (listed != platform::FsError::Ok) {
        auto* failure = new QStandardItem(tr("cannot list: %1").arg(QString::fromStdString(listed.reason())));
        failure->setToolTip(failure->text()); // the line is cut at the tree's edge
        failure->setFlags(Qt::NoItemFlags);
        item->appendRow(failure);
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    for (const platform::DirEntry& entry : entries) {
        if (entry.kind == platform::EntryKind::Folder)
            item->appendRow(serverFolderItem(QString::fromStdString(entry.name),
                                             platform::asFolder(folder) + entry.name));
    }
}

void FolderBrowser::selectServerPath(const std::string& serverPath)
{
    QStandardItem* item = m_serverModel->item(0);
    for (const std::string& name : platform::namesOf(serverPath)) {
        listServerFolder(item);
        QStandardItem* next = nullptr;
        for (int row = 0; row < item->rowCount() && next == nullptr; ++row) {
            if (serverPathOf(item->child(row)) == platform::asFolder(serverPathOf(item)) + name)
                next = item->child(row);
        }
        if (next == nullptr)
            break;
        m_tree->expand(item->index());
        item = next;
    }
    m_tree->setCurrentIndex(item->index());
    m_tree->scrollTo(item->index());
}

void FolderBrowser::selectPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return;
    const QModelIndex index = m_model->index(info.absoluteFilePath());
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
}

QModelIndex FolderBrowser::chosenIndex() const
{
    // The tree makes its first item ("/") current, unselected, when it takes the focus with
    // nothing chosen; only a folder the user or the box's path selected counts.
    const QModelIndex index = m_tree->currentIndex();
    return m_tree->selectionModel()->isSelected(index) ? index : QModelIndex();
}

QString FolderBrowser::pathAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    if (m_serverModel == nullptr)
        return QDir::toNativeSeparators(m_model->filePath(index));
    const QStandardItem* item = m_serverModel->itemFromIndex(index);
    if (item == nullptr || !item->isEnabled())
        return QString();
    return QString::fromStdString(m_endpoint + serverPathOf(item));
}

void FolderBrowser::onSelectionChanged()
{
    const QString path = pathAt(chosenIndex());
    m_pathField->setText(path);
    m_pathField->setCursorPosition(0);
    // A path the pair cannot hold whole would name another folder when cut.
    m_okButton->setEnabled(!path.isEmpty() && static_cast<std::size_t>(path.size()) <= model::kPathCapacity);
}

QString FolderBrowser::selectedPath() const
{
    if (!m_okButton->isEnabled())
        return QString();
    return pathAt(chosenIndex());
}

std::optional<QString> FolderBrowser::choose(QWidget* owner, const QString& initialPath,
                                             const QFont& fieldFont, platform::FileSystem* servers)
{
    FolderBrowser browser(initialPath, fieldFont, owner, servers);
    if (browser.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString path = browser.selectedPath();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace tavrel::ui
