// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trash_record.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace tavrel::platform {

namespace {

std::string escapeTrashPath(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::strchr("/-_.!~*'()", c) != nullptr) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return escaped;
}

std::string localDeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

std::string trashRecord(const std::string& path)
{
    return "[Trash Info]\nPath=" + escapeTrashPath(path) + "\nDeletionDate=" + localDeletionDate() + "\n";
}

} // namespace tavrel::platform
