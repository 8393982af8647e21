// The program's own files in a copy (unfinished bodies, rewrite and index temporaries, the index)
// never share a name with a file of the site, and those a killed run left are removed.
#include "common/LeftWorkingFiles.h"
#include "engine/crawl/DownloadThread.h"
#include "engine/crawl/PartRecord.h"
#include "integration/CrawlTestSupport.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

class WorkingFilesSiteTest : public TCrawlTestBase {
protected:
    // Runs the job once more; its end code (0 when it never ended).
    int32_t RunOnce()
    {
        const size_t ends = engine_.OfType(OUTMSG_JOB_ENDED).size();
        StartJob();
        if (!engine_.WaitForCount(OUTMSG_JOB_ENDED, ends + 1, std::chrono::seconds(60)))
            return 0;
        return engine_.OfType(OUTMSG_JOB_ENDED).back().resultCode;
    }
    // Serves a site whose files are named like the program's working files; every run must copy
    // each as the server has it. Returns the content of each by its local path below the host
    // folder.
    std::map<std::string, std::string> ServeLookAlikes()
    {
        struct TFile {
            std::string link;     // as the page writes it
            std::string served;   // the path the server sees
            std::string local;    // below the host folder
            std::string body;
        };
        const std::vector<TFile> files = {
            {"a.html", "/a.html", "/a.html", "<html><body>plain page</body></html>"},
            {"a.html.part", "/a.html.part", "/a.html.part", "the site's own a.html.part"},
            {"a.html%23part", "/a.html#part", "/a.html%23part", "escaped mark"},
            {"b.html?x#part#top", "/b.html", "/b.html_x_part", "query with a mark"},
            {".gltmp.Ab12Cd", "/.gltmp.Ab12Cd", "/.gltmp.Ab12Cd", "older rewrite temporary's name"},
            {".gleanery-index", "/.gleanery-index", "/.gleanery-index", "older index name"},
            {".gleanery%23index", "/.gleanery#index", "/.gleanery%23index", "index name, escaped"},
        };
        std::string index = "<html><body>";
        std::map<std::string, std::string> byPath, byLocal;
        for (const TFile& f : files) {
            index += "<a href=\"" + f.link + "\">x</a>";
            byPath[f.served] = f.body;
            byLocal[f.local] = f.body;
        }
        index += "</body></html>";
        byPath["/"] = index;
        server_.Get(".*", [byPath](const httplib::Request& req, httplib::Response& res) {
            const auto found = byPath.find(req.path);
            if (found == byPath.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, req.path == "/" || req.path == "/a.html" ? "text/html" : "text/plain");
        });
        return byLocal;
    }
    std::set<std::string> WorkingFilesIn(const std::string& folder) const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find('#') != std::string::npos)
                found.insert(entry.path().string());
        }
        return found;
    }
};

TEST_F(WorkingFilesSiteTest, FilesNamedLikeWorkingFilesAreCopiedAsTheyAreOnEveryRun)
{
    const auto expected = ServeLookAlikes();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        job_.DownloadOptions.UpdateOldFiles = run == 2;
        ASSERT_EQ(JOB_END_COMPLETED, RunOnce());
        for (const auto& [path, body] : expected)
            EXPECT_EQ(body, ReadTextFile(Local(path))) << path;
        EXPECT_EQ((std::set<std::string>{temp_ / "site/.gleanery#index"}), WorkingFilesIn(temp_ / "site"));
    }
}

TEST_F(WorkingFilesSiteTest, FlatteningMovesLookAlikesUpAsTheyAre)
{
    const auto expected = ServeLookAlikes();
    job_.FlattenDestinationFolders = true;
    job_.PruneFolders = true;
    ASSERT_EQ(JOB_END_COMPLETED, RunOnce());
    for (const auto& [path, body] : expected)
        EXPECT_EQ(body, ReadTextFile(temp_ / "site" + path)) << path;
    EXPECT_EQ(std::set<std::string>(), WorkingFilesIn(temp_ / "site"));
}

TEST_F(WorkingFilesSiteTest, AFileWhoseNameAFolderHoldsLeavesNoWorkingFileAndIsReportedSo)
{
    // "/d" is found in "/d/e.html", so it is fetched after the folder "d" was made.
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"d/e.html\">e</a></body></html>", "text/html");
    });
    server_.Get("/d/e.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"/d\">d</a></body></html>", "text/html");
    });
    server_.Get("/d", [](const httplib::Request&, httplib::Response& res) { res.set_content("file d", "text/plain"); });
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(JOB_END_COMPLETED, RunOnce());
        EXPECT_EQ((std::set<std::string>{temp_ / "site/.gleanery#index"}), WorkingFilesIn(temp_ / "site"));
        const auto ended = engine_.OfType(OUTMSG_DOWNLOAD_ENDED);
        const auto d =
            std::find_if(ended.rbegin(), ended.rend(), [&](const TReportRecord& r) { return r.url == Url("/d"); });
        ASSERT_NE(d, ended.rend());
        EXPECT_EQ(0, d->fileWritten);
        EXPECT_EQ(static_cast<int32_t>(errc::DirectoryNotSupported), d->errorCode);
    }
    const std::string log = EventLog();
    EXPECT_NE(std::string::npos, log.find("A folder has the name " + Local("/d"))) << log;
    EXPECT_EQ(std::string::npos, log.find(SystemErrorMessage(errc::AccessDenied))) << log;
}

