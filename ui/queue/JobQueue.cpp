/*
 * Keeps the window's list of copy jobs with their statuses, lets the user start, stop, reorder,
 * delete, edit and requeue them, and moves each job through its statuses as the engine's output
 * messages arrive. Every new job goes through AddCopyJob, which checks it with CheckJobCanRun and
 * appends it to slots_. Starting a job posts a message to the spider input queue and sets
 * waitingForEngine_ until OnSpiderOutput gets the answer; a job's end then runs OnJobStopped and
 * AfterJobStopped, which hand the next step to the automation object. Each change calls
 * QueueChanged, whose short single-shot timer posts a snapshot to the background queue writer; the
 * writer reports back on the GUI thread. When another window holds the saved queue, unfinished
 * jobs are written as job files to the hand-over folder, which the holder reads in
 * TakeHandedOverJobs; Initialize must run first because it sets both folders and the writer.
 */
#include "ui/queue/JobQueue.h"

#include "Version.h"
#include "engine/services/AppTraceLog.h"
#include "engine/services/DamagedFile.h"
#include "engine/job/DownloadOptionTypes.h"
#include "engine/job/QueueFolder.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"
#include "ui/common/AppName.h"
#include "ui/queue/JobQueueHost.h"
#include "ui/queue/JobQueueAutomation.h"
#include "ui/common/MessageBoxes.h"
#include "ui/preferences/PreferenceGetters.h"
#include "ui/main/SpiderOutputSplitter.h"
#include "ui/start/StartingAddress.h"
#include "ui/common/UIStrings.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// Unit name given with every log entry from this page.
const char* const kUnit = "JobQueue";
// Upper bound, in milliseconds, on each wait in RunEventsUntil during session end and shutdown.
constexpr int kShutdownWaitMs = 3000;
// Changes are gathered this long before the queue is written.
constexpr int kQueueSaveDelayMs = 300;
// The caption's ending while another instance holds the saved queue.
const char* const kNotSavedCaption = " (queue not saved)";

// The job files in the hand-over folder, oldest first; the files of one window in their order
// ("<process>-<n>.GCJ").
std::vector<QString> HandOverFilesOldestFirst(const QString& folder)
{
    // Sort key: modification time first, then the process and file numbers parsed from the name,
    // then the path, so that the order is total and repeatable.
    struct TEntry {
        qint64 written;
        qint64 process;
        qint64 number;
        QString path;
    };
    std::vector<TEntry> entries;
    // Only regular files that end in ".GCJ"; the "#part" file that WriteHandOverFiles writes first
    // does not match.
    for (const QFileInfo& file : QDir(folder).entryInfoList({"*.GCJ"}, QDir::Files)) {
        const QStringList parts = file.completeBaseName().split('-');
        // completeBaseName drops the last suffix: "4242-3.GCJ" gives "4242-3", which splits into
        // 4242 and 3. A part that is missing or not a number reads as 0.
        entries.push_back({file.lastModified().toMSecsSinceEpoch(), parts.value(0).toLongLong(),
                           parts.value(1).toLongLong(), file.absoluteFilePath()});
    }
    // std::tie compares member by member, so the path only decides between files with the same
    // time and numbers.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return std::tie(a.written, a.process, a.number, a.path) < std::tie(b.written, b.process, b.number, b.path);
    });
    std::vector<QString> paths;
    paths.reserve(entries.size());
    for (TEntry& entry : entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

// Eight colours, indexed by job status; StatusIcon refuses any status outside 0 to 7.
const QColor kStatusColours[] = {QColor(0x90, 0xa4, 0xae), QColor(0x1e, 0x88, 0xe5), QColor(0x43, 0xa0, 0x47),
                                 QColor(0x75, 0x75, 0x75), QColor(0xe5, 0x39, 0x35), QColor(0xb7, 0x1c, 0x1c),
                                 QColor(0xfb, 0xc0, 0x2d), QColor(0x9e, 0x9d, 0x24)};

// Runs the event loop without user input until done() holds, or for kShutdownWaitMs at most.
void RunEventsUntil(const std::function<bool()>& done)
{
    // The timer polls done() every 50 ms. The single-shot timer quits the loop even if done()
    // never holds, and whichever fires first ends the wait.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(kShutdownWaitMs, &loop, &QEventLoop::quit);
    poll.start();
    // Timers, queued calls and engine reports still run here, while clicks and key presses do not
    // reach the widgets.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A status outside the table gets a null icon, so the row shows its status text only.
QIcon StatusIcon(int32_t status)
{
    if (status < 0 || status > 7)
        return QIcon();
    // A 12 by 12 transparent pixmap holding a filled circle with a darker outline in the status
    // colour.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kStatusColours[status]);
    painter.setPen(kStatusColours[status].darker(150));
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(pixmap);
}

// Job files in the queue folder are numbered from 1: folder "/d/Queue" and n 3 give
// "/d/Queue/3.GCJ", as ReadQueueFolder expects.
std::string JobFileName(const std::string& folder, int32_t n)
{
    return folder + "/" + std::to_string(n) + ".GCJ";
}

// A folder path that names the file-system root or is too short to be a real folder.
bool IsRootFolder(const std::string& folder)
{
    // Trailing slashes are stripped but one character is always kept: "/" stays "/", "/tmp/"
    // becomes "/tmp" (4 characters, not root), "/ab" (3) counts as root. An empty path also counts
    // as root.
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return f.size() < 4;
}

std::string JobDisplayName(const TCopyJob& job)
{
    // Without a name the address without user info is shown, so no credentials appear in captions
    // or the tray hint.
    return job.JobName.empty() ? job.StartingWebAddress.GetURLWithoutUserInfo() : job.JobName;
}

}  // namespace

// Copies the job through its own Assign, then the status and the job ID.
void TCopyJobAndStatus::Assign(const TCopyJobAndStatus& source)
{
    FJob.Assign(source.FJob);
    FJobStatus = source.FJobStatus;
    FJobID = source.FJobID;
}

TJobQueueFrame::TJobQueueFrame(QWidget* parent, TJobQueueHost* host) : QFrame(parent), host_(host)
{
    // Room for the most jobs AddCopyJob lets the shown queue hold.
    slots_.reserve(MaxJobs);
    auto* layout = new QVBoxLayout(this);
    notSavedMessage_ = new QLabel(this);
    notSavedMessage_->setWordWrap(true);
    notSavedMessage_->setStyleSheet("QLabel { background: #fff3cd; color: #5a4400; padding: 4px; }");
    notSavedMessage_->hide();
    layout->addWidget(notSavedMessage_);
    auto* row = new QHBoxLayout;
    jobsListView_ = new QTreeWidget(this);
    jobsListView_->setColumnCount(3);
    jobsListView_->setRootIsDecorated(false);
    jobsListView_->setUniformRowHeights(true);
    jobsListView_->setAllColumnsShowFocus(true);
    jobsListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    jobsListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobsListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    jobsListView_->setSortingEnabled(false);
    jobsListView_->header()->resizeSection(0, 100);
    jobsListView_->header()->resizeSection(1, 100);
    jobsListView_->header()->resizeSection(2, 180);
    // eventFilter takes the Ctrl key shortcuts typed in the list.
    jobsListView_->installEventFilter(this);
    row->addWidget(jobsListView_, 1);

    auto* tools = new QVBoxLayout;
    // Each button goes into the tool column below the one made before it.
    auto makeButton = [this, tools](QStyle::StandardPixmap pixmap) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(pixmap));
        button->setAutoRaise(true);
        tools->addWidget(button);
        return button;
    };
    moveUpBtn_ = makeButton(QStyle::SP_ArrowUp);
    moveDownBtn_ = makeButton(QStyle::SP_ArrowDown);
    startJobBtn_ = makeButton(QStyle::SP_MediaPlay);
    stopJobBtn_ = makeButton(QStyle::SP_MediaStop);
    deleteJobBtn_ = makeButton(QStyle::SP_TrashIcon);
    editJobBtn_ = makeButton(QStyle::SP_FileDialogDetailedView);
    tools->addStretch(1);
    row->addLayout(tools);
    layout->addLayout(row, 1);

    timerMessage_ = new QLabel(this);
    timerMessage_->setAlignment(Qt::AlignCenter);
    timerMessage_->setWordWrap(true);
    timerMessage_->setAutoFillBackground(true);
    timerMessage_->setStyleSheet("QLabel { background: navy; color: yellow; font-weight: bold; padding: 4px; }");
    timerMessage_->hide();
    timerMessage_->setCursor(Qt::PointingHandCursor);
    // The automation object writes its countdown text into timerMessage_ and calls back into this
    // page.
    automation_ = new TJobQueueAutomation(*this, timerMessage_, this);
    // Single-shot: QueueChanged starts it only when it is not already running, so a burst of
    // changes within the delay leads to one save, timed from the first change.
    queueSaveTimer_ = new QTimer(this);
    queueSaveTimer_->setSingleShot(true);
    queueSaveTimer_->setInterval(kQueueSaveDelayMs);
    connect(queueSaveTimer_, &QTimer::timeout, this, &TJobQueueFrame::OnQueueSaveTimer);
    layout->addWidget(automation_);
    layout->addWidget(timerMessage_);

    connect(moveUpBtn_, &QToolButton::clicked, this, &TJobQueueFrame::MoveUpBtnClick);
    connect(moveDownBtn_, &QToolButton::clicked, this, &TJobQueueFrame::MoveDownBtnClick);
    connect(startJobBtn_, &QToolButton::clicked, this, &TJobQueueFrame::StartJobBtnClick);
    connect(stopJobBtn_, &QToolButton::clicked, this, &TJobQueueFrame::StopJobBtnClick);
    connect(deleteJobBtn_, &QToolButton::clicked, this, &TJobQueueFrame::DeleteJobBtnClick);
    connect(editJobBtn_, &QToolButton::clicked, this, &TJobQueueFrame::EditJobBtnClick);
    connect(jobsListView_, &QTreeWidget::itemSelectionChanged, this, &TJobQueueFrame::UpdateQueueButtons);
    // A double-click starts a job only when Ctrl+Enter could, that is when the start button is
    // enabled.
    connect(jobsListView_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (startJobBtn_->isEnabled())
            StartJobBtnClick();
    });
    // Sets the texts and builds the list; with no jobs yet every button ends up disabled.
    UpdateLanguageLabels();
    UpdateQueueButtons();
}

