/*
 * Tests the filter a crawl job consults at each stage: before a request, on the answer, on local
 * files read back for parsing, and when an address is mapped to a local file name. The fixture
 * fills a TCopyJob with a baseline, and each test changes only the fields it is about. Those
 * fields take effect only after Load, which passes them to LoadJob. Load(false) keeps the file and
 * byte counters, and Load() resets them. Every check returns one FILTER_* code, and the tests rely
 * on the order in which the checks are tried.
 */
#include "engine/crawl/JobDownloadFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// SetFullURL's result is not checked here, unlike in the round-trip test, so every address passed
// to these helpers is written to be well formed.
TURL Url(const std::string& text)
{
    TURL url;
    url.SetFullURL(text);
    return url;
}

class DownloadFilter : public ::testing::Test {
protected:
    // The baseline is a destination of "/Tmp/Dest" and a starting page inside "/docs/".
    // RestrictLocation 3 refuses no location, as the location tests below show.
    DownloadFilter()
    {
        job.Clear();
        job.DestinationFolder = "/Tmp/Dest";
        job.StartingWebAddress.SetFullURL("http://s.com/docs/index.html");
        job.RestrictLocation = 3;
        job.MaxDistance = -1;
    }
    // The same flag goes to both reset arguments of LoadJob. With false, counters such as the byte
    // total survive while the new lists and limits apply.
    void Load(bool reset = true) { filter.LoadJob(job, reset, reset); }
    // Depth -1 stands for the starting address itself, and the tests show that it skips the list
    // and size checks that depth 0 still applies.
    uint8_t Before(const std::string& address, int32_t depth = 1)
    {
        return filter.CheckURLBeforeDownload(Url(address), depth);
    }
    // A size of 0 skips the per-file size limits but not the job total, as the size test shows.
    uint8_t After(const std::string& address, const std::string& mime, int32_t depth = 1, int64_t size = 0)
    {
        return filter.CheckDownloadAfterResponse(Url(address), mime, depth, size);
    }

    TCopyJob job;
    TDownloadFilter filter;
};

}  // namespace

// Every list below is set to refuse the starting address, and every limit is too small for it.
// Depth -1 must pass all of them, while depth 0 reveals them one at a time in their fixed order.
TEST_F(DownloadFilter, StartingAddressSkipsListAndSizeChecksOnly)
{
    job.AddressStrings = "nothing-matches";
    job.AddressStringsPurpose = 1;
    job.Hosts = "other.org";
    job.HostsPurpose = 1;
    job.Extensions = ".gif";
    job.ExtensionsPurpose = 1;
    job.Types = "image/gif";
    job.TypesPurpose = 1;
    job.SaveQueryResults = false;
    job.MaxFileSize = 10;
    job.MaxJobDownloadSize = 10;
    job.MaxFileCount = 1;
    Load();
    const std::string start = "http://s.com/docs/index.html?q=1";
    // The query string, the host outside the list and the tiny limits are all ignored for the
    // starting address.
    EXPECT_EQ(After(start, "text/html", -1, 1000), FILTER_ACCEPTED);
    // Each check in turn at depth 0, by switching off the one before.
    const std::pair<int32_t*, uint8_t> steps[] = {{&job.AddressStringsPurpose, FILTER_ADDRESS},
                                                  {&job.HostsPurpose, FILTER_HOST},
                                                  {&job.ExtensionsPurpose, FILTER_EXTENSION}};
    // A check only shows once every check before it is switched off with purpose 3, so this loop
    // proves the order: address, then host, then extension.
    for (auto [purpose, code] : steps) {
        EXPECT_EQ(Before(start, 0), code);
        *purpose = 3;
        Load(false);
    }
    // With the lists off, the "?q=1" in the address trips the query check because SaveQueryResults
    // is false.
    EXPECT_EQ(Before(start, 0), FILTER_QUERY);
    job.SaveQueryResults = true;
    Load(false);
    // The answer's 1000 bytes exceed MaxFileSize 10.
    EXPECT_EQ(After(start, "text/html", 0, 1000), FILTER_FILE_SIZE);
    job.MaxFileSize = -1;
    Load(false);
    // With the file limit off, the same 1000 bytes exceed the job limit of 10.
    EXPECT_EQ(After(start, "text/html", 0, 1000), FILTER_JOB_SIZE);
    job.MaxJobDownloadSize = -1;
    Load(false);
    // Size 0 skips both size checks, which leaves the type list, and "text/html" is not
    // "image/gif".
    EXPECT_EQ(After(start, "text/html", 0, 0), FILTER_MIME_TYPE);

    // File count, protocol, job time and location still apply to it.
    filter.IncrementFileCount();
    // MaxFileCount is 1, so a single counted file reaches the limit even for depth -1. The
    // decrement restores the count for the checks that follow.
    EXPECT_EQ(Before(start, -1), FILTER_FILE_COUNT);
    filter.DecrementFileCount();
    // The protocol check applies at depth -1 too. ftp is refused until DownloadFTP is set below.
    EXPECT_EQ(Before("ftp://s.com/", -1), FILTER_PROTOCOL);
    EXPECT_EQ(Before("mailto:a@s.com", -1), FILTER_PROTOCOL);
    EXPECT_EQ(Before("javascript:void(0)", 1), FILTER_PROTOCOL);
    job.RestrictLocation = 2;
    job.RestrictLocationOfWebPagesOnly = false;
    // A full Load also resets the counters that the file count check used.
    Load();
    // Rule 2 with pages-only off judges every answer from another host, the starting depth
    // included.
    EXPECT_EQ(After("http://elsewhere.com/", "text/html", -1), FILTER_LOCATION);
    job.DownloadFTP = true;
    job.MaxSecondsForAllDownloads = 0;
    Load();
    // With ftp allowed, the same address now passes the protocol check and meets the job time
    // limit of 0 seconds.
    EXPECT_EQ(Before("ftp://s.com/", -1), FILTER_JOB_TIME);
}

