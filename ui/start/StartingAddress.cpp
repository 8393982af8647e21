/*
 * Builds the job editor page that edits a copy job's name, starting address, destination folder
 * and folder layout, and supplies free helpers for the documents folder, folder creation and
 * credential-free history addresses. LoadFromCopyJob copies the job into the widgets, and
 * SaveToCopyJob copies them back into the shared job_ reference. The page also saves on its own
 * whenever the focus leaves it. The two editable combo boxes take their drop-down lists from the
 * stored histories through ReadHistory, and AddToHistories writes the current texts back before
 * refilling them. Leaving the folder box resolves and checks the folder once per distinct text,
 * guarded by checkedFolder_ and checkingFolder_, and may offer to create it.
 */
#include "ui/start/StartingAddress.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/LanguageStrings.h"
#include "engine/job/JobTypes.h"
#include "engine/services/SavedOptions.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "ui/start/StartHost.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/TryShellExe.h"
#include "ui/common/UISettings.h"
#include "ui/common/UIStrings.h"
#include "platform/TextUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Unit name passed to every log call in this file.
const char* const kUnit = "StartingAddress";

// Replaces the box's entries with items, in order; callers that keep typed text must save it
// before and restore it after.
void FillCombo(QComboBox* box, const std::vector<std::string>& items)
{
    box->clear();
    for (const std::string& item : items)
        box->addItem(QStr(item));
}

// A small key: the site passwords.
QIcon KeyIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x8d, 0x6e, 0x00), 2));
    painter.drawEllipse(QPointF(4.5, 8), 3, 3);
    painter.drawLine(QPointF(7.5, 8), QPointF(15, 8));
    painter.drawLine(QPointF(12, 8), QPointF(12, 11));
    painter.drawLine(QPointF(14.5, 8), QPointF(14.5, 11));
    return QIcon(pixmap);
}

// The list comes only from the histories: with NoInsert, pressing Enter does not add the typed
// text as an entry, and with no completer typing is not auto-filled from the entries. The box
// stretches horizontally so the buttons beside it keep their size.
QComboBox* MakeHistoryBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// "Unable to create folder." and why.
void ShowCreateFolderError(QWidget* owner, const std::string& reason)
{
    // The reason is shown below the fixed message, after a blank line.
    ShowMessageBox(owner, QUIString(76) + "\n\n" + QStr(reason), QUIString(75), TBoxIcon::Warning);
}

}  // namespace

std::string GetMyDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

bool TryToEnsureFolderExists(QWidget* owner, const std::string& folder)
{
    // Checks run cheapest first, and the user is involved only at the end: empty, relative,
    // existing folder, existing non-folder, then the question and the creation.
    if (folder.empty())
        return false;
    // A relative name would be made below the working folder, not where the job writes.
    if (folder[0] != '/') {
        LogEvent(etAssertion, "Relative folder " + folder, "TryToEnsureFolderExists", kUnit);
        return false;
    }
    const QFileInfo info(QStr(folder));
    if (info.isDir())
        return true;
    // A file of that name: no folder can be made there, so none is offered.
    if (info.exists()) {
        ShowCreateFolderError(owner, GetErrorText(errc::AlreadyExists));
        return false;
    }
    // Nothing is created unless the box returns true.
    if (!ShowMessageBox(owner, QStr(ReplaceFirst(UIString(74), "XXX", folder)), QUIString(73), TBoxIcon::Question,
                        true))
        return false;
    try {
        if (SafeForceDirectories(folder))
            return true;
        // The reason is read right after the failed creation, before the logging call runs.
        const std::string reason = GetLastErrorText();
        LogAPIError("ForceDirectories " + folder, "TryToEnsureFolderExists", kUnit);
        ShowCreateFolderError(owner, reason);
    } catch (const std::exception& e) {
        // A thrown error is reported the same way, with its own message as the reason, and also
        // ends in false.
        LogEvent(etException, "Cannot create " + folder + " (" + e.what() + ")", "TryToEnsureFolderExists", kUnit);
        ShowCreateFolderError(owner, e.what());
    }
    return false;
}

std::string AddressForHistory(const std::string& text)
{
    TURL url;
    if (url.SetFullURL(TrimSpaceAndTab(text))) {
        if (url.IsUserInfoEmpty())
            return text;
        url.ClearUserInfo();
        return url.GetFullURL();
    }
    // Not an address we can parse: still never keep what looks like "user:password@".
    std::string t = text;
    size_t scheme = t.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = t.find_first_of("/?#", start);
    size_t at = t.rfind('@', end == std::string::npos ? std::string::npos : end);
    // An "@" before start, such as one inside the scheme part, is left alone.
    if (at != std::string::npos && at >= start)
        t.erase(start, at + 1 - start);
    return t;
}

