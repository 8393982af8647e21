/*
 * Keeps a list of site passwords in step with a password file and with the run-time password
 * store. LoadPasswords fills the rows and the store from the file and records the rows in known_.
 * Every later change (add, edit, remove, save) builds a full record list and hands it to SaveList.
 * SaveList merges that list with known_ through SaveMergedPasswordFile, then ShowRecords makes the
 * rows and the store match the merged result, which becomes the new known_. LoadPasswords
 * therefore has to run before any change, since known_ is the base each merge compares against.
 */
#include "ui/preferences/Passwords.h"

#include "engine/services/AppTraceLog.h"
#include "engine/job/PasswordFile.h"
#include "engine/job/PasswordMgr.h"
#include "engine/services/SavedOptions.h"
#include "platform/ErrorCodes.h"
#include "platform/TextUtils.h"
#include "ui/preferences/AddPassword.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/UIStrings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace {

// Unit name passed to every LogEvent call in this file.
const char* const kUnit = "Passwords";

}  // namespace

// An empty file name falls back to the data folder joined with kPasswordFileName. The add dialog
// is created once and reused for both adding and editing.
TPasswordsFrame::TPasswordsFrame(QWidget* parent, std::string passwordFileName)
    : QFrame(parent),
      passwordFileName_(passwordFileName.empty() ? GetDataFolder() + kPasswordFileName : std::move(passwordFileName)),
      passwordsList_(new QTreeWidget(this)),
      addButton_(new QPushButton(this)),
      removeButton_(new QPushButton(this)),
      dialog_(new TAddPasswordForm(this))
{
    // The password stays in a third column that is hidden further down, so ListRecords can read
    // full records back from the rows alone.
    passwordsList_->setColumnCount(3);
    passwordsList_->setRootIsDecorated(false);
    passwordsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    passwordsList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    passwordsList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting stays off: PasswordsListColumnClick reorders the items by hand, and
    // that display order is the order SavePasswords writes.
    passwordsList_->setSortingEnabled(false);
    passwordsList_->header()->setSectionsClickable(true);
    passwordsList_->header()->setStretchLastSection(false);
    passwordsList_->setColumnWidth(pcSite, 200);
    passwordsList_->setColumnWidth(pcUsername, 140);
    passwordsList_->setColumnHidden(pcPassword, true);
    // Nothing is selected yet; PasswordsListChange enables the button once a row is selected.
    removeButton_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(passwordsList_, 1);
    layout->addLayout(buttons);

    connect(addButton_, &QPushButton::clicked, this, &TPasswordsFrame::AddButtonClick);
    connect(removeButton_, &QPushButton::clicked, this, &TPasswordsFrame::RemoveSelectedPassword);
    connect(passwordsList_, &QTreeWidget::itemSelectionChanged, this, &TPasswordsFrame::PasswordsListChange);
    connect(passwordsList_, &QTreeWidget::itemDoubleClicked, this, &TPasswordsFrame::PasswordsListDblClick);
    // Header clicks go to PasswordsListColumnClick, the page's own stable sort.
    connect(passwordsList_->header(), &QHeaderView::sectionClicked, this,
            &TPasswordsFrame::PasswordsListColumnClick);
}

