/*
 * Checks text find and replace, and the file editing beneath it. ReplaceText and ReplaceWholeWords
 * take the text, the find string, the replacement and the rfReplaceAll and rfIgnoreCase flag bits.
 * Case folding goes through UpperCaseSameLength, which keeps byte positions aligned.
 * FindReplaceInFile runs a TFindReplaceTasks array in order, and InsertTextIntoFile puts text at
 * the top or end of a file. TFileRewrite is the layer those file edits are built on: copy or skip
 * source bytes, write new ones, and change the file only on Commit.
 */
#include "engine/post/FileFindReplace.h"
#include "engine/services/FileRewrite.h"

#include "tests/engine/TempTree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replace every match, case as written.
constexpr uint8_t kAll = rfReplaceAll;
// Replace every match, any case.
constexpr uint8_t kAllNoCase = rfReplaceAll | rfIgnoreCase;

TEST(WholeWordsTest, LongerWordBetweenTwoStandaloneOnesStaysIntact)
{
    // "concatenate" contains "cat" but not between word boundaries.
    EXPECT_EQ(ReplaceWholeWords("cat sat; concatenate, cat!", "cat", "dog", kAll), "dog sat; concatenate, dog!");
    EXPECT_EQ(ReplaceWholeWords("cat catalog cat", "cat", "dog", kAll), "dog catalog dog");
}

TEST(WholeWordsTest, BoundaryIsJudgedOnTheWholeText)
{
    // The second "foo" follows a letter of the first: not a word of its own.
    EXPECT_EQ(ReplaceWholeWords("foofoo", "foo", "X", kAll), "foofoo");
    // The first "foo" follows the letter x, so only the standalone one changes.
    EXPECT_EQ(ReplaceWholeWords("xfoo foo", "foo", "X", kAll), "xfoo X");
    // Underscores and letters outside ASCII separate words.
    EXPECT_EQ(ReplaceWholeWords("foo1 foo_ _foo", "foo", "X", kAll), "foo1 X_ _X");
    // Bytes of non-ASCII letters count as separators here, so "cat" between them is a word.
    EXPECT_EQ(ReplaceWholeWords("\xC3\xA9" "cat" "\xC3\xA9", "cat", "dog", kAll), "\xC3\xA9" "dog" "\xC3\xA9");
}

TEST(WholeWordsTest, IgnoreCaseReplacesBothSpellingsOnlyFirstWithoutReplaceAll)
{
    // With both flags, all three spellings change.
    EXPECT_EQ(ReplaceWholeWords("Word and WORD and word", "word", "w", kAllNoCase), "w and w and w");
    // Without rfReplaceAll only the first whole-word match changes: "Sword" is not one, so "WORD"
    // is taken.
    EXPECT_EQ(ReplaceWholeWords("Sword WORD word", "word", "w", rfIgnoreCase), "Sword w word");
    // Case-sensitive, "word" never occurs in this text, so nothing changes.
    EXPECT_EQ(ReplaceWholeWords("Word WORD", "word", "w", kAll), "Word WORD");
}

TEST(ReplaceTextTest, FirstOrAllAndCase)
{
    // Flags 0 replace only the first match.
    EXPECT_EQ(ReplaceText("abcabc", "b", "X", 0), "aXcabc");
    EXPECT_EQ(ReplaceText("abcabc", "b", "X", kAll), "aXcaXc");
    EXPECT_EQ(ReplaceText("aBcabc", "b", "X", kAll), "aBcaXc");
    EXPECT_EQ(ReplaceText("aBcabc", "b", "X", kAllNoCase), "aXcaXc");
    // Replacement text keeps its own case; the untouched text keeps its case too.
    EXPECT_EQ(ReplaceText("Hello WORLD", "world", "There", kAllNoCase), "Hello There");
}

TEST(ReplaceTextTest, ReplacementContainingFindTextIsNotSearchedAgain)
{
    // Scanning resumes after the inserted text, so "aa" never produces a new "a" hit.
    EXPECT_EQ(ReplaceText("a-a", "a", "aa", kAll), "aa-aa");
    EXPECT_EQ(ReplaceWholeWords("a a", "a", "a a", kAll), "a a a a");
    // Matches do not overlap: "aa" at offsets 0 and 2, giving "a" + "a".
    EXPECT_EQ(ReplaceText("aaaa", "aa", "a", kAll), "aa");
}

