/*
 * Tests the Start page of the main form by driving it through its methods, simulated mouse input
 * and made-up spider output messages, then checking its buttons, the job queue, the saved
 * histories and the job files. Each fixture test switches off the job queue, job details and
 * startup tips in the settings, builds a fresh TMainForm, wires it up, and afterwards turns the
 * tips back on. Report sends the same message to both the Start page and the queue, so both see
 * the same running job. input_ counts the jobs sent to the spider, and recorder_ gives canned
 * answers to message boxes while keeping their captions and texts.
 */
#include "tests/ui/UITestEnvironment.h"

#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgQueue.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "ui/queue/JobQueue.h"
#include "ui/main/Main.h"
#include "ui/common/MessageBoxes.h"
#include "ui/main/SpiderOutputSplitter.h"
#include "ui/start/Start.h"
#include "ui/start/StartingAddress.h"
#include "ui/common/UISettings.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class StartPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are written before the form is built, so the first test can expect the details
        // tree to start hidden.
        WriteSettingBool("Automation", "ShowJobQueue", false);
        WriteSettingBool("Preferences", "ShowJobDetails", false);
        WriteSettingBool("Tips", "ShowOnStartup", false);  // a shown window stays the active one
        form_ = std::make_unique<TMainForm>();
        InitAfterFormsCreated(*form_, nullptr);
        start_ = form_->StartPage();
    }
    void TearDown() override
    {
        form_.reset();
        // Only the tips setting is put back; the queue and details settings stay as SetUp or the
        // test left them.
        WriteSettingBool("Tips", "ShowOnStartup", true);
    }

    // Both receivers get the report, so the Start button and the queue agree about whether a job
    // is running.
    void Report(uint8_t type, int32_t jobID, int32_t code = 0)
    {
        start_->OnSpiderOutput(ReportOf(type, jobID, code), 1);
        form_->JobQueue()->OnSpiderOutput(ReportOf(type, jobID, code), 1);
    }

    TSpiderInputMessageQueue input_;
    TSpiderOutputMessageQueue output_;
    TBoxRecorder recorder_;
    std::unique_ptr<TMainForm> form_;
    TStartFrame* start_ = nullptr;
};

TEST_F(StartPageTest, FirstStartShowsOnlyTheTemplatesUntilAJobIsChosen)
{
    EXPECT_TRUE(start_->IsTipShown());
    EXPECT_TRUE(start_->StartJobButton()->isHidden());
    EXPECT_TRUE(start_->StartFramesTree()->isHidden());
    ASSERT_GE(start_->TemplateFiles().size(), 1u);  // the default templates were written
    // Choosing the first template opens page 0 and shows the Start button that was hidden before.
    start_->OnTemplateMenuItemClick(0);
    EXPECT_EQ(start_->ShownPage(), 0);
    EXPECT_FALSE(start_->StartJobButton()->isHidden());
    // Hiding the details now keeps the page and the buttons.
    start_->ShowDetailsButtonClick();
    // Two clicks turn the details on and then off again; the second click also stores false, as
    // the final check shows.
    start_->ShowDetailsButtonClick();
    EXPECT_TRUE(start_->StartFramesTree()->isHidden());
    EXPECT_EQ(start_->ShownPage(), 0);
    EXPECT_FALSE(start_->StartJobButton()->isHidden());
    EXPECT_FALSE(ReadSettingBool("Preferences", "ShowJobDetails", true));
}

// With the queue hidden, the button starts jobs itself and is locked while one runs. Once the
// queue is shown it only queues jobs, so it stays enabled.
TEST_F(StartPageTest, DownloadNowIsDisabledWhileAJobRuns)
{
    EXPECT_EQ(start_->StartJobButton()->text(), "Download Now");
    Report(OUTMSG_JOB_STARTED, 1);
    EXPECT_FALSE(start_->StartJobButton()->isEnabled());
    Report(OUTMSG_JOB_ENDED, 1, JOB_END_COMPLETED);
    EXPECT_TRUE(start_->StartJobButton()->isEnabled());
    form_->SetJobQueueVisible(true);
    WriteSettingBool("Automation", "ShowJobQueue", true);
    // The label is refreshed only here, so the new setting has to be written first.
    start_->UpdateLanguageLabels();
    EXPECT_EQ(start_->StartJobButton()->text(), "Add Job to Queue");
    Report(OUTMSG_JOB_STARTED, 1);
    EXPECT_TRUE(start_->StartJobButton()->isEnabled());
}

