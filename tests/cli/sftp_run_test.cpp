// SPDX-License-Identifier: GPL-3.0-or-later
// The runner with a remote ORG or TGT: each method leaves the trees as it leaves two local
// ones, and a second run changes nothing.
#include "model/job.h"
#include "project/project_file.h"
#include "support/program_runner.h"
#include "support/scoped_env.h"
#include "support/sshd_server.h"
#include "support/temp_tree.h"
#include "text/text_codec.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {
namespace {

const std::vector<Node>& orgTree()
{
    static const std::vector<Node> nodes{file("a.txt", "alpha", at(10)),
                                         file("sub/b.txt", "beta", at(20), 0600),
                                         file("same.txt", "same", at(30)), symlink("ln", "a.txt", at(40)),
                                         file("newer.txt", "org is newer", at(50))};
    return nodes;
}

const std::vector<Node>& tgtTree()
{
    static const std::vector<Node> nodes{file("same.txt", "same", at(30)), file("newer.txt", "old", at(5)),
                                         file("extra.txt", "only in TGT", at(60)),
                                         file("sub/tgt-newer.txt", "tgt", at(70))};
    return nodes;
}

// A link's own time cannot be set through SFTP version 3: the server gives it the time it was
// made.
TreeSnapshot withoutLinkTimes(TreeSnapshot snapshot)
{
    for (auto& [path, state] : snapshot)
        if (state.kind == NodeKind::Symlink)
            state.mtimeNs = 0;
    return snapshot;
}

class SftpRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.skipReason().empty())
            GTEST_SKIP() << m_server.skipReason();
    }

    struct Result
    {
        ProgramOutcome outcome;
        TreeSnapshot org;
        TreeSnapshot tgt;
    };

    // Builds org/ and tgt/ in a fresh folder, runs `method` over them (`remoteSide` through the
    // server, written as `remoteUrl` makes it) and returns what the trees hold afterwards.
    ProgramOutcome runJob(const TempDir& dir, model::SyncMethod method, const std::string& org,
                          const std::string& tgt, const std::vector<std::string>& extra = {})
    {
        model::Job job;
        model::FolderPair* pair = job.addPair();
        pair->name = u"Remote";
        pair->method = method;
        pair->orgPath = text::fromUtf8(org);
        pair->tgtPath = text::fromUtf8(tgt);
        pair->includeFiles.append(u"*");
        pair->includeFolders.append(u"*");
        pair->includeSubfolders = 1;
        const std::string jobFile = dir / "job.tsp";
        EXPECT_TRUE(project::saveProject(job, jobFile));
        std::vector<std::string> arguments{"run",          jobFile,    "--json",
                                           "--no-history", "--report", dir / "report.html"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runProgram(TAVREL_CLI_PATH, arguments, dir.path());
    }

    SshdServer m_server;
};

int operationsOf(const std::string& out)
{
    std::smatch match;
    static const std::regex field("\"allOperations\":([0-9]+)");
    return std::regex_search(out, match, field) ? std::stoi(match[1]) : -1;
}

