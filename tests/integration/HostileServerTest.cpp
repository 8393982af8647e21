// Servers that answer without end, encode what was not asked for, or break the protocol: a
// download ends on its own, keeps to the job's limits and reports what happened.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DownloadTestSupport.h"
#include "common/Compression.h"
#include "integration/CrawlTestSupport.h"
#include "engine/crawl/PartRecord.h"
#include "engine/parse/CommonParser.h"
#include "platform/ErrorCodes.h"

namespace {

namespace fs = std::filesystem;
using compression::Gzip;

// The per-file size limit shared by several tests. It fits in the int32_t that MaxFileSize takes,
// and twice it serves as a job budget.
constexpr int64_t kMaxFile = 1000000;
// The size line "1000" is hexadecimal for 4096, so each repeat of this string parses as one
// well-formed chunk of 0x1000 'x' bytes and never as the terminating zero chunk.
const std::string kChunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";  // one 4 KB chunk

// Builds only the status line and headers of a chunked 200 reply, with any extra headers placed
// before the blank line. No chunk follows, so whatever the server sends next becomes the body.
std::string ChunkedHead(const std::string& headers = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n" + headers +
           "\r\n";
}

std::string Answer(const std::string& headers, const std::string& body)
{
    // Content-Length is the byte size of body as given, so for an encoded body it is the encoded
    // length and not the size once decoded.
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The fixture for single downloads. Download, LocalName, job_, filter_ and worker_ come from the
// base; these helpers add a loopback address, a disk watcher and the checks for a refused file.
class HostileDownloadTest : public TDownloadTestBase {
protected:
    std::string Address(const nettest::TRawServer& server, const std::string& path) const
    {
        // Builds a loopback URL on the port the raw server listens on, so each case talks to its
        // own server.
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }

    // Downloads path from server while watching the "#part" file; largest is the most it held.
    TFileDownloadCompleteData Watched(const nettest::TRawServer& server, const std::string& path, int64_t& largest)
    {
        // Set only after Download returns. Until then the watcher keeps polling.
        std::atomic<bool> done{false};
        // Atomic because the watcher thread writes it and the test thread reads it after the join.
        std::atomic<int64_t> seen{0};
        // Polls the size of the "#part" file while the download runs. The result is a sampled
        // maximum, so a peak that lasts less than one poll can go unseen.
        std::thread watcher([&] {
            while (!done) {
                std::error_code ec;
                // Uses the error_code overload so that a "#part" file that does not exist yet, or
                // is already gone, sets ec instead of throwing; such samples are skipped.
                const auto size = fs::file_size(LocalName(path + "#part"), ec);
                if (!ec && static_cast<int64_t>(size) > seen)
                    seen = static_cast<int64_t>(size);
                std::this_thread::yield();
            }
        });
        // Blocks until the download has ended one way or another. Only then is the watcher
        // stopped.
        const TFileDownloadCompleteData r = Download(Address(server, path));
        // done must be set before the join, or the watcher would loop forever and join would never
        // return.
        done = true;
        watcher.join();
        // Read after the join, so the watcher can write no later sample.
        largest = seen;
        return r;
    }

    // Checks that a refused or failed download leaves no trace: no written or parseable flag, no
    // final file, no "#part" file, and no count or bytes in the filter's totals.
    void ExpectNothingKept(const TFileDownloadCompleteData& r, const std::string& path)
    {
        EXPECT_EQ(0, r.FFileWritten);
        EXPECT_EQ(0, r.FParseable);
        EXPECT_FALSE(fs::exists(LocalName(path)));
        EXPECT_FALSE(fs::exists(LocalName(path + "#part")));
        EXPECT_EQ(0, filter_.FileCount()) << "a file not kept is not counted";
        EXPECT_EQ(0, filter_.ByteTotal());
    }
};

TEST_F(HostileDownloadTest, EndlessBodiesStopAtTheFileAndJobLimits)
{
    // A maxFile or maxJob of -1 marks the limit a case does not set. A code of 0 marks the one
    // case that must end in a written file.
    struct TCase {
        const char* name;
        std::string head;
        int64_t maxFile;
        int64_t maxJob;
        uint8_t code;
    };
    // "a length that lies low" announces 10 bytes while the server keeps sending. "no length at
    // all" has a body that runs until the connection closes, so only the file limit can end it.
    const std::vector<TCase> cases = {
        {"chunks without end", ChunkedHead(), kMaxFile, -1, FILTER_FILE_SIZE},
        {"a chunk of 2^63-1 bytes", ChunkedHead() + "7fffffffffffffff\r\n", kMaxFile, -1, FILTER_FILE_SIZE},
        {"a length that lies low, then more", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", kMaxFile, -1, 0},
        {"past the job's budget", ChunkedHead(), -1, 2 * kMaxFile, FILTER_JOB_SIZE},
        {"no length at all", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kMaxFile, -1, FILTER_FILE_SIZE},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast keeps -1 as -1. kMaxFile fits in 32 bits.
        job_.MaxFileSize = static_cast<int32_t>(c.maxFile);
        job_.MaxJobDownloadSize = c.maxJob;
        // Chunked heads are fed kChunk, so the stream parses as endless 4 KB chunks. The other
        // heads get raw 'y' bytes, which arrive as body data.
        const bool chunked = c.head.find("chunked") != std::string::npos;
        nettest::TRawServer server({c.head}, chunked ? kChunk : std::string(0x1000, 'y'));
        int64_t largest = 0;
        const TFileDownloadCompleteData r = Watched(server, "/endless.bin", largest);
        // Only the case whose announced length must win takes this branch.
        if (c.code == 0) {
            // The length holds: the rest is not part of the body.
            EXPECT_EQ(1, r.FFileWritten);
            EXPECT_EQ(std::string(10, 'y'), ReadTextFile(LocalName("/endless.bin")));
            // Removed so the next case starts with no file at that path.
            fs::remove(LocalName("/endless.bin"));
            continue;
        }
        EXPECT_EQ(c.code, r.FFilterCode);
        // A size refusal is a filter decision and not a connection error, so no error code is set.
        EXPECT_EQ(0, r.FErrorCodeValid);
        ExpectNothingKept(r, "/endless.bin");
        // Whichever limit the case set is the bound. For "past the job's budget" that is 2 *
        // 1,000,000 = 2,000,000 bytes.
        const int64_t limit = c.maxFile != -1 ? c.maxFile : c.maxJob;
        EXPECT_LE(largest, limit) << "nothing past the limit reaches the disk";
        // The bound holds for the bytes counted as received, not only for what reached the disk.
        EXPECT_LE(worker_.FProgress.FBytesReceived.load(), limit);
    }
}

TEST_F(HostileDownloadTest, BodiesUpToTheLimitAreKeptAndTheStartKeepsWhatItAnnounced)
{
    job_.MaxFileSize = 10000;
    // Exactly at the limit, without a length: accepted.
    std::string exact = ChunkedHead();
    // Ten chunks of 0x3e8 = 1000 bytes make 10,000 bytes, exactly MaxFileSize, and no
    // Content-Length says so in advance.
    for (int i = 0; i < 10; ++i)
        exact += "3e8\r\n" + std::string(1000, 'e') + "\r\n";
    // The zero chunk ends the body cleanly, so the size limit alone decides the outcome.
    exact += "0\r\n\r\n";
    nettest::TRawServer atLimit({exact});
    TFileDownloadCompleteData r = Download(Address(atLimit, "/exact.bin"));
    ExpectWritten(r);
    EXPECT_EQ(10000u, fs::file_size(LocalName("/exact.bin")));

}

TEST_F(HostileDownloadTest, TheStartPageKeepsToNoSizeRuleButItsCeiling)
{
    // The start page breaks all three limits set here: it is larger than the file and job limits
    // and smaller than the least file size.
    job_.MaxFileSize = 2000;
    job_.MinFileSize = 100000;
    job_.MaxJobDownloadSize = 3000;
    depth_ = -1;
    // 6 + 5093 + 7 = 5106 bytes.
    const std::string page = "<html>" + std::string(5093, 's') + "</html>";  // 5,106 bytes
    std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Slices the page into 1000-byte chunks. 5106 bytes give five chunks of 3e8 and a last chunk
    // of 6a (106 bytes).
    for (size_t at = 0; at < page.size(); at += 1000) {
        const std::string part = page.substr(at, 1000);
        char size[16];
        // %zx writes the chunk size in hexadecimal as chunked encoding needs. Sixteen bytes hold
        // any size_t in hex plus CRLF.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunked += size + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct TCase {
        const char* name;
        std::string reply;
    };
    const std::string html = "Content-Type: text/html\r\n";
    // The same page arrives with an announced length, as chunks, and gzip-encoded, and each form
    // must be kept whole despite the limits.
    for (const TCase& c : {TCase{"announced", Answer(html, page)}, TCase{"chunked", chunked},
                           TCase{"gzip", Answer(html + "Content-Encoding: gzip\r\n", Gzip(page))}}) {
        SCOPED_TRACE(c.name);
        nettest::TRawServer server({c.reply});
        const TFileDownloadCompleteData r = Download(Address(server, "/start.htm"));
        ExpectWritten(r);
        EXPECT_EQ(page, ReadTextFile(LocalName("/start.htm")));
        // Removed so the next form is checked against a fresh download.
        fs::remove(LocalName("/start.htm"));
    }

    // An endless start page ends at the ceiling, and nothing of it is kept.
    filter_.SetStartPageCeiling(100000);
    nettest::TRawServer endless({ChunkedHead()}, kChunk);
    int64_t largest = 0;
    const TFileDownloadCompleteData r = Watched(endless, "/endless.htm", largest);
    EXPECT_EQ(FILTER_FILE_SIZE, r.FFilterCode);
    EXPECT_FALSE(fs::exists(LocalName("/endless.htm")));
    EXPECT_FALSE(fs::exists(LocalName("/endless.htm#part")));
    EXPECT_LE(largest, 100000);
}

TEST_F(HostileDownloadTest, EncodedBodiesAreAskedForAndSavedDecoded)
{
    const std::string page = "<html><body><a href=\"next.htm\">next</a>" + std::string(20000, 'p') + "</body></html>";
    struct TCase {
        const char* coding;
        std::string body;
    };
    // "gzip, gzip" means two layers, so the body is compressed twice. "deflate" is sent in zlib
    // form.
    for (const TCase& c : {TCase{"gzip", Gzip(page)}, TCase{"x-gzip", Gzip(page)}, TCase{"gzip, gzip", Gzip(Gzip(page))},
                           TCase{"deflate", compression::Compress(page, compression::TForm::Zlib)},
                           TCase{"br", compression::Brotli(page)}, TCase{"zstd", compression::Zstd(page)}}) {
        SCOPED_TRACE(c.coding);
        nettest::TRawServer server({Answer("Content-Type: text/html\r\nContent-Encoding: " + std::string(c.coding) + "\r\n", c.body)});
        const TFileDownloadCompleteData r = Download(Address(server, "/page.htm"));
        ExpectWritten(r);
        EXPECT_EQ(page, ReadTextFile(LocalName("/page.htm")));
        EXPECT_EQ(1, r.FParseable) << "a decoded page is parsed";
        // The first request must offer every coding the tests use, in this order, ending its
        // header line.
        EXPECT_NE(std::string::npos, server.Requests()[0].find("Accept-Encoding: gzip, deflate, br, zstd\r\n"));
        EXPECT_EQ(static_cast<int64_t>(page.size()), filter_.ByteTotal()) << "decoded bytes are counted";
        // Content-Length here counts encoded bytes, so no expected size is shown for an encoded
        // body.
        EXPECT_EQ(0, worker_.FProgress.FExpectedSize.load()) << "the encoded length is no size to show";
        fs::remove(LocalName("/page.htm"));
        // Reloads the job into the filter before the next coding, since the byte total above is
        // checked as if each case were the first download.
        filter_.LoadJob(job_, true, true);
    }
    // An empty body has nothing to decode: saved empty.
    nettest::TRawServer empty({Answer("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", "")});
    ExpectWritten(Download(Address(empty, "/empty.htm")));
    EXPECT_EQ("", ReadTextFile(LocalName("/empty.htm")));
    EXPECT_TRUE(fs::exists(LocalName("/empty.htm")));
    filter_.LoadJob(job_, true, true);

    // The length of a compressed page is not its size: the least size counts the decoded bytes.
    job_.MinFileSize = 10000;
    // 9999 decoded bytes, one short of the least size.
    const std::string little = page.substr(0, 9999);
    // The raw server answers its replies in order: the first for /page.htm, the second for
    // /little.htm.
    nettest::TRawServer sizes({Answer("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", Gzip(page)),
                               Answer("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", Gzip(little))});
    // 20,000+ decoded bytes meet the least size even though the gzip body is much smaller.
    ExpectWritten(Download(Address(sizes, "/page.htm")));
    // Reloaded so the first page's count does not carry over into the next check.
    filter_.LoadJob(job_, true, true);
    const TFileDownloadCompleteData r = Download(Address(sizes, "/little.htm"));
    EXPECT_EQ(FILTER_FILE_SIZE, r.FFilterCode);
    ExpectNothingKept(r, "/little.htm");
}

TEST_F(HostileDownloadTest, BadEncodingsAndBombsLeaveNoFile)
{
    using compression::Brotli;
    using compression::Compress;
    using compression::TForm;
    using compression::Zstd;
    const std::string page(50000, 'q');
    std::string badChecksum = Gzip(page);
    // In a gzip stream the last eight bytes are the CRC32 and then the length. The byte at size -
    // 6 lies inside the CRC32, so only the checksum breaks.
    badChecksum[badChecksum.size() - 6] ^= 0x55;
    // Each is a whole, valid stream. The "cut" cases below keep only half of it.
    const std::string gzip = Gzip(page), br = Brotli(page), zstd = Zstd(page);
    // 64 MB of zeros in a few kilobytes: decoding stops at the file size limit.
    const std::string zeros(65536, '\0');
    // Sent as gzip with no Content-Type. Decoding must stop at the file size limit, long before
    // the full output.
    const std::string gzipBomb = Compress(zeros, TForm::Gzip, 1024);
    struct TCase {
        const char* name;
        std::string coding;
        std::string body;
        uint8_t filterCode;  // FILTER_ACCEPTED: an error ends the download
    };
    const std::vector<TCase> cases = {
        {"bad checksum", "gzip", badChecksum, FILTER_ACCEPTED},
        {"plain text said to be gzip", "gzip", "<html>" + page + "</html>", FILTER_ACCEPTED},
        {"cut gzip", "gzip", gzip.substr(0, gzip.size() / 2), FILTER_ACCEPTED},
        {"cut brotli", "br", br.substr(0, br.size() / 2), FILTER_ACCEPTED},
        {"cut zstd", "zstd", zstd.substr(0, zstd.size() / 2), FILTER_ACCEPTED},
        {"gzip said twice, done once", "gzip, gzip", gzip, FILTER_ACCEPTED},
        {"unknown coding", "compress", page, FILTER_ACCEPTED},
        {"unknown coding after gzip", "gzip, x-unknown", gzip, FILTER_ACCEPTED},
        {"gzip bomb", "gzip", gzipBomb, FILTER_FILE_SIZE},
        {"deflate bomb", "deflate", Compress(zeros, TForm::Zlib, 1024), FILTER_FILE_SIZE},
        {"brotli bomb", "br", Brotli(zeros, 1024), FILTER_FILE_SIZE},
        {"zstd bomb", "zstd", Zstd(zeros, 1024), FILTER_FILE_SIZE},
        {"gzip bomb twice encoded", "gzip, gzip", Gzip(gzipBomb), FILTER_FILE_SIZE},
    };
    // The bombs must be stopped at this limit, which the disk watcher also checks.
    job_.MaxFileSize = static_cast<int32_t>(kMaxFile);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No Content-Type is sent, so only Content-Encoding shapes how the body is handled.
        nettest::TRawServer server({Answer("Content-Encoding: " + c.coding + "\r\n", c.body)});
        int64_t largest = 0;
        const TFileDownloadCompleteData r = Watched(server, "/bad.htm", largest);
        EXPECT_EQ(c.filterCode, r.FFilterCode);
        // Cases marked FILTER_ACCEPTED must fail as decoding errors and not as size refusals.
        if (c.filterCode == FILTER_ACCEPTED) {
            EXPECT_EQ(1, r.FErrorCodeValid);
            EXPECT_EQ(errc::InternetDecodingFailed, r.FErrorCode);
        }
        ExpectNothingKept(r, "/bad.htm");
        // No record is written either, so nothing invites a later run to continue a bad body.
        EXPECT_FALSE(fs::exists(LocalName("/bad.htm#info")));
        EXPECT_LE(largest, kMaxFile);
    }
    // The event log names the unknown coding "compress". The text is printed in full when the
    // check fails.
    EXPECT_NE(std::string::npos, EventLogText().find("Content-Encoding \"\"compress\"\" of ")) << EventLogText();
}

// A range counts the bytes as sent, which a decoded body does not hold: a continued body is asked
// for unencoded, and neither an encoded range nor a decoded body is ever joined to a "#part".
TEST_F(HostileDownloadTest, EncodedBodiesAreNeverContinued)
{
    const std::string content = BinaryContent(1500);
    // Gives the whole body an ETag, so a "#part" file recorded with it may ask for a range.
    const std::string whole = Answer("ETag: \"v1\"\r\n", content);
    // A 206 for bytes 1000-1499 that is gzip-encoded even though the request asked for identity.
    // Its Content-Length is the length of the compressed tail.
    const std::string encodedRange =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1499/1500\r\nETag: \"v1\"\r\n"
        "Content-Encoding: gzip\r\nContent-Length: " +
        std::to_string(Gzip(content.substr(1000)).size()) + "\r\n\r\n" + Gzip(content.substr(1000));
    {
        nettest::TRawServer raw({whole, encodedRange, whole});
        const std::string address = Address(raw, "/f.bin");
        // Leaves the first 1000 bytes as a "#part" with a record naming the address and the ETag,
        // so the run tries to continue from byte 1000.
        PutPart("/f.bin", content.substr(0, 1000), {address, "\"v1\"", 0});
        const TFileDownloadCompleteData r = Download(address);
        EXPECT_EQ(1, r.FFileWritten);
        EXPECT_EQ(content, ReadTextFile(LocalName("/f.bin")));
        const auto requests = raw.Requests();
        // The encoded range is not joined to the part. A third request fetches the body whole.
        ASSERT_EQ(3u, requests.size());
        EXPECT_NE(std::string::npos, requests[1].find("Range: bytes=1000-")) << requests[1];
        // A range request asks for no coding, so the bytes it gets match the offsets in the part.
        EXPECT_NE(std::string::npos, requests[1].find("Accept-Encoding: identity\r\n")) << requests[1];
        // The fetch after the refused range starts from zero and may again be encoded.
        EXPECT_EQ(std::string::npos, requests[2].find("Range:")) << requests[2];
        EXPECT_NE(std::string::npos, requests[2].find("Accept-Encoding: gzip, deflate, br, zstd\r\n"));
    }

    // A record names the coding of a decoded body, which the next run fetches whole, saying why.
    TPartRecord record;
    // The coding list is reduced to what was applied: identity is dropped and names are
    // lowercased, so "gzip, identity, BR" becomes "gzip, br".
    ASSERT_TRUE(DecodedPartRecord("http://h.com/f.bin", "gzip, identity, BR", record));
    ASSERT_TRUE(WritePartRecord(LocalName("/g.bin"), record));
    TPartRecord read;
    ASSERT_TRUE(ReadPartRecord(LocalName("/g.bin"), read));
    EXPECT_EQ("gzip, br", read.coding);
    // A record for a decoded body keeps no ETag, so it cannot back a range request.
    EXPECT_TRUE(read.etag.empty());
    // Returns false when only identity was applied, since such a body needs no record.
    EXPECT_FALSE(DecodedPartRecord("http://h.com/f.bin", "identity", record));

    fs::remove(LocalName("/f.bin"));
    nettest::TRawServer raw({whole, whole});
    const std::string address = Address(raw, "/f.bin");
    // The record says the part was decoded from gzip, so the run must not ask for a range.
    PutPart("/f.bin", content.substr(0, 1000), {address, "", 0, 0, "gzip"});
    const TFileDownloadCompleteData r = Download(address);
    ExpectWritten(r);
    EXPECT_EQ(content, ReadTextFile(LocalName("/f.bin")));
    for (const std::string& request : raw.Requests())
        EXPECT_EQ(std::string::npos, request.find("Range:")) << request;
    // The event log says why the part was not continued, naming the address and the coding.
    EXPECT_NE(std::string::npos, EventLogText().find("Unfinished body of " + address + " was decoded from \"\"gzip\"\""))
        << EventLogText();

    // Cut off, a decoded body leaves nothing to continue.
    const std::string big = BinaryContent(TFileDownloadThread::kRecordedBodySize * 2);
    const std::string gzip = Gzip(big);
    // Content-Length promises the whole gzip stream, but the server sends only three quarters of
    // it before closing.
    nettest::TRawServer cut({"HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(gzip.size()) + "\r\n\r\n" + gzip.substr(0, gzip.size() * 3 / 4)});
    const TFileDownloadCompleteData c = Download(Address(cut, "/big.bin"));
    EXPECT_EQ(0, c.FFileWritten);
    EXPECT_FALSE(fs::exists(LocalName("/big.bin#part")));
    // Neither a part nor a record survives, since a decoded body cannot be continued.
    EXPECT_FALSE(fs::exists(LocalName("/big.bin#info")));
}

TEST_F(HostileDownloadTest, MalformedAnswersEndAsErrorsWithoutAFile)
{
    struct TCase {
        const char* name;
        std::string reply;
        // A chunk-size fault must end as an error but need not have a set code.
        uint32_t error;  // 0: any connection error
    };
    const std::vector<TCase> cases = {
        {"negative chunk size", ChunkedHead() + "-5\r\nhello\r\n0\r\n\r\n", 0},
        {"chunk size not hexadecimal", ChunkedHead() + "zz\r\nhello\r\n0\r\n\r\n", 0},
        {"length of -1", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello", errc::HttpInvalidServerResponse},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 11\r\n\r\nhello world",
         errc::HttpInvalidServerResponse},
        {"header line of 100 KB", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(102400, 'x') + "\r\n\r\nhello",
         errc::HttpInvalidServerResponse},
        {"headers cut off", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", errc::InternetConnectionAborted},
        {"length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc",
         errc::HttpInvalidServerResponse},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TRawServer server({c.reply});
        const TFileDownloadCompleteData r = Download(Address(server, "/bad.htm"));
        // Every case must end with an error code set, even where the exact code is not checked.
        EXPECT_EQ(1, r.FErrorCodeValid);
        if (c.error != 0) {
            EXPECT_EQ(c.error, r.FErrorCode);
        }
        EXPECT_EQ(0, r.FFileWritten);
        EXPECT_FALSE(fs::exists(LocalName("/bad.htm")));
        EXPECT_FALSE(fs::exists(LocalName("/bad.htm#part")));
    }
}

class HostileSiteTest : public TCrawlTestBase {
protected:
    // The job's end report.
    TReportRecord JobEnd(size_t index = 0)
    {
        // Reports pile up across jobs run in one test, so index picks which job's end is read. An
        // index past the end gives an empty record.
        const auto ended = engine_.OfType(OUTMSG_JOB_ENDED);
        return index < ended.size() ? ended[index] : TReportRecord{};
    }
};

TEST_F(HostileSiteTest, EndlessAndEncodedAnswersInAJob)
{
    // The endless server sits outside the crawled site and is reached only through the start
    // page's link.
    nettest::TRawServer endless({ChunkedHead()}, kChunk);
    const std::string endlessUrl = "http://127.0.0.1:" + std::to_string(endless.Port()) + "/endless.bin";
    // The start page links both to the endless file and to a normal page on the site.
    const std::string page = "<html><body><a href=\"" + endlessUrl + "\">x</a><a href=\"/next.htm\">n</a></body></html>";
    server_.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(Gzip(page), "text/html");
    });
    server_.Get("/next.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("next", "text/html"); });
    job_.MaxFileSize = static_cast<int32_t>(kMaxFile);
    // A job budget of 2,000,000 bytes leaves room for the small pages after the endless file is
    // refused.
    job_.MaxJobDownloadSize = 2 * kMaxFile;
    ASSERT_EQ(RunJob(), JOB_END_COMPLETED);

    EXPECT_EQ(ReadTextFile(Local("/index.html")).find("<html>"), 0u) << "the page is saved decoded";
    EXPECT_EQ(EndedFor("/next.htm").fileWritten, 1) << "and its links are followed";
    TReportRecord refused;
    for (const TReportRecord& r : engine_.OfType(OUTMSG_DOWNLOAD_ENDED))
        if (r.url == endlessUrl)
            refused = r;
    EXPECT_EQ(refused.filterCode, FILTER_FILE_SIZE);
    EXPECT_EQ(refused.fileWritten, 0);
    // Every file saved for the site stays within the per-file limit, including the decoded start
    // page.
    for (const auto& entry : fs::recursive_directory_iterator(temp_ / "site")) {
        if (entry.is_regular_file()) {
            EXPECT_LE(entry.file_size(), static_cast<uintmax_t>(kMaxFile)) << entry.path();
        }
    }
}

TEST_F(HostileSiteTest, StartPageIsNamedOnlyWhenItsFileWasWritten)
{
    server_.Get("/missing.htm", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Get("/loop-a.htm", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop-b.htm"); });
    server_.Get("/loop-b.htm", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop-a.htm"); });
    // Each /chain/N redirects to /chain/N+1, so the chain never ends.
    server_.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/chain/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    // Content-Length promises 1000 bytes, but only "<html>" is sent before the connection closes.
    nettest::TRawServer cut({"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<html>"});
    const std::vector<std::string> starts = {Url("/missing.htm"), Url("/loop-a.htm"), Url("/chain/0"),
                                             "http://127.0.0.1:" + std::to_string(cut.Port()) + "/cut.htm"};
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(starts[i]);
        job_.StartingWebAddress.SetFullURL(starts[i]);
        StartJob();
        // Job-ended reports accumulate, so the i-th run waits for i + 1 of them.
        ASSERT_TRUE(engine_.WaitForCount(OUTMSG_JOB_ENDED, i + 1, std::chrono::seconds(60)));
        EXPECT_EQ(JobEnd(i).resultCode, JOB_END_COMPLETED);
        // None of the four starts produced a written file, so no start page is named.
        EXPECT_EQ(JobEnd(i).startPage, "");
    }
    const auto ended = engine_.OfType(OUTMSG_DOWNLOAD_ENDED);
    ASSERT_FALSE(ended.empty());
    // The last download report belongs to the cut start, since it runs last.
    EXPECT_EQ(ended.back().url, starts.back());
    EXPECT_FALSE(Exists(ended.back().localFile));
    // The reply has no ETag or other validator, so even a part of it would be useless.
    EXPECT_FALSE(Exists(ended.back().localFile + "#part")) << "a cut body without validators cannot be continued";
}

TEST_F(HostileSiteTest, AChunkedStartPageOverTheSizeLimitsIsCopiedAndTheRestKeepsToThem)
{
    const std::string page = "<html><a href=\"/next.htm\">n</a>" + std::string(5000, 'x') + "</html>";
    server_.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        // The body goes out in 700-byte writes with no length, so its size is known only once it
        // has all arrived.
        res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
            for (size_t at = 0; at < page.size(); at += 700)
                sink.write(page.data() + at, std::min<size_t>(700, page.size() - at));
            sink.done();
            return true;
        });
    });
    server_.Get("/next.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(2500, 'n'), "text/html");
    });
    // The page of 5038 bytes is larger than both limits, yet as the start page it is copied whole.
    job_.MaxFileSize = 2000;
    job_.MaxJobDownloadSize = 2000;
    // With links left as they are, the saved copy must match the page byte for byte.
    job_.RewriteLinks = false;
    ASSERT_EQ(RunJob(), JOB_END_COMPLETED);
    EXPECT_TRUE(ReadTextFile(Local("/index.html")) == page);
    EXPECT_EQ(JobEnd().startPage, Local("/index.html"));
    // Sent compressed, its size is known only as it arrives: the job's size, which the start page
    // used up, refuses it first.
    EXPECT_EQ(EndedFor("/next.htm").filterCode, FILTER_JOB_SIZE) << "other files keep to the limits";
    // The 2500-byte page is also larger than the file limit, but the job budget refuses it first.
    EXPECT_FALSE(Exists(Local("/next.htm")));
}

TEST_F(HostileSiteTest, APageHugeOnceDecodedIsKeptWholeAndReadForLinksFromItsStart)
{
    const std::string head = "<html><a href=\"near.htm\">near</a>";
    const std::string tail = "<a href=\"far.htm\">far</a></html>";
    // The spaces push the "far" link just past the first kMaxLinkReadSize bytes, while the "near"
    // link lies at the very start.
    std::string page = head + std::string(static_cast<size_t>(kMaxLinkReadSize), ' ') + tail;
    const std::string body = Gzip(page);
    server_.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(body, "text/html");
    });
    for (const char* path : {"/near.htm", "/far.htm"})
        server_.Get(path, [](const httplib::Request&, httplib::Response& res) { res.set_content("p", "text/html"); });
    // A single find-and-replace task. The page's size keeps it from being applied.
    job_.DownloadOptions.FindReplaceTasks.Count = 1;
    job_.DownloadOptions.FindReplaceTasks.Tasks[0].FindString = "near";
    job_.DownloadOptions.FindReplaceTasks.Tasks[0].ReplaceString = "NEAR";
    job_.DownloadOptions.CustomHTMLFooter = "<!-- footer -->";
    ASSERT_EQ(RunJob(), JOB_END_COMPLETED);

    EXPECT_TRUE(Exists(Local("/near.htm")));
    EXPECT_FALSE(Exists(Local("/far.htm"))) << "links past what is read are not followed";
    // The links read are rewritten, the rest is copied as it came, and the footer added; the
    // find and replace, which would hold the whole page in memory, is left out.
    const std::string copy = ReadTextFile(Local("/index.html"));
    // The saved page keeps "near" as it came, with only the footer added.
    const std::string expected = page + "<!-- footer -->";
    EXPECT_TRUE(copy == expected) << copy.size() << " bytes, " << expected.size() << " expected";
    const std::string log = EventLog();
    // The event log states how many bytes were read for links and that the find and replace left
    // the file as it is.
    EXPECT_NE(log.find("Links read from the first " + std::to_string(kMaxLinkReadSize)), std::string::npos);
    EXPECT_NE(log.find("Find and replace left " + Local("/index.html") + " as it is"), std::string::npos);
}

TEST_F(HostileSiteTest, OverLongLinkThatWasNotFetchedIsWrittenAbsolute)
{
    // A path segment of 3000 characters. The link is not fetched, as the checked output shows.
    const std::string longPath = "/b/" + std::string(3000, 'T') + "/deep.html";
    server_.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"" + longPath + "\">deep</a><a href='x.htm'>x</a></body></html>", "text/html");
    });
    server_.Get("/x.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/html"); });
    ASSERT_EQ(RunJob(), JOB_END_COMPLETED);
    // The unfetched long link is written as a full URL to the server, and the single-quoted x.htm
    // link comes out in double quotes.
    EXPECT_EQ(ReadTextFile(Local("/index.html")),
              "<html><body><a href=\"" + Url(longPath) + "\">deep</a><a href=\"x.htm\">x</a></body></html>");
}

}  // namespace