TEST_F(StartPageTest, StartingAJobQueuesItAndKeepsHistoriesWithoutCredentials)
{
    std::string folder = TestHomeFolder() + "/start-target";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    TStartingAddressFrame* page = start_->StartingAddressPage();
    page->DestinationFolderHistory()->setEditText(QString::fromStdString(folder));
    // A return of 0 means the job was accepted. The user name stays in the queued job, but the
    // history entry checked below has no credentials.
    EXPECT_EQ(start_->StartJobForAddress("http://bob:pw@127.0.0.1:9/a/", "mine"), 0);
    ASSERT_EQ(form_->JobQueue()->JobCount(), 1);
    const TCopyJob& queued = form_->JobQueue()->Slot(0).FJob;
    EXPECT_EQ(queued.JobName, "mine");
    EXPECT_EQ(queued.StartingWebAddress.GetUserName(), "bob");
    EXPECT_EQ(queued.DestinationFolder, folder);
    // One message on the input queue means the job went to the spider straight away.
    EXPECT_EQ(input_.Count(), 1);  // the hidden queue starts it at once
    std::vector<std::string> addresses = ReadHistory(THistoryKind::StartingAddress);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses[0], "http://127.0.0.1:9/a/");
    EXPECT_EQ(ReadHistory(THistoryKind::SaveFolder)[0], folder);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(LastJobFileName())));

    // A second job while one runs waits for it in the hidden queue.
    EXPECT_EQ(start_->StartJobForAddress("http://127.0.0.1:9/b/", "other"), 0);
    EXPECT_EQ(form_->JobQueue()->JobCount(), 1);
    // An address too long to be one is refused and leaves the history alone.
    Report(OUTMSG_JOB_STARTED, 1);
    Report(OUTMSG_JOB_ENDED, 1, JOB_END_COMPLETED);
    // The address is 19 + 5000 = 5019 characters long.
    const std::string tooLong = "http://127.0.0.1:9/" + std::string(5000, 'x');
    // A return of 2 marks a refused address; the history still starts with /b/, from the second
    // accepted job.
    EXPECT_EQ(start_->StartJobForAddress(tooLong, "long"), 2);
    EXPECT_EQ(ReadHistory(THistoryKind::StartingAddress)[0], "http://127.0.0.1:9/b/");
}