TEST(ReplaceTextTest, EmptyFindOrNoHitChangesNothing)
{
    // An empty find string returns the text unchanged instead of matching everywhere.
    EXPECT_EQ(ReplaceText("abc", "", "X", kAll), "abc");
    EXPECT_EQ(ReplaceWholeWords("abc", "", "X", kAll), "abc");
    // A find string longer than the text cannot match.
    EXPECT_EQ(ReplaceText("abc", "abcd", "X", kAll), "abc");
}

TEST(ReplaceTextTest, IgnoreCaseFoldsNonASCIILettersWithoutShiftingPositions)
{
    // "ä" folds to "Ä" (both two bytes); "ß" has no same-length upper case and stays.
    EXPECT_EQ(UpperCaseSameLength("a\xC3\xA4\xC3\x9F" "z"), "A\xC3\x84\xC3\x9F" "Z");
    // Under ignore case, the upper-case "Ä" in the text matches the lower-case find text.
    EXPECT_EQ(ReplaceText("x\xC3\x84y \xC3\xA4", "\xC3\xA4", "ae", kAllNoCase), "xaey ae");
    // Malformed UTF-8 passes through unchanged and keeps the text aligned.
    EXPECT_EQ(UpperCaseSameLength("\xC3(a\xFF"), "\xC3(A\xFF");
    // A truncated three-byte sequence stays as it is, and both spellings of "ab" after it are
    // still found.
    EXPECT_EQ(ReplaceText("\xE2\x82" "ab AB", "ab", "-", kAllNoCase), "\xE2\x82" "- -");
}

TEST(ReplaceTextTest, LinearOnManyHits)
{
    // One mebibyte of 'a', every byte a hit.
    std::string text(1 << 20, 'a');
    std::string out = ReplaceText(text, "a", "bb", kAll);
    // Each one-byte hit becomes two bytes, so the output is exactly twice as long.
    EXPECT_EQ(out.size(), text.size() * 2);
    EXPECT_EQ(out.find('a'), std::string::npos);
}

