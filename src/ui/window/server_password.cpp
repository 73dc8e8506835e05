// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/server_password.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <future>
#include <memory>

namespace tavrel::ui {

namespace {

std::optional<std::string> askHere(QWidget* owner, const std::string& server, const std::string& why)
{
    bool given = false;
    const QString password =
        QInputDialog::getText(owner, QObject::tr("Server password"),
                              QObject::tr("%1\n\nPassword for %2:")
                                  .arg(QString::fromStdString(why), QString::fromStdString(server)),
                              QLineEdit::Password, QString(), &given);
    if (!given)
        return std::nullopt;
    return password.toStdString();
}

} // namespace

std::optional<std::string> askServerPassword(QWidget* owner, const std::string& server,
                                             const std::string& why, const std::atomic<int32_t>* stop)
{
    if (owner == nullptr || QThread::currentThread() == owner->thread())
        return askHere(owner, server, why);
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> asked = answer->get_future();
    QMetaObject::invokeMethod(
        owner, [owner, server, why, answer] { answer->set_value(askHere(owner, server, why)); },
        Qt::QueuedConnection);
    while (asked.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stop != nullptr && stop->load() != 0)
            return std::nullopt;
    }
    return asked.get();
}

} // namespace tavrel::ui