TEST_F(StartPageTest, YesToCreatingTheFolderGoesOnWithTheButtonPressed)
{
    // The queue shown, so that every job the button sends stays in it to be counted.
    WriteSettingBool("Automation", "ShowJobQueue", true);
    // Stopping the queue from taking focus on each add keeps the Start page's widgets active for
    // the mouse events.
    WriteSettingBool("Automation", "FocusQueueOnJobAdd", false);
    form_->SetJobQueueVisible(true);
    start_->OnTemplateMenuItemClick(0);
    form_->show();
    // The window must be active so that focus moves really happen while the test runs.
    QApplication::setActiveWindow(form_.get());
    QCoreApplication::processEvents();
    TStartingAddressFrame* page = start_->StartingAddressPage();
    page->StartingAddressHistory()->setEditText("http://127.0.0.1:9/");
    QComboBox* box = page->DestinationFolderHistory();
    QPushButton* button = start_->StartJobButton();
    TJobQueueFrame* queue = form_->JobQueue();
    // Focusing the folder box first makes the button press take focus away from it, which sets off
    // the missing-folder question. An ASSERT failure here returns only from the lambda, and the
    // test goes on.
    auto typeFolder = [&](const std::string& folder) {
        box->lineEdit()->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(box->lineEdit()->hasFocus());
        box->setEditText(QString::fromStdString(folder));
    };

    // The press moves the focus out of the folder box, and the question's box takes the
    // release: after Yes the job goes on all the same.
    const std::string missing = TestHomeFolder() + "/asked/on/start";
    typeFolder(missing);
    recorder_.answer = true;
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(recorder_.captions, std::vector<std::string>{"Folder Does Not Exist"});
    QCoreApplication::processEvents();
    // The release goes to another widget, like one taken by the message box, so the button never
    // sees it.
    QTest::mouseRelease(page->JobName(), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(missing)).isDir());
    ASSERT_EQ(queue->JobCount(), 1);
    EXPECT_EQ(queue->Slot(0).FJob.DestinationFolder, missing);

    // A click whose release reaches the button adds its job once, not twice.
    const std::string other = TestHomeFolder() + "/asked/on/click";
    typeFolder(other);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Two captions mean one question for each missing folder; a queue count of 2 shows the click
    // did not add the job twice.
    EXPECT_EQ(recorder_.captions.size(), 2u);
    ASSERT_EQ(queue->JobCount(), 2);
    EXPECT_EQ(queue->Slot(1).FJob.DestinationFolder, other);

    // No leaves the box empty and adds nothing.
    typeFolder(TestHomeFolder() + "/refused");
    recorder_.answer = false;
    QTest::mousePress(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::mouseRelease(page->JobName(), Qt::LeftButton);
    EXPECT_EQ(recorder_.captions.size(), 3u);
    // After No, the folder box is empty and nothing is added to the queue.
    EXPECT_TRUE(box->currentText().isEmpty());
    EXPECT_EQ(queue->JobCount(), 2);
}

TEST_F(StartPageTest, EditingAQueuedJobKeepsTheChosenFolderWithoutItsRunSubfolder)
{
    const std::string folder = TestHomeFolder() + "/chosen";
    TCopyJob queued;
    queued.Clear();
    queued.StartingWebAddress.SetFullURL("http://127.0.0.1:9/a/");
    queued.SetDestinationFolder(folder);
    // This adds a run subfolder like the one the queue gives a job, so the edit must strip it off
    // again.
    ASSERT_TRUE(queued.SelectUniqueDestinationSubfolder());  // as the queue does for a run
    // Two rounds show that stripping still works on a job taken back from the queue, not just on
    // the first one.
    for (int edit = 0; edit < 2; ++edit) {
        start_->EditCopyJob(queued);
        EXPECT_EQ(start_->StartingAddressPage()->DestinationFolderHistory()->currentText().toStdString(), folder);
        ASSERT_EQ(start_->StartJob(), 0);
        // The newest job is the last slot; it is edited in the next round.
        queued = form_->JobQueue()->Slot(form_->JobQueue()->JobCount() - 1).FJob;
        EXPECT_EQ(queued.DestinationFolder, folder);
        EXPECT_FALSE(queued.HasDestinationSubfolder());
        // Job IDs 1 and 2 let each round's job finish, so the next StartJob is not held back.
        Report(OUTMSG_JOB_STARTED, edit + 1);
        Report(OUTMSG_JOB_ENDED, edit + 1, JOB_END_COMPLETED);
        ASSERT_TRUE(queued.SelectUniqueDestinationSubfolder());
    }
    // After both rounds, the page's own job still points at the chosen folder and not a run
    // subfolder.
    EXPECT_EQ(start_->Job().GetDestinationPath(), folder);
}