TStartingAddressFrame::TStartingAddressFrame(TCopyJob& job, QWidget* parent, TStartHost* host)
    : TJobOptionPage(job, parent),
      host_(host),
      jobNameLabel_(new QLabel(this)),
      startingAddressLabel_(new QLabel(this)),
      destinationFolderLabel_(new QLabel(this)),
      jobName_(new QLineEdit(this)),
      startingAddressHistory_(MakeHistoryBox(this)),
      passwordButton_(new QToolButton(this)),
      destinationFolderHistory_(MakeHistoryBox(this)),
      browseDestinationButton_(new QToolButton(this)),
      exploreDestinationButton_(new QToolButton(this)),
      flatDestinationFolder_(new QRadioButton(this)),
      treeDestinationFolder_(new QRadioButton(this)),
      fixLinks_(new QCheckBox(this)),
      updateOldFiles_(new QCheckBox(this))
{
    // Every widget has this page as parent. The defaults (tree layout, links rewritten) are set
    // before any connection exists, so no handler runs for them.
    passwordButton_->setIcon(KeyIcon());
    exploreDestinationButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    treeDestinationFolder_->setChecked(true);
    fixLinks_->setChecked(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(jobNameLabel_);
    layout->addWidget(jobName_);
    layout->addWidget(startingAddressLabel_);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(startingAddressHistory_, 1);
    addressRow->addWidget(passwordButton_);
    layout->addLayout(addressRow);
    layout->addWidget(destinationFolderLabel_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(destinationFolderHistory_, 1);
    folderRow->addWidget(browseDestinationButton_);
    folderRow->addWidget(exploreDestinationButton_);
    layout->addLayout(folderRow);
    layout->addSpacing(8);
    layout->addWidget(flatDestinationFolder_);
    layout->addWidget(treeDestinationFolder_);
    auto* indented = new QVBoxLayout;
    indented->setContentsMargins(20, 0, 0, 0);
    indented->addWidget(fixLinks_);
    indented->addWidget(updateOldFiles_);
    layout->addLayout(indented);
    layout->addStretch(1);

    // A radio emits toggled both when checked and when unchecked; reacting only to true runs one
    // handler per layout change.
    connect(flatDestinationFolder_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            FlatDestinationFolderClick();
    });
    connect(treeDestinationFolder_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            TreeDestinationFolderClick();
    });
    connect(browseDestinationButton_, &QToolButton::clicked, this, &TStartingAddressFrame::BrowseDestinationButtonClick);
    connect(exploreDestinationButton_, &QToolButton::clicked, this, &TStartingAddressFrame::ExploreDestinationButtonClick);
    connect(passwordButton_, &QToolButton::clicked, this, &TStartingAddressFrame::PasswordButtonClick);
    // The application-wide signal reports every focus move in every window. The connection is kept
    // so the destructor can break it.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &TStartingAddressFrame::FocusChanged);
    UpdateLanguageLabels();
}

TStartingAddressFrame::~TStartingAddressFrame()
{
    // Closing the window while it is destroyed moves the focus; the page is gone by then.
    disconnect(focusConnection_);
}

void TStartingAddressFrame::UpdateLanguageLabels()
{
    ApplyLanguageFont(this);
    jobNameLabel_->setText(QUIString(62));
    startingAddressLabel_->setText(QUIString(64));
    destinationFolderLabel_->setText(QUIString(65));
    browseDestinationButton_->setText(QUIString(66));
    browseDestinationButton_->setToolTip(QUIString(67));
    exploreDestinationButton_->setToolTip(QUIString(68));
    flatDestinationFolder_->setText(QUIString(69));
    treeDestinationFolder_->setText(QUIString(70));
    fixLinks_->setText(QUIString(71));
    updateOldFiles_->setText(QUIString(120));
    passwordButton_->setToolTip(QUIString(32));
}

void TStartingAddressFrame::SetStartingAddress(const std::string& address, bool focus)
{
    try {
        // The text is set even when the box is hidden or disabled; only moving the focus requires
        // it to be usable.
        startingAddressHistory_->setEditText(QStr(address));
        if (focus && startingAddressHistory_->isEnabled() && startingAddressHistory_->isVisible())
            startingAddressHistory_->setFocus();
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "SetStartingAddress", kUnit);
    }
}

void TStartingAddressFrame::SetJobName(const std::string& name)
{
    jobName_->setText(QStr(name));
}

void TStartingAddressFrame::FocusJobName()
{
    if (jobName_->isEnabled() && jobName_->isVisible())
        jobName_->setFocus();
}

