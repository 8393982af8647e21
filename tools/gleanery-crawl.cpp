// Runs one job file without a window: creates the engine's services as the program does (with
// the stored site passwords of the data folder's password file), sends one start command,
// prints one line per report and exits with a status that tells a copy from a failure (see
// kUsage). Every status but 0 comes with one line on stderr that says why.
//
//   gleanery-crawl [--data-folder DIR] [--http-proxy HOST:PORT] [--event-log FILE] JOBFILE
#include "engine/services/AppInfo.h"
#include "engine/services/AppTraceLog.h"
#include "engine/crawl/EngineServices.h"
#include "engine/services/LanguageStrings.h"
#include "engine/job/PasswordFile.h"
#include "engine/job/PasswordMgr.h"
#include "engine/services/SavedOptions.h"
#include "engine/messages/RunOutcome.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgQueue.h"
#include "engine/messages/SpiderOutputSink.h"
#include "engine/crawl/SpiderThread.h"
#include "platform/StopSignals.h"
#include "platform/Thread.h"
#include "engine/services/ThreadSafeFileOps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kUsageError = 64;
constexpr int kJobFileError = 66;
constexpr int32_t kJobID = 1;

const char* const kUsage =
    "usage: gleanery-crawl [--data-folder DIR] [--http-proxy HOST:PORT] [--event-log FILE] JOBFILE\n"
    "       gleanery-crawl --help\n"
    "Runs the job file JOBFILE without a window and prints one line per report.\n"
    "  --data-folder DIR       read the stored site passwords from DIR (made when missing)\n"
    "                          instead of the program's data folder\n"
    "  --http-proxy HOST:PORT  send HTTP requests through this proxy\n"
    "  --event-log FILE        write the event log (CSV) to FILE: what was passed over, refused\n"
    "                          or failed\n"
    "  -h, --help              print this text and exit\n"
    "SIGINT (Ctrl+C) or SIGTERM stops the job as the window's Stop does: the downloads end, the\n"
    "copy's index is written, and the status is 3. A second one ends the run at once.\n"
    "Every status but 0 comes with one line on stderr that says why.\n"
    "exit status:\n"
    "  0   the job completed, or ended by its own limits, and its start page is in the copy\n"
    "  3   the job was stopped before its end\n"
    "  4   the job was cancelled\n"
    "  5   the job ended in error\n"
    "  6   a file could not be written: the disk is full\n"
    "  7   the start page is not in the copy (its address never answered, was refused or not written)\n"
    "  8   the index of the copy could not be written: the next run cannot tell what the copy holds\n"
    "  64  wrong arguments, or the data folder or the event log cannot be made\n"
    "  66  the job file cannot be read\n";

// The one line on stderr of a run that does not exit 0; gives back the status.
int Fail(int status, const std::string& cause)
{
    std::fflush(stdout);
    std::fprintf(stderr, "gleanery-crawl: %s (exit %d)\n", cause.c_str(), status);
    return status;
}

struct TArguments {
    std::string dataFolder;
    std::string proxy;
    std::string eventLog;
    std::string jobFile;
    bool help = false;
};

// Fills out from the command line; what is wrong with it, else empty. --help wins over any
// fault.
std::string ParseArguments(int argc, char** argv, TArguments& out)
{
    std::string fault;
    bool operandsOnly = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = operandsOnly             ? nullptr
                             : arg == "--data-folder" ? &out.dataFolder
                             : arg == "--http-proxy"  ? &out.proxy
                             : arg == "--event-log"   ? &out.eventLog
                                                      : nullptr;
        std::string argFault;
        if (!operandsOnly && (arg == "--help" || arg == "-h"))
            out.help = true;
        else if (!operandsOnly && arg == "--")
            operandsOnly = true;
        else if (value && i + 1 < argc)
            *value = argv[++i];
        else if (value)
            argFault = arg + " needs a value";
        else if (!operandsOnly && arg.size() > 1 && arg[0] == '-')
            argFault = "unknown option " + arg;
        else if (arg.empty())
            argFault = "an empty job file name";
        else if (!out.jobFile.empty())
            argFault = "more than one job file (" + out.jobFile + ", " + arg + ")";
        else
            out.jobFile = arg;
        if (fault.empty())
            fault = argFault;
    }
    if (fault.empty() && out.jobFile.empty())
        fault = "no job file given";
    return out.help ? std::string() : fault;
}

bool ParseProxy(const std::string& text, TProxyServerInfo& proxy)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535)
        return false;
    proxy.UseProxyServer = true;
    proxy.Address = text.substr(0, colon);
    proxy.Port = static_cast<int32_t>(port);
    return true;
}

std::string Address(const TURL& url)
{
    return url.IsValid() ? url.GetURLWithoutUserInfo() : std::string("-");
}

