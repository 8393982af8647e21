/*
 * Turns work from outside into jobs or Start-page edits: the command line, drops on the main
 * window, clipboard text and the scrape hotkey. PlanCommandLine turns parameters into steps, which
 * are queued in pendingSteps_ and drained one at a time by ProcessCommandLine. Drops and files go
 * through OpenItems, and address lists go through OpenURLList. Both hand the work to the form's
 * Start page or its job queue. The constructor connects the clipboard signal, and an event filter
 * on the form catches drops.
 */
#include "ui/intake/WorkIntake.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/SavedOptions.h"
#include "engine/job/URLType.h"
#include "platform/IniFile.h"
#include "ui/browse/IEView.h"
#include "ui/queue/JobQueue.h"
#include "ui/main/Main.h"
#include "ui/common/MessageBoxes.h"
#include "ui/preferences/PreferenceGetters.h"
#include "ui/preferences/PreferencesAutomation.h"
#include "ui/intake/ScrapeURL.h"
#include "ui/common/Speech.h"
#include "ui/start/Start.h"
#include "ui/common/UIStrings.h"
#include "ui/common/WaitCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const char* const kUnit = "Main";

bool IsBlankOrControl(char c)
{
    // The unsigned cast keeps UTF-8 bytes above 127 as text, while NUL, tab, CR and every other
    // byte up to the space count as blank.
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsDroppableScheme(const QString& scheme)
{
    // The comparison ignores case, so "HTTP" and "Ftp" pass as well.
    return scheme.compare("http", Qt::CaseInsensitive) == 0 || scheme.compare("https", Qt::CaseInsensitive) == 0 ||
           scheme.compare("ftp", Qt::CaseInsensitive) == 0;
}

// The addresses of text/x-moz-url: an address line, then a title line, for each link; written
// in UTF-16 by the browsers that offer it, in UTF-8 by some others.
QList<QUrl> MozillaLinksOf(const QByteArray& bytes)
{
    QString text;
    // Even length with a NUL byte is taken as UTF-16: "ab" in UTF-16 is 61 00 62 00, while UTF-8
    // text holds no NUL byte.
    if (bytes.size() % 2 == 0 && bytes.contains('\0'))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    else
        text = QString::fromUtf8(bytes);
    // Removes a byte-order mark and any leftover NULs, such as a terminating one, before the text
    // is split.
    text.remove(QChar(0xFEFF));
    text.remove(QChar(0));
    QList<QUrl> links;
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString line = lines[i].trimmed();
        // The QUrl is not checked here; DroppedItemsOf drops invalid addresses.
        if (!line.isEmpty())
            links.append(QUrl(line));
    }
    return links;
}

}  // namespace

std::vector<TDroppedItem> DroppedItemsOf(const QMimeData* data)
{
    std::vector<TDroppedItem> items;
    if (!data)
        return items;
    // text/uri-list wins, and text/x-moz-url is read only when the drop has no address list.
    const QList<QUrl> urls =
        data->hasUrls() ? data->urls()
        : data->hasFormat("text/x-moz-url") ? MozillaLinksOf(data->data("text/x-moz-url")) : QList<QUrl>();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            items.push_back({url.toLocalFile(), false});
        else if (url.isValid() && IsDroppableScheme(url.scheme()))
            items.push_back({url.toString(QUrl::FullyEncoded), true});
    }
    return items;
}