// A replacement that brings markup lands only in the text a reader sees; one without markup, or
// one for a find text that is markup itself, goes everywhere as before.
TEST(ReplaceTextTest, MarkupReplacementOnlyInTextBetweenTags)
{
    const std::string mark = "<b>Widget</b>";
    struct TCase {
        const char* page;
        const char* expected;
    };
    // Per case: attribute values and TITLE, in any case, stay. A ">" inside a quoted value does
    // not end the tag. Script, style and textarea contents are skipped, as are comments, doctype
    // and processing instructions, while "<!-->" closes at once. "< " is text but "<Widget" starts
    // a tag. An unclosed quote ends at the first ">", and "Widgets" is not a whole word.
    const TCase cases[] = {
        {"<a href=\"Widget.html\" title=\"Widget\">Widget</a>",
         "<a href=\"Widget.html\" title=\"Widget\"><b>Widget</b></a>"},
        {"<title>Widget</title><TITLE >Widget</Title> Widget",
         "<title>Widget</title><TITLE >Widget</Title> <b>Widget</b>"},
        {"<img alt='a > Widget' src=Widget.png>Widget", "<img alt='a > Widget' src=Widget.png><b>Widget</b>"},
        {"<script>if (a<b) x='</b>Widget';</script>Widget", "<script>if (a<b) x='</b>Widget';</script><b>Widget</b>"},
        {"<style>.Widget{}</style><textarea>Widget</textarea>", "<style>.Widget{}</style><textarea>Widget</textarea>"},
        {"<!-- Widget --><!--> Widget <!DOCTYPE Widget><?Widget?>",
         "<!-- Widget --><!--> <b>Widget</b> <!DOCTYPE Widget><?Widget?>"},
        {"1 < 2 Widget <Widget", "1 < 2 <b>Widget</b> <Widget"},
        {"<p title=\"unclosed>Widget", "<p title=\"unclosed><b>Widget</b>"},
        {"<p>Widgets Widget</p>", "<p>Widgets <b>Widget</b></p>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReplaceWholeWords(c.page, "widget", mark, kAllNoCase), c.expected) << c.page;
    // A markup replacement changes only the visible text, not the href value.
    EXPECT_EQ(ReplaceText("<a href=a.htm>a.htm</a>", "a.htm", "<i>a</i>", kAll), "<a href=a.htm><i>a</i></a>");
    // A replacement without markup changes every match.
    EXPECT_EQ(ReplaceText("<a href=a.htm>a.htm</a>", "a.htm", "b.htm", kAll), "<a href=b.htm>b.htm</a>");
    // When the find text is markup itself, the replacement applies where that markup stands.
    EXPECT_EQ(ReplaceText("<title>T</title>", "<title>", "<title>Copy: ", 0), "<title>Copy: T</title>");
}

TEST(ReplaceTextTest, MarkupReplacementIsLinearOnAPageOfTags)
{
    std::string page;
    // Each repeat has one "x" as visible text and two inside attribute values.
    for (int i = 0; i < 100000; ++i)
        page += "<a href=\"x\" title='x'>x</a><p class=\"";
    const std::string out = ReplaceText(page, "x", "<b>x</b>", kAll);
    // Only the visible "x" changes, and "<b>x</b>" is 7 bytes longer than "x".
    EXPECT_EQ(out.size(), page.size() + 7 * 100000);
}

// Builds one task from its four settings.
TFindReplaceTask Task(const std::string& find, const std::string& replace, uint8_t flags, bool wholeWords)
{
    TFindReplaceTask task;
    task.FindString = find;
    task.ReplaceString = replace;
    task.Flags = flags;
    task.WholeWordsOnly = wholeWords;
    return task;
}

TEST(FindReplaceInFileTest, TasksRunInOrderOnEachOthersResult)
{
    TempTree tree;
    std::string file = tree.Write("p.htm", "<b>Old</b> old bold OLD");
    TFindReplaceTasks tasks;
    // Task 0 turns every whole-word "old", in any case, into "new": "<b>new</b> new bold new".
    tasks.Tasks[0] = Task("old", "new", kAllNoCase, true);  // whole words: "bold" stays
    // Task 1 works on that result and changes only the first "new".
    tasks.Tasks[1] = Task("new", "NEWER", 0, false);        // only the first, case as written
    tasks.Tasks[2] = Task("ignored", "x", kAll, false);      // beyond Count
    tasks.Count = 2;
    // Task 2 lies beyond Count and never runs.
    ASSERT_TRUE(FindReplaceInFile(file, tasks));
    EXPECT_EQ(TempTree::Read(file), "<b>NEWER</b> new bold new");
    // A count beyond the array is clamped, never read past; a missing file reports why.
    tasks.Count = 1000;
    EXPECT_TRUE(FindReplaceInFile(file, tasks));
    std::string error;
    // The optional third argument receives a message naming the file.
    EXPECT_FALSE(FindReplaceInFile(tree.Path("missing.htm"), tasks, &error));
    EXPECT_NE(error.find("missing.htm"), std::string::npos);
}

TEST(InsertTextTest, HeaderBeforeFirstByteFooterAfterLast)
{
    TempTree tree;
    std::string page = "<!DOCTYPE html>\r\n<html><body>x</body></html>";
    std::string file = tree.Write("p.htm", page);
    // The header goes before the doctype and the footer after the closing html tag.
    ASSERT_TRUE(InsertTextIntoFile(file, itTop, "<!-- head -->", 0));
    ASSERT_TRUE(InsertTextIntoFile(file, itEnd, "<!-- foot -->", 0));
    EXPECT_EQ(TempTree::Read(file), "<!-- head -->" + page + "<!-- foot -->");
    // No body element, or no markup at all: the text still goes at the very ends.
    std::string plain = tree.Write("q.htm", "just text");
    ASSERT_TRUE(InsertTextIntoFile(plain, itTop, "H", 0));
    ASSERT_TRUE(InsertTextIntoFile(plain, itEnd, "F", 0));
    EXPECT_EQ(TempTree::Read(plain), "Hjust textF");
    std::string empty = tree.Write("e.htm", "");
    ASSERT_TRUE(InsertTextIntoFile(empty, itEnd, "F", 0));
    // An empty file takes the footer as its only content.
    EXPECT_EQ(TempTree::Read(empty), "F");
}

TEST(InsertTextTest, MissingFileSymlinkAndFolderFailWithoutChanges)
{
    TempTree tree;
    // A missing file is reported as a failure, not created.
    EXPECT_FALSE(InsertTextIntoFile(tree.Path("none.htm"), itTop, "H", 0));
    std::string outside = tree.Write("outside/secret.txt", "keep");
    ASSERT_EQ(::symlink(outside.c_str(), tree.Path("link.htm").c_str()), 0);
    // The symbolic link is refused, and its target keeps its content.
    EXPECT_FALSE(InsertTextIntoFile(tree.Path("link.htm"), itEnd, "F", 0));
    EXPECT_EQ(TempTree::Read(outside), "keep");
    tree.MakeFolder("dir.htm");
    // A folder named like a page is refused.
    EXPECT_FALSE(InsertTextIntoFile(tree.Path("dir.htm"), itEnd, "F", 0));
    // No temporary files are left behind.
    EXPECT_EQ(tree.Listing(), (std::set<std::string> {"outside/", "outside/secret.txt", "link.htm", "dir.htm/"}));
}

TEST(FileRewriteTest, AbandonedEditLeavesOriginalAndNoTemporary)
{
    TempTree tree;
    std::string file = tree.Write("p.htm", "original");
    ::chmod(file.c_str(), 0640);
    {
        // A rewrite of the file, with written text not yet committed.
        TFileRewrite edit(file);
        edit.Write("partial");
        // destroyed without Commit, as when an error is thrown mid-way
    }
    // Destroying the edit without Commit leaves the original content.
    EXPECT_EQ(TempTree::Read(file), "original");
    // No temporary file is left beside the page.
    EXPECT_EQ(tree.Listing(), std::set<std::string> {"p.htm"});

    TFileRewrite edit(file);
    // From "original": copy "ori", skip "gi", write "-", copy the rest "nal". The result is
    // "ori-nal".
    edit.CopySource(3);
    edit.SkipSource(2);
    edit.Write("-");
    edit.CopySource();
    // The source is used up, so copying one more byte throws.
    EXPECT_THROW(edit.CopySource(1), std::runtime_error);
    edit.Commit();
    EXPECT_EQ(TempTree::Read(file), "ori-nal");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The committed file keeps its 0640 permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileRewriteTest, SplicesAcrossBufferBoundaries)
{
    TempTree tree;
    std::string data;
    // Comma-separated numbers until the data passes 1.5 million bytes.
    for (int i = 0; data.size() < 1500000; ++i)
        data += std::to_string(i) + ",";
    std::string file = tree.Write("big.htm", data);
    std::string expected;
    TFileRewrite edit(file);
    // Splices at offsets on both sides of every buffer edge, with inserts large and small.
    int64_t pos = 0;
    // At each cut the gap since the last one is copied, three bytes are skipped and a marker is
    // written. At 524288 the marker is 300000 x's.
    for (int64_t cut : {int64_t(1), int64_t(262140), int64_t(262150), int64_t(524288), int64_t(1000000)}) {
        edit.CopySource(cut - pos);
        expected += data.substr(static_cast<size_t>(pos), static_cast<size_t>(cut - pos));
        edit.SkipSource(3);
        std::string insert = cut == 524288 ? std::string(300000, 'x') : "<" + std::to_string(cut) + ">";
        edit.Write(insert);
        expected += insert;
        // pos is the source offset after the skip, where the next copy starts.
        pos = cut + 3;
    }
    edit.CopySource();
    expected += data.substr(static_cast<size_t>(pos));
    edit.Commit();
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
    // strings.
    EXPECT_TRUE(TempTree::Read(file) == expected);
}

}  // namespace
