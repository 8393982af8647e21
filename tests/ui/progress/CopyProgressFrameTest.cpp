/*
 * Drives TCopyProgressFrame with scripted engine reports and checks what it shows, counts and
 * posts back. It also checks the result-text, image and location rules the frame's rows use.
 * TScript builds each report in one shared message. The fixture passes that message to
 * OnSpiderOutput and drains the input queue to see which job commands the frame posted. The tests
 * follow a job through its stages: start, downloads, reads and rewrites, flattening, end, then the
 * report and the views. A later JobStarted on the same frame has to clear what the earlier job
 * left.
 */
#include "engine/messages/FilterCodes.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "tests/common/TempFolder.h"
#include "ui/progress/CopyProgress.h"
#include "ui/progress/CopyProgressModels.h"
#include "ui/progress/CopyProgressRules.h"
#include "ui/progress/ReportViewer.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Builds reports the way the engine fills them.
class TScript {
public:
    // The only message the builders fill. Each builder writes some fields and returns this object
    // by reference. Fields a builder leaves alone keep the values from the previous message, and
    // references taken earlier all alias it. A test must therefore send or check one message
    // before it builds the next.
    TSpiderOutputMsg msg;

    // Only this builder calls Reset, so the job id set here stays in every later message until the
    // next job starts. The start address carries a user name and password, so tests can check that
    // displayed addresses drop them.
    TSpiderOutputMsg& JobStarted(int32_t id, const std::string& name, bool rewrite = true)
    {
        Reset(OUTMSG_JOB_STARTED);
        msg.FJobID = id;
        msg.FJob.JobName = name;
        msg.FJob.RewriteLinks = rewrite;
        msg.FJob.StartingWebAddress.SetFullURL("http://user:pw@example.com/");
        msg.FJob.DestinationFolder = "/tmp/sites";
        return msg;
    }
    // Changes only the type and result code, so the message keeps the job id from the last
    // JobStarted.
    TSpiderOutputMsg& JobEnded(int32_t code)
    {
        msg.FMsgType = OUTMSG_JOB_ENDED;
        msg.FResultCode = code;
        return msg;
    }
    TSpiderOutputMsg& Download(uint8_t type, int32_t number, const std::string& url, const std::string& localFile = "")
    {
        msg.FMsgType = type;
        msg.FDownload = TFileDownloadMsg{};
        msg.FDownload.FDownloadNumber = number;
        msg.FDownload.FURL.SetFullURL(url);
        msg.FDownload.FReferrer.SetFullURL("http://example.com/");
        msg.FDownload.FLocalFile = localFile;
        return msg;
    }
    // Every progress report names the same local file "file.htm". That is why slots hold file.htm
    // and each per-download menu says "Stop downloading file.htm". The fixed 1000 ms elapsed time
    // is shown as "00:01".
    TSpiderOutputMsg& Progress(int32_t number, const std::string& url, int64_t expected, int64_t received,
                               const std::string& mime = "text/html")
    {
        Download(OUTMSG_DOWNLOAD_PROGRESS, number, url, "/tmp/sites/example.com/file.htm");
        msg.FDownload.FProgress.FExpectedSize = expected;
        msg.FDownload.FProgress.FBytesReceived = received;
        msg.FDownload.FProgress.FElapsedMs = 1000;
        msg.FDownload.FProgress.FMimeType = mime;
        msg.FDownload.FProgress.FValid = 1;
        return msg;
    }
    // Sets only kind, number and file. Status, URL, percent and title stay from earlier read or
    // write messages.
    TSpiderOutputMsg& ReadWrite(uint8_t type, uint8_t kind, int32_t number, const std::string& file)
    {
        msg.FMsgType = type;
        msg.FReadWrite.FKind = kind;
        msg.FReadWrite.FNumber = number;
        msg.FReadWrite.FLocalFile = file;
        return msg;
    }
    // The frame adds each report whose flag is true to the download total. A report with the flag
    // false leaves the total unchanged.
    TSpiderOutputMsg& Link(bool isNew)
    {
        msg.FMsgType = OUTMSG_LINK_FOUND;
        msg.FLinkInfo.FNewAddress = isNew;
        return msg;
    }

private:
    // Clears the job id and result code along with setting the type, so a new job does not inherit
    // the previous job's code.
    void Reset(uint8_t type)
    {
        msg.FMsgType = type;
        msg.FJobID = 0;
        msg.FResultCode = 0;
    }
};

// Builds a finished download. A status of 200 gets the text "OK", 404 gets "Not Found" and
// anything else "Other". With 3000 bytes received and a resume offset of 1000, the report counts
// 2000 bytes per written download: two of them sum to the 4000 the scripted test expects.
TSpiderOutputMsg& Ended(TScript& s, int32_t number, const std::string& url, const std::string& file, int32_t status,
                        bool written)
{
    TSpiderOutputMsg& m = s.Download(OUTMSG_DOWNLOAD_ENDED, number, url, file);
    m.FDownload.FResults.FResult = DL_RESULT_FINISHED;
    m.FDownload.FResults.FStatusCode = status;
    m.FDownload.FResults.FStatusText = status == 200 ? "OK" : status == 404 ? "Not Found" : "Other";
    m.FDownload.FResults.FFileWritten = written ? 1 : 0;
    m.FDownload.FProgress.FBytesReceived = 3000;
    m.FDownload.FProgress.FResumeOffset = 1000;
    return m;
}

// No check on the row: callers assert the row count first, or know from earlier steps that the row
// exists.
QString Cell(const TCopyProgressFrame& frame, int row, int column)
{
    return frame.InProgressList()->topLevelItem(row)->text(column);
}

