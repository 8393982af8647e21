#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "DownloadTestSupport.h"
#include "engine/job/Base64.h"
#include "platform/ErrorCodes.h"

namespace {

std::string Header(const httplib::Headers& headers, const std::string& name)
{
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string Reply(const std::string& statusLine, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

class HttpDownloadTest : public TDownloadTestBase {
protected:
    struct TSeen {
        std::string path;
        httplib::Headers headers;
    };

    void SetUp() override
    {
        // Recorded before the answer goes out, so a test never looks before it is in.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> guard(seenLock_);
            seen_.push_back({req.path, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override
    {
        release_ = true;
        worker_.SetNewOptions(options_);  // closes the kept-alive connections
        nettest::StopServer(server_, thread_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<TSeen> Seen()
    {
        std::lock_guard<std::mutex> guard(seenLock_);
        return seen_;
    }

    void ExpectRefused(const TFileDownloadCompleteData& r, uint8_t code, const std::string& path, bool partStays)
    {
        EXPECT_EQ(code, r.FFilterCode);
        EXPECT_EQ(0, r.FFileWritten);
        EXPECT_EQ(0, r.FParseable);
        EXPECT_FALSE(std::filesystem::exists(LocalName(path)));
        EXPECT_EQ(partStays, std::filesystem::exists(LocalName(path + "#part")));
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> release_{false};
    std::mutex seenLock_;
    std::vector<TSeen> seen_;
};

TEST_F(HttpDownloadTest, BodyIsWrittenToPartFileAndMovedIntoPlace)
{
    const std::string page = "<html><body>" + std::string(12000, 'p') + "</body></html>";
    server_.Get("/dir/page.htm", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    referrer_ = "http://example.com/from.htm";

    const TFileDownloadCompleteData r = Download(Url("/dir/page.htm"));
    EXPECT_EQ(LocalName("/dir/page.htm"), r.FLocalFileName);
    ExpectWritten(r);
    EXPECT_EQ(page, ReadTextFile(r.FLocalFileName));
    EXPECT_EQ("text/html", r.FMimeType);
    EXPECT_EQ(1, r.FParseable);
    EXPECT_EQ(PARSE_KIND_PAGE, r.FParseKind);
    EXPECT_EQ(static_cast<int64_t>(page.size()), worker_.FProgress.FBytesReceived.load());
    // The test server compresses what a request offers to take: the length sent is not the size.
    EXPECT_EQ(0, worker_.FProgress.FExpectedSize.load());
    EXPECT_EQ(1, filter_.FileCount());
    EXPECT_EQ(static_cast<int64_t>(page.size()), filter_.ByteTotal());
    ASSERT_EQ(1u, Seen().size());
    EXPECT_EQ("http://example.com/from.htm", Header(Seen()[0].headers, "Referer"));
}

TEST_F(HttpDownloadTest, RedirectsAreReportedAndNotFollowed)
{
    for (int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        const std::string path = "/dir/moved" + std::to_string(code);
        server_.Get(path, [code](const httplib::Request&, httplib::Response& res) { res.set_redirect("sub/target.htm", code); });
        const TFileDownloadCompleteData r = Download(Url(path));
        EXPECT_EQ(code, r.FStatusCode);
        ASSERT_TRUE(r.FRedirectURL.IsValid());
        EXPECT_EQ(Url("/dir/sub/target.htm"), r.FRedirectURL.GetURLWithoutUserInfo());
        EXPECT_EQ(0, r.FFileWritten);
        EXPECT_FALSE(std::filesystem::exists(LocalName(path)));
    }
    for (const auto& seen : Seen())
        EXPECT_EQ(std::string::npos, seen.path.find("target")) << "a redirect was followed";
    EXPECT_EQ(std::string::npos, EventLogText().find("InternetCrackUrl")) << "a relative address is no failure";

    // A server may not point the crawl at local files, nor at something that is no address.
    for (const std::string location : {"file:///etc/passwd", "http://[broken"}) {
        SCOPED_TRACE(location);
        const std::string path = "/bad" + std::to_string(location.size());  // the first handler of a path answers
        server_.Get(path, [location](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", location);
        });
        const TFileDownloadCompleteData r = Download(Url(path));
        EXPECT_EQ(302, r.FStatusCode);
        EXPECT_FALSE(r.FRedirectURL.IsValid());
        EXPECT_NE(std::string::npos, EventLogText().find(location)) << "a refused redirect is logged";
    }
}

TEST_F(HttpDownloadTest, FileOnDiskCostsOneRequestWhenNotUpdating)
{
    server_.Get("/a.gif", [](const httplib::Request&, httplib::Response& res) { res.set_content("new", "image/gif"); });
    server_.Get("/a.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("new", "text/html"); });
    Put("/a.gif", "old");
    Put("/a.htm", "old");
    const TFileDownloadCompleteData r = Download(Url("/a.gif"));
    EXPECT_EQ(FILTER_PREVIOUSLY_DOWNLOADED, r.FFilterCode);
    EXPECT_EQ("old", ReadTextFile(LocalName("/a.gif")));
    EXPECT_EQ(0, r.FFileWritten);
    EXPECT_EQ(1u, Seen().size());
    // A page on disk that no index of the copy records may name its files by their local names:
    // the answer to the same one request replaces it.
    const TFileDownloadCompleteData page = Download(Url("/a.htm"));
    EXPECT_EQ(FILTER_ACCEPTED, page.FFilterCode);
    EXPECT_EQ("new", ReadTextFile(LocalName("/a.htm")));
    EXPECT_EQ(1, page.FFileWritten);
    EXPECT_EQ(1, page.FParseable);
    EXPECT_EQ(2u, Seen().size());
}

TEST_F(HttpDownloadTest, UnchangedFileAnswers304AndStaysAsItWas)
{
    // Not read for links: its time is enough to ask with.
    server_.Get("/a.gif", [](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("If-Modified-Since"))
            res.status = 304;
        else
            res.set_content("new", "image/gif");
    });
    Put("/a.gif", "old");
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};  // 2020-09-13 12:26:40 UTC
    ASSERT_EQ(0, utimensat(AT_FDCWD, LocalName("/a.gif").c_str(), times, 0));
    options_.JobOptions.UpdateOldFiles = true;

    const TFileDownloadCompleteData r = Download(Url("/a.gif"));
    EXPECT_EQ(304, r.FStatusCode);
    EXPECT_EQ(0, r.FFileWritten);
    EXPECT_EQ("old", ReadTextFile(LocalName("/a.gif")));
    struct stat st {};
    ASSERT_EQ(0, stat(LocalName("/a.gif").c_str(), &st));
    EXPECT_EQ(1600000000, st.st_mtime) << "the file keeps its times";
    const auto seen = Seen();
    ASSERT_EQ(2u, seen.size());
    EXPECT_FALSE((seen[0].headers.count("If-Modified-Since") > 0));
    EXPECT_EQ("Sun, 13 Sep 2020 12:26:40 GMT",
              Header(seen[1].headers, "If-Modified-Since"));
}

TEST_F(HttpDownloadTest, PartFileIsContinuedOnlyForItsOwnVersion)
{
    const std::string first = BinaryContent(1500);
    std::string changed = first;
    changed[1200] = 'C';
    const std::string rest = Reply("206 Partial Content", "Content-Range: bytes 1000-1499/1500\r\nETag: \"v1\"\r\n",
                                   first.substr(1000));
    const std::string whole = Reply("200 OK", "ETag: \"v2\"\r\n", changed);
    // A server that ignores If-Range: a range of another version is never joined to the part.
    const std::string otherRest =
        Reply("206 Partial Content", "Content-Range: bytes 1000-1499/1500\r\nETag: \"v2\"\r\n", changed.substr(1000));
    struct TCase {
        const char* name;
        std::vector<std::string> replies;
        const std::string& expected;
    };
    for (const TCase& c : {TCase{"unchanged", {whole, rest}, first}, TCase{"changed", {whole, whole}, changed},
                           TCase{"If-Range ignored", {whole, otherRest, whole}, changed}}) {
        SCOPED_TRACE(c.name);
        nettest::TRawServer raw(c.replies);
        std::filesystem::remove(LocalName("/f.bin"));
        const std::string address = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/f.bin";
        PutPart("/f.bin", first.substr(0, 1000), {address, "\"v1\"", 0});
        const TFileDownloadCompleteData r = Download(address);
        EXPECT_EQ(1, r.FFileWritten);
        EXPECT_EQ(c.expected, ReadTextFile(LocalName("/f.bin")));
        EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#part")));
        EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#info")));
        const auto requests = raw.Requests();
        ASSERT_EQ(c.replies.size(), requests.size());
        EXPECT_NE(std::string::npos, requests[1].find("Range: bytes=1000-\r\nIf-Range: \"v1\"\r\n")) << requests[1];
        EXPECT_EQ(std::string::npos, requests[1].find("If-Modified-Since")) << requests[1];
        if (c.replies.size() == 3) {
            EXPECT_EQ(std::string::npos, requests[2].find("Range:")) << requests[2];
        }
    }
    EXPECT_EQ(1500, worker_.FProgress.FExpectedSize.load());
}

TEST_F(HttpDownloadTest, CutBodyIsContinuedByDateOrFetchedWholeWhenItsVersionIsUnknown)
{
    // Only a body cut off after kRecordedBodySize bytes has its version recorded.
    const size_t cutAt = TFileDownloadThread::kRecordedBodySize + 1000;
    const std::string first = BinaryContent(cutAt + 500);
    const std::string cutWith = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size()) + "\r\n";
    const std::string stamp = "Last-Modified: Sun, 13 Sep 2020 12:26:40 GMT\r\n";
    {
        nettest::TRawServer cut({cutWith + stamp + "Date: Sun, 13 Sep 2020 13:00:00 GMT\r\n\r\n" +
                                 first.substr(0, 1000)});
        Download("http://127.0.0.1:" + std::to_string(cut.Port()) + "/f.bin");
        TPartRecord none;
        EXPECT_FALSE(ReadPartRecord(LocalName("/f.bin"), none)) << "a short body is fetched whole again";
    }
    struct TCase {
        const char* name;
        std::string validators;  // of the answer that was cut
        bool resumable;
    };
    for (const TCase& c : {TCase{"date", stamp + "Date: Sun, 13 Sep 2020 13:00:00 GMT\r\n", true},
                           TCase{"date too close to the answer", stamp + "Date: Sun, 13 Sep 2020 12:27:00 GMT\r\n", false},
                           TCase{"weak tag", "ETag: W/\"v1\"\r\n", false},
                           TCase{"huge tag", "ETag: \"" + std::string(10000, 'e') + "\"\r\n", false},
                           TCase{"tag with a quote", "ETag: \"a\"b\"\r\n", false},
                           TCase{"none", "", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(LocalName("/f.bin"));
        TPartRecord record;
        {
            nettest::TRawServer cut({cutWith + c.validators + "\r\n" + first.substr(0, cutAt)});
            const TFileDownloadCompleteData r = Download("http://127.0.0.1:" + std::to_string(cut.Port()) + "/f.bin");
            EXPECT_EQ(0, r.FFileWritten);
            // A body that cannot be continued is not kept.
            EXPECT_EQ(c.resumable, std::filesystem::exists(LocalName("/f.bin#part")));
            if (c.resumable) {
                EXPECT_EQ(first.substr(0, cutAt), ReadTextFile(LocalName("/f.bin#part")));
            }
            EXPECT_EQ(c.resumable, ReadPartRecord(LocalName("/f.bin"), record));
        }
        nettest::TRawServer next({Reply("200 OK", "", first), Reply("200 OK", "", first)});
        const std::string nextAddress = "http://127.0.0.1:" + std::to_string(next.Port()) + "/f.bin";
        if (c.resumable) {
            EXPECT_EQ("Sun, 13 Sep 2020 12:26:40 GMT", record.IfRange());
            // The record names the address the body came from; the next server has another port.
            record.address = nextAddress;
            ASSERT_TRUE(WritePartRecord(LocalName("/f.bin"), record));
        }
        const TFileDownloadCompleteData r = Download(nextAddress);
        ExpectWritten(r);
        EXPECT_EQ(first, ReadTextFile(LocalName("/f.bin")));
        const auto requests = next.Requests();
        ASSERT_EQ(c.resumable ? 2u : 1u, requests.size());
        if (c.resumable) {
            EXPECT_NE(std::string::npos,
                      requests[1].find("Range: bytes=" + std::to_string(cutAt) +
                                       "-\r\nIf-Range: Sun, 13 Sep 2020 12:26:40 GMT\r\n"));
        } else {
            EXPECT_EQ(std::string::npos, requests[0].find("Range:")) << requests[0];
        }
    }
}

TEST_F(HttpDownloadTest, PartOfAnotherAddressOrWithoutRecordIsNotContinued)
{
    const std::string content = BinaryContent(1500);
    server_.Get("/f.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content, "application/octet-stream");
    });
    for (const bool otherAddress : {true, false}) {
        SCOPED_TRACE(otherAddress ? "another address" : "no record");
        std::filesystem::remove(LocalName("/f.bin"));
        if (otherAddress) {
            PutPart("/f.bin", std::string(1000, 'x'), {Url("/g.bin"), "\"v1\"", 0});
            ExpectWritten(Download(Url("/f.bin")));
        } else {
            // A body without the program's record is a file of the user's: it stays as it is.
            Put("/f.bin#part", std::string(1000, 'x'));
            const TFileDownloadCompleteData r = Download(Url("/f.bin"));
            EXPECT_EQ(1, r.FFileWritten);
            EXPECT_EQ(std::string(1000, 'x'), ReadTextFile(LocalName("/f.bin#part")));
            EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#info")));
        }
        EXPECT_EQ(content, ReadTextFile(LocalName("/f.bin")));
    }
    for (const auto& seen : Seen())
        EXPECT_EQ(0u, seen.headers.count("Range"));
}

TEST_F(HttpDownloadTest, AnswerThatDoesNotContinueThePartStartsAfresh)
{
    const std::string content = BinaryContent(1500);
    const std::string full = Reply("200 OK", "", content);
    const std::string wrongRange =
        Reply("206 Partial Content", "Content-Range: bytes 0-499/1500\r\n", content.substr(0, 500));
    struct TCase {
        const char* name;
        std::vector<std::string> replies;
        size_t requests;
    };
    for (const TCase& c : {TCase{"range ignored", {full, full}, 2}, TCase{"wrong range", {full, wrongRange, full}, 3}}) {
        SCOPED_TRACE(c.name);
        nettest::TRawServer raw(c.replies);
        const std::string address = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/f.bin";
        PutPart("/f.bin", std::string(1000, 'x'), {address, "\"v1\"", 0});
        std::filesystem::remove(LocalName("/f.bin"));
        const TFileDownloadCompleteData r = Download(address);
        EXPECT_EQ(1, r.FFileWritten);
        EXPECT_EQ(content, ReadTextFile(LocalName("/f.bin")));
        const auto requests = raw.Requests();
        ASSERT_EQ(c.requests, requests.size());
        EXPECT_NE(std::string::npos, requests[1].find("Range: bytes=1000-"));
        if (c.requests == 3) {
            EXPECT_EQ(std::string::npos, requests[2].find("Range:")) << requests[2];
        }
    }
}

TEST_F(HttpDownloadTest, ContinuationMustRunToTheEndOfTheVersionItContinues)
{
    const std::string content = BinaryContent(1100);
    const std::string head = "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nConnection: close\r\n";
    const std::string range = "Content-Range: bytes 1000-1099/1100\r\n";
    const std::string rest = content.substr(1000);
    const std::string whole = Reply("200 OK", "ETag: \"v1\"\r\n", content);
    const std::string good = head + range + "Content-Length: 100\r\n\r\n" + rest;
    struct TCase {
        std::string name;
        std::string answer;  // to the Range request; a request without Range gets the whole body
        bool written;        // else failed, keeping what it can of the unfinished body
    };
    std::vector<TCase> cases = {
        {"short", head + range + "Content-Length: 100\r\n\r\n" + rest.substr(0, 30), false},
        {"length short of the range", head + range + "Content-Length: 30\r\n\r\n" + rest.substr(0, 30), true},
        {"short without a length", head + range + "\r\n" + rest.substr(0, 30), false},
        {"long without a length", head + range + "\r\n" + rest + std::string(700, 'z'), false},
        {"length beyond the range", head + range + "Content-Length: 800\r\n\r\n" + rest + std::string(700, 'z'), true},
        {"another start", Reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 900-1099/1100\r\n",
                                content.substr(900)), true},
        {"ends before the end", Reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1000-1049/1100\r\n",
                                      rest.substr(0, 50)), true},
        {"another total", Reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1000-1199/1200\r\n",
                                rest + std::string(100, 'z')), true},
        {"unknown total",
         Reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1000-1099/*\r\n", rest), true},
        {"no range", Reply("206 Partial Content", "ETag: \"v1\"\r\n", rest), true},
    };
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut after " + std::to_string(cut) + " bytes", good.substr(0, cut), false});
    cases.push_back({"whole", good, true});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TRawServer raw({whole, c.answer, whole});
        const std::string address = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/f.bin";
        std::filesystem::remove(LocalName("/f.bin"));
        PutPart("/f.bin", content.substr(0, 1000), {address, "\"v1\"", 0, 1100});
        const TFileDownloadCompleteData r = Download(address);
        ASSERT_LE(2u, raw.Requests().size());
        EXPECT_EQ(c.written, r.FFileWritten == 1);
        EXPECT_NE(std::string::npos, raw.Requests()[1].find("Range: bytes=1000-\r\nIf-Range: \"v1\"\r\n"));
        if (r.FFileWritten) {
            // Continued to its end, or fetched whole after an answer that could not continue it.
            EXPECT_EQ(content, ReadTextFile(LocalName("/f.bin")));
            EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#part")));
            continue;
        }
        // Failed: the unfinished body holds only what fits and can still be continued.
        EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin")));
        EXPECT_EQ(1, r.FErrorCodeValid);
        const std::string part = ReadTextFile(LocalName("/f.bin#part"));
        EXPECT_LE(1000u, part.size());
        EXPECT_EQ(content.substr(0, part.size()), part);
        TPartRecord record;
        EXPECT_TRUE(ReadPartRecord(LocalName("/f.bin"), record));
        EXPECT_EQ(0, filter_.FileCount());
    }
}

TEST_F(HttpDownloadTest, RangeNotSatisfiableDropsPartButKeepsTheGoodCopyUntilANewOneIsComplete)
{
    const std::string content = BinaryContent(1500);
    nettest::TRawServer raw({Reply("200 OK", "", content), Reply("416 Range Not Satisfiable", "", ""),
                             "HTTP/1.1 200 OK\r\nContent-Length: 1500\r\n\r\n" + content.substr(0, 700)});
    options_.JobOptions.UpdateOldFiles = true;
    Put("/f.bin", "good");
    const std::string address = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/f.bin";
    PutPart("/f.bin", std::string(1000, 'x'), {address, "\"v1\"", 0});

    const TFileDownloadCompleteData r = Download(address);
    const auto requests = raw.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_NE(std::string::npos, requests[1].find("Range: bytes=1000-"));
    EXPECT_EQ(std::string::npos, requests[2].find("Range:"));
    EXPECT_NE(std::string::npos, requests[2].find("If-Modified-Since:"));
    EXPECT_EQ("good", ReadTextFile(LocalName("/f.bin")));
    EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#part"))) << "the cut body has no version to continue";
    EXPECT_EQ(0, r.FFileWritten);
}

TEST_F(HttpDownloadTest, RangeNotSatisfiableBeforeTheNameLendsItsErrorPageNoType)
{
    // A run killed after the whole body arrived, before it was put in place, leaves a whole
    // "#part": the Range for its end answers 416 with an HTML error page.
    const std::string content = BinaryContent(1500);
    nettest::TRawServer raw({Reply("416 Range Not Satisfiable", "Content-Type: text/html\r\n", "<p>no</p>"),
                             Reply("200 OK", "Content-Type: application/octet-stream\r\nETag: \"v1\"\r\n", content)});
    options_.JobOptions.UpdateOldFiles = true;
    const std::string path = "/127.0.0.1+" + std::to_string(raw.Port()) + "/f.bin";
    const std::string address = "http://127.0.0.1:" + std::to_string(raw.Port()) + "/f.bin";
    PutPart(path, content, {address, "\"v1\"", 0});
    std::string typeWhenNamed;
    answerName_ = [&] {
        typeWhenNamed = worker_.FProgress.FMimeType;
        worker_.SetDownloadFilename(LocalName(path), false);
    };

    const TFileDownloadCompleteData r = Download(address);
    const auto requests = raw.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("Range: bytes=1500-")) << requests[0];
    EXPECT_EQ(std::string::npos, requests[1].find("Range:")) << requests[1];
    EXPECT_EQ("application/octet-stream", typeWhenNamed);
    EXPECT_EQ(1, r.FFileWritten);
    EXPECT_EQ(content, ReadTextFile(LocalName(path)));
    EXPECT_FALSE(std::filesystem::exists(LocalName(path + "#part")));
    EXPECT_FALSE(std::filesystem::exists(LocalName(path + "#info")));
}

TEST_F(HttpDownloadTest, SixthAttemptIsTheLast)
{
    server_.Get("/f.bin", [](const httplib::Request&, httplib::Response& res) { res.status = 416; });
    PutPart("/f.bin", "xx", {Url("/f.bin"), "\"v1\"", 0});
    const TFileDownloadCompleteData r = Download(Url("/f.bin"));
    EXPECT_EQ(416, r.FStatusCode);
    EXPECT_EQ(6u, Seen().size());
    EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#part")));
    EXPECT_FALSE(std::filesystem::exists(LocalName("/f.bin#info")));
}

TEST_F(HttpDownloadTest, TruncatedBodyIsReportedFailedAndStaysAsPartOnlyWhenItCanBeContinued)
{
    const size_t cutAt = TFileDownloadThread::kRecordedBodySize + 500;
    for (const bool validated : {false, true}) {
        SCOPED_TRACE(validated ? "with a tag" : "without validators");
        nettest::TRawServer raw({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cutAt + 1000) + "\r\n" +
                                 (validated ? "ETag: \"v1\"\r\n" : "") + "\r\n" + std::string(cutAt, 'a')});
        const TFileDownloadCompleteData r = Download("http://127.0.0.1:" + std::to_string(raw.Port()) + "/t.bin");
        EXPECT_EQ(0, r.FFileWritten);
        EXPECT_EQ(1, r.FErrorCodeValid);
        EXPECT_EQ(errc::InternetConnectionAborted, r.FErrorCode);
        EXPECT_FALSE(std::filesystem::exists(LocalName("/t.bin")));
        EXPECT_EQ(validated, std::filesystem::exists(LocalName("/t.bin#part")));
        TPartRecord record;
        EXPECT_EQ(validated, ReadPartRecord(LocalName("/t.bin"), record));
        if (validated) {
            EXPECT_EQ(std::string(cutAt, 'a'), ReadTextFile(LocalName("/t.bin#part")));
            EXPECT_EQ(static_cast<int64_t>(cutAt + 1000), record.length);
        }
        EXPECT_EQ(0, filter_.FileCount()) << "a file not kept is not counted";
        EXPECT_EQ(0, filter_.ByteTotal());
    }
}

TEST_F(HttpDownloadTest, NameInTheWayIsReportedAsWhatItIsAndLeavesNoWorkingFile)
{
    server_.Get("/d.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("d", "text/html"); });
    std::filesystem::create_directories(LocalName("/d.htm/inside"));  // a folder holds the name
    TFileDownloadCompleteData r = Download(Url("/d.htm"));
    EXPECT_EQ(0, r.FFileWritten);
    EXPECT_EQ(1, r.FErrorCodeValid);
    EXPECT_EQ(errc::DirectoryNotSupported, r.FErrorCode);
    EXPECT_EQ(0, r.FParseable);
    EXPECT_EQ(0, filter_.FileCount());
    EXPECT_FALSE(std::filesystem::exists(LocalName("/d.htm#part")));
    EXPECT_NE(std::string::npos, EventLogText().find("A folder has the name " + LocalName("/d.htm")));

    // A symbolic link at the unfinished body's name is the user's: neither written through nor
    // removed, and the body is written under another working name.
    server_.Get("/l.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("l", "text/html"); });
    WriteTextFile(temp_ / "outside", "kept");
    std::filesystem::create_symlink(temp_ / "outside", LocalName("/l.htm#part"));
    r = Download(Url("/l.htm"));
    EXPECT_EQ(1, r.FFileWritten);
    EXPECT_EQ("kept", ReadTextFile(temp_ / "outside"));
    EXPECT_TRUE(std::filesystem::is_symlink(LocalName("/l.htm#part")));
    EXPECT_EQ("l", ReadTextFile(LocalName("/l.htm")));
    EXPECT_FALSE(std::filesystem::exists(LocalName("/l.htm#1#part")));
    EXPECT_FALSE(std::filesystem::exists(LocalName("/l.htm#1#info")));
    const std::string log = EventLogText();
    EXPECT_EQ(std::string::npos, log.find(SystemErrorMessage(errc::InvalidName))) << log;
    EXPECT_EQ(std::string::npos, log.find(SystemErrorMessage(errc::AccessDenied))) << log;
}

TEST_F(HttpDownloadTest, RefusedResponseIsNeitherWrittenNorParsed)
{
    server_.Get("/r.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("r", "text/html"); });
    job_.Types = "text/html";
    job_.TypesPurpose = lpNotThese;
    ExpectRefused(Download(Url("/r.htm")), FILTER_MIME_TYPE, "/r.htm", false);
}

TEST_F(HttpDownloadTest, JobTimeRunningOutDuringABodyKeepsThePart)
{
    // Long enough, and with a tag, to be continued later.
    constexpr size_t kFirst = TFileDownloadThread::kRecordedBodySize + 1000;
    server_.Get("/long.bin", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"v1\"");
        res.set_content_provider(kFirst + 1000, "application/octet-stream",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0)  // past the job's time: more than two seconds after the start
                for (int i = 0; i < 220 && !release_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t size = offset == 0 ? kFirst : 1000;
            return sink.write(std::string(size, 'l').data(), size);
        });
    });
    job_.MaxSecondsForAllDownloads = 3;
    ExpectRefused(Download(Url("/long.bin")), FILTER_JOB_TIME, "/long.bin", true);
}

TEST_F(HttpDownloadTest, CookiesGoOnlyWithAllowCookies)
{
    server_.Get("/c.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("c", "text/html"); });
    ASSERT_TRUE(library_.SetCookie(Url("/"), "session", "abc"));
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        options_.JobOptions.AllowCookies = allow;
        std::filesystem::remove(LocalName("/c.htm"));
        Download(Url("/c.htm"));
        const std::string cookie = Header(Seen().back().headers, "Cookie");
        EXPECT_EQ(allow ? "session=abc" : "", cookie);
    }
}

TEST_F(HttpDownloadTest, StoredPasswordAnswersBasicAuthenticationAndNeverReachesTheLog)
{
    server_.Get("/private.htm", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Basic " + StrToBase64("user:s3cr3t-pw")) {
            res.set_content("private", "text/html");
        } else {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"private\"");
        }
    });
    ASSERT_TRUE(passwords_.PutPassword({"127.0.0.1", "user", "s3cr3t-pw"}));

    TFileDownloadCompleteData r = Download(Url("/private.htm"));
    EXPECT_EQ(200, r.FStatusCode);
    EXPECT_EQ("private", ReadTextFile(LocalName("/private.htm")));

    std::filesystem::remove(LocalName("/private.htm"));
    options_.JobOptions.AllowAuthentication = false;
    r = Download(Url("/private.htm"));
    EXPECT_EQ(401, r.FStatusCode);
    EXPECT_FALSE((Seen().back().headers.count("Authorization") > 0));

    // Credentials in the address itself.
    options_.JobOptions.AllowAuthentication = true;
    r = Download("http://user:s3cr3t-pw@127.0.0.1:" + std::to_string(port_) + "/private.htm");
    EXPECT_EQ(200, r.FStatusCode);
    // Credentials in the job's own headers and in a server's cookies, logged with a failure.
    server_.Get("/denied.htm", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_header("Set-Cookie", "id=s3cr3t-cookie");
    });
    options_.JobOptions.HTTPHeaders = "Authorization: Bearer s3cr3t-token\r\nX-Trace: 1";
    EXPECT_EQ(403, Download(Url("/denied.htm")).FStatusCode);
    EXPECT_EQ(1, Download("http://127.0.0.1:1/x.htm").FErrorCodeValid);  // nothing listens there

    const std::string log = EventLogText();
    EXPECT_NE(std::string::npos, log.find("Start download of " + Url("/private.htm")));
    EXPECT_NE(std::string::npos, log.find("HTTPSendRequest http://127.0.0.1:1/x.htm")) << log;
    EXPECT_NE(std::string::npos, log.find("X-Trace: 1")) << log;
    EXPECT_EQ(std::string::npos, log.find("s3cr3t")) << log;
}

TEST_F(HttpDownloadTest, CancelMidBodyEndsAtOnceAndKeepsThePart)
{
    // Long enough, and with a tag, to be continued later.
    constexpr size_t kFirst = TFileDownloadThread::kRecordedBodySize + 1000;
    server_.Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"v1\"");
        res.set_content_provider(kFirst + 100000, "application/octet-stream",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0)
                                         return sink.write(std::string(kFirst, 's').data(), kFirst);
                                     for (int i = 0; i < 1000 && !release_; ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return false;
                                 });
    });
    const auto start = std::chrono::steady_clock::now();
    const TFileDownloadCompleteData r = Download(Url("/slow.bin"), [this] {
        for (int i = 0; i < 2000 && worker_.FProgress.FBytesReceived.load() < static_cast<int64_t>(kFirst); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker_.RequestDownloadCancellation();
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(1, r.FCancelled);
    EXPECT_EQ(0, r.FFileWritten);
    EXPECT_FALSE(std::filesystem::exists(LocalName("/slow.bin")));
    EXPECT_EQ(std::string(kFirst, 's'), ReadTextFile(LocalName("/slow.bin#part")));
}

TEST_F(HttpDownloadTest, CancelOrSkipWhileWaitingForTheNameMakesNoFurtherRequest)
{
    server_.Get("/a.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("a", "text/html"); });
    PutPart("/a.htm", "a", {Url("/a.htm"), "\"v1\"", 0});  // would otherwise ask again with a Range
    answerName_ = [this] { worker_.RequestDownloadCancellation(); };
    TFileDownloadCompleteData r = Download(Url("/a.htm"));
    EXPECT_EQ(1, r.FCancelled);
    EXPECT_EQ(1u, Seen().size());

    answerName_ = nullptr;
    skip_ = true;
    r = Download(Url("/a.htm"));
    EXPECT_EQ(FILTER_SKIPPED, r.FFilterCode);
    EXPECT_EQ(0, r.FCancelled);
    EXPECT_EQ(2u, Seen().size());
    EXPECT_EQ("a", ReadTextFile(LocalName("/a.htm#part")));
    EXPECT_FALSE(std::filesystem::exists(LocalName("/a.htm")));
}

TEST_F(HttpDownloadTest, TerminationEndsARunningDownloadAndTheThread)
{
    server_.Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "application/octet-stream", [this](size_t, size_t, httplib::DataSink&) {
            for (int i = 0; i < 1000 && !release_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        });
    });
    const TFileDownloadCompleteData r = Download(Url("/slow.bin"), [this] { worker_.TerminateDownloadThread(); });
    EXPECT_EQ(1, r.FCancelled);
    EXPECT_TRUE(worker_.WaitFor(5000));
}

TEST_F(HttpDownloadTest, NamedProxyGetsTheAddressAndItsOwnCredentials)
{
    // The proxy's credentials answer its challenge; they are not sent before it.
    nettest::TRawServer proxy({Reply("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n", "no"),
                               Reply("200 OK", "Content-Type: text/html\r\n", "proxied")});
    options_.HTTPProxy = {true, "127.0.0.1", proxy.Port(), "proxy-user", "proxy-pw", ""};
    const TFileDownloadCompleteData r = Download("http://site.example/p.htm");
    ExpectWritten(r);
    EXPECT_EQ("proxied", ReadTextFile(LocalName("/p.htm")));
    const auto requests = proxy.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0u, requests[0].rfind("GET http://site.example/p.htm HTTP/1.1\r\n", 0)) << requests[0];
    EXPECT_EQ(std::string::npos, requests[0].find("Proxy-Authorization"));
    EXPECT_NE(std::string::npos, requests[1].find("Proxy-Authorization: Basic " + StrToBase64("proxy-user:proxy-pw")));
}

TEST_F(HttpDownloadTest, SecureAddressUsesItsOwnSession)
{
    std::string cert, key;
    ASSERT_TRUE(nettest::MakeCertificate(temp_.Path(), cert, key));
    httplib::SSLServer secure(cert.c_str(), key.c_str());
    secure.Get("/s.css", [](const httplib::Request&, httplib::Response& res) { res.set_content("b{}", "text/css"); });
    const int port = secure.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { secure.listen_after_bind(); });
    library_.SetTrustedCertificatesFile(cert);
    options_.HTTPProxy.UseProxyServer = true;  // not for HTTPS
    options_.HTTPProxy.Address = "127.0.0.1";
    options_.HTTPProxy.Port = 9;

    const TFileDownloadCompleteData r = Download("https://127.0.0.1:" + std::to_string(port) + "/s.css");
    EXPECT_EQ(200, r.FStatusCode);
    EXPECT_EQ("b{}", ReadTextFile(LocalName("/s.css")));
    EXPECT_EQ(PARSE_KIND_STYLE_SHEET, r.FParseKind);
    worker_.SetNewOptions(options_);
    nettest::StopServer(secure, thread);
}

TEST(DownloadThreadLimits, ConnectionLimitFollowsTheThreadsAJobUses)
{
    TInternetLibrary library;
    SetMaxWininetDLThreads(2);
    EXPECT_EQ(2, library.MaxConnectionsPerServer());
    SetMaxWininetDLThreads(0);  // 0 and below: all four threads
    EXPECT_EQ(4, library.MaxConnectionsPerServer());
}

TEST(DownloadThreadText, IfModifiedSinceAndContentRange)
{
    EXPECT_EQ("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT", FormatIfModifiedSinceLine(784111777));
    TContentRange range;
    ASSERT_TRUE(ParseContentRange("bytes 1000-1499/1500", range));
    EXPECT_EQ(1000, range.first);
    EXPECT_EQ(1499, range.last);
    EXPECT_EQ(1500, range.length);
    ASSERT_TRUE(ParseContentRange(" Bytes 0-0/*", range));
    EXPECT_EQ(-1, range.length);
    for (const char* bad : {"bytes */1500", "items 1-2/3", "bytes 99999999999999999999-1/2", "bytes 5-4/10",
                            "bytes 0-10/10", "bytes 0-9/10x", "bytes 0-9", "bytes 0-/10"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseContentRange(bad, range));
        EXPECT_EQ(-1, range.first);
    }
}

}  // namespace
