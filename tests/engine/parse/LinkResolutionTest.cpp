/*
 * Checks how THTMLParser and TCSSParser turn attribute and style-sheet values into absolute
 * addresses. Each check parses code through ParseAt or a file reader, then flattens the resulting
 * TWebLinkList with Resolved, so a whole list compares at once and any address that is not valid
 * shows as "-". The free tests resolve against a network page address in local mode 0, where files
 * on disk play no part. The LocalResolution fixture builds a fresh folder tree in SetUp and
 * removes it in TearDown. Its tests pass local mode 1 with file addresses, so whether a link
 * resolves depends on which files exist in that tree.
 */
#include "engine/parse/GYCSSParser.h"
#include "engine/parse/GYHTMLParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// "TAG ATTRIB -> resolved address" for every link ("-" when not resolved).
std::vector<std::string> Resolved(const TWebLinkList& list)
{
    // Entries keep the list's order, and the expectations below list links in the order they
    // appear in the page.
    std::vector<std::string> v;
    for (const auto& l : list)
        v.push_back(l.FTagName + " " + l.FAttribName + " -> " +
                    (l.FURL.IsValid() ? l.FURL.GetFullURL() : std::string("-")));
    return v;
}

// The default file name points into a folder that no test creates. The local tests pass the real
// page path both as the file name and inside the address.
std::vector<std::string> ParseAt(const std::string& page, const std::string& address, uint8_t localMode = 0,
                                 const std::string& fileName = "/nonexistent/dir/page.html")
{
    THTMLParser parser;
    TWebLinkList list;
    // Arguments are the code, the file name, the page address, the list to fill and the local
    // mode.
    parser.GetLinksInHTMLCode(page, fileName, address, list, localMode);
    return Resolved(list);
}

TEST(LinkResolution, AgainstThePageAddress)
{
    EXPECT_EQ(ParseAt("<a href=\"b/c.html#top\"><img src='../i.gif'><a href=/root.html><a href=mailto:me@x.org>"
                      "<a href=\"//other.org/p\"><a href=\"?q=1\">",
                      "http://h.com/dir/page.html"),
              (std::vector<std::string>{"A HREF -> http://h.com/dir/b/c.html#top", "IMG SRC -> http://h.com/i.gif",
                                        "A HREF -> http://h.com/root.html", "A HREF -> mailto:me@x.org",
                                        "A HREF -> http://other.org/p", "A HREF -> http://h.com/dir/page.html?q=1"}));
    // Control bytes in a value are escaped before it is read.
    EXPECT_EQ(ParseAt("<a href=\"a\x01" "b.html\">", "http://h.com/dir/page.html"),
              (std::vector<std::string>{"A HREF -> http://h.com/dir/a%01b.html"}));
    // Without a usable base nothing resolves.
    EXPECT_EQ(ParseAt("<a href=x.html>", ""), (std::vector<std::string>{"A HREF -> -"}));
}

TEST(LinkResolution, LastBaseDecidesAndAnInvalidOneFallsBackToThePage)
{
    EXPECT_EQ(ParseAt("<base href=\"http://one.org/a/\"><a href=x.html><base href=\"http://two.org/b/\">",
                      "http://h.com/dir/page.html")[1],
              "A HREF -> http://two.org/b/x.html");
    // A last BASE that is not an address sends resolution back to the page folder, not to the
    // earlier valid BASE.
    EXPECT_EQ(ParseAt("<base href=\"http://one.org/a/\"><a href=x.html><base href=\"not an address\">",
                      "http://h.com/dir/page.html")[1],
              "A HREF -> http://h.com/dir/x.html");
    // A relative BASE names an address against the page's own, as a browser reads it.
    EXPECT_EQ(ParseAt("<base href=\"/\"><a href=x.html>", "http://h.com/a/b/page.html")[1],
              "A HREF -> http://h.com/x.html");
    // "../docs/" taken from folder /a/b/ climbs to /a/ and enters docs/, giving /a/docs/x.html.
    EXPECT_EQ(ParseAt("<base href=\"../docs/\"><a href=x.html>", "http://h.com/a/b/page.html")[1],
              "A HREF -> http://h.com/a/docs/x.html");
}

