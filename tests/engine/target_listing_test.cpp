// SPDX-License-Identifier: GPL-3.0-or-later
// A task lists its target folder once, before its files, and takes their stamps from there.
// What the task itself writes meanwhile must still be seen as it is now.
#include "support/engine_fixture.h"
#include "support/hooked_file_system.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrel::test {
namespace {

using model::SyncMethod;

// A file two include patterns both find is handled twice: the second time it meets the copy
// the first time made, and leaves it alone.
TEST_F(EngineTest, FileFoundByTwoPatternsIsReplacedOnce)
{
    for (SyncMethod method : {SyncMethod::UpdateCopy, SyncMethod::Copy, SyncMethod::AbsoluteCopy}) {
        SCOPED_TRACE(static_cast<int>(method));
        TempDir dir;
        buildTree(dir / "org", {file("a.txt", "new", at(9))});
        buildTree(dir / "tgt", {file("a.txt", "old", at(1))});
        m_job.clear();
        model::FolderPair& pair = addPair(method, dir / "org", dir / "tgt");
        setPatterns(pair.includeFiles, {u"*.txt", u"a*"});
        pair.contentCheck = model::ContentCheckMode::NotCheck;
        RecordingSink sink;
        runWith(sink);
        EXPECT_EQ(operations(), (Ops{.tgtFilesOverwritten = 1}.snapshot())) << sink.log();
        EXPECT_EQ(sink.log().find("ERROR"), std::string::npos) << sink.log();
        EXPECT_EQ(readFile(dir / "tgt/a.txt"), "new");
    }
}

// A target subfolder the parent's listing shows is entered as it is, not made again (on a
// server, three round trips a folder); a file or link in a subfolder's place is still refused
// and left as it is (Absolute Copy deletes it first and makes the folder), and nothing reaches
// the folder a link points to.
TEST_F(EngineTest, ListedTargetSubfoldersAreNotMadeAgainAndAFileOrLinkInTheirPlaceIsRefused)
{
    const struct
    {
        SyncMethod method;
        std::vector<std::string> made; // below the pair's folder
        bool refused;
    } cases[] = {
        {SyncMethod::UpdateCopy, {"tgt/", "tgt/d/"}, true},
        {SyncMethod::Copy, {"tgt/", "tgt/d/"}, true},
        {SyncMethod::AbsoluteCopy, {"tgt/", "tgt/b/", "tgt/c/", "tgt/d/"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        const std::string pairDir = m_dir / ("m" + std::to_string(static_cast<int>(c.method)));
        buildTree(pairDir + "/org", {file("f", "f", at(9)), file("a/x", "x", at(9)), file("b/y", "y", at(9)),
                                     file("c/z", "z", at(9)), file("d/w", "w", at(9))});
        buildTree(pairDir + "/tgt",
                  {folder("a"), file("b", "a file", at(1)), symlink("c", pairDir + "/outside")});
        buildTree(pairDir + "/outside", {file("keep", "k", at(1))});
        m_job.clear();
        addPair(c.method, pairDir + "/org", pairDir + "/tgt");
        HookedFileSystem hooked(m_posix);
        std::vector<std::string> made;
        hooked.beforeCreateFolder = [&](const std::string& folder) {
            made.push_back(folder.substr(pairDir.size() + 1));
        };
        RecordingSink sink;
        runWith(sink, &hooked);
        EXPECT_EQ(made, c.made);
        const std::string log = relative(sink.log());
        const std::string below = relative(pairDir) + "/tgt/";
        for (const char* name : {"b", "c"})
            EXPECT_EQ(log.find("ERROR: cannot create folder: " + below + name + "/") != std::string::npos,
                      c.refused)
                << log;
        EXPECT_EQ(readFile(pairDir + "/tgt/a/x"), "x");
        EXPECT_EQ(readFile(pairDir + "/tgt/d/w"), "w");
        EXPECT_EQ(readFile(pairDir + "/tgt/b" + (c.refused ? "" : "/y")), c.refused ? "a file" : "y");
        EXPECT_EQ(snapshotTree(pairDir + "/outside"), describeTree({file("keep", "k", at(1))}));
    }
}

// A folder the task has just made is empty, so it is not listed; what another program puts
// there meanwhile is neither replaced nor deleted, even by Absolute Copy.
TEST_F(EngineTest, AFolderTheTaskMadeIsNotListedAndWhatAnotherProgramPutsThereStays)
{
    buildTree(m_org, {file("new/a", "ours", at(9)), file("new/b", "b", at(9))});
    buildTree(m_tgt, {});
    addPair(SyncMethod::AbsoluteCopy);
    HookedFileSystem hooked(m_posix);
    std::vector<std::string> listed;
    hooked.beforeList = [&](const std::string& folder) { listed.push_back(relative(folder)); };
    hooked.beforeCopy = [&, done = false](const std::string&, const std::string& target) mutable {
        if (!done && target.ends_with("new/a")) {
            done = true;
            writeFile(m_tgt + "new/a", "theirs");
            writeFile(m_tgt + "new/stranger", "s");
        }
    };
    run(&hooked);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "~/tgt/new/"), 0);
    EXPECT_EQ(readFile(m_tgt + "new/a"), "theirs");
    EXPECT_EQ(readFile(m_tgt + "new/stranger"), "s");
    EXPECT_EQ(readFile(m_tgt + "new/b"), "b");
}

} // namespace
} // namespace tavrel::test
