/*
 * Keeps a table of ended jobs that is filled from the engine's output messages and stored as a CSV
 * file, and lets the user open a job's start page or its folder, rename or remove rows, and sort
 * by a column. Initialize sets the file path, reads the file through ReadLogFile and then
 * registers OnSpiderOutput. The messages of a running job collect its start time, written files
 * and first page title in members until its end message turns them into a row through AddJobRow.
 * Each change to the rows is written back by SaveLog and announced through LogEntriesChanged. The
 * loading_ flag marks rows built by code, so that building them does not schedule the save that
 * follows a user's name edit.
 */
#include "ui/log/JobLog.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/DamagedFile.h"
#include "engine/messages/SpiderOutputMsgTypes.h"
#include "ui/progress/CopyProgressRules.h"
#include "ui/common/DateTimeText.h"
#include "ui/common/PageTexts.h"
#include "ui/common/SerializeListView.h"
#include "ui/main/SpiderOutputSplitter.h"
#include "ui/common/TryShellExe.h"
#include "ui/common/UISettings.h"
#include "ui/common/UIStrings.h"
#include "platform/TextUtils.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kUnit = "JobLog";

// Readable values first by value; unreadable ones before all readable ones.
template <class T>
int CompareReadable(bool okA, const T& a, bool okB, const T& b)
{
    // Readability decides first. A readable a against an unreadable b gives 1, so a sorts after b
    // in ascending order.
    if (okA != okB)
        return okA ? 1 : -1;
    // Two unreadable values compare equal, so the stable sort in CompletedJobsListColumnClick
    // keeps their earlier order.
    if (!okA)
        return 0;
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Only the job name can be edited in place; the other columns record what happened.
class TNameEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row carries ItemIsEditable, so the edit triggers fire on every column. Returning no
    // editor outside the name column makes them do nothing there.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != jlName)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

}  // namespace

std::string JobLogCaption(const std::string& jobName, const std::string& firstPageTitle,
                          const std::string& defaultPrefix)
{
    const std::string title(TrimLineSpace(FoldToOneLine(firstPageTitle)));
    if (title.empty())
        return jobName;
    if (jobName.empty())
        return title;
    // Example: with prefix "Job", the name "Job 3" and the title "Home" give "Job 3 (Home)". The
    // name "Backup" stays "Backup".
    if (QStr(jobName).startsWith(QStr(defaultPrefix), Qt::CaseSensitive))
        return jobName + " (" + title + ")";
    return jobName;
}