void TPasswordsFrame::LoadPasswords()
{
    passwordsList_->clear();
    // Set again below whenever the file was partly read, a record was refused by the store, or
    // reading threw.
    fileNotReadWhole_ = false;
    size_t surplus = 0;
    try {
        std::vector<TPasswordRec> records;
        bool whole = false;
        // ReadPasswordFile reports through whole whether the file was read completely, and through
        // surplus how many records were left out beyond the list's limit. A failed read throws and
        // is caught below, leaving the list empty.
        if (!ReadPasswordFile(passwordFileName_, records, whole, &surplus))
            throw std::runtime_error("Unable to read " + passwordFileName_ + ": " +
                                     SystemErrorMessage(GetLastErrorCode()));
        fileNotReadWhole_ = !whole;
        TPasswordManager* store = TPasswordManager::Instance();
        for (const TPasswordRec& rec : records) {
            // A record gets a row only once the store has taken it. A refusal, or a missing store
            // (which refuses every record), counts as a file not read whole.
            if (store && store->PutPassword(rec))
                AddPasswordRow(rec);
            else
                fileNotReadWhole_ = true;
        }
    } catch (const std::exception& e) {
        fileNotReadWhole_ = true;
        LogEvent(etException, e.what(), "LoadPasswords", kUnit);
    }
    // The merge base is taken from the rows, that is, from what the store accepted, not from the
    // raw records. After a failed read it is empty.
    known_ = ListRecords();
    if (fileNotReadWhole_) {
        // The count is of rows shown. For example, with 5 rows and a surplus of 3, the text
        // reports 5 read and 3 left out against TPasswordManager::MaxPasswords. With no surplus it
        // only says the file could not be read whole.
        const std::string read =
            CountOf(passwordsList_->topLevelItemCount(), "password was", "passwords were") + " read";
        const std::string what = surplus > 0
                                     ? " holds more passwords than the list keeps (" +
                                           std::to_string(TPasswordManager::MaxPasswords) + "): " + read + ", " +
                                           CountOf(static_cast<int64_t>(surplus), "was", "were") + " left out"
                                     : " could not be read whole: " + read;
        const std::string text = "The password file " + passwordFileName_ + what +
                                 ". When the list is next changed, the file as it was found is kept beside it as " +
                                 passwordFileName_ + ".bak.";
        LogEvent(etWarning, text, "LoadPasswords", kUnit);
        // The same text is logged as a warning and sent to listeners. Nothing is emitted when the
        // file was read whole.
        emit FileRecovered(QStr(text));
    }
}

bool TPasswordsFrame::SavePasswords()
{
    // Saves the rows exactly as shown, in their current display order.
    return SaveList(ListRecords());
}

std::vector<TPasswordRec> TPasswordsFrame::ListRecords() const
{
    // Builds one record per top-level row, in display order, taking the password from the hidden
    // column.
    std::vector<TPasswordRec> records;
    records.reserve(static_cast<size_t>(passwordsList_->topLevelItemCount()));
    for (int i = 0; i < passwordsList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = passwordsList_->topLevelItem(i);
        records.push_back({StdStr(row->text(pcSite)), StdStr(row->text(pcUsername)), StdStr(row->text(pcPassword))});
    }
    return records;
}

bool TPasswordsFrame::SaveList(const std::vector<TPasswordRec>& records)
{
    // Another window may have saved since this one read the file: what it did stays.
    std::vector<TPasswordRec> saved;
    std::string kept;
    // On success, saved receives the merged contents now in the file, and kept receives the name
    // the old file was moved to, or stays empty.
    if (!SaveMergedPasswordFile(passwordFileName_, known_, records, saved, kept)) {
        // The reason is fetched right after the failed call, before logging or the box can change
        // the last error code.
        const std::string reason = SystemErrorMessage(GetLastErrorCode());
        LogEvent(etException, "Unable to write to " + passwordFileName_ + ": " + reason, "SavePasswords", kUnit);
        // The reason and the file name replace the YYY and XXX placeholders in the UI string. The
        // early return leaves known_, the rows and the store untouched.
        ShowMessageBox(this,
                       QReplaceFirst(QReplaceFirst(QUIString(1015), "YYY", QStr(reason)), "XXX",
                                     QStr(passwordFileName_)),
                       QString(), TBoxIcon::Warning);
        return false;
    }
    // Overwritten only when a file was actually moved aside, so an earlier kept name survives
    // saves that moved nothing.
    if (!kept.empty())
        keptFileName_ = kept;
    fileNotReadWhole_ = false;
    // The merged result becomes the base for the next merge, so changes made by other windows are
    // not lost by this page's next save.
    known_ = saved;
    ShowRecords(saved);
    return true;
}

