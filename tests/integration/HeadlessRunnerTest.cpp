// The headless runner's exit status tells a copy from a failure.
#include <gtest/gtest.h>
#include <httplib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/TempFolder.h"
#include "common/WaitUntil.h"
#include "engine/job/JobTypes.h"
#include "engine/messages/RunOutcome.h"
#include "platform/NetTestSupport.h"

extern char** environ;

namespace {

class HeadlessRunnerTest : public ::testing::Test {
protected:
    HeadlessRunnerTest()
    {
        nettest::ClearProxyEnvironment();
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><a href=\"missing.htm\">m</a></html>", "text/html");
        });
        server_.Get("/moved",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/missing.htm"); });
        // A page whose one link is a download that runs until the test ends.
        server_.Get("/busy.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><a href=\"slow.bin\">s</a></html>", "text/html");
        });
        server_.Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
            ++slowAsked_;
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                if (release_)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                sink.write(std::string(100, 'x').data(), 100);
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HeadlessRunnerTest() override
    {
        release_ = true;
        nettest::StopServer(server_, thread_);
    }

    // Writes a job that starts at address into the temporary folder; its file name.
    std::string WriteJob(const std::string& address)
    {
        TCopyJob job;
        job.Clear();
        job.StartingWebAddress.SetFullURL(address);
        job.SetDestinationFolder(temp_ / "site");
        job.DownloadOptions.Timeout = 10000;
        job.DownloadOptions.ConnectRetries = 0;
        const std::string jobFile = temp_ / "job.GCJ";
        EXPECT_TRUE(job.WriteJobFile(jobFile));
        return jobFile;
    }
    // Starts the runner with these arguments, its stdout and stderr going to files; its id.
    pid_t Spawn(const std::vector<std::string>& args)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<const char*> argv = {GLEANERY_CRAWL_TOOL};
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, GLEANERY_CRAWL_TOOL, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }
    // The wait status of a runner started by Spawn; -1 when it cannot be had.
    static int WaitStatus(pid_t pid)
    {
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
    }
    // Runs the runner with these arguments; its exit status (-1 when it did not exit).
    int RunWith(const std::vector<std::string>& args)
    {
        const int status = WaitStatus(Spawn(args));
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs the runner on a job that starts at address, with the event log written to eventLog
    // when one is given; its exit status (-1 when it did not exit).
    int Run(const std::string& address, const std::string& eventLog = std::string())
    {
        const std::string jobFile = WriteJob(address);
        std::vector<std::string> args = {"--data-folder", temp_ / "data"};
        if (!eventLog.empty())
            args.insert(args.end(), {"--event-log", eventLog});
        args.push_back(jobFile);
        return RunWith(args);
    }
    std::string Out() const { return ReadTextFile(out_); }
    std::string Err() const { return ReadTextFile(err_); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    TTempFolder temp_;
    const std::string out_ = temp_ / "out.txt";
    const std::string err_ = temp_ / "err.txt";
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> release_{false};
    std::atomic<int> slowAsked_{0};
};

TEST_F(HeadlessRunnerTest, ACopyExitsZeroAStartThatNeverAnsweredDoesNot)
{
    EXPECT_EQ(Run(Url("/")), RUN_COPIED) << "a link that fails does not fail the copy";
    EXPECT_EQ(Err(), "");
    int closedPort = 0;
    ::close(nettest::ListenLocal(closedPort));
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_EQ(Run(closed), RUN_NO_START_PAGE);
    EXPECT_NE(Err().find("the start page is not in the copy: " + closed + ": error "), std::string::npos) << Err();
    EXPECT_EQ(Run(Url("/missing.htm")), RUN_NO_START_PAGE);
    EXPECT_NE(Err().find(Url("/missing.htm") + ": the server answered 404"), std::string::npos) << Err();
    EXPECT_EQ(Run(Url("/moved")), RUN_NO_START_PAGE);
    EXPECT_NE(Err().find(Url("/missing.htm") + ": the server answered 404"), std::string::npos) << Err();
}

TEST_F(HeadlessRunnerTest, ALocalStartPageCountsAsPresentWhenItWasRead)
{
    const std::string list = temp_ / "reading-list.html";
    WriteTextFile(list, "<html><a href=\"" + Url("/") + "\">s</a></html>");
    EXPECT_EQ(Run("file://" + list), RUN_COPIED);
    EXPECT_EQ(Run("file://" + (temp_ / "missing.html")), RUN_NO_START_PAGE);
    const std::string notes = temp_ / "notes.txt";
    WriteTextFile(notes, "nothing to read");
    EXPECT_EQ(Run("file://" + notes), RUN_NO_START_PAGE) << "a file that is not read for links";
}

// A folder where the index of the copy goes: the copy is made, but the run does not claim
// success, and the event log asked for tells why.
TEST_F(HeadlessRunnerTest, AnIndexThatCannotBeWrittenIsNoSuccessAndTheEventLogSaysWhy)
{
    std::filesystem::create_directories(temp_ / "site/.gleanery#index/x");
    const std::string log = temp_ / "events.csv";
    EXPECT_EQ(Run(Url("/"), log), RUN_INDEX_NOT_SAVED);
    const std::string text = ReadTextFile(log);
    EXPECT_NE(text.find("\"Time\", \"Thread ID\""), std::string::npos);
    EXPECT_NE(text.find("WriteFile " + temp_ / "site/.gleanery#index"), std::string::npos) << text;
    EXPECT_NE(text.find("missing.htm"), std::string::npos) << text;
    EXPECT_NE(Err().find("the index of the copy could not be written"), std::string::npos) << Err();
}

// --help is no fault; every other status but 0 comes with one line on stderr that names its
// cause, and nothing on stdout.
TEST_F(HeadlessRunnerTest, HelpGoesToStdoutAndEachFailureSaysWhyInOneLine)
{
    const std::string job = WriteJob(Url("/"));
    const std::string data = temp_ / "data";
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const TCase cases[] = {
        {{"--help"}, 0, ""},
        {{"--bogus", "-h"}, 0, ""},
        {{}, 64, "no job file given"},
        {{"--bogus", job}, 64, "unknown option --bogus"},
        {{job, job}, 64, "more than one job file"},
        {{job, "--event-log"}, 64, "--event-log needs a value"},
        {{"--http-proxy", "nohost", job}, 64, "HOST:PORT, not nohost"},
        {{"--data-folder", data, "--event-log", temp_ / "no/such/folder/log.csv", job}, 64, "event log"},
        {{"--data-folder", data, temp_ / "missing.GCJ"}, 66, "cannot read the job file " + temp_ / "missing.GCJ"},
    };
    for (const TCase& c : cases) {
        const std::string shown = c.args.empty() ? std::string("(none)") : c.args.front();
        EXPECT_EQ(RunWith(c.args), c.status) << shown;
        if (c.status == 0) {
            EXPECT_EQ(Out().rfind("usage: gleanery-crawl", 0), 0u) << shown;
            EXPECT_NE(Out().find("exit status:"), std::string::npos) << shown;
            EXPECT_EQ(Err(), "") << shown;
            continue;
        }
        const std::string err = Err();
        EXPECT_EQ(Out(), "") << shown;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("gleanery-crawl: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("(exit " + std::to_string(c.status) + ")\n"), std::string::npos) << err;
    }
}

// SIGINT and SIGTERM stop the job as the window's Stop does: the running download ends, the
// copy keeps what it has with its index, and the status is 3. A second signal ends the run at
// once, by that signal.
TEST_F(HeadlessRunnerTest, ASignalStopsTheJobAndWritesTheIndexASecondEndsTheRun)
{
    const std::vector<std::string> args = {"--data-folder", temp_ / "data", WriteJob(Url("/busy.html"))};
    for (const int signal : {SIGINT, SIGTERM}) {
        std::filesystem::remove_all(temp_ / "site");
        const int asked = slowAsked_;
        const pid_t pid = Spawn(args);
        ASSERT_TRUE(WaitUntil([&] { return slowAsked_ > asked; }));
        ::kill(pid, signal);
        const int status = WaitStatus(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), RUN_STOPPED);
        EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / "site/.gleanery#index"));
        EXPECT_TRUE(
            std::filesystem::is_regular_file(temp_ / ("site/127.0.0.1+" + std::to_string(port_) + "/busy.html")));
        EXPECT_NE(Err().find(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                             ": the job was stopped before its end; the copy's index was written (exit 3)\n"),
                  std::string::npos)
            << Err();
    }
    const int asked = slowAsked_;
    const pid_t pid = Spawn(args);
    ASSERT_TRUE(WaitUntil([&] { return slowAsked_ > asked; }));
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    const int status = WaitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_NE(Err().find("SIGTERM again: ended at once"), std::string::npos) << Err();
}

}  // namespace