int CompareJobLogValues(int column, const QString& a, const QString& b)
{
    // Times are compared after parsing, not as text. A row whose start was not seen has an empty
    // start cell; it cannot be parsed and so comes first in ascending order.
    if (column == jlStart || column == jlEnd) {
        QDateTime da = ParseDateTimeText(a);
        QDateTime db = ParseDateTimeText(b);
        return CompareReadable(da.isValid(), da, db.isValid(), db);
    }
    if (column == jlDownloaded) {
        bool okA = false, okB = false;
        // Counts compare as numbers, so "10" sorts after "9", where a text comparison would put it
        // first.
        qlonglong na = a.trimmed().toLongLong(&okA);
        qlonglong nb = b.trimmed().toLongLong(&okB);
        return CompareReadable(okA, na, okB, nb);
    }
    // localeAwareCompare may return any negative or positive number, so the result is narrowed to
    // -1, 0 or 1 like the other branches.
    int c = QString::localeAwareCompare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TJobLogFrame::TJobLogFrame(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    list_ = new QTreeWidget(this);
    list_->setColumnCount(jlColumnCount);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts by clicking an already selected row or by pressing the edit key. The delegate
    // below limits it to the name column.
    list_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list_->setItemDelegate(new TNameEditDelegate(list_));
    list_->setColumnWidth(jlName, 120);
    list_->setColumnWidth(jlStart, 140);
    list_->setColumnWidth(jlEnd, 140);
    list_->setColumnWidth(jlDownloaded, 80);
    // The start-page path lives in this hidden column. View, Explore and StartPageList read it,
    // and it is saved with the other columns.
    list_->setColumnHidden(jlFilename, true);
    // The last section is the hidden path column, so the address column takes the spare width
    // instead.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(jlAddress, QHeaderView::Stretch);
    list_->header()->setSectionsClickable(true);
    list_->headerItem()->setTextAlignment(jlDownloaded, Qt::AlignCenter);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &TJobLogFrame::CompletedJobsListColumnClick);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TJobLogFrame::CompletedJobsListChange);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ViewButtonClick(); });
    // loading_ is set around the row building in ReadLogFile and AddJobRow, and AddJobRow saves on
    // its own.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        // After an in-place edit of a name: save once the edit has settled.
        if (column == jlName && !loading_)
            QMetaObject::invokeMethod(this, &TJobLogFrame::OnSaveLogNow, Qt::QueuedConnection);
    });
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    viewButton_ = new QPushButton(this);
    exploreButton_ = new QPushButton(this);
    removeButton_ = new QPushButton(this);
    connect(viewButton_, &QPushButton::clicked, this, &TJobLogFrame::ViewButtonClick);
    connect(exploreButton_, &QPushButton::clicked, this, &TJobLogFrame::ExploreButtonClick);
    connect(removeButton_, &QPushButton::clicked, this, &TJobLogFrame::RemoveFromLogButtonClick);
    buttons->addWidget(viewButton_);
    buttons->addWidget(exploreButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // This runs once the buttons exist. The list is still empty here, so all three buttons start
    // disabled.
    CompletedJobsListChange();
    UpdateLanguageLabels();
}

void TJobLogFrame::UpdateLanguageLabels()
{
    list_->setHeaderLabels({QUIString(324), QUIString(325), QUIString(326), QUIString(329), QUIString(327),
                            QUIString(328)});
    viewButton_->setText(QUIString(321));
    exploreButton_->setText(QUIString(322));
    removeButton_->setText(QUIString(323));
    ApplyLanguageFont(this);
}

void TJobLogFrame::Initialize(TSpiderOutputSplitterForm* splitter, const std::string& logFile)
{
    // Without an explicit path, the log lives in the UI data folder.
    logFile_ = logFile.empty() ? UIDataFolder() + "JobLog.csv" : logFile;
    ReadLogFile();
    // Selecting the first row fires itemSelectionChanged, which sets the button states for that
    // row.
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(0));
        list_->topLevelItem(0)->setSelected(true);
    }
    // With logging off, the rows that were read are not announced to the Browse page.
    if (loggingEnabled_)
        PublishStartPages();
    // Without a splitter nothing registers and the warning is logged. The page then never receives
    // an end message and adds no rows.
    bool registered = splitter && splitter->RegisterForSpiderOutput(
                                      kJobLogOutputMask,
                                      [this](const TSpiderOutputMsg& msg, int32_t label) { OnSpiderOutput(msg, label); });
    if (!registered)
        LogEvent(etWarning, "", "RegisterForSpiderOutput", kUnit);
}