// Covers the depth limit, the scheme, credentials in the address, wildcard host lists, and
// case-insensitive address strings.
TEST_F(DownloadFilter, ListsDepthAndPasswords)
{
    job.Hosts = "*.example.com";
    job.HostsPurpose = 1;
    job.AddressStrings = "forum";
    job.AddressStringsPurpose = 2;
    job.MaxDistance = 2;
    job.DownloadOptions.AllowAuthentication = false;
    Load();
    // Depth 3 is past MaxDistance 2, and this check comes before the host and address lists.
    EXPECT_EQ(Before("http://www.example.com/a", 3), FILTER_DEPTH);
    // The https address is refused by the protocol check, unlike the http scheme of the starting
    // address.
    EXPECT_EQ(Before("https://www.example.com/a", 1), FILTER_PROTOCOL);
    // Credentials in the address are refused on the answer because AllowAuthentication is false.
    EXPECT_EQ(After("http://u:p@www.example.com/a", "text/html"), FILTER_PASSWORD);
    // "*.example.com" matches hosts any number of labels deep, in any case, but it does not match
    // the bare "example.com".
    EXPECT_EQ(Before("http://a.b.EXAMPLE.com/"), FILTER_ACCEPTED);
    EXPECT_EQ(Before("http://example.com/"), FILTER_HOST);
    // With purpose 2 the string "forum" refuses the address, and the match ignores case ("Forum").
    EXPECT_EQ(Before("http://www.example.com/Forum/topic"), FILTER_ADDRESS);
    // User information is not part of the text the address list sees.
    EXPECT_EQ(Before("http://forum:pw@www.example.com/news"), FILTER_ACCEPTED);
    // A host beyond ASCII in the list names the same host as its ASCII form in an address.
    job.Hosts = "*.b\xC3\xBC" "cher.example, caf\xC3\xA9.example";
    job.AddressStringsPurpose = 3;
    Load();
    // Each listed host is tried both as written in the list and in its ASCII-compatible form, and
    // in another case as well.
    for (const char* host : {"caf\xC3\xA9.example", "xn--caf-dma.example", "www.B\xC3\x9C" "CHER.example", "a.xn--bcher-kva.example"})
        EXPECT_EQ(Before("http://" + std::string(host) + "/"), FILTER_ACCEPTED) << host;
    // A host that differs from every entry is refused under purpose 1.
    EXPECT_EQ(Before("http://cafe.example/"), FILTER_HOST);
}