class CopyProgressFrameTest : public ::testing::Test {
protected:
    // The queue is made before the frame, and TearDown releases them in reverse, so the frame
    // never outlives the queue its commands land in.
    void SetUp() override
    {
        queue = std::make_unique<TSpiderInputMessageQueue>();
        frame = std::make_unique<TCopyProgressFrame>();
        // A fixed size gives the list columns a known width for the layout-dependent checks.
        frame->resize(640, 480);
    }
    void TearDown() override
    {
        frame.reset();
        queue.reset();
    }
    // Every message goes to OnSpiderOutput with the same second argument.
    void Send(TSpiderOutputMsg& m) { frame->OnSpiderOutput(m, 1); }
    // Pops the queue until it is empty and returns (type, download number) pairs in posting order.
    // A second call therefore returns only commands posted since the first.
    std::vector<std::pair<uint8_t, int32_t>> Commands()
    {
        std::vector<std::pair<uint8_t, int32_t>> out;
        TSpiderInputMsg m;
        while (queue->PopMessage(m))
            out.emplace_back(m.FMsgType, m.FDownloadNumber);
        return out;
    }

    TTempFolder temp;
    TScript s;
    std::unique_ptr<TSpiderInputMessageQueue> queue;
    std::unique_ptr<TCopyProgressFrame> frame;
};

}  // namespace

TEST(ResultRules, TextsImagesAndLocations)
{
    TTempFolder temp;
    // The file really exists, so the location rules see a written file on disk.
    std::string file = temp / "page.htm";
    WriteTextFile(file, "x");
    TScript s;

    TSpiderOutputMsg& ok = Ended(s, 1, "http://u:p@h/page.htm", file, 200, true);
    EXPECT_EQ(GetResultText(ok, false), "OK");  // a status text that is exactly "OK" stays; "200" would too
    EXPECT_EQ(GetResultImage(ok), riSuccess);
    EXPECT_EQ(GetDisplayLocationForMessage(ok), file);
    // A numeric status text of 200 also reads as "OK".
    ok.FDownload.FResults.FStatusText = "200";
    EXPECT_EQ(GetResultText(ok, false), "OK");
    ok.FDownload.FLocalFile = temp / "gone.htm";
    // A file written and gone already (the flattening moved it) is still named: its move follows.
    EXPECT_EQ(GetDisplayLocationForMessage(ok), temp / "gone.htm");
    ok.FDownload.FResults.FFileWritten = 0;
    EXPECT_EQ(GetDisplayLocationForMessage(ok), "http://h/page.htm");  // no file: the address, no password

    // Passing true appends the referrer in parentheses.
    TSpiderOutputMsg& missing = Ended(s, 2, "http://h/missing.htm", "", 404, false);
    EXPECT_EQ(GetResultText(missing, true), "Not Found (http://example.com/)");
    EXPECT_EQ(GetResultImage(missing), riNotFound);

    // With true, a 201 reads "OK". With false, the raw text is shown, and its CR LF pair becomes a
    // single backslash. The image still counts 201 as a failure.
    TSpiderOutputMsg& partial = Ended(s, 3, "http://h/a", "", 201, false);
    partial.FDownload.FResults.FStatusText = "Created\r\nreally";
    EXPECT_EQ(GetResultText(partial, true), "OK");
    EXPECT_EQ(GetResultText(partial, false), "Created\\really");
    EXPECT_EQ(GetResultImage(partial), riError);  // 201 is not a success for the image

    // Filter code 12 marks an email address. Its location drops the scheme and the query, leaving
    // only the address.
    TSpiderOutputMsg& mail = Ended(s, 4, "mailto:bob@example.com?subject=hi", "", 0, false);
    mail.FDownload.FResults.FFiltered = 1;
    mail.FDownload.FResults.FFilterCode = 12;
    EXPECT_EQ(GetResultText(mail, true), "Email Address (http://example.com/)");
    EXPECT_EQ(GetResultImage(mail), riEmail);
    EXPECT_EQ(GetDisplayLocationForMessage(mail), "bob@example.com");

    // Filter code 6 gives a file-size refusal whose location is the address even though a local
    // file name is set. Filter code 14 gives "Previously Downloaded", and its location is the
    // local file.
    TSpiderOutputMsg& filtered = Ended(s, 5, "http://h/big.zip", "/tmp/sites/h/big.zip", 0, false);
    filtered.FDownload.FResults.FFiltered = 1;
    filtered.FDownload.FResults.FFilterCode = 6;
    EXPECT_EQ(GetResultText(filtered, true), "Filtered: File Size");
    EXPECT_EQ(GetResultImage(filtered), riFiltered);
    EXPECT_EQ(GetDisplayLocationForMessage(filtered), "http://h/big.zip");
    filtered.FDownload.FResults.FFilterCode = 14;
    EXPECT_EQ(GetResultText(filtered, true), "Previously Downloaded");
    EXPECT_EQ(GetDisplayLocationForMessage(filtered), "/tmp/sites/h/big.zip");
    // Neither 0 nor 16 has a text of its own; both fall back to "?".
    EXPECT_EQ(FilteredReasonText(0), "?");
    EXPECT_EQ(FilteredReasonText(16), "?");
    // Every refusal the filter reports, up to the last code, has a text of its own; only the
    // two verdicts that are no refusal have none.
    std::set<int> texts;
    // The walk checks that accepted and skipped map to id 0 and every other code to a non-zero id
    // with a real text. The set keeps only distinct ids, so a set size equal to the refusal count
    // proves no two codes share an id.
    size_t refusals = 0;
    for (int code = kFirstFilterCode; code <= kLastFilterCode; ++code) {
        const int id = FilteredReasonTextId(static_cast<uint8_t>(code));
        if (code == FILTER_ACCEPTED || code == FILTER_SKIPPED) {
            EXPECT_EQ(id, 0) << code;
            continue;
        }
        ++refusals;
        EXPECT_NE(id, 0) << code;
        EXPECT_NE(FilteredReasonText(static_cast<uint8_t>(code)), "?") << code;
        texts.insert(id);
    }
    EXPECT_EQ(texts.size(), refusals);
    // One past the last code has no id.
    EXPECT_EQ(FilteredReasonTextId(static_cast<uint8_t>(kLastFilterCode + 1)), 0);

    // A valid error code overrides the finished result. This one gives the retryable image, the
    // address as location and a text that begins with the code number.
    TSpiderOutputMsg& timeout = Ended(s, 6, "http://h/slow", "/tmp/sites/h/slow", 0, false);
    timeout.FDownload.FResults.FErrorCodeValid = 1;
    timeout.FDownload.FResults.FErrorCode = 12002;
    EXPECT_EQ(GetResultImage(timeout), riRetryable);
    EXPECT_EQ(GetDisplayLocationForMessage(timeout), "http://h/slow");
    EXPECT_EQ(GetResultText(timeout, true).rfind("Error 12002 (", 0), 0u);
    // A refused certificate names the address and says why.
    for (int32_t code : {12045, 12037, 12038, 12169}) {
        timeout.FDownload.FResults.FErrorCode = code;
        EXPECT_EQ(GetDisplayLocationForMessage(timeout), "http://h/slow") << code;
    }
    // This certificate code's text carries the stated reason.
    timeout.FDownload.FResults.FErrorCode = 12045;
    EXPECT_NE(GetResultText(timeout, true).find("certificate is not trusted"), std::string::npos);
    timeout.FDownload.FResults.FErrorCode = 5;  // a system error names the file
    EXPECT_EQ(GetResultImage(timeout), riError);
    EXPECT_EQ(GetDisplayLocationForMessage(timeout), "/tmp/sites/h/slow");

    // An exception shows as "Internal Error" with the exception text in parentheses. A cancelled
    // download reads "Cancelled" and gets the retryable image.
    TSpiderOutputMsg& crashed = Ended(s, 7, "http://h/x", "", 0, false);
    crashed.FDownload.FResults.FResult = DL_RESULT_EXCEPTION;
    crashed.FDownload.FResults.FExceptionText = "boom";
    EXPECT_EQ(GetResultText(crashed, true), "Internal Error (boom)");
    EXPECT_EQ(GetResultImage(crashed), riError);
    crashed.FDownload.FResults.FResult = DL_RESULT_JOB_CANCELLED;
    EXPECT_EQ(GetResultText(crashed, true), "Cancelled");
    EXPECT_EQ(GetResultImage(crashed), riRetryable);

    // A 206 over FTP is not a success for the image.
    TSpiderOutputMsg& ftp = Ended(s, 8, "ftp://h/f.zip", "", 206, false);
    EXPECT_EQ(GetResultImage(ftp), riError);
}