void TStartingAddressFrame::LoadFromCopyJob()
{
    try {
        jobName_->setText(QStr(job_.JobName));
        if (job_.StartingWebAddress.IsValid()) {
            std::vector<std::string> items = ReadHistory(THistoryKind::StartingAddress);
            // MoveToTopOfList puts the job's address at index 0, so selecting index 0 shows it
            // with the rest of the history below.
            MoveToTopOfList(job_.StartingWebAddress.GetFullURL(), items);
            FillCombo(startingAddressHistory_, items);
            startingAddressHistory_->setCurrentIndex(0);
        } else {
            startingAddressHistory_->setEditText(QString());
        }
        // The folder the user chose: a run's dated subfolder is the queue's business, and
        // showing it here would nest another one at every edit.
        const std::string& path = job_.DestinationFolder;
        if (!path.empty()) {
            std::vector<std::string> items = ReadHistory(THistoryKind::SaveFolder);
            MoveToTopOfList(path, items);
            FillCombo(destinationFolderHistory_, items);
            destinationFolderHistory_->setCurrentIndex(0);
        } else {
            destinationFolderHistory_->setEditText(QString());
        }
        // The check boxes are loaded before the layout handler runs. The flat handler unchecks
        // both, so a flat job always shows them cleared.
        fixLinks_->setChecked(job_.RewriteLinks);
        updateOldFiles_->setChecked(job_.DownloadOptions.UpdateOldFiles);
        // The layout's rule applies also when its button was checked already (no toggle then).
        if (job_.FlattenDestinationFolders) {
            flatDestinationFolder_->setChecked(true);
            FlatDestinationFolderClick();
        } else {
            treeDestinationFolder_->setChecked(true);
            TreeDestinationFolderClick();
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "TStartingAddressFrame.LoadFromCopyJob", kUnit);
    }
}

void TStartingAddressFrame::SaveToCopyJob()
{
    // Name and address are trimmed; the folder text goes to SetDestinationFolder as typed.
    job_.JobName = TrimSpaceAndTab(StdStr(jobName_->text()));
    job_.StartingWebAddress.SetFullURL(TrimSpaceAndTab(StdStr(startingAddressHistory_->currentText())));
    job_.SetDestinationFolder(StdStr(destinationFolderHistory_->currentText()));
    job_.FlattenDestinationFolders = flatDestinationFolder_->isChecked();
    job_.RewriteLinks = fixLinks_->isChecked();
    job_.DownloadOptions.UpdateOldFiles = updateOldFiles_->isChecked();
}

void TStartingAddressFrame::FlatDestinationFolderClick()
{
    // The flat layout clears and locks both options, so a flat job never saves them as on.
    fixLinks_->setChecked(false);
    fixLinks_->setEnabled(false);
    updateOldFiles_->setChecked(false);
    updateOldFiles_->setEnabled(false);
}

void TStartingAddressFrame::TreeDestinationFolderClick()
{
    // Only re-enables: options cleared by the flat layout stay cleared until the user checks them
    // again.
    fixLinks_->setEnabled(true);
    updateOldFiles_->setEnabled(true);
}

void TStartingAddressFrame::PopulateHistoryLists()
{
    try {
        for (auto [box, kind] : {std::pair{startingAddressHistory_, THistoryKind::StartingAddress},
                                 std::pair{destinationFolderHistory_, THistoryKind::SaveFolder}}) {
            // The refill replaces the box contents, so the typed text is saved first and put back.
            // An empty box instead shows the newest history entry, if there is one.
            QString text = box->currentText();
            FillCombo(box, ReadHistory(kind));
            if (!text.isEmpty())
                box->setEditText(text);
            else if (box->count() > 0)
                box->setCurrentIndex(0);
        }
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "PopulateHistoryLists", kUnit);
    }
}

void TStartingAddressFrame::PopulateHistoryListsWithDefaults()
{
    PopulateHistoryLists();
    // Defaults appear only when there is no stored history and nothing typed. The address box
    // starts with a scheme to type after, and the folder box with the documents folder.
    if (ReadHistory(THistoryKind::StartingAddress).empty() && startingAddressHistory_->currentText().isEmpty())
        startingAddressHistory_->setEditText("http://");
    if (ReadHistory(THistoryKind::SaveFolder).empty() && destinationFolderHistory_->currentText().isEmpty())
        destinationFolderHistory_->setEditText(QStr(GetMyDocumentsFolder()));
}

void TStartingAddressFrame::AddToHistories()
{
    // The address is stored without user name and password, the folder as typed. The refill
    // afterwards keeps the current texts and shows the new entries.
    AddToHistory(THistoryKind::StartingAddress, AddressForHistory(StdStr(startingAddressHistory_->currentText())));
    AddToHistory(THistoryKind::SaveFolder, StdStr(destinationFolderHistory_->currentText()));
    PopulateHistoryLists();
}

