/*
 * Shows a running crawl job and its results, fed by spider output messages from the splitter once
 * Initialize has registered for them. OnSpiderOutput dispatches each message by type to handlers
 * that keep in-progress rows (found by number plus kind), counters that drive progress bars
 * refreshed by a timer, a completed-files model, a site map model and the report data. The pause,
 * stop and abort controls post messages to the input queue and set a wait cursor, which the
 * paused, resumed or ended reports clear. While a job runs, the file commands on completed rows
 * and sorting are off; when it ends, they apply to the focused completed file in either view.
 */
#include "ui/progress/CopyProgress.h"

#include "engine/services/AppTraceLog.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/FilterCodes.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "ui/progress/CellToolTipDelegate.h"
#include "ui/progress/CopyProgressRules.h"
#include "ui/options/FileCountAndSize.h"
#include "ui/progress/ProgressHost.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/PageTexts.h"
#include "ui/preferences/PreferenceGetters.h"
#include "ui/progress/ProgressImages.h"
#include "ui/progress/ReportViewer.h"
#include "ui/intake/ShellVerbs.h"
#include "ui/main/SpiderOutputSplitter.h"
#include "ui/common/TryShellExe.h"
#include "ui/common/UIStrings.h"
#include "ui/common/WaitCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>

namespace {

const char* const kUnit = "CopyProgress";
// Each in-progress row stores its kind next to its key (under Qt::UserRole), because a download, a
// read and a write can carry the same number and only the pair identifies a row.
constexpr int kInProgressKindRole = Qt::UserRole + 1;
// Shell verb tags are indexes from 0, so -1 cannot collide with any of them.
constexpr int kExploreFolderTag = -1;

// Columns of the in-progress list.
enum { colStatus = 0, colLocation = 1, colSize = 2, colDone = 3, colETA = 4 };

// Milliseconds of a steady clock, truncated to 32 bits, so the value wraps. Callers subtract as
// unsigned, so a wrap still gives the right gap: from 0xFFFFFF00 to 0x00000010 is 272 ms.
uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Everything after the last '/', or the whole path when there is none. For example, "a/b/c.txt"
// gives "c.txt".
std::string NamePart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so "a/b/c.txt" gives "a/b/". A path with no slash gives an empty
// string.
std::string FolderPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Searches only the name part, so a dot in a folder is ignored. The dot is included: "x.tar.gz"
// gives ".gz", and "a.b/c" gives an empty string.
std::string ExtensionOf(const std::string& path)
{
    std::string name = NamePart(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

QString FileSizeText(const std::string& path)
{
    int64_t size = 0;
    // Shown as "?" when the size cannot be read.
    return ThreadSafeFileByteSize(path, size) ? QStr(FormatByteCount(size)) : QStringLiteral("?");
}

TSpiderInputMessageQueue* InputQueue()
{
    return TSpiderInputMessageQueue::Instance();
}

QToolButton* MakeToolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Keeps the tool buttons a common minimum width next to their text.
    button->setMinimumWidth(75);
    return button;
}

}  // namespace

TCopyProgressFrame::TCopyProgressFrame(QWidget* parent, TProgressHost* host) : QFrame(parent), host_(host)
{
    setMinimumWidth(480);
    // Both models get the same completed-image list, so the list and the site map show matching
    // icons.
    completedModel_ = new TCompletedFilesModel(this);
    siteMapModel_ = new TSiteMapModel(this);
    QList<QIcon> images = CompletedImageList();
    completedModel_->SetImages(images);
    siteMapModel_->SetImages(images);
    inProgressImages_ = InProgressImageList();
    CreateControls();

    // The report data is given the two models and the images, so a report built later reads the
    // results as they then stand.
    reportData_.ResultsListView = completedModel_;
    reportData_.SiteMapTreeView = siteMapModel_;
    reportData_.Images = images;
    reportData_.IncludeJobDetails = reportData_.IncludeResultsList = reportData_.IncludeSiteMap = true;

    // Every command starts disabled. OnJobStarted and OnJobEnded switch them on as a job goes.
    pauseButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    showReportButton_->setEnabled(false);
    viewFileButton_->setEnabled(false);
    treeNodeDLResult_->clear();
    // Every download slot starts free.
    slots_ = {};
    UpdateLanguageLabels();
}

TCopyProgressFrame::~TCopyProgressFrame()
{
    // Releases the override cursor if a job command left it on. Otherwise the call does nothing.
    SetWaitCursor(false);
}

void TCopyProgressFrame::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // Job controls and file commands.
    auto* buttons = new QHBoxLayout;
    pauseButton_ = MakeToolButton(this);
    pauseButton_->setCheckable(true);
    pauseButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    connect(pauseButton_, &QToolButton::clicked, this, &TCopyProgressFrame::PauseButtonClick);
    stopButton_ = MakeToolButton(this);
    stopButton_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    // A click on the button stops the job. Its menu offers stop and abort.
    stopButton_->setPopupMode(QToolButton::MenuButtonPopup);
    stopJobMenu_ = new QMenu(stopButton_);
    stopJobMenuItem_ = stopJobMenu_->addAction(QString(), this, &TCopyProgressFrame::StopButtonClick);
    abortJobMenuItem_ = stopJobMenu_->addAction(QString(), this, &TCopyProgressFrame::AbortJobMenuItemClick);
    stopButton_->setMenu(stopJobMenu_);
    connect(stopButton_, &QToolButton::clicked, this, &TCopyProgressFrame::StopButtonClick);
    viewFileButton_ = MakeToolButton(this);
    viewFileButton_->setPopupMode(QToolButton::MenuButtonPopup);
    completedFileMenu_ = new QMenu(viewFileButton_);
    // The file menu is rebuilt each time it is about to open, for whichever completed file is
    // focused then.
    connect(completedFileMenu_, &QMenu::aboutToShow, this, &TCopyProgressFrame::BuildCompletedFileMenu);
    viewFileButton_->setMenu(completedFileMenu_);
    connect(viewFileButton_, &QToolButton::clicked, this, &TCopyProgressFrame::ViewFileButtonClick);
    showReportButton_ = new QPushButton(this);
    connect(showReportButton_, &QPushButton::clicked, this, &TCopyProgressFrame::ShowReportButtonClick);
    buttons->addWidget(pauseButton_);
    buttons->addWidget(stopButton_);
    buttons->addStretch(1);
    buttons->addWidget(viewFileButton_);
    buttons->addWidget(showReportButton_);
    layout->addLayout(buttons);