TJobQueueFrame::~TJobQueueFrame()
{
    // Restores the application cursor if a wait cursor is still set, so a closing page never
    // leaves it behind.
    BusyCursor(false);
    // The writer's thread ends after the last posted queue is on disk.
    queueWriter_.reset();
}

// Registers for engine output, loads the automation options, sets the folders and creates the
// queue writer. A null splitter or a refused registration is only logged, and this page then hears
// nothing from the engine.
void TJobQueueFrame::Initialize(TSpiderOutputSplitterForm* splitter, const std::string& dataFolder)
{
    bool registered = splitter && splitter->RegisterForSpiderOutput(
                                      kJobQueueOutputMask,
                                      [this](const TSpiderOutputMsg& msg, int32_t label) { OnSpiderOutput(msg, label); });
    if (!registered)
        LogEvent(etWarning, "", "RegisterForSpiderOutput", kUnit);
    automation_->LoadAutomationOptions();
    automation_->InitCommandLinePopupMenu();
    // The folder names are appended with no separator, so dataFolder is expected to end in one:
    // "/home/u/data/" gives "/home/u/data/Queue".
    queueFolder_ = dataFolder + "Queue";
    handOverFolder_ = dataFolder + "HandedOver";
    // The writer's callback never touches the page directly; it queues OnQueueWritten on the
    // page's thread, with the reason copied into a QString.
    queueWriter_ = std::make_unique<TQueueFolderWriter>(queueFolder_, [this](bool written, const std::string& reason) {
        // On the writer's thread, which ends before this page does.
        QMetaObject::invokeMethod(
            this, [this, written, reason = QStr(reason)] { OnQueueWritten(written, reason); }, Qt::QueuedConnection);
    });
}

// Used only by PrepareForAppShutdown; either function may be empty and is then skipped.
void TJobQueueFrame::SetCrawlThreadControl(std::function<void()> terminate, std::function<bool()> finished)
{
    terminateCrawlThread_ = std::move(terminate);
    crawlThreadFinished_ = std::move(finished);
}

// Status texts and headers depend on the language, so the whole list is rebuilt after the texts
// are set.
void TJobQueueFrame::UpdateLanguageLabels()
{
    ApplyLanguageFont(this);
    jobsListView_->setHeaderLabels({QUIString(216), QUIString(217), QUIString(37)});
    moveUpBtn_->setToolTip(QUIString(225));
    moveDownBtn_->setToolTip(QUIString(226));
    startJobBtn_->setToolTip(QUIString(227));
    stopJobBtn_->setToolTip(QUIString(228));
    deleteJobBtn_->setToolTip(QUIString(232));
    editJobBtn_->setToolTip(QUIString(229));
    automation_->UpdateLanguageLabels();
    RefreshJobsList();
}

// An interactive add that may ask to create the destination folder. Returns AddCopyJob's code: 0
// added or kept for later, 1 queue full, 2 refused.
int TJobQueueFrame::AddNewJob(const TCopyJob& job)
{
    return AddCopyJob(job, jsQueued, true, true);
}

// A file that cannot be loaded or read as a job gives a warning box and false. A file read only in
// part is still queued, with a recovery report.
bool TJobQueueFrame::AddJobFile(const std::string& fileName)
{
    TCopyJob job;
    TIniFile ini;
    if (!LoadJobFile(fileName, ini) || !job.ReadFromIni(ini)) {
        ShowMessageBox(this, QUIString(233) + "\n" + QStr(fileName), QUIString(233), TBoxIcon::Warning);
        return false;
    }
    if (!ini.ParsedWhole())
        ReportRecovery("The job file " + fileName +
                       " could not be read whole (it ends in the middle of a line, or holds bytes or lines that "
                       "are no job settings). The job was queued with the default of every setting it lacks; the "
                       "file is left as it is.");
    // A job file may have been written by hand or by another version: every job arrives the
    // same way the Start page sends it.
    job.Normalize();
    // A non-zero code means the job was not added, and AddCopyJob has already told the user.
    if (AddNewJob(job) != 0)
        return false;
    // A job handed over by a window whose queue was not saved is in this queue now.
    const QFileInfo file(QStr(fileName));
    // Only a file lying directly in the hand-over folder is deleted, compared by canonical paths
    // so relative paths and links match. A failed delete is logged and the job stays queued.
    if (!handOverFolder_.empty() && file.canonicalPath() == QFileInfo(QStr(handOverFolder_)).canonicalFilePath() &&
        !SafeDeleteFile(fileName))
        LogAPIError("DeleteFile " + fileName, "AddJobFile", kUnit);
    return true;
}

// Returns 0 when the job was added or kept for later, 1 when there is no room and 2 when the job
// is refused or an exception is caught. The shown queue holds up to MaxJobs jobs. The hidden queue
// holds a single job, so while one runs an interactive job is written to the hand-over folder to
// wait. New jobs get the next ID from nextJobID_.
int TJobQueueFrame::AddCopyJob(const TCopyJob& job, int32_t status, bool askToCreateFolder, bool interactive)
{
    try {
        if (GetShowJobQueue()) {
            // Focus moves to the queue page at most once per batch: batchFocused_ remembers that a
            // batch has already moved it.
            if (interactive && host_ && GetFocusQueueOnJobAdd() && !(batchDepth_ > 0 && batchFocused_)) {
                host_->MoveFocusToPageByStringId(20);
                batchFocused_ = batchDepth_ > 0;
            }
            // The same test as JobCount() >= MaxJobs.
            if (JobCount() > MaxJobs - 1) {
                if (interactive)
                    ShowMessageBox(this, QUIString(179), QUIString(176), TBoxIcon::Warning);
                else
                    LogEvent(etWarning, "Queue full", "AddCopyJob", kUnit);
                return 1;
            }
        } else {
            // The hidden queue holds one job: one that has ended, however, never blocks the next.
            for (int32_t i = JobCount() - 1; i >= 0; --i)
                if (IsEndedStatus(slots_[i]->FJobStatus))
                    RemoveJobAt(i);
            if (JobCount() > 0) {
                // Work that arrives while a job runs waits for it to end.
                if (interactive) {
                    // A copy, because CheckJobCanRun may rewrite its destination folder; the
                    // checked copy is the one written to the hand-over folder.
                    TCopyJob later;
                    later.Assign(job);
                    if (!CheckJobCanRun(later, askToCreateFolder, interactive)) {
                        LogEvent(etWarning, "Job cannot run: " + job.JobName, "AddCopyJob", kUnit);
                        return 2;
                    }
                    if (KeepJobForLater(later))
                        return 0;
                }
                LogEvent(etWarning, "Queue disabled and full", "AddCopyJob", kUnit);
                return 1;
            }
        }
        auto slot = std::make_unique<TCopyJobAndStatus>();
        slot->FJob.Assign(job);
        // CheckJobCanRun runs for every status, since it also fills in and normalizes the
        // destination. Only a queued job that cannot run is refused or marked; a status given from
        // a saved queue is kept as it is.
        if (!CheckJobCanRun(slot->FJob, askToCreateFolder, interactive) && status == jsQueued) {
            LogEvent(etWarning, "Job cannot run: " + job.JobName, "AddCopyJob", kUnit);
            if (interactive)
                return 2;
            // A job that arrives without the user present is still added, marked as an error, so
            // it is not lost without trace.
            status = jsError;
        }
        slot->FJobStatus = status;
        slot->FJobID = nextJobID_++;
        // ReplaceFirst puts the new ID in place of the first "XXX" of the name template.
        if (slot->FJob.JobName.empty())
            slot->FJob.JobName = ReplaceFirst(UIString(63), "XXX", std::to_string(slot->FJobID));
        slots_.push_back(std::move(slot));
        QueueChanged(true);
        // Inside a batch the list and the next-job step wait for EndAddBatch; outside a batch they
        // run now.
        if (interactive && batchDepth_ > 0)
            batchAdded_ = true;
        else if (interactive)
            AfterAdd();
        return 0;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "AddCopyJob", kUnit);
        return 2;
    }
}

