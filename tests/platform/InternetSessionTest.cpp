#include "platform/InternetSession.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>

#include "common/Compression.h"
#include "platform/ErrorCodes.h"
#include "platform/InternetLibrary.h"
#include "platform/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

using nettest::ReadAll;

TInternetProxy LocalProxy(int port, const std::string& bypassList = "")
{
    TInternetProxy proxy;
    proxy.Use = true;
    proxy.Address = "127.0.0.1";
    proxy.Port = port;
    proxy.BypassList = bypassList;
    return proxy;
}

class InternetSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nettest::ClearProxyEnvironment();
        server_.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            if (req.has_header("If-Modified-Since")) {
                res.status = 304;
                return;
            }
            res.set_header("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
            res.set_content(page_, "text/html");
        });
        server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/target");
            res.set_content("moved", "text/plain");
        });
        server_.Get("/target", [this](const httplib::Request&, httplib::Response& res) {
            ++targetHits_;
            res.set_content("target", "text/plain");
        });
        server_.Get("/range", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Pattern(100), "application/octet-stream");
        });
        server_.Get("/cookie", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_header("Set-Cookie", req.get_param_value("set") + "=1; Path=/");
            res.set_content("ok", "text/plain");
        });
        server_.Get("/auth", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") == "Basic dXNlcjpwYXNz") {  // user:pass
                res.set_content("secret", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            }
        });
        server_.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 500 && !stopSlow_; ++i) {
                    if (!sink.write(std::string(1000, 'x').data(), 1000))
                        return false;
                    std::this_thread::sleep_for(10ms);
                }
                sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    void TearDown() override
    {
        stopSlow_ = true;
        nettest::StopServer(server_, thread_);
    }

    void Record(const httplib::Request& req)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastHeaders_ = std::multimap<std::string, std::string>(req.headers.begin(), req.headers.end());
    }

    std::string LastHeader(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = lastHeaders_.find(name);
        return it == lastHeaders_.end() ? std::string("<none>") : it->second;
    }

    std::unique_ptr<TInternetSession> NewSession(const TInternetProxy& proxy = {}, int32_t timeoutMs = 10000)
    {
        auto session = TInternetSession::Open("TestAgent/1.0", proxy);
        session->SetTimeouts(timeoutMs, 0);
        return session;
    }

    TInternetRequest Request(const std::string& object, int port = 0)
    {
        TInternetRequest request;
        request.Host = "127.0.0.1";
        request.Port = port ? port : port_;
        request.ObjectName = object;
        return request;
    }

    TInternetLibrary library_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    const std::string page_ = Pattern(20000);
    std::atomic<int> targetHits_{0};
    std::atomic<bool> stopSlow_{false};
    std::mutex lock_;
    std::multimap<std::string, std::string> lastHeaders_;
};