TEST_F(CopyProgressFrameTest, ScriptedJobFillsListsCountersAndReport)
{
    // 1500 bytes on disk, so the read row later shows "1 KB".
    std::string page = temp / "index.htm";
    WriteTextFile(page, std::string(1500, 'x'));

    // A starting job shows the in-progress box, enables Pause and disables the report button until
    // the job ends.
    Send(s.JobStarted(7, "Demo"));
    EXPECT_TRUE(frame->JobRunning());
    EXPECT_TRUE(frame->InProgressGroupBox()->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->PauseButton()->isEnabled());
    EXPECT_FALSE(frame->ShowReportButton()->isEnabled());

    // The start alone counts toward the total and adds a row whose address has the credentials
    // stripped.
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 1, "http://user:pw@example.com/index.htm"));
    EXPECT_EQ(frame->DownloadTotal(), 1);
    ASSERT_EQ(frame->InProgressList()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(*frame, 0, 0), "Downloading");
    EXPECT_EQ(Cell(*frame, 0, 1), "http://example.com/index.htm");

    // 1024 of 2048 bytes shows a size of "2 KB" and "50%". The first slot takes its file name and
    // extension from the reported local file.
    Send(s.Progress(1, "http://example.com/index.htm", 2048, 1024));
    EXPECT_EQ(Cell(*frame, 0, 2), "2 KB");
    EXPECT_EQ(Cell(*frame, 0, 3), "50%");
    EXPECT_EQ(Cell(*frame, 0, 4), "00:01");
    EXPECT_TRUE(frame->CurrentDownloadSlots()[0].InUse);
    EXPECT_EQ(frame->CurrentDownloadSlots()[0].FileName, "file.htm");
    EXPECT_EQ(frame->CurrentDownloadSlots()[0].Extension, ".htm");

    // Two new addresses raise the total from 1 to 3; the repeated one does not.
    Send(s.Link(true));
    Send(s.Link(false));
    Send(s.Link(true));
    EXPECT_EQ(frame->DownloadTotal(), 3);

    // The end removes the row, frees the slot and adds a completed row for the written page.
    Send(Ended(s, 1, "http://example.com/index.htm", page, 200, true));
    EXPECT_EQ(frame->InProgressList()->topLevelItemCount(), 0);
    EXPECT_FALSE(frame->CurrentDownloadSlots()[0].InUse);
    EXPECT_EQ(frame->DownloadsDone(), 1);
    ASSERT_EQ(frame->CompletedFiles().Count(), 1);
    EXPECT_EQ(frame->CompletedFiles().Row(0).Location.toStdString(), page);
    EXPECT_EQ(frame->CompletedFiles().Row(0).Caption, "OK");

    // A file another thread writes: counted, not listed.
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 2, "http://example.com/index.htm"));
    // Filter code 16 counts as done but adds no completed row.
    TSpiderOutputMsg& skipped = Ended(s, 2, "http://example.com/index.htm", page, 0, false);
    skipped.FDownload.FResults.FFiltered = 1;
    skipped.FDownload.FResults.FFilterCode = 16;
    Send(skipped);
    EXPECT_EQ(frame->InProgressList()->topLevelItemCount(), 0);
    EXPECT_EQ(frame->DownloadsDone(), 2);
    EXPECT_EQ(frame->CompletedFiles().Count(), 1);

    // The same location again keeps the first row and counts as one file written; a redirect
    // raises the total.
    TSpiderOutputMsg& again = Ended(s, 3, "http://example.com/", page, 200, true);
    again.FDownload.FResults.FRedirectAdded = 1;
    Send(again);
    EXPECT_EQ(frame->CompletedFiles().Count(), 1);
    EXPECT_EQ(frame->CompletedFiles().Row(0).Caption, "OK");
    EXPECT_EQ(frame->DownloadTotal(), 4);
    // The 404 adds a second row. With four done of four, the bar's tip reads "4 of 4".
    Send(Ended(s, 4, "http://example.com/dir/missing.htm", "", 404, false));
    ASSERT_EQ(frame->CompletedFiles().Count(), 2);
    EXPECT_EQ(frame->CompletedFiles().Row(1).Image, riNotFound);
    EXPECT_EQ(frame->DLProgressBar()->toolTip(), "Download Progress: 4 of 4");

    // Reading and rewriting.
    TSpiderOutputMsg& read = s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 1, page);
    read.FReadWrite.FURL.SetFullURL("http://example.com/index.htm");
    Send(read);
    EXPECT_EQ(Cell(*frame, 0, 0), "Reading");
    EXPECT_EQ(Cell(*frame, 0, 2), "1 KB");
    EXPECT_EQ(frame->RewriteTotal(), 1);
    // A write with the same number is a separate row: FindInProgressRow tells read and write rows
    // apart by kind.
    Send(s.ReadWrite(OUTMSG_WRITE_STARTED, RW_KIND_REWRITE, 1, page));  // same number, other kind
    EXPECT_EQ(frame->FindInProgressRow(1, ipWrite), 1);
    EXPECT_EQ(Cell(*frame, 1, 3), "0");
    // The kind field still holds the rewrite kind from the previous message, yet only the read row
    // moves to 40%, so the message type picks the row.
    s.msg.FReadWrite.FPercent = 40;
    s.msg.FMsgType = OUTMSG_READ_PROGRESS;
    s.msg.FReadWrite.FNumber = 1;
    Send(s.msg);
    EXPECT_EQ(Cell(*frame, 0, 3), "40%");
    EXPECT_EQ(Cell(*frame, 1, 3), "0");
    // A read ending in error changes the page's completed row to an error caption and image. It
    // also adds a site-map leaf under the host node, with the title trimmed and put in
    // parentheses. Data 0 is the key of completed row 0, and the map's root takes the job name.
    TSpiderOutputMsg& readEnd = s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 1, page);
    readEnd.FReadWrite.FStatus = RW_STATUS_ERROR;
    readEnd.FReadWrite.FURL.SetFullURL("http://example.com/index.htm");
    readEnd.FReadWrite.FPageTitle = "  Welcome home  ";
    Send(readEnd);
    EXPECT_EQ(frame->FindInProgressRow(1, ipRead), -1);
    EXPECT_EQ(frame->CompletedFiles().Row(0).Caption, "File Read Error");
    EXPECT_EQ(frame->CompletedFiles().Row(0).Image, riError);
    const TSiteMapNode* leaf = frame->SiteMap().FindNode({"http://example.com", "index.htm"});
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Text(), "index.htm (Welcome home)");
    EXPECT_EQ(leaf->Data, 0);
    EXPECT_EQ(frame->SiteMap().Root()->Name, "Demo");
    // A page met again at a smaller depth is read again, and rewritten once.
    Send(s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 2, page));
    Send(s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 2, page));
    EXPECT_EQ(frame->RewriteTotal(), 1);
    // With rewriting on, the rewrite panel shows and its tip reports done of total.
    Send(s.ReadWrite(OUTMSG_WRITE_ENDED, RW_KIND_REWRITE, 1, page));
    EXPECT_EQ(frame->RewritesDone(), 1);
    EXPECT_EQ(frame->WriteProgressBar()->toolTip(), "Rewrite Progress: 1 of 1");
    EXPECT_TRUE(frame->WriteProgressPanel()->isVisibleTo(frame.get()));
    // After a stop, pages fetched but never read are rewritten as well: the total keeps up.
    for (int32_t n = 2; n <= 3; ++n)
        Send(s.ReadWrite(OUTMSG_WRITE_ENDED, RW_KIND_REWRITE, n, page));
    EXPECT_EQ(frame->RewriteTotal(), 3);
    EXPECT_EQ(frame->WriteProgressBar()->toolTip(), "Rewrite Progress: 3 of 3");

    // Flattening renames completed rows.
    s.msg.FMsgType = OUTMSG_FLATTEN_STARTED;
    Send(s.msg);
    EXPECT_EQ(Cell(*frame, 0, 0), "Flattening");
    // The completed row follows the file to its new path. The in-progress row's address column
    // shows the temp folder as temp.Slash() gives it.
    s.msg.FMsgType = OUTMSG_FILE_MOVED_UP;
    s.msg.FFlattening.FOldPath = page;
    s.msg.FFlattening.FNewPath = temp / "moved.htm";
    Send(s.msg);
    EXPECT_EQ(frame->CompletedFiles().Row(0).Location.toStdString(), temp / "moved.htm");
    EXPECT_EQ(Cell(*frame, 0, 1).toStdString(), temp.Slash());
    // The end of flattening removes its row.
    s.msg.FMsgType = OUTMSG_FLATTEN_ENDED;
    Send(s.msg);
    EXPECT_EQ(frame->InProgressList()->topLevelItemCount(), 0);

    // A stopped job clears the running id to -1, hides the in-progress box, enables the report and
    // disables Pause. FilesDownloaded is 1 because both written downloads had the same location.
    Send(s.JobEnded(JOB_END_STOPPED));
    EXPECT_FALSE(frame->JobRunning());
    EXPECT_EQ(frame->RunningJobID(), -1);
    EXPECT_FALSE(frame->InProgressGroupBox()->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->ShowReportButton()->isEnabled());
    EXPECT_FALSE(frame->PauseButton()->isEnabled());
    const TJobResultsReportData& report = frame->ReportData();
    EXPECT_EQ(report.StatusText, "Stopped");
    EXPECT_EQ(report.FilesDownloaded, 1);
    EXPECT_EQ(report.BytesDownloaded, 4000);  // two downloads of 2000 bytes: resume offsets left out
    EXPECT_EQ(report.Job.JobName, "Demo");
    EXPECT_TRUE(report.EndTime >= report.StartTime);

    // After the job the list sorts, and the tree still finds its row.
    frame->ProcessedFilesListColumnClick(1);  // first sort: descending
    EXPECT_EQ(frame->CompletedFiles().Row(0).Location, "http://example.com/dir/missing.htm");
    EXPECT_EQ(frame->CompletedFiles().RowOfKey(leaf->Data), 1);

    // A new job clears everything.
    Send(s.JobStarted(8, "Next"));
    EXPECT_EQ(frame->CompletedFiles().Count(), 0);
    EXPECT_TRUE(frame->SiteMap().IsEmpty());
    EXPECT_EQ(frame->DownloadTotal() + frame->DownloadsDone() + frame->RewriteTotal() + frame->RewritesDone(), 0);
}