// Checks the job and fixes up its destination folder in place. The address must be valid and FTP,
// HTTP or HTTPS. An empty destination becomes the documents folder, and relative folders are
// resolved against it. A root folder, or one under an unknown home user, is refused. Finally the
// folder must exist, or be created when askToCreateFolder allows asking.
bool TJobQueueFrame::CheckJobCanRun(TCopyJob& job, bool askToCreateFolder, bool interactive)
{
    // Inside a batch a refusal is kept for one box at the end; otherwise it is a box for the user
    // or a log line. It always returns false, so callers can return its result.
    auto refuse = [&](const QString& text) {
        if (interactive && batchDepth_ > 0)
            batchRefusals_.push_back(text);
        else if (interactive)
            ShowMessageBox(this, text, QUIString(176), TBoxIcon::Warning);
        else
            LogEvent(etWarning, text.toStdString(), "CheckJobCanRun", kUnit);
        return false;
    };
    const TURL& address = job.StartingWebAddress;
    int32_t scheme = address.GetScheme();
    if (!address.IsValid() || (scheme != usFTP && scheme != usHTTP && scheme != usHTTPS)) {
        // The message shows the full address when it parses, or the unusable text otherwise; when
        // both are empty a generic message is used.
        std::string text = address.IsValid() ? address.GetFullURL() : address.GetUnusableText();
        if (text.empty())
            return refuse(QUIString(178));
        return refuse(QStr(ReplaceFirst(UIString(177), "XXX", text)));
    }
    if (job.DestinationFolder.empty())
        job.SetDestinationFolder(GetMyDocumentsFolder());
    if (const std::string user = UnknownHomeUser(job.DestinationFolder); !user.empty())
        return refuse(
            QReplaceFirst(QReplaceFirst(QUIString(1016), "YYY", QStr(job.DestinationFolder)), "XXX", QStr(user)));
    // Relative folders lie below the documents folder; "." and ".." are resolved once, here.
    if (!job.NormalizeDestinationFolder(GetMyDocumentsFolder()) || IsRootFolder(job.DestinationFolder))
        return refuse(QUIString(77));
    std::string path = job.GetDestinationPath();
    if (askToCreateFolder) {
        // A folder the user chose not to create is not offered again for the rest of a lot.
        if (batchDepth_ > 0 && batchRefusedFolders_.count(path))
            return false;
        bool exists = TryToEnsureFolderExists(this, path);
        if (!exists && batchDepth_ > 0)
            batchRefusedFolders_.insert(path);
        return exists;
    }
    // Without asking, the folder must already exist as a directory.
    return QFileInfo(QStr(path)).isDir();
}

// Batches nest: only the outermost call resets their state, and each BeginAddBatch needs a
// matching EndAddBatch.
void TJobQueueFrame::BeginAddBatch()
{
    if (batchDepth_++ == 0) {
        batchAdded_ = false;
        batchFocused_ = false;
        batchRefusals_.clear();
        batchRefusedFolders_.clear();
    }
}

// Only the outermost end acts. AfterAdd runs once if any interactive job was added, then all
// refusals appear in one box.
void TJobQueueFrame::EndAddBatch()
{
    if (--batchDepth_ > 0)
        return;
    batchRefusedFolders_.clear();
    if (batchAdded_) {
        batchAdded_ = false;
        AfterAdd();
    }
    if (batchRefusals_.empty())
        return;
    // One box for the lot; a very long list is cut.
    constexpr size_t kMostLines = 20;
    QStringList lines;
    for (size_t i = 0; i < batchRefusals_.size() && i < kMostLines; ++i)
        lines << batchRefusals_[i];
    if (batchRefusals_.size() > kMostLines)
        lines << QString("... (+%1)").arg(batchRefusals_.size() - kMostLines);
    batchRefusals_.clear();
    ShowMessageBox(this, lines.join("\n"), QUIString(176), TBoxIcon::Warning);
}

// With the queue shown, the next-job countdown starts if jobs start automatically, nothing runs
// and a queued job waits. With it hidden, the first queued job is selected and started at once;
// StartJobBtnClick does nothing when a job runs or nothing could be selected.
void TJobQueueFrame::AfterAdd()
{
    RefreshJobsList();
    UpdateTrayHint();
    if (GetShowJobQueue()) {
        if (automation_->StartJobsAutomatically() && !IsAnyJobRunning() && FirstQueuedIndex() >= 0)
            automation_->StartCountdown(ckStartNextJob);
    } else {
        SelectIndex(FirstQueuedIndex());
        StartJobBtnClick();
    }
}

// Linear search by job ID; returns -1 when no slot has it.
int32_t TJobQueueFrame::IndexOfJob(int32_t jobID) const
{
    for (int32_t i = 0; i < JobCount(); ++i)
        if (slots_[i]->FJobID == jobID)
            return i;
    return -1;
}

int32_t TJobQueueFrame::FirstQueuedIndex() const
{
    for (int32_t i = 0; i < JobCount(); ++i)
        if (slots_[i]->FJobStatus == jsQueued)
            return i;
    return -1;
}

// Idle means that no start waits for the engine's answer and that no job is busy, paused or
// queued; ended jobs do not count.
bool TJobQueueFrame::IsQueueIdle() const
{
    return !waitingForEngine_ && std::none_of(slots_.begin(), slots_.end(), [](const auto& s) {
        return s->FJobStatus == jsBusy || s->FJobStatus == jsPaused || s->FJobStatus == jsQueued;
    });
}

bool TJobQueueFrame::IsAnyJobRunning() const
{
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const auto& s) { return s->FJobStatus == jsBusy || s->FJobStatus == jsPaused; });
}

// An unknown ID is only logged. An unchanged status leaves the queue clean, and a new status does
// not raise contentVersion_.
void TJobQueueFrame::ChangeJobStatusTo(int32_t jobID, int32_t status)
{
    int32_t index = IndexOfJob(jobID);
    if (index < 0) {
        LogEvent(etWarning, "Job " + std::to_string(jobID) + " not found", "ChangeJobStatusTo", kUnit);
        return;
    }
    if (slots_[index]->FJobStatus != status) {
        slots_[index]->FJobStatus = status;
        QueueChanged(false);
    }
}

// The current item only counts while it is also selected. Row index equals slot index because
// RefreshJobsList adds the rows in slots_ order and sorting is off.
int32_t TJobQueueFrame::SelectedIndex() const
{
    QTreeWidgetItem* item = jobsListView_->currentItem();
    if (!item || !item->isSelected())
        return -1;
    return jobsListView_->indexOfTopLevelItem(item);
}

// Any index out of range, -1 included, clears both the selection and the current item.
void TJobQueueFrame::SelectIndex(int32_t index)
{
    if (index < 0 || index >= jobsListView_->topLevelItemCount()) {
        jobsListView_->clearSelection();
        jobsListView_->setCurrentItem(nullptr);
        return;
    }
    QTreeWidgetItem* item = jobsListView_->topLevelItem(index);
    jobsListView_->setCurrentItem(item);
    item->setSelected(true);
    jobsListView_->scrollToItem(item);
}