TEST_F(InternetSessionTest, ResponseStatusHeadersAndBody)
{
    auto session = NewSession();
    auto request = Request("/page");
    request.Referrer = "http://127.0.0.1/from.html";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_TRUE(session->IsHttpResponse());
    EXPECT_EQ(200, session->StatusCode());
    EXPECT_EQ("OK", session->StatusText());
    EXPECT_EQ(0u, session->RawHeaders().rfind("HTTP/1.1 200 OK\r\n", 0));
    EXPECT_EQ("\r\n\r\n", session->RawHeaders().substr(session->RawHeaders().size() - 4));
    std::string type;
    ASSERT_TRUE(session->QueryHeader("content-TYPE", type));
    EXPECT_EQ("text/html", type);
    int64_t length = 0;
    ASSERT_TRUE(session->QueryContentLength(length));
    EXPECT_EQ(20000, length);
    time_t modified = 0;
    ASSERT_TRUE(session->QueryLastModified(modified));
    EXPECT_EQ(1445412480, modified);
    std::string missing;
    EXPECT_FALSE(session->QueryHeader("Location", missing));
    EXPECT_EQ(errc::HttpHeaderNotFound, GetLastErrorCode());

    bool ok = false;
    EXPECT_EQ(page_, ReadAll(*session, ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("TestAgent/1.0", LastHeader("User-Agent"));
    EXPECT_EQ("http://127.0.0.1/from.html", LastHeader("Referer"));
}

TEST_F(InternetSessionTest, RequestLineAndHeadersAsSent)
{
    nettest::TRawServer raw({"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"});
    auto session = NewSession();
    auto request = Request("/a b/caf\xc3\xa9?q=1&r=\"x\"", raw.Port());
    request.Referrer = "http://127.0.0.1/from\r\nX-Injected: 1";
    request.HeaderText = "X-First: 1\r\nIf-Modified-Since: Wed, 21 Oct 2015 07:28:00 GMT\r\nRange: bytes=1000-\r\n";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(204, session->StatusCode());
    EXPECT_EQ("No Content", session->StatusText());
    ASSERT_EQ(1u, raw.Requests().size());
    const std::string sent = raw.Requests()[0];
    EXPECT_EQ(0u, sent.find("GET /a%20b/caf%C3%A9?q=1&r=%22x%22 HTTP/1.1\r\n")) << sent;
    EXPECT_NE(std::string::npos, sent.find("Accept: */*\r\n"));
    EXPECT_NE(std::string::npos, sent.find("Accept-Encoding: identity\r\n")) << "no coding is asked for";
    const size_t first = sent.find("X-First: 1\r\n");
    const size_t since = sent.find("If-Modified-Since: Wed, 21 Oct 2015 07:28:00 GMT\r\n");
    const size_t range = sent.find("Range: bytes=1000-\r\n");
    ASSERT_NE(std::string::npos, range) << sent;
    EXPECT_LT(first, since);
    EXPECT_LT(since, range);
    EXPECT_EQ(std::string::npos, sent.find("Cookie:"));
    EXPECT_NE(std::string::npos, sent.find("Referer: http://127.0.0.1/from%0D%0AX-Injected: 1\r\n")) << sent;
}

TEST_F(InternetSessionTest, RedirectIsReportedNotFollowedAndConditionalAndRangeRequests)
{
    auto session = NewSession();
    ASSERT_TRUE(session->SendHttpRequest(Request("/redirect")));
    EXPECT_EQ(302, session->StatusCode());
    std::string location;
    ASSERT_TRUE(session->QueryHeader("Location", location));
    EXPECT_EQ("/target", location);
    session->CloseRequest();
    EXPECT_EQ(0, targetHits_.load());

    auto conditional = Request("/page");
    conditional.HeaderText = "If-Modified-Since: Wed, 21 Oct 2015 07:28:00 GMT\r\n";
    ASSERT_TRUE(session->SendHttpRequest(conditional));
    EXPECT_EQ(304, session->StatusCode());
    bool ok = false;
    EXPECT_EQ("", ReadAll(*session, ok));
    EXPECT_TRUE(ok);

    auto ranged = Request("/range");
    ranged.HeaderText = "Range: bytes=40-\r\n";
    ASSERT_TRUE(session->SendHttpRequest(ranged));
    EXPECT_EQ(206, session->StatusCode());
    std::string contentRange;
    ASSERT_TRUE(session->QueryHeader("Content-Range", contentRange));
    EXPECT_EQ("bytes 40-99/100", contentRange);
    int64_t length = 0;
    ASSERT_TRUE(session->QueryContentLength(length));
    EXPECT_EQ(60, length);
    EXPECT_EQ(Pattern(100).substr(40), ReadAll(*session, ok));
    EXPECT_TRUE(ok);
}

TEST_F(InternetSessionTest, ConnectionIsKeptBetweenRequests)
{
    auto session = NewSession();
    bool ok = false;
    ASSERT_TRUE(session->SendHttpRequest(Request("/port")));
    const std::string firstPort = ReadAll(*session, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(session->SendHttpRequest(Request("/redirect")));  // body left unread but complete
    session->CloseRequest();
    ASSERT_TRUE(session->SendHttpRequest(Request("/port")));
    EXPECT_EQ(firstPort, ReadAll(*session, ok));
}

TEST_F(InternetSessionTest, BasicAuthentication)
{
    auto session = NewSession();
    ASSERT_TRUE(session->SendHttpRequest(Request("/auth")));
    EXPECT_EQ(401, session->StatusCode());
    auto request = Request("/auth");
    request.Username = "user";
    request.Password = "pass";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(200, session->StatusCode());
    bool ok = false;
    EXPECT_EQ("secret", ReadAll(*session, ok));
}

TEST_F(InternetSessionTest, CredentialsAnswerTheChallengeTheServerMakes)
{
    std::vector<std::string> seen;
    server_.Get("/digest", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string auth = req.get_header_value("Authorization");
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen.push_back(auth);
        }
        if (auth.rfind("Digest ", 0) == 0 && auth.find("username=\"user\"") != std::string::npos &&
            auth.find("nonce=\"n0nce\"") != std::string::npos && auth.find("uri=\"/digest\"") != std::string::npos &&
            auth.find("response=\"") != std::string::npos) {
            res.set_content("digested", "text/plain");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Digest realm=\"test\", nonce=\"n0nce\", qop=\"auth\", algorithm=MD5");
    });
    server_.Get("/unknown", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen.push_back(req.get_header_value("Authorization"));
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Mystery realm=\"x\"");
    });
    auto session = NewSession();
    auto request = Request("/digest");
    request.Username = "user";
    request.Password = "pass";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(200, session->StatusCode());
    bool ok = false;
    EXPECT_EQ("digested", ReadAll(*session, ok));
    {
        std::lock_guard<std::mutex> guard(lock_);
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ("", seen[0]);  // nothing before the challenge
        EXPECT_EQ(std::string::npos, seen[1].find("pass"));
        seen.clear();
    }
    // A scheme nobody knows, or a server that refuses for ever: the 401 is the answer, no loop.
    request.ObjectName = "/unknown";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(401, session->StatusCode());
    ReadAll(*session, ok);
    request.ObjectName = "/auth";
    request.Password = "wrong";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(401, session->StatusCode());
    ReadAll(*session, ok);
    std::lock_guard<std::mutex> guard(lock_);
    EXPECT_EQ(1u, seen.size());
    EXPECT_EQ("", seen[0]);
}