TEST_F(DownloadFilter, SizesAndMimeTypes)
{
    job.MinFileSize = 100;
    job.MaxFileSize = 1000;
    // 6 GiB goes beyond 32 bits, so the job limit and the byte total must be 64-bit.
    job.MaxJobDownloadSize = int64_t(6) << 30;
    job.Types = "text/html, image/*";
    job.TypesPurpose = 1;
    Load();
    // 99 is below the minimum of 100 and 1001 is above the maximum of 1000. Both bounds are
    // inclusive, since 500 passes.
    EXPECT_EQ(After("http://s.com/a", "text/html", 1, 99), FILTER_FILE_SIZE);
    EXPECT_EQ(After("http://s.com/a", "text/html", 1, 1001), FILTER_FILE_SIZE);
    // Parameters of the type do not hide it from the list.
    EXPECT_EQ(After("http://s.com/a", "text/html; charset=UTF-8", 1, 500), FILTER_ACCEPTED);
    EXPECT_EQ(After("http://s.com/a", "IMAGE/PNG"), FILTER_ACCEPTED);
    EXPECT_EQ(After("http://s.com/a", "application/pdf"), FILTER_MIME_TYPE);
    // Job totals past 4 GiB; size 0 skips the size limits but not the job total.
    filter.AddDownloadedBytes(int64_t(6) << 30);
    // A total equal to the limit (6 GiB) still passes, and one byte more gives FILTER_JOB_SIZE.
    EXPECT_EQ(After("http://s.com/a", "text/html", 1, 0), FILTER_ACCEPTED);
    filter.AddDownloadedBytes(1);
    EXPECT_EQ(After("http://s.com/a", "text/html", 1, 0), FILTER_JOB_SIZE);
}

TEST_F(DownloadFilter, FolderLocationComparesPathsByTheirCase)
{
    job.RestrictLocation = 1;
    job.RestrictLocationOfWebPagesOnly = true;
    job.StartingWebAddress.SetFullURL("http://S.com/Docs/Index.html");
    Load();
    EXPECT_EQ(filter.StartFolder(), "/Tmp/Dest/www.s.com/Docs/");
    EXPECT_EQ(filter.SiteRootFolder(), "/Tmp/Dest/www.s.com/");
    EXPECT_EQ(After("http://S.COM/Docs/a/b.html", "text/html"), FILTER_ACCEPTED);
    // Another folder on a server whose paths are case-sensitive.
    EXPECT_EQ(After("http://s.com/DOCS/a/b.html", "text/html"), FILTER_LOCATION);
    EXPECT_EQ(After("http://s.com/docsx/b.html", "text/html"), FILTER_LOCATION);
    EXPECT_EQ(After("http://s.com/img/logo.png", "image/png"), FILTER_ACCEPTED);  // not a page
    // A redirected start moves the folders.
    filter.SetStartURL(Url("http://s.com/new/"));
    EXPECT_EQ(filter.StartFolder(), "/Tmp/Dest/www.s.com/new/");
    EXPECT_EQ(After("http://s.com/new/p.html", "text/html"), FILTER_ACCEPTED);

    job.RestrictLocation = 2;
    job.RestrictLocationOfWebPagesOnly = false;
    Load();
    // Under rule 2 the host compares without case, but a subdomain such as "cdn.s.com" counts as
    // another host.
    EXPECT_EQ(After("http://S.COM/x.gif", "image/gif"), FILTER_ACCEPTED);
    EXPECT_EQ(After("http://cdn.s.com/x.gif", "image/gif"), FILTER_LOCATION);
}

