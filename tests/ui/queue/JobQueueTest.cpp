#include "tests/ui/UITestEnvironment.h"

#include "common/LockedFolder.h"
#include "common/TempFolder.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgQueue.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "engine/job/QueueFolder.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"
#include "ui/progress/CopyProgress.h"
#include "ui/queue/JobQueue.h"
#include "ui/queue/JobQueueAutomation.h"
#include "ui/main/Main.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/UISettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class JobQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int run = 0;
        dataFolder_ = TestHomeFolder() + "/queue-test-" + std::to_string(++run) + "/";
        destination_ = dataFolder_ + "site";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(destination_)));
        startPage_ = destination_ + "/index.html";
        WriteTextFile(startPage_, "<html>");
        WriteSettingBool("Automation", "ShowJobQueue", true);
        WriteSettingBool("Automation", "SaveQueueBetweenRuns", true);
        // The queue's own behaviour, without the countdowns and removals of the automation.
        WriteSettingBool("Automation", "StartJobsAutomatically", false);
        WriteSettingBool("Automation", "RemoveJobOnCompletion", false);
        frame_ = std::make_unique<TJobQueueFrame>();
        frame_->Initialize(nullptr, dataFolder_);
    }
    void TearDown() override
    {
        frame_.reset();
    }

    TCopyJob Job(const std::string& name, const std::string& address = "http://127.0.0.1:1/")
    {
        TCopyJob job;
        job.Clear();
        job.JobName = name;
        job.StartingWebAddress.SetFullURL(address);
        job.SetDestinationFolder(destination_);
        return job;
    }

    // frame as a later run starts it on the same data folder.
    void Reopen(TJobQueueFrame& frame)
    {
        frame.Initialize(nullptr, dataFolder_);
        frame.LoadSavedQueue();
    }

    void Report(uint8_t type, int32_t jobID, int32_t resultCode = 0)
    {
        if (type == OUTMSG_JOB_ENDED)
            frame_->OnSpiderOutput(Ended(jobID, resultCode), 1);
        else
            frame_->OnSpiderOutput(ReportOf(type, jobID, resultCode), 1);
    }

    // The end of a job whose start page is in the copy; one object reused, as the engine does.
    TSpiderOutputMsg& Ended(int32_t jobID, int32_t resultCode)
    {
        ended_.FMsgType = OUTMSG_JOB_ENDED;
        ended_.FJobID = jobID;
        ended_.FResultCode = resultCode;
        ended_.FJob = Job("ended");
        ended_.FStartPageFile = startPage_;
        ended_.FIndexSaved = true;
        ended_.FEndText.clear();
        return ended_;
    }

    TSpiderInputMessageQueue input_;
    TSpiderOutputMessageQueue output_;
    std::string dataFolder_;
    std::string destination_;
    std::string startPage_;
    TSpiderOutputMsg ended_;
    TBoxRecorder recorder_;
    std::vector<std::string>& boxes_ = recorder_.boxes;
    std::unique_ptr<TJobQueueFrame> frame_;
};

// The window's queue and Progress pages, each report handed to both as the splitter does.
struct TWindowPages {
    TWindowPages()
    {
        WriteSettingBool("Automation", "FocusQueueOnJobAdd", false);
        InitAfterFormsCreated(form, nullptr);
        progress = qobject_cast<TCopyProgressFrame*>(form.Page(pgProgress));
        queue = form.JobQueue();
    }
    void Both(const TSpiderOutputMsg& msg)
    {
        queue->OnSpiderOutput(msg, 1);
        progress->OnSpiderOutput(msg, 1);
    }

    TMainForm form;
    TCopyProgressFrame* progress = nullptr;
    TJobQueueFrame* queue = nullptr;
};

TEST(JobEndRule, EndStatusFollowsTheDownloads)
{
    TJobEndRule rule;
    rule.Reset();
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsStopped);  // nothing written
    rule.OnDownloadEnded(false, true, 14, false, 0);
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsComplete);  // all previously downloaded
    rule.OnDownloadEnded(false, true, 8, false, 0);
    // A later refusal of another kind does not undo it: the files were found on disk.
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsComplete);
    rule.OnDownloadEnded(true, false, 0, true, 12002);
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsCompleteWithConnectionErrors);
    rule.OnDownloadEnded(true, false, 0, true, 404);
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsCompleteWithConnectionErrors);  // never cleared
    EXPECT_EQ(rule.EndStatus(JOB_END_STOPPED), jsStopped);
    EXPECT_EQ(rule.EndStatus(JOB_END_CANCELLED), jsAborted);
    EXPECT_EQ(rule.EndStatus(JOB_END_ERROR), jsError);
    EXPECT_EQ(rule.EndStatus(77), jsError);
    rule.Reset();
    rule.OnDownloadEnded(true, false, 0, true, 12007);  // name not resolved is no connection failure
    EXPECT_EQ(rule.EndStatus(JOB_END_COMPLETED), jsComplete);
    EXPECT_EQ(JobStatusText(jsCompleteWithConnectionErrors), JobStatusText(jsComplete));
    EXPECT_EQ(JobStatusText(8), "?");
}

TEST_F(JobQueueTest, TitleQueueAndReportAgreeOnARunThatFoundEveryFileOnDisk)
{
    TWindowPages window;
    ASSERT_NE(window.progress, nullptr);
    ASSERT_EQ(window.queue->AddNewJob(Job("again")), 0);
    TSpiderOutputMsg msg;
    msg.FMsgType = OUTMSG_JOB_STARTED;
    msg.FJobID = 1;
    msg.FJob = Job("again");
    window.Both(msg);
    msg.FMsgType = OUTMSG_DOWNLOAD_ENDED;
    msg.FDownload.FResults.FFiltered = 1;
    for (int i = 0; i < 3; ++i) {
        msg.FDownload.FDownloadNumber = i + 1;
        msg.FDownload.FResults.FFilterCode = 14;  // previously downloaded
        window.Both(msg);
    }
    msg.FDownload.FDownloadNumber = 4;
    msg.FDownload.FResults.FFilterCode = 4;  // a link to another host, refused last
    window.Both(msg);
    window.Both(Ended(1, JOB_END_COMPLETED));

    EXPECT_EQ(window.queue->Slot(0).FJobStatus, jsComplete);
    EXPECT_NE(window.form.windowTitle().toStdString().find("[Complete]"), std::string::npos);
    EXPECT_EQ(window.progress->ReportData().StatusText, "Complete");

    // A completed run that wrote nothing and found nothing on disk is Stopped in all three.
    msg.FMsgType = OUTMSG_JOB_STARTED;
    window.Both(msg);
    window.Both(Ended(1, JOB_END_COMPLETED));
    EXPECT_EQ(window.queue->Slot(0).FJobStatus, jsStopped);
    EXPECT_NE(window.form.windowTitle().toStdString().find("[Stopped]"), std::string::npos);
    EXPECT_EQ(window.progress->ReportData().StatusText, "Stopped");
}

