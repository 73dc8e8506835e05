// SPDX-License-Identifier: GPL-3.0-or-later
// Remote folders through a private sshd: what the routing file system and the SFTP file system
// behind it list, copy, replace, delete and refuse.
#include "platform/forwarding_file_system.h"
#include "platform/posix/posix_file_system.h"
#include "platform/sftp/routed_file_system.h"
#include "support/scoped_env.h"
#include "support/sshd_server.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tavrel::platform;
using tavrel::platform::sftp::RoutedFileSystem;
using namespace tavrel::test;

namespace {

constexpr int64_t kTicks = 10'000'000;

int64_t ticksAt(int64_t seconds)
{
    return at(seconds) / 100;
}

class SftpFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.skipReason().empty())
            GTEST_SKIP() << m_server.skipReason();
    }
    // The URL of `relative` in the server's scratch folder.
    std::string remote(const std::string& relative = {}) const
    {
        return m_server.url(m_remote.path() + relative);
    }

    SshdServer m_server;
    TempDir m_remote; // the server's folder: the server is this machine
    TempDir m_local;
    PosixFileSystem m_posix;
};

TEST_F(SftpFileSystemTest, ListsStampsAndLinksAsTheServerHasThem)
{
    buildTree(m_remote.path(),
              {file("a.txt", "hello", at(5), 0444), folder("sub"), tavrel::test::symlink("link", "a.txt"),
               file(".hidden", "x", at(6)), file(".a.txt.abcd1234.tavrel-tmp", "part")});
    writeFile(m_remote / ".a.txt.fresh123.tavrel-tmp", "a copy under way");
    RoutedFileSystem fs(m_posix);
    std::vector<DirEntry> entries;
    ListingCounts counts;
    ASSERT_EQ(fs.listFolderCounting(remote(), entries, counts), FsError::Ok);
    std::map<std::string, DirEntry> byName;
    for (const DirEntry& entry : entries)
        byName[entry.name] = entry;
    ASSERT_EQ(byName.size(), 4u) << "no temporary is listed";
    EXPECT_EQ(counts.leftovers, 1) << "the stale one is counted";
    EXPECT_TRUE(std::filesystem::exists(m_remote / ".a.txt.abcd1234.tavrel-tmp"))
        << "a listing removes nothing";
    fs.removeStaleTemporaries(remote());
    EXPECT_FALSE(std::filesystem::exists(m_remote / ".a.txt.abcd1234.tavrel-tmp")) << "the sweep removes it";
    EXPECT_TRUE(std::filesystem::exists(m_remote / ".a.txt.fresh123.tavrel-tmp")) << "a fresh one stays";
    EXPECT_EQ(byName["a.txt"].kind, EntryKind::File);
    EXPECT_EQ(byName["a.txt"].size, 5u);
    EXPECT_EQ(byName["a.txt"].lastWriteTime, ticksAt(5));
    EXPECT_EQ(byName["a.txt"].attributes, kAttrReadOnly);
    EXPECT_EQ(byName[".hidden"].attributes, kAttrHidden);
    EXPECT_EQ(byName["sub"].kind, EntryKind::Folder);
    EXPECT_EQ(byName["link"].kind, EntryKind::Symlink) << "a link is listed as a link, not followed";

    FileStamp stamp;
    EXPECT_EQ(fs.readStamp(remote("a.txt"), stamp), FsError::Ok);
    EXPECT_EQ(stamp.size, 5u);
    EXPECT_EQ(fs.readStamp(remote("sub"), stamp), FsError::Other);
    EXPECT_EQ(fs.readStamp(remote("none"), stamp), FsError::NotFound);
    std::string text;
    EXPECT_EQ(fs.readLink(remote("link"), text), FsError::Ok);
    EXPECT_EQ(text, "a.txt");
    std::string real;
    EXPECT_EQ(fs.realFolder(remote("sub"), real), FsError::Ok);
    EXPECT_EQ(real, remote("sub/"));
}

enum class Side
{
    Local,
    Remote,
};