// One line per report: its type, its name and the fields that matter for it.
void PrintReport(const TSpiderOutputMsg& m)
{
    const TFileDownloadMsg& d = m.FDownload;
    const TFileDownloadResults& r = d.FResults;
    const TFileReadWriteMsg& rw = m.FReadWrite;
    switch (m.FMsgType) {
    case OUTMSG_JOB_STARTED:
        std::printf("1 job-started job=%d\n", m.FJobID);
        break;
    case OUTMSG_JOB_PAUSED:
        std::printf("2 job-paused job=%d\n", m.FJobID);
        break;
    case OUTMSG_JOB_RESUMED:
        std::printf("3 job-resumed job=%d\n", m.FJobID);
        break;
    case OUTMSG_JOB_ENDED:
        std::printf("4 job-ended job=%d code=%d start=%s\n", m.FJobID, m.FResultCode, m.FStartPageFile.c_str());
        break;
    case OUTMSG_DOWNLOAD_STARTED:
        std::printf("5 download-started n=%d url=%s referrer=%s\n", d.FDownloadNumber, Address(d.FURL).c_str(),
                    Address(d.FReferrer).c_str());
        break;
    case OUTMSG_DOWNLOAD_PROGRESS:
        std::printf("6 download-progress n=%d bytes=%lld expected=%lld\n", d.FDownloadNumber,
                    static_cast<long long>(d.FProgress.FBytesReceived),
                    static_cast<long long>(d.FProgress.FExpectedSize));
        break;
    case OUTMSG_DOWNLOAD_ENDED:
        std::printf("7 download-ended n=%d result=%d status=%d filter=%d written=%d error=%d bytes=%lld "
                    "redirect=%s added=%d url=%s file=%s%s%s\n",
                    d.FDownloadNumber, r.FResult, r.FStatusCode, r.FFilterCode, r.FFileWritten,
                    r.FErrorCodeValid ? r.FErrorCode : 0, static_cast<long long>(d.FProgress.FBytesReceived),
                    Address(r.FRedirectURL).c_str(), r.FRedirectAdded, Address(d.FURL).c_str(),
                    d.FLocalFile.empty() ? "-" : d.FLocalFile.c_str(), r.FResult == 5 ? " exception=" : "",
                    r.FResult == 5 ? r.FExceptionText.c_str() : "");
        break;
    case OUTMSG_READ_STARTED:
        std::printf("9 read-started n=%d file=%s\n", rw.FNumber, rw.FLocalFile.c_str());
        break;
    case OUTMSG_READ_PROGRESS:
        std::printf("10 read-progress percent=%d\n", rw.FPercent);
        break;
    case OUTMSG_LINK_FOUND:
        // By far the most frequent line: written without a format to read.
        std::fputs(m.FLinkInfo.FNewAddress ? "11 link-found new=1 value=" : "11 link-found new=0 value=", stdout);
        std::fputs(m.FLinkInfo.FValue.c_str(), stdout);
        std::fputc('\n', stdout);
        break;
    case OUTMSG_READ_ENDED:
        std::printf("12 read-ended status=%d links=%d%s%s\n", rw.FStatus, rw.FLinkCount,
                    rw.FStatus == 5 ? " error=" : "", rw.FStatus == 5 ? rw.FErrorText.c_str() : "");
        break;
    case OUTMSG_WRITE_STARTED:
        std::printf("13 write-started n=%d kind=%d file=%s\n", rw.FNumber, rw.FKind, rw.FLocalFile.c_str());
        break;
    case OUTMSG_WRITE_PROGRESS:
        std::printf("14 write-progress percent=%d\n", rw.FPercent);
        break;
    case OUTMSG_WRITE_ENDED:
        std::printf("16 write-ended status=%d%s%s\n", rw.FStatus, rw.FStatus == 5 ? " error=" : "",
                    rw.FStatus == 5 ? rw.FErrorText.c_str() : "");
        break;
    case OUTMSG_PRUNE_STARTED:
        std::printf("17 prune-started\n");
        break;
    case OUTMSG_PRUNING_FOLDER:
        std::printf("18 pruning-folder folder=%s\n", m.FFolder.c_str());
        break;
    case OUTMSG_PRUNE_ENDED:
        std::printf("19 prune-ended\n");
        break;
    case OUTMSG_FLATTEN_STARTED:
        std::printf("20 flatten-started\n");
        break;
    case OUTMSG_FILE_MOVED_UP:
        std::printf("21 file-moved-up from=%s to=%s\n", m.FFlattening.FOldPath.c_str(),
                    m.FFlattening.FNewPath.c_str());
        break;
    case OUTMSG_FLATTEN_ENDED:
        std::printf("22 flatten-ended\n");
        break;
    default:
        std::printf("%d unknown\n", m.FMsgType);
        break;
    }
}