TEST_F(InternetSessionTest, CookiesAreSharedBetweenSessionsAndOffWhenNotAllowed)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    ASSERT_TRUE(library_.SetCookie(base + "/index.html", "sid", "abc; path=/"));
    ASSERT_TRUE(library_.SetCookie("http://other.example/", "foreign", "1"));

    auto first = NewSession();
    ASSERT_TRUE(first->SendHttpRequest(Request("/cookie?set=fromserver")));
    EXPECT_EQ("sid=abc", LastHeader("Cookie"));
    first->CloseRequest();

    auto noCookies = Request("/cookie?set=refused");
    noCookies.AllowCookies = false;
    ASSERT_TRUE(first->SendHttpRequest(noCookies));
    EXPECT_EQ("<none>", LastHeader("Cookie"));
    first->CloseRequest();

    auto second = NewSession();
    ASSERT_TRUE(second->SendHttpRequest(Request("/cookie?set=again")));
    const std::string cookies = LastHeader("Cookie");
    EXPECT_NE(std::string::npos, cookies.find("sid=abc"));
    EXPECT_NE(std::string::npos, cookies.find("fromserver=1"));
    EXPECT_EQ(std::string::npos, cookies.find("refused"));
    EXPECT_EQ(std::string::npos, cookies.find("foreign"));
}

TEST_F(InternetSessionTest, SetCookieRefusesUnusableInput)
{
    EXPECT_FALSE(library_.SetCookie("not an address", "a", "b"));
    EXPECT_EQ(errc::InternetInvalidUrl, GetLastErrorCode());
    EXPECT_FALSE(library_.SetCookie("ftp://host/", "a", "b"));
    EXPECT_FALSE(library_.SetCookie("http://www.example.com/", "a", "b; domain=evil.com"));
    EXPECT_FALSE(library_.SetCookie("http://www.example.com/", "", "no-equals-sign"));
    EXPECT_FALSE(library_.SetCookie("http://www.example.com/", "a", "b\tc"));
    EXPECT_TRUE(library_.SetCookie("http://www.example.com/", "", "a=b; domain=.example.com; secure"));
}