TEST_F(SftpFileSystemTest, CopiesEitherWayThroughATemporaryAndRename)
{
    const struct
    {
        const char* name;
        Side from;
        Side to;
        CopyMode mode;
        bool targetThere;
        bool staleExpected; // the overwrite read the target before it changed
        FsError result;
    } cases[] = {
        {"upload new", Side::Local, Side::Remote, CopyMode::CreateOnly, false, false, FsError::Ok},
        {"upload over a file, create-only", Side::Local, Side::Remote, CopyMode::CreateOnly, true, false,
         FsError::Exists},
        {"upload replacing", Side::Local, Side::Remote, CopyMode::Overwrite, true, false, FsError::Ok},
        {"upload replacing a changed file", Side::Local, Side::Remote, CopyMode::Overwrite, true, true,
         FsError::Other},
        {"download new", Side::Remote, Side::Local, CopyMode::CreateOnly, false, false, FsError::Ok},
        {"download over a file, create-only", Side::Remote, Side::Local, CopyMode::CreateOnly, true, false,
         FsError::Exists},
        {"download replacing", Side::Remote, Side::Local, CopyMode::Overwrite, true, false, FsError::Ok},
        {"download replacing a changed file", Side::Remote, Side::Local, CopyMode::Overwrite, true, true,
         FsError::Other},
        {"on the server, replacing", Side::Remote, Side::Remote, CopyMode::Overwrite, true, false,
         FsError::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sourceDir;
        TempDir targetDir;
        buildTree(sourceDir.path(),
                  {file("f", "new content", at(7), 0640), tavrel::test::symlink("l", "../elsewhere", at(8))});
        if (c.targetThere)
            buildTree(targetDir.path(), {file("f", "old", at(1)), file("l", "old link's place", at(1))});
        const auto pathOf = [&](Side side, const TempDir& dir, const std::string& name) {
            return side == Side::Remote ? m_server.url(dir.path() + name) : dir.path() + name;
        };
        RoutedFileSystem fs(m_posix);
        FileStamp expected{ticksAt(1), 3, 0};
        if (c.staleExpected)
            expected.size = 2;
        CopyRequest request;
        request.mode = c.mode;
        request.expected = c.targetThere ? &expected : nullptr;
        EXPECT_EQ(fs.copy(pathOf(c.from, sourceDir, "f"), pathOf(c.to, targetDir, "f"), request), c.result);
        if (c.result == FsError::Ok) {
            EXPECT_EQ(readFile(targetDir / "f"), "new content");
            const struct stat info = lstatOf(targetDir / "f");
            EXPECT_EQ(info.st_mtim.tv_sec, at(7) / 1'000'000'000) << "the time to the server's second";
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            FileStamp linkExpected{ticksAt(1), 16, 0};
            request.expected = c.targetThere ? &linkExpected : nullptr;
            EXPECT_EQ(fs.copy(pathOf(c.from, sourceDir, "l"), pathOf(c.to, targetDir, "l"), request),
                      FsError::Ok);
            std::error_code error;
            EXPECT_EQ(std::filesystem::read_symlink(targetDir / "l", error).string(), "../elsewhere");
        } else {
            EXPECT_EQ(readFile(targetDir / "f"), "old") << "the old target stays";
        }
        EXPECT_EQ(temporaryLeftovers(targetDir.path()), 0);
        EXPECT_EQ(readFile(sourceDir / "f"), "new content");
    }
}

TEST_F(SftpFileSystemTest, DeletesOutrightOrToTheTrashInThePairsRoot)
{
    buildTree(m_remote.path(), {file("keep", "k", at(5)), file("sub/a", "a"), file("sub/deeper/b", "b"),
                                tavrel::test::symlink("out", m_local.path()), file("trash-me", "t"),
                                file("again/trash-me", "t2")});
    buildTree(m_local.path(), {file("outside", "o"), file("new", "new", at(9))});
    RoutedFileSystem fs(m_posix);
    EXPECT_EQ(fs.deleteItem(remote("out"), false), FsError::Ok);
    EXPECT_EQ(readFile(m_local / "outside"), "o") << "a link is removed, never what it points to";
    EXPECT_EQ(fs.deleteItem(remote("sub/"), false), FsError::Ok);
    EXPECT_EQ(fs.deleteItem(remote("none"), false), FsError::NotFound);
    const FsError unconfined = fs.deleteItem(remote("trash-me"), true);
    EXPECT_EQ(unconfined, FsError::Other);
    EXPECT_NE(unconfined.reason().find("no trash outside the pair's folders"), std::string::npos);

    // Through a pair's view: into the root's .Trash-<uid>, a taken name numbered, the record
    // naming where the item was; an overwrite that keeps the old file puts it there too.
    FsError confined = FsError::Ok;
    const std::unique_ptr<FileSystem> view = fs.confineTo({remote()}, confined);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->deleteItem(remote("trash-me"), true), FsError::Ok);
    EXPECT_EQ(view->deleteItem(remote("again/trash-me"), true), FsError::Ok);
    FileStamp stamp;
    ASSERT_EQ(view->readStamp(remote("keep"), stamp), FsError::Ok);
    CopyRequest request;
    request.mode = CopyMode::Overwrite;
    request.expected = &stamp;
    request.keepOld = true;
    EXPECT_EQ(view->copy(m_local / "new", remote("keep"), request), FsError::Ok);

    const std::string trash = ".Trash-" + std::to_string(::getuid());
    const TreeSnapshot after = snapshotTree(m_remote.path());
    EXPECT_EQ(readFile(m_remote / "keep"), "new");
    EXPECT_EQ(readFile(m_remote / (trash + "/files/trash-me")), "t");
    EXPECT_EQ(readFile(m_remote / (trash + "/files/trash-me.2")), "t2");
    EXPECT_EQ(readFile(m_remote / (trash + "/files/keep")), "k");
    const std::string record = readFile(m_remote / (trash + "/info/trash-me.2.trashinfo"));
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=" + m_remote / "again/trash-me" + "\nDeletionDate=", 0), 0U)
        << record;
    EXPECT_EQ(after.count("again/trash-me"), 0U);
    EXPECT_EQ(temporaryLeftovers(m_remote.path()), 0);

    // The root's listing leaves its trash out; a folder of that name below the root is listed.
    std::vector<DirEntry> entries;
    ASSERT_EQ(view->listFolder(remote(), entries), FsError::Ok);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries)
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"again", "keep"}));
    std::filesystem::create_directory(m_remote / "again/.Trash-0");
    ASSERT_EQ(view->listFolder(remote("again/"), entries), FsError::Ok);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].name, ".Trash-0");
}