TEST_F(DownloadFilter, LocalFilesForParsing)
{
    job.RestrictLocation = 1;
    job.RestrictLocationOfWebPagesOnly = false;
    job.MaxDistance = 3;
    Load();
    const std::string inside = "/Tmp/Dest/www.s.com/docs/Page.HTML";
    // Local files get the same depth limit: 3 equals MaxDistance and passes, while 4 is refused.
    EXPECT_EQ(filter.CheckLocalFileForParsing(inside, 3, true), FILTER_ACCEPTED);
    EXPECT_EQ(filter.CheckLocalFileForParsing(inside, 4, true), FILTER_DEPTH);
    // Local paths compare with case: the destination in lowercase and "DOCS" both fall outside.
    EXPECT_EQ(filter.CheckLocalFileForParsing("/tmp/dest/www.s.com/docs/p.html", 1, true), FILTER_LOCATION);
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/www.s.com/DOCS/p.html", 1, true), FILTER_LOCATION);
    job.RestrictLocation = 2;
    job.Extensions = ".css";
    job.ExtensionsPurpose = 2;
    job.AddressStrings = "private";
    job.AddressStringsPurpose = 2;
    Load();
    // Under rule 2 any file below the starting host's folder passes, and another host's folder
    // does not.
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/www.s.com/p.html", 1, true), FILTER_ACCEPTED);
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/other.com/p.html", 1, true), FILTER_LOCATION);
    // The extension list ignores case (".CSS"), and the address list also sees the local path
    // ("Private").
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/www.s.com/a.CSS", 1, false), FILTER_EXTENSION);
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/www.s.com/Private/a.html", 1, true), FILTER_ADDRESS);
}

// An extension is listed with or without its dot alike, before a download and on disk.
TEST_F(DownloadFilter, ExtensionsAreListedWithOrWithoutTheirDot)
{
    // The lists use comma or space separators, an optional dot, and the wildcards ? and *. With
    // purpose 2 only a final extension matches, so "x.tar.gz" is refused by "gz" but a bare "zip"
    // is not.
    for (const char* list : {"zip, .gz", "ZIP .gz", ".zip,gz", "zi?,*gz"}) {
        SCOPED_TRACE(list);
        job.Extensions = list;
        job.ExtensionsPurpose = 2;
        Load();
        EXPECT_EQ(Before("http://s.com/x.zip"), FILTER_EXTENSION);
        EXPECT_EQ(Before("http://s.com/x.tar.gz"), FILTER_EXTENSION);
        EXPECT_EQ(Before("http://s.com/zip"), FILTER_ACCEPTED);
        EXPECT_EQ(Before("http://s.com/x.html"), FILTER_ACCEPTED);
        EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/s.com/x.zip", 1, false), FILTER_EXTENSION);
        // Under purpose 1 an address with no extension, such as "xzip", is refused, and "x.Zip"
        // passes without regard to case.
        job.ExtensionsPurpose = 1;
        Load();
        EXPECT_EQ(Before("http://s.com/x.Zip"), FILTER_ACCEPTED);
        EXPECT_EQ(Before("http://s.com/xzip"), FILTER_EXTENSION);
        EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/s.com/a.gz", 1, false), FILTER_ACCEPTED);
    }
}

TEST_F(DownloadFilter, AnotherPortIsAnotherFolderButTheSameServer)
{
    job.StartingWebAddress.SetFullURL("http://s.com:8080/docs/index.html");
    job.RestrictLocation = 1;
    job.RestrictLocationOfWebPagesOnly = false;
    Load();
    EXPECT_EQ(filter.StartFolder(), "/Tmp/Dest/www.s.com+8080/docs/");
    EXPECT_EQ(After("http://s.com:8080/docs/a.html", "text/html"), FILTER_ACCEPTED);
    EXPECT_EQ(After("http://s.com/docs/a.html", "text/html"), FILTER_LOCATION);
    EXPECT_EQ(After("http://s.com:8081/docs/a.html", "text/html"), FILTER_LOCATION);
    // The folder without a port is a different folder from the start folder, so this local file is
    // outside it.
    EXPECT_EQ(filter.CheckLocalFileForParsing("/Tmp/Dest/www.s.com/docs/a.html", 1, true), FILTER_LOCATION);

    // The whole site is the host on any port, for downloads and for files already on disk alike.
    job.RestrictLocation = 2;
    Load();
    EXPECT_EQ(filter.SiteRootFolder(), "/Tmp/Dest/www.s.com+8080/");
    EXPECT_EQ(After("http://s.com:8081/a.html", "text/html"), FILTER_ACCEPTED);
    // Under rule 2 the host folder with any numeric port, or with none, counts as the site.
    for (const char* file : {"/Tmp/Dest/www.s.com+8080/a.html", "/Tmp/Dest/www.s.com+8081/x/a.html",
                             "/Tmp/Dest/www.s.com/a.html"})
        EXPECT_EQ(filter.CheckLocalFileForParsing(file, 1, true), FILTER_ACCEPTED) << file;
    // An empty or non-numeric port, a longer host name, or the bare host folder with nothing
    // inside it is refused.
    for (const char* file : {"/Tmp/Dest/www.s.com+/a.html", "/Tmp/Dest/www.s.com+80x/a.html",
                             "/Tmp/Dest/www.s.comx/a.html", "/Tmp/Dest/www.s.com+8081"})
        EXPECT_EQ(filter.CheckLocalFileForParsing(file, 1, true), FILTER_LOCATION) << file;

    std::string name;
    // The largest port, 65535, maps to "+65535", and "text/html" adds ".htm" to a name that has no
    // ending.
    EXPECT_EQ(filter.MapURLToLocalFile(Url("http://s.com:65535/p"), "text/html", name), FILTER_ACCEPTED);
    EXPECT_EQ(name, "/Tmp/Dest/www.s.com+65535/p.htm");
}