// Rebuilds every row from slots_ and then restores the selection from the index selected before
// the rebuild.
void TJobQueueFrame::RefreshJobsList()
{
    ++listRebuilds_;
    int32_t selected = SelectedIndex();
    jobsListView_->setUpdatesEnabled(false);
    {
        // Blocked signals keep itemSelectionChanged from updating the buttons while the list is
        // half built; they are updated once at the end.
        QSignalBlocker block(jobsListView_);
        jobsListView_->clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(JobCount());
        for (const auto& slot : slots_) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, JobStatusText(slot->FJobStatus));
            item->setIcon(0, StatusIcon(slot->FJobStatus));
            item->setText(1, QStr(slot->FJob.JobName));
            item->setText(2, QStr(slot->FJob.StartingWebAddress.GetURLWithoutUserInfo()));
            items.append(item);
        }
        jobsListView_->addTopLevelItems(items);
        int32_t count = JobCount();
        int32_t select;
        // No selection picks the first queued job. A selection one past the new end (5 rows, row 4
        // selected, a row deleted: count 4, selected 4) picks the last row, 3. An index still in
        // range is kept, and anything beyond falls back to the first queued job.
        if (selected < 0)
            select = FirstQueuedIndex();
        else if (selected == count && count > 0)
            select = count - 1;
        else if (selected < count)
            select = selected;
        else
            select = FirstQueuedIndex();
        SelectIndex(select);
    }
    jobsListView_->setUpdatesEnabled(true);
    UpdateQueueButtons();
}

// With nothing selected every button is disabled.
void TJobQueueFrame::UpdateQueueButtons()
{
    int32_t index = SelectedIndex();
    if (index < 0 || index >= JobCount()) {
        for (QToolButton* b : {moveUpBtn_, moveDownBtn_, startJobBtn_, stopJobBtn_, deleteJobBtn_, editJobBtn_})
            b->setEnabled(false);
        return;
    }
    int32_t count = JobCount();
    int32_t status = slots_[index]->FJobStatus;
    bool running = status == jsBusy || status == jsPaused;
    // Up needs a row above and down a row below; both need at least two jobs.
    moveUpBtn_->setEnabled(index >= 1 && count >= 2);
    moveDownBtn_->setEnabled(index < count - 1 && count >= 2);
    // A job can be started again once it has ended, but only while no job is busy or paused; an
    // aborted job is not among these statuses.
    startJobBtn_->setEnabled((status == jsQueued || status == jsComplete || status == jsStopped ||
                              status == jsError || status == jsCompleteWithConnectionErrors) &&
                             !IsAnyJobRunning());
    // Stop works on a queued job, which is marked as stopped here, and on a busy one, which the
    // engine stops.
    stopJobBtn_->setEnabled(status == jsQueued || status == jsBusy);
    // Busy and paused jobs are neither deleted nor edited.
    deleteJobBtn_->setEnabled(!running);
    editJobBtn_->setEnabled(!running);
}

// The current-job line names the last busy or paused job. The done line counts ended jobs against
// all jobs, so 3 jobs with 1 ended and 1 running give both lines. An empty queue gives a fixed
// text.
QString TJobQueueFrame::GetQueueStatusText() const
{
    QString current;
    int32_t completed = 0;
    for (const auto& slot : slots_) {
        if (slot->FJobStatus == jsBusy || slot->FJobStatus == jsPaused)
            current = QReplaceFirst(QUIString(213), "XXX", QStr(JobDisplayName(slot->FJob)));
        if (IsEndedStatus(slot->FJobStatus))
            ++completed;
    }
    QString done;
    if (JobCount() > 0)
        done = QReplaceFirst(QReplaceFirst(QUIString(214), "XXX", QString::number(completed)), "YYY",
                             QString::number(JobCount()));
    if (current.isEmpty() && done.isEmpty())
        return QUIString(215);
    if (current.isEmpty())
        return done;
    if (done.isEmpty())
        return current;
    return current + "\n" + done;
}

void TJobQueueFrame::UpdateTrayHint()
{
    if (host_)
        host_->SetTrayHint(GetQueueStatusText());
}

// captionJobID_ remembers whose name is in the caption, so ForgetRemovedCaptionJob can reset the
// caption once that job is removed.
void TJobQueueFrame::UpdateMainFormCaption(int32_t jobID)
{
    int32_t index = IndexOfJob(jobID);
    if (index < 0) {
        LogEvent(etAssertion, "Invalid index", "UpdateMainFormCaption", kUnit);
        return;
    }
    captionJobID_ = jobID;
    const TCopyJobAndStatus& slot = *slots_[index];
    // The caption reads name [status] - product, with the not-saved ending while another window
    // holds the saved queue.
    QString caption = QStr(JobDisplayName(slot.FJob)) + " [" + JobStatusText(slot.FJobStatus) + "] - " +
                      GLEANERY_PRODUCT_NAME + (savedQueueHeld_ ? "" : kNotSavedCaption);
    if (host_)
        host_->SetWindowCaption(caption);
}