std::vector<TCommandLineStep> PlanCommandLine(const QStringList& params,
                                              const std::function<bool(const QString&)>& isFile)
{
    std::vector<TCommandLineStep> steps;
    // "/speak" counts only as the first parameter. The returned list then holds only the speak
    // step, with empty text when nothing follows it.
    if (!params.isEmpty() && params.first().compare("/speak", Qt::CaseInsensitive) == 0) {
        steps.push_back({TCommandLineStep::Speak, params.size() > 1 ? params[1] : QString()});
        return steps;
    }
    // The mode is set from the whole list before any step is made, so ["a.gcj", "/edit"] still
    // opens a.gcj with omEdit.
    int mode = omStart;
    for (const QString& param : params)
        if (param.compare("/edit", Qt::CaseInsensitive) == 0)
            mode = omEdit;
    for (const QString& param : params) {
        const QString trimmed = param.trimmed();
        if (trimmed.isEmpty())
            continue;
        // isFile runs before the switch test, so an existing file at an absolute path such as
        // "/tmp/x.gcj" opens rather than being skipped as a switch.
        if (isFile(param))
            steps.push_back({TCommandLineStep::OpenFile, param, mode});
        else if (trimmed.startsWith('/'))
            continue;
        else if (!IsValidURL(param.toStdString()))
            steps.push_back({TCommandLineStep::Invalid, param});
        else
            steps.push_back({mode == omStart ? TCommandLineStep::StartAddress : TCommandLineStep::EditAddress, param});
    }
    return steps;
}

std::vector<std::string> CleanURLList(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (std::string line : lines) {
        line = line.substr(0, line.find(' '));
        size_t first = 0;
        while (first < line.size() && IsBlankOrControl(line[first]))
            ++first;
        size_t last = line.size();
        while (last > first && IsBlankOrControl(line[last - 1]))
            --last;
        line = line.substr(first, last - first);
        // Only downloadable addresses are kept, and they stay in their original order.
        if (IsDownloadableURL(line))
            kept.push_back(std::move(line));
    }
    return kept;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "a\r\nb\rc\n" gives a, b, c. Back-to-back breaks give empty lines, but a final break
        // adds no empty line.
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string ExtractURLFromShortcutFile(const std::string& path)
{
    try {
        TIniFile ini;
        // A file that cannot be loaded, or has no URL key, yields an empty string; TIniFile
        // exceptions are logged instead of thrown.
        if (!ini.Load(path))
            return std::string();
        return ini.ReadString("InternetShortcut", "URL", "");
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "ExtractURLFromShortcutFile", kUnit);
        return std::string();
    }
}

std::vector<std::string> ExtractURLListFromClipboard()
{
    std::vector<std::string> addresses;
    try {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // The clipboard can have no mime data at all, so it is checked before its text is read.
        if (data && data->hasText())
            addresses = CleanURLList(SplitTextLines(data->text().toStdString()));
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "ExtractURLListFromClipboard", kUnit);
    }
    return addresses;
}

TWorkIntake::TWorkIntake(TMainForm& form) : QObject(&form), form_(form)
{
    // Drops must be enabled for the form to get drag events, and the filter sees them before the
    // form does.
    form_.setAcceptDrops(true);
    form_.installEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TWorkIntake::OnClipboardChanged);
    // hotkey_ has this as its parent, so it lives as long as the intake; the preference key is
    // registered right away.
    hotkey_ = new TURLScrapeHotkey(this);
    hotkey_->OnPressed = [this] { OnURLScrapeHotkey(); };
    RegisterURLScrapeHotkey();
}

void TWorkIntake::RegisterURLScrapeHotkey()
{
    // Unregistering first means a changed preference never leaves the old key held, and a key of 0
    // leaves no hotkey at all.
    UnregisterURLScrapeHotkey();
    const int key = HotkeyToRegister(GetScrapeHotkey());
    if (key != 0 && !hotkey_->Register(key))
        LogAPIError("RegisterHotKey", "RegisterURLScrapeHotkey", kUnit);
}

void TWorkIntake::UnregisterURLScrapeHotkey()
{
    if (hotkey_->IsRegistered() && !hotkey_->Unregister())
        LogAPIError("UnregisterHotKey", "UnregisterURLScrapeHotkey", kUnit);
}

bool TWorkIntake::IsHotkeyRegistered() const
{
    return hotkey_->IsRegistered();
}

void TWorkIntake::OnURLScrapeHotkey()
{
    std::string address, title;
    // Nothing happens when the scrape fails or the address is not downloadable.
    if (ScrapeBrowserURL(address, title) && IsDownloadableURL(address))
        form_.StartPage()->StartJobForAddress(address, title);
}