// A completed job ends with full bars: an address counted as new that never reached a download,
// and a page read twice and rewritten once, leave no bar short. A stopped job keeps its counts.
TEST_F(CopyProgressFrameTest, ACompletedJobEndsWithFullBars)
{
    // Both runs share one frame; each JobStarted clears the counters from the run before. When
    // stopped, the download total is 3 (one started plus two new links) and the rewrite total is 2
    // (two pages read). When completed, both totals drop to the counts done, so value equals
    // maximum on both bars.
    for (const int32_t end : {JOB_END_STOPPED, JOB_END_COMPLETED}) {
        Send(s.JobStarted(1, "J"));
        Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 1, "http://h/"));
        Send(Ended(s, 1, "http://h/", "/tmp/sites/h/index.htm", 200, true));
        Send(s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 1, "/tmp/sites/h/index.htm"));
        Send(s.Link(true));
        Send(s.Link(true));
        Send(s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 1, "/tmp/sites/h/index.htm"));
        Send(s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 2, "/tmp/sites/h/a.htm"));
        Send(s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 2, "/tmp/sites/h/a.htm"));
        Send(s.ReadWrite(OUTMSG_WRITE_STARTED, RW_KIND_REWRITE, 1, "/tmp/sites/h/index.htm"));
        Send(s.ReadWrite(OUTMSG_WRITE_ENDED, RW_KIND_REWRITE, 1, "/tmp/sites/h/index.htm"));
        Send(s.JobEnded(end));
        if (end == JOB_END_STOPPED) {
            EXPECT_EQ(frame->DLProgressBar()->toolTip(), "Download Progress: 1 of 3");
            EXPECT_EQ(frame->WriteProgressBar()->toolTip(), "Rewrite Progress: 1 of 2");
            continue;
        }
        EXPECT_EQ(frame->DLProgressBar()->toolTip(), "Download Progress: 1 of 1");
        EXPECT_EQ(frame->WriteProgressBar()->toolTip(), "Rewrite Progress: 1 of 1");
        EXPECT_EQ(frame->DLProgressBar()->value(), frame->DLProgressBar()->maximum());
        EXPECT_EQ(frame->WriteProgressBar()->value(), frame->WriteProgressBar()->maximum());
    }
}

