// SPDX-License-Identifier: GPL-3.0-or-later
// New files copied to a folder on a server go several at once, and the run still reads as one
// made in turn: the report in the folder's order, every copy made reported, a full disk ending
// the run with nothing started after it.
#include "platform/sftp/routed_file_system.h"
#include "support/engine_fixture.h"
#include "support/faulty_file_system.h"
#include "support/hooked_file_system.h"
#include "support/sshd_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {
namespace {

using platform::FsError;

class RemoteCopiesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        if (!m_server.skipReason().empty())
            GTEST_SKIP() << m_server.skipReason();
        std::vector<Node> nodes;
        for (int i = 0; i < 12; ++i)
            nodes.push_back(
                file((i < 10 ? "f0" : "f") + std::to_string(i), "content " + std::to_string(i), at(i + 1)));
        nodes.push_back(file("sub/inner", "inner", at(20)));
        buildTree(m_org, nodes);
    }

    // The files the report says were copied, by their path in ORG, in its order.
    std::vector<std::string> copiedNames() const
    {
        const std::string from = "[C]~/org/";
        std::vector<std::string> names;
        for (const std::string& line : reportLines())
            if (line.starts_with(from))
                names.push_back(line.substr(from.size(), line.find(" => ") - from.size()));
        return names;
    }

    SshdServer m_server;
};

TEST_F(RemoteCopiesTest, GoSeveralAtOnceAndAreReportedInTheFoldersOrder)
{
    // The order a local target gets them in, copied one after another.
    const std::string local = m_dir / "local/";
    addPair(model::SyncMethod::Copy, m_org, local);
    ASSERT_EQ(run(), engine::RunResult::Succeeded);
    const std::vector<std::string> inTurn = copiedNames();
    ASSERT_EQ(inTurn.size(), 13U);

    m_job = {};
    addPair(model::SyncMethod::Copy, m_org, m_server.url(m_tgt));
    platform::sftp::RoutedFileSystem routed(m_posix);
    HookedFileSystem hooked(routed);
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    hooked.beforeCopy = [&](const std::string&, const std::string&) {
        const int now = ++inFlight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inFlight;
    };
    RecordingSink sink;
    ASSERT_EQ(runWith(sink, &hooked), engine::RunResult::Succeeded);
    EXPECT_GT(most.load(), 1) << "the copies went one after another";
    EXPECT_EQ(copiedNames(), inTurn);
    EXPECT_EQ(snapshotTree(m_tgt), snapshotTree(m_org));
    EXPECT_EQ(m_state.tgtFilesCreated.load(), 13);

    // The second run changes nothing.
    RecordingSink again;
    ASSERT_EQ(runWith(again, &routed), engine::RunResult::Succeeded);
    EXPECT_TRUE(copiedNames().empty());
}

TEST_F(RemoteCopiesTest, AFullDiskEndsTheRunAndEveryCopyMadeIsReported)
{
    addPair(model::SyncMethod::Copy, m_org, m_server.url(m_tgt));
    platform::sftp::RoutedFileSystem routed(m_posix);
    // f01 finds the disk full once f00, f02 and f03 are under way too: those after it in the
    // folder's order end after the run's end was decided, and are reported still.
    FaultyFileSystem faulty(routed);
    faulty.failMatching(FaultyFileSystem::Operation::CopyCreateOnly, "/f01", FsError::DiskFull);
    HookedFileSystem slow(faulty);
    slow.beforeCopy = [](const std::string&, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    ASSERT_EQ(run(&slow), engine::RunResult::DiskFull);

    const std::vector<std::string> reported = copiedNames();
    std::set<std::string> present;
    for (const auto& [path, state] : snapshotTree(m_tgt))
        if (state.kind == NodeKind::File)
            present.insert(path);
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), present);
    EXPECT_EQ(present.count("f00"), 1U);
    EXPECT_EQ(present.count("f01"), 0U);
    EXPECT_GT(present.size(), 1U) << "nothing after f01 was under way";
    EXPECT_LT(present.size(), 12U) << "copies went on after the disk was full";
    EXPECT_EQ(static_cast<std::size_t>(m_state.tgtFilesCreated.load()), present.size());
    for (const std::string& name : present)
        EXPECT_EQ(name.find("tavrel-tmp"), std::string::npos) << name;

    // The next run copies the rest, and the one after it nothing.
    RecordingSink second;
    ASSERT_EQ(runWith(second, &routed), engine::RunResult::Succeeded);
    EXPECT_EQ(snapshotTree(m_tgt), snapshotTree(m_org));
    RecordingSink third;
    ASSERT_EQ(runWith(third, &routed), engine::RunResult::Succeeded);
    EXPECT_TRUE(copiedNames().empty());
}

// A password in a pair's address (a job made by `new` may hold one) reaches neither the log nor
// the report, whatever the run meets: here a server that refuses the connection.
TEST_F(EngineTest, APasswordInAnAddressIsNeverLoggedNorReported)
{
    buildTree(m_org, {file("a", "a")});
    addPair(model::SyncMethod::Copy, m_org, "sftp://ann:s3cret@127.0.0.1:1/srv/tgt");
    platform::sftp::RoutedFileSystem routed(m_posix);
    run(&routed);
    EXPECT_NE(m_sink.log().find("ERROR"), std::string::npos) << m_sink.log();
    EXPECT_NE(m_sink.log().find("sftp://ann@127.0.0.1:1/srv/tgt"), std::string::npos) << m_sink.log();
    EXPECT_EQ(m_sink.log().find("s3cret"), std::string::npos) << m_sink.log();
    for (const std::string& line : reportLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

} // namespace
} // namespace tavrel::test