void TWorkIntake::ProcessCommandLine()
{
    // Taken first. A hand-off that arrives while a box below is open queues its steps behind
    // the ones still waiting, so jobs are added in the order their starts arrived.
    const QStringList params = form_.TakeCachedParams();
    const auto steps = PlanCommandLine(params, [](const QString& p) { return QFileInfo(p).isFile(); });
    // Job files waiting to be handed over are taken all together by the holder of the saved queue.
    for (const TCommandLineStep& step : steps)
        if (step.kind != TCommandLineStep::OpenFile || !form_.JobQueue()->IsHandOverFile(step.param))
            pendingSteps_.push_back(step);
    // The nested call only queues and returns, so only the outermost call drains the queue.
    if (workingOffSteps_)
        return;
    workingOffSteps_ = true;
    while (!pendingSteps_.empty()) {
        // The step is taken off the queue before it runs, so a nested call and WaitingJobParams no
        // longer see it.
        const TCommandLineStep step = pendingSteps_.front();
        pendingSteps_.pop_front();
        switch (step.kind) {
        case TCommandLineStep::Speak:
            if (!step.param.isEmpty())
                Speak(step.param.toStdString(), true);
            // Speaking ends the run: the steps still waiting are dropped, and the close is queued
            // so it runs once control is back in the event loop.
            pendingSteps_.clear();
            QMetaObject::invokeMethod(&form_, &QWidget::close, Qt::QueuedConnection);
            break;
        case TCommandLineStep::OpenFile:
            OpenFiles({step.param}, step.mode);
            break;
        case TCommandLineStep::Invalid:
            // This box waits for the user, and while it is open another hand-off can reach
            // ProcessCommandLine.
            ShowMessageBox(&form_, step.param, QUIString(268), TBoxIcon::Warning);
            break;
        case TCommandLineStep::StartAddress:
            form_.StartPage()->StartJobForAddress(step.param.toStdString(), "");
            break;
        case TCommandLineStep::EditAddress:
            form_.StartPage()->SetAddressForEdit(step.param.toStdString());
            break;
        }
    }
    workingOffSteps_ = false;
}

QStringList TWorkIntake::WaitingJobParams() const
{
    QStringList params;
    // Edit steps and invalid steps are left out, because they would not start a job.
    for (const TCommandLineStep& step : pendingSteps_)
        if (step.kind == TCommandLineStep::StartAddress ||
            (step.kind == TCommandLineStep::OpenFile && step.mode == omStart))
            params.append(step.param);
    return params;
}

void TWorkIntake::OpenFiles(const QStringList& files, int mode)
{
    std::vector<TDroppedItem> items;
    items.reserve(static_cast<size_t>(files.size()));
    for (const QString& file : files)
        items.push_back({file, false});
    OpenItems(items, mode);
}