TEST_F(CopyProgressFrameTest, UnknownSizesAndFullSlots)
{
    // Rewriting is off for this job.
    Send(s.JobStarted(1, "J", false));
    // Only the fifth download reports a known size, 4096 bytes. The other four report 0 expected
    // and 12 KB received.
    for (int n = 1; n <= 5; ++n) {
        Send(s.Download(OUTMSG_DOWNLOAD_STARTED, n, "http://h/f" + std::to_string(n)));
        Send(s.Progress(n, "http://h/f" + std::to_string(n), n == 5 ? 4096 : 0, 12 * 1024));
    }
    EXPECT_EQ(Cell(*frame, 0, 2), "");       // size unknown: no size
    EXPECT_EQ(Cell(*frame, 0, 3), "12 KB");  // bytes received instead of a percent
    EXPECT_EQ(Cell(*frame, 0, 4), "");
    // The fifth download found no free slot: its size is written on every progress report.
    EXPECT_EQ(Cell(*frame, 4, 2), "4 KB");
    // Blanking the cell by hand shows that the next progress report writes the size again.
    frame->InProgressList()->topLevelItem(4)->setText(2, "");
    Send(s.Progress(5, "http://h/f5", 4096, 2048));
    EXPECT_EQ(Cell(*frame, 4, 2), "4 KB");
    // A row without a slot gets no menu.
    EXPECT_EQ(frame->BuildInProgressMenu(frame->InProgressList()->topLevelItem(4)), nullptr);

    // A missing row is only logged.
    Send(s.Progress(99, "http://h/none", 10, 5));
    EXPECT_EQ(frame->InProgressList()->topLevelItemCount(), 5);
    // With rewriting off, reads do not count.
    Send(s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 1, "/nonexistent"));
    EXPECT_EQ(frame->RewriteTotal(), 0);
    EXPECT_EQ(Cell(*frame, 5, 2), "?");
}

