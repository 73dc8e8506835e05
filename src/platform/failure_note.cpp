// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/failure_note.h"

namespace tavrel::platform {

std::string FailureNote::reason() const
{
    if (!error)
        return cause != nullptr ? cause : std::string();
    if (makingName && (error == std::errc::invalid_argument || error == std::errc::illegal_byte_sequence ||
                       error == std::errc::no_such_file_or_directory))
        return "name not allowed on this volume";
    return error.message();
}

} // namespace tavrel::platform
