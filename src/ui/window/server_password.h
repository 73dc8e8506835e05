// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace tavrel::ui {

// Asks for the password of `server` in a modal box over `owner`, saying `why` (the server's
// answer so far); nothing when the user cancels. A run's thread may ask: the box opens on the
// window's thread while the run waits, and the run stops waiting (nothing) once `stop` is set,
// so stopping a run or closing the window never waits on an unanswered box.
std::optional<std::string> askServerPassword(QWidget* owner, const std::string& server,
                                             const std::string& why,
                                             const std::atomic<int32_t>* stop = nullptr);

} // namespace tavrel::ui