TEST_F(CopyProgressFrameTest, JobCommandsGoToTheInputQueue)
{
    Send(s.JobStarted(3, "J"));
    // Pause posts a pause command and leaves the button checked.
    frame->PauseButton()->click();
    EXPECT_TRUE(frame->PauseButton()->isChecked());
    frame->StopButtonClick();  // while paused: stop, then resume, and the button comes up
    EXPECT_FALSE(frame->PauseButton()->isChecked());
    // The abort is the fourth command; the check below reads all four in posting order.
    frame->AbortJobMenuItemClick();
    auto commands = Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].first, INMSG_PAUSE_JOB);
    EXPECT_EQ(commands[1].first, INMSG_STOP_JOB);
    EXPECT_EQ(commands[2].first, INMSG_RESUME_JOB);
    EXPECT_EQ(commands[3].first, INMSG_ABORT_JOB);

    // A full queue: nothing more happens, the button keeps its place.
    for (int i = 0; i < TSpiderInputMessageQueue::Capacity; ++i)
        queue->PostPauseJob(3);
    frame->PauseButton()->setChecked(true);
    frame->StopButtonClick();
    EXPECT_TRUE(frame->PauseButton()->isChecked());
    // Ends the job as cancelled.
    Send(s.JobEnded(JOB_END_CANCELLED));
}

TEST_F(CopyProgressFrameTest, PerDownloadMenuActsOnItsOwnDownload)
{
    Send(s.JobStarted(4, "J"));
    // Three downloads: 11 with an empty MIME type, 12 a zip and 13 an HTML page.
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 11, "http://h/a"));
    Send(s.Progress(11, "http://h/a", 100, 10, ""));
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 12, "http://h/b.zip"));
    Send(s.Progress(12, "http://h/b.zip", 100, 10, "application/zip"));
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 13, "http://h/c.htm"));
    Send(s.Progress(13, "http://h/c.htm", 100, 10, "text/html"));
    // Shown at a fixed size so row rectangles have real geometry for pointer positions.
    frame->resize(720, 520);
    frame->show();
    QTreeWidget* list = frame->InProgressList();
    // Focus goes to the third row, so a menu for the first row proves it follows the pointer.
    list->setCurrentItem(list->topLevelItem(2));

    // The menu is for the row under the pointer, not the focused one.
    const QPoint onFirst = list->visualItemRect(list->topLevelItem(0)).center();
    emit list->customContextMenuRequested(onFirst);
    QMenu* menu = frame->InProgressMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    QList<QAction*> actions = menu->actions();
    // Four actions: stop this download, stop its host, and two stops that need an extension and a
    // MIME type.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Stop downloading file.htm");
    EXPECT_EQ(actions[1]->text(), "Stop downloading all from h");
    EXPECT_FALSE(actions[2]->isEnabled());  // no extension
    EXPECT_FALSE(actions[3]->isEnabled());  // no MIME type

    // Rows move while the menu is open: it keeps its texts and stops the download it was built for.
    Send(Ended(s, 12, "http://h/b.zip", "", 200, false));
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(actions[0]->text(), "Stop downloading file.htm");
    actions[1]->trigger();
    menu->close();
    auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(INMSG_STOP_HOST_DOWNLOADS, 11));

    // Once that download has ended, its menu does nothing.
    Send(Ended(s, 11, "http://h/a", "", 200, false));
    // After download 11 has ended, clicking the old menu posts nothing and empties its action
    // list.
    frame->InProgressMenuItemClick(0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(frame->InProgressMenu()->actions().isEmpty());

    // The menu key asks at the focused row's place, as the window system reckons it.
    list->setCurrentItem(list->topLevelItem(0));
    // The list's cursor rectangle gives the focused row's place, as the window system reckons it.
    // The keyboard context-menu event is sent there.
    const QPoint focusedPlace = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, focusedPlace, list->mapToGlobal(focusedPlace));
    QCoreApplication::sendEvent(list, &key);
    ASSERT_TRUE(frame->InProgressMenu()->isVisible());
    EXPECT_EQ(frame->InProgressMenu()->actions()[0]->text(), "Stop downloading file.htm");
    frame->InProgressMenu()->close();

    // No row under the pointer: no menu.
    emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 2));
    EXPECT_FALSE(frame->InProgressMenu()->isVisible());

    // The remaining row is c.htm with text/html, so both the extension action and the MIME action
    // are enabled.
    menu = frame->BuildInProgressMenu(list->topLevelItem(0));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[2]->isEnabled());
    EXPECT_EQ(menu->actions()[3]->text(), "Stop downloading all of MIME type text/html");
}