// Qt stacks override cursors, so cursorBusy_ makes sure one is pushed at most once and restored
// once, however often this is called.
void TJobQueueFrame::BusyCursor(bool on)
{
    if (on == cursorBusy_)
        return;
    cursorBusy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Posts a start message for the selected job. Nothing happens while a start or stop waits for the
// engine, during shutdown, or while a job runs. The status changes only when OUTMSG_JOB_STARTED
// arrives.
void TJobQueueFrame::StartJobBtnClick()
{
    if (waitingForEngine_ || shuttingDown_ || IsAnyJobRunning())
        return;
    // A running next-job countdown is cancelled, so it cannot fire a second start.
    if (automation_->CountdownKind() == ckStartNextJob && automation_->IsCountdownRunning())
        automation_->StopCountdown();
    auto* input = TSpiderInputMessageQueue::Instance();
    if (!input)
        return;
    input->Clear();
    int32_t index = SelectedIndex();
    if (index < 0 || index >= JobCount())
        return;
    TCopyJobAndStatus& slot = *slots_[index];
    // The unique subfolder is chosen once and kept in the slot's job, so a later restart writes to
    // the same subfolder. A failure is only logged, and the job starts anyway.
    if (GetShowJobQueue() && automation_->SaveToUniqueSubfolder() &&
        !slot.FJob.HasDestinationSubfolder() && !slot.FJob.SelectUniqueDestinationSubfolder())
        LogEvent(etWarning, "", "SelectUniqueDestinationSubfolder", kUnit);
    auto msg = std::make_unique<TSpiderInputMsg>();
    msg->FMsgType = INMSG_START_JOB;
    msg->FJob.Assign(slot.FJob);
    msg->FJobID = slot.FJobID;
    if (host_)
        host_->GetProxySettings(msg->FHTTPProxy, msg->FFTPProxy);
    jobsListView_->scrollToItem(jobsListView_->topLevelItem(index));
    // pendingJobID_ lets shutdown abort a start the engine has not confirmed yet.
    waitingForEngine_ = true;
    pendingJobID_ = slot.FJobID;
    BusyCursor(true);
    // A message the queue refuses undoes the wait, so the buttons and the cursor come back.
    if (!input->PushMessage(*msg)) {
        waitingForEngine_ = false;
        BusyCursor(false);
    }
}

// A busy job is stopped by the engine, and its end message clears the wait. A queued job is marked
// as stopped here without the engine; a paused job is left as it is.
void TJobQueueFrame::StopJobBtnClick()
{
    int32_t index = SelectedIndex();
    if (waitingForEngine_ || index < 0 || index >= JobCount())
        return;
    TCopyJobAndStatus& slot = *slots_[index];
    if (slot.FJobStatus == jsBusy) {
        auto* input = TSpiderInputMessageQueue::Instance();
        if (input && input->PostStopJob(slot.FJobID)) {
            waitingForEngine_ = true;
            BusyCursor(true);
        }
    } else if (slot.FJobStatus == jsQueued) {
        slot.FJobStatus = jsStopped;
        QueueChanged(false);
        RefreshJobsList();
    }
}

// No bounds check: the index must be valid. Callers refresh the list themselves.
void TJobQueueFrame::RemoveJobAt(int32_t index)
{
    slots_.erase(slots_.begin() + index);
    QueueChanged(true);
}

// Returns -1 while the engine is awaited, when nothing is selected, or when the selected job is
// busy or paused.
int32_t TJobQueueFrame::SelectedIdleJob() const
{
    int32_t index = SelectedIndex();
    if (waitingForEngine_ || index < 0 || index >= JobCount())
        return -1;
    int32_t status = slots_[index]->FJobStatus;
    return status == jsBusy || status == jsPaused ? -1 : index;
}

void TJobQueueFrame::DeleteJobBtnClick()
{
    int32_t index = SelectedIdleJob();
    if (index < 0)
        return;
    RemoveJobAt(index);
    RefreshJobsList();
    UpdateTrayHint();
    ForgetRemovedCaptionJob();
}

// captionJobID_ 0 means no job's name is in the caption; the caption goes back to the product name
// once that job is gone.
void TJobQueueFrame::ForgetRemovedCaptionJob()
{
    if (captionJobID_ == 0 || IndexOfJob(captionJobID_) >= 0)
        return;
    captionJobID_ = 0;
    if (host_)
        host_->SetWindowCaption(QStr(AppProductName()) + (savedQueueHeld_ ? "" : kNotSavedCaption));
}

// Complete jobs, with or without connection errors, are always removed; stopped and aborted ones
// only when asked, and error jobs never. The list is refreshed even when nothing was removed.
void TJobQueueFrame::RemoveFinishedJobs(bool alsoStoppedAndAborted)
{
    auto finished = [alsoStoppedAndAborted](const std::unique_ptr<TCopyJobAndStatus>& s) {
        int32_t st = s->FJobStatus;
        return st == jsComplete || st == jsCompleteWithConnectionErrors ||
               (alsoStoppedAndAborted && (st == jsStopped || st == jsAborted));
    };
    auto end = std::remove_if(slots_.begin(), slots_.end(), finished);
    if (end != slots_.end()) {
        slots_.erase(end, slots_.end());
        QueueChanged(true);
    }
    RefreshJobsList();
    UpdateTrayHint();
}

void TJobQueueFrame::RemoveIdleJobs()
{
    // Removes every job that is not busy or paused, queued ones included.
    auto end = std::remove_if(slots_.begin(), slots_.end(),
                              [](const auto& s) { return s->FJobStatus != jsBusy && s->FJobStatus != jsPaused; });
    if (end != slots_.end()) {
        slots_.erase(end, slots_.end());
        QueueChanged(true);
    }
    RefreshJobsList();
    UpdateTrayHint();
    ForgetRemovedCaptionJob();
}

// The selection follows the moved job to its new row b.
void TJobQueueFrame::ExchangeJobs(int32_t a, int32_t b)
{
    std::swap(slots_[a], slots_[b]);
    QueueChanged(true);
    RefreshJobsList();
    SelectIndex(b);
}

void TJobQueueFrame::MoveUpBtnClick()
{
    int32_t index = SelectedIndex();
    if (index >= 1 && index < JobCount())
        ExchangeJobs(index, index - 1);
}

void TJobQueueFrame::MoveDownBtnClick()
{
    int32_t index = SelectedIndex();
    if (index >= 0 && index < JobCount() - 1)
        ExchangeJobs(index, index + 1);
}

void TJobQueueFrame::EditJobBtnClick()
{
    int32_t index = SelectedIdleJob();
    if (index < 0)
        return;
    if (host_)
        host_->EditQueuedJob(slots_[index]->FJob);
}

void TJobQueueFrame::RequeueSelectedJob()
{
    int32_t index = SelectedIndex();
    // Only a job whose status counts as ended is queued again; this changes a status, not the
    // queue's content.
    if (index < 0 || index >= JobCount() || !IsEndedStatus(slots_[index]->FJobStatus))
        return;
    slots_[index]->FJobStatus = jsQueued;
    QueueChanged(false);
    RefreshJobsList();
}

// Ctrl+Enter starts, Ctrl+Space stops, Ctrl+Up and Ctrl+Down move, Ctrl+Delete deletes, Ctrl+E
// edits and Ctrl+Q requeues. A handled key is consumed even when its action does nothing, so the
// list does not also act on it; other keys go on as usual.
bool TJobQueueFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == jobsListView_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (startJobBtn_->isEnabled())
                    StartJobBtnClick();
                return true;
            case Qt::Key_Space: StopJobBtnClick(); return true;
            case Qt::Key_Up: MoveUpBtnClick(); return true;
            case Qt::Key_Down: MoveDownBtnClick(); return true;
            case Qt::Key_Delete: DeleteJobBtnClick(); return true;
            case Qt::Key_E: EditJobBtnClick(); return true;
            case Qt::Key_Q: RequeueSelectedJob(); return true;
            default: break;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Takes the engine messages registered for in Initialize; the label is not used. Exceptions are
// logged so that none escapes into the splitter.
void TJobQueueFrame::OnSpiderOutput(const TSpiderOutputMsg& msg, int32_t label)
{
    (void)label;
    try {
        // endRule_ notes every message but a start, which resets it instead, so the end status
        // only rests on what happened during the current job.
        if (msg.FMsgType != OUTMSG_JOB_STARTED)
            endRule_.Note(msg);
        switch (msg.FMsgType) {
        case OUTMSG_JOB_STARTED:
        case OUTMSG_JOB_PAUSED:
        case OUTMSG_JOB_RESUMED:
        case OUTMSG_JOB_ENDED:
        case OUTMSG_DOWNLOAD_ENDED:
            // The engine answered. Cleared first: the after-job step may send the next command.
            BusyCursor(false);
            waitingForEngine_ = false;
            break;
        // Only these five message types answer a command; any other returns after being noted.
        default: return;
        }
        switch (msg.FMsgType) {
        case OUTMSG_JOB_STARTED:
            ChangeJobStatusTo(msg.FJobID, jsBusy);
            RefreshJobsList();
            UpdateTrayHint();
            endRule_.Reset();
            UpdateMainFormCaption(msg.FJobID);
            if (host_) {
                host_->SetBusyIcon(true);
                if (GetFocusProgressOnJobStart() || !GetShowJobQueue()) {
                    host_->SetProgressTabVisible(true);
                    host_->MoveFocusToPageByStringId(21);
                }
            }
            LogMessage("Started job " + std::to_string(msg.FJobID));
            break;
        case OUTMSG_JOB_PAUSED:
        case OUTMSG_JOB_RESUMED:
            ChangeJobStatusTo(msg.FJobID, msg.FMsgType == OUTMSG_JOB_PAUSED ? jsPaused : jsBusy);
            RefreshJobsList();
            UpdateMainFormCaption(msg.FJobID);
            break;
        case OUTMSG_JOB_ENDED:
            // A copy that failed (full disk, no start page, no index) ends as an error does.
            endedNormally_ = (msg.FResultCode == JOB_END_COMPLETED || msg.FResultCode == JOB_END_STOPPED ||
                              msg.FResultCode == JOB_END_CANCELLED) &&
                             endRule_.EndStatus(msg.FResultCode) != jsError;
            OnJobStopped(msg);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "OnSpiderOutput", kUnit);
    }
}

void TJobQueueFrame::OnJobStopped(const TSpiderOutputMsg& msg)
{
    // AfterJobStopped may run later, after an after-job program, and names this job in the
    // caption.
    lastEndedJobID_ = msg.FJobID;
    const int32_t status = endRule_.EndStatus(msg.FResultCode);
    ChangeJobStatusTo(msg.FJobID, status);
    // An error gets a text about its cause and the destination; when that text is empty,
    // endRule_'s own end text is used.
    QString trouble = status == jsError ? JobTroubleText(endRule_.Trouble(), QStr(msg.FJob.GetDestinationPath()))
                                        : QString();
    if (status == jsError && trouble.isEmpty())
        trouble = QStr(endRule_.EndText());
    if (!trouble.isEmpty()) {
        LogEvent(etWarning, StdStr(trouble), "OnJobStopped", kUnit);
        // Told once the queue has moved on: the box does not hold up the after-job step.
        if (!shuttingDown_)
            QTimer::singleShot(0, this, [this, trouble, caption = QStr(JobDisplayName(msg.FJob))] {
                ShowMessageBox(this, trouble, caption, TBoxIcon::Warning);
            });
    }
    // Nothing is run for a job that ends while the program shuts down.
    bool started = !shuttingDown_ && GetShowJobQueue() && endedNormally_ &&
                   automation_->RunJobStoppedApp(msg.FJobID, msg.FStartPageFile);
    LogMessage("Stopped job " + std::to_string(msg.FJobID));
    // A started program runs the after-job step when the wait for it ends.
    if (!started)
        AfterJobStopped();
}

// Refreshes the tray, icon, list and caption, then tidies the queue and lets the automation choose
// the next step. During shutdown it stops after the caption.
void TJobQueueFrame::AfterJobStopped()
{
    automation_->BeforeAfterJob();
    UpdateTrayHint();
    if (host_)
        host_->SetBusyIcon(false);
    RefreshJobsList();
    UpdateMainFormCaption(lastEndedJobID_);
    if (shuttingDown_)
        return;
    if (!GetShowJobQueue()) {
        // The hidden queue removes its ended job, stopped and aborted ones included, so its single
        // place is free for the next job.
        RemoveFinishedJobs(true);
        // Jobs kept while this one ran: the next of them runs now, the rest wait on.
        if (!keptForLater_.isEmpty()) {
            // The list is emptied first and then refilled with only the files still on disk, that
            // is those TakeHandedOverJobs did not take. TakeHandedOverJobs reads every file in the
            // folder, and nothing while this window does not hold the saved queue.
            const QStringList kept = std::exchange(keptForLater_, {});
            TakeHandedOverJobs(kept);
            for (const QString& file : kept)
                if (QFileInfo::exists(file))
                    keptForLater_.append(file);
        }
    } else if (automation_->RemoveCompletedJobs())
        RemoveFinishedJobs(false);
    automation_->AfterJobNext(endedNormally_);
}

void TJobQueueFrame::ShowMessageBar(const QString& text)
{
    timerMessage_->setText(text);
    timerMessage_->show();
    // Painted at once because the callers then block the event loop for disk work.
    timerMessage_->repaint();
}

void TJobQueueFrame::HideMessageBar()
{
    timerMessage_->hide();
}

// Logs the text and emits it, so listeners can tell the user.
void TJobQueueFrame::ReportRecovery(const std::string& text)
{
    LogEvent(etWarning, text, "ReportRecovery", kUnit);
    emit FileRecovered(QStr(text));
}

// Once cleared, savedQueueHeld_ stops every save, load, delete and hand-over intake of the saved
// queue in this window; nothing here sets it again. A save already pending is dropped.
void TJobQueueFrame::SetSavedQueueHeldElsewhere()
{
    savedQueueHeld_ = false;
    queueSaveTimer_->stop();
    notSavedMessage_->setText(
        "This window's queue is not saved: another Gleanery window holds the saved queue. When this window "
        "closes, jobs not yet done here can be handed to that window; a job file or address given when "
        "Gleanery is started goes to that window.");
    notSavedMessage_->show();
    if (host_)
        host_->SetWindowCaption(QStr(AppProductName()) + kNotSavedCaption);
    LogEvent(etWarning, "Another instance holds the saved queue: this queue is not saved",
             "SetSavedQueueHeldElsewhere", kUnit);
}

// Pointers into slots_: they stay valid only until a slot is removed.
std::vector<const TCopyJob*> TJobQueueFrame::UnfinishedJobs() const
{
    std::vector<const TCopyJob*> unfinished;
    for (const auto& slot : slots_)
        if (slot->FJobStatus == jsQueued || slot->FJobStatus == jsBusy || slot->FJobStatus == jsPaused)
            unfinished.push_back(&slot->FJob);
    return unfinished;
}

// Returns whether the window may close. The holder of the saved queue, or a queue with nothing
// unfinished, closes at once. Cancel keeps it open, No closes without handing over, and Yes writes
// the jobs as files; a failed write keeps the window open.
bool TJobQueueFrame::ConfirmCloseWithUnsavedJobs()
{
    if (savedQueueHeld_)
        return true;
    const std::vector<const TCopyJob*> unfinished = UnfinishedJobs();
    if (unfinished.empty())
        return true;
    const QString caption = QUIString(1000);
    const QString question = unfinished.size() == 1
                                 ? QUIString(1001)
                                 : QReplaceFirst(QUIString(1002), "XXX", QString::number(unfinished.size()));
    switch (AskYesNoCancel(this, question, caption)) {
    case TBoxAnswer::Cancel: return false;
    case TBoxAnswer::No: return true;
    case TBoxAnswer::Yes: break;
    }
    QStringList files;
    if (!WriteHandOverFiles(unfinished, files)) {
        ShowMessageBox(this, QReplaceFirst(QUIString(1003), "XXX", QStr(handOverFolder_)), caption,
                       TBoxIcon::Warning);
        return false;
    }
    const QString notice = HandOverFiles(files);
    if (!notice.isEmpty())
        ShowMessageBox(this, notice, caption, TBoxIcon::Warning);
    return true;
}

// As ConfirmCloseWithUnsavedJobs but without asking. After the files are written, queued jobs
// leave this queue while busy and paused ones stay.
void TJobQueueFrame::HandOverUnsavedJobs()
{
    if (savedQueueHeld_)
        return;
    const std::vector<const TCopyJob*> unfinished = UnfinishedJobs();
    if (unfinished.empty())
        return;
    QStringList files;
    if (!WriteHandOverFiles(unfinished, files)) {
        LogEvent(etWarning, "The jobs not yet done could not be written to " + handOverFolder_,
                 "HandOverUnsavedJobs", kUnit);
        return;
    }
    for (int32_t i = JobCount() - 1; i >= 0; --i)
        if (slots_[i]->FJobStatus == jsQueued)
            RemoveJobAt(i);
    // Nobody is asked at a signal or the session's end: what became of the jobs is logged.
    const QString notice = HandOverFiles(files);
    LogEvent(etWarning, notice.isEmpty() ? "Handed over: " + std::to_string(files.size()) : notice.toStdString(),
             "HandOverUnsavedJobs", kUnit);
}

// All or nothing: if any step fails, every file this call wrote and the part file are deleted and
// files ends empty. Names are "<pid>-<n>.GCJ" with n counting up from 1 past any name already
// taken: for pid 4242, "4242-1.GCJ", or "4242-2.GCJ" when the first exists.
bool TJobQueueFrame::WriteHandOverFiles(const std::vector<const TCopyJob*>& jobs, QStringList& files)
{
    files.clear();
    bool written = SafeForceDirectories(handOverFolder_);
    const std::string prefix = handOverFolder_ + "/" + std::to_string(::getpid()) + "-";
    // Each is written aside and then given a free name, so the holder never reads half a file
    // and no file left there earlier is replaced.
    const std::string part = prefix + "next.GCJ#part";
    int number = 0;
    for (size_t i = 0; written && i < jobs.size(); ++i) {
        written = jobs[i]->WriteJobFile(part);
        std::string file;
        // number rises at least once per job, so two jobs of one call never share a name; after a
        // failed write the loop runs once and stops.
        do
            file = prefix + std::to_string(++number) + ".GCJ";
        while (written && SafeFileExists(file));
        written = written && SafeMoveFile(part, file);
        if (written)
            files.append(QStr(file));
        else
            LogAPIError("WriteJobFile " + file, "WriteHandOverFiles", kUnit);
    }
    if (written)
        return true;
    SafeDeleteFile(part);
    for (const QString& file : files)
        SafeDeleteFile(StdStr(file));
    files.clear();
    return false;
}

// Runs the hand-over function, if one is set, under an application-modal note, then counts the
// files still on disk, since the taker deletes those it took. An empty result means every file was
// taken. Otherwise the text names the folder, and after a take it also gives the total and the
// number taken: 3 files with 1 left give 3 and 2.
QString TJobQueueFrame::HandOverFiles(const QStringList& files)
{
    // Events go on while the holder is waited for: no countdown may start a job it now has, and
    // a note that blocks the windows says why they take no input.
    automation_->StopCountdown();
    THandOverOutcome outcome = THandOverOutcome::NotTaken;
    if (handOver_) {
        // The note lives on the stack, so it closes as soon as the hand-over function returns.
        QLabel note(QUIString(1011), window(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        note.setWindowTitle(QUIString(1000));
        note.setWindowModality(Qt::ApplicationModal);
        note.setMargin(16);
        note.show();
        outcome = handOver_(files);
    }
    qsizetype left = 0;
    for (const QString& file : files)
        if (QFileInfo::exists(file))
            ++left;
    if (left == 0)
        return QString();
    const QString folder = QStr(handOverFolder_);
    switch (outcome) {
    case THandOverOutcome::NotTaken: return QReplaceFirst(QUIString(1004), "XXX", folder);
    case THandOverOutcome::Taken: break;
    }
    return QReplaceFirst(QReplaceFirst(QUIString(1005), "XXX", QString::number(files.size())), "YYY",
                         QString::number(files.size() - left)) +
           "\n\n" + QReplaceFirst(QUIString(1006), "XXX", folder);
}

// True for an existing file directly in the hand-over folder, compared by canonical paths.
bool TJobQueueFrame::IsHandOverFile(const QString& path) const
{
    const QFileInfo file(path);
    return !handOverFolder_.empty() && file.isFile() &&
           file.canonicalPath() == QFileInfo(QStr(handOverFolder_)).canonicalFilePath();
}

// Reads the job files in the hand-over folder, oldest first, into this queue without the user.
// Reports count only files the sender did not list, since the sender tells its own user about
// those.
void TJobQueueFrame::TakeHandedOverJobs(const QStringList& reportedBySender)
{
    // A nested event loop (a box, a wait) may bring another hand-over: the files are taken once.
    if (!savedQueueHeld_ || handOverFolder_.empty() || shuttingDown_ || takingHandedOver_)
        return;
    takingHandedOver_ = true;
    QSet<QString> reported;
    for (const QString& file : reportedBySender)
        reported.insert(QFileInfo(file).fileName());
    struct TTaken {
        std::string path;
        int32_t jobID;
        bool reported;
    };
    std::vector<TTaken> queued;
    int32_t othersLeft = 0;
    bool full = false;
    for (const QString& path : HandOverFilesOldestFirst(QStr(handOverFolder_))) {
        int result = 1;
        // Once the queue is full the remaining files are not read: they keep result 1 and stay in
        // the folder.
        if (!full) {
            TCopyJob job;
            TIniFile ini;
            result = 2;
            if (LoadJobFile(StdStr(path), ini) && job.ReadFromIni(ini)) {
                job.Normalize();
                // Non-interactive, so no boxes appear, and a job that cannot run is queued marked
                // as an error.
                result = AddCopyJob(job, jsQueued, false, false);
            }
            full = result == 1;
        }
        const bool byItsSender = reported.contains(QFileInfo(path).fileName());
        if (result == 0)
            queued.push_back({StdStr(path), slots_.back()->FJobID, byItsSender});
        else if (!byItsSender)
            ++othersLeft;
    }
    int32_t othersQueued = 0;
    if (!queued.empty()) {
        // Deleted only once the queue that holds them is on disk; else they wait there.
        const bool saved = FlushQueueSaves();
        for (const TTaken& taken : queued) {
            if (!saved)
                RemoveJobAt(IndexOfJob(taken.jobID));
            else if (!SafeDeleteFile(taken.path))
                LogAPIError("DeleteFile " + taken.path, "TakeHandedOverJobs", kUnit);
            if (!taken.reported)
                ++(saved ? othersQueued : othersLeft);
        }
        if (saved)
            AfterAdd();
    }
    const std::string folder = handOverFolder_;
    if (othersQueued > 0)
        ReportRecovery(ReplaceFirst(ReplaceFirst(UIString(1009), "XXX", folder), "YYY",
                                    CountOf(othersQueued, "job", "jobs")));
    if (othersLeft > 0)
        ReportRecovery(ReplaceFirst(ReplaceFirst(UIString(1010), "XXX", folder), "YYY",
                                    CountOf(othersLeft, "job", "jobs")));
    // Cleared only at the end, so a nested call during the flush or a report returns at once.
    takingHandedOver_ = false;
}

bool TJobQueueFrame::MayWriteSavedQueue() const
{
    // An unread saved queue is never overwritten: writing needs the saved queue held, a folder,
    // and either a queue already read or written here or no saved queue at all.
    return savedQueueHeld_ && !queueFolder_.empty() && (savedQueueKnown_ || !SavedQueueExists(queueFolder_));
}

bool TJobQueueFrame::PrepareSavedQueueWrite()
{
    // When writing is not yet allowed, the saved queue is loaded first if it may be. The result is
    // savedQueueKnown_, which a load sets even when it read only part.
    if (MayWriteSavedQueue())
        return true;
    // Left unread at start-up (the page hidden or saving off then) and wanted now: the saved
    // jobs join this queue before it is written.
    if (!savedQueueHeld_ || !autoSaveReady_ || !GetShowJobQueue() || !GetSaveQueueBetweenRuns())
        return false;
    LoadQueueFromDisk();
    return savedQueueKnown_;
}

// Start-up step: loads the saved queue if this window holds it and the queue is shown and kept
// between runs. Before this QueueChanged only marks the queue dirty, so changes made earlier are
// saved now.
void TJobQueueFrame::LoadSavedQueue()
{
    if (savedQueueHeld_ && GetShowJobQueue() && GetSaveQueueBetweenRuns()) {
        ShowMessageBar(QUIString(170));
        LoadQueueFromDisk();
        // A next-job countdown started by the loaded queue keeps the bar for its message.
        if (!automation_->IsCountdownRunning())
            HideMessageBar();
    }
    // From here on the queue on disk follows the queue in memory.
    autoSaveReady_ = true;
    if (queueDirty_)
        QueueChanged(false);
}

// Reads "Queue.ini" (JobCount and JobStatus1, JobStatus2 and on under [Queue]) and the job files
// 1.GCJ upwards. Returns false whenever anything was out of range, missing, unreadable or not
// added.
bool TJobQueueFrame::ReadQueueFolder(const std::string& folder)
{
    TIniFile ini;
    if (!ini.Load(folder + "/Queue.ini")) {
        LogAPIError("ReadFile " + folder + "/Queue.ini", "LoadQueueFromDisk", kUnit);
        return false;
    }
    const int64_t stored = ini.ReadInt64("Queue", "JobCount", -1);
    bool whole = stored >= 0 && stored <= MaxJobs;
    if (!whole)
        LogEvent(etWarning, "Queue JobCount " + ini.ReadString("Queue", "JobCount", "") + " out of range",
                 "LoadQueueFromDisk", kUnit);
    // A missing count (-1) reads no jobs, and one above MaxJobs reads MaxJobs; either way the
    // queue is not whole.
    int32_t count = static_cast<int32_t>(std::clamp<int64_t>(stored, 0, MaxJobs));
    int added = 0;
    for (int32_t n = 1; n <= count; ++n) {
        int32_t status = ini.ReadInteger("Queue", "JobStatus" + std::to_string(n), -1);
        if (status < 0) {
            LogEvent(etWarning, "No status for queued job " + std::to_string(n), "LoadQueueFromDisk", kUnit);
            whole = false;
            continue;
        }
        // No job runs after a restart, so one saved as busy or paused comes back as aborted.
        if (status == jsBusy || status == jsPaused)
            status = jsAborted;
        std::string file = JobFileName(folder, n);
        TCopyJob job;
        if (!SafeFileExists(file) || !job.ReadJobFile(file)) {
            LogEvent(etWarning, "Unreadable queued job " + file, "LoadQueueFromDisk", kUnit);
            whole = false;
            continue;
        }
        // A refused add, such as a full queue, stops the reading; the jobs after it are not read.
        if (AddCopyJob(job, status, false, false) != 0) {
            whole = false;
            break;
        }
        ++added;
    }
    // AfterAdd once for the lot, so the list is rebuilt once and the countdown is considered once.
    if (added > 0)
        AfterAdd();
    return whole;
}

// Reads the saved queue once and tells the writer how the folder on disk relates to memory. A
// partial read is reported with the number of jobs read.
void TJobQueueFrame::LoadQueueFromDisk()
{
    try {
        if (queueFolder_.empty() || !savedQueueHeld_ || !SavedQueueExists(queueFolder_))
            return;
        BusyCursor(true);
        const int32_t before = JobCount();
        const bool wasEmpty = before == 0;
        const bool whole = ReadQueueFolder(queueFolder_);
        savedQueueKnown_ = true;
        if (!whole)
            ReportRecovery("The saved queue in " + queueFolder_ + " could not be read whole: " +
                           CountOf(JobCount() - before, "job was", "jobs were") +
                           " read. The queue folder stays as it was found until the queue is next saved; it is "
                           "then kept as " + DamagedCopyName(queueFolder_) + ".");
        if (queueWriter_) {
            // Only a load into an empty queue can match the folder; jobs already in memory would
            // be missing from it.
            if (whole && wasEmpty && QueueFolderHoldsOnly(queueFolder_, static_cast<size_t>(JobCount()))) {
                // The folder holds exactly this queue: nothing to write until it changes.
                queueWriter_->SetWrittenContentVersion(contentVersion_);
                queueDirty_ = false;
            } else if (whole) {
                // Other files lie beside the queue: the next save writes the folder afresh.
                queueDirty_ = true;
            } else {
                // What could not be read stays on disk beside the queue written next.
                queueWriter_->KeepOldFolderOnce();
                queueDirty_ = true;
            }
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "LoadQueueFromDisk", kUnit);
    }
    BusyCursor(false);
}

// A copy of every job and status together with contentVersion_, so the writer's thread works on
// its own data.
TQueueSnapshot TJobQueueFrame::Snapshot() const
{
    TQueueSnapshot snapshot;
    snapshot.contentVersion = contentVersion_;
    snapshot.entries.reserve(slots_.size());
    for (const auto& slot : slots_)
        snapshot.entries.push_back({slot->FJob, slot->FJobStatus});
    return snapshot;
}

// content is true for adds, removals and moves, and false for status changes, which leave
// contentVersion_ alone. Until LoadSavedQueue has run, and during shutdown, the queue is only
// marked dirty.
void TJobQueueFrame::QueueChanged(bool content)
{
    if (content)
        ++contentVersion_;
    queueDirty_ = true;
    if (autoSaveReady_ && !shuttingDown_ && !queueSaveTimer_->isActive())
        queueSaveTimer_->start();
}

void TJobQueueFrame::OnQueueSaveTimer()
{
    // Saves only a dirty queue, with a writer, saving between runs and writing allowed;
    // PrepareSavedQueueWrite may first load the saved queue into this one.
    if (!queueDirty_ || shuttingDown_ || !queueWriter_ || !GetSaveQueueBetweenRuns() || !PrepareSavedQueueWrite())
        return;
    try {
        savedQueueKnown_ = true;
        // Post is asynchronous; its result comes back through OnQueueWritten.
        queueWriter_->Post(Snapshot());
        queueDirty_ = false;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "SaveQueueToDisk", kUnit);
    }
}

// Only the first of a row of failed writes is reported, and a success ends the row. During
// shutdown nothing is reported here, since PrepareForAppShutdown acts on SaveQueueToDisk's result.
void TJobQueueFrame::OnQueueWritten(bool written, const QString& reason)
{
    if (written) {
        queueSaveFailed_ = false;
        return;
    }
    if (queueSaveFailed_ || shuttingDown_)
        return;
    queueSaveFailed_ = true;
    ReportRecovery("The job queue could not be saved in " + queueFolder_ +
                   (reason.isEmpty() ? std::string() : " (" + StdStr(reason) + ")") +
                   ". The jobs stay in this window; when it closes, those not complete are kept as job files in " +
                   handOverFolder_ + ", and Gleanery queues them when it is next started.");
}

// Every job that is not complete, whether queued, stopped, aborted or in error, goes to the
// hand-over folder. Returns the text that tells what became of them.
QString TJobQueueFrame::KeepJobsOfUnsavedQueue()
{
    std::vector<const TCopyJob*> jobs;
    for (const auto& slot : slots_)
        if (slot->FJobStatus != jsComplete && slot->FJobStatus != jsCompleteWithConnectionErrors)
            jobs.push_back(&slot->FJob);
    const std::string head = "The job queue could not be saved in " + queueFolder_ + ".";
    if (jobs.empty())
        return QStr(head);
    const std::string count = CountOf(static_cast<int32_t>(jobs.size()), "job", "jobs") + " not complete";
    QStringList files;
    if (!WriteHandOverFiles(jobs, files))
        return QStr(head + " Its " + count + " could not be kept in " + handOverFolder_ + " either, and are lost.");
    return QStr(head + " Its " + count + " are kept as job files in " + handOverFolder_ +
                "; Gleanery queues them when it is next started.");
}

// Written to the hand-over folder and listed in keptForLater_, which AfterJobStopped takes up once
// the running job has ended.
bool TJobQueueFrame::KeepJobForLater(const TCopyJob& job)
{
    QStringList files;
    if (!WriteHandOverFiles({&job}, files)) {
        ReportRecovery("A job arrived while another job runs and the job queue is not shown. It could not be kept in " +
                       handOverFolder_ + ", so it was not added.");
        return false;
    }
    keptForLater_.append(files);
    ReportRecovery("A job arrived while another job runs and the job queue is not shown: it waits as a job file in " +
                   handOverFolder_ + " and is queued when the running job has ended.");
    return true;
}

bool TJobQueueFrame::IsQueueSavePending() const
{
    // True while changes wait for the save timer.
    return queueSaveTimer_->isActive();
}

// A pending timed save is done now, then the writer is waited for. The result is true without a
// writer, or when the writer's flush succeeds.
bool TJobQueueFrame::FlushQueueSaves()
{
    if (queueSaveTimer_->isActive()) {
        queueSaveTimer_->stop();
        OnQueueSaveTimer();
    }
    return !queueWriter_ || queueWriter_->Flush();
}

// An explicit, waited-for save. No folder, or a saved queue that may not be written, counts as
// success, so shutdown does not treat it as a failure.
bool TJobQueueFrame::SaveQueueToDisk()
{
    if (queueFolder_.empty() || !queueWriter_) {
        LogEvent(etWarning, "No queue save folder", "SaveQueueToDisk", kUnit);
        return true;
    }
    if (!PrepareSavedQueueWrite()) {
        LogEvent(etWarning, "The saved queue " + queueFolder_ + " was not read here: it is left as it is",
                 "SaveQueueToDisk", kUnit);
        return true;
    }
    bool saved = true;
    savedQueueKnown_ = true;
    // The queue page is shown so the message bar is seen while the save blocks.
    if (host_)
        host_->MoveFocusToPageByStringId(20);
    ShowMessageBar(QUIString(171));
    BusyCursor(true);
    try {
        // The timer is stopped, so no timed save follows the one posted here.
        queueSaveTimer_->stop();
        queueWriter_->Post(Snapshot());
        queueDirty_ = false;
        saved = queueWriter_->Flush();
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "SaveQueueToDisk", kUnit);
    }
    HideMessageBar();
    BusyCursor(false);
    return saved;
}

// Deletes only a queue this window may write. The writer is flushed first, so a write it still
// holds cannot bring the files back after they are deleted.
void TJobQueueFrame::DeleteQueueFromDisk()
{
    if (queueFolder_.empty()) {
        LogEvent(etWarning, "No queue save folder", "DeleteQueueFromDisk", kUnit);
        return;
    }
    if (!MayWriteSavedQueue()) {
        LogEvent(etWarning, "The saved queue " + queueFolder_ + " was not read here: it is left as it is",
                 "DeleteQueueFromDisk", kUnit);
        return;
    }
    try {
        queueSaveTimer_->stop();
        if (queueWriter_)
            queueWriter_->Flush();
        DeleteQueueFiles(queueFolder_, "DeleteQueueFromDisk");
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "DeleteQueueFromDisk", kUnit);
    }
}

