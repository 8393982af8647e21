// The FTP download of TFileDownloadThread: directly, or through an HTTP proxy.
#include "engine/crawl/DownloadThread.h"

#include "engine/services/AppTraceLog.h"
#include "engine/crawl/CopyIndex.h"
#include "engine/crawl/JobDownloadFilter.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/InternetSession.h"
#include "platform/TextUtils.h"

namespace {

const char* const kUnit = "DownloadThread";

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && SameTextIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Goes in this order: take the session, wait for the local name, skip a copy already on disk, then
// choose the route. The copy is skipped only when updates are off and FetchWholeForLinks says the
// copy need not be fetched again for its links.
void TFileDownloadThread::DownloadFTPFile()
{
    std::shared_ptr<TInternetSession> session = TakeSession(&TFileDownloadThread::FFTPSession);
    // Without a session, only the last error code is recorded and the filter code stays as it was.
    if (!session) {
        FResults.FErrorCode = GetLastErrorCode();
        FResults.FErrorCodeValid = 1;
        return;
    }
    // FTP knows no MIME type: the name is asked for at once.
    if (!WaitForFilenameOrCancellation()) {
        // Only a skip answer marks the result; a failed wait with any other answer leaves it
        // unmarked.
        if (FAnswer.load(std::memory_order_acquire) == ANSWER_SKIP)
            FResults.FFilterCode = FILTER_SKIPPED;
        return;
    }
    if (FLocalFileName.empty()) {
        LogEvent(etWarning, "No local file name for " + FURL.GetURLWithoutUserInfo(), "DownloadFTPFile", kUnit);
        return;
    }
    if (ThroughLinkInDestination(FLocalFileName, "DownloadFTPFile"))
        return;
    TCopyIndexEntry indexed;
    // The index entry is passed on only when found, so FetchWholeForLinks sees a null entry for an
    // address the index does not know.
    const bool inCopy = Filter().FindInCopy(FURL, indexed);
    if (SafeFileExists(FLocalFileName) && !FJobOptions.JobOptions.UpdateOldFiles &&
        !FetchWholeForLinks(FLocalFileName, inCopy ? &indexed : nullptr)) {
        FResults.FFilterCode = FILTER_PREVIOUSLY_DOWNLOADED;
        return;
    }
    const TProxyServerInfo& proxy = FJobOptions.FTPProxy;
    const bool gateway = ProxyInUse(proxy) && StartsWithNoCase(TrimText(proxy.Address), "ftp://");
    if (gateway)
        LogEvent(etWarning, "FTP gateway proxy " + proxy.Address + " not supported; fetching directly",
                 "DownloadFTPFile", kUnit);
    // Only a proxy in use that is not a gateway gets the proxied route.
    if (!ProxyInUse(proxy) || gateway)
        DownloadFTPNoProxy(*session);
    else
        DownloadFTPCERNProxy(*session);
}

void TFileDownloadThread::DownloadFTPNoProxy(TInternetSession& session)
{
    TURL url;
    url.Assign(FURL);
    // The stored password goes into a copy of the address, so FURL itself keeps no credentials
    // from it.
    ApplyStoredPassword(url);
    if (CancelSeen())
        return;
    TFtpRequest request;
    request.Host = url.GetHostName();
    request.Port = url.GetPort();
    request.Path = url.GetURLPath();
    request.Username = url.GetUserName();
    request.Password = url.GetPassword();
    request.Passive = FJobOptions.JobOptions.UsePassiveFTP;

    TFtpFileInfo info;
    if (!session.FtpFindFile(request, info)) {
        // The error code is read before the logging and recording calls that follow.
        const uint32_t code = GetLastErrorCode();
        LogAPIError("FtpFindFirstFile " + request.Path, "DownloadFTPFile", kUnit);
        RecordLastError();
        CancelSeen();
        // With NoMoreFiles, the result reports a 550 status instead of an error code, and the
        // error flag is cleared.
        if (code == errc::NoMoreFiles) {
            FResults.FErrorCodeValid = 0;
            FResults.FErrorCode = 0;
            FResults.FStatusValid = 1;
            FResults.FStatusCode = 550;
            FResults.FStatusText = "File Not Found";
        }
        return;
    }
    // A server without a write time gives 0.
    const TFileTime serverTime = info.LastWriteTime > 0 ? FileTimeFromUtc(info.LastWriteTime) : 0;

    // FTP always starts afresh.
    if (!DropPartFile("DownloadFTPFile"))
        return;
    // With serverTime 0, any readable local date passes. The size alone then decides: a local 1024
    // bytes against a server's 1024 keeps the copy. An unknown server size of -1 never does.
    if (SafeFileExists(FLocalFileName)) {
        // UpdateOldFiles is on, or the copy is a page no index of the copy records: keep a copy
        // that is as new as the server's and of its size.
        TFileTime creation = 0, lastWrite = 0;
        int64_t size = -1;
        if (GetExistingFileDate(FLocalFileName, creation, lastWrite) && ThreadSafeFileByteSize(FLocalFileName, size) &&
            info.Size >= 0 && size == info.Size && lastWrite >= serverTime) {
            FResults.FFilterCode = FILTER_PREVIOUSLY_DOWNLOADED;
            return;
        }
        // The old copy is replaced only once the new one is complete.
    }

    // An unknown or empty size becomes 0, so the filter and progress see "no size" instead of a
    // negative one.
    const int64_t size = info.Size > 0 ? info.Size : 0;
    FProgress.FExpectedSize.store(size);
    // The type is empty because FTP gives none.
    FResults.FFilterCode = Filter().AcceptDownloadAfterResponse(FURL, std::string(), FDepth, size);
    if (FResults.FFilterCode != FILTER_ACCEPTED)
        return;
    if (!session.FtpOpenFile(request)) {
        LogAPIError("FtpOpenFile " + request.Path, "DownloadFTPFile", kUnit);
        RecordLastError();
        CancelSeen();
        // The download the filter accepted is ended with 0 bytes, as no body arrived.
        Filter().EndAcceptedDownload(size, 0, false);
        return;
    }
    // The offset is 0 because no unfinished body is continued here.
    FinishFileDownload(session, 0, size, false, serverTime, size);
    session.CloseRequest();
}

// Sends the ftp address to the proxy as one request. The answer may or may not be HTTP, and that
// decides which status, length and date are read.
void TFileDownloadThread::DownloadFTPCERNProxy(TInternetSession& session)
{
    TURL url;
    url.Assign(FURL);
    ApplyStoredPassword(url);
    if (CancelSeen())
        return;
    const TCopyJobDownloadOptions& job = FJobOptions.JobOptions;
    TInternetRequest request;
    request.Scheme = "ftp";
    request.Host = url.GetHostName();
    request.Port = url.GetPort();
    request.ObjectName = url.GetURLPath();
    request.Username = url.GetUserName();
    request.Password = url.GetPassword();
    request.AllowCookies = job.AllowCookies;
    request.PassiveFTP = job.UsePassiveFTP;
    // The proxy's credentials answer its challenge, within the one request.
    const TProxyServerInfo& proxy = FJobOptions.FTPProxy;
    request.ProxyUsername = proxy.Username;
    request.ProxyPassword = proxy.Password;
    if (!session.SendHttpRequest(request)) {
        LogAPIError("InternetOpenURL " + FURL.GetURLWithoutUserInfo(), "DownloadFTPCERNProxy", kUnit);
        RecordLastError();
        CancelSeen();
        return;
    }
    const bool viaHttp = session.IsHttpResponse();
    if (viaHttp) {
        // Only the HTTP answer has a status to check; the other route goes straight to the body.
        if (!GetHTTPStatus(session)) {
            session.CloseRequest();
            return;
        }
        // Only the file itself is kept, never a proxy's error page.
        if (FResults.FStatusCode < 200 || FResults.FStatusCode > 299) {
            LogAllHTTPResponseHeaders(session);
            session.CloseRequest();
            return;
        }
    }
    // The unfinished body is dropped on both routes, since this route always fetches from byte 0.
    if (!DropPartFile("DownloadFTPCERNProxy")) {
        session.CloseRequest();
        return;
    }
    int64_t length = 0;
    TFileTime lastModified = 0;
    if (viaHttp) {
        if (!GetHTTPContentLength(session, length)) {
            session.CloseRequest();
            return;
        }
        if (session.BodyCoding() == TInternetSession::TBodyCoding::Decoded)
            length = 0;  // the decoded size is not announced
        lastModified = GetHTTPLastModifiedTime(session);
    } else {
        // A length that cannot be read is treated as unknown, 0, and does not end the download.
        if (!session.QueryContentLength(length))
            length = 0;
    }
    FProgress.FExpectedSize.store(length);
    // This route has no check after the response: the file is counted without a reservation.
    Filter().IncrementFileCount();
    // The last argument is 0, so no announced length is passed on, unlike the direct route.
    FinishFileDownload(session, 0, length, false, lastModified, 0);
    session.CloseRequest();
}
