// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"

#include <QDialog>
#include <QFont>
#include <QModelIndex>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace tavrel::ui {

// Our folder browser: a tree of the file system's folders, a read-only field naming the
// selected folder and OK / Cancel. Only folders with a file-system path that fits a
// pair's path field can be confirmed. Given an sftp:// address and the file system that
// reaches servers, it lists that server's folders instead, each when it is opened.
class FolderBrowser final : public QDialog
{
    Q_OBJECT

public:
    // `initialPath` is selected when it names a folder; `fieldFont` is used for the label
    // and the path field. `servers`, when given, lists the folders of the server an sftp://
    // `initialPath` names.
    FolderBrowser(const QString& initialPath, const QFont& fieldFont, QWidget* owner,
                  platform::FileSystem* servers = nullptr);
    ~FolderBrowser() override;

    // The path of the selected folder, or "" when nothing usable is selected.
    QString selectedPath() const;

    QTreeView* tree() const { return m_tree; }
    QLineEdit* pathField() const { return m_pathField; }
    QPushButton* okButton() const { return m_okButton; }

    // Opens the browser modally; the chosen folder's path, or nothing when cancelled.
    static std::optional<QString> choose(QWidget* owner, const QString& initialPath, const QFont& fieldFont,
                                         platform::FileSystem* servers = nullptr);

private:
    void selectPath(const QString& path);
    // The selected folder's index; invalid when none is selected.
    QModelIndex chosenIndex() const;
    // The folder `index` names, "" for none.
    QString pathAt(const QModelIndex& index) const;
    void onSelectionChanged();

    // The server's side: its root, a folder's subfolders listed when it is first opened (a
    // folder that cannot be listed gets one greyed line with the reason), and the way down to
    // the address the browser starts from.
    bool openServer(const QString& address, platform::FileSystem& servers);
    void listServerFolder(QStandardItem* item);
    void selectServerPath(const std::string& serverPath);

    QFileSystemModel* m_model = nullptr;
    QStandardItemModel* m_serverModel = nullptr;
    std::unique_ptr<platform::FileSystem> m_serverView;
    std::string m_endpoint; // "sftp://user@host:port", without a password
    QTreeView* m_tree;
    QLabel* m_label;
    QLineEdit* m_pathField;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};

} // namespace tavrel::ui