// A run whose copy failed (a full disk, no start page, no index) is no Complete in the queue,
// the caption or the report, and the user is told where; a removed job leaves the caption.
TEST_F(JobQueueTest, ACopyThatFailedEndsInErrorAndSaysWhere)
{
    TWindowPages window;
    ASSERT_NE(window.progress, nullptr);
    ASSERT_EQ(window.queue->AddNewJob(Job("full")), 0);
    struct TCase {
        const char* name;
        std::function<void(TSpiderOutputMsg& download, TSpiderOutputMsg& ended)> fail;
        std::string told;
    };
    const std::vector<TCase> cases = {
        {"disk full",
         [](TSpiderOutputMsg& download, TSpiderOutputMsg&) {
             download.FDownload.FResults.FFileWritten = 0;
             download.FDownload.FResults.FErrorCodeValid = 1;
             download.FDownload.FResults.FErrorCode = static_cast<int32_t>(errc::DiskFull);
         },
         "The disk is full: files of this job could not be written to " + destination_ +
             ". The copy there is not complete."},
        {"no start page", [](TSpiderOutputMsg&, TSpiderOutputMsg& ended) { ended.FStartPageFile.clear(); },
         "The start page of this job was not copied to " + destination_ + "."},
        {"no index", [](TSpiderOutputMsg&, TSpiderOutputMsg& ended) { ended.FIndexSaved = false; },
         "The list of copied files could not be written to " + destination_ +
             ": the next run of this job cannot tell which files it already has."},
        {"refused by the engine",
         [](TSpiderOutputMsg&, TSpiderOutputMsg& ended) {
             ended.FResultCode = JOB_END_ERROR;
             ended.FEndText = "Another run is copying into the destination folder \"/d\".";
         },
         "Another run is copying into the destination folder \"/d\"."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        TSpiderOutputMsg started;
        started.FMsgType = OUTMSG_JOB_STARTED;
        started.FJobID = 1;
        started.FJob = Job("full");
        window.Both(started);
        TSpiderOutputMsg written;
        written.FMsgType = OUTMSG_DOWNLOAD_ENDED;
        written.FJobID = 1;
        written.FDownload.FResults.FFileWritten = 1;
        window.Both(written);
        TSpiderOutputMsg& ended = Ended(1, JOB_END_COMPLETED);
        ended.FJob = Job("full");
        c.fail(written, ended);
        written.FDownload.FDownloadNumber = 2;
        window.Both(written);
        window.Both(ended);
        EXPECT_EQ(window.queue->Slot(0).FJobStatus, jsError);
        EXPECT_TRUE(window.form.windowTitle().startsWith("full [Error]")) << window.form.windowTitle().toStdString();
        EXPECT_EQ(window.progress->ReportData().StatusText, "Error");
        // Told once the after-job step is done.
        for (int i = 0; i < 100 && boxes_.empty(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "full: " + c.told);
    }

    window.queue->SelectIndex(0);
    window.queue->DeleteJobBtnClick();
    EXPECT_EQ(window.queue->JobCount(), 0);
    EXPECT_FALSE(window.form.windowTitle().contains("full")) << window.form.windowTitle().toStdString();
}

TEST_F(JobQueueTest, FullQueueRefusesTheThousandAndFirst)
{
    for (int i = 0; i < TJobQueueFrame::MaxJobs - 1; ++i)
        ASSERT_EQ(frame_->AddCopyJob(Job("j"), jsQueued, false, false), 0);
    EXPECT_EQ(frame_->AddNewJob(Job("last")), 0);
    EXPECT_EQ(frame_->AddNewJob(Job("too many")), 1);
    EXPECT_EQ(frame_->JobCount(), TJobQueueFrame::MaxJobs);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Cannot Add Job: The job queue is full.");
}

TEST_F(JobQueueTest, IdsCountOnAndUnnamedJobsGetTheirId)
{
    for (int i = 0; i < 4; ++i)
        frame_->AddNewJob(Job("named"));
    frame_->SelectIndex(0);
    frame_->DeleteJobBtnClick();
    EXPECT_EQ(frame_->AddNewJob(Job("")), 0);
    const TCopyJobAndStatus& last = frame_->Slot(frame_->JobCount() - 1);
    EXPECT_EQ(last.FJobID, 5);
    EXPECT_EQ(last.FJob.JobName, "Untitled Job 5");
    EXPECT_EQ(frame_->NextJobID(), 6);
}

TEST_F(JobQueueTest, JobsThatCannotRunAreRefused)
{
    EXPECT_EQ(frame_->AddNewJob(Job("bad", "mailto:someone@example.com")), 2);
    EXPECT_EQ(frame_->AddNewJob(Job("none", "")), 2);
    TCopyJob root = Job("root");
    root.SetDestinationFolder("/");
    EXPECT_EQ(frame_->AddNewJob(root), 2);
    EXPECT_EQ(frame_->JobCount(), 0);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[1], "Cannot Add Job: Please enter a starting address.");
    // Read from disk, a job that cannot run is kept with status Error, without a box.
    EXPECT_EQ(frame_->AddCopyJob(Job("bad", "mailto:someone@example.com"), jsQueued, false, false), 0);
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsError);
    EXPECT_EQ(boxes_.size(), 3u);
    // A page on this computer is a start for the headless runner only.
    EXPECT_EQ(frame_->AddNewJob(Job("local", "file:///tmp/list.html")), 2);
    ASSERT_EQ(boxes_.size(), 4u);
    EXPECT_EQ(boxes_[3], "Cannot Add Job: file:///tmp/list.html is an invalid starting address.");
}