void TJobLogFrame::ReadLogFile()
{
    loading_ = true;
    // Every loaded row gets ItemIsEditable, so names read from the file can be renamed like new
    // ones. Files larger than MaxLogFileBytes are not read.
    TCSVFileRead read = CSVFileToListView(list_, logFile_, MaxLogFileBytes, Qt::ItemIsEditable);
    loading_ = false;
    std::string text;
    // A file that exists but could not be read at all is moved aside so a new log can begin. A
    // missing file is no error: the first save creates it.
    if (!read.read && !read.missing) {
        const std::string copy = MoveDamagedAside(logFile_, "Initialize");
        text = "The job log " + logFile_ + " could not be read (" + read.error + "). ";
        text += copy.empty() ? "It is left as it is, and jobs that end now are not logged."
                             : "A new log is begun; the file as it was found is kept as " + copy + ".";
        // When nothing could be moved aside, logFileLeft_ makes SaveLog refuse, so the unread file
        // is not overwritten by the list.
        logFileLeft_ = copy.empty();
    } else if (read.skippedLines > 0) {
        // Part of the file was read. Its rows stay in the list and the original text is kept as a
        // copy. Example: 2 skipped lines and 5 rows give "2 lines could not be read, and 5 rows
        // were read."
        const std::string copy = KeepDamagedCopy(logFile_, read.text, "Initialize");
        text = "The job log " + logFile_ + " could not be read whole: " +
               CountOf(read.skippedLines, "line", "lines") + " could not be read, and " +
               CountOf(list_->topLevelItemCount(), "row was", "rows were") + " read. ";
        text += copy.empty() ? "The file is left as it is, and jobs that end now are not logged."
                             : "A copy of the file as it was found is kept as " + copy + ".";
        logFileLeft_ = copy.empty();
    }
    if (!text.empty()) {
        LogEvent(etWarning, text, "Initialize", kUnit);
        // The main window collects this text into the warning it shows at the end of start-up.
        emit FileRecovered(QStr(text));
    }
}

void TJobLogFrame::OnSpiderOutput(const TSpiderOutputMsg& msg, int32_t)
{
    // Exceptions are caught and logged here, so none leaves the listener into the code that
    // delivers the messages.
    try {
        switch (msg.FMsgType) {
        case OUTMSG_JOB_STARTED:
            // The id and time are held until the end message, which uses them only if the ids
            // match.
            startedJobID_ = msg.FJobID;
            startSeen_ = true;
            startedAt_ = QDateTime::currentDateTime();
            filesWritten_.clear();
            firstPageTitle_.clear();
            break;
        case OUTMSG_DOWNLOAD_ENDED:
            // The set counts a file written by several downloads only once.
            if (msg.FDownload.FResults.FFileWritten)
                filesWritten_.insert(msg.FDownload.FLocalFile);
            break;
        case OUTMSG_READ_ENDED:
            // Only the first finished read sets the title; later pages of the same job leave it as
            // it is.
            if (msg.FReadWrite.FStatus == RW_STATUS_FINISHED && firstPageTitle_.empty())
                firstPageTitle_ = TrimLineSpace(
                    FoldToOneLine(StdStr(PageTitleText(msg.FReadWrite.FPageTitle, msg.FReadWrite.FPageCharset))));
            break;
        case OUTMSG_JOB_ENDED:
            // With logging off, the end message still clears the written files, but no row is
            // added.
            if (loggingEnabled_)
                AddJobRow(msg);
            filesWritten_.clear();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "OnSpiderOutput", kUnit);
    }
}

void TJobLogFrame::AddJobRow(const TSpiderOutputMsg& msg)
{
    // The text of UIString(63), with its "XXX" placeholder removed and trimmed, is the prefix that
    // JobLogCaption tests names against.
    std::string prefix(TrimLineSpace(ReplaceFirst(UIString(63), "XXX", "")));
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setText(jlName, QStr(JobLogCaption(msg.FJob.JobName, firstPageTitle_, prefix)));
    // The start cell stays empty when no start message was seen for this job's id.
    item->setText(jlStart, startSeen_ && msg.FJobID == startedJobID_ ? FormatDateTimeShort(startedAt_) : QString());
    item->setText(jlEnd, FormatDateTimeShort(QDateTime::currentDateTime()));
    // The count is the number of distinct files written, not the number of downloads.
    item->setText(jlDownloaded, QString::number(filesWritten_.size()));
    item->setTextAlignment(jlDownloaded, Qt::AlignCenter);
    item->setText(jlAddress, QStr(msg.FJob.StartingWebAddress.GetURLWithoutUserInfo()));
    item->setText(jlFilename, QStr(msg.FStartPageFile));
    loading_ = true;
    list_->addTopLevelItem(item);
    loading_ = false;
    // The row is saved at once and the start-page list is sent again.
    SaveLog();
    PublishStartPages();
}