TEST_F(SftpRunTest, EachMethodActsOnARemoteRootAsOnALocalOne)
{
    const struct
    {
        model::SyncMethod method;
        const char* name;
    } methods[] = {
        {model::SyncMethod::LightCopy, "LightCopy"},
        {model::SyncMethod::UpdateCopy, "UpdateCopy"},
        {model::SyncMethod::Copy, "Copy"},
        {model::SyncMethod::AbsoluteCopy, "AbsoluteCopy"},
        {model::SyncMethod::Synchronize, "Synchronize"},
    };
    for (const auto& m : methods) {
        TempDir local;
        buildTree(local / "org", orgTree());
        buildTree(local / "tgt", tgtTree());
        const ProgramOutcome reference = runJob(local, m.method, local / "org", local / "tgt");
        ASSERT_EQ(reference.status, 0) << m.name << reference.out << reference.err;
        for (const bool remoteTgt : {true, false}) {
            SCOPED_TRACE(std::string(m.name) + (remoteTgt ? ", remote TGT" : ", remote ORG"));
            TempDir dir;
            buildTree(dir / "org", orgTree());
            buildTree(dir / "tgt", tgtTree());
            // A password in the URL is never shown; the server takes the key first.
            const std::string url =
                "sftp://root:s3cr3t@127.0.0.1:" + std::to_string(m_server.port()) + dir.path();
            const std::string org = remoteTgt ? dir / "org" : url + "org";
            const std::string tgt = remoteTgt ? url + "tgt" : dir / "tgt";
            const ProgramOutcome first = runJob(dir, m.method, org, tgt);
            EXPECT_EQ(first.status, 0) << first.out << first.err;
            EXPECT_EQ(withoutLinkTimes(snapshotTree(dir / "org")),
                      withoutLinkTimes(snapshotTree(local / "org")));
            EXPECT_EQ(withoutLinkTimes(snapshotTree(dir / "tgt")),
                      withoutLinkTimes(snapshotTree(local / "tgt")));
            EXPECT_EQ(operationsOf(first.out), operationsOf(reference.out));
            EXPECT_EQ(temporaryLeftovers(dir.path()), 0);
            for (const std::string& text : {first.out, first.err, readFile(dir / "report.html")})
                EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
            EXPECT_NE(readFile(dir / "report.html").find("sftp://root@127.0.0.1:"), std::string::npos);

            const ProgramOutcome second = runJob(dir, m.method, org, tgt);
            EXPECT_EQ(second.status, 0) << second.out << second.err;
            EXPECT_EQ(operationsOf(second.out), 0) << second.out;
        }
    }
}

TEST_F(SftpRunTest, AConnectionDroppedMidCopyEndsWithErrorsAndNothingTorn)
{
    TempDir dir;
    const std::string big(std::size_t{128} << 20, 'b');
    buildTree(dir / "org", {file("big", big, at(1)), file("small", "s", at(2))});
    buildTree(dir / "tgt", {file("big", "old", at(0))});
    model::Job job;
    model::FolderPair* pair = job.addPair();
    pair->name = u"Remote";
    pair->method = model::SyncMethod::Copy;
    pair->orgPath = text::fromUtf8(dir / "org");
    pair->tgtPath = text::fromUtf8(m_server.url(dir / "tgt"));
    pair->includeFiles.append(u"*");
    pair->includeFolders.append(u"*");
    ASSERT_TRUE(project::saveProject(job, dir / "job.tsp"));
    StartedProgram run(TAVREL_CLI_PATH,
                       {"run", dir / "job.tsp", "--no-history", "--report", dir / "report.html"}, dir.path());
    // The server is this machine: the copy's temporary shows in the folder while it is written.
    bool dropped = false;
    for (int wait = 0; wait < 20'000 && !dropped; ++wait) {
        for (const auto& entry : std::filesystem::directory_iterator(dir / "tgt"))
            if (entry.path().filename().string().starts_with(".big.")) {
                m_server.dropConnections();
                dropped = true;
            }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(dropped) << "the copy was never seen under way";
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.status, 4) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("connection to the server lost"), std::string::npos) << outcome.err;
    const std::string there = readFile(dir / "tgt/big");
    EXPECT_TRUE(there == "old" || there == big) << "never a part: " << there.size() << " bytes";
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tgt"))
        names += entry.path().filename().string() + " " + std::to_string(entry.file_size()) + "; ";
    EXPECT_EQ(temporaryLeftovers(dir / "tgt"), 0) << names;
}

TEST_F(SftpRunTest, AnUnknownServerEndsThePairWithItsFingerprint)
{
    TempDir dir;
    buildTree(dir / "org", orgTree());
    TempDir client;
    writeFile(client / "known_hosts", "");
    const ScopedEnv sshDir("TAVREL_SSH_DIR", client.path());
    const ProgramOutcome outcome =
        runJob(dir, model::SyncMethod::Copy, dir / "org", m_server.url(dir / "tgt"));
    EXPECT_EQ(outcome.status, 4) << outcome.out << outcome.err;
    EXPECT_NE((outcome.out + outcome.err).find(m_server.hostFingerprint()), std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_EQ(snapshotTree(dir / "tgt"), TreeSnapshot{});
}

} // namespace
} // namespace tavrel::test