TEST_F(JobQueueTest, RelativeAndEmptyDestinationsLandInTheDocumentsFolder)
{
    TCopyJob job = Job("rel");
    job.SetDestinationFolder("");
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/Documents/mirror"));
    EXPECT_TRUE(frame_->CheckJobCanRun(job, false));
    EXPECT_EQ(job.DestinationFolder, QDir::homePath().toStdString() + "/Documents");
    job.SetDestinationFolder("mirror");
    EXPECT_TRUE(frame_->CheckJobCanRun(job, false));
    EXPECT_EQ(job.DestinationFolder, QDir::homePath().toStdString() + "/Documents/mirror");
    job.SetDestinationFolder("./x/../mirror/.");
    EXPECT_TRUE(frame_->CheckJobCanRun(job, false));
    EXPECT_EQ(job.DestinationFolder, QDir::homePath().toStdString() + "/Documents/mirror");
    job.SetDestinationFolder("../../../../../../../..");
    EXPECT_FALSE(frame_->CheckJobCanRun(job, false));
}

TEST_F(JobQueueTest, StartSendsOneCommandAndStatusFollowsTheReports)
{
    frame_->AddNewJob(Job("one"));
    frame_->SelectIndex(0);
    frame_->StartJobBtnClick();
    frame_->StartJobBtnClick();  // waiting for the engine: ignored
    ASSERT_EQ(input_.Count(), 1);
    TSpiderInputMsg sent;
    ASSERT_TRUE(input_.PopMessage(sent));
    EXPECT_EQ(sent.FMsgType, INMSG_START_JOB);
    EXPECT_EQ(sent.FJobID, 1);
    EXPECT_EQ(sent.FJob.JobName, "one");
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsQueued);  // a command changes no status
    EXPECT_TRUE(frame_->IsWaitingForEngine());

    Report(OUTMSG_JOB_STARTED, 1);
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsBusy);
    EXPECT_FALSE(frame_->IsWaitingForEngine());
    EXPECT_EQ(frame_->GetQueueStatusText(), "Current Job: one\n0 of 1 Jobs Completed");
    Report(OUTMSG_JOB_PAUSED, 1);
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsPaused);
    // A second job cannot start while one is paused.
    frame_->AddNewJob(Job("two"));
    frame_->SelectIndex(1);
    frame_->StartJobBtnClick();
    EXPECT_EQ(input_.Count(), 0);
    Report(OUTMSG_JOB_RESUMED, 1);
    TSpiderOutputMsg written;
    written.FMsgType = OUTMSG_DOWNLOAD_ENDED;
    written.FJobID = 1;
    written.FDownload.FResults.FFileWritten = 1;
    frame_->OnSpiderOutput(written, 2);
    Report(OUTMSG_JOB_ENDED, 1, JOB_END_COMPLETED);
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsComplete);
    EXPECT_EQ(frame_->GetQueueStatusText(), "1 of 2 Jobs Completed");
    Report(OUTMSG_JOB_ENDED, 99, JOB_END_COMPLETED);  // unknown id: nothing changes
    EXPECT_EQ(frame_->Slot(1).FJobStatus, jsQueued);
}

// A queue folder that cannot be written is told once, naming it, and leaves no half-written
// folder beside it; at the close the jobs not complete are kept as job files, and the user is
// told where.
TEST_F(JobQueueTest, AQueueThatCannotBeSavedIsToldOnceAndItsJobsAreKeptAtTheClose)
{
    frame_->LoadSavedQueue();  // none yet: from here on every change is saved
    ASSERT_EQ(frame_->AddNewJob(Job("one")), 0);
    ASSERT_TRUE(frame_->FlushQueueSaves());
    const std::string queue = frame_->QueueFolder();
    TLockedFolder locked(queue);
    if (!locked.Locked())
        GTEST_SKIP() << "no folder can be locked here";
    QStringList told;
    QObject::connect(frame_.get(), &TJobQueueFrame::FileRecovered, [&](const QString& text) { told << text; });
    for (const char* name : {"two", "three"}) {
        ASSERT_EQ(frame_->AddNewJob(Job(name)), 0);
        EXPECT_FALSE(frame_->FlushQueueSaves());
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(queue + ".new")));
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QString::fromStdString(queue)));

    frame_->PrepareForAppShutdown(true);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find(frame_->HandOverFolder()), std::string::npos) << boxes_[0];
    EXPECT_EQ(QDir(QString::fromStdString(frame_->HandOverFolder())).entryList({"*.GCJ"}, QDir::Files).size(), 3);
    QDir(QString::fromStdString(frame_->HandOverFolder())).removeRecursively();
}