// Pictures of the page for a person to look at: GLEANERY_PROGRESS_PICTURES=/tmp/folder.
TEST_F(CopyProgressFrameTest, SavesPicturesWhenAsked)
{
    // Runs only when the variable names an output folder; otherwise the test is skipped.
    const char* folder = std::getenv("GLEANERY_PROGRESS_PICTURES");
    if (!folder)
        GTEST_SKIP() << "GLEANERY_PROGRESS_PICTURES not set";
    const std::string out = folder;
    frame->resize(720, 520);
    frame->show();
    Send(s.JobStarted(1, "Example site"));
    std::string page = temp / "index.htm";
    WriteTextFile(page, std::string(40000, 'x'));
    // Only the first name is written to a real file, and the fifth answers 404.
    const char* names[] = {"index.htm", "about.htm", "style.css", "img/logo.png", "docs/", "news/2025.htm"};
    int n = 0;
    for (const char* name : names) {
        ++n;
        Send(s.Download(OUTMSG_DOWNLOAD_STARTED, n, std::string("http://example.com/") + name));
        Send(Ended(s, n, std::string("http://example.com/") + name, n == 1 ? page : "", n == 5 ? 404 : 200, n == 1));
    }
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 20, "http://example.com/big/video.mp4"));
    // 50 MiB expected with 21 MiB received, plus a download of unknown size below, so both
    // progress forms appear in the picture.
    Send(s.Progress(20, "http://example.com/big/video.mp4", 50 << 20, 21 << 20, "video/mp4"));
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 21, "http://example.com/feed"));
    Send(s.Progress(21, "http://example.com/feed", 0, 12 * 1024));
    TSpiderOutputMsg& read = s.ReadWrite(OUTMSG_READ_STARTED, RW_KIND_PARSE, 1, page);
    read.FReadWrite.FURL.SetFullURL("http://example.com/index.htm");
    Send(read);
    for (int i = 0; i < 9; ++i)
        Send(s.Link(true));
    // Handles pending events first, so the grab shows laid-out and painted widgets.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(out + "/progress-running.png")));

    TSpiderOutputMsg& end = s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 1, page);
    end.FReadWrite.FStatus = RW_STATUS_FINISHED;
    end.FReadWrite.FPageTitle = "Example Domain";
    Send(end);
    Send(s.JobEnded(JOB_END_COMPLETED));
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(out + "/progress-done.png")));
    // Switches to the site map and expands it for the third picture.
    frame->SetListVisible(false);
    frame->ExpandButtonClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(out + "/progress-sitemap.png")));

    frame->ShowReportButtonClick();
    TReportViewForm* report = frame->ReportWindow();
    ASSERT_NE(report, nullptr);
    // The loop quits on page load or after 15 seconds, whichever comes first. It is skipped if the
    // report has already loaded.
    QEventLoop wait;
    QTimer::singleShot(15000, &wait, &QEventLoop::quit);
    QObject::connect(report->WebBrowser(), &QWebEngineView::loadFinished, &wait, &QEventLoop::quit);
    if (report->IsLoading())
        wait.exec();
    // A fresh timer reuses the same loop for a short wait before grabbing.
    QTimer::singleShot(1500, &wait, &QEventLoop::quit);  // let the page paint
    wait.exec();
    EXPECT_TRUE(report->grab().save(QString::fromStdString(out + "/report.png")));
    EXPECT_TRUE(std::filesystem::exists(report->ReportPath()));
}

TEST_F(CopyProgressFrameTest, ViewActsOnTheFileSelectedInEitherView)
{
    std::string page = temp / "index.htm";
    WriteTextFile(page, "x");
    Send(s.JobStarted(9, "Demo"));
    // Ends without a start message; the frame still lists both results.
    Send(Ended(s, 1, "http://example.com/index.htm", page, 200, true));
    Send(Ended(s, 2, "http://example.com/missing.htm", "", 404, false));
    Send(s.JobEnded(JOB_END_COMPLETED));
    EXPECT_TRUE(frame->ViewFileButton()->isEnabled());  // the first row, a file

    frame->SetListVisible(false);
    QTreeView* tree = frame->ProcessedTreeView();
    const TSiteMapModel& map = frame->SiteMap();
    // The ASSERT inside the lambda returns only from the lambda. The test goes on, but is marked
    // failed.
    auto select = [&](const std::vector<std::string>& parts) {
        const TSiteMapNode* node = map.FindNode(parts);
        ASSERT_NE(node, nullptr);
        tree->setCurrentIndex(map.IndexOf(node));
    };
    select({"http://example.com", "index.htm"});
    EXPECT_TRUE(frame->ViewFileButton()->isEnabled());
    // The menu built for a selected file includes a BrowseFolder action.
    frame->BuildCompletedFileMenu();
    EXPECT_NE(frame->CompletedFileMenu()->findChild<QAction*>("BrowseFolder"), nullptr);
    select({"http://example.com"});
    EXPECT_FALSE(frame->ViewFileButton()->isEnabled());  // a host has no file
    select({"http://example.com", "missing.htm"});
    EXPECT_FALSE(frame->ViewFileButton()->isEnabled());  // an address has none either
    select({"http://example.com", "index.htm"});
    EXPECT_TRUE(frame->ViewFileButton()->isEnabled());

    // A running job leaves the command off in both views.
    Send(s.JobStarted(10, "Next"));
    EXPECT_FALSE(frame->ViewFileButton()->isEnabled());
}

TEST_F(CopyProgressFrameTest, FlatJobRowsFollowTheFilesMovedUp)
{
    // The flattening has moved every file before the page reads the download reports, as it
    // does when a job ends quickly: only the flat names exist.
    const std::string site = temp / "site";
    // Files exist only at the flat names, site/index.html and site/b.css, never under site/h.
    std::filesystem::create_directories(site);
    WriteTextFile(site + "/index.html", "home");
    WriteTextFile(site + "/b.css", "css");
    Send(s.JobStarted(3, "Flat", false));
    Send(Ended(s, 1, "http://h/", site + "/h/index.html", 200, true));
    Send(Ended(s, 2, "http://h/sub/b.css", site + "/h/sub/b.css", 200, true));
    // This download's local file is the same as the first one's, so the list ends with three rows,
    // not four.
    Send(Ended(s, 3, "http://h/index.html", site + "/h/index.html", 200, true));  // the same file again
    Send(Ended(s, 4, "http://h/missing.htm", "", 404, false));
    s.msg.FMsgType = OUTMSG_FLATTEN_STARTED;
    Send(s.msg);
    auto movedUp = [&](const std::string& from, const std::string& to) {
        s.msg.FMsgType = OUTMSG_FILE_MOVED_UP;
        s.msg.FFlattening.FOldPath = from;
        s.msg.FFlattening.FNewPath = to;
        Send(s.msg);
    };
    movedUp(site + "/h/sub/b.css", site + "/h/b.css");  // first into its parent, then up again
    movedUp(site + "/h/b.css", site + "/b.css");
    // Every move is reported after all the download ends have been handled.
    movedUp(site + "/h/index.html", site + "/index.html");
    s.msg.FMsgType = OUTMSG_FLATTEN_ENDED;
    Send(s.msg);
    Send(s.JobEnded(JOB_END_COMPLETED));

    // Rows keep their order and take the flat paths. The two file rows enable View because their
    // files exist; the address row does not.
    const TCompletedFilesModel& files = frame->CompletedFiles();
    ASSERT_EQ(files.Count(), 3);
    EXPECT_EQ(files.Row(0).Location.toStdString(), site + "/index.html");
    EXPECT_EQ(files.Row(1).Location.toStdString(), site + "/b.css");
    EXPECT_EQ(files.Row(2).Location.toStdString(), "http://h/missing.htm");
    QTreeView* list = frame->ProcessedFilesList();
    for (int row : {0, 1}) {
        list->setCurrentIndex(files.index(row, 0));
        EXPECT_TRUE(frame->ViewFileButton()->isEnabled()) << row;
    }
    list->setCurrentIndex(files.index(2, 0));
    EXPECT_FALSE(frame->ViewFileButton()->isEnabled());
}

