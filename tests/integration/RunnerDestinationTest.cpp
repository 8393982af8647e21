// The headless runner refuses a destination it cannot use, or that another run holds, before it
// fetches anything, and touches nothing outside it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/TempFolder.h"
#include "common/WaitUntil.h"
#include "engine/job/JobTypes.h"
#include "engine/messages/RunOutcome.h"
#include "platform/IniFile.h"
#include "platform/NetTestSupport.h"

extern char** environ;

namespace {

constexpr int kJobFileUnreadable = 66;

class RunnerDestinationTest : public ::testing::Test {
protected:
    RunnerDestinationTest()
    {
        nettest::ClearProxyEnvironment();
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content("<html>start</html>", "text/html");
        });
        // Answers once the test lets it: a run asking for it is busy in its destination.
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            ++slowAsked_;
            WaitUntil([this] { return release_.load(); }, std::chrono::seconds(30));
            res.set_content("<html>slow</html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        std::filesystem::create_directories(home_);
        WriteTextFile(bashrc_, kUserText);
    }
    ~RunnerDestinationTest() override
    {
        release_ = true;
        nettest::StopServer(server_, thread_);
    }

    // The text of a job file that starts at address and saves into destination, as given.
    std::string JobText(const std::string& address, const std::string& destination) const
    {
        TCopyJob job;
        job.Clear();
        job.DownloadOptions.Timeout = 10000;
        job.DownloadOptions.ConnectRetries = 0;
        TIniFile ini;
        job.WriteToIni(ini);
        const std::string text = ini.ToText();
        return "[FileInfo]\r\nSchemaVersion=1\r\n[Start]\r\nStartingWebAddress=" + address +
               "\r\nDestinationFolder=" + destination + "\r\n" + text.substr(text.find("RecreateFolderStructure"));
    }

    // Starts the runner on a job file of this text; its process id.
    pid_t Start(const std::string& jobText, const std::string& name)
    {
        const std::string jobFile = temp_ / (name + ".GCJ");
        WriteTextFile(jobFile, jobText);
        const std::string out = temp_ / (name + ".out");
        const std::string err = temp_ / (name + ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string data = temp_ / "data";
        const char* argv[] = {GLEANERY_CRAWL_TOOL, "--data-folder", data.c_str(), jobFile.c_str(), nullptr};
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, GLEANERY_CRAWL_TOOL, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(0, spawned);
        return spawned == 0 ? pid : -1;
    }
    // Its exit status; -1 when it did not exit.
    static int Wait(pid_t pid)
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    int Run(const std::string& jobText, const std::string& name = "job") { return Wait(Start(jobText, name)); }
    std::string Stderr(const std::string& name = "job") const { return ReadTextFile(temp_ / (name + ".err")); }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static constexpr const char* kUserText = "the user's own settings\n";
    TTempFolder temp_;
    const std::string home_ = temp_ / "home";
    const std::string bashrc_ = home_ + "/.bashrc";
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> slowAsked_{0};
    std::atomic<bool> release_{false};
};

TEST_F(RunnerDestinationTest, BadNamesAndDestinationsThatAreNoFoldersFetchAndTouchNothing)
{
    std::filesystem::create_symlink(bashrc_, home_ + "/link");
    std::filesystem::create_directories(home_ + "/pages");
    WriteTextFile(home_ + "/pages/list.html", "<html><a href=\"" + Url("/") + "\">s</a></html>");
    const std::string start = Url("/");
    const std::string nul(1, '\0');
    struct TCase {
        const char* name;
        std::string address;
        std::string destination;
        int exit;
    };
    const TCase cases[] = {
        {"NUL in the folder", start, bashrc_ + nul + "/copy", kJobFileUnreadable},
        {"control byte in the folder", start, home_ + "/co\x01py", kJobFileUnreadable},
        {"tab in the folder", start, home_ + "/co\tpy", kJobFileUnreadable},
        {"folder longer than a job file keeps", start, home_ + "/" + std::string(3000, 'a'), kJobFileUnreadable},
        {"NUL in a local start page", "file://" + home_ + "/pages/list.html" + nul + "x", home_ + "/copy",
         kJobFileUnreadable},
        {"control byte in a local start page", "file://" + home_ + "/pages/li\x07st.html", home_ + "/copy",
         kJobFileUnreadable},
        // The file keeps no line break in a value: the rest of the name is a line of its own.
        {"line feed in the folder", start, bashrc_ + "\n/copy", RUN_ERROR},
        {"carriage return in the folder", start, bashrc_ + "\r/copy", RUN_ERROR},
        {"a file", start, bashrc_, RUN_ERROR},
        {"a link to a file", start, home_ + "/link", RUN_ERROR},
        {"under a file", start, bashrc_ + "/copy", RUN_ERROR},
        {"under a link to a file", start, home_ + "/link/copy", RUN_ERROR},
        {"a name too long for the file system", start, home_ + "/" + std::string(300, 'a'), RUN_ERROR},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exit, Run(JobText(c.address, c.destination)));
        const std::string said = Stderr();
        EXPECT_NE(said.find("gleanery-crawl: "), std::string::npos) << said;
        if (c.exit == RUN_ERROR) {
            EXPECT_NE(said.find("cannot be used"), std::string::npos) << said;
        }
        EXPECT_EQ(kUserText, ReadTextFile(bashrc_));
        EXPECT_TRUE(std::filesystem::is_symlink(home_ + "/link"));
        EXPECT_EQ(0, requests_.load()) << "nothing is fetched";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{".bashrc", "link", "pages"}), names) << "nothing made beside them";
    }
    // The same folder, usable, copies.
    EXPECT_EQ(RUN_COPIED, Run(JobText(start, home_ + "/copy")));
}

TEST_F(RunnerDestinationTest, ASecondRunIntoTheHeldFolderIsRefusedUntilTheFirstIsKilled)
{
    const std::string copy = temp_ / "copy";
    std::filesystem::create_directories(copy);
    std::filesystem::create_symlink(copy, temp_ / "alias");
    const pid_t first = Start(JobText(Url("/slow"), copy), "first");
    ASSERT_TRUE(WaitUntil([this] { return slowAsked_.load() > 0; }, std::chrono::seconds(20)));
    // Other spellings of the held folder meet on it; another folder is not held up.
    for (const std::string& spelling : {copy, copy + "/", temp_ / "alias", temp_ / "copy/../alias/."}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(RUN_ERROR, Run(JobText(Url("/"), spelling), "second"));
        EXPECT_NE(Stderr("second").find("Another run is copying into the destination folder"), std::string::npos)
            << Stderr("second");
        EXPECT_NE(Stderr("second").find("folder \"" + temp_.Path()), std::string::npos) << Stderr("second");
    }
    EXPECT_EQ(0, requests_.load());
    EXPECT_EQ(RUN_COPIED, Run(JobText(Url("/"), temp_ / "other"), "other"));
    EXPECT_EQ(1, requests_.load());
    // The system lets the hold of a killed run go.
    ASSERT_EQ(0, ::kill(first, SIGKILL));
    int status = 0;
    ASSERT_EQ(first, waitpid(first, &status, 0));
    EXPECT_EQ(RUN_COPIED, Run(JobText(Url("/"), temp_ / "alias"), "second")) << Stderr("second");
    EXPECT_TRUE(std::filesystem::exists(copy + "/127.0.0.1+" + std::to_string(port_) + "/index.html"));
}

}  // namespace