// With the page hidden the queue runs one job; what arrives meanwhile waits as a job file in the
// hand-over folder, is told once, and runs when the job before it has ended.
TEST_F(JobQueueTest, HiddenQueueRunsOneJobAndKeepsWhatArrivesMeanwhile)
{
    WriteSettingBool("Automation", "ShowJobQueue", false);
    QStringList told;
    QObject::connect(frame_.get(), &TJobQueueFrame::FileRecovered, [&](const QString& text) { told << text; });
    const QDir handedOver(QString::fromStdString(frame_->HandOverFolder()));
    EXPECT_EQ(frame_->AddNewJob(Job("first")), 0);
    EXPECT_EQ(input_.Count(), 1);  // started at once
    Report(OUTMSG_JOB_STARTED, 1);
    EXPECT_EQ(frame_->AddNewJob(Job("second")), 0);
    EXPECT_EQ(frame_->AddNewJob(Job("third")), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(frame_->JobCount(), 1);
    EXPECT_EQ(handedOver.entryList({"*.GCJ"}, QDir::Files).size(), 2);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().contains(handedOver.path()));

    TSpiderInputMsg sent;
    while (input_.PopMessage(sent)) {
    }
    Report(OUTMSG_JOB_ENDED, 1, JOB_END_ERROR);
    ASSERT_EQ(frame_->JobCount(), 1);
    EXPECT_EQ(frame_->Slot(0).FJob.JobName, "second");
    ASSERT_TRUE(input_.PopMessage(sent));
    EXPECT_EQ(sent.FJob.JobName, "second");
    Report(OUTMSG_JOB_STARTED, sent.FJobID);
    Report(OUTMSG_JOB_ENDED, sent.FJobID, JOB_END_COMPLETED);
    ASSERT_EQ(frame_->JobCount(), 1);
    EXPECT_EQ(frame_->Slot(0).FJob.JobName, "third");
    EXPECT_TRUE(handedOver.entryList({"*.GCJ"}, QDir::Files).isEmpty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(JobQueueTest, RemovingAndRequeueing)
{
    for (const char* name : {"a", "b", "c", "d"})
        frame_->AddNewJob(Job(name));
    Report(OUTMSG_JOB_STARTED, 2);
    Report(OUTMSG_JOB_ENDED, 2, JOB_END_CANCELLED);
    Report(OUTMSG_JOB_STARTED, 3);
    frame_->SelectIndex(2);
    frame_->DeleteJobBtnClick();  // Busy: kept
    EXPECT_EQ(frame_->JobCount(), 4);
    frame_->SelectIndex(1);
    frame_->RequeueSelectedJob();
    EXPECT_EQ(frame_->Slot(1).FJobStatus, jsQueued);
    frame_->SelectIndex(3);
    frame_->DeleteJobBtnClick();
    EXPECT_EQ(frame_->SelectedIndex(), 2);  // the new last row
    frame_->RemoveIdleJobs();
    ASSERT_EQ(frame_->JobCount(), 1);
    EXPECT_EQ(frame_->Slot(0).FJob.JobName, "c");
}

TEST_F(JobQueueTest, JobFilesAreNormalisedWhenAdded)
{
    TCopyJob job = Job("from file");
    job.Hosts.clear();
    job.HostsPurpose = lpOnlyThese;
    const std::string file = dataFolder_ + "hand.GCJ";
    ASSERT_TRUE(job.WriteJobFile(file));
    // A file without the flattening key: read as flattening, which rewriting must not precede.
    std::string text = ReadTextFile(file);
    const size_t key = text.find("FlattenDestinationFolders=");
    ASSERT_NE(key, std::string::npos);
    text.erase(key, text.find('\n', key) + 1 - key);
    WriteTextFile(file, text);
    ASSERT_TRUE(frame_->AddJobFile(file));
    const TCopyJob& queued = frame_->Slot(0).FJob;
    EXPECT_EQ(queued.HostsPurpose, lpUnused);
    EXPECT_TRUE(queued.FlattenDestinationFolders);
    EXPECT_FALSE(queued.RewriteLinks);
}

TEST_F(JobQueueTest, SavedQueueRoundTrip)
{
    frame_->AddNewJob(Job("queued"));
    frame_->AddNewJob(Job("busy", "https://user:secret@127.0.0.1:2/x"));
    frame_->AddNewJob(Job("done"));
    Report(OUTMSG_JOB_STARTED, 3);
    Report(OUTMSG_JOB_ENDED, 3, JOB_END_STOPPED);
    Report(OUTMSG_JOB_STARTED, 2);
    frame_->SaveQueueToDisk();

    TIniFile ini(dataFolder_ + "Queue/Queue.ini");
    EXPECT_EQ(ini.ReadInteger("Queue", "JobCount", -1), 3);
    EXPECT_EQ(ini.ReadInteger("Queue", "JobStatus2", -1), jsBusy);

    TJobQueueFrame again;
    again.Initialize(nullptr, dataFolder_);
    again.LoadSavedQueue();
    ASSERT_EQ(again.JobCount(), 3);
    EXPECT_EQ(again.Slot(0).FJob.JobName, "queued");
    EXPECT_EQ(again.Slot(0).FJobStatus, jsQueued);
    EXPECT_EQ(again.Slot(1).FJobStatus, jsAborted);
    EXPECT_EQ(again.Slot(1).FJob.StartingWebAddress.GetUserName(), "user");
    EXPECT_EQ(again.Slot(2).FJobStatus, jsStopped);
    EXPECT_EQ(again.Slot(2).FJobID, 3);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dataFolder_ + "Queue.new")));
}

TEST_F(JobQueueTest, DamagedQueueFileLoadsWhatItCan)
{
    frame_->AddNewJob(Job("one"));
    frame_->AddNewJob(Job("two"));
    frame_->AddNewJob(Job("three"));
    frame_->SaveQueueToDisk();
    std::string folder = dataFolder_ + "Queue";
    TIniFile ini;
    // Count far too large, job 2's status missing, job 3 with a status of its own.
    ini.Parse("[Queue]\r\nJobCount=99999\r\nJobStatus1=1\r\nJobStatus3=7\r\nJobStatus4=0\r\n");
    ASSERT_TRUE(ini.SaveTo(folder + "/Queue.ini"));

    TJobQueueFrame again;
    again.Initialize(nullptr, dataFolder_);
    again.LoadQueueFromDisk();
    ASSERT_EQ(again.JobCount(), 2);
    EXPECT_EQ(again.Slot(0).FJobStatus, jsAborted);
    EXPECT_EQ(again.Slot(1).FJob.JobName, "three");
    EXPECT_EQ(again.Slot(1).FJobStatus, jsCompleteWithConnectionErrors);

    ini.Parse("[Queue]\r\nJobCount=lots\r\nJobStatus1=0\r\n");
    ASSERT_TRUE(ini.SaveTo(folder + "/Queue.ini"));
    TJobQueueFrame third;
    third.Initialize(nullptr, dataFolder_);
    third.LoadQueueFromDisk();
    EXPECT_EQ(third.JobCount(), 0);
}