TEST_F(CopyProgressFrameTest, CellsCutShortShowTheirWholeTextAsATip)
{
    std::string page = temp / "index.htm";
    WriteTextFile(page, "x");
    Send(s.JobStarted(4, "Tips"));
    // An address of more than 300 characters cannot fit its column.
    const std::string longAddress = "http://example.com/" + std::string(300, 'a') + "/end.htm";
    Send(s.Download(OUTMSG_DOWNLOAD_STARTED, 7, longAddress));
    TSpiderOutputMsg& failed = Ended(s, 1, "http://example.com/tls", "", 0, false);
    failed.FDownload.FResults.FErrorCodeValid = 1;
    // An error code whose caption the test only checks by its prefix.
    failed.FDownload.FResults.FErrorCode = 12175;
    Send(failed);
    Send(Ended(s, 2, "http://example.com/index.htm", page, 200, true));
    // Shown and processed so view rectangles have geometry for the help events.
    frame->show();
    QCoreApplication::processEvents();

    // The tip the view shows for the cell of index; empty when it shows none.
    auto tipOf = [](QAbstractItemView* view, const QModelIndex& index) {
        const QPoint at = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return help.isAccepted() ? QToolTip::text() : QString();
    };
    // The in-progress list: a long address does not fit its column.
    QTreeWidget* inProgress = frame->InProgressList();
    const QModelIndex address = inProgress->model()->index(0, 1);
    EXPECT_NE(tipOf(inProgress, address).indexOf("/end.htm"), -1);
    EXPECT_EQ(tipOf(inProgress, inProgress->model()->index(0, 0)), "");  // "Downloading" fits

    QTreeView* list = frame->ProcessedFilesList();
    const TCompletedFilesModel& files = frame->CompletedFiles();
    ASSERT_EQ(files.Count(), 2);
    const QString error = files.Row(0).Caption;
    ASSERT_TRUE(error.startsWith("Error 12175 (")) << error.toStdString();
    // A 90-pixel column clips the error caption. The tip then holds PlainToolTip of the whole
    // caption.
    list->header()->resizeSection(0, 90);
    EXPECT_EQ(tipOf(list, files.index(0, 0)), PlainToolTip(error));
    EXPECT_EQ(tipOf(list, files.index(1, 0)), "");  // "OK" fits
    // Text width plus 80 pixels fits the caption, so no tip is shown.
    list->header()->resizeSection(0, list->fontMetrics().horizontalAdvance(error) + 80);
    EXPECT_EQ(tipOf(list, files.index(0, 0)), "");

    // The site map too.
    frame->SetListVisible(false);
    QTreeView* tree = frame->ProcessedTreeView();
    tree->expandAll();
    // Without stretching, the 60-pixel section stays narrow enough to clip the leaf text.
    tree->header()->setStretchLastSection(false);
    tree->header()->resizeSection(0, 60);
    const TSiteMapNode* node = frame->SiteMap().FindNode({"http://example.com", "index.htm"});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(tipOf(tree, frame->SiteMap().IndexOf(node)), PlainToolTip(node->Text()));
}

TEST_F(CopyProgressFrameTest, TitlesAndMailAddressesAreShownDecoded)
{
    std::string page = temp / "about.htm";
    WriteTextFile(page, "x");
    Send(s.JobStarted(11, "Docs"));
    Send(Ended(s, 1, "http://example.com/about.htm", page, 200, true));
    // A percent-encoded mail address. Its location is shown decoded, with the escape turned into
    // "@".
    TSpiderOutputMsg& mail = Ended(s, 2, "mailto:docs%40python.org", "", 0, false);
    mail.FDownload.FResults.FFiltered = 1;
    mail.FDownload.FResults.FFilterCode = 12;
    Send(mail);
    TSpiderOutputMsg& read = s.ReadWrite(OUTMSG_READ_ENDED, RW_KIND_PARSE, 1, page);
    read.FReadWrite.FStatus = RW_STATUS_FINISHED;
    read.FReadWrite.FURL.SetFullURL("http://example.com/about.htm");
    // A title with an HTML numeric character reference and a non-ASCII byte, and no charset given.
    // The leaf must show both as the UTF-8 sequences in the expected text.
    read.FReadWrite.FPageTitle = "About these documents &#8212; Python \x96 docs";
    read.FReadWrite.FPageCharset = "";
    Send(read);
    const TSiteMapNode* leaf = frame->SiteMap().FindNode({"http://example.com", "about.htm"});
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Text().toStdString(),
              "about.htm (About these documents \xE2\x80\x94 Python \xE2\x80\x93 docs)");
    ASSERT_EQ(frame->CompletedFiles().Count(), 2);
    EXPECT_EQ(frame->CompletedFiles().Row(1).Location, "docs@python.org");
}