// Aborts running work, waits for the engine, saves, then carries on. The flag keeps a second call
// from nesting. While shuttingDown_ is set no save timer starts, OnJobStopped shows no box and
// runs no program, and AfterJobStopped stops early.
void TJobQueueFrame::PrepareForSessionEnd()
{
    if (shuttingDown_)
        return;
    BusyCursor(true);
    shuttingDown_ = true;
    queueSaveTimer_->stop();
    try {
        automation_->StopCountdown();
        if (auto* input = TSpiderInputMessageQueue::Instance()) {
            input->Clear();
            for (int32_t i = 0; i < JobCount(); ++i)
                if (slots_[i]->FJobStatus == jsBusy || slots_[i]->FJobStatus == jsPaused)
                    input->PostAbortJob(slots_[i]->FJobID);
            // With no job running, a start still waiting for the engine is aborted by its pending
            // ID.
            if (!IsAnyJobRunning() && waitingForEngine_ && pendingJobID_ > 0)
                input->PostAbortJob(pendingJobID_);
        }
        // The job's end report arrives through the event loop.
        if (IsAnyJobRunning() || waitingForEngine_)
            RunEventsUntil([this] { return !IsAnyJobRunning() && !waitingForEngine_; });
        if (GetSaveQueueBetweenRuns())
            SaveQueueToDisk();
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "PrepareForSessionEnd", kUnit);
    }
    shuttingDown_ = false;
    BusyCursor(false);
    // The session went on: the queue carries on where the cancelled job left it.
    if (GetShowJobQueue() && automation_->StartJobsAutomatically() && !IsAnyJobRunning() && FirstQueuedIndex() >= 0)
        automation_->StartCountdown(ckStartNextJob);
}