void TPasswordsFrame::ShowRecords(const std::vector<TPasswordRec>& records)
{
    // The current row's site is remembered by text, because every row is rebuilt below.
    TPasswordManager* store = TPasswordManager::Instance();
    const QTreeWidgetItem* current = passwordsList_->currentItem();
    const QString currentHost = current ? current->text(pcSite) : QString();
    // Hosts are compared lowercased. A host shown now but absent from records is removed from the
    // store before the rows are rebuilt, so the store ends up holding only the new records.
    if (store) {
        std::unordered_set<std::string> hosts;
        for (const TPasswordRec& rec : records)
            hosts.insert(AsciiLowerCase(rec.Host));
        for (const TPasswordRec& shown : ListRecords())
            if (!hosts.count(AsciiLowerCase(shown.Host)))
                store->RemovePassword(shown.Host);
    }
    passwordsList_->clear();
    // As in LoadPasswords, only records the store accepts get a row.
    for (const TPasswordRec& rec : records)
        if (store && store->PutPassword(rec))
            AddPasswordRow(rec);
    // MatchFixedString without MatchCaseSensitive matches regardless of case. For example, a
    // selected "Example.com" row is selected again when the merged file holds "example.com".
    const QList<QTreeWidgetItem*> again = passwordsList_->findItems(currentHost, Qt::MatchFixedString, pcSite);
    if (!currentHost.isEmpty() && !again.isEmpty())
        passwordsList_->setCurrentItem(again.first());
}

bool TPasswordsFrame::ChangeList(const std::string& removedHost, const TPasswordRec* put)
{
    // Works on a copy of the rows: the visible list changes only through SaveList, and only if the
    // file took the change.
    std::vector<TPasswordRec> records = ListRecords();
    auto sameHost = [](const std::string& host) {
        // The inner predicate holds host by reference. That is safe because each use ends within
        // the statement that built it, while removedHost or put->Host is still alive.
        return [&host](const TPasswordRec& rec) { return SameTextIgnoringCase(rec.Host, host); };
    };
    if (!removedHost.empty())
        std::erase_if(records, sameHost(removedHost));
    if (put) {
        // The put record replaces the first same-host record and goes to the end of the list. For
        // example, editing "a.com" into "b.com" removes "a.com", drops any existing "b.com", and
        // appends the new "b.com".
        auto at = std::find_if(records.begin(), records.end(), sameHost(put->Host));
        if (at != records.end())
            records.erase(at);
        records.push_back(*put);
    }
    return SaveList(records);
}

void TPasswordsFrame::AddPasswordRow(const TPasswordRec& rec)
{
    // The store knows a host once whatever its letter case; so does the list.
    const QString host = QStr(rec.Host);
    for (int i = 0; i < passwordsList_->topLevelItemCount(); ++i) {
        // Only the first row with the same host is removed, then the new row is appended at the
        // end. A file holding the same host twice is therefore shown once, with the later record,
        // in last place.
        if (SameTextIgnoringCase(StdStr(passwordsList_->topLevelItem(i)->text(pcSite)), rec.Host)) {
            delete passwordsList_->takeTopLevelItem(i);
            break;
        }
    }
    auto* row = new QTreeWidgetItem(passwordsList_);
    row->setText(pcSite, host);
    row->setText(pcUsername, QStr(rec.Username));
    row->setText(pcPassword, QStr(rec.Password));
}

void TPasswordsFrame::AddButtonClick()
{
    // Clears whatever the dialog showed last, since the same dialog is reused for edits.
    dialog_->ClearFields();
    if (dialog_->exec() == QDialog::Accepted)
        AddOrEditPassword(false);
}

bool TPasswordsFrame::DialogRecord(TPasswordRec& rec) const
{
    // Each field is trimmed, and the site is reduced to its host key, so a site entered with a
    // scheme and a path stores only the host. The record counts only when all three values are
    // non-empty.
    rec.Host = SiteToHostKey(TrimText(StdStr(dialog_->Site()->text())));
    rec.Username = TrimText(StdStr(dialog_->Username()->text()));
    rec.Password = TrimText(StdStr(dialog_->Password()->text()));
    return !rec.Host.empty() && !rec.Username.empty() && !rec.Password.empty();
}

