#pragma once
// The status of a queued job, and the rule that turns a job's end report into one. The queue,
// the window caption and the job report all take a finished job's status from this rule.
#include "engine/messages/RunOutcome.h"

#include <QString>

#include <cstdint>

enum TJobStatus : int32_t {
    jsQueued = 0,
    jsBusy = 1,
    jsComplete = 2,
    jsStopped = 3,
    jsAborted = 4,
    jsError = 5,
    jsPaused = 6,
    jsCompleteWithConnectionErrors = 7,
};

// The status column's text: "?" for a value outside 0-7.
QString JobStatusText(int32_t status);
bool IsEndedStatus(int32_t status);  // Complete, Stopped, Aborted, Error, CompleteWithConnectionErrors

// What a user is told of a copy that failed so (TJobEndRule::Trouble()); empty for RUN_COPIED.
QString JobTroubleText(int trouble, const QString& folder);

// What the running job's download reports decide about its end status.
class TJobEndRule {
public:
    void Reset();
    void OnDownloadEnded(bool fileWritten, bool filtered, uint8_t filterCode, bool errorCodeValid, int32_t errorCode);
    // Takes every report of the running job: downloads as above, and what tells a copy from a
    // failure (a full disk, a start page that is not in the copy, an index not written).
    void Note(const TSpiderOutputMsg& report);
    // The status for a job-ended report with this end code. A completed run ends in Error on a
    // full disk or an index not written, and, when it wrote or found files, without its start page.
    int32_t EndStatus(int32_t endCode) const;
    // Once the ended report of a completed job was noted: RUN_DISK_FULL, RUN_NO_START_PAGE or
    // RUN_INDEX_NOT_SAVED when the copy failed so, else RUN_COPIED.
    int Trouble() const { return trouble_; }
    // Why the job ended in error, as the engine told it; empty when it did not.
    const std::string& EndText() const { return outcome_.EndText(); }

    int32_t FFilesWritten = 0;
    // Some file of the job was found already on disk (refused as previously downloaded): a
    // run that wrote nothing new found its files and did not stop short.
    bool FPreviouslyDownloadedSeen = false;
    bool FConnectionFailureSeen = false;

private:
    TRunOutcome outcome_;
    int trouble_ = RUN_COPIED;
};

