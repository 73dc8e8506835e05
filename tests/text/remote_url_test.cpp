// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/remote_url.h"

#include <gtest/gtest.h>
#include <string>

using namespace tavrel::text;

TEST(RemoteUrl, ParsesEachPartAndRefusesMalformedOnes)
{
    const struct
    {
        const char* text;
        bool valid;
        const char* user;
        const char* password;
        const char* host;
        uint16_t port;
        const char* path;
        const char* shown;
    } cases[] = {
        {"sftp://host/data", true, "", "", "host", 22, "/data", "sftp://host/data"},
        {"sftp://host", true, "", "", "host", 22, "/", "sftp://host/"},
        {"SFTP://Host:2222/a/b/", true, "", "", "Host", 2222, "/a/b/", "sftp://Host:2222/a/b/"},
        {"sftp://ann@h:22/x", true, "ann", "", "h", 22, "/x", "sftp://ann@h/x"},
        {"sftp://ann:secret@h:23/x", true, "ann", "secret", "h", 23, "/x", "sftp://ann@h:23/x"},
        {"sftp://a@b@h/x", true, "a@b", "", "h", 22, "/x", "sftp://a@b@h/x"},
        {"sftp://[::1]:2200/srv", true, "", "", "::1", 2200, "/srv", "sftp://[::1]:2200/srv"},
        {"sftp://[fe80::1]/", true, "", "", "fe80::1", 22, "/", "sftp://[fe80::1]/"},
        {"sftp://h/a b/%20", true, "", "", "h", 22, "/a b/%20", "sftp://h/a b/%20"},
        {"sftp:///path", false, "", "", "", 0, "", ""},
        {"sftp://@h/x", false, "", "", "", 0, "", ""},
        {"sftp://h:0/x", false, "", "", "", 0, "", ""},
        {"sftp://h:65536/x", false, "", "", "", 0, "", ""},
        {"sftp://h:/x", false, "", "", "", 0, "", ""},
        {"sftp://h:22a/x", false, "", "", "", 0, "", ""},
        {"sftp://[::1/x", false, "", "", "", 0, "", ""},
        {"sftp://[::1]x/", false, "", "", "", 0, "", ""},
        {"sftp://my host/x", false, "", "", "", 0, "", ""},
        {"/home/ann", false, "", "", "", 0, "", ""},
        {"ftp://h/x", false, "", "", "", 0, "", ""},
        {"sftp:/h/x", false, "", "", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<RemoteUrl> url = parseRemoteUrl(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->shown(), c.shown);
    }
}

TEST(RemoteUrl, ThePasswordIsNeverShown)
{
    EXPECT_EQ(withoutPassword("sftp://ann:s3cr3t@host:2222/data"), "sftp://ann@host:2222/data");
    EXPECT_EQ(withoutPassword("sftp://ann@host/data"), "sftp://ann@host/data");
    EXPECT_EQ(withoutPassword("/local/ann:s3cr3t@x"), "/local/ann:s3cr3t@x");
    EXPECT_TRUE(isRemoteUrl("Sftp://x"));
    EXPECT_FALSE(isRemoteUrl("sftp:/x"));
}