TEST_F(JobQueueTest, FailedSaveKeepsThePreviousQueue)
{
    frame_->AddNewJob(Job("kept"));
    frame_->SaveQueueToDisk();
    frame_->AddNewJob(Job("lost"));
    // A file where the new folder must go makes the write fail.
    QFile blocker(QString::fromStdString(dataFolder_ + "Queue.new"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    frame_->SaveQueueToDisk();

    TJobQueueFrame again;
    again.Initialize(nullptr, dataFolder_);
    again.LoadQueueFromDisk();
    ASSERT_EQ(again.JobCount(), 1);
    EXPECT_EQ(again.Slot(0).FJob.JobName, "kept");
}

// Waits, with a deadline, until the saved queue on disk satisfies check.
bool WaitForSavedQueue(const std::string& folder, const std::function<bool(const TIniFile&)>& check)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        TIniFile ini;
        if (ini.Load(folder + "/Queue.ini") && check(ini))
            return true;
        QThread::msleep(10);
    }
    return false;
}

TEST_F(JobQueueTest, EveryChangeReachesTheQueueFolderWithoutAnOrderlyExit)
{
    const std::string folder = dataFolder_ + "Queue";
    frame_->AddNewJob(Job("before the saved queue is read"));
    EXPECT_FALSE(frame_->IsQueueSavePending());  // the saved queue is not written over unread
    frame_->LoadSavedQueue();
    ASSERT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobCount", -1) == 1; }));

    frame_->AddNewJob(Job("two"));
    ASSERT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobCount", -1) == 2; }));
    TCopyJob second;
    ASSERT_TRUE(second.ReadJobFile(folder + "/2.GCJ"));
    EXPECT_EQ(second.JobName, "two");

    Report(OUTMSG_JOB_STARTED, 2);
    EXPECT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobStatus2", -1) == jsBusy; }));
    TSpiderOutputMsg written;
    written.FMsgType = OUTMSG_DOWNLOAD_ENDED;
    written.FJobID = 2;
    written.FDownload.FResults.FFileWritten = 1;
    frame_->OnSpiderOutput(written, 1);
    Report(OUTMSG_JOB_ENDED, 2, JOB_END_COMPLETED);
    EXPECT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobStatus2", -1) == jsComplete; }));

    frame_->SelectIndex(1);
    frame_->MoveUpBtnClick();
    EXPECT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobStatus1", -1) == jsComplete; }));
    frame_->SelectIndex(0);
    frame_->DeleteJobBtnClick();
    EXPECT_TRUE(WaitForSavedQueue(folder, [](const TIniFile& ini) { return ini.ReadInteger("Queue", "JobCount", -1) == 1; }));
    frame_->FlushQueueSaves();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + ".new")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "/2.GCJ")));

    // A queue read back whole is not written again until it changes.
    TJobQueueFrame again;
    Reopen(again);
    ASSERT_EQ(again.JobCount(), 1);
    EXPECT_FALSE(again.IsQueueSavePending());
}

TEST_F(JobQueueTest, SubfoldersOfTheQueueFolderStayAndNothingIsLeftBesideIt)
{
    frame_->AddNewJob(Job("one"));
    frame_->SaveQueueToDisk();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dataFolder_ + "Queue/notes")));
    frame_->AddNewJob(Job("two"));
    frame_->SaveQueueToDisk();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dataFolder_ + "Queue/notes")).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dataFolder_ + "Queue.new")));
}

TEST_F(JobQueueTest, AnyLoadedQueueSaveLeavesExactlyTheSavedJobs)
{
    frame_->AddNewJob(Job("one"));
    frame_->AddNewJob(Job("two"));
    frame_->SaveQueueToDisk();
    const std::string folder = dataFolder_ + "Queue/";
    for (const char* stray : {"stray.txt", "9.GCJ", "01.GCJ", "2.gcj"})
        WriteTextFile(folder + stray, "x");
    EXPECT_FALSE(QueueFolderHoldsOnly(folder, 2));

    // Read back whole and saved unchanged: the stray job file goes, the jobs and the files the
    // queue never writes stay.
    TJobQueueFrame again;
    again.Initialize(nullptr, dataFolder_);
    again.LoadSavedQueue();
    ASSERT_EQ(again.JobCount(), 2);
    again.SaveQueueToDisk();
    const QStringList left = QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{"01.GCJ", "1.GCJ", "2.GCJ", "2.gcj", "Queue.ini", "stray.txt"}));
    EXPECT_TRUE(QueueFolderHoldsOnly(folder, 2));
    EXPECT_FALSE(QueueFolderHoldsOnly(folder, 1));
}

