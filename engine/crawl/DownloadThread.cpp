/*
 * Runs one download worker: a thread that waits for an address, fetches it by HTTP, HTTPS or FTP
 * or reads a local file where it is, and leaves the outcome in FResults for the dispatcher. The
 * dispatcher drives it through FState. AssignDownload moves it from DL_IDLE to DL_ASSIGNED and
 * wakes FEvent; the worker waits in DL_WAITING_FOR_NAME until SetDownloadFilename answers; Execute
 * ends each job in DL_FINISHED; and only SetIdle frees the worker again. FinishFileDownload writes
 * a body into a part file under a working name, with a record of its version, and renames it onto
 * the local name once it is whole. FLock guards the options, the three sessions and the running
 * handle. The state, the answer and the cancel flag are atomics, so another thread can interrupt a
 * read through RequestDownloadCancellation. Free helpers format HTTP dates, parse Content-Range
 * values and choose how a file is parsed.
 */
#include "engine/crawl/DownloadThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "engine/services/AppTraceLog.h"
#include "engine/crawl/JobDownloadFilter.h"
#include "engine/crawl/PartRecord.h"
#include "engine/services/WorkingFiles.h"
#include "engine/job/PasswordMgr.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/InternetLibrary.h"
#include "platform/InternetSession.h"
#include "platform/TextUtils.h"