TEST(LinkResolution, MetaRefreshResolvesOnlyItsAddressPart)
{
    // Each META gives one entry per attribute. HTTP-EQUIV and NAME values never resolve. Only the
    // address after "URL=" in a refresh CONTENT does: "../next.html" from /dir/ becomes
    // /next.html. A bare delay "10" and an author value "x=y" give nothing.
    EXPECT_EQ(ParseAt("<meta http-equiv=\"refresh\" content=\"2; URL=../next.html\">"
                      "<meta http-equiv=refresh content=10><meta name=author content=\"x=y\">",
                      "http://h.com/dir/page.html"),
              (std::vector<std::string>{"META HTTP-EQUIV -> -", "META CONTENT -> http://h.com/next.html",
                                        "META HTTP-EQUIV -> -", "META CONTENT -> -", "META NAME -> -",
                                        "META CONTENT -> -"}));
}

TEST(LinkResolution, CodebaseIsTheFolderOfCodeAndData)
{
    EXPECT_EQ(ParseAt("<applet code=Clock.class codebase=classes></applet>"
                      "<applet code=\"B.class\" codebase=\"/java/\"></applet><applet code=C.class>"
                      "<object codebase=\"http://cdn.org/f.cab#version=6\" data=\"m.swf\">"
                      "<object data=\"d.swf\" codebase=\"media/\"><embed src=\"e.swf\">",
                      "http://h.com/dir/page.html"),
              (std::vector<std::string>{
                  "APPLET CODE -> http://h.com/dir/classes/Clock.class", "APPLET CODEBASE -> http://h.com/dir/classes",
                  "APPLET CODE -> http://h.com/java/B.class", "APPLET CODEBASE -> http://h.com/java/",
                  "APPLET CODE -> http://h.com/dir/C.class", "OBJECT CODEBASE -> http://cdn.org/f.cab#version=6",
                  "OBJECT DATA -> http://cdn.org/m.swf", "OBJECT CODEBASE -> http://h.com/dir/media/",
                  "OBJECT DATA -> http://h.com/dir/media/d.swf", "EMBED SRC -> http://h.com/dir/e.swf"}));
}

TEST(LinkResolution, NetworkPagesNeverReachLocalFiles)
{
    EXPECT_EQ(ParseAt("<a href=\"file:///etc/passwd\"><img src=\"C:/Windows/win.ini\">"
                      "<a href=ok.html><a href=\"../../../../etc/passwd\">",
                      "http://h.com/dir/page.html"),
              (std::vector<std::string>{"A HREF -> -", "IMG SRC -> -", "A HREF -> http://h.com/dir/ok.html",
                                        "A HREF -> http://h.com/etc/passwd"}));
    // A BASE that points into the file system takes every relative link with it.
    EXPECT_EQ(ParseAt("<base href=\"file:///home/\"><a href=x.html>", "http://h.com/p.html")[1], "A HREF -> -");
}

// Each test gets its own temporary folder holding site/sub/there.html and site/style.css. The
// sheet's url() names that file relative to the sheet's own folder.
class LocalResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
        char folder[] = "/tmp/gleanery-resolve-XXXXXX";
        // mkdtemp returns null when it cannot create the folder, and the ASSERT then ends SetUp.
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        std::filesystem::create_directories(root_ + "/site/sub");
        std::ofstream(root_ + "/site/sub/there.html") << "x";
        std::ofstream(root_ + "/site/style.css") << "p{background:url(sub/there.html)}";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
};