TEST_F(JobQueueTest, UnreadableSavedQueueIsNeverWrittenOverWithLess)
{
    frame_->AddNewJob(Job("one"));
    frame_->AddNewJob(Job("two"));
    frame_->SaveQueueToDisk();
    const std::string folder = dataFolder_ + "Queue";
    QFile cut(QString::fromStdString(folder + "/Queue.ini"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write("[Queue]\r\nJobCou");
    cut.close();

    TJobQueueFrame again;
    again.Initialize(nullptr, dataFolder_);
    again.LoadSavedQueue();
    EXPECT_EQ(again.JobCount(), 0);
    again.FlushQueueSaves();
    // The files that could not be read back are kept beside the queue written in their place.
    TCopyJob kept;
    ASSERT_TRUE(kept.ReadJobFile(folder + ".damaged/2.GCJ"));
    EXPECT_EQ(kept.JobName, "two");

    // A count of two billion is not looped over.
    TIniFile ini;
    ini.Parse("[Queue]\r\nJobCount=2000000000\r\nJobStatus1=3\r\n");
    ASSERT_TRUE(ini.SaveTo(folder + "/Queue.ini"));
    ASSERT_TRUE(Job("back").WriteJobFile(folder + "/1.GCJ"));
    TJobQueueFrame third;
    third.Initialize(nullptr, dataFolder_);
    third.LoadSavedQueue();
    ASSERT_EQ(third.JobCount(), 1);
    EXPECT_EQ(third.Slot(0).FJobStatus, jsStopped);
}

// Settings read as their defaults (a damaged settings file, a missing key) hide the queue page:
// the saved queue is then neither read nor written over nor deleted.
TEST_F(JobQueueTest, AnUnreadSavedQueueIsNeverWrittenOverNorDeleted)
{
    for (const char* name : {"one", "two", "three"})
        frame_->AddNewJob(Job(name));
    frame_->SaveQueueToDisk();
    const std::string folder = dataFolder_ + "Queue";
    const std::string before = ReadTextFile(folder + "/Queue.ini");

    for (bool saveQueue : {true, false}) {
        WriteSettingBool("Automation", "ShowJobQueue", false);
        WriteSettingBool("Automation", "SaveQueueBetweenRuns", saveQueue);
        TJobQueueFrame hidden;
        Reopen(hidden);
        EXPECT_FALSE(hidden.MayWriteSavedQueue());
        ASSERT_EQ(hidden.AddNewJob(Job("while hidden")), 0);
        hidden.FlushQueueSaves();
        hidden.PrepareForAppShutdown();
        EXPECT_EQ(ReadTextFile(folder + "/Queue.ini"), before);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder + "/3.GCJ")));
    }

    WriteSettingBool("Automation", "ShowJobQueue", true);
    WriteSettingBool("Automation", "SaveQueueBetweenRuns", true);
    TJobQueueFrame shown;
    Reopen(shown);
    EXPECT_EQ(shown.JobCount(), 3);
    EXPECT_TRUE(shown.MayWriteSavedQueue());

    // The page shown again during a run that left the saved queue unread: the saved jobs join
    // the queue before it is written, so neither is lost.
    WriteSettingBool("Automation", "ShowJobQueue", false);
    TJobQueueFrame later;
    Reopen(later);
    WriteSettingBool("Automation", "ShowJobQueue", true);
    ASSERT_EQ(later.AddNewJob(Job("added once shown")), 0);
    later.PrepareForAppShutdown();
    TIniFile ini(folder + "/Queue.ini");
    EXPECT_EQ(ini.ReadInteger("Queue", "JobCount", -1), 4);
    TCopyJob first;
    ASSERT_TRUE(first.ReadJobFile(folder + "/1.GCJ"));
    EXPECT_EQ(first.JobName, "added once shown");

    // Turning the page on shows the saved queue at once.
    WriteSettingBool("Automation", "ShowJobQueue", false);
    {
        TMainForm form;
        InitAfterFormsCreated(form, nullptr);
        form.JobQueue()->Initialize(nullptr, dataFolder_);
        form.JobQueue()->LoadSavedQueue();
        EXPECT_EQ(form.JobQueue()->JobCount(), 0);
        WriteSettingBool("Automation", "ShowJobQueue", true);
        form.SetJobQueueVisible(true);
        EXPECT_EQ(form.JobQueue()->JobCount(), 4);
    }

    // Something that is no folder under the queue's name is kept, not written over.
    TTempFolder odd;
    WriteTextFile(odd / "Queue", "not a folder");
    TJobQueueFrame blocked;
    blocked.Initialize(nullptr, odd.Slash());
    EXPECT_FALSE(blocked.MayWriteSavedQueue());
}

// A second instance runs with a queue of its own that is never saved, and says so; the saved
// queue stays the first instance's.
TEST_F(JobQueueTest, AQueueHeldByAnotherInstanceIsLeftToIt)
{
    const std::string folder = dataFolder_ + "Queue";
    TQueueHold first(folder);
    ASSERT_TRUE(first.Held());
    frame_->AddNewJob(Job("first's"));
    frame_->SaveQueueToDisk();
    {
        TQueueHold second(folder);
        EXPECT_FALSE(second.Held());
        TMainForm form;
        InitAfterFormsCreated(form, nullptr);
        TJobQueueFrame* other = form.JobQueue();
        other->SetSavedQueueHeldElsewhere();
        other->Initialize(nullptr, dataFolder_);
        other->LoadSavedQueue();
        EXPECT_EQ(other->JobCount(), 0);
        EXPECT_FALSE(other->NotSavedMessage()->isHidden());
        EXPECT_TRUE(form.windowTitle().contains("queue not saved"));
        other->AddNewJob(Job("second's"));
        other->PrepareForAppShutdown();
    }
    frame_->AddNewJob(Job("first's too"));
    frame_->PrepareForAppShutdown();
    TIniFile ini(folder + "/Queue.ini");
    EXPECT_EQ(ini.ReadInteger("Queue", "JobCount", -1), 2);
    TCopyJob job;
    ASSERT_TRUE(job.ReadJobFile(folder + "/2.GCJ"));
    EXPECT_EQ(job.JobName, "first's too");
}

// A window whose queue is not saved asks before its jobs are lost, and hands them to the holder,
// which queues them and removes the files they travelled in.
TEST_F(JobQueueTest, ClosingAnUnsavedQueueOffersItsJobsToTheHolder)
{
    TJobQueueFrame other;
    other.Initialize(nullptr, dataFolder_);
    other.SetSavedQueueHeldElsewhere();
    QStringList handed;
    bool holderAnswers = true;
    other.SetHandOver([&](const QStringList& files) {
        handed = files;
        if (!holderAnswers)
            return THandOverOutcome::NotTaken;
        frame_->TakeHandedOverJobs(files);
        return THandOverOutcome::Taken;
    });
    EXPECT_TRUE(other.ConfirmCloseWithUnsavedJobs());  // nothing to lose: no question
    EXPECT_TRUE(boxes_.empty());

    other.AddNewJob(Job("done"));
    other.AddNewJob(Job("waiting", "http://127.0.0.1:2/"));
    other.AddNewJob(Job("also waiting", "http://127.0.0.1:3/"));
    other.OnSpiderOutput(ReportOf(OUTMSG_JOB_STARTED, other.Slot(0).FJobID), 1);
    other.OnSpiderOutput(ReportOf(OUTMSG_JOB_ENDED, other.Slot(0).FJobID, 3), 1);
    ASSERT_EQ(other.Slot(0).FJobStatus, jsStopped);

    // No: the window closes and nothing is handed over.
    boxes_.clear();
    recorder_.answer = false;
    EXPECT_TRUE(other.ConfirmCloseWithUnsavedJobs());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("2 jobs that are not done"), std::string::npos) << boxes_[0];
    EXPECT_TRUE(handed.isEmpty());

    // Yes: the two waiting jobs go as job files, in their order, and the holder queues them.
    recorder_.answer = true;
    boxes_.clear();
    EXPECT_TRUE(other.ConfirmCloseWithUnsavedJobs());
    EXPECT_EQ(boxes_.size(), 1u);  // the question alone
    ASSERT_EQ(handed.size(), 2);
    ASSERT_EQ(frame_->JobCount(), 2);
    EXPECT_EQ(frame_->Slot(0).FJob.JobName, "waiting");
    EXPECT_EQ(frame_->Slot(1).FJob.StartingWebAddress.GetURLWithoutUserInfo(), "http://127.0.0.1:3/");
    EXPECT_EQ(frame_->Slot(1).FJobStatus, jsQueued);
    for (const QString& file : handed)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    // A holder that does not answer: the files stay where the box says.
    holderAnswers = false;
    boxes_.clear();
    EXPECT_TRUE(other.ConfirmCloseWithUnsavedJobs());
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_NE(boxes_[1].find(other.HandOverFolder()), std::string::npos) << boxes_[1];
    for (const QString& file : handed)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();

    // A job file from anywhere else is left alone when queued; one dropped from the folder goes.
    const std::string dropped = handed[0].toStdString();
    ASSERT_TRUE(frame_->AddJobFile(dropped));
    EXPECT_FALSE(QFile::exists(handed[0]));
    const std::string own = dataFolder_ + "own.GCJ";
    ASSERT_TRUE(Job("own").WriteJobFile(own));
    ASSERT_TRUE(frame_->AddJobFile(own));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(own)));
}