TEST_F(InternetSessionTest, NamedProxyGetsAbsoluteFormAndBypassGoesDirect)
{
    nettest::TRawServer proxyServer({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy"});
    auto session = NewSession(LocalProxy(proxyServer.Port(), "*.local.test;<local>"));

    TInternetRequest request;
    request.Host = "www.example.test";
    request.ObjectName = "/dir/file.html?x=1";
    request.ProxyUsername = "pu";
    request.ProxyPassword = "pp";
    ASSERT_TRUE(session->SendHttpRequest(request));
    bool ok = false;
    EXPECT_EQ("proxy", ReadAll(*session, ok));
    ASSERT_EQ(1u, proxyServer.Requests().size());
    const std::string sent = proxyServer.Requests()[0];
    EXPECT_EQ(0u, sent.find("GET http://www.example.test/dir/file.html?x=1 HTTP/1.1\r\n")) << sent;
    // A proxy that asks for nothing is given no credentials.
    EXPECT_EQ(std::string::npos, sent.find("Proxy-Authorization")) << sent;

    auto direct = NewSession(LocalProxy(proxyServer.Port(), "localhost; 127.0.0.*"));
    ASSERT_TRUE(direct->SendHttpRequest(Request("/target")));
    EXPECT_EQ("target", ReadAll(*direct, ok));
    EXPECT_EQ(1u, proxyServer.Requests().size());
}

TEST_F(InternetSessionTest, WithoutNamedProxyTheEnvironmentsProxyIsUsed)
{
    nettest::TRawServer proxyServer({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"});
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxyServer.Port())).c_str(), 1);
    auto session = NewSession();
    auto request = Request("/x", 8443);
    request.Scheme = "https";
    request.Host = "secure.example.test";
    EXPECT_FALSE(session->SendHttpRequest(request));
    ASSERT_EQ(1u, proxyServer.Requests().size());
    EXPECT_EQ(0u, proxyServer.Requests()[0].find("CONNECT secure.example.test:8443 HTTP/1.1\r\n"));
}

TEST_F(InternetSessionTest, FtpThroughProxyRetriesWithProxyCredentials)
{
    const std::string challenge =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
        "Content-Length: 6\r\nConnection: close\r\n\r\ndenied";
    nettest::TRawServer proxyServer(
        {challenge, challenge, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfile"});
    auto session = NewSession(LocalProxy(proxyServer.Port()));
    TInternetRequest request;
    request.Scheme = "ftp";
    request.Host = "ftp.example.test";
    request.ObjectName = "/pub/a.bin";
    request.Username = "me";
    request.Password = "p@ss";
    ASSERT_TRUE(session->SendHttpRequest(request));
    ASSERT_TRUE(session->IsHttpResponse());
    EXPECT_EQ(407, session->StatusCode());
    bool ok = false;
    EXPECT_EQ("denied", ReadAll(*session, ok));

    request.ProxyUsername = "pu";
    request.ProxyPassword = "pp";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(200, session->StatusCode());
    EXPECT_EQ("file", ReadAll(*session, ok));
    // The proxy credentials answer the challenge; they are not sent ahead of it.
    const auto sent = proxyServer.Requests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(0u, sent[0].find("GET ftp://me:p%40ss@ftp.example.test/pub/a.bin HTTP/1.1\r\n")) << sent[0];
    EXPECT_EQ(std::string::npos, sent[1].find("Proxy-Authorization"));
    EXPECT_NE(std::string::npos, sent[2].find("Proxy-Authorization: Basic cHU6cHA=\r\n"));
}

TEST_F(InternetSessionTest, BrokenAnswersMapToInternetErrors)
{
    nettest::TRawServer truncated({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'z')});
    auto session = NewSession();
    ASSERT_TRUE(session->SendHttpRequest(Request("/", truncated.Port())));
    bool ok = true;
    EXPECT_EQ(std::string(40, 'z'), ReadAll(*session, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(errc::InternetConnectionAborted, GetLastErrorCode());

    nettest::TRawServer reset({"RESET"});
    EXPECT_FALSE(session->SendHttpRequest(Request("/", reset.Port())));
    EXPECT_EQ(errc::InternetConnectionReset, GetLastErrorCode());

    nettest::TRawServer empty({""});
    EXPECT_FALSE(session->SendHttpRequest(Request("/", empty.Port())));
    EXPECT_EQ(errc::HttpInvalidServerResponse, GetLastErrorCode());

    nettest::TRawServer garbage({"SSH-2.0-OpenSSH\r\n\r\n"});
    EXPECT_FALSE(session->SendHttpRequest(Request("/", garbage.Port())));
    EXPECT_EQ(errc::HttpInvalidServerResponse, GetLastErrorCode());

    int closedPort = 0;
    close(nettest::ListenLocal(closedPort));
    EXPECT_FALSE(session->SendHttpRequest(Request("/", closedPort)));
    EXPECT_EQ(errc::InternetCannotConnect, GetLastErrorCode());

    auto badHost = Request("/");
    badHost.Host = "user@evil";
    EXPECT_FALSE(session->SendHttpRequest(badHost));
    EXPECT_EQ(errc::InternetInvalidUrl, GetLastErrorCode());

    // A header line of 100 KB (libcurl gives up on it as if out of memory) and a length below 0.
    for (const std::string& reply : {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(102400, 'x') + "\r\n\r\n",
                                     std::string("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello")}) {
        nettest::TRawServer bad({reply});
        EXPECT_FALSE(session->SendHttpRequest(Request("/", bad.Port())));
        EXPECT_EQ(errc::HttpInvalidServerResponse, GetLastErrorCode());
    }

    // Chunk sizes that are negative, not hexadecimal, or beyond 64 bits cut the body.
    for (const char* size : {"-5", "zz", "1ffffffffffffffff"}) {
        SCOPED_TRACE(size);
        nettest::TRawServer chunks(
            {std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") + size + "\r\nworld\r\n0\r\n\r\n"});
        ASSERT_TRUE(session->SendHttpRequest(Request("/", chunks.Port())));
        ReadAll(*session, ok);
        EXPECT_FALSE(ok);
    }
}

TEST_F(InternetSessionTest, LengthsThatDisagreeAreAnInvalidAnswer)
{
    auto session = NewSession();
    int64_t length = 0;
    for (const char* headers : {"Content-Length: 5\r\nContent-Length: 5\r\n", "Content-Length: 5, 5\r\n"}) {
        nettest::TRawServer agree({std::string("HTTP/1.1 200 OK\r\n") + headers + "\r\nhello"});
        ASSERT_TRUE(session->SendHttpRequest(Request("/", agree.Port())));
        EXPECT_TRUE(session->QueryContentLength(length));
        EXPECT_EQ(5, length);
        session->CloseRequest();
    }
    for (const char* headers : {"Content-Length: 5\r\nContent-Length: 7\r\n", "Content-Length: 5, 7\r\n"}) {
        nettest::TRawServer differ({std::string("HTTP/1.1 200 OK\r\n") + headers + "\r\nhello w"});
        if (!session->SendHttpRequest(Request("/", differ.Port())))
            continue;  // refused by libcurl itself
        EXPECT_FALSE(session->QueryContentLength(length));
        EXPECT_EQ(errc::HttpInvalidServerResponse, GetLastErrorCode());
        session->CloseRequest();
    }
}

TEST_F(InternetSessionTest, EncodedBodiesAreReadDecoded)
{
    const std::string text = Pattern(30000);
    auto session = NewSession();
    bool ok = false;
    // The header twice: the codings add up.
    nettest::TRawServer twice({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Encoding: gzip\r\n\r\n" +
                               compression::Gzip(compression::Gzip(text))});
    ASSERT_TRUE(session->SendHttpRequest(Request("/", twice.Port())));
    EXPECT_EQ(TInternetSession::TBodyCoding::Decoded, session->BodyCoding());
    EXPECT_EQ("gzip, gzip", session->ContentEncoding());
    EXPECT_EQ(text, ReadAll(*session, ok));
    EXPECT_TRUE(ok);

    // A coding the job's own headers ask for is asked for, and still decoded.
    nettest::TRawServer asked({"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" +
                               compression::Compress(text, compression::TForm::Zlib)});
    auto request = Request("/", asked.Port());
    request.HeaderText = "accept-encoding: deflate\r\n";
    ASSERT_TRUE(session->SendHttpRequest(request));
    EXPECT_EQ(text, ReadAll(*session, ok));
    EXPECT_EQ(std::string::npos, asked.Requests()[0].find("identity"));

    // Offered codings are exactly those undone here; brotli and zstd come out whole.
    nettest::TRawServer offered({"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n" + compression::Brotli(text),
                                 "HTTP/1.1 200 OK\r\nContent-Encoding: zstd\r\n\r\n" + compression::Zstd(text)});
    request = Request("/", offered.Port());
    request.AcceptEncoded = true;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(session->SendHttpRequest(request));
        EXPECT_EQ(text, ReadAll(*session, ok));
        EXPECT_TRUE(ok);
    }
    EXPECT_NE(std::string::npos, offered.Requests()[0].find("Accept-Encoding: gzip, deflate, br, zstd\r\n"))
        << offered.Requests()[0];

    // An empty body has nothing to decode; a cut one says it could not be decoded.
    const std::string gzip = compression::Gzip(text);
    nettest::TRawServer empty({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n",
                               "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\n" +
                                   gzip.substr(0, 9)});
    ASSERT_TRUE(session->SendHttpRequest(Request("/", empty.Port())));
    EXPECT_EQ("", ReadAll(*session, ok));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(session->SendHttpRequest(Request("/", empty.Port())));
    ReadAll(*session, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errc::InternetDecodingFailed, GetLastErrorCode());
    EXPECT_EQ(0u, SystemErrorMessage(GetLastErrorCode()).find("The content could not be decoded"));
}

TEST_F(InternetSessionTest, SilentServerTimesOut)
{
    nettest::TSilentListener silent;
    auto session = NewSession({}, 1000);
    const auto start = Clock::now();
    EXPECT_FALSE(session->SendHttpRequest(Request("/", silent.Port())));
    EXPECT_EQ(errc::InternetTimeout, GetLastErrorCode());
    EXPECT_LT(Clock::now() - start, 15s);
}

TEST_F(InternetSessionTest, CancelFromAnotherThreadEndsWaitAndBody)
{
    nettest::TSilentListener silent;
    auto session = NewSession({}, 60000);
    std::atomic<uint8_t> cancel{0};
    session->SetCancelFlag(&cancel);
    const auto start = Clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = 1;
        session->Interrupt();
    });
    EXPECT_FALSE(session->SendHttpRequest(Request("/", silent.Port())));
    canceller.join();
    EXPECT_EQ(errc::InternetOperationCancelled, GetLastErrorCode());
    EXPECT_LT(Clock::now() - start, 10s);

    cancel = 0;
    ASSERT_TRUE(session->SendHttpRequest(Request("/slow")));
    char block[5000];
    size_t n = 0;
    ASSERT_TRUE(session->ReadData(block, sizeof block, n));
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        cancel = 1;
        session->Interrupt();
    });
    bool ok = true;
    const auto bodyStart = Clock::now();
    while ((ok = session->ReadData(block, sizeof block, n)) && n > 0) {
    }
    later.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(errc::InternetOperationCancelled, GetLastErrorCode());
    EXPECT_LT(Clock::now() - bodyStart, 4s);  // the full body takes five seconds
}

TEST(InternetSessionOpen, NeedsTheLibrary)
{
    EXPECT_EQ(nullptr, TInternetSession::Open("agent", {}));
    EXPECT_EQ(errc::InternetNotInitialized, GetLastErrorCode());
}

TEST(ProxyBypass, MatchesHostsPortsWildcardsAndLocalNames)
{
    struct Case {
        const char* list;
        const char* host;
        int port;
        bool bypassed;
    };
    const Case cases[] = {
        {"www.example.com", "WWW.Example.com", 80, true}, {"example.com", "www.example.com", 80, false},
        {"foo; *.example.com", "www.example.com", 80, true}, {"*.example.com", "example.com.evil.org", 80, false},
        {"10.*, 192.168.1.1", "10.1.2.3", 80, true},        {"<local>", "intranet", 80, true},
        {"<local>", "intranet.corp", 80, false},            {"host:8080", "host", 8080, true},
        {"host:8080", "host", 80, false},                   {"http://host", "host", 80, true},
        {"[::1]:80", "::1", 80, true},                      {"", "host", 80, false},
        {"a*b*c", "abx", 80, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bypassed, ProxyBypassMatches(c.list, c.host, c.port)) << c.list << " / " << c.host;
}

}  // namespace