TEST_F(LocalResolution, LocalPagesResolveAgainstTheirOwnFolderWithoutChangingDirectory)
{
    // The working directory is recorded so it can be checked after parsing.
    const std::string before = std::filesystem::current_path().string();
    const std::string page = root_ + "/site/index.html";
    EXPECT_EQ(ParseAt("<a href=\"sub/there.html\"><a href=\"http://h.com/x.html\"><a href=\"missing.html#s\">",
                      "file://" + page, 1, page),
              (std::vector<std::string>{"A HREF -> file://" + root_ + "/site/sub/there.html",
                                        "A HREF -> http://h.com/x.html",
                                        "A HREF -> -"}));
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    // A leading "./", a doubled slash and an "x/.." detour through a folder that does not exist
    // all reduce to the same existing file. The streamed value labels whichever spelling fails.
    for (const char* value : {"./sub/there.html", "sub//there.html", "x/../sub/./there.html", "sub/there.html"})
        EXPECT_EQ(ParseAt("<a href=\"" + std::string(value) + "\">", "file://" + page, 1, page),
                  (std::vector<std::string>{"A HREF -> file://" + root_ + "/site/sub/there.html"}))
            << value;

    TCSSParser css;
    TWebLinkList list;
    // The CSS reader takes the sheet's path, then its address, the list and the mode.
    css.GetLinksInCSSFile(root_ + "/site/style.css", "file://" + root_ + "/site/style.css", list, 1);
    EXPECT_EQ(Resolved(list), (std::vector<std::string>{"STYLE CSSURL -> file://" + root_ + "/site/sub/there.html"}));
}

// A page names the same file over and over: each value resolves as it would on its own.
TEST_F(LocalResolution, RepeatedValuesResolveAsEachAlone)
{
    const std::string page = root_ + "/site/index.html";
    // The values differ only in fragment, query or a trailing space, and each names the same file.
    const std::vector<std::string> values = {"sub/there.html#a", "sub/there.html",    "sub/there.html#a b",
                                             "sub/there.html#x#y", "sub/there.html?q#b", "sub/there.html#",
                                             "sub/there.html#c",  "sub/there.html "};
    // The file and the fragment apart: a file address takes its fragment after its last "#".
    const auto parts = [&](const std::string& code) {
        // A fresh parser and list on every call, so nothing carries over from one parse to the
        // next.
        THTMLParser parser;
        TWebLinkList list;
        parser.GetLinksInHTMLCode(code, page, "file://" + page, list, 1);
        std::vector<std::string> out;
        for (const TWebLinkInfo& link : list)
            out.push_back(link.FURL.GetFileURL() + " | " + link.FURL.GetFragment() + " | " + link.FURL.GetFullURL());
        return out;
    };
    std::string all;
    std::vector<std::string> alone;
    for (const std::string& value : values) {
        const std::string link = "<a href=\"" + value + "\">";
        all += link;
        // at(0) takes the single link a one-tag page yields, and throws if there is none.
        alone.push_back(parts(link).at(0));
    }
    std::vector<std::string> twice = alone;
    twice.insert(twice.end(), alone.begin(), alone.end());
    // The page with all values twice must give exactly the single-link results twice. An earlier
    // value naming the same file therefore cannot change how a later one resolves.
    EXPECT_EQ(parts(all + all), twice);
    EXPECT_EQ(alone[0], "file://" + root_ + "/site/sub/there.html | #a | file://" + root_ + "/site/sub/there.html#a");
}

TEST_F(LocalResolution, HTMLFileIsReadAndResolvedAgainstItsAddress)
{
    const std::string file = root_ + "/site/page.html";
    // The STYLE block's url() is reported as a STYLE CSSURL entry after the A link.
    std::ofstream(file) << "<title>Hi</title><a href=\"sub/a.html\"><style>b{x:url(b.gif)}</style>";
    THTMLParser parser;
    TWebLinkList list;
    parser.GetLinksInHTMLFile(file, "http://h.com/s/page.html", list, 0);
    EXPECT_EQ(parser.FTitle, "Hi");
    EXPECT_EQ(Resolved(list), (std::vector<std::string>{"A HREF -> http://h.com/s/sub/a.html",
                                                        "STYLE CSSURL -> http://h.com/s/b.gif"}));
    // The same parser and list are reused. A file that is absent leaves the list empty and the
    // title cleared, so this call replaces earlier results instead of adding to them.
    parser.GetLinksInHTMLFile(root_ + "/site/gone.html", "http://h.com/s/gone.html", list, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(parser.FTitle, "");
}

}  // namespace
