// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tavrel::platform {

// The freedesktop.org trash record of an item that was at `path`, deleted now: "[Trash Info]",
// the path with every byte outside the unreserved set of URLs %-escaped (so any name survives,
// line breaks and bytes that are not UTF-8 too) and the local deletion time.
std::string trashRecord(const std::string& path);

} // namespace tavrel::platform