    // Completed files: list or site map.
    processedFilesGroupBox_ = new QGroupBox(this);
    auto* completedLayout = new QVBoxLayout(processedFilesGroupBox_);
    auto* viewButtons = new QHBoxLayout;
    showListButton_ = new QToolButton(processedFilesGroupBox_);
    showListButton_->setCheckable(true);
    showListButton_->setChecked(true);
    showListButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    showTreeButton_ = new QToolButton(processedFilesGroupBox_);
    showTreeButton_->setCheckable(true);
    showTreeButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // The two buttons act as one choice, because SetListVisible sets both checks. Clicking the
    // button already checked unchecks it and so switches to the other view.
    connect(showListButton_, &QToolButton::clicked, this, [this] { SetListVisible(showListButton_->isChecked()); });
    connect(showTreeButton_, &QToolButton::clicked, this, [this] { SetListVisible(!showTreeButton_->isChecked()); });
    viewButtons->addWidget(showListButton_);
    viewButtons->addWidget(showTreeButton_);
    viewButtons->addStretch(1);
    completedLayout->addLayout(viewButtons);

    views_ = new QStackedWidget(processedFilesGroupBox_);
    processedFilesList_ = new QTreeView(views_);
    processedFilesList_->setModel(completedModel_);
    processedFilesList_->setRootIsDecorated(false);
    processedFilesList_->setUniformRowHeights(true);
    processedFilesList_->setItemsExpandable(false);
    processedFilesList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    processedFilesList_->setSelectionMode(QAbstractItemView::SingleSelection);
    processedFilesList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    processedFilesList_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Header clicks stay off while a job runs. OnJobEnded turns them on for sorting.
    processedFilesList_->header()->setSectionsClickable(false);
    processedFilesList_->header()->resizeSection(0, 170);
    processedFilesList_->header()->setStretchLastSection(true);
    connect(processedFilesList_->header(), &QHeaderView::sectionClicked, this,
            &TCopyProgressFrame::ProcessedFilesListColumnClick);
    // In both views a change of current item updates the view button, since it depends on the
    // focused file.
    connect(processedFilesList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TCopyProgressFrame::UpdateViewButtons);
    connect(processedFilesList_, &QTreeView::doubleClicked, this, &TCopyProgressFrame::ProcessedFilesListDblClick);
    connect(processedFilesList_, &QTreeView::customContextMenuRequested, this,
            &TCopyProgressFrame::ProcessedFilesListContextPopup);
    processedFilesList_->setItemDelegate(new TCellToolTipDelegate(processedFilesList_));
    views_->addWidget(processedFilesList_);