TEST_F(DownloadFilter, MappedNamesGetTypeExtensionsAndStayInTheDestination)
{
    Load();
    std::string name;
    EXPECT_EQ(filter.MapURLToLocalFile(Url("http://s.com/page.asp"), "text/html", name), FILTER_ACCEPTED);
    // An ending the type does not name (".asp") gets ".htm" appended, while ".html" is kept as it
    // is.
    EXPECT_EQ(name, "/Tmp/Dest/www.s.com/page.asp.htm");
    filter.MapURLToLocalFile(Url("http://s.com/index.html"), "text/html", name);
    EXPECT_EQ(name, "/Tmp/Dest/www.s.com/index.html");
    // Each traversal attempt must either be refused, with an empty name, or map under the
    // destination with no ".." segment. Appending "/" lets find catch a ".." at the very end.
    for (const char* address : {"http://s.com/../../etc/passwd", "http://s.com/a/%2e%2e/%2e%2e/%2e%2e/x",
                                "file:///etc/passwd", "http://s.com/..%2f..%2f..%2fetc"}) {
        if (filter.MapURLToLocalFile(Url(address), "", name) == FILTER_LOCATION) {
            EXPECT_EQ(name, "") << address;
        } else if (!name.empty()) {
            EXPECT_EQ(name.rfind("/Tmp/Dest/", 0), 0u) << name;
            EXPECT_EQ((name + "/").find("/../"), std::string::npos) << name;
        }
    }
    // With AddFileExtensions off, the address's own name is kept unchanged.
    job.DownloadOptions.AddFileExtensions = false;
    Load();
    filter.MapURLToLocalFile(Url("http://s.com/page.asp"), "text/html", name);
    EXPECT_EQ(name, "/Tmp/Dest/www.s.com/page.asp");
}

TEST_F(DownloadFilter, EveryMappedNameMapsBackToItselfAtTheLengthLimits)
{
    // A page read from the copy names its files by their local names; each must stand for the
    // file it is, so that its address is asked about again. Names from 240 to 256 bytes, of
    // files and folders, with an ending added for their type or none, and whole names around
    // their limit below a long destination.
    std::string deep;
    // Fifteen folders of 1 + 254 characters make a 3825-character destination, close to the
    // 4095-character limit on whole names.
    for (int i = 0; i < 15; ++i)
        deep += "/" + std::string(254, 'd');
    for (const std::string& destination : {std::string("/Tmp/Dest"), deep}) {
        job.DestinationFolder = destination;
        Load();
        // Lengths from 240 to 256 straddle the 255-byte limit on a single name.
        for (size_t length = 240; length <= 256; ++length) {
            const std::string part(length, 'q');
            const std::string paths[] = {"/" + part, "/" + part.substr(4) + ".htm", "/find?q=" + part.substr(7),
                                         "/" + part + "/x", "/" + part.substr(5) + ".webp"};
            for (const std::string& path : paths) {
                for (const char* type : {"", "text/html", "image/webp", "text/css"}) {
                    SCOPED_TRACE(std::to_string(destination.size()) + " " + path.substr(0, 8) + " " +
                                 std::to_string(length) + " " + type);
                    std::string name;
                    ASSERT_EQ(filter.MapURLToLocalFile(Url("http://s.com" + path), type, name), FILTER_ACCEPTED);
                    // The last name plus the 5 characters of "#part" must fit in 255 bytes, and
                    // the whole name plus "#part" in 4095, so a suffix can always be added.
                    const size_t last = name.size() - name.rfind('/') - 1;
                    EXPECT_LE(last + std::string("#part").size(), 255u);
                    EXPECT_LE(name.size() + std::string("#part").size(), 4095u);
                    // The plain name and both variants that keep names apart must each parse as a
                    // file URL and convert back unchanged.
                    for (const std::string& made : {name, CaseDistinctLocalName(name, destination.size()),
                                                    DistinctLocalName(name, destination.size(), path)}) {
                        TURL file;
                        ASSERT_TRUE(file.SetFullURL("file://" + made));
                        EXPECT_EQ(file.URLToLocalFileName("/", true, false), made);
                    }
                }
            }
        }
    }
}