// What the holder cannot queue (its queue is full, or hidden while a job runs) stays in the
// hand-over folder, and the closing window says so in one box; no box per job. Files left there
// by windows that are gone are queued later, with one notice.
TEST_F(JobQueueTest, HandedOverJobsTheHolderCannotQueueAreToldOnce)
{
    for (int32_t i = 0; i < TJobQueueFrame::MaxJobs - 1; ++i)
        ASSERT_EQ(frame_->AddCopyJob(Job("old"), jsComplete, false, false), 0);
    TJobQueueFrame other;
    other.Initialize(nullptr, dataFolder_);
    other.SetSavedQueueHeldElsewhere();
    QStringList handed;
    other.SetHandOver([&](const QStringList& files) {
        handed = files;
        frame_->TakeHandedOverJobs(files);
        return THandOverOutcome::Taken;
    });
    for (int port = 1; port <= 3; ++port)
        other.AddNewJob(Job("handed", "http://127.0.0.1:" + std::to_string(port) + "/"));
    QStringList notices;
    QObject::connect(frame_.get(), &TJobQueueFrame::FileRecovered, [&](const QString& text) { notices.append(text); });
    recorder_.answer = true;
    boxes_.clear();
    EXPECT_TRUE(other.ConfirmCloseWithUnsavedJobs());
    EXPECT_EQ(frame_->JobCount(), TJobQueueFrame::MaxJobs);
    ASSERT_EQ(handed.size(), 3);
    EXPECT_FALSE(QFile::exists(handed[0]));
    EXPECT_TRUE(QFile::exists(handed[1]) && QFile::exists(handed[2]));
    ASSERT_EQ(boxes_.size(), 2u);  // the question, then one box for the lot
    EXPECT_NE(boxes_[1].find("Of 3 jobs handed over"), std::string::npos) << boxes_[1];
    EXPECT_NE(boxes_[1].find("queued 1"), std::string::npos) << boxes_[1];
    EXPECT_NE(boxes_[1].find(other.HandOverFolder()), std::string::npos) << boxes_[1];
    EXPECT_TRUE(notices.isEmpty());  // the sender tells of its own jobs

    // Room again: the files the closing window left are queued at the holder's next look, in
    // their order, and deleted; the holder says so once.
    frame_->RemoveFinishedJobs(true);
    frame_->TakeHandedOverJobs();
    ASSERT_EQ(frame_->JobCount(), 3);
    EXPECT_EQ(frame_->Slot(2).FJob.StartingWebAddress.GetURLWithoutUserInfo(), "http://127.0.0.1:3/");
    EXPECT_FALSE(QFile::exists(handed[1]) || QFile::exists(handed[2]));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("were queued: 2 jobs")) << notices[0].toStdString();

    // A hidden queue with a job running takes none.
    WriteSettingBool("Automation", "ShowJobQueue", false);
    TJobQueueFrame hidden;
    hidden.Initialize(nullptr, dataFolder_ + "hidden/");
    ASSERT_EQ(hidden.AddCopyJob(Job("running"), jsBusy, false, false), 0);
    TJobQueueFrame closing;
    closing.Initialize(nullptr, dataFolder_ + "hidden/");
    closing.SetSavedQueueHeldElsewhere();
    closing.SetHandOver([&](const QStringList& files) {
        handed = files;
        hidden.TakeHandedOverJobs(files);
        return THandOverOutcome::Taken;
    });
    closing.AddNewJob(Job("refused"));
    boxes_.clear();
    EXPECT_TRUE(closing.ConfirmCloseWithUnsavedJobs());
    WriteSettingBool("Automation", "ShowJobQueue", true);
    EXPECT_EQ(hidden.JobCount(), 1);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(QFile::exists(handed[0]));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_NE(boxes_[1].find("queued 0"), std::string::npos) << boxes_[1];
    QFile::remove(handed[0]);
}

// A window whose queue is not saved and that ends by a signal or with the session hands its
// jobs over unasked; the files wait for a holder that does not answer.
TEST_F(JobQueueTest, AnUnaskedEndKeepsTheJobsForTheHolder)
{
    WriteSettingBool("Automation", "StartJobsAutomatically", true);
    TJobQueueFrame other;
    other.Initialize(nullptr, dataFolder_);
    WriteSettingBool("Automation", "StartJobsAutomatically", false);
    other.SetSavedQueueHeldElsewhere();
    bool countdownWhileWaiting = true;
    bool inputBlockedWhileWaiting = false;
    other.SetHandOver([&](const QStringList&) {
        countdownWhileWaiting = other.Automation()->IsCountdownRunning();
        inputBlockedWhileWaiting = QApplication::activeModalWidget() != nullptr;
        return THandOverOutcome::NotTaken;
    });
    other.AddNewJob(Job("waiting"));
    ASSERT_TRUE(other.Automation()->IsCountdownRunning());
    other.HandOverUnsavedJobs();
    // Events go on while the holder is waited for: no countdown may start a job handed over,
    // and what is typed meanwhile reaches no window (it would answer the box that follows).
    EXPECT_FALSE(countdownWhileWaiting);
    EXPECT_TRUE(inputBlockedWhileWaiting);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(other.JobCount(), 0);  // a session that goes on does not run it twice
    const QStringList files = QDir(QString::fromStdString(other.HandOverFolder())).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
    EXPECT_TRUE(files[0].endsWith(".GCJ"));
    frame_->TakeHandedOverJobs();
    ASSERT_EQ(frame_->JobCount(), 1);
    EXPECT_EQ(frame_->Slot(0).FJob.JobName, "waiting");
}