namespace {

const char* const kUnit = "DownloadThread";
// Bytes asked of the session per read, and written to the part file per block.
constexpr size_t kReadBlock = 5000;

std::string FolderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    // The folder part of a path: "/a/b" gives "/a", while both "/a" and a name without any slash
    // give "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : name.substr(0, slash);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    // write may take only part of the block. The loop goes on from where it stopped and retries a
    // call cut by a signal, leaving errno set on any other failure.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Closes a file descriptor at the end of a scope unless it was closed before.
class TFileCloser {
public:
    explicit TFileCloser(int fd) : fd_(fd) {}
    ~TFileCloser()
    {
        // Only a descriptor still held is closed, so Close followed by the destructor never closes
        // twice.
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileCloser(const TFileCloser&) = delete;
    TFileCloser& operator=(const TFileCloser&) = delete;
    // Closes now; False (errno set) when the system reports a failure of the last writes.
    bool Close()
    {
        // fd_ is cleared before close, so even a failed close is not repeated by the destructor. A
        // descriptor already closed counts as success.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Sets an open file's length, leaving one that already has it untouched: truncating a new, empty
// file would make some file systems write it out at once when it is closed.
bool CutToLength(int fd, int64_t length)
{
    struct stat st {};
    // Resuming at 1000 bytes with a part file of 1200, the extra 200 are cut. A new, empty file
    // meant to be 0 bytes is left alone. A non-regular file is always truncated.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_size) == length)
        return true;
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

// Replaces newName with oldName in one step, so that a good copy stays until the new one is in
// place. False with the last error set.
bool ReplaceFile(const std::string& oldName, const std::string& newName)
{
    // Held across rename, so other file operations that take FileOpsLock do not interleave with
    // it.
    std::lock_guard<std::mutex> guard(FileOpsLock());
    if (::rename(oldName.c_str(), newName.c_str()) == 0)
        return true;
    // errno becomes the program's last error, for LogAPIError and RecordLastError.
    SetLastErrorFromErrno(errno);
    return false;
}

}  // namespace

std::string FormatIfModifiedSinceLine(time_t utc)
{
    const std::string date = FormatHttpDate(utc);
    // A time that cannot be formatted gives an empty line, not a header without a date.
    return date.empty() ? date : "If-Modified-Since: " + date;
}

std::string FormatHttpDate(time_t utc)
{
    // The names are fixed English, as HTTP dates do not follow the locale. A time of 0 gives "Thu,
    // 01 Jan 1970 00:00:00 GMT".
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm t {};
    if (!gmtime_r(&utc, &t))
        return std::string();
    char text[64];
    // The modulo keeps both table indexes in range.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday % 7],
                  t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

namespace {

// Digits of a byte position from pos; False when there are none or too many for 64 bits.
bool ReadBytePosition(const std::string& text, size_t& pos, int64_t& value)
{
    value = 0;
    size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
        // At most 18 digits are taken, so the value stays below 10^18 and cannot overflow int64_t.
        // A 19th digit fails the parse.
        if (digits >= 18)
            return false;
        value = value * 10 + (text[pos] - '0');
    }
    // pos is left at the first non-digit, which the caller checks next.
    return digits > 0;
}

}  // namespace

bool ParseContentRange(const std::string& value, TContentRange& range)
{
    // Reset first, so any failed parse leaves a default range.
    range = TContentRange();
    const std::string text = TrimText(value);
    // The unit is matched without regard to case, and any number of spaces may follow it.
    if (AsciiLowerCase(text.substr(0, 6)) != "bytes ")
        return false;
    size_t pos = 6;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    TContentRange parsed;
    if (!ReadBytePosition(text, pos, parsed.first) || pos >= text.size() || text[pos++] != '-' ||
        !ReadBytePosition(text, pos, parsed.last) || parsed.last < parsed.first || pos >= text.size() ||
        text[pos++] != '/')
        return false;
    // An unknown total, "*", is stored as length -1.
    if (text.compare(pos, std::string::npos, "*") == 0)
        parsed.length = -1;
    else if (!ReadBytePosition(text, pos, parsed.length) || pos != text.size() || parsed.last >= parsed.length)
        return false;
    range = parsed;
    return true;
}

void SetMaxWininetDLThreads(int32_t n)
{
    TInternetLibrary* library = TInternetLibrary::Instance();
    // Zero or a negative count falls back to 4 connections per server.
    const int limit = n < 1 ? 4 : n;
    if (!library || !library->SetMaxConnectionsPerServer(limit)) {
        // Without a library no call has failed, so the last error is set to InternetNotInitialized
        // instead.
        if (!library)
            SetLastErrorCode(errc::InternetNotInitialized);
        LogEvent(etWarning, "InternetSetOption (max connections)", "SetMaxWininetDLThreads", kUnit);
        LogEvent(etWarning, "InternetSetOption (max 1.0 connections)", "SetMaxWininetDLThreads", kUnit);
    }
}

bool IsSentReferrer(const TURL& referrer)
{
    // Only http and https referrers are kept. Any other, such as a local file's address, is
    // cleared in AssignDownload.
    return referrer.IsValid() && (referrer.GetScheme() == usHTTP || referrer.GetScheme() == usHTTPS);
}

std::string StartDownloadLogText(const TURL& url, const TURL& sentReferrer)
{
    // User info is left out, so a password in the address never reaches the log.
    std::string text = "Start download of " + url.GetURLWithoutUserInfo();
    if (sentReferrer.IsValid())
        text += " via " + sentReferrer.GetURLWithoutUserInfo();
    return text;
}

std::string StopDownloadLogText(const TURL& url, int32_t statusCode)
{
    return "Stop download of " + url.GetURLWithoutUserInfo() + " (" + std::to_string(statusCode) + ")";
}

bool ProxyInUse(const TProxyServerInfo& proxy)
{
    // A proxy that is switched on but has a blank or all-space address counts as none.
    return proxy.UseProxyServer && !TrimText(proxy.Address).empty();
}

TFileTime TFileDownloadThread::FileTimeFromUtc(time_t utc)
{
    // Whole seconds: the nanosecond part is zero.
    struct timespec ts {utc, 0};
    return TimespecToFileTime(ts);
}

TFileTime TFileDownloadThread::CurrentFileTime()
{
    return FileTimeFromUtc(std::time(nullptr));
}

TDownloadFilter& TFileDownloadThread::Filter()
{
    TDownloadFilter* filter = TDownloadFilter::Instance();
    // Throws rather than returning null. Execute and FinishFileDownload catch it and record the
    // message as the download's exception.
    if (!filter)
        throw std::runtime_error("Download filter not available");
    return *filter;
}

bool TFileDownloadCompleteData::LocalFileIsCurrent() const
{
    // Only a named file whose filter code says it was accepted now, or downloaded before, can be
    // current.
    if (FLocalFileName.empty() || (FFilterCode != FILTER_ACCEPTED && FFilterCode != FILTER_PREVIOUSLY_DOWNLOADED))
        return false;
    const int32_t scheme = FURL.GetScheme();
    // A file address names its file only when it may be read (see DownloadAssignedURL).
    if (scheme == usFile)
        return FFilterCode == FILTER_PREVIOUSLY_DOWNLOADED;
    TDownloadFilter* filter = TDownloadFilter::Instance();
    // A local name outside the copy is never taken as current.
    if (filter == nullptr || !filter->IsFileOfCopy(FLocalFileName))
        return false;
    // A 304 counts only as the answer to a conditional HTTP or HTTPS request, where the server
    // confirmed the file already on disk.
    const bool confirmedUnchanged =
        (scheme == usHTTP || scheme == usHTTPS) && FStatusValid && FStatusCode == 304 && FConditional;
    return FFilterCode == FILTER_PREVIOUSLY_DOWNLOADED || FFileWritten || confirmedUnchanged;
}

void TFileDownloadInProgressData::Reset()
{
    // Called from AssignDownload while the worker is idle, before the state says DL_ASSIGNED.
    FValid.store(0);
    FExpectedSize.store(0);
    FMimeType.clear();
    FBytesReceived.store(0);
    FResumeOffset.store(0);
    FElapsedMs.store(0);
}

void TFileDownloadThread::TEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
    }
    // set_ changes under the lock and the wake-up follows, so a waiter that has just checked set_
    // cannot miss the change.
    changed_.notify_all();
}

void TFileDownloadThread::TEvent::Wait(const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(lock_);
    // Returns once the event is set or stop() holds, and clears set_ either way. One Set releases
    // one Wait, and a Set made before the Wait is not lost.
    changed_.wait(lock, [&] { return set_ || stop(); });
    set_ = false;
}

TFileDownloadThread::TFileDownloadThread() = default;

TFileDownloadThread::~TFileDownloadThread()
{
    // Terminate and cancel first, so a worker blocked on FEvent or in a read returns and can be
    // joined.
    TerminateDownloadThread();
    TerminateAndJoin();
    // The sessions are released under FLock, only after the thread has ended.
    std::lock_guard<std::mutex> guard(FLock);
    FRunningHandle.reset();
    FHTTPSession.reset();
    FFTPSession.reset();
    FHTTPSSession.reset();
}

// ---- Dispatcher side ------------------------------------------------------------------------

void TFileDownloadThread::AssignDownload(const TURL& url, const TURL& referrer, int32_t depth)
{
    // Only DL_IDLE takes a new address. A worker that is busy, or finished but not yet set idle,
    // keeps its job.
    if (FState.load(std::memory_order_acquire) != DL_IDLE)
        return;
    FURL.Assign(url);
    FLocalFileName.clear();
    // The previous answer is cleared, so WaitForFilenameOrCancellation waits for a new one.
    FAnswer.store(ANSWER_NONE, std::memory_order_relaxed);
    if (IsSentReferrer(referrer))
        FReferrer.Assign(referrer);
    else
        FReferrer.Clear();
    FDepth = depth;
    FResults.Reset();
    FProgress.Reset();
    // A cancellation of the previous download does not carry over.
    FCancelRequested.store(0, std::memory_order_relaxed);
    // Every field is written before this release store, so the worker's acquire load of
    // DL_ASSIGNED in Execute sees them all.
    FState.store(DL_ASSIGNED, std::memory_order_release);
    FEvent.Set();
}

void TFileDownloadThread::SetDownloadFilename(const std::string& name, bool skip)
{
    // Only a worker that waits for its name is answered: one that gave up meanwhile (cancelled)
    // has set DL_FINISHED, which must not be overwritten.
    uint8_t expected = DL_WAITING_FOR_NAME;
    if (!FState.compare_exchange_strong(expected, DL_RUNNING, std::memory_order_acq_rel))
        return;
    FLocalFileName = name;
    // The name is written before the release store of the answer, so a worker that sees ANSWER_GO
    // sees the name too. ANSWER_SKIP makes the wait return false.
    FAnswer.store(skip ? ANSWER_SKIP : ANSWER_GO, std::memory_order_release);
    FEvent.Set();
}

void TFileDownloadThread::RequestDownloadCancellation()
{
    // The flag is set before the interrupt, so a read cut short by the interrupt finds the flag
    // when ReadFileFromWininetHandle checks it.
    FCancelRequested.store(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Under FLock, so SetRunningSession cannot swap or drop the session while it is being
        // interrupted.
        if (FRunningHandle)
            FRunningHandle->Interrupt();
    }
    // Wakes a worker blocked on FEvent so that it sees the flag.
    FEvent.Set();
}

void TFileDownloadThread::SetIdle()
{
    // Only after this does AssignDownload accept a new address.
    FState.store(DL_IDLE, std::memory_order_release);
}

void TFileDownloadThread::TerminateDownloadThread()
{
    Terminate();
    RequestDownloadCancellation();
}

void TFileDownloadThread::SetNewOptions(const TDownloadOptions& options)
{
    std::lock_guard<std::mutex> guard(FLock);
    // The sessions are dropped so that the next EnsureBaseDownloadHandlesCreated opens them with
    // the new proxies, agent and timeouts. A download running now keeps its session through
    // FRunningHandle and its options through its copy in FJobOptions.
    FOptions.Assign(options);
    FHTTPSession.reset();
    FFTPSession.reset();
    FHTTPSSession.reset();
}

// ---- Worker ---------------------------------------------------------------------------------

void TFileDownloadThread::SetState(uint8_t state)
{
    FState.store(state, std::memory_order_release);
    // The store comes before the notifier, so whoever it wakes reads the new state.
    if (FStateNotifier)
        FStateNotifier();
}

void TFileDownloadThread::Execute()
{
    while (!Terminated()) {
        FEvent.Wait([this] { return Terminated(); });
        // Woken by an assignment, an answer, a cancellation or termination. Only DL_ASSIGNED
        // starts work, so a cancellation's Set while idle is passed over.
        if (Terminated() || FState.load(std::memory_order_acquire) != DL_ASSIGNED)
            continue;
        FResults.FURL.Assign(FURL);
        FResults.FReferrer.Assign(FReferrer);
        LogMessage(StartDownloadLogText(FURL, FReferrer));
        // Any exception, std::exception or not, becomes part of the download's result. The worker
        // keeps running, and the state still reaches DL_FINISHED.
        try {
            DownloadAssignedURL();
        } catch (const std::exception& e) {
            FResults.FExceptionText = e.what();
            FResults.FExceptionRaised = 1;
            LogEvent(etException, e.what(), "Execute", kUnit);
        } catch (...) {
            FResults.FExceptionText = "Unknown exception";
            FResults.FExceptionRaised = 1;
            LogEvent(etException, FResults.FExceptionText, "Execute", kUnit);
        }
        // The running session is released, so a later cancellation does not interrupt a session
        // that belongs to no download.
        SetRunningSession(nullptr);
        LogMessage(StopDownloadLogText(FURL, FResults.FStatusCode));
        // Set last, with the notifier, after every result is written.
        SetState(DL_FINISHED);
    }
}

void TFileDownloadThread::DownloadAssignedURL()
{
    {
        // The options are copied once under FLock, so a SetNewOptions during the download does not
        // change the options it runs with.
        std::lock_guard<std::mutex> guard(FLock);
        FJobOptions.Assign(FOptions);
    }
    if (FURL.GetScheme() == usFile) {
        // Nothing is fetched. The start page the user named is read where it is; any other
        // local file only when it is a file of the copy.
        FResults.FFilterCode = FILTER_PREVIOUSLY_DOWNLOADED;
        const std::string path = FURL.URLToLocalFileName("/", true, false);
        // Depth -1 marks the start page the user named: any plain file that is not a link may be
        // read. Any other local file is read only when it belongs to the copy. A refused one
        // leaves the local name empty, so it is never current.
        if (FDepth == -1 ? IsPlainFileNoFollow(path) : Filter().IsFileOfCopy(path))
            FLocalFileName = path;
    } else {
        // The location is judged on the response: a redirect may lead back inside.
        FResults.FFilterCode = Filter().CheckURLBeforeDownload(FURL, FDepth);
    }
    // Only accepted addresses are fetched. For the others the results carry the filter code alone.
    if (FResults.FFilterCode == FILTER_ACCEPTED) {
        EnsureBaseDownloadHandlesCreated();
        // Cleared before each fetch, so LocalFileIsCurrent never counts a write from an earlier
        // job.
        FResults.FFileWritten = 0;
        switch (FURL.GetScheme()) {
        case usFTP:
            DownloadFTPFile();
            break;
        case usHTTP:
        case usHTTPS:
            DownloadHTTPOrHTTPS();
            break;
        default:
            break;
        }
    }
    // Filled in for every outcome, file addresses and refused ones included, before the parse kind
    // is chosen from them.
    FResults.FMimeType = FProgress.FMimeType;
    FResults.FLocalFileName = FLocalFileName;
    DetermineParseKind();
}

std::shared_ptr<TInternetSession> TFileDownloadThread::OpenWininetHandle(const TProxyServerInfo* proxy,
                                                                        const std::string& callName,
                                                                        const std::string& routine)
{
    TInternetProxy named;
    // A proxy is set only when ProxyInUse holds. A null proxy, as for HTTPS, means a direct
    // connection.
    if (proxy && ProxyInUse(*proxy)) {
        named.Use = true;
        named.Address = proxy->Address;
        named.Port = proxy->Port;
        named.BypassList = proxy->BypassList;
    }
    // FOptions is read directly here; its caller, EnsureBaseDownloadHandlesCreated, holds FLock.
    std::shared_ptr<TInternetSession> session = TInternetSession::Open(FOptions.JobOptions.HTTPAgentName, named);
    // A failure is logged and yields null, and the next EnsureBaseDownloadHandlesCreated tries
    // again.
    if (!session) {
        LogAPIError(callName, routine, kUnit);
        return nullptr;
    }
    SetTimeoutAndRetries(*session);
    // The session is handed FCancelRequested, so a cancellation reaches it through the flag as
    // well as through Interrupt.
    session->SetCancelFlag(&FCancelRequested);
    return session;
}

void TFileDownloadThread::SetTimeoutAndRetries(TInternetSession& session) const
{
    session.SetTimeouts(FOptions.JobOptions.Timeout, FOptions.JobOptions.ConnectRetries);
}

void TFileDownloadThread::EnsureBaseDownloadHandlesCreated()
{
    std::lock_guard<std::mutex> guard(FLock);
    // Only missing sessions are opened. They live across downloads until SetNewOptions or the
    // destructor drops them.
    if (!FFTPSession)
        FFTPSession = OpenWininetHandle(&FOptions.FTPProxy, "InternetOpen", "OpenWininetHandle");
    if (!FHTTPSession)
        FHTTPSession = OpenWininetHandle(&FOptions.HTTPProxy, "InternetOpen", "OpenWininetHandle");
    if (!FHTTPSSession)
        FHTTPSSession = OpenWininetHandle(nullptr, "InternetOpen (HTTPS)", "EnsureBaseDownloadHandlesCreated");
}

std::shared_ptr<TInternetSession> TFileDownloadThread::TakeSession(
    std::shared_ptr<TInternetSession> TFileDownloadThread::*session)
{
    std::lock_guard<std::mutex> guard(FLock);
    // The chosen session becomes the running handle, the one RequestDownloadCancellation
    // interrupts. A session not yet opened makes both the handle and the result null.
    FRunningHandle = this->*session;
    return FRunningHandle;
}

void TFileDownloadThread::SetRunningSession(const std::shared_ptr<TInternetSession>& session)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRunningHandle = session;
}

bool TFileDownloadThread::CancelSeen()
{
    // Termination counts as a cancellation, and either marks the results cancelled.
    if (FCancelRequested.load(std::memory_order_acquire) == 0 && !Terminated())
        return false;
    FResults.FCancelled = 1;
    return true;
}

void TFileDownloadThread::ApplyStoredPassword(TURL& url) const
{
    // With authentication off, any user info is removed from the address, whether stored or not.
    if (!FJobOptions.JobOptions.AllowAuthentication) {
        url.ClearUserInfo();
        return;
    }
    // A user name already in the address wins over stored ones.
    if (!url.GetUserName().empty())
        return;
    // A stored password for the site first, then the starting address's own credentials for
    // its scheme, host and port.
    TPasswordManager* passwords = TPasswordManager::Instance();
    TPasswordRec rec;
    // The start address's login is asked for only when no stored password matches.
    if ((passwords && passwords->FindPasswordFor(url, rec)) ||
        Filter().FindStartAddressLogin(url, rec.Username, rec.Password))
        url.SetUserAndPassword(rec.Username, rec.Password);
}

void TFileDownloadThread::RecordLastError()
{
    const uint32_t code = GetLastErrorCode();
    // An extended error carries the server's own answer, so it is kept as a status code and text.
    // Any other error is kept as an error code.
    if (code == errc::InternetExtendedError) {
        FResults.FStatusValid = 1;
        FResults.FStatusCode = static_cast<int32_t>(GetLastResponseError());
        FResults.FStatusText = GetLastResponseText();
    } else {
        FResults.FErrorCodeValid = 1;
        FResults.FErrorCode = code;
    }
}

bool TFileDownloadThread::WaitForFilenameOrCancellation()
{
    // Set with the notifier, so the dispatcher learns that a name is wanted.
    SetState(DL_WAITING_FOR_NAME);
    for (;;) {
        // The answer is checked before the cancellation, so an answer already given wins over a
        // later cancel.
        const uint8_t answer = FAnswer.load(std::memory_order_acquire);
        if (answer != ANSWER_NONE)
            return answer == ANSWER_GO;
        if (CancelSeen()) {
            LogMessage("Cancelled WaitForFilenameOrCancellation");
            return false;
        }
        // The predicate covers all three conditions, so a Set that comes between the checks above
        // and the wait is not lost.
        FEvent.Wait([this] {
            return FAnswer.load(std::memory_order_acquire) != ANSWER_NONE ||
                   FCancelRequested.load(std::memory_order_acquire) != 0 || Terminated();
        });
    }
}

bool TFileDownloadThread::ThroughLinkInDestination(const std::string& name, const std::string& routine)
{
    // Looks for a symbolic link on the path below the destination. One that is found is reported
    // as access denied in the results.
    if (!LinkBelowFolder(Filter().DestinationPath(), name))
        return false;
    LogEvent(etWarning, "Symbolic link on the way to " + name + " in the destination: nothing written through it",
             routine, kUnit);
    SetLastErrorCode(errc::AccessDenied);
    RecordLastError();
    return true;
}

bool TFileDownloadThread::DropPartFile(const std::string& routine)
{
    return DropPartFileOf(FLocalFileName, routine);
}

bool TFileDownloadThread::DropPartFileOf(const std::string& base, const std::string& routine, bool madeNow)
{
    // A link at a working name itself is the user's, which WorkingFilesAreOwn tells.
    if (ThroughLinkInDestination(FolderOf(base), routine))
        return false;
    // Files at the working names are deleted only if they are the program's, unless this download
    // made them.
    if (!madeNow && !WorkingFilesAreOwn(base))
        return true;
    // The body goes before its record: a body is never left without the record that makes it
    // the program's.
    return DeleteIfExists(PartFileName(base), routine) && DeleteIfExists(PartRecordName(base), routine);
}

bool TFileDownloadThread::DeleteIfExists(const std::string& name, const std::string& routine)
{
    if (ThroughLinkInDestination(name, routine))
        return false;
    // A file that is missing counts as deleted.
    if (!SafeFileExists(name) || SafeDeleteFile(name))
        return true;
    LogAPIError("DeleteFile " + name, routine, kUnit);
    RecordLastError();
    return false;
}

// ---- Finishing a body -----------------------------------------------------------------------

void TFileDownloadThread::FinishFileDownload(TInternetSession& session, int64_t resumeOffset, int64_t bodyLength,
                                            bool keepPartOnFailure, TFileTime lastModified, int64_t acceptedSize,
                                            const TPartRecord* record)
{
    // The working base starts as the local name and may change below, when a new body is begun.
    FWorkBase = FLocalFileName;
    FProgress.FResumeOffset.store(0);
    FProgress.FBytesReceived.store(0);
    FProgress.FValid.store(1);
    bool written = false;
    // An unfinished body stays only when it can be continued, or when it cannot be touched.
    bool leavePart = false;
    // The working files were made or taken over by this download: they are the program's even
    // when a failed write of the record left the body without it.
    bool madeNow = false;
    // reserved starts with the bytes the filter accepted. ReserveReceivedBytes updates it as data
    // arrives, and it goes back to EndAcceptedDownload at the end.
    int64_t reserved = acceptedSize;
    try {
        const std::string folder = FolderOf(FLocalFileName);
        // A link at a working name is a file of the user's (WorkingBaseFor passes it over).
        if (ThroughLinkInDestination(FLocalFileName, "FinishFileDownload")) {
            leavePart = true;  // nothing is written or deleted through a link
        } else if (FileKindNoFollow(FLocalFileName) == S_IFDIR) {
            LogEvent(etWarning, "A folder has the name " + FLocalFileName + ": the file cannot be written",
                     "FinishFileDownload", kUnit);
            SetLastErrorCode(errc::DirectoryNotSupported);
            RecordLastError();
        } else if (!SafeForceDirectories(folder)) {
            LogAPIError("ForceDirectories " + folder, "FinishFileDownload", kUnit);
            RecordLastError();
        } else if (resumeOffset == 0 && (FWorkBase = WorkingBaseFor(FLocalFileName)).empty()) {
            // A new body goes where the working files are the program's: files of the user's at
            // the local name's working names stay as they are.
            LogEvent(etWarning, "Files not the program's take every working name of " + FLocalFileName + ": not written",
                     "FinishFileDownload", kUnit);
            SetLastErrorCode(errc::AlreadyExists);
            RecordLastError();
            leavePart = true;
        } else if (resumeOffset == 0 && !WritePartRecord(FWorkBase, WholeBodyRecord(FURL.GetURLWithoutUserInfo()))) {
            // The record comes first: a body without it would not be known as the program's.
            SetLastErrorFromErrno(errno);
            LogAPIError("CreateFile " + PartRecordName(FWorkBase), "FinishFileDownload", kUnit);
            RecordLastError();
            leavePart = true;
        } else {
            madeNow = true;
            const std::string part = PartFileName(FWorkBase);
            // O_NOFOLLOW refuses a link at the part name itself. Without O_TRUNC an existing part
            // keeps its bytes until CutToLength sets the length.
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            TFileCloser closer(fd);
            // Resuming at 1000, the file is cut to 1000 bytes and written from its end. A new body
            // is emptied to 0.
            bool opened = fd >= 0 && CutToLength(fd, resumeOffset) && ::lseek(fd, 0, SEEK_END) >= 0;
            // The version follows the emptied body, so it never names what the body held before. A
            // body at another base is fetched whole.
            const TPartRecord* toRecord = resumeOffset == 0 && FWorkBase == FLocalFileName ? record : nullptr;
            bool recorded = false;
            if (!opened) {
                SetLastErrorFromErrno(errno);
                LogAPIError("CreateFile " + part, "FinishFileDownload", kUnit);
                RecordLastError();
                leavePart = true;
            } else {
                FProgress.FResumeOffset.store(resumeOffset);
                FProgress.FBytesReceived.store(resumeOffset);
                // endAt caps what may arrive: resuming at 1000 with 500 bytes announced allows up
                // to byte 1500. An unknown length (0) sets no cap.
                const int64_t endAt = bodyLength > 0 ? resumeOffset + bodyLength : 0;
                bool lastReadOk = ReadFileFromWininetHandle(session, fd, reserved, endAt, toRecord, &recorded);
                // A failed close is reported only when the reads went well, so an earlier read
                // error stays the one recorded.
                if (!closer.Close() && lastReadOk) {
                    SetLastErrorFromErrno(errno);
                    LogAPIError("CloseHandle " + part, "FinishFileDownload", kUnit);
                    RecordLastError();
                    lastReadOk = false;
                }
                // Counts this response's bytes only; the resumed part is not included.
                const int64_t bodyBytes = FProgress.FBytesReceived.load() - resumeOffset;
                // Past the job's time or refused by size while arriving, the body is not whole.
                bool complete = lastReadOk && !FResults.FCancelled && FResults.FFilterCode == FILTER_ACCEPTED;
                // A body that ends short of its announced length is treated as a dropped
                // connection.
                if (complete && bodyLength > 0 && bodyBytes != bodyLength) {
                    LogEvent(etWarning,
                             "Body of " + FURL.GetURLWithoutUserInfo() + " ended after " + std::to_string(bodyBytes) +
                                 " of " + std::to_string(bodyLength) + " bytes",
                             "FinishFileDownload", kUnit);
                    SetLastErrorCode(errc::InternetConnectionAborted);
                    RecordLastError();
                    complete = false;
                }
                // A decoded body's size is known only now.
                if (complete && session.BodyCoding() == TInternetSession::TBodyCoding::Decoded) {
                    const uint8_t sizeCode = Filter().CheckDecodedSize(FProgress.FBytesReceived.load(), FDepth);
                    if (sizeCode != FILTER_ACCEPTED) {
                        FResults.FFilterCode = sizeCode;
                        complete = false;
                    }
                }
                // Only a body whose version is recorded is continued: a new one that stayed short,
                // or one at another base, is fetched whole again.
                const bool hasRecord = resumeOffset > 0 || recorded;
                if (complete) {
                    // The body is moved before its record goes: it is never left without it.
                    if (ReplaceFile(part, FLocalFileName)) {
                        KeepServerFileTime(lastModified);
                        written = true;
                        // The record goes only once the body is in place. A failed delete is
                        // recorded, but the file still counts as written.
                        DeleteIfExists(PartRecordName(FWorkBase), "FinishFileDownload");
                    } else {
                        LogAPIError("MoveFile " + part, "FinishFileDownload", kUnit);
                        RecordLastError();
                    }
                }
                // A body refused by its size is not worth continuing.
                const bool refusedBySize =
                    FResults.FFilterCode == FILTER_FILE_SIZE || FResults.FFilterCode == FILTER_JOB_SIZE;
                // A part stays only when the body is incomplete, the caller wants parts kept, its
                // version is recorded and the size filter did not refuse it.
                leavePart = !complete && keepPartOnFailure && hasRecord && !refusedBySize;
            }
        }
        // Whatever is neither written nor meant to stay is removed. madeNow lets this download
        // remove working files it made even if they lack their record.
        if (!written && !leavePart)
            DropPartFileOf(FWorkBase, "FinishFileDownload", madeNow);
    } catch (const std::exception& e) {
        // The exception is recorded, and the status and size steps below still run.
        FResults.FExceptionText = e.what();
        FResults.FExceptionRaised = 1;
        LogEvent(etException, e.what(), "FinishFileDownload " + PartFileName(FWorkBase), kUnit);
    }
    FResults.FFileWritten = written ? 1 : 0;
    if (written) {
        // A written file with no status, such as one fetched by FTP, is reported as 200 OK.
        if (!FResults.FStatusValid) {
            FResults.FStatusValid = 1;
            FResults.FStatusCode = 200;
            FResults.FStatusText = "OK";
        }
    }
    // Runs on every path, after an exception as well, with the bytes received and whether the file
    // was written.
    Filter().EndAcceptedDownload(reserved, FProgress.FBytesReceived.load(), written);
}

bool IsUsableServerFileTime(TFileTime serverTime, TFileTime now)
{
    // A time before kEarliestServerFileTime, or later than now, is not used.
    return serverTime >= kEarliestServerFileTime && serverTime <= now;
}

void TFileDownloadThread::KeepServerFileTime(TFileTime serverTime)
{
    // Linux keeps no settable creation time: the server's time becomes the last-write time, which
    // an update run sends back as If-Modified-Since.
    if (IsUsableServerFileTime(serverTime, CurrentFileTime()))
        SetExistingFileDate(FLocalFileName, serverTime, serverTime);
}

bool TFileDownloadThread::ReadFileFromWininetHandle(TInternetSession& session, int fd, int64_t& reserved,
                                                    int64_t endAt, const TPartRecord* record, bool* recorded)
{
    FProgress.FElapsedMs.store(0);
    FProgress.FValid.store(1);
    // Nothing waits for this state: the dispatcher is not woken for it.
    FState.store(DL_RUNNING, std::memory_order_release);
    // Elapsed time is taken on the steady clock, so changes to the wall clock do not affect it.
    const auto start = std::chrono::steady_clock::now();
    char block[kReadBlock];
    for (;;) {
        size_t count = 0;
        const bool ok = session.ReadData(block, sizeof block, count);
        // Checked after each read, so an interrupted read ends here. The read's own result is
        // returned, and FCancelled makes the caller treat the body as incomplete.
        if (FCancelRequested.load(std::memory_order_acquire) != 0 || Terminated()) {
            FResults.FCancelled = 1;
            LogMessage("Cancelled ReadFileFromWininetHandle");
            return ok;
        }
        if (!ok) {
            LogAPIError("InternetReadFile", "ReadFileFromWininetHandle", kUnit);
            RecordLastError();
            return false;
        }
        // Zero bytes read means the body has ended.
        if (count == 0)
            return true;
        // Counted before it is written: nothing past the limits reaches the disk.
        const int64_t grown = FProgress.FBytesReceived.load() + static_cast<int64_t>(count);
        // With endAt 1500 and 1400 bytes so far, a 200-byte block makes 1600, and the response is
        // refused before any of that block is written.
        if (endAt > 0 && grown > endAt) {
            LogEvent(etWarning,
                     "Body of " + FURL.GetURLWithoutUserInfo() + " runs past its end at byte " + std::to_string(endAt),
                     "ReadFileFromWininetHandle", kUnit);
            SetLastErrorCode(errc::HttpInvalidServerResponse);
            RecordLastError();
            return false;
        }
        // The filter may refuse the body by file or job size. The read then returns true with that
        // code in the results, which FinishFileDownload takes as incomplete.
        const uint8_t sizeCode = Filter().ReserveReceivedBytes(reserved, grown, FDepth);
        if (sizeCode != FILTER_ACCEPTED) {
            FResults.FFilterCode = sizeCode;
            LogEvent(etWarning,
                     "Refused " + FURL.GetURLWithoutUserInfo() + " by its size: more than " +
                         std::to_string(grown - static_cast<int64_t>(count)) + " bytes",
                     "ReadFileFromWininetHandle", kUnit);
            return true;
        }
        if (!WriteAll(fd, block, count)) {
            SetLastErrorFromErrno(errno);
            LogAPIError("WriteFile " + PartFileName(FWorkBase), "ReadFileFromWininetHandle", kUnit);
            RecordLastError();
            return false;
        }
        // Progress counts a block only after it is on disk.
        const int64_t received = FProgress.FBytesReceived.fetch_add(static_cast<int64_t>(count)) +
                                 static_cast<int64_t>(count);
        // The version record is written once, when kRecordedBodySize bytes are in the file, and
        // record is then cleared so it is not written again. A body that stays shorter has no
        // record and is not continued.
        if (record != nullptr && received >= kRecordedBodySize) {
            const bool saved = WritePartRecord(FWorkBase, *record);
            if (recorded != nullptr)
                *recorded = saved;
            if (!saved)
                LogEvent(etWarning,
                         "Cannot record the version of " + PartFileName(FWorkBase) +
                             ": an unfinished body is fetched anew",
                         "ReadFileFromWininetHandle", kUnit);
            record = nullptr;
        }
        FProgress.FElapsedMs.store(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        // Checked after each block. The bytes already written stay in the part, and the time code
        // makes the body incomplete.
        if (Filter().IsJobTimeOver()) {
            FResults.FFilterCode = FILTER_JOB_TIME;
            return true;
        }
    }
}

uint8_t ParseKindOf(const TURL& url, const std::string& mimeType, const std::string& localName)
{
    const std::string localExt = LowerCaseExtension(localName);
    const std::string urlExt = AsciiLowerCase(url.GetPathExtension());
    // The address's tests with the MIME type come first. Then the local name's extension, or the
    // address's, decides in lower case, so a ".html" file whose type fits neither test is still
    // read as a page.
    if (url.IsHTML(mimeType))
        return PARSE_KIND_PAGE;
    if (url.IsCSS(mimeType))
        return PARSE_KIND_STYLE_SHEET;
    if (localExt == ".htm" || localExt == ".html" || urlExt == ".htm" || urlExt == ".html")
        return PARSE_KIND_PAGE;
    if (localExt == ".css" || urlExt == ".css")
        return PARSE_KIND_STYLE_SHEET;
    // 0 means the file is not parsed.
    return 0;
}

void TFileDownloadThread::DetermineParseKind()
{
    // Both fields are cleared first, so every early return leaves the file unparsed.
    FResults.FParseable = 0;
    FResults.FParseKind = 0;
    // Only a current copy on disk is parsed: after an error answer, say, an old one is stale
    // and its links are not followed.
    const uint8_t code = FResults.FFilterCode;
    if (!FResults.LocalFileIsCurrent())
        return;
    const uint8_t kind = ParseKindOf(FURL, FResults.FMimeType, FLocalFileName);
    if (kind == 0)
        return;
    FResults.FParseable = 1;
    FResults.FParseKind = kind;
    // The start page is read whatever the lists say, as it is fetched whatever they say.
    if (FJobOptions.JobOptions.ApplyParsingFilter && code == FILTER_PREVIOUSLY_DOWNLOADED && FDepth >= 0 &&
        Filter().CheckLocalFileForParsing(FLocalFileName, FDepth, kind == PARSE_KIND_PAGE) != FILTER_ACCEPTED) {
        FResults.FParseable = 0;
        LogMessage("Skipped parsing " + FURL.GetURLWithoutUserInfo());
    }
}