TEST_F(DownloadFilter, AddressesMeetingInOneNameShareItUnlessACharacterWasWrittenAsUnderscore)
{
    job.SaveQueryResults = true;
    const std::string longStem = "http://s.com/" + std::string(300, 'L');
    struct TPair {
        std::string a, b;
        const char* type;
        bool tree, share;
    };
    // tree sets RecreateFolderStructure, and share is what ShareLocalFile must answer. Every pair
    // maps to one name. Pairs that meet only because a character was turned into '_' must not
    // share, and with tree off "a/x:y" and "b/x:y" meet by name alone.
    const TPair pairs[] = {
        {"http://s.com/d/", "http://s.com/d/index.html", "text/html", true, true},
        {"http://s.com/p", "http://s.com/p.htm", "text/html", true, true},
        {"http://s.com/a%3Ab", "http://s.com/a:b", "", true, true},
        {"https://s.com/x", "http://S.com/x", "", true, true},
        {"http://s.com/a/x:y", "http://s.com/b/x:y", "", false, true},
        {"http://s.com/wiki/Talk:Foo", "http://s.com/wiki/Talk_Foo", "text/html", true, false},
        {"http://s.com/x*y.html", "http://s.com/x|y.html", "", true, false},
        {"http://s.com/x*y.html", "http://s.com/x_y.html", "text/html", true, false},
        {"http://s.com/p.asp?x", "http://s.com/p.asp_x", "", true, false},
        {"http://s.com/q?a/b", "http://s.com/q?a_b", "", true, false},
        {"http://s.com/x:y", "http://s.com/x_y.htm", "text/html", true, false},
        {longStem + ":z.html", longStem + "_z.html", "", true, false},
        {"http://s.com/a/x:y", "http://s.com/b/x_y", "", false, false},
    };
    for (const TPair& pair : pairs) {
        SCOPED_TRACE(pair.a.substr(0, 40) + " " + pair.b.substr(0, 40));
        job.RecreateFolderStructure = pair.tree;
        Load();
        std::string a, b;
        ASSERT_EQ(filter.MapURLToLocalFile(Url(pair.a), pair.type, a), FILTER_ACCEPTED);
        ASSERT_EQ(filter.MapURLToLocalFile(Url(pair.b), pair.type, b), FILTER_ACCEPTED);
        EXPECT_EQ(a, b);
        EXPECT_EQ(filter.ShareLocalFile(Url(pair.a), pair.type, Url(pair.b), pair.type), pair.share);
        // Names kept apart differ by address, keep the ending and fit where the name fitted.
        const std::string apartA = DistinctLocalName(a, 9, pair.a), apartB = DistinctLocalName(b, 9, pair.b);
        EXPECT_NE(apartA, apartB);
        EXPECT_NE(apartA, a);
        // The ending is the text from the last dot, but only when that dot lies in the final name.
        const auto ending = [](const std::string& name) {
            const size_t dot = name.rfind('.');
            return dot == std::string::npos || dot < name.rfind('/') ? std::string() : name.substr(dot);
        };
        EXPECT_EQ(ending(apartA), ending(a));
        // With its leading slash, the final name is at most 256 characters, meaning the name
        // itself is at most 255.
        EXPECT_LE(apartA.size() - apartA.rfind('/'), 256u);
    }
}

