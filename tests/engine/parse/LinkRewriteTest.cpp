/*
 * Checks the rewriting of saved pages and style sheets: links to files the job has on disk become
 * relative, and other links become absolute. MakeRelativeLink, EncodeRelativeLink, SavedFromMark
 * and KeptInputFileName are checked directly. ReplaceLinksTest runs the whole path: write a page
 * into a TempTree, parse it for links, install OnAddressToFile and OnRewriteProgress on that
 * parser, call ReplaceLinksInFile, then read the file back. kind 1 means HTML and kind 2 means
 * CSS. The last checks parse rewritten output again and ask RewriteKeepsLink whether a second
 * rewrite would leave each link alone.
 */
#include "engine/parse/LinkRewrite.h"

#include "engine/parse/GYCSSParser.h"
#include "engine/parse/GYHTMLParser.h"
#include "engine/services/ThreadSafeFileOps.h"

#include "tests/engine/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include <stdexcept>
#include <unistd.h>

namespace {

TEST(RelativeLinkTest, PathsEncodingMarkAndKeptName)
{
    // From folder /d/site/a/b/, three "../" reach /d/, then the path continues into other/x.htm.
    EXPECT_EQ(MakeRelativeLink("/d/site/a/b/page.htm", "/d/other/x.htm"), "../../../other/x.htm");
    // A backslash is a separator; folders compare exactly, never by a prefix of their name.
    EXPECT_EQ(MakeRelativeLink("/d/Img/p.htm", "/d\\img\\a.gif"), "../img/a.gif");
    // "ab" must be left with "../" even though "abc" begins with it.
    EXPECT_EQ(MakeRelativeLink("/d/ab/p.htm", "/d/abc/q.htm"), "../abc/q.htm");
    // "?", "#" and "%" would otherwise read as a query, a fragment or an escape, so each becomes
    // its %XX form. "=" and "." stay as they are.
    EXPECT_EQ(EncodeRelativeLink("q?x=1#top%.htm"), "q%3Fx=1%23top%25.htm");
    // Every byte of a multi-byte character is escaped separately. Space, the double quote and
    // parentheses are escaped too.
    EXPECT_EQ(EncodeRelativeLink("caf\xC3\xA9 \"(1).htm"), "caf%C3%A9%20%22%281%29.htm");
    EXPECT_EQ(SavedFromMark("http://www.example.com/ab"), "<!-- saved from url=(0025)http://www.example.com/ab -->");
    // "_orig" goes after the last name. The dot in the folder "site.v2" is not taken as an
    // extension; a later test shows page.htm becoming page_orig.htm.
    EXPECT_EQ(KeptInputFileName("/d/site.v2/page"), "/d/site.v2/page_orig");
}

// Pages rewritten by the real parsers, with the address-to-file answers given by the test.
class ReplaceLinksTest : public ::testing::Test {
protected:
    // Files of the job: address -> local file (relative to the tree), created on disk.
    void Saved(const std::string& address, const std::string& relative)
    {
        // Write creates the file, so the address-to-file callback finds it on disk.
        files_[address] = tree.Write(relative, "x");
    }
    // Maps the address without creating the file. The callback then answers empty, and the link is
    // written absolute.
    void Known(const std::string& address, const std::string& relative) { files_[address] = tree.Path(relative); }

    std::string Rewrite(const std::string& relative, const std::string& page, const std::string& address,
                        int kind = 1, TLinkReplaceOptions options = {})
    {
        // The rewrite works in place, so the result is read back from the same path.
        std::string file = tree.Write(relative, page);
        RewriteAgain(file, address, kind, options);
        return TempTree::Read(file);
    }
    void RewriteAgain(const std::string& file, const std::string& address, int kind, TLinkReplaceOptions options)
    {
        TWebLinkList list;
        // The reference selects the parser of the given kind, so the callbacks set below are the
        // ones ReplaceLinksInFile calls.
        TCommonParser& parser = kind == 2 ? static_cast<TCommonParser&>(css) : static_cast<TCommonParser&>(html);
        if (kind == 2)
            css.GetLinksInCSSFile(file, address, list, 0);
        else
            html.GetLinksInHTMLFile(file, address, list, 0);
        // The lookup key drops user info, so "u:pw@" never affects the match. The callback answers
        // empty when the address is unmapped or its file is absent.
        parser.OnAddressToFile = [this](const TURL& url) {
            auto it = files_.find(url.GetURLWithoutUserInfo());
            return it != files_.end() && SafeFileExists(it->second) ? it->second : std::string();
        };
        // progress_ is empty unless a test sets it.
        parser.OnRewriteProgress = progress_;
        // html.FMarked is passed only for HTML pages and false for style sheets. The mark test
        // relies on it to add the saved-from mark just once.
        ReplaceLinksInFile(parser, file, address, options, list, kind, kind == 1 && html.FMarked);
    }