void TWorkIntake::OpenItems(const std::vector<TDroppedItem>& items, int mode)
{
    // Files dropped on the Browse page are its slides; an address is no file and is passed by,
    // as a shortcut file is.
    if (mode == omDropped && form_.ActivePage() == pgBrowse) {
        QStringList files;
        for (const TDroppedItem& item : items)
            if (!item.address)
                files.append(item.text);
        if (auto* browse = qobject_cast<TIEViewFrame*>(form_.Page(pgBrowse)))
            browse->AddDroppedFiles(files);
        return;
    }
    // The mode is decided once for the whole drop: one file dropped on the Start page is edited,
    // while two dropped files are both started.
    const bool edit = mode == omEdit || (mode == omDropped && items.size() == 1 && form_.ActivePage() == pgStart);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].address) {
            // A run of dropped addresses is queued as one lot, as a list of addresses is.
            size_t end = i + 1;
            // In edit mode addresses are not grouped, so each one goes to the Start page by
            // itself.
            while (!edit && end < items.size() && items[end].address)
                ++end;
            if (end - i > 1) {
                std::vector<std::string> addresses;
                addresses.reserve(end - i);
                for (size_t j = i; j < end; ++j)
                    addresses.push_back(items[j].text.toStdString());
                TWaitCursor cursor;
                // A result of 1 stops the rest of the drop, as it does in OpenShortcutAddress.
                if (form_.StartPage()->StartJobsForAddresses(addresses) == 1)
                    return;
                // Setting i to end - 1 lets the loop's ++i continue after the run.
                i = end - 1;
            } else if (!OpenShortcutAddress(items[i].text.toStdString(), edit)) {
                return;
            }
            continue;
        }
        const QString& file = items[i].text;
        const std::string path = file.toStdString();
        const QString ext = QFileInfo(file).suffix().toLower();
        // The suffix is lower-cased, so "JOB.GCJ" matches too.
        if (ext == "gcj") {
            if (edit)
                form_.StartPage()->LoadJobFile(path, true, true);
            else if (!form_.JobQueue()->AddJobFile(path))
                return;
        } else if (ext == "url") {
            const std::string address = ExtractURLFromShortcutFile(path);
            // A shortcut with no URL is passed by quietly; a start that fails stops the rest.
            if (!address.empty() && !OpenShortcutAddress(address, edit))
                return;
        } else if (ext == "txt" && form_.ActivePage() == pgJobQueue) {
            QFile text(file);
            if (!text.open(QIODevice::ReadOnly))
                continue;
            // omDropped makes even a single address start rather than wait for editing.
            OpenURLList(CleanURLList(SplitTextLines(text.readAll().toStdString())), omDropped);
        }
    }
}

bool TWorkIntake::OpenShortcutAddress(const std::string& address, bool edit)
{
    if (edit) {
        form_.StartPage()->SetAddressForEdit(address);
        return true;
    }
    return form_.StartPage()->StartJobForAddress(address, "") != 1;
}

void TWorkIntake::OpenURLList(const std::vector<std::string>& addresses, int mode)
{
    // With a non-drop mode a list of several addresses is ignored, and an empty list does nothing
    // in any mode.
    if (addresses.size() == 1) {
        if (mode == omDropped) {
            form_.StartPage()->StartJobForAddress(addresses.front(), "");
        } else {
            form_.BringMainToFront(true);
            form_.StartPage()->SetAddressForEdit(addresses.front());
        }
    } else if (addresses.size() > 1 && mode == omDropped) {
        TWaitCursor cursor;
        // Handles pending events so the wait cursor shows before the long start.
        QCoreApplication::processEvents();
        form_.StartPage()->StartJobsForAddresses(addresses);
    }
}

void TWorkIntake::OnClipboardChanged()
{
    try {
        int mode = 0;
        if (suppressNextClipboardChange_)
            suppressNextClipboardChange_ = false;
        // Every window sees the clipboard: only the one whose queue is saved takes its addresses.
        else if (!form_.IsModalDialogShowing() && form_.Created() && form_.JobQueue()->SavedQueueHeld())
            if (TSavedOptions* options = TSavedOptions::Instance())
                mode = options->GetClipboardResponse();
        // A mode of 0 means the change is not taken: it was suppressed, it went to another window,
        // or options are missing.
        if (mode == 0)
            return;
        const std::vector<std::string> addresses = ExtractURLListFromClipboard();
        // Copying the same single address twice starts it only once; lists of several addresses
        // are neither checked against it nor stored.
        if (addresses.size() == 1) {
            if (addresses.front() == lastSingleClipboardAddress_)
                return;
            lastSingleClipboardAddress_ = addresses.front();
        }
        OpenURLList(addresses, mode);
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "OnDrawClipboard", kUnit);
    }
}

bool TWorkIntake::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // A static cast is valid for both event types, because QDragEnterEvent derives from
            // QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // A drag is accepted only when something in it would be taken, so in all other cases
            // the cursor shows that nothing can be dropped.
            if (!DroppedItemsOf(drag->mimeData()).empty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::vector<TDroppedItem> items = DroppedItemsOf(drop->mimeData());
            // A drop with nothing usable goes on to the default handling.
            if (!items.empty()) {
                drop->acceptProposedAction();
                OpenItems(items, omDropped);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