    treePanel_ = new QWidget(views_);
    auto* treeLayout = new QVBoxLayout(treePanel_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeNodeDLResult_ = new QLabel(treePanel_);
    processedTreeView_ = new QTreeView(treePanel_);
    processedTreeView_->setModel(siteMapModel_);
    processedTreeView_->setHeaderHidden(true);
    processedTreeView_->setUniformRowHeights(true);
    processedTreeView_->setIndentation(19);
    processedTreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    processedTreeView_->setItemDelegate(new TCellToolTipDelegate(processedTreeView_));
    // The tree's current node also drives the result label above the tree.
    connect(processedTreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TCopyProgressFrame::ProcessedTreeViewChange);
    connect(processedTreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TCopyProgressFrame::UpdateViewButtons);
    connect(processedTreeView_, &QTreeView::doubleClicked, this, &TCopyProgressFrame::ProcessedTreeViewDblClick);
    expandButton_ = new QPushButton(treePanel_);
    connect(expandButton_, &QPushButton::clicked, this, &TCopyProgressFrame::ExpandButtonClick);
    auto* treeTop = new QHBoxLayout;
    treeTop->addWidget(treeNodeDLResult_, 1);
    treeTop->addWidget(expandButton_);
    treeLayout->addLayout(treeTop);
    treeLayout->addWidget(processedTreeView_, 1);
    views_->addWidget(treePanel_);
    completedLayout->addWidget(views_, 1);
    layout->addWidget(processedFilesGroupBox_, 1);

    // Files in progress.
    inProgressGroupBox_ = new QGroupBox(this);
    auto* inProgressLayout = new QVBoxLayout(inProgressGroupBox_);
    inProgressList_ = new QTreeWidget(inProgressGroupBox_);
    inProgressList_->setColumnCount(5);
    inProgressList_->setRootIsDecorated(false);
    inProgressList_->setUniformRowHeights(true);
    inProgressList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    inProgressList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    inProgressList_->setContextMenuPolicy(Qt::CustomContextMenu);
    inProgressList_->header()->setSectionsClickable(false);
    inProgressList_->header()->setStretchLastSection(false);
    // The location column takes the spare width, while the others keep fixed widths.
    inProgressList_->header()->setSectionResizeMode(colLocation, QHeaderView::Stretch);
    for (int c : {colSize, colDone, colETA})
        inProgressList_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    inProgressList_->setColumnWidth(colStatus, 120);
    inProgressList_->setColumnWidth(colSize, 70);
    inProgressList_->setColumnWidth(colDone, 60);
    inProgressList_->setColumnWidth(colETA, 60);
    inProgressList_->setMinimumHeight(110);
    inProgressList_->setItemDelegate(new TCellToolTipDelegate(inProgressList_));
    connect(inProgressList_, &QTreeWidget::customContextMenuRequested, this,
            &TCopyProgressFrame::InProgressListContextPopup);
    inProgressLayout->addWidget(inProgressList_);
    // Shown only while a job runs: OnJobStarted shows it and OnJobEnded hides it.
    inProgressGroupBox_->setVisible(false);
    layout->addWidget(inProgressGroupBox_);

    // Progress bars.
    progressPanel_ = new QWidget(this);
    auto* bars = new QHBoxLayout(progressPanel_);
    bars->setContentsMargins(0, 0, 0, 0);
    busyProgressBar_ = new QProgressBar(progressPanel_);
    // Advanced one step by the busy timer and wrapped back to 0, so the bar keeps moving while the
    // job runs.
    busyProgressBar_->setRange(0, 20);
    busyProgressBar_->setTextVisible(false);
    busyProgressBar_->setMaximumWidth(90);
    dlProgressBar_ = new QProgressBar(progressPanel_);
    // A range of 0 to 0 shows a busy indicator until the first totals arrive.
    dlProgressBar_->setRange(0, 0);
    dlProgressBar_->setValue(0);
    writeProgressPanel_ = new QWidget(progressPanel_);
    auto* writeLayout = new QHBoxLayout(writeProgressPanel_);
    writeLayout->setContentsMargins(0, 0, 0, 0);
    writeProgressBar_ = new QProgressBar(writeProgressPanel_);
    writeLayout->addWidget(writeProgressBar_);
    bars->addWidget(busyProgressBar_);
    bars->addWidget(dlProgressBar_, 1);
    bars->addWidget(writeProgressPanel_, 1);
    // Stays hidden until UpdateRewriteProgressLabel first runs, so a job without link rewriting
    // never shows it.
    writeProgressPanel_->setVisible(false);
    progressPanel_->setVisible(false);
    layout->addWidget(progressPanel_);

    followTimer_ = new QTimer(this);
    // Single shot: AddCompletedFileRow starts it only if it is idle, so a burst of new rows
    // scrolls the list once.
    followTimer_->setSingleShot(true);
    followTimer_->setInterval(100);
    connect(followTimer_, &QTimer::timeout, processedFilesList_, &QTreeView::scrollToBottom);

    barTimer_ = new QTimer(this);
    // Single shot: ScheduleProgressBars starts it only if it is idle, so bar values are applied at
    // most once per interval.
    barTimer_->setSingleShot(true);
    barTimer_->setInterval(150);
    connect(barTimer_, &QTimer::timeout, this, &TCopyProgressFrame::ApplyProgressBars);

    busyTimer_ = new QTimer(this);
    busyTimer_->setInterval(500);
    connect(busyTimer_, &QTimer::timeout, this, &TCopyProgressFrame::OnBusyTimer);
}

void TCopyProgressFrame::Initialize(TSpiderOutputSplitterForm* splitter)
{
    // Only message types in kProgressOutputMask reach OnSpiderOutput. Without a splitter, or when
    // registration is refused, only a warning is logged and the page receives no reports.
    bool registered = splitter && splitter->RegisterForSpiderOutput(
                                      kProgressOutputMask,
                                      [this](const TSpiderOutputMsg& msg, int32_t label) { OnSpiderOutput(msg, label); });
    if (!registered)
        LogEvent(etWarning, "", "RegisterForSpiderOutput", kUnit);
}

void TCopyProgressFrame::UpdateLanguageLabels()
{
    processedFilesGroupBox_->setTitle(QUIString(238));
    showListButton_->setToolTip(QUIString(239));
    showTreeButton_->setToolTip(QUIString(240));
    expandButton_->setText(QUIString(256));
    completedModel_->SetColumnCaptions(QUIString(241), QUIString(242));
    inProgressGroupBox_->setTitle(QUIString(245));
    inProgressList_->setHeaderLabels({QUIString(246), QUIString(250), QUIString(249), QUIString(247), QUIString(248)});
    // These captions are stored for rows and labels built later. Rows already shown keep the text
    // they were created with.
    downloadProgressText_ = QUIString(251);
    rewriteProgressText_ = QUIString(252);
    pauseButton_->setText(QUIString(253));
    stopButton_->setText(QUIString(228));
    showReportButton_->setText(QUIString(254));
    viewFileButton_->setText(QUIString(255));
    stopJobMenuItem_->setText(QUIString(230));
    abortJobMenuItem_->setText(QUIString(231));
    downloadingText_ = QUIString(257);
    readingText_ = QUIString(258);
    writingText_ = QUIString(259);
    exploreFolderText_ = QUIString(322);
    downloadResultText_ = QUIString(244);
    ApplyLanguageFont(this);
    // The report window exists only after the first report was shown.
    if (reportWindow_)
        reportWindow_->UpdateLanguageLabels();
}

// ---- reports ----

void TCopyProgressFrame::OnSpiderOutput(const TSpiderOutputMsg& msg, int32_t)
{
    // An exception from any handler is logged here and does not reach the splitter.
    try {
        // The report's status takes every report of the job, as the queue's does.
        if (msg.FMsgType != OUTMSG_JOB_STARTED)
            endRule_.Note(msg);
        switch (msg.FMsgType) {
        case OUTMSG_JOB_STARTED: OnJobStarted(msg); break;
        case OUTMSG_JOB_PAUSED: OnJobPaused(); break;
        case OUTMSG_JOB_RESUMED: OnJobResumed(); break;
        case OUTMSG_JOB_ENDED: OnJobEnded(msg); break;
        case OUTMSG_DOWNLOAD_STARTED: OnDownloadStarted(msg); break;
        case OUTMSG_DOWNLOAD_PROGRESS: OnFileDownloadInProgress(msg); break;
        case OUTMSG_DOWNLOAD_ENDED: AddToCompleted(msg); break;
        case OUTMSG_READ_STARTED: OnReadStarted(msg); break;
        case OUTMSG_READ_PROGRESS: OnReadProgress(msg); break;
        case OUTMSG_LINK_FOUND: OnLinkFound(msg); break;
        case OUTMSG_READ_ENDED: OnReadEnded(msg); break;
        case OUTMSG_WRITE_STARTED: OnWriteStarted(msg); break;
        case OUTMSG_WRITE_PROGRESS: OnWriteProgress(msg); break;
        case OUTMSG_WRITE_ENDED: OnWriteEnded(msg); break;
        case OUTMSG_PRUNE_STARTED: AddStatusRow(260, ipPrune); break;
        case OUTMSG_PRUNING_FOLDER: OnPruningFolder(msg); break;
        case OUTMSG_FLATTEN_STARTED: AddStatusRow(261, ipFlatten); break;
        case OUTMSG_FILE_MOVED_UP: OnFileMovedUp(msg); break;
        case OUTMSG_PRUNE_ENDED:
        // Ends a prune or flatten stage by clearing every in-progress row.
        case OUTMSG_FLATTEN_ENDED: inProgressList_->clear(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "OnSpiderOutput", kUnit);
    }
}

void TCopyProgressFrame::OnJobStarted(const TSpiderOutputMsg& msg)
{
    // The page that was active before the progress tab appears. The guard's destructor moves focus
    // back to it when this method returns, including on an exception, and only when there is a
    // host and a valid page.
    const int activePage = host_ ? host_->ActivePage() : -1;
    if (host_)
        host_->SetProgressTabVisible(true);
    struct TRestorePage {
        TProgressHost* host;
        int page;
        ~TRestorePage()
        {
            if (host && page >= 0)
                host->MoveFocusToPage(page);
        }
    } restore{host_, activePage};

    ShowInProgressGroup(true);
    // Clears everything the previous job left in the views, counters and slots.
    ResetProgressViews();
    // Completed rows stay in arrival order while the job runs, and column clicks are ignored until
    // it ends.
    columnClickEnabled_ = false;
    processedFilesList_->header()->setSectionsClickable(false);
    processedFilesList_->header()->setSortIndicatorShown(false);
    progressPanel_->setVisible(true);
    SetBusyTimerEnabled(true);
    busyProgressBar_->setToolTip(QUIString(163));
    writeProgressPanel_->setVisible(false);

    jobRewritesLinks_ = msg.FJob.RewriteLinks;
    pauseButton_->setEnabled(true);
    stopButton_->setEnabled(true);
    showReportButton_->setEnabled(false);
    jobRunning_ = true;
    // Every job command posted from this page addresses this ID, and OnJobEnded sets it back to
    // -1.
    runningJobID_ = msg.FJobID;
    runningJobName_ = QStr(msg.FJob.JobName);
    UpdateViewButtons();

    reportData_.StartTime = QDateTime::currentDateTime();
    reportData_.Job.Assign(msg.FJob);
    reportData_.FilesDownloaded = 0;
    reportData_.BytesDownloaded = 0;
    reportData_.StatusText.clear();
    // The end status then reflects only this job's reports.
    endRule_.Reset();
    // Read once per job, so all result texts of one job use the same setting.
    showFriendlyResults_ = GetShowFriendlyDownloadResults();
}

void TCopyProgressFrame::OnJobPaused()
{
    SetWaitCursor(false);
    SetBusyTimerEnabled(false);
}

void TCopyProgressFrame::OnJobResumed()
{
    SetWaitCursor(false);
    SetBusyTimerEnabled(true);
}

void TCopyProgressFrame::OnJobEnded(const TSpiderOutputMsg& msg)
{
    // The hourglass of a stop or abort command ends here.
    SetWaitCursor(false);
    columnClickEnabled_ = true;
    processedFilesList_->header()->setSectionsClickable(true);
    pauseButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    showReportButton_->setEnabled(true);
    SetBusyTimerEnabled(false);
    // Only for a completed job are the totals set to what was done. For example, 120 addresses
    // counted but 117 downloads finished shows 117 of 117. The rewrite total is adjusted only if
    // any rewrite was counted.
    if (msg.FResultCode == JOB_END_COMPLETED) {
        // Every address the job knew has been dealt with. The counts are what was done: an
        // address met again at a smaller depth is fetched again, and a few addresses counted as
        // new never reach a download.
        downloadTotal_ = downloadsDone_;
        UpdateDownloadProgressLabel();
        if (jobRewritesLinks_ && rewriteTotal_ > 0) {
            rewriteTotal_ = rewritesDone_;
            UpdateRewriteProgressLabel();
        }
    }
    // Applied at once rather than after the bar timer, so the final figures appear with the end
    // report.
    ApplyProgressBars();
    busyProgressBar_->setToolTip(QUIString(164));
    // The busy bar is left full to show the job has ended.
    busyProgressBar_->setValue(busyProgressBar_->maximum());
    runningJobID_ = -1;
    jobRunning_ = false;
    runningJobName_.clear();
    // With the list shown and nothing current, the first row becomes current and selected, so the
    // file commands have a target.
    if (views_->currentWidget() == processedFilesList_ && !processedFilesList_->currentIndex().isValid() &&
        completedModel_->Count() > 0) {
        QModelIndex first = completedModel_->index(0, 0);
        processedFilesList_->setCurrentIndex(first);
        processedFilesList_->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    }
    UpdateViewButtons();
    reportData_.EndTime = QDateTime::currentDateTime();
    // The same word as the queue and the window caption.
    reportData_.StatusText = StdStr(JobStatusText(endRule_.EndStatus(msg.FResultCode)));
    ShowInProgressGroup(false);
}

void TCopyProgressFrame::OnDownloadStarted(const TSpiderOutputMsg& msg)
{
    // Download rows are keyed by the download number, which later progress and end reports look
    // up.
    QTreeWidgetItem* item = AddInProgressRow(downloadingText_, ipDownload, msg.FDownload.FDownloadNumber, 4);
    item->setText(colLocation, QStr(GetDisplayLocationForMessage(msg)));
    // The total becomes at least 1 once a download starts, so the bar leaves its busy state even
    // before any link is counted.
    if (downloadTotal_ == 0) {
        downloadTotal_ = 1;
        UpdateDownloadProgressLabel();
    }
}

void TCopyProgressFrame::OnFileDownloadInProgress(const TSpiderOutputMsg& msg)
{
    const int32_t number = msg.FDownload.FDownloadNumber;
    int row = FindInProgressRow(number, ipDownload);
    if (row < 0) {
        // A progress report without a started row is logged and dropped.
        LogEvent(etWarning, "Missing entry for ID " + std::to_string(number), "OnFileDownloadInProgress", kUnit);
        return;
    }
    QTreeWidgetItem* item = inProgressList_->topLevelItem(row);
    const TFileDownloadProgress& progress = msg.FDownload.FProgress;
    // The first progress report of a download fills a free slot and, when the expected size is
    // known (above 0), the size column. Later reports only refresh done and ETA.
    if (!IsCurrentDownload(number)) {
        if (progress.FExpectedSize > 0)
            item->setText(colSize, QStr(FormatByteCount(progress.FExpectedSize)));
        RegisterCurrentDownload(msg);
    }
    item->setText(colDone, QStr(DownloadDoneText(progress.FExpectedSize, progress.FBytesReceived)));
    item->setText(colETA, QStr(FormatETA(progress.FExpectedSize, progress.FBytesReceived, progress.FElapsedMs,
                                         progress.FResumeOffset)));
}

void TCopyProgressFrame::AddToCompleted(const TSpiderOutputMsg& msg)
{
    const TFileDownloadMsg& download = msg.FDownload;
    const TFileDownloadResults& results = download.FResults;
    DeleteInProgressRow(download.FDownloadNumber, ipDownload);
    // Downloads filtered as skipped get neither a completed row nor a site map node, but they
    // still free their slot and count as done.
    if (!(results.FFiltered && results.FFilterCode == FILTER_SKIPPED)) {
        try {
            // Returns the row's key, which the site map node stores to find the row again.
            int32_t key = AddCompletedFileRow(msg);
            AddToSiteMapTree(msg, key);
        } catch (const std::exception& e) {
            LogEvent(etException, e.what(), "AddToCompleted", kUnit);
        }
    }
    for (TDownloadSlot& slot : slots_)
        if (slot.InUse && slot.DownloadNumber == download.FDownloadNumber) {
            // Frees the download's slot, so its context menu can no longer be built or act on it.
            slot = TDownloadSlot{};
            break;
        }
    EndInProgressMenu();
    ++downloadsDone_;
    // A redirect adds one address still to fetch, so the total grows with the done count.
    if (results.FRedirectAdded)
        ++downloadTotal_;
    UpdateDownloadProgressLabel();
    if (results.FFileWritten) {
        // Files are counted once per distinct local path, while bytes count only what arrived
        // beyond the resume offset. For example, 5000 received after a resume at 2000 adds 3000.
        filesWritten_.insert(download.FLocalFile);
        reportData_.FilesDownloaded = static_cast<int64_t>(filesWritten_.size());
        int64_t received = download.FProgress.FBytesReceived - download.FProgress.FResumeOffset;
        if (received > 0)
            reportData_.BytesDownloaded += received;
    }
}

void TCopyProgressFrame::OnReadStarted(const TSpiderOutputMsg& msg)
{
    const TFileReadWriteMsg& rw = msg.FReadWrite;
    QTreeWidgetItem* item = AddInProgressRow(readingText_, ipRead, rw.FNumber, 2);
    item->setText(colLocation, QStr(rw.FLocalFile));
    item->setText(colSize, FileSizeText(rw.FLocalFile));
    // With link rewriting on, each distinct local file read adds one expected rewrite, so a file
    // read twice is counted once.
    if (jobRewritesLinks_ && filesRead_.insert(rw.FLocalFile).second) {
        ++rewriteTotal_;
        UpdateRewriteProgressLabel();
    }
}

void TCopyProgressFrame::OnReadProgress(const TSpiderOutputMsg& msg)
{
    // The done column shows the percent reported for the read.
    SetRowText(msg.FReadWrite.FNumber, ipRead, colDone, QString::number(msg.FReadWrite.FPercent) + "%");
}

void TCopyProgressFrame::OnLinkFound(const TSpiderOutputMsg& msg)
{
    // Only addresses not seen before add to the download total.
    if (!msg.FLinkInfo.FNewAddress)
        return;
    ++downloadTotal_;
    UpdateDownloadProgressLabel();
}

void TCopyProgressFrame::OnReadEnded(const TSpiderOutputMsg& msg)
{
    const TFileReadWriteMsg& rw = msg.FReadWrite;
    DeleteInProgressRow(rw.FNumber, ipRead);
    // A failed read marks the completed row of that local file as an error, if such a row exists.
    if (rw.FStatus == RW_STATUS_ERROR) {
        int32_t row = completedModel_->FindRow(QStr(rw.FLocalFile));
        if (row >= 0)
            completedModel_->SetResult(row, QUIString(271), riError);
    }
    AddPageTitleToTree(StdStr(PageTitleText(rw.FPageTitle, rw.FPageCharset)), rw.FURL);
}

void TCopyProgressFrame::OnWriteStarted(const TSpiderOutputMsg& msg)
{
    const TFileReadWriteMsg& rw = msg.FReadWrite;
    QTreeWidgetItem* item = AddInProgressRow(writingText_, ipWrite, rw.FNumber, 3);
    item->setText(colLocation, QStr(rw.FLocalFile));
    item->setText(colSize, FileSizeText(rw.FLocalFile));
    // A rewrite starts at "0", while other writes leave the done column blank.
    item->setText(colDone, rw.FKind == RW_KIND_REWRITE ? QStringLiteral("0") : QString());
}

void TCopyProgressFrame::OnWriteProgress(const TSpiderOutputMsg& msg)
{
    SetRowText(msg.FReadWrite.FNumber, ipWrite, colDone, QString::number(msg.FReadWrite.FPercent) + "%");
}

void TCopyProgressFrame::OnWriteEnded(const TSpiderOutputMsg& msg)
{
    DeleteInProgressRow(msg.FReadWrite.FNumber, ipWrite);
    if (msg.FReadWrite.FKind == RW_KIND_REWRITE) {
        // After a stop, pages fetched but never read are rewritten too: the total follows.
        rewriteTotal_ = std::max(rewriteTotal_, ++rewritesDone_);
        UpdateRewriteProgressLabel();
    }
}

void TCopyProgressFrame::AddStatusRow(int stringId, int32_t kind)
{
    // Status rows use key 0, and the prune and flatten handlers update whatever row comes first.
    AddInProgressRow(QUIString(stringId), kind, 0, 3);
}

void TCopyProgressFrame::OnPruningFolder(const TSpiderOutputMsg& msg)
{
    uint32_t now = TickCount();
    // Folder names come fast: the first row is updated at most once per 200 ms, and reports in
    // between are dropped.
    if (static_cast<uint32_t>(now - lastPruneUpdate_) <= 200)
        return;
    if (QTreeWidgetItem* row = inProgressList_->topLevelItem(0))
        row->setText(colLocation, QStr(msg.FFolder));
    lastPruneUpdate_ = now;
}

void TCopyProgressFrame::OnFileMovedUp(const TSpiderOutputMsg& msg)
{
    // The rename is always applied to the completed list. Only the on-screen folder name is
    // throttled.
    completedModel_->RenameLocation(QStr(msg.FFlattening.FOldPath), QStr(msg.FFlattening.FNewPath));
    uint32_t now = TickCount();
    if (static_cast<uint32_t>(now - lastFlattenUpdate_) <= 200)
        return;
    if (QTreeWidgetItem* row = inProgressList_->topLevelItem(0))
        row->setText(colLocation, QStr(FolderPart(msg.FFlattening.FOldPath)));
    lastFlattenUpdate_ = now;
}

// ---- in-progress rows ----

QTreeWidgetItem* TCopyProgressFrame::AddInProgressRow(const QString& caption, int32_t kind, int32_t key, int)
{
    auto* item = new QTreeWidgetItem(inProgressList_);
    item->setText(colStatus, caption);
    // A row gets an icon only when its kind indexes the in-progress image list.
    if (kind >= 0 && kind < inProgressImages_.size())
        item->setIcon(colStatus, inProgressImages_[kind]);
    // Key and kind together identify the row for FindInProgressRow.
    item->setData(colStatus, Qt::UserRole, key);
    item->setData(colStatus, kInProgressKindRole, kind);
    for (int c : {colSize, colDone, colETA})
        item->setTextAlignment(c, Qt::AlignCenter);
    // Every row is one line: a fixed size spares the view from laying out the row's texts
    // again each time a figure in its first row changes.
    if (inProgressRowHeight_ <= 0)
        inProgressRowHeight_ = inProgressList_->sizeHintForRow(inProgressList_->indexOfTopLevelItem(item));
    // When the measurement gave no height, rows keep their natural size and the next row is
    // measured again.
    if (inProgressRowHeight_ > 0)
        for (int c = 0; c < inProgressList_->columnCount(); ++c)
            item->setSizeHint(c, QSize(inProgressList_->columnWidth(c), inProgressRowHeight_));
    return item;
}

int TCopyProgressFrame::FindInProgressRow(int32_t key, int32_t kind) const
{
    // A linear scan that returns the first row matching both key and kind, or -1 when none does.
    for (int i = 0; i < inProgressList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = inProgressList_->topLevelItem(i);
        if (item->data(colStatus, Qt::UserRole).toInt() == key && item->data(colStatus, kInProgressKindRole).toInt() == kind)
            return i;
    }
    return -1;
}

void TCopyProgressFrame::DeleteInProgressRow(int32_t key, int32_t kind)
{
    int row = FindInProgressRow(key, kind);
    // Does nothing when no row matches.
    if (row >= 0)
        delete inProgressList_->takeTopLevelItem(row);
}

void TCopyProgressFrame::SetRowText(int32_t key, int32_t kind, int column, const QString& text)
{
    int row = FindInProgressRow(key, kind);
    // Does nothing when no row matches, so a report arriving after its row was removed is ignored.
    if (row >= 0)
        inProgressList_->topLevelItem(row)->setText(column, text);
}

void TCopyProgressFrame::RegisterCurrentDownload(const TSpiderOutputMsg& msg)
{
    // Takes the first free slot. When every slot is in use the download stays unregistered, so it
    // gets no context menu and later progress reports try again.
    for (TDownloadSlot& slot : slots_) {
        if (slot.InUse)
            continue;
        const TFileDownloadMsg& download = msg.FDownload;
        slot.DownloadNumber = download.FDownloadNumber;
        slot.FileName = NamePart(download.FLocalFile);
        slot.Host = download.FURL.GetHostName();
        slot.Extension = download.FURL.GetPathExtension();
        slot.MimeType = download.FProgress.FMimeType;
        slot.InUse = true;
        return;
    }
}

const TDownloadSlot* TCopyProgressFrame::SlotOf(int32_t downloadNumber) const
{
    // Only slots in use count, so a freed slot whose old number matches is never returned.
    for (const TDownloadSlot& slot : slots_)
        if (slot.InUse && slot.DownloadNumber == downloadNumber)
            return &slot;
    return nullptr;
}

bool TCopyProgressFrame::IsCurrentDownload(int32_t downloadNumber) const
{
    return SlotOf(downloadNumber) != nullptr;
}

void TCopyProgressFrame::ResetProgressViews()
{
    completedModel_->Clear();
    siteMapModel_->Clear();
    treeNodeDLResult_->clear();
    inProgressList_->clear();
    dlProgressBar_->setToolTip(QString());
    dlProgressBar_->setRange(0, 0);
    dlProgressBar_->reset();
    writeProgressBar_->setToolTip(QString());
    writeProgressBar_->reset();
    busyProgressBar_->setValue(0);
    pauseButton_->setChecked(false);
    // All counters start from 0 for the new job, together with the sets that make file counts
    // distinct.
    downloadTotal_ = downloadsDone_ = rewriteTotal_ = rewritesDone_ = 0;
    filesRead_.clear();
    filesWritten_.clear();
    slots_ = {};
    // Clears the in-progress menu unless it is open.
    EndInProgressMenu();
}

void TCopyProgressFrame::ShowInProgressGroup(bool show)
{
    inProgressGroupBox_->setVisible(show);
}

void TCopyProgressFrame::SetBusyTimerEnabled(bool on)
{
    if (on)
        busyTimer_->start();
    else
        busyTimer_->stop();
}

void TCopyProgressFrame::OnBusyTimer()
{
    // Steps from 0 to the maximum of 20, then starts over at 0, so one cycle takes 21 ticks of 500
    // ms.
    int next = busyProgressBar_->value() + 1;
    busyProgressBar_->setValue(next > busyProgressBar_->maximum() ? 0 : next);
}

void TCopyProgressFrame::UpdateDownloadProgressLabel()
{
    // XXX becomes the done count and YYY the total. The text is the tooltip, and ApplyProgressBars
    // also shows it on the bar.
    QString text = QReplaceFirst(QReplaceFirst(downloadProgressText_, "XXX", QString::number(downloadsDone_)), "YYY",
                                 QString::number(downloadTotal_));
    dlProgressBar_->setToolTip(text);
    ScheduleProgressBars();
}

void TCopyProgressFrame::UpdateRewriteProgressLabel()
{
    QString text = QReplaceFirst(QReplaceFirst(rewriteProgressText_, "XXX", QString::number(rewritesDone_)), "YYY",
                                 QString::number(rewriteTotal_));
    writeProgressBar_->setToolTip(text);
    // The first rewrite update makes the write bar visible for the rest of the job.
    writeProgressPanel_->setVisible(true);
    ScheduleProgressBars();
}

void TCopyProgressFrame::ScheduleProgressBars()
{
    // A progress bar repaints at once when its value changes: the bars follow the counters
    // a few times a second instead of on every report.
    if (!barTimer_->isActive())
        barTimer_->start();
}

void TCopyProgressFrame::ApplyProgressBars()
{
    // The range grows to the done count when done passes the total. For example, a total of 5 with
    // 6 done gives a range of 0 to 6 at 6.
    dlProgressBar_->setRange(0, std::max(downloadTotal_, downloadsDone_));
    dlProgressBar_->setValue(downloadsDone_);
    dlProgressBar_->setFormat(dlProgressBar_->toolTip());
    writeProgressBar_->setRange(0, rewriteTotal_);
    writeProgressBar_->setValue(rewritesDone_);
    writeProgressBar_->setFormat(writeProgressBar_->toolTip());
}

void TCopyProgressFrame::SetWaitCursor(bool on)
{
    // The flag keeps exactly one override cursor pushed, because Qt stacks override cursors and
    // each set needs its own restore.
    if (on == waitCursor_)
        return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- job controls ----

void TCopyProgressFrame::PauseButtonClick()
{
    TSpiderInputMessageQueue* queue = InputQueue();
    if (!queue)
        return;
    // The check state after the click picks the message: checked pauses, unchecked resumes. The
    // wait cursor lasts until the paused or resumed report.
    bool pushed = pauseButton_->isChecked() ? queue->PostPauseJob(runningJobID_) : queue->PostResumeJob(runningJobID_);
    if (pushed)
        SetWaitCursor(true);
}

void TCopyProgressFrame::StopButtonClick()
{
    TSpiderInputMessageQueue* queue = InputQueue();
    // Nothing happens if the queue is missing or refuses the stop.
    if (!queue || !queue->PostStopJob(runningJobID_))
        return;
    SetWaitCursor(true);
    // A paused job is also sent a resume, and the button is unchecked only when that resume was
    // posted.
    if (pauseButton_->isChecked() && queue->PostResumeJob(runningJobID_))
        pauseButton_->setChecked(false);
}

void TCopyProgressFrame::AbortJobMenuItemClick()
{
    TSpiderInputMessageQueue* queue = InputQueue();
    // The wait cursor lasts until the job's end report.
    if (queue && queue->PostAbortJob(runningJobID_))
        SetWaitCursor(true);
}

QMenu* TCopyProgressFrame::BuildInProgressMenu(const QTreeWidgetItem* row)
{
    // Menus exist only for download rows whose download holds a slot.
    if (!row || row->data(colStatus, kInProgressKindRole).toInt() != ipDownload)
        return nullptr;
    const int32_t number = row->data(colStatus, Qt::UserRole).toInt();
    const TDownloadSlot* slot = SlotOf(number);
    if (!slot)
        return nullptr;
    if (!inProgressMenu_)
        inProgressMenu_ = new QMenu(this);
    else if (inProgressMenu_->isVisible())
        return nullptr;  // the open menu stays as it is
    inProgressMenu_->clear();
    // InProgressMenuItemClick acts on this number, not on whichever row is current when an item is
    // clicked.
    inProgressMenuDownload_ = number;
    // Tags 0 to 3 pair each UI string with the slot's file name, host, extension and MIME type.
    // Each value replaces XXX in its caption.
    const std::pair<int, std::string> items[] = {
        {264, slot->FileName}, {265, slot->Host}, {266, slot->Extension}, {267, slot->MimeType}};
    for (int tag = 0; tag < 4; ++tag) {
        QAction* action = inProgressMenu_->addAction(QStr(ReplaceFirst(UIString(items[tag].first), "XXX", items[tag].second)));
        action->setObjectName(QString("InProgressMenuItem%1").arg(tag));
        action->setData(tag);
        // The extension and MIME type items are disabled when the slot has no value for them.
        if (tag >= 2 && items[tag].second.empty())
            action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, tag] { InProgressMenuItemClick(tag); });
    }
    return inProgressMenu_;
}

void TCopyProgressFrame::InProgressListContextPopup(const QPoint& pos)
{
    try {
        // The row under the pointer (for the menu key, the focused row's place): rows come and go
        // between the click and this request, so the focused row may be another download by now.
        QTreeWidgetItem* row = inProgressList_->itemAt(pos);
        if (QMenu* menu = BuildInProgressMenu(row)) {
            // The row is made current only when a menu is actually shown.
            inProgressList_->setCurrentItem(row);
            menu->popup(inProgressList_->viewport()->mapToGlobal(pos));
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "InProgressListContextPopup", kUnit);
    }
}

void TCopyProgressFrame::InProgressMenuItemClick(int tag)
{
    // The menu acts on the download it was built for, while that download still runs.
    const int32_t number = inProgressMenuDownload_;
    TSpiderInputMessageQueue* queue = InputQueue();
    // Posts nothing once the download has ended, for example when it finished while the menu was
    // open.
    if (!queue || !IsCurrentDownload(number))
        return;
    switch (tag) {
    case 0: queue->PostStopFileDownload(runningJobID_, number); break;
    case 1: queue->PostStopHostDownloads(runningJobID_, number); break;
    case 2: queue->PostStopExtensionDownloads(runningJobID_, number); break;
    case 3: queue->PostStopMimeTypeDownloads(runningJobID_, number); break;
    default: break;
    }
}

void TCopyProgressFrame::EndInProgressMenu()
{
    // Leaves an open menu alone. It is cleared on a later call, once closed.
    if (inProgressMenu_ && !inProgressMenu_->isVisible())
        inProgressMenu_->clear();
}

// ---- completed files and site map ----

int32_t TCopyProgressFrame::AddCompletedFileRow(const TSpiderOutputMsg& msg)
{
    const QString location = QStr(GetDisplayLocationForMessage(msg));
    // A location already listed reuses that row's key, so one file gets one row however often it
    // is reported.
    int32_t existing = completedModel_->FindRow(location);
    if (existing >= 0)
        return completedModel_->Row(existing).Key;
    // Follow new rows while the end of the list is in view. The view lays out its rows later,
    // in one go, so the scrolling waits for that too.
    const QScrollBar* bar = processedFilesList_->verticalScrollBar();
    // Decided before the row is added: the list follows only when it was already scrolled to the
    // end.
    const bool follow = bar->value() >= bar->maximum();
    int32_t row = completedModel_->AddRow(QStr(GetResultText(msg, showFriendlyResults_)), GetResultImage(msg), location);
    if (follow && !followTimer_->isActive())
        followTimer_->start();
    // Returns the row's key, not its index. The site map keeps the key and finds the row again
    // through RowOfKey.
    return completedModel_->Row(row).Key;
}

void TCopyProgressFrame::AddToSiteMapTree(const TSpiderOutputMsg& msg, int32_t key)
{
    const TURL& address = msg.FDownload.FURL;
    // Addresses whose scheme is not downloadable get no site map node.
    if (!address.IsDownloadableScheme())
        return;
    int32_t row = completedModel_->RowOfKey(key);
    // Uses the completed row's image, or riError when no row has that key.
    int32_t image = row >= 0 ? completedModel_->Row(row).Image : riError;
    siteMapModel_->AddAddress(SplitURLForSiteMap(address), runningJobName_, image, key);
}

void TCopyProgressFrame::AddPageTitleToTree(const std::string& title, const TURL& address)
{
    try {
        if (!address.IsDownloadableScheme())
            return;
        std::string text = SiteMapTitle(title);
        // An empty title leaves the node's text unchanged.
        if (!text.empty())
            siteMapModel_->SetTitle(SplitURLForSiteMap(address), QStr(text));
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "AddPageTitleToTree", kUnit);
    }
}