    TempTree tree;
    THTMLParser html;
    TCSSParser css;
    // Maps each address to an absolute path inside the tree.
    std::map<std::string, std::string> files_;
    TParserProgressCallback progress_;
};

TEST_F(ReplaceLinksTest, RelativeWhereSavedAbsoluteElsewhereQuotesNormalised)
{
    Saved("http://h/site/img/a.gif", "site/img/a.gif");
    Saved("http://h/site/sub/p.htm", "site/sub/p.htm");
    Known("http://h/site/gone.htm", "site/gone.htm");  // mapped, never saved
    // Saved targets become relative with their fragment kept, and single-quoted or bare values
    // come back double-quoted. The mapped but absent gone.htm becomes absolute. User info is
    // dropped while query and fragment stay, and mailto and javascript values are untouched.
    std::string out = Rewrite("site/index.htm",
                              "<a href='sub/p.htm#top'>p</a><img src=img/a.gif alt=x>"
                              "<a href=\"gone.htm\">g</a><a href=\"http://u:pw@other/x?q=1#f\">o</a>"
                              "<a href=\"mailto:me@h\">m</a><a href=\"javascript:go()\">j</a>",
                              "http://h/site/index.htm");
    EXPECT_EQ(out, "<a href=\"sub/p.htm#top\">p</a><img src=\"img/a.gif\" alt=x>"
                   "<a href=\"http://h/site/gone.htm\">g</a><a href=\"http://other/x?q=1#f\">o</a>"
                   "<a href=\"mailto:me@h\">m</a><a href=\"javascript:go()\">j</a>");
}

TEST_F(ReplaceLinksTest, DeeperPageBaseTagAndMetaRefresh)
{
    Saved("http://h/site/img/a.gif", "site/img/a.gif");
    Saved("http://h/site/next.htm", "site/next.htm");
    // The page sits one folder below site/, so links to site/ files need "../".
    std::string out = Rewrite("site/sub/page.htm",
                              "<head><BASE HREF=\"http://h/site/\"><meta http-equiv=refresh "
                              "content=\"5; URL=next.htm\"></head><img src=\"img/a.gif\">",
                              "http://h/site/sub/page.htm");
    // The BASE tag is removed, since links now point relative to the saved file. Only the address
    // part of the refresh CONTENT changes, and the unquoted "refresh" stays bare.
    EXPECT_EQ(out, "<head><meta http-equiv=refresh content=\"5; URL=../next.htm\"></head>"
                   "<img src=\"../img/a.gif\">");
}

TEST_F(ReplaceLinksTest, OverlappingValuesAreWrittenOnce)
{
    Saved("http://h/lo.gif", "pics/lo.gif");
    // Each attribute is found by its whole name: SRC is not taken from the end of LOWSRC.
    std::string out = Rewrite("p.htm", "<img lowsrc=\"lo.gif\" src=\"hi.gif\">", "http://h/p.htm");
    // lo.gif is saved under pics/ and becomes "pics/lo.gif", while the unmapped hi.gif becomes
    // absolute.
    EXPECT_EQ(out, "<img lowsrc=\"pics/lo.gif\" src=\"http://h/hi.gif\">");
}

TEST_F(ReplaceLinksTest, AppletCodeTakesTheFileNameCodebaseStaysAbsolute)
{
    Saved("http://h/classes/Main.class", "site/classes/Main.class");
    std::string out = Rewrite("site/p.htm", "<applet codebase=\"classes/\" code=\"Main.class\">",
                              "http://h/p.htm");
    // CODE keeps its bare file name, since the CODEBASE, written absolute, still supplies its
    // folder.
    EXPECT_EQ(out, "<applet codebase=\"http://h/classes/\" code=\"Main.class\">");
}

TEST_F(ReplaceLinksTest, CancelCopiesTheRestUnchanged)
{
    Saved("http://h/a.htm", "sub/a.htm");
    Saved("http://h/b.htm", "sub/b.htm");
    std::vector<std::pair<int64_t, int64_t>> calls;
    // A callback returning true stops rewriting.
    progress_ = [&calls](int64_t position, int64_t size) {
        calls.emplace_back(position, size);
        return true;
    };
    std::string out = Rewrite("p.htm", "<a href=a.htm>a</a><a href=b.htm>b</a>", "http://h/p.htm");
    // The first link is rewritten. After the callback returns true, the second value is copied
    // unchanged, quotes and all.
    EXPECT_EQ(out, "<a href=\"sub/a.htm\">a</a><a href=b.htm>b</a>");
    ASSERT_EQ(calls.size(), 1u);
    // One call in total. The page is 2 × 19 = 38 bytes long, and 13 is the offset just past the
    // first value "a.htm", which spans offsets 8 to 12.
    EXPECT_EQ(calls[0], std::make_pair(int64_t(13), int64_t(38)));
}

TEST_F(ReplaceLinksTest, StyleSheetValuesStayBareAndNamesAreEncoded)
{
    Saved("http://h/css/a%20b.png", "css/a b.png");
    Saved("http://h/img/c.png", "img/c.png");
    // Style-sheet values keep their quotes, spacing and escapes. 'a%20b.png' already matches the
    // saved "css/a b.png", and ../img/c.png already points at its copy. The unmapped /none.png
    // becomes absolute.
    std::string out = Rewrite("css/s.css", "a{background:url( 'a%20b.png' )} b{x:url(../img/c.png)} "
                                           "c{x:url(/none.png)}",
                              "http://h/css/s.css", 2);
    EXPECT_EQ(out, "a{background:url( 'a%20b.png' )} b{x:url(../img/c.png)} c{x:url(http://h/none.png)}");
}

TEST_F(ReplaceLinksTest, InlineScriptsAreCopiedByteForByte)
{
    Saved("http://h/doc/_static/doctools.js", "doc/_static/doctools.js");
    Saved("http://h/doc/next.html", "doc/next.html");
    // The string literals contain "<a href='", which must not be taken as links. The closing
    // "</SCRIPT >", in capitals with a space, still ends the script.
    const std::string script =
        "<script>\n$(elem).html(\"<a href='\" + base + \"#\" + fragment + \"'>\" + tagname + \"</a>\");\n"
        "var f = \"<a href='#_footnoteref_\" + n + \"' title='Return to text'>\" + n + \"</a>\";\n</SCRIPT >";
    std::string out = Rewrite("doc/index.html",
                              "<script src='_static/doctools.js'></script>" + script + "<a href=next.html>n</a>",
                              "http://h/doc/index.html");
    // The script's src is a real link, so only its quotes change.
    EXPECT_EQ(out, "<script src=\"_static/doctools.js\"></script>" + script + "<a href=\"next.html\">n</a>");
}

TEST_F(ReplaceLinksTest, AbsoluteAddressesNeverEndTheirValue)
{
    // A double quote inside an absolute address is escaped as %22, so it cannot end the
    // double-quoted value.
    EXPECT_EQ(Rewrite("p.htm", "<a href='say\"hi\".htm'>x</a>", "http://h/p.htm"),
              "<a href=\"http://h/say%22hi%22.htm\">x</a>");
    // In CSS, the escaped \' becomes %27 and the space becomes %20.
    EXPECT_EQ(Rewrite("s.css", "a{x:url('it\\'s 1.png')}", "http://h/s.css", 2),
              "a{x:url('http://h/it%27s%201.png')}");
}

TEST_F(ReplaceLinksTest, MarkOnceAndFirstVersionKept)
{
    Saved("http://h/a.htm", "a.htm");
    std::string page = "<!DOCTYPE html><a href=\"a.htm\">a</a>";
    TLinkReplaceOptions options;
    options.FAddMark = true;
    options.FKeepInputFile = true;
    std::string file = tree.Write("page.htm", page);
    // Two rewrites of the same file with both the mark and keep options set.
    RewriteAgain(file, "http://h/page.htm", 1, options);
    RewriteAgain(file, "http://h/page.htm", 1, options);
    // The mark comes once, before the doctype, and ends with CRLF. The second run finds it and
    // adds no other.
    EXPECT_EQ(TempTree::Read(file), "<!-- saved from url=(0017)http://h/page.htm -->\r\n"
                                    "<!DOCTYPE html><a href=\"a.htm\">a</a>");
    // The kept copy holds the page as first written, not the marked result of the first run.
    EXPECT_EQ(TempTree::Read(tree.Path("page_orig.htm")), page);
}

// A page of the copy read again: what the rewrite wrote it keeps, anything else it would change.
TEST_F(ReplaceLinksTest, WhatTheRewriteWroteItKeeps)
{
    // Parses in mode 1 against the page address and asks RewriteKeepsLink about each link. The
    // last argument is true for HTML.
    const auto keeps = [&](const std::string& file, int kind) {
        TWebLinkList list;
        TCommonParser& parser = kind == 2 ? static_cast<TCommonParser&>(css) : static_cast<TCommonParser&>(html);
        if (kind == 2)
            css.GetLinksInCSSFile(file, "http://h/site/p.htm", list, 1);
        else
            html.GetLinksInHTMLFile(file, "http://h/site/p.htm", list, 1);
        std::vector<bool> kept;
        for (const TWebLinkInfo& link : list)
            kept.push_back(RewriteKeepsLink(parser, link, kind == 1));
        return kept;
    };
    Saved("http://h/site/a.htm", "site/a.htm");
    const std::string page = Rewrite("site/p.htm",
                                     "<a href=a.htm>a</a><a href='/x y.htm#f'>x</a><img src=\"HTTP://Other/i.gif\">"
                                     "<a href=\"say&quot;hi.htm\">s</a><meta http-equiv=refresh content=\"0; URL=/n\">"
                                     "<a href=\"mailto:me@h\">m</a>",
                                     "http://h/site/p.htm");
    const std::vector<bool> pageKept = keeps(tree.Path("site/p.htm"), 1);
    // At least six entries, because the META gives one entry per attribute.
    EXPECT_GE(pageKept.size(), 6u);
    EXPECT_EQ(std::count(pageKept.begin(), pageKept.end(), false), 0) << page;
    const std::string sheet =
        Rewrite("site/s.css", "a{x:url(a.htm)} b{y:url('/it\\'s 1.png')}", "http://h/site/s.css", 2);
    // Both sheet values, one relative and one absolute with escapes, are kept.
    EXPECT_EQ(keeps(tree.Path("site/s.css"), 2), std::vector<bool>(2, true)) << sheet;

    // As written before any rewrite: an address not yet in the rewrite's form, a BASE tag. A
    // local path with no file stays as written while no copy is there to link to.
    const std::string before = tree.Write("site/q.htm", "<a href=a.htm>a</a><a href=\"http://h/b.htm\">b</a>"
                                                         "<a href='http://h/c.htm'>c</a><a href=\"HTTP://H/d\">d</a>"
                                                         "<a href=\"gone.htm\">g</a><base href=\"http://h/\">");
    // In link order: relative a.htm is kept, and a double-quoted absolute address is kept. Single
    // quotes are not kept, since the rewrite writes double quotes, and neither is the upper-case
    // scheme and host. gone.htm, which has no copy, is kept. The BASE is not, since the rewrite
    // drops it.
    EXPECT_EQ(keeps(before, 1), (std::vector<bool>{true, true, false, false, true, false}));
}

TEST_F(ReplaceLinksTest, SymlinkedPageIsNotRewritten)
{
    std::string outside = tree.Write("outside/p.htm", "<a href=\"x.htm\">x</a>");
    // dest.htm inside the tree is a symbolic link to a page elsewhere.
    ASSERT_EQ(::symlink(outside.c_str(), tree.Path("dest.htm").c_str()), 0);
    TWebLinkList list;
    html.GetLinksInHTMLFile(outside, "http://h/p.htm", list, 0);
    // Rewriting through the link throws std::runtime_error.
    EXPECT_THROW(ReplaceLinksInFile(html, tree.Path("dest.htm"), "http://h/p.htm", {}, list, 1, false),
                 std::runtime_error);
    // The link's target is byte-for-byte as before.
    EXPECT_EQ(TempTree::Read(outside), "<a href=\"x.htm\">x</a>");
}

}  // namespace
