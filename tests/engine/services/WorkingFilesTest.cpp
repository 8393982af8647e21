#include "engine/services/WorkingFiles.h"

#include "common/LeftWorkingFiles.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Temporaries are removed only where no run that may still make them holds its mark.
TEST(WorkingFiles, LeftTemporariesGoOnlyWhereNoRunHoldsTheMark)
{
    TTempFolder temp;
    const std::string dest = temp / "d";
    fs::create_directories(dest + "/h/inner");
    const std::string left = MakeRewriteTemporary(dest + "/h"), nested = MakeRewriteTemporary(dest + "/h/inner");

    EXPECT_EQ(0u, RemoveLeftTemporaries(dest)) << "no mark: nothing was left by a killed run";
    {
        TTemporariesMark running;
        running.Begin(dest);
        EXPECT_EQ(0u, RemoveLeftTemporaries(dest)) << "the run that set the mark goes on";
    }
    EXPECT_FALSE(fs::exists(dest + "/.gleanery#temporaries"));

    LeaveMarkOfKilledRun(dest);
    TTemporariesMark inner;
    inner.Begin(dest + "/h/inner");  // another run into a folder within the destination
    EXPECT_EQ(1u, RemoveLeftTemporaries(dest));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_FALSE(fs::exists(dest + "/.gleanery#temporaries"));
}

// Only what the program made is removed: the temporaries its mark names, records and index
// temporaries that begin as the program writes them; a user's files of the same names stay,
// in folders of the copy and elsewhere. Marks as older runs left them (empty) still count.
TEST(WorkingFiles, OnlyTheProgramsOwnLeftFilesAreRemoved)
{
    TTempFolder temp;
    const std::string dest = temp / "d";
    fs::create_directories(dest + "/site/sub");
    fs::create_directories(dest + "/mine/deep");
    const std::string record = std::string(kPartRecordHeader) + "http://h/p\netag \"x\"\n";
    const std::vector<std::string> users = {
        dest + "/notes#info", dest + "/mine/report#info", dest + "/mine/deep/.gltmp#draft",
        dest + "/site/.gltmp#Ab12Cd", dest + "/site/.gltmp#0123456789abcdefXXXXXX", dest + "/.gleanery#index.tmp7",
        dest + "/.gleanery#index.tmpx", dest + "/site/sub/p.html#part", dest + "/mine/.gleanery#temporaries"};
    for (const std::string& file : users)
        WriteTextFile(file, "the user's");
    WriteTextFile(dest + "/site/sub/q.html#part", "unfinished body");
    WriteTextFile(dest + "/site/sub/q.html#info", record);
    WaitForClockPast(users.back());

    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "empty mark of an older run" : "mark with the run's token");
        std::vector<std::string> left;
        if (older)
            WriteTextFile(dest + "/.gleanery#temporaries", "");
        else
            LeaveMarkOfKilledRun(dest);
        WaitForClockPast(dest + "/.gleanery#temporaries");
        if (older) {
            left = {dest + "/site/.gltmp#Zz9abc", dest + "/.gleanery#index.tmp12"};
        } else {
            left = {MakeRewriteTemporary(dest + "/site"), MakeRewriteTemporary(dest + "/mine/deep"),
                    dest + "/.gleanery#index.tmp3"};
        }
        for (const std::string& file : left)
            if (!fs::exists(file))
                WriteTextFile(file, "");
        WriteTextFile(dest + "/.gleanery#index.tmp99", std::string(kCopyIndexHeader) + dest + "\n");
        WriteTextFile(dest + "/site/sub/done.html#info", record);
        left.push_back(dest + "/.gleanery#index.tmp99");
        left.push_back(dest + "/site/sub/done.html#info");

        EXPECT_EQ(left.size(), RemoveLeftTemporaries(dest));
        for (const std::string& file : left)
            EXPECT_FALSE(fs::exists(file)) << file;
        for (const std::string& file : users)
            EXPECT_EQ("the user's", ReadTextFile(file)) << file;
        EXPECT_TRUE(fs::exists(dest + "/site/sub/q.html#info")) << "its body is there to be continued";
        EXPECT_FALSE(fs::exists(dest + "/.gleanery#temporaries"));
    }

    // A file of the mark's name that the program did not make is neither taken nor removed.
    WriteTextFile(dest + "/.gleanery#temporaries", "the user's");
    EXPECT_EQ(0u, RemoveLeftTemporaries(dest));
    {
        TTemporariesMark mark;
        mark.Begin(dest);
    }
    EXPECT_EQ("the user's", ReadTextFile(dest + "/.gleanery#temporaries"));
}

}  // namespace