TEST_F(WorkingFilesSiteTest, TheUsersFilesAtWorkingNamesStayAndWhatTheProgramLeftIsUsed)
{
    std::string big = std::string(TFileDownloadThread::kRecordedBodySize + 5000, 'b');
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"about.html\">a</a><a href=\"big.bin\">b</a>"
                        "<a href=\"left.bin\">l</a></body></html>",
                        "text/html");
    });
    server_.Get("/about.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>about</body></html>", "text/html");
    });
    server_.Get("/big.bin", [&big](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"v" + std::to_string(big.size()) + "\"");
        res.set_content(big, "application/octet-stream");
    });
    server_.Get("/left.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("left", "application/octet-stream");
    });
    // The user's files at the pages' working names, among them one that begins almost as a
    // record; and the body a killed run of the program left of another file.
    fs::create_directories(Local(""));
    const std::map<std::string, std::string> users = {
        {Local("/about.html#info"), "the user's notes on about.html\n"},
        {Local("/big.bin#info"), "Gleanery part 0\nnot the program's\n"},
        {Local("/big.bin#part"), "the user's own part of big.bin\n"},
        {Local("/big.bin#1#part"), "another of the user's parts\n"}};
    for (const auto& [file, text] : users)
        WriteTextFile(file, text);
    WriteTextFile(Local("/left.bin#part"), "lef");
    ASSERT_TRUE(WritePartRecord(Local("/left.bin"), WholeBodyRecord(Url("/left.bin"))));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        job_.DownloadOptions.UpdateOldFiles = run == 2;
        big += "changed";
        ASSERT_EQ(JOB_END_COMPLETED, RunOnce());
        EXPECT_EQ(big, ReadTextFile(Local("/big.bin")));
        EXPECT_EQ("<html><body>about</body></html>", ReadTextFile(Local("/about.html")));
        EXPECT_EQ("left", ReadTextFile(Local("/left.bin")));
        std::set<std::string> working = {temp_ / "site/.gleanery#index"};
        for (const auto& [file, text] : users) {
            EXPECT_EQ(text, ReadTextFile(file)) << file;
            working.insert(file);
        }
        EXPECT_EQ(working, WorkingFilesIn(temp_ / "site")) << "nothing of the program's is left";
    }
}

TEST_F(WorkingFilesSiteTest, TemporariesOfAKilledRunAreRemovedAndNothingElse)
{
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"sub/p.html\">p</a></body></html>", "text/html");
    });
    server_.Get("/sub/p.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>p</body></html>", "text/html");
    });
    ASSERT_EQ(JOB_END_COMPLETED, RunOnce());

    // What a run killed while rewriting leaves: its mark, rewrite and index temporaries, and the
    // record of a body that was completed.
    const std::string site = temp_ / "site";
    LeaveMarkOfKilledRun(site);
    WaitForClockPast(site + "/.gleanery#temporaries");
    fs::create_directories(Local("/sub"));
    const std::vector<std::string> left = {site + "/.gleanery#temporaries", MakeRewriteTemporary(Local("")),
                                           MakeRewriteTemporary(Local("/sub")), site + "/.gleanery#index.tmp4711",
                                           Local("/sub/p.html#info")};
    WriteTextFile(site + "/.gleanery#index.tmp4711", "");
    WriteTextFile(Local("/sub/p.html#info"), std::string(kPartRecordHeader) + "http://x/\netag \"1\"\n");
    // What stays: an unfinished body with its record, files of the site or the user that are not
    // the program's (also when named like its files), and anything behind a symbolic link.
    const std::string outside = temp_ / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, Local("/linked"));
    const std::vector<std::string> kept = {Local("/sub/q.html#part"), Local("/sub/q.html#info"),
                                           Local("/.gltmp.Ab12Cd"), Local("/notes#1.txt"),
                                           Local("/sub/notes#info"), site + "/mine/.gltmp#draft",
                                           outside + "/.gltmp#Ab12Cd", Local("/sub/p.html")};
    fs::create_directories(site + "/mine");
    for (const std::string& file : kept)
        if (!Exists(file))
            WriteTextFile(file, "kept");

    ASSERT_EQ(JOB_END_COMPLETED, RunOnce());
    for (const std::string& file : left)
        EXPECT_FALSE(Exists(file)) << file;
    for (const std::string& file : kept)
        EXPECT_TRUE(Exists(file)) << file;
    EXPECT_EQ("<html><body>p</body></html>", ReadTextFile(Local("/sub/p.html")));
}

}  // namespace