void TPasswordsFrame::AddOrEditPassword(bool editing)
{
    TPasswordRec rec;
    // Incomplete input, or no store, ends the call silently.
    if (!DialogRecord(rec))
        return;
    TPasswordManager* store = TPasswordManager::Instance();
    if (!store)
        return;
    TPasswordRec existing;
    // Only adding refuses a host the store already holds. Editing passes so that it can replace
    // it.
    if (!editing && store->FindPassword(rec.Host, existing)) {
        ShowMessageBox(this, QUIString(301), QString(), TBoxIcon::Information);
        return;
    }
    // Taken by the store only once the file holds it.
    if (store->Count() >= TPasswordManager::MaxPasswords && !store->FindPassword(rec.Host, existing)) {
        ShowMessageBox(this, QUIString(312), QString(), TBoxIcon::Warning);
        return;
    }
    // An empty removedHost removes nothing beyond the same-host replacement done in ChangeList.
    ChangeList(std::string(), &rec);
}

void TPasswordsFrame::PasswordsListDblClick()
{
    QTreeWidgetItem* row = passwordsList_->currentItem();
    // Acts only on a current row that is also selected.
    if (!row || !row->isSelected())
        return;
    dialog_->Site()->setText(row->text(pcSite));
    dialog_->Username()->setText(row->text(pcUsername));
    dialog_->Password()->setText(row->text(pcPassword));
    TPasswordRec rec;
    // An edit that leaves no host (a scheme alone) keeps the old entry.
    if (dialog_->exec() == QDialog::Accepted && DialogRecord(rec))
        ChangeList(StdStr(row->text(pcSite)), &rec);
}

void TPasswordsFrame::RemoveSelectedPassword()
{
    const QList<QTreeWidgetItem*> selected = passwordsList_->selectedItems();
    if (selected.isEmpty())
        return;
    // Single selection means the first selected item is the only one.
    ChangeList(StdStr(selected.first()->text(pcSite)), nullptr);
}

void TPasswordsFrame::PasswordsListChange()
{
    removeButton_->setEnabled(!passwordsList_->selectedItems().isEmpty());
}

bool TPasswordsFrame::PasswordsListLess(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const
{
    // sortColumn_ starts at -1. Until a column is chosen, every text compares as empty, so the
    // stable sort keeps the existing order.
    const bool known = sortColumn_ >= pcSite && sortColumn_ <= pcPassword;
    const QString ta = known ? a->text(sortColumn_) : QString();
    const QString tb = known ? b->text(sortColumn_) : QString();
    // Descending order swaps the arguments rather than negating the result, so equal texts still
    // compare as not less and keep their order.
    const int order = sortAscending_ ? QString::localeAwareCompare(ta, tb) : QString::localeAwareCompare(tb, ta);
    return order < 0;
}

void TPasswordsFrame::PasswordsListColumnClick(int column)
{
    // The same column flips the direction, while a new column keeps the current one. Since
    // sortAscending_ starts false, the first click sorts descending.
    if (column == sortColumn_)
        sortAscending_ = !sortAscending_;
    else
        sortColumn_ = column;
    std::vector<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<size_t>(passwordsList_->topLevelItemCount()));
    QTreeWidgetItem* current = passwordsList_->currentItem();
    // Every item is taken out (ownership returns to this code), stable-sorted, and put back, so
    // rows with equal texts keep their relative order. The new order is what the next save writes.
    while (passwordsList_->topLevelItemCount() > 0)
        rows.push_back(passwordsList_->takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(),
                     [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return PasswordsListLess(a, b); });
    for (QTreeWidgetItem* row : rows)
        passwordsList_->addTopLevelItem(row);
    if (current)
        passwordsList_->setCurrentItem(current);
}

void TPasswordsFrame::UpdateLanguageLabels()
{
    passwordsList_->setHeaderLabels({QUIString(302), QUIString(304), QUIString(306)});
    addButton_->setText(QUIString(308));
    removeButton_->setText(QUIString(310));
    dialog_->UpdateLanguageLabels();
    // The password column is hidden again after relabelling, so it stays hidden whatever
    // setHeaderLabels does to the columns.
    passwordsList_->setColumnHidden(pcPassword, true);
    ApplyLanguageFont(this);
}
