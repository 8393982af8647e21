/*
 * Tests the list of download destinations. `AddIfNotPresent` returns whether it added the
 * candidate and, through its out parameter, the stored object. That object is either the existing
 * one with the same byte-equal file name or a new copy numbered from 1 in adding order. The list
 * is also looked up by ID, by index and by file name ignoring case, and a case-distinct name and a
 * check for case-folding folders are tested.
 */
#include "engine/job/SpiderDestObject.h"

#include "common/TempFolder.h"
#include "engine/job/URLType.h"
#include "engine/services/ThreadSafeFileOps.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(SpiderDestObjectList, OneDestinationPerNameWithIdsFromOne)
{
    TSpiderDestObjectList list;
    auto add = [&](const std::string& name, bool& added) {
        TSpiderDestObject candidate;
        // The candidate's `FID` is ignored; the list numbers the copy itself.
        candidate.FID = 77;
        candidate.FFileName = name;
        TSpiderDestObject* dest = nullptr;
        added = list.AddIfNotPresent(candidate, dest);
        return dest;
    };
    bool added = false;
    TSpiderDestObject* a = add("/Dest/site/a.html", added);
    EXPECT_TRUE(added);
    EXPECT_EQ(a->FID, 1);
    EXPECT_TRUE(a->FLocalSource);
    EXPECT_EQ(add("/Dest/site/b.html", added)->FID, 2);
    // The same name returns the stored object, and added is false.
    EXPECT_EQ(add("/Dest/site/a.html", added), a);
    EXPECT_FALSE(added);
    // Names compare bytewise: the destination folder keeps its case.
    EXPECT_EQ(add("/dest/site/a.html", added)->FID, 3);

    // `IndexOfID` is zero-based and gives -1 for an unknown ID. Out-of-range `Get` returns null,
    // and out-of-range `GetFileName` empties its out string.
    EXPECT_EQ(list.IndexOfID(2), 1);
    EXPECT_EQ(list.IndexOfID(4), -1);
    EXPECT_EQ(list.Get(list.Count()), nullptr);
    std::string name = "stale";
    list.GetFileName(1, name);
    EXPECT_EQ(name, "/Dest/site/a.html");
    list.GetFileName(9, name);
    EXPECT_EQ(name, "");
}

TEST(SpiderDestObjectList, NamesDifferingInCaseAloneAreFound)
{
    TSpiderDestObjectList list;
    TSpiderDestObject candidate;
    TSpiderDestObject* dest = nullptr;
    candidate.FFileName = "/d/h/index.html";
    list.AddIfNotPresent(candidate, dest);
    // Only a name that matches ignoring case but differs in case counts as a variant, so an exact
    // match does not.
    EXPECT_FALSE(list.HasCaseVariant("/d/h/index.html"));
    EXPECT_TRUE(list.HasCaseVariant("/d/h/Index.html"));
    EXPECT_FALSE(list.HasCaseVariant("/d/h/index.htm"));
    const std::string distinct = CaseDistinctLocalName("/d/h/Index.html", 2);
    EXPECT_EQ(distinct.rfind("/d/h/Index~", 0), 0u) << distinct;
    // The distinct name inserts "~" and 16 more bytes before the extension.
    EXPECT_EQ(distinct.size(), std::string("/d/h/Index.html").size() + 17);
    EXPECT_EQ(distinct.substr(distinct.size() - 5), ".html");
    EXPECT_FALSE(list.HasCaseVariant(distinct));
    // A name at the length limit stays within it.
    EXPECT_EQ(CaseDistinctLocalName("/d/" + std::string(240, 'A') + ".html", 2).size(), 3u + 245u);
    // The test folder's file system keeps case apart (a FAT stick would not).
    TTempFolder temp;
    // Probing the folder leaves no file behind in it.
    EXPECT_FALSE(FolderFoldsCase(temp.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}