TEST_F(SftpFileSystemTest, RefusesAnUnknownOrChangedHostKeyAndAWrongKey)
{
    const std::string trusted = readFile(m_server.clientFolder() + "/known_hosts");
    TempDir other;
    ASSERT_TRUE(shellOutput("ssh-keygen -q -t ed25519 -N '' -f " + other / "id_ed25519"));
    std::string otherKey = readFile(other / "id_ed25519.pub");
    otherKey = otherKey.substr(0, otherKey.rfind(' '));
    const std::string hostName = trusted.substr(0, trusted.find(' '));
    const struct
    {
        const char* name;
        std::string knownHosts;
        bool ownKey;
        std::string says;
    } cases[] = {
        {"unknown host", "", true, "unknown host key of 127.0.0.1 (" + m_server.hostFingerprint() + ")"},
        {"changed host key", hostName + " " + otherKey + "\n", true,
         "has changed (" + m_server.hostFingerprint() + ")"},
        {"a key the server does not know", trusted, false, "refused the login of root"},
    };
    ASSERT_FALSE(m_server.hostFingerprint().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir client;
        writeFile(client / "known_hosts", c.knownHosts);
        std::filesystem::copy_file(c.ownKey ? m_server.clientFolder() + "/id_ed25519" : other / "id_ed25519",
                                   client / "id_ed25519");
        const ScopedEnv sshDir("TAVREL_SSH_DIR", client.path());
        RoutedFileSystem fs(m_posix);
        std::vector<DirEntry> entries;
        const FsError listed = fs.listFolder(remote(), entries);
        EXPECT_EQ(listed, FsError::Other);
        const std::string reason = listed.reason();
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(fs.sessionsOpened(remote()), 0);
    }
}