// Unlike PrepareForSessionEnd this leaves shuttingDown_ set, so nothing after it saves, shows a
// box or starts a job. Only the last running job found is aborted, or else a start still pending.
void TJobQueueFrame::PrepareForAppShutdown(bool byUser)
{
    BusyCursor(true);
    shuttingDown_ = true;
    queueSaveTimer_->stop();
    try {
        automation_->StopCountdown();
        if (auto* input = TSpiderInputMessageQueue::Instance()) {
            input->Clear();
            int32_t running = -1;
            for (int32_t i = 0; i < JobCount(); ++i)
                if (slots_[i]->FJobStatus == jsBusy || slots_[i]->FJobStatus == jsPaused)
                    running = i;
            if (running >= 0)
                input->PostAbortJob(slots_[running]->FJobID);
            else if (waitingForEngine_ && pendingJobID_ > 0)
                input->PostAbortJob(pendingJobID_);
        }
        // The crawl thread is told to end, and its end is waited for, up to kShutdownWaitMs,
        // before the queue is saved.
        if (terminateCrawlThread_)
            terminateCrawlThread_();
        // Reports keep arriving while the thread winds down; a full output queue would stall it.
        if (crawlThreadFinished_ && !crawlThreadFinished_())
            RunEventsUntil(crawlThreadFinished_);
        // Without saving between runs the saved queue is deleted. A failed save keeps the
        // unfinished jobs as hand-over files, with a box only when the user closed the program.
        if (!GetSaveQueueBetweenRuns()) {
            DeleteQueueFromDisk();
        } else if (!SaveQueueToDisk()) {
            const QString text = KeepJobsOfUnsavedQueue();
            LogEvent(etWarning, StdStr(text), "PrepareForAppShutdown", kUnit);
            if (byUser)
                ShowMessageBox(this, text, QStr(AppProductName()), TBoxIcon::Warning);
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "PrepareForAppShutdown", kUnit);
    }
    BusyCursor(false);
}
