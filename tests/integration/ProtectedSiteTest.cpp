// A password-protected site copied with the credentials of its starting address.
#include "integration/CrawlTestSupport.h"

#include <map>

namespace {

// "ann:s3cret" and "reader:s3cret" in Base64.
const char kAnnAuth[] = "Basic YW5uOnMzY3JldA==";
const char kReaderAuth[] = "Basic cmVhZGVyOnMzY3JldA==";

class ProtectedSiteTest : public TCrawlTestBase {
protected:
    // A page that asks for Basic credentials and accepts only the given ones.
    static httplib::Server::Handler Protected(const std::string& body, const std::string& accepted)
    {
        return [body, accepted](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != accepted) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"dig\"");
                res.set_content("<html><a href=\"denied-link.html\">x</a></html>", "text/html");
                return;
            }
            res.set_content(body, "text/html");
        };
    }
    // What each path of the server was sent as Authorization, one entry per request.
    std::map<std::string, std::vector<std::string>> AuthorizationsSeen()
    {
        std::map<std::string, std::vector<std::string>> seen;
        for (const TRequest& r : Seen())
            seen[r.path].push_back(r.headers.count("Authorization") ? r.headers.find("Authorization")->second : "");
        return seen;
    }
    void ExpectNoCredentialsReported()
    {
        for (const TReportRecord& r : engine_.Reports()) {
            EXPECT_EQ(r.url.find("s3cret"), std::string::npos) << r.url;
            EXPECT_EQ(r.redirect.find("s3cret"), std::string::npos) << r.redirect;
        }
        EXPECT_EQ(EventLog().find("s3cret"), std::string::npos);
    }
};

TEST_F(ProtectedSiteTest, StartAddressCredentialsAnswerItsOwnSiteOnly)
{
    httplib::Server other;
    std::mutex otherLock;
    std::vector<std::string> otherAuth;
    other.Get("/x.html", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> guard(otherLock);
            otherAuth.push_back(req.get_header_value("Authorization"));
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"harvest\"");
    });
    other.set_keep_alive_max_count(1);  // no kept-alive connection holds up its stop
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    std::thread otherThread([&] { other.listen_after_bind(); });

    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(otherPort) + "/x.html";
    const std::string otherName = "http://localhost:" + std::to_string(port_) + "/dig/c.html";
    server_.Get("/dig/index.html",
                Protected("<html><body><a href=\"a.html\">a</a><a href=\"sub/b.html\">b</a>"
                          "<a href=\"" + elsewhere + "\">other port</a><a href=\"" + otherName + "\">other name</a>"
                          "</body></html>",
                          kAnnAuth));
    server_.Get("/dig/a.html", Protected("<html>a</html>", kAnnAuth));
    server_.Get("/dig/sub/b.html", Protected("<html>b</html>", kAnnAuth));
    server_.Get("/dig/c.html", Protected("<html>c</html>", kAnnAuth));
    job_.StartingWebAddress.SetFullURL("http://ann:s3cret@127.0.0.1:" + std::to_string(port_) + "/dig/index.html");
    job_.RestrictLocation = 3;
    const int32_t end = RunJob();
    nettest::StopServer(other, otherThread);
    ASSERT_EQ(end, JOB_END_COMPLETED);

    EXPECT_EQ(ReadTextFile(Local("/dig/a.html")), "<html>a</html>");
    EXPECT_EQ(ReadTextFile(Local("/dig/sub/b.html")), "<html>b</html>");
    const std::string index = ReadTextFile(Local("/dig/index.html"));
    EXPECT_NE(index.find("href=\"sub/b.html\""), std::string::npos) << index;
    // Challenged first, then answered: credentials are never sent ahead of a challenge.
    for (const auto& [path, auth] : AuthorizationsSeen()) {
        if (path.rfind("/dig/", 0) == 0 && path != "/dig/c.html") {
            EXPECT_EQ(auth, (std::vector<std::string>{"", kAnnAuth})) << path;
        }
    }
    // Another port and another name of the host get nothing.
    {
        std::lock_guard<std::mutex> guard(otherLock);
        EXPECT_EQ(otherAuth, std::vector<std::string>{""});
    }
    EXPECT_EQ(AuthorizationsSeen()["/dig/c.html"], std::vector<std::string>{""});
    ExpectNoCredentialsReported();
}

TEST_F(ProtectedSiteTest, StoredPasswordComesFirstAndWrongCredentialsEndAfterOneAnswer)
{
    server_.Get("/dig/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"stored.html\">s</a><a href=\"never.html\">n</a></body></html>",
                        "text/html");
    });
    server_.Get("/dig/stored.html", Protected("<html>stored</html>", kReaderAuth));
    server_.Get("/dig/never.html", Protected("<html>never</html>", "Basic nobody"));
    ASSERT_TRUE(passwords_.PutPassword({"127.0.0.1", "reader", "s3cret"}));
    job_.StartingWebAddress.SetFullURL("http://ann:s3cret@127.0.0.1:" + std::to_string(port_) + "/dig/index.html");
    ASSERT_EQ(RunJob(), JOB_END_COMPLETED);

    EXPECT_EQ(ReadTextFile(Local("/dig/stored.html")), "<html>stored</html>");
    const TReportRecord never = EndedFor("/dig/never.html");
    EXPECT_EQ(never.statusCode, 401);
    EXPECT_EQ(never.fileWritten, 0);
    EXPECT_FALSE(Exists(Local("/dig/never.html")));
    auto seen = AuthorizationsSeen();
    EXPECT_EQ(seen["/dig/never.html"], (std::vector<std::string>{"", kReaderAuth}));
    EXPECT_EQ(seen.count("/dig/denied-link.html"), 0u);
    ExpectNoCredentialsReported();
}

TEST_F(ProtectedSiteTest, WithoutAuthenticationNoCredentialsGoAnywhere)
{
    server_.Get("/dig/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"a.html\">a</a></body></html>", "text/html");
    });
    server_.Get("/dig/a.html", Protected("<html>a</html>", kAnnAuth));
    job_.StartingWebAddress.SetFullURL("http://ann:s3cret@127.0.0.1:" + std::to_string(port_) + "/dig/index.html");
    job_.DownloadOptions.AllowAuthentication = false;
    RunJob();
    for (const auto& [path, auth] : AuthorizationsSeen())
        for (const std::string& value : auth)
            EXPECT_EQ(value, "") << path;
}

}  // namespace