TEST_F(StartPageTest, SavedJobNeverKeepsOnlyTheseWithAnEmptyList)
{
    TCopyJob job;
    job.Clear();
    job.StartingWebAddress.SetFullURL("http://127.0.0.1:9/");
    job.SetDestinationFolder(TestHomeFolder() + "/saved-target");
    // The hosts list is empty while its purpose is lpOnlyThese; the extensions list is not empty.
    job.Hosts.clear();
    job.HostsPurpose = lpOnlyThese;
    job.Extensions = ".gif";
    job.ExtensionsPurpose = lpOnlyThese;
    start_->EditCopyJob(job);
    const std::string file = TestHomeFolder() + "/saved.GCJ";
    ASSERT_TRUE(start_->SaveJobToFile(file));
    TCopyJob back;
    ASSERT_TRUE(back.ReadJobFile(file));
    // An empty "only these" list is saved as lpUnused, while the extensions keep their filter and
    // text.
    EXPECT_EQ(back.HostsPurpose, lpUnused);
    EXPECT_EQ(back.ExtensionsPurpose, lpOnlyThese);
    EXPECT_EQ(back.Extensions, ".gif");

    // A flat job shows and stores both link options off, however often it is opened.
    job.FlattenDestinationFolders = true;
    job.RewriteLinks = true;
    job.DownloadOptions.UpdateOldFiles = true;
    start_->EditCopyJob(job);
    // Opening the job twice checks that the flat-folder rule holds again when the page already
    // shows it.
    start_->EditCopyJob(job);
    EXPECT_FALSE(start_->StartingAddressPage()->FixLinks()->isChecked());
    ASSERT_TRUE(start_->SaveJobToFile(file));
    ASSERT_TRUE(back.ReadJobFile(file));
    EXPECT_TRUE(back.FlattenDestinationFolders);
    // A flattened job saves both link rewriting and updating of old files as off.
    EXPECT_FALSE(back.RewriteLinks);
    EXPECT_FALSE(back.DownloadOptions.UpdateOldFiles);
}

// Opened for editing (the desktop entry's verb), as when queued: the box names the file.
TEST_F(StartPageTest, AJobFileThatCannotBeReadIsNamed)
{
    const std::string bad = TestHomeFolder() + "/unreadable.gcj";
    // A directory with a job-file name cannot be read as a file. It is removed straight after the
    // load so nothing is left behind.
    ASSERT_TRUE(std::filesystem::create_directory(bad));
    EXPECT_FALSE(start_->LoadJobFile(bad, true, true));
    std::filesystem::remove(bad);
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_NE(recorder_.boxes[0].find("Unable to read job file"), std::string::npos);
    // On failure the full box text is printed.
    EXPECT_NE(recorder_.boxes[0].find(bad), std::string::npos) << recorder_.boxes[0];
}

// This test builds its own queues, splitter and form instead of using the fixture, so it can count
// the listeners.
TEST(Startup, PagesRegisterTheirListenersThenTheDestinationIsSet)
{
    TSpiderInputMessageQueue input;
    TSpiderOutputMessageQueue output;
    TSpiderOutputSplitterForm splitter;
    WriteSettingBool("Automation", "ShowJobQueue", false);
    TMainForm form;
    InitAfterFormsCreated(form, &splitter);
    EXPECT_EQ(splitter.ListenerCount(), 7);  // start, queue, sounds, speech, progress, log, browse
    EXPECT_FALSE(form.IsPageVisible(pgJobQueue));
    EXPECT_FALSE(form.IsPageVisible(pgProgress));
    // The posted report reaches the Start page only through the splitter, once pending events are
    // processed.
    ASSERT_TRUE(output.PostMessage(ReportOf(OUTMSG_JOB_STARTED)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.StartPage()->StartJobButton()->isEnabled());
    splitter.Close();
}

// Saves a picture of the Start page with the details shown: GLEANERY_SCREENSHOT=/tmp/x.png.
TEST_F(StartPageTest, SavesScreenshotWhenAsked)
{
    // The test runs only when the variable names an output file; the details are shown before the
    // form is grabbed.
    const char* path = std::getenv("GLEANERY_SCREENSHOT");
    if (!path)
        GTEST_SKIP() << "GLEANERY_SCREENSHOT not set";
    start_->ShowDetailsButtonClick();
    form_->show();
    EXPECT_TRUE(form_->grab().save(path));
}

}  // namespace