int32_t TCopyProgressFrame::RowIndexFromTreeData(int32_t key) const
{
    return completedModel_->RowOfKey(key);
}

void TCopyProgressFrame::ProcessedTreeViewChange()
{
    try {
        const TSiteMapNode* node = siteMapModel_->NodeAt(processedTreeView_->currentIndex());
        int32_t row = node ? RowIndexFromTreeData(node->Data) : -1;
        // Shows the result caption of the file behind the current node, or clears the label when
        // the node has no row.
        if (row >= 0)
            treeNodeDLResult_->setText(downloadResultText_ + "  " + completedModel_->Row(row).Caption);
        else
            treeNodeDLResult_->clear();
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "ProcessedTreeViewChange", kUnit);
    }
}

void TCopyProgressFrame::ProcessedTreeViewDblClick()
{
    const TSiteMapNode* node = siteMapModel_->NodeAt(processedTreeView_->currentIndex());
    // A Data of -1 marks a node with no file of its own.
    if (!node || node->Data == -1)
        return;
    int32_t row = RowIndexFromTreeData(node->Data);
    if (row < 0)
        return;
    // Switches to the list, then makes the file's row current, selected and scrolled into view.
    SetListVisible(true);
    QModelIndex index = completedModel_->index(row, 0);
    processedFilesList_->setFocus();
    processedFilesList_->setCurrentIndex(index);
    processedFilesList_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    processedFilesList_->scrollTo(index);
}

