// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::text {

// A folder on an SFTP server: sftp://[user[:password]@]host[:port]/path. The path is taken as
// written (bytes, no percent decoding, "/" when none is given) and is absolute on the server.
struct RemoteUrl
{
    std::string user;     // empty: the local user's name is used
    std::string password; // empty when none is given; never shown
    std::string host;     // a name, an IPv4 address or an IPv6 address without its brackets
    uint16_t port = 22;
    std::string path; // begins with "/"

    // The server part as written back without the password: "sftp://user@host:port", the
    // port only when it is not 22, an IPv6 address in brackets.
    std::string endpoint() const;
    // endpoint() + path: the URL as the log and the report show it.
    std::string shown() const { return endpoint() + path; }
};

inline constexpr std::string_view kRemoteScheme = "sftp://";

// Whether `text` names a remote folder (begins with "sftp://", the scheme in any letter case),
// whether or not the rest is well formed.
bool isRemoteUrl(std::string_view text);

// The parts of a well-formed remote URL; nothing for a text that is no remote URL or has an
// empty host, a port that is not 1-65535, an unclosed "[", or a user, password or host with a
// space or control character.
std::optional<RemoteUrl> parseRemoteUrl(std::string_view text);

// `text` with the password of a remote URL left out; any other text unchanged.
std::string withoutPassword(std::string_view text);

} // namespace tavrel::text