// Damage is told once: a queue read in part, and a job file cut short that was queued anyway.
TEST_F(JobQueueTest, WhatWasNotReadWholeIsTold)
{
    QStringList told;
    QObject::connect(frame_.get(), &TJobQueueFrame::FileRecovered, [&](const QString& text) { told.append(text); });
    const std::string file = dataFolder_ + "cut.GCJ";
    ASSERT_TRUE(Job("cut short").WriteJobFile(file));
    const std::string whole = ReadTextFile(file);
    WriteTextFile(file, whole.substr(0, 500));
    ASSERT_TRUE(frame_->AddJobFile(file));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("cut.GCJ"));
    WriteTextFile(file, whole);
    ASSERT_TRUE(frame_->AddJobFile(file));
    EXPECT_EQ(told.size(), 1);

    // A job file beyond any real size is refused unread.
    ASSERT_EQ(::truncate(file.c_str(), TIniFile::MaxFileBytes + 1), 0);
    EXPECT_FALSE(frame_->AddJobFile(file));

    frame_->SaveQueueToDisk();
    WriteTextFile(dataFolder_ + "Queue/1.GCJ", "\0\0");
    TJobQueueFrame again;
    QObject::connect(&again, &TJobQueueFrame::FileRecovered, [&](const QString& text) { told.append(text); });
    Reopen(again);
    EXPECT_EQ(again.JobCount(), 1);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].contains(QString::fromStdString(dataFolder_ + "Queue.damaged"))) << told[1].toStdString();
    again.FlushQueueSaves();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dataFolder_ + "Queue.damaged/1.GCJ")));
}

TEST_F(JobQueueTest, ShutdownAbortsTheRunningJobAndIsBounded)
{
    frame_->AddNewJob(Job("running"));
    Report(OUTMSG_JOB_STARTED, 1);
    input_.PostPauseJob(1);  // stale command, cleared at shut-down
    bool terminated = false;
    frame_->SetCrawlThreadControl([&] { terminated = true; }, [] { return false; });  // a thread that never ends
    QElapsedTimer timer;
    timer.start();
    frame_->PrepareForAppShutdown();
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_TRUE(terminated);
    TSpiderInputMsg sent;
    ASSERT_TRUE(input_.PopMessage(sent));
    EXPECT_EQ(sent.FMsgType, INMSG_ABORT_JOB);
    EXPECT_EQ(input_.Count(), 0);
    TIniFile ini(dataFolder_ + "Queue/Queue.ini");
    EXPECT_EQ(ini.ReadInteger("Queue", "JobCount", -1), 1);
}

TEST_F(JobQueueTest, ACancelledLogOutLeavesTheQueueAbleToRunJobs)
{
    frame_->AddNewJob(Job("running"));
    frame_->AddNewJob(Job("next"));
    Report(OUTMSG_JOB_STARTED, 1);
    bool terminated = false;
    frame_->SetCrawlThreadControl([&] { terminated = true; }, [] { return false; });
    QTimer::singleShot(50, [&] { Report(OUTMSG_JOB_ENDED, 1, JOB_END_CANCELLED); });
    frame_->PrepareForSessionEnd();
    EXPECT_FALSE(terminated);  // the crawl thread stays
    EXPECT_FALSE(frame_->IsShuttingDown());
    EXPECT_EQ(frame_->Slot(0).FJobStatus, jsAborted);
    TSpiderInputMsg sent;
    ASSERT_TRUE(input_.PopMessage(sent));
    EXPECT_EQ(sent.FMsgType, INMSG_ABORT_JOB);
    TIniFile ini(dataFolder_ + "Queue/Queue.ini");
    EXPECT_EQ(ini.ReadInteger("Queue", "JobCount", -1), 2);

    // The log-out did not happen: the next job starts as before.
    frame_->SelectIndex(1);
    frame_->StartJobBtnClick();
    ASSERT_TRUE(input_.PopMessage(sent));
    EXPECT_EQ(sent.FMsgType, INMSG_START_JOB);
    EXPECT_EQ(sent.FJobID, 2);
}

TEST_F(JobQueueTest, ShutdownReturnsAsSoonAsTheThreadHasFinished)
{
    bool finished = false;
    frame_->SetCrawlThreadControl([&] { QTimer::singleShot(100, [&] { finished = true; }); },
                                  [&] { return finished; });
    QElapsedTimer timer;
    timer.start();
    frame_->PrepareForAppShutdown();
    EXPECT_TRUE(finished);
    EXPECT_LT(timer.elapsed(), 2500);
}

}  // namespace

namespace {

// Saves a picture of the queue page with jobs in several states: GLEANERY_SCREENSHOT=/tmp/x.png.
TEST_F(JobQueueTest, SavesScreenshotWhenAsked)
{
    const char* path = std::getenv("GLEANERY_SCREENSHOT");
    if (!path)
        GTEST_SKIP() << "GLEANERY_SCREENSHOT not set";
    for (const char* name : {"Docs", "Blog", "Photos", "Archive"})
        frame_->AddNewJob(Job(name, std::string("http://127.0.0.1:1/") + name));
    Report(OUTMSG_JOB_STARTED, 1);
    Report(OUTMSG_JOB_ENDED, 1, JOB_END_CANCELLED);
    Report(OUTMSG_JOB_STARTED, 2);
    frame_->resize(600, 400);
    frame_->show();
    EXPECT_TRUE(frame_->grab().save(path));
}

}  // namespace