// A server that failed fails the calls after it at once, and is tried again by the next view
// (each pair makes one): a window whose first run found it away reaches it once it is back.
TEST_F(SftpFileSystemTest, AFailedServerIsTriedAgainByTheNextView)
{
    TempDir client;
    writeFile(client / "known_hosts", "");
    std::filesystem::copy_file(m_server.clientFolder() + "/id_ed25519", client / "id_ed25519");
    const ScopedEnv sshDir("TAVREL_SSH_DIR", client.path());
    RoutedFileSystem fs(m_posix);
    std::vector<DirEntry> entries;
    EXPECT_EQ(fs.listFolder(remote(), entries), FsError::Other);
    writeFile(client / "known_hosts", readFile(m_server.clientFolder() + "/known_hosts"));
    const FsError again = fs.listFolder(remote(), entries);
    EXPECT_EQ(again, FsError::Other);
    EXPECT_NE(again.reason().find("unknown host key"), std::string::npos) << again.reason();
    EXPECT_EQ(fs.sessionsOpened(remote()), 0);

    FsError confined = FsError::Ok;
    const std::unique_ptr<FileSystem> view = fs.confineTo({remote()}, confined);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->listFolder(remote(), entries), FsError::Ok);
    EXPECT_EQ(fs.sessionsOpened(remote()), 1);
}

