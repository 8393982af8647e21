#include "ui/queue/JobStatus.h"

#include "engine/messages/SpiderOutputMsgTypes.h"
#include "platform/ErrorCodes.h"
#include "ui/common/UIStrings.h"

namespace {

const int kStatusStringIds[] = {162, 163, 164, 167, 168, 166, 169, 165};

}  // namespace

QString JobStatusText(int32_t status)
{
    if (status < 0 || status > 7)
        return "?";
    return QUIString(kStatusStringIds[status]);
}

QString JobTroubleText(int trouble, const QString& folder)
{
    int id = 0;
    switch (trouble) {
    case RUN_DISK_FULL: id = 1012; break;
    case RUN_NO_START_PAGE: id = 1013; break;
    case RUN_INDEX_NOT_SAVED: id = 1014; break;
    default: return QString();
    }
    return QReplaceFirst(QUIString(id), "XXX", folder);
}

bool IsEndedStatus(int32_t status)
{
    return status == jsComplete || status == jsStopped || status == jsAborted || status == jsError ||
           status == jsCompleteWithConnectionErrors;
}

void TJobEndRule::Reset()
{
    FFilesWritten = 0;
    FPreviouslyDownloadedSeen = false;
    FConnectionFailureSeen = false;
    outcome_ = TRunOutcome();
    trouble_ = RUN_COPIED;
}

void TJobEndRule::Note(const TSpiderOutputMsg& report)
{
    outcome_.Note(report);
    if (report.FMsgType == OUTMSG_DOWNLOAD_ENDED) {
        const TFileDownloadResults& r = report.FDownload.FResults;
        OnDownloadEnded(r.FFileWritten != 0, r.FFiltered != 0, r.FFilterCode, r.FErrorCodeValid != 0, r.FErrorCode);
    } else if (report.FMsgType == OUTMSG_JOB_ENDED) {
        // A stopped, cancelled or failed job is told by its end code alone.
        const int status = outcome_.ExitStatus();
        trouble_ = status == RUN_DISK_FULL || status == RUN_NO_START_PAGE || status == RUN_INDEX_NOT_SAVED
                       ? status
                       : RUN_COPIED;
    }
}

void TJobEndRule::OnDownloadEnded(bool fileWritten, bool filtered, uint8_t filterCode, bool errorCodeValid,
                                  int32_t errorCode)
{
    if (fileWritten)
        ++FFilesWritten;
    if (filtered && filterCode == 14)
        FPreviouslyDownloadedSeen = true;
    if (errorCodeValid &&
        (errorCode == static_cast<int32_t>(errc::InternetTimeout) ||
         errorCode == static_cast<int32_t>(errc::InternetCannotConnect) ||
         errorCode == static_cast<int32_t>(errc::InternetConnectionAborted) ||
         errorCode == static_cast<int32_t>(errc::InternetConnectionReset)))
        FConnectionFailureSeen = true;
}

int32_t TJobEndRule::EndStatus(int32_t endCode) const
{
    switch (endCode) {
    case JOB_END_COMPLETED:
        // A file that could not be written is a failure even when none was written before it.
        if (trouble_ == RUN_DISK_FULL || trouble_ == RUN_INDEX_NOT_SAVED)
            return jsError;
        if (FFilesWritten <= 0 && !FPreviouslyDownloadedSeen)
            return jsStopped;
        if (trouble_ != RUN_COPIED)
            return jsError;
        return FConnectionFailureSeen ? jsCompleteWithConnectionErrors : jsComplete;
    case JOB_END_STOPPED: return jsStopped;
    case JOB_END_CANCELLED: return jsAborted;
    default: return jsError;
    }
}

