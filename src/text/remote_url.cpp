// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/remote_url.h"

#include <algorithm>

namespace tavrel::text {

namespace {

bool plainText(std::string_view text)
{
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

std::optional<uint16_t> portNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

std::string RemoteUrl::endpoint() const
{
    std::string text(kRemoteScheme);
    if (!user.empty()) {
        text += user;
        text += '@';
    }
    const bool ipv6 = host.find(':') != std::string::npos;
    if (ipv6)
        text += '[';
    text += host;
    if (ipv6)
        text += ']';
    if (port != 22) {
        text += ':';
        text += std::to_string(port);
    }
    return text;
}

bool isRemoteUrl(std::string_view text)
{
    if (text.size() < kRemoteScheme.size())
        return false;
    for (std::size_t i = 0; i < kRemoteScheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kRemoteScheme[i])
            return false;
    }
    return true;
}

std::optional<RemoteUrl> parseRemoteUrl(std::string_view text)
{
    if (!isRemoteUrl(text))
        return std::nullopt;
    const std::string_view rest = text.substr(kRemoteScheme.size());
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    RemoteUrl url;
    url.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
    // The last "@" ends the user part: a user name may hold one, a host never does.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userPart = authority.substr(0, at);
        const std::size_t colon = userPart.find(':');
        url.user = std::string(userPart.substr(0, colon));
        if (colon != std::string_view::npos)
            url.password = std::string(userPart.substr(colon + 1));
        authority.remove_prefix(at + 1);
        if (url.user.empty() || !plainText(url.user) || !plainText(url.password))
            return std::nullopt;
    }
    std::string_view portText;
    bool portGiven = false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':'))
                return std::nullopt;
            portText = after.substr(1);
            portGiven = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            portGiven = true;
        }
    }
    if (url.host.empty() || !plainText(url.host))
        return std::nullopt;
    if (portGiven) {
        const std::optional<uint16_t> port = portNumber(portText);
        if (!port)
            return std::nullopt;
        url.port = *port;
    }
    return url;
}

std::string withoutPassword(std::string_view text)
{
    const std::optional<RemoteUrl> url = parseRemoteUrl(text);
    if (!url || url->password.empty())
        return std::string(text);
    return url->shown();
}

} // namespace tavrel::text