// Takes reports out of the queue until the job has ended, noting each in outcome. Reports are
// taken in batches: a consumer woken for every single report would cost the crawl thread a
// wake-up per report, and one lock per batch keeps it from contending with the sender.
void DrainReports(THeadlessOutputSink& sink, TSpiderOutputMessageQueue& output, TRunOutcome& outcome)
{
    constexpr size_t kBatch = TSpiderOutputMessageQueue::Capacity / 4;
    std::vector<int32_t> labels;
    std::vector<TSpiderOutputMsg> messages(TSpiderOutputMessageQueue::Capacity);
    for (;;) {
        labels.clear();
        if (!sink.WaitForLabels(labels, kBatch, std::chrono::microseconds(500), std::chrono::milliseconds(1000)))
            continue;
        for (size_t first = 0; first < labels.size(); first += messages.size()) {
            const int32_t count = static_cast<int32_t>(std::min(messages.size(), labels.size() - first));
            const int32_t taken = output.RetrieveMessages(labels.data() + first, count, messages.data());
            for (int32_t i = 0; i < taken; ++i) {
                PrintReport(messages[i]);
                outcome.Note(messages[i]);
                if (messages[i].FMsgType == OUTMSG_JOB_ENDED)
                    return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread is made: SIGINT and SIGTERM reach only the watch below.
    TStopSignals::Block();
    LimitMemoryArenas();
    TArguments arguments;
    TSpiderInputMsg start;
    start.FMsgType = INMSG_START_JOB;
    start.FJobID = kJobID;
    start.FHTTPProxy.UseProxyServer = false;
    start.FFTPProxy.UseProxyServer = false;
    const std::string fault = ParseArguments(argc, argv, arguments);
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!fault.empty())
        return Fail(kUsageError, fault + "; see gleanery-crawl --help");
    if (!arguments.proxy.empty() && !ParseProxy(arguments.proxy, start.FHTTPProxy))
        return Fail(kUsageError, "--http-proxy takes HOST:PORT, not " + arguments.proxy);
    std::string dataFolder = arguments.dataFolder;
    if (!dataFolder.empty()) {
        if (dataFolder.back() != '/')
            dataFolder += '/';
        if (!SafeForceDirectories(dataFolder))
            return Fail(kUsageError, "cannot create the data folder " + dataFolder);
    } else {
        dataFolder = GetDataFolder();
    }

    // The services, in the program's order; destroyed in reverse when main() returns.
    TLocalLanguages languages;
    TAppInfo appInfo;
    TApplicationTraceLog traceLog(arguments.eventLog);
    if (!arguments.eventLog.empty() && !traceLog.FileOpen())
        return Fail(kUsageError, "cannot create the event log " + arguments.eventLog);
    TSpiderInputMessageQueue input;
    TSpiderOutputMessageQueue output;
    TPasswordManager passwordManager;
    TEngineServices engine;
    // The first signal stops the job as the window's Stop does; a second ends the run at once.
    std::atomic<int> stopSignal{0};
    TStopSignals signals([&input, &stopSignal](int signal) {
        int none = 0;
        if (stopSignal.compare_exchange_strong(none, signal)) {
            input.PostStopJob(kJobID);
            return;
        }
        std::fprintf(stderr, "gleanery-crawl: %s again: ended at once, the copy's index was not written\n",
                     signal == SIGINT ? "SIGINT" : "SIGTERM");
        TStopSignals::EndBy(signal);
    });
    // The stored site passwords, as the program's password page loads them.
    const std::string passwordFile = dataFolder + kPasswordFileName;
    if (!LoadPasswordFileIntoStore(passwordFile, passwordManager))
        std::fprintf(stderr, "gleanery-crawl: the password file %s was not read whole\n", passwordFile.c_str());

    std::string refusal;
    if (!start.FJob.ReadJobFile(arguments.jobFile, &refusal))
        return Fail(kJobFileError,
                    "cannot read the job file " + arguments.jobFile + (refusal.empty() ? "" : ": " + refusal));
    THeadlessOutputSink sink;
    output.SetDestinationWindow(&sink);
    TSpiderThread crawler;
    output.SetTerminatingCheck([&crawler] { return crawler.Terminated(); });
    input.PushMessage(start);
    crawler.Resume();

    TRunOutcome outcome;
    DrainReports(sink, output, outcome);
    std::fflush(stdout);
    crawler.Terminate();
    crawler.WaitFor();
    sink.Close();
    output.SetDestinationWindow(nullptr);
    const int status = outcome.ExitStatus();
    if (status == 0)
        return 0;
    const int signal = stopSignal.load();
    return Fail(status, (signal == 0 ? std::string() : signal == SIGINT ? "SIGINT: " : "SIGTERM: ") + outcome.Cause());
}