bool TJobLogFrame::SaveLog()
{
    // Returns false without writing when no path is set yet (before Initialize) or when
    // ReadLogFile had to leave an unreadable file in place.
    if (logFile_.empty() || logFileLeft_)
        return false;
    return ListViewToCSVFile(list_, logFile_, false);
}

void TJobLogFrame::OnSaveLogNow()
{
    SaveLog();
}

QStringList TJobLogFrame::StartPageList() const
{
    // Local file names keep their case: the file system tells "A" from "a".
    QStringList files;
    // The set drops repeated paths. The first row that carries a path fixes its place in the
    // result.
    QSet<QString> seen;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QString file = list_->topLevelItem(i)->text(jlFilename);
        if (!seen.contains(file)) {
            seen.insert(file);
            files.append(file);
        }
    }
    return files;
}

void TJobLogFrame::PublishStartPages()
{
    emit LogEntriesChanged(StartPageList());
}

void TJobLogFrame::SetLoggingEnabled(bool on)
{
    // Only a change does anything. Turning logging back on does not bring back rows that were
    // cleared.
    if (on == loggingEnabled_)
        return;
    loggingEnabled_ = on;
    if (!on)
        ClearLog();
}

void TJobLogFrame::ClearLog()
{
    // The empty list is written to the file when SaveLog allows it, and an empty start-page list
    // is sent.
    list_->clear();
    SaveLog();
    PublishStartPages();
}

QString TJobLogFrame::SelectedStartPage() const
{
    // With extended selection the current item can be deselected, so it counts only while it is
    // selected.
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected())
        return QString();
    return item->text(jlFilename);
}

void TJobLogFrame::CompletedJobsListChange()
{
    QString file = SelectedStartPage();
    // Remove acts on all selected rows, while View and Explore use only the current one.
    removeButton_->setEnabled(!list_->selectedItems().isEmpty());
    // Both checks look at the disk each time the selection changes, so a start page deleted since
    // the job ran disables View.
    viewButton_->setEnabled(!file.isEmpty() && QFileInfo(file).isFile());
    exploreButton_->setEnabled(!file.isEmpty() && QFileInfo(QFileInfo(file).path()).isDir());
}

void TJobLogFrame::ViewButtonClick()
{
    QString file = SelectedStartPage();
    // A double-click also arrives here without looking at the button state, so the file is checked
    // again.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        TryShellExecute(this, StdStr(file), "");
}

void TJobLogFrame::ExploreButtonClick()
{
    QString file = SelectedStartPage();
    // The start page's folder is opened with the "explore" verb.
    if (!file.isEmpty())
        TryShellExecute(this, StdStr(QFileInfo(file).path()), "explore");
}

void TJobLogFrame::RemoveFromLogButtonClick()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting the items also takes them out of the tree. The list is then saved, announced, and
    // the button states are set again.
    qDeleteAll(selected);
    SaveLog();
    PublishStartPages();
    CompletedJobsListChange();
}

void TJobLogFrame::CompletedJobsListColumnClick(int column)
{
    // Clicking the same column flips the direction; a new column keeps the current one. From the
    // start state, the first click sorts descending, and a second click on that column sorts
    // ascending.
    if (column == sortColumn_)
        sortAscending_ = !sortAscending_;
    else
        sortColumn_ = column;
    QList<QTreeWidgetItem*> items;
    // All rows are taken out, sorted outside the tree and put back, so the tree's own sorting
    // stays off.
    while (list_->topLevelItemCount() > 0)
        items.append(list_->takeTopLevelItem(0));
    const bool ascending = sortAscending_;
    // stable_sort keeps rows that compare equal in their previous order, so the earlier sort
    // breaks ties.
    std::stable_sort(items.begin(), items.end(), [column, ascending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        int c = CompareJobLogValues(column, a->text(column), b->text(column));
        return ascending ? c < 0 : c > 0;
    });
    list_->addTopLevelItems(items);
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}