TEST_F(DownloadFilter, FileCountAndJobSizeHoldUnderConcurrentDownloads)
{
    // The 7 bytes are added before the lists change, so that Load(false) can show they survive.
    job.MaxFileCount = 5;
    Load();
    filter.AddDownloadedBytes(7);
    job.Hosts = "bad.com";
    job.HostsPurpose = 2;
    Load(false);  // counters kept, new lists used
    EXPECT_EQ(filter.ByteTotal(), 7);
    EXPECT_EQ(Before("http://bad.com/"), FILTER_HOST);
    Load();
    std::atomic<int> accepted {0};
    std::vector<std::thread> threads;
    // The 4 threads make 800 attempts, and MaxFileCount 5 lets exactly 5 through. Accepted files
    // hold their place until they are ended, so the counting must be atomic with the check.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                accepted += filter.AcceptDownloadAfterResponse(Url("http://s.com/f"), "", 1, 10) == FILTER_ACCEPTED;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), 5);
    // A discarded file frees its place; a kept one adds its bytes.
    filter.EndAcceptedDownload(10, 0, false);
    filter.EndAcceptedDownload(10, 12, true);
    EXPECT_EQ(filter.FileCount(), 4);
    EXPECT_EQ(filter.ByteTotal(), 12);

    // Announced sizes are reserved until settled.
    job.MaxFileCount = -1;
    job.MaxJobDownloadSize = 1000;
    Load();
    // 600 stays reserved, so a second 600 would make 1200, over 1000, until ending the first with
    // 0 bytes frees it.
    EXPECT_EQ(filter.AcceptDownloadAfterResponse(Url("http://s.com/a"), "", 1, 600), FILTER_ACCEPTED);
    EXPECT_EQ(filter.AcceptDownloadAfterResponse(Url("http://s.com/b"), "", 1, 600), FILTER_JOB_SIZE);
    filter.EndAcceptedDownload(600, 0, false);
    EXPECT_EQ(filter.AcceptDownloadAfterResponse(Url("http://s.com/b"), "", 1, 600), FILTER_ACCEPTED);
}

TEST_F(DownloadFilter, TheStartingAddressSchemeIsAlwaysAllowed)
{
    job.StartingWebAddress.SetFullURL("https://s.com/docs/");
    job.DownloadHTTPS = false;
    job.DownloadHTTP = false;
    job.DownloadFTP = false;
    Load();
    // All three download schemes are off, yet the starting address's https passes at depth -1 and
    // at depth 1.
    EXPECT_EQ(Before("https://s.com/docs/", -1), FILTER_ACCEPTED);
    EXPECT_EQ(Before("https://s.com/docs/a.html", 1), FILTER_ACCEPTED);
    EXPECT_EQ(Before("http://s.com/docs/a.html", 1), FILTER_PROTOCOL);
    EXPECT_EQ(Before("ftp://s.com/f", 1), FILTER_PROTOCOL);
    EXPECT_EQ(Before("mailto:a@s.com", 1), FILTER_PROTOCOL);
    // A redirected start brings its own scheme.
    TURL redirected;
    redirected.SetFullURL("http://s.com/docs/");
    filter.SetStartURL(redirected);
    // After SetStartURL, the redirected start's http is allowed as well.
    EXPECT_EQ(Before("http://s.com/docs/a.html", 1), FILTER_ACCEPTED);
}

