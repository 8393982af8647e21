#include "engine/messages/RunOutcome.h"

#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"

namespace {

bool TellsOfFullDisk(const std::string& errorText)
{
    static const std::string diskFull = SystemErrorMessage(errc::DiskFull);
    return !diskFull.empty() && errorText.find(diskFull) != std::string::npos;
}

// Why a download wrote no file, in words, with its address.
std::string HowDownloadEnded(const TFileDownloadMsg& download)
{
    const TFileDownloadResults& r = download.FResults;
    std::string how;
    if (r.FFiltered || r.FFilterCode != 0)
        how = "refused by the job's rules (filter " + std::to_string(r.FFilterCode) + ")";
    else if (r.FResult == DL_RESULT_EXCEPTION && !r.FExceptionText.empty())
        how = r.FExceptionText;
    else if (r.FErrorCodeValid) {
        const std::string text = SystemErrorMessage(static_cast<uint32_t>(r.FErrorCode));
        how = "error " + std::to_string(r.FErrorCode) + (text.empty() ? "" : " (" + text + ")");
    } else if (r.FStatusCode != 0)
        how =
            "the server answered " + std::to_string(r.FStatusCode) + (r.FStatusText.empty() ? "" : " " + r.FStatusText);
    else
        how = "nothing written";
    return download.FURL.GetURLWithoutUserInfo() + ": " + how;
}

}  // namespace

void TRunOutcome::Note(const TSpiderOutputMsg& report)
{
    switch (report.FMsgType) {
    case OUTMSG_DOWNLOAD_ENDED: {
        const TFileDownloadResults& r = report.FDownload.FResults;
        // The first download is the start page's; a redirect it followed hands that on.
        if (!startTold_) {
            const std::string address = report.FDownload.FURL.GetURLWithoutUserInfo();
            if (startAddress_.empty() || address == startAddress_) {
                startTold_ = !(r.FRedirectAdded && r.FRedirectURL.IsValid());
                startAddress_ = startTold_ ? address : r.FRedirectURL.GetURLWithoutUserInfo();
                if (startTold_ && !r.FFileWritten)
                    startFailure_ = HowDownloadEnded(report.FDownload);
            }
        }
        diskFull_ = diskFull_ || (r.FErrorCodeValid && r.FErrorCode == static_cast<int32_t>(errc::DiskFull)) ||
                    (r.FResult == DL_RESULT_EXCEPTION && TellsOfFullDisk(r.FExceptionText));
        break;
    }
    case OUTMSG_WRITE_ENDED:
        diskFull_ = diskFull_ ||
                    (report.FReadWrite.FStatus == RW_STATUS_ERROR && TellsOfFullDisk(report.FReadWrite.FErrorText));
        break;
    case OUTMSG_JOB_ENDED:
        ended_ = true;
        endCode_ = report.FResultCode;
        startPage_ = report.FStartPageFile;
        indexSaved_ = report.FIndexSaved;
        endText_ = report.FEndText;
        break;
    default:
        break;
    }
}

int TRunOutcome::ExitStatus() const
{
    if (ended_ && (endCode_ == JOB_END_ERROR || endCode_ == JOB_END_CANCELLED || endCode_ == JOB_END_STOPPED))
        return endCode_;
    if (diskFull_)
        return RUN_DISK_FULL;
    // The start page is named only when its file was written; it must still be there.
    if (!ended_ || startPage_.empty() || !IsPlainFileNoFollow(startPage_))
        return RUN_NO_START_PAGE;
    // A copy whose index is missing or stale fetches again, or misses changes, on its next run.
    if (!indexSaved_)
        return RUN_INDEX_NOT_SAVED;
    return endCode_ == JOB_END_COMPLETED ? RUN_COPIED : RUN_ERROR;
}

std::string TRunOutcome::Cause() const
{
    switch (ExitStatus()) {
    case RUN_COPIED:
        return {};
    case RUN_STOPPED:
        return indexSaved_ ? "the job was stopped before its end; the copy's index was written"
                           : "the job was stopped before its end, and the copy's index could not be written";
    case RUN_CANCELLED:
        return "the job was cancelled";
    case RUN_DISK_FULL:
        return "a file could not be written: the disk is full";
    case RUN_NO_START_PAGE:
        if (!ended_)
            return "the job did not end";
        return "the start page is not in the copy" + (startFailure_.empty() ? std::string() : ": " + startFailure_);
    case RUN_INDEX_NOT_SAVED:
        return "the index of the copy could not be written: the next run cannot tell what the copy holds";
    default:
        return endText_.empty() ? "the job ended in error" : endText_;
    }
}