void TCopyProgressFrame::SetListVisible(bool list)
{
    // The view shown and both check states are set together, which keeps the two buttons
    // exclusive.
    views_->setCurrentWidget(list ? static_cast<QWidget*>(processedFilesList_) : treePanel_);
    showListButton_->setChecked(list);
    showTreeButton_->setChecked(!list);
    UpdateViewButtons();
}

void TCopyProgressFrame::ExpandButtonClick()
{
    processedTreeView_->expandAll();
}

void TCopyProgressFrame::ProcessedFilesListColumnClick(int column)
{
    // Ignored while a job runs, since rows are still arriving in order.
    if (!columnClickEnabled_)
        return;
    // The same column flips the order, while a new column keeps the current direction.
    if (column == sortColumn_)
        sortAscending_ = !sortAscending_;
    else
        sortColumn_ = column;
    completedModel_->SortRows(column, sortAscending_);
    processedFilesList_->header()->setSortIndicatorShown(true);
    processedFilesList_->header()->setSortIndicator(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int TCopyProgressFrame::FocusedCompletedRow() const
{
    // In the site map, the row of the selected file's node.
    if (views_->currentWidget() != processedFilesList_) {
        const TSiteMapNode* node = siteMapModel_->NodeAt(processedTreeView_->currentIndex());
        return node && node->Data != -1 ? RowIndexFromTreeData(node->Data) : -1;
    }
    QModelIndex index = processedFilesList_->currentIndex();
    return index.isValid() ? index.row() : -1;
}

std::string TCopyProgressFrame::FocusedExistingFile() const
{
    int row = FocusedCompletedRow();
    // The row is checked against the model's count before it is read.
    if (row < 0 || row >= completedModel_->Count())
        return std::string();
    std::string location = StdStr(completedModel_->Row(row).Location);
    // Empty when the file is no longer on disk, which disables the file commands.
    return SafeFileExists(location) ? location : std::string();
}

void TCopyProgressFrame::UpdateViewButtons()
{
    // Enabled only between jobs and only for a file that exists.
    bool enabled = !jobRunning_ && !FocusedExistingFile().empty();
    viewFileButton_->setEnabled(enabled);
}

void TCopyProgressFrame::ViewFileButtonClick()
{
    if (jobRunning_)
        return;
    // The file is checked again at click time, since it may have been removed since the button was
    // enabled.
    std::string file = FocusedExistingFile();
    if (!file.empty())
        TryShellExecute(this, file, "");
}

void TCopyProgressFrame::ProcessedFilesListDblClick()
{
    if (jobRunning_)
        return;
    int row = FocusedCompletedRow();
    if (row < 0)
        return;
    std::string file = FocusedExistingFile();
    // An existing file is opened. Otherwise its location is copied, and the host is told to ignore
    // that one clipboard change.
    if (!file.empty())
        TryShellExecute(this, file, "");
    else {
        if (host_)
            host_->SuppressNextClipboardChange();
        QGuiApplication::clipboard()->setText(completedModel_->Row(row).Location);
    }
}

void TCopyProgressFrame::BuildCompletedFileMenu()
{
    completedFileMenu_->clear();
    shellVerbs_.clear();
    std::string file = FocusedExistingFile();
    if (!file.empty()) {
        std::vector<std::string> texts;
        // A failed lookup is only logged, and the menu still offers the explore item.
        if (!GetShellVerbsForFileExtension(ExtensionOf(file), shellVerbs_, texts))
            LogEvent(etWarning, "", "GetShellVerbsForFileExtension", kUnit);
        RemoveHiddenShellVerbs(shellVerbs_, texts);
        if (!shellVerbs_.empty()) {
            // Each action's tag is its index i, which CompletedFileMenuItemClick uses to pick from
            // shellVerbs_. Entries with empty text are skipped but still keep their index.
            for (size_t i = 0; i < texts.size(); ++i) {
                if (texts[i].empty())
                    continue;
                QAction* action = completedFileMenu_->addAction(QStr(texts[i]));
                action->setObjectName(QString("CompletedFileMenuItem%1").arg(i));
                const int tag = static_cast<int>(i);
                connect(action, &QAction::triggered, this, [this, tag] { CompletedFileMenuItemClick(tag); });
            }
            // The separator only divides verbs from the explore item, so it is added only when
            // verbs exist.
            completedFileMenu_->addSeparator();
        }
    }
    // Explore is always the last item, whether or not any verbs were found.
    QAction* explore = completedFileMenu_->addAction(exploreFolderText_);
    explore->setObjectName("BrowseFolder");
    connect(explore, &QAction::triggered, this, [this] { CompletedFileMenuItemClick(kExploreFolderTag); });
}

void TCopyProgressFrame::CompletedFileMenuItemClick(int tag)
{
    if (jobRunning_)
        return;
    // The focused file is read again when the item is clicked, not when the menu was built.
    std::string file = FocusedExistingFile();
    if (file.empty())
        return;
    if (tag == kExploreFolderTag) {
        // Opens the folder part of the file (with its trailing slash) using the "explore" verb.
        TryShellExecute(this, FolderPart(file), "explore");
        return;
    }
    // A tag outside the verbs gathered for the last menu does nothing.
    if (tag < 0 || static_cast<size_t>(tag) >= shellVerbs_.size())
        return;
    // A verb that fails to run is logged and reported in a box titled with the verb.
    if (!RunShellVerb(shellVerbs_[static_cast<size_t>(tag)], file)) {
        LogEvent(etWarning, "Cannot run " + shellVerbs_[static_cast<size_t>(tag)] + " on " + file,
                 "CompletedFileMenuItemClick", kUnit);
        ShowMessageBox(this, QStr(file), QStr(shellVerbs_[static_cast<size_t>(tag)]), TBoxIcon::Warning);
    }
}

void TCopyProgressFrame::ProcessedFilesListContextPopup(const QPoint& pos)
{
    // No file menu while a job runs.
    if (jobRunning_)
        return;
    BuildCompletedFileMenu();
    if (!completedFileMenu_->isEmpty())
        completedFileMenu_->popup(processedFilesList_->viewport()->mapToGlobal(pos));
}

void TCopyProgressFrame::ShowReportButtonClick()
{
    // The wait cursor lasts until this method returns.
    TWaitCursor wait;
    // The first report starts the web engine, which takes seconds: the button says so meanwhile.
    const QString caption = showReportButton_->text();
    showReportButton_->setEnabled(false);
    showReportButton_->setText(QStringLiteral("Preparing the report..."));
    // The width follows the longer text, and activating the layout and repainting puts the change
    // on screen before the report work blocks the event loop.
    showReportButton_->setMinimumWidth(showReportButton_->sizeHint().width());
    if (layout())
        layout()->activate();
    repaint();
    // Runs on every exit from this method: restores the caption and width, and enables the button
    // unless a job is running.
    const auto restore = qScopeGuard([this, caption] {
        showReportButton_->setText(caption);
        showReportButton_->setMinimumWidth(0);
        showReportButton_->setEnabled(!jobRunning_);
    });
    if (!reportWindow_) {
        // Created once and placed over this window. Later clicks rebuild the report in the same
        // window from the current report data.
        reportWindow_ = std::make_unique<TReportViewForm>();
        reportWindow_->PlaceOn(window());
    }
    reportWindow_->CreateAndDisplayReport(reportData_);
}