// The prompt is asked only when the server refuses the agent and the keys, with the server's
// address and its answer; no answer ends the login, and three refused passwords end it too.
TEST_F(SftpFileSystemTest, AsksForAPasswordOnlyWhenTheLoginIsRefused)
{
    const std::string trusted = readFile(m_server.clientFolder() + "/known_hosts");
    const struct
    {
        const char* name;
        std::string knownHosts;
        bool ownKey;
        std::vector<std::optional<std::string>> answers;
        std::size_t asked;
        FsError::Code result;
        const char* says;
    } cases[] = {
        {"the key is taken", trusted, true, {"unused"}, 0, FsError::Ok, ""},
        {"an unknown host is never given a password",
         "",
         true,
         {"unused"},
         0,
         FsError::Other,
         "unknown host key"},
        {"no answer",
         trusted,
         false,
         {std::nullopt},
         1,
         FsError::Other,
         "no password given for the login of"},
        {"three wrong passwords",
         trusted,
         false,
         {"a", "b", "c", "d"},
         3,
         FsError::Other,
         "and the password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir client;
        writeFile(client / "known_hosts", c.knownHosts);
        if (c.ownKey)
            std::filesystem::copy_file(m_server.clientFolder() + "/id_ed25519", client / "id_ed25519");
        const ScopedEnv sshDir("TAVREL_SSH_DIR", client.path());
        RoutedFileSystem fs(m_posix);
        std::vector<std::pair<std::string, std::string>> questions;
        fs.setPasswordPrompt([&](const std::string& server, const std::string& why) {
            questions.emplace_back(server, why);
            return c.answers.at(questions.size() - 1);
        });
        std::vector<DirEntry> entries;
        const FsError listed = fs.listFolder(remote(), entries);
        EXPECT_EQ(listed, c.result);
        EXPECT_NE(listed.reason().find(c.says), std::string::npos) << listed.reason();
        ASSERT_EQ(questions.size(), c.asked);
        for (const auto& [server, why] : questions) {
            EXPECT_EQ(remote().rfind(server + "/", 0), 0U) << server;
            EXPECT_NE(why.find("refused the login"), std::string::npos) << why;
        }
    }
}

TEST_F(SftpFileSystemTest, ProbesWholeSecondsAndHoldsTheRunLockOnTheServer)
{
    RoutedFileSystem fs(m_posix);
    const VolumeTraits traits = fs.probeVolume(remote());
    EXPECT_TRUE(traits.probed);
    EXPECT_EQ(traits.timePrecision, kTicks);
    EXPECT_TRUE(traits.timesSettable);
    EXPECT_TRUE(traits.linksCreatable);
    EXPECT_FALSE(traits.caseInsensitive);
    EXPECT_NE(fs.volumeOf(remote()), 0u);
    EXPECT_EQ(temporaryLeftovers(m_remote.path()), 0) << "the probe leaves nothing";

    FsError error = FsError::Other;
    std::unique_ptr<FolderLock> lock = fs.lockFolder(remote(), error);
    ASSERT_TRUE(lock);
    EXPECT_EQ(error, FsError::Ok);
    RoutedFileSystem second(m_posix);
    EXPECT_EQ(second.lockFolder(remote(), error), nullptr);
    EXPECT_EQ(error, FsError::Exists) << "another run is held off";
    std::vector<DirEntry> entries;
    ASSERT_EQ(fs.listFolder(remote(), entries), FsError::Ok);
    EXPECT_TRUE(entries.empty()) << "the lock is never listed";
    lock.reset();
    EXPECT_NE(second.lockFolder(remote(), error), nullptr);
    EXPECT_EQ(error, FsError::Ok);

    // A lock left by a process of this machine that is gone is taken over; one of another
    // machine is not.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const struct
    {
        std::string holder;
        bool taken;
    } leftovers[] = {{std::string(host) + " 999999999", true}, {"elsewhere.example 1", false}};
    for (const auto& left : leftovers) {
        SCOPED_TRACE(left.holder);
        writeFile(m_remote / ".tavrel-run-lock.tavrel-tmp", left.holder);
        EXPECT_EQ(fs.lockFolder(remote(), error) != nullptr, left.taken);
        EXPECT_EQ(error, left.taken ? FsError::Ok : FsError::Exists);
    }
}

TEST_F(SftpFileSystemTest, AViewKeepsToItsRootsResolvedOnce)
{
    buildTree(m_remote.path(),
              {file("a/x", "x"), folder("b"), tavrel::test::symlink("to-a", "a"), file("c/y", "y")});
    RoutedFileSystem fs(m_posix);
    FsError error = FsError::Other;
    std::unique_ptr<FileSystem> view = fs.confineTo({remote("to-a/"), remote("b/"), m_local.path()}, error);
    ASSERT_TRUE(view);
    EXPECT_EQ(error, FsError::Ok);
    std::vector<DirEntry> entries;
    ASSERT_EQ(view->listFolder(remote("to-a/"), entries), FsError::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "x");
    EXPECT_EQ(view->listFolder(remote("c/"), entries), FsError::AccessDenied);
    EXPECT_EQ(view->listFolder(m_server.url("/"), entries), FsError::AccessDenied);
    // Replaced by a link after the view was made, a folder below a root is not entered.
    buildTree(m_remote.path(), {folder("b/sub")});
    std::filesystem::remove(m_remote / "b/sub");
    std::filesystem::create_directory_symlink(m_remote / "c", m_remote / "b/sub");
    EXPECT_EQ(view->listFolder(remote("b/sub/"), entries), FsError::Other);

    fs.confineTo({remote("to-a/"), remote("a/")}, error);
    EXPECT_EQ(error, FsError::Overlap) << "one folder under two names";
}

// Runs `afterFirstBlock` once a copy has read the first block of its source.
class HookedReads final : public ForwardingFileSystem
{
public:
    HookedReads(FileSystem& inner, std::function<void()> afterFirstBlock)
        : ForwardingFileSystem(inner), m_afterFirstBlock(std::move(afterFirstBlock))
    {}
    std::unique_ptr<FileReader> openForReading(const std::string& path, FsError& error) override
    {
        struct Reader final : FileReader
        {
            std::unique_ptr<FileReader> inner;
            std::function<void()>* hook = nullptr;
            int reads = 0;
            long read(void* buffer, std::size_t size) override
            {
                if (++reads == 2)
                    (*hook)();
                return inner->read(buffer, size);
            }
            FsError failure() const override { return inner->failure(); }
        };
        auto reader = std::make_unique<Reader>();
        reader->inner = inner().openForReading(path, error);
        reader->hook = &m_afterFirstBlock;
        return reader->inner ? std::move(reader) : nullptr;
    }

private:
    std::function<void()> m_afterFirstBlock;
};

TEST_F(SftpFileSystemTest, ACopyCutShortPublishesNothing)
{
    const std::string source = m_local / "big";
    const struct
    {
        const char* name;
        std::function<void()> meanwhile;
        FsError result;
        const char* says;
    } cases[] = {
        {"the connection drops", [&] { m_server.dropConnections(); }, FsError::Other,
         "connection to the server lost"},
        {"the source is written to", [&] { setTimes(source, 1'700'000'000, 0); }, FsError::SourceChanged,
         "changed while it was copied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildTree(m_local.path(), {file("big", std::string(std::size_t{8} << 20, 'b'), at(3))});
        buildTree(m_remote.path(), {file("big", "old", at(1))});
        HookedReads hooked(m_posix, c.meanwhile);
        RoutedFileSystem fs(hooked);
        CopyRequest request;
        request.mode = CopyMode::Overwrite;
        const FsError copied = fs.copy(source, remote("big"), request);
        EXPECT_EQ(copied, c.result);
        const std::string reason = copied.reason();
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(readFile(m_remote / "big"), "old");
        EXPECT_EQ(temporaryLeftovers(m_remote.path()), 0)
            << "the partial copy is removed, over a new connection if need be";
    }
}

} // namespace
