// SPDX-License-Identifier: GPL-3.0-or-later
// Synchronize walks each folder pair twice, ORG to TGT and back. The way back takes the listings
// the way out made of the same pair instead of listing both folders again: ORG's as listed, TGT's
// with what the way out wrote there. It must see TGT as the way out left it, and list it again
// where the way out cannot say that.
#include "support/engine_fixture.h"
#include "support/faulty_file_system.h"
#include "support/hooked_file_system.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace tavrel::test {
namespace {

using model::SyncMethod;

// Both sides with a folder each has, one only ORG has and one only TGT has; newer files on
// both sides.
const std::vector<Node> kOrgTree = {
    file("root.txt", "org root", at(5)),    file("both/a.txt", "org a new", at(9)),
    file("both/b.txt", "org b old", at(1)), file("both/deep/c.txt", "org c", at(3)),
    file("orgonly/d.txt", "org d", at(2)),
};
const std::vector<Node> kTgtTree = {
    file("both/a.txt", "tgt a old", at(1)), file("both/b.txt", "tgt b new", at(9)),
    file("both/e.txt", "tgt e", at(4)),     file("both/deep/c.txt", "org c", at(3)),
    file("tgtonly/f.txt", "tgt f", at(6)),
};

// Listings of each folder (relative to the run's folder), the counting pass's included.
using ListingCounts = std::map<std::string, int>;

TEST_F(EngineTest, SynchronizeListsEachFolderOnceBesideTheCount)
{
    buildTree(m_org, kOrgTree);
    buildTree(m_tgt, kTgtTree);
    addPair(SyncMethod::Synchronize);
    HookedFileSystem hooked(m_posix);
    ListingCounts counts;
    hooked.beforeList = [&](const std::string& folder) { ++counts[relative(folder)]; };
    run(&hooked);

    EXPECT_EQ(m_sink.log().find("ERROR"), std::string::npos) << m_sink.log();
    EXPECT_EQ(snapshotTree(m_org), snapshotTree(m_tgt));
    EXPECT_EQ(readFile(m_org + "/both/b.txt"), "tgt b new");
    EXPECT_EQ(readFile(m_tgt + "/both/a.txt"), "org a new");
    // The counting pass lists what was there before the run, and the tasks list each folder
    // once more; a folder the run made is not listed: it was empty when made.
    const ListingCounts expected = {
        {"~/org/", 2}, {"~/org/both/", 2}, {"~/org/both/deep/", 2}, {"~/org/orgonly/", 2},
        {"~/tgt/", 2}, {"~/tgt/both/", 2}, {"~/tgt/both/deep/", 2}, {"~/tgt/tgtonly/", 2},
    };
    EXPECT_EQ(counts, expected);
}

// The way back meets the files the way out copied into TGT as files of TGT: each counts as
// handled once more, as the count of the run grew by each of them.
TEST_F(EngineTest, SynchronizeWayBackMeetsWhatTheWayOutWrote)
{
    buildTree(m_org, kOrgTree);
    buildTree(m_tgt, kTgtTree);
    addPair(SyncMethod::Synchronize);
    run();

    EXPECT_EQ(operations(), (Ops{.orgFilesCreated = 2,
                                 .orgFoldersCreated = 1,
                                 .orgFilesOverwritten = 1,
                                 .tgtFilesCreated = 2,
                                 .tgtFoldersCreated = 1,
                                 .tgtFilesOverwritten = 1}
                                 .snapshot()))
        << m_sink.log();
    // Counted: 5 ORG files and 5 TGT files; the way out handles ORG's 5 and creates root.txt and
    // orgonly/d.txt in TGT (the total grows by both). The way back then meets TGT's root.txt
    // (the way out's copy), both/{a,b,e}.txt, both/deep/c.txt and tgtonly/f.txt; orgonly/ was
    // made after TGT's root was walked back, so it has no way back.
    EXPECT_EQ(m_state.totalFiles.load(), 12);
    EXPECT_EQ(m_state.processedFiles.load(), 5 + 6);
    EXPECT_EQ(snapshotTree(m_org), snapshotTree(m_tgt));
}

// Where the way out cannot say what it left in a TGT folder, the way back lists that folder
// again and acts on what is there: after a write that failed, and once the volume refused the
// permissions a copy was given (a listing would read other attributes than the source's).
TEST_F(EngineTest, SynchronizeWayBackListsAgainWhereTheWayOutCannotSay)
{
    struct Case
    {
        const char* name;
        std::function<void(FaultyFileSystem&)> fault;
        const char* logged;  // a line the run must log
        const char* tgtA;    // TGT's a.txt at the end
        int tgtDeepListings; // the refusal holds for every folder after it
    };
    const Case cases[] = {
        {"failed write",
         [](FaultyFileSystem& faulty) {
             faulty.failMatching(FaultyFileSystem::Operation::CopyOverwrite, "tgt/both/a.txt",
                                 platform::FsError::Other);
         },
         "ERROR: cannot copy file: ~/org/both/a.txt", "tgt a old", 2},
        {"refused permissions",
         [](FaultyFileSystem& faulty) { faulty.refuseMetadata({.permissions = true}); },
         "WARNING: cannot keep permissions on ~/tgt/", "org a new", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_org);
        std::filesystem::remove_all(m_tgt);
        buildTree(m_org, kOrgTree);
        buildTree(m_tgt, kTgtTree);
        m_job.clear();
        addPair(SyncMethod::Synchronize);
        FaultyFileSystem faulty(m_posix);
        c.fault(faulty);
        HookedFileSystem hooked(faulty);
        ListingCounts counts;
        hooked.beforeList = [&](const std::string& folder) { ++counts[relative(folder)]; };
        RecordingSink sink;
        runWith(sink, &hooked);

        EXPECT_NE(relative(sink.log()).find(c.logged), std::string::npos) << sink.log();
        EXPECT_EQ(counts["~/tgt/both/"], 3);
        EXPECT_EQ(counts["~/tgt/both/deep/"], c.tgtDeepListings);
        EXPECT_EQ(counts["~/org/both/"], 2);
        EXPECT_EQ(readFile(m_tgt + "/both/a.txt"), c.tgtA);
        // The way back leaves ORG's newer a.txt alone and brings TGT's newer files.
        EXPECT_EQ(readFile(m_org + "/both/a.txt"), "org a new");
        EXPECT_EQ(readFile(m_org + "/both/b.txt"), "tgt b new");
        EXPECT_EQ(readFile(m_org + "/both/e.txt"), "tgt e");
    }
}

} // namespace
} // namespace tavrel::test