void TStartingAddressFrame::ClearHistories()
{
    // Both the widgets and the stored histories are emptied, the widgets first.
    startingAddressHistory_->clear();
    startingAddressHistory_->setEditText(QString());
    destinationFolderHistory_->clear();
    destinationFolderHistory_->setEditText(QString());
    EraseHistory(THistoryKind::StartingAddress);
    EraseHistory(THistoryKind::SaveFolder);
}

void TStartingAddressFrame::FocusChanged(QWidget* old, QWidget* now)
{
    // Only focus moves that start inside this page matter; moves between other widgets or windows
    // are ignored.
    if (!old || !isAncestorOf(old))
        return;
    // The folder is checked when the focus goes elsewhere in this window: not for the box's own
    // drop-down, a dialog or a message box, nor when the window merely loses activation.
    auto inFolderBox = [this](QWidget* w) {
        return w == destinationFolderHistory_ || destinationFolderHistory_->isAncestorOf(w);
    };
    if (inFolderBox(old) && now && !inFolderBox(now) && now->window() == window()) {
        // A press on a button moves the focus before the button sees it; a box shown in between
        // takes the release, and the press would be lost. After a Yes the button goes on.
        QPointer<QAbstractButton> button = qobject_cast<QAbstractButton*>(now);
        // The click is replayed only when DestinationFolderExit created the folder. It runs later,
        // from the event loop, once the boxes are closed, and only if the button is still held
        // down and enabled.
        if (DestinationFolderExit() && button)
            QMetaObject::invokeMethod(
                this,
                [button] {
                    if (button && button->isDown() && button->isEnabled())
                        button->click();
                },
                Qt::QueuedConnection);
    }
    // The edited job follows the page while the user moves around the Start page.
    if (!(now && isAncestorOf(now)))
        SaveToCopyJob();
}

bool TStartingAddressFrame::DestinationFolderExit()
{
    // The boxes below move the focus; the text they leave behind is not checked again.
    if (checkingFolder_ || destinationFolderHistory_->currentText() == checkedFolder_)
        return false;
    // Set before any box opens: the focus moves those boxes cause re-enter through FocusChanged
    // and return at once.
    checkingFolder_ = true;
    bool created = false;
    std::string text(TrimSpaceAndTab(StdStr(destinationFolderHistory_->currentText())));
    // When UnknownHomeUser names a user, only a notice is shown. The text is left as it is and is
    // still recorded as checked.
    if (const std::string user = UnknownHomeUser(text); !user.empty()) {
        ShowMessageBox(this, QReplaceFirst(QReplaceFirst(QUIString(1016), "YYY", QStr(text)), "XXX", QStr(user)),
                       QString(), TBoxIcon::Information);
    } else if (!text.empty()) {
        // The folder the job will use: "~" and a relative name are resolved once, before the
        // question, as the queue resolves them.
        const std::string documents = GetMyDocumentsFolder();
        text = NormalFolderPath(text, documents);
        // Example: a resolved "/" has size 1 and, after a notice, is replaced by "My Copied Sites"
        // under the documents folder; "/tmp", with size 4, is kept.
        if (text.size() < 4) {
            ShowMessageBox(this, QUIString(77), QString(), TBoxIcon::Information);
            text = documents + "/My Copied Sites";
        }
        destinationFolderHistory_->setEditText(QStr(text));
        // Existence is taken before TryToEnsureFolderExists may create the folder, so created is
        // true only for a folder made now.
        const bool existed = QFileInfo(QStr(text)).isDir();
        if (!TryToEnsureFolderExists(this, text))
            destinationFolderHistory_->setEditText(QString());
        else
            created = !existed;
    }
    // The text after the check, possibly resolved or emptied, is what later exits compare against,
    // so leaving again without editing does nothing.
    checkedFolder_ = destinationFolderHistory_->currentText();
    checkingFolder_ = false;
    return created;
}

void TStartingAddressFrame::BrowseDestinationButtonClick()
{
    // A cancelled dialog returns an empty string and leaves the box unchanged.
    QString folder = QFileDialog::getExistingDirectory(this, QUIString(72));
    if (!folder.isEmpty())
        destinationFolderHistory_->setEditText(folder);
}

void TStartingAddressFrame::ExploreDestinationButtonClick()
{
    std::string folder = StdStr(destinationFolderHistory_->currentText());
    // Explore runs only for an existing folder; any other text is ignored without a message.
    if (!folder.empty() && QFileInfo(QStr(folder)).isDir())
        TryShellExecute(this, folder, "explore");
}

void TStartingAddressFrame::PasswordButtonClick()
{
    // host_ may be null, as the constructor's default allows; then the button does nothing.
    if (host_)
        host_->ShowPasswordsPreferences();
}