// The location is never refused before the request (an address outside may redirect inside);
// an answer with a body is refused by it, with the location code.
TEST_F(DownloadFilter, LocationIsJudgedOnTheAnswerNeverBeforeTheRequest)
{
    // There are 3 rules, 2 pages-only settings and 7 addresses. Before must accept all 42, and the
    // types are only tried on the answer.
    const char* const addresses[] = {"http://s.com/docs/a.html", "http://s.com/docsx/b.html", "http://s.com/docsx/b",
                                     "http://s.com/docsx/i.png", "http://cdn.s.com/x.htm",   "http://cdn.s.com/x.gif",
                                     "http://cdn.s.com/page"};
    const char* const types[] = {"text/html", "image/png", "text/css", ""};
    int refusedAfter = 0;
    for (int restrict = 1; restrict <= 3; ++restrict) {
        for (bool pagesOnly : {true, false}) {
            job.RestrictLocation = restrict;
            job.RestrictLocationOfWebPagesOnly = pagesOnly;
            Load();
            for (const char* address : addresses) {
                EXPECT_EQ(Before(address), FILTER_ACCEPTED) << address << " " << restrict << pagesOnly;
                for (const char* type : types)
                    refusedAfter += After(address, type) == FILTER_LOCATION;
            }
        }
    }
    // At least one refusal on the answer proves that the rules were active while Before accepted
    // everything.
    EXPECT_GT(refusedAfter, 0);

    // Web pages only, folder restriction: a page outside the folder is refused on its answer,
    // whether its address or its type names it a page.
    job.RestrictLocation = 1;
    job.RestrictLocationOfWebPagesOnly = true;
    Load();
    // A page is recognised either by a ".html" ending with no type or by a "text/html" type. A png
    // answer with no ending is not a page.
    EXPECT_EQ(After("http://s.com/docsx/b.html", ""), FILTER_LOCATION);
    EXPECT_EQ(After("http://s.com/docsx/b", "text/html"), FILTER_LOCATION);
    EXPECT_EQ(After("http://s.com/docsx/b", "image/png"), FILTER_ACCEPTED);
    // The checks before the request keep their order and codes.
    job.MaxDistance = 0;
    Load();
    // MaxDistance 0 at depth 1 gives the depth code ahead of any location judgement.
    EXPECT_EQ(Before("http://s.com/docsx/b.html"), FILTER_DEPTH);
}

TEST_F(DownloadFilter, PagesOfAnotherServerAreRefusedBeforeTheRequest)
{
    // The boolean is passed as pageLink, and the cases below show how each value is judged.
    const auto check = [&](const std::string& address, bool pageLink, int32_t depth = 1) {
        return filter.CheckLocationBeforeRequest(Url(address), depth, pageLink);
    };
    job.RestrictLocation = 2;
    job.RestrictLocationOfWebPagesOnly = true;
    Load();
    // Page links elsewhere, whatever their ending says of a page, unless it names another type.
    for (const char* page : {"http://cdn.s.com/x.htm", "http://cdn.s.com/page", "http://cdn.s.com/", "http://cdn.s.com/a.php?x=1",
                             "http://cdn.s.com/dir.zip/page"})
        EXPECT_EQ(check(page, true), FILTER_LOCATION) << page;
    for (const char* file : {"http://cdn.s.com/x.PDF", "http://cdn.s.com/x.zip", "http://cdn.s.com/x.png", "http://cdn.s.com/x.css"})
        EXPECT_EQ(check(file, true), FILTER_ACCEPTED) << file;
    // Anything else elsewhere, the starting address, and the starting server (judged on the answer).
    EXPECT_EQ(check("http://cdn.s.com/x.htm", false), FILTER_ACCEPTED);
    // Depth -1, the starting address, is never refused here.
    EXPECT_EQ(check("http://cdn.s.com/x.htm", true, -1), FILTER_ACCEPTED);
    // The starting server itself is left to the answer, even in another host case.
    EXPECT_EQ(check("http://S.com/other/x.htm", true), FILTER_ACCEPTED);
    // Another port or scheme of the starting host: another server, but the host rule takes it.
    EXPECT_EQ(check("http://s.com:8080/x.htm", true), FILTER_ACCEPTED);
    EXPECT_EQ(check("https://s.com/x.htm", true), FILTER_ACCEPTED);

    // The folder rule: another port is another folder; another scheme may map inside.
    job.RestrictLocation = 1;
    Load();
    EXPECT_EQ(check("http://s.com:8080/docs/x.htm", true), FILTER_LOCATION);
    EXPECT_EQ(check("https://s.com/docs/x.htm", true), FILTER_ACCEPTED);
    EXPECT_EQ(check("http://s.com/elsewhere/x.htm", true), FILTER_ACCEPTED);

    // The rule for every file: every address elsewhere is judged; no rule, nothing is refused.
    job.RestrictLocationOfWebPagesOnly = false;
    Load();
    // With pages-only off, every address on another host is refused before the request, whatever
    // the flag.
    EXPECT_EQ(check("http://cdn.s.com/x.png", false), FILTER_LOCATION);
    EXPECT_EQ(check("http://cdn.s.com/x.zip", true), FILTER_LOCATION);
    job.RestrictLocation = 3;
    Load();
    // Rule 3 refuses nothing.
    EXPECT_EQ(check("http://cdn.s.com/x.htm", true), FILTER_ACCEPTED);
}
