/*
 * Builds the main window: a tab bar over a stack of pages whose indices match the pg constants, a
 * tray icon, a flashing alert and the saved window placement. Start-up runs in steps. FormCreate
 * builds the widgets, InitAfterFormsCreated connects and initializes the pages and registers their
 * output listeners, and the first show queues OnStartupUIComplete, which loads the saved queue,
 * works off the command line and shows the collected recovery notes. Work handed over by other
 * instances is gathered in cachedParams_ and noted in the job queue's hand-over folder until it is
 * worked off. Closing goes through KeepUnsavedJobs and FormCloseQuery, and closePrepared_ makes
 * the shutdown preparation run once.
 */
#include "ui/main/Main.h"

#include "Version.h"
#include "engine/services/AppTraceLog.h"
#include "engine/services/AppInfo.h"
#include "engine/services/LanguageStrings.h"
#include "engine/services/SavedOptions.h"
#include "engine/job/DownloadOptionTypes.h"
#include "engine/job/JobTypes.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "ui/dialogs/About.h"
#include "ui/main/CoolTrayIcon.h"
#include "ui/progress/CopyProgress.h"
#include "ui/browse/IEView.h"
#include "ui/log/JobLog.h"
#include "ui/queue/JobQueue.h"
#include "ui/main/SpiderOutputSplitter.h"
#include "ui/dialogs/Splash.h"
#include "ui/start/Start.h"
#include "ui/dialogs/TipOfTheDay.h"
#include "ui/common/AppName.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/ProgramFiles.h"
#include "ui/preferences/PreferenceGetters.h"
#include "ui/preferences/Passwords.h"
#include "ui/preferences/Preferences.h"
#include "ui/intake/RegisterFileType.h"
#include "ui/common/TryShellExe.h"
#include "ui/common/UISettings.h"
#include "ui/common/UIStrings.h"
#include "ui/intake/USingleInst.h"
#include "ui/intake/WaitingWork.h"
#include "ui/intake/WorkIntake.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleHints>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QLineEdit>

#include <algorithm>

namespace {

const char* const kUnit = "Main";
const char* const kSupportAddress = "support@brindlesoft.com";

// Designed client area and position of the window, and its smallest client size.
const QRect kDesignedRect(50, 0, 608, 431);
// This size is also the lower bound that PlaceWindowRect applies to a stored size.
const QSize kMinimumClient(600, 420);
// Indexed by page constant; each entry is the string id of that tab's caption.
const int kTabCaptionIds[pgCount] = {19, 20, 21, 22, 23, 24};

// A round badge in the given colour with a "G"; the program's icons.
QIcon MakeBadgeIcon(const QColor& fill)
{
    // The circle is drawn 28 pixels wide at an offset of 2, which leaves room for the 2-pixel
    // outline inside the 32-pixel image.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(fill.darker(160), 2));
    painter.drawEllipse(2, 2, 28, 28);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "G");
    return QIcon(pixmap);
}

}  // namespace

void InitPathsAndOptions()
{
    if (TLocalLanguages* languages = TLocalLanguages::Instance()) {
        // The language list asks its delete question through the program's own message box.
        languages->SetDeleteQuestion([](const std::string& text, const std::string& caption) {
            return ShowMessageBox(nullptr, QStr(text), QStr(caption), TBoxIcon::Question, true);
        });
        languages->SetLanguagesFolder(GetProgramFilesFolder() + "Languages/");
    }
    if (TSavedOptions* options = TSavedOptions::Instance())
        options->SetINIFolder(GetDataFolder());
}

QRect PlaceWindowRect(const TWindowPlacement& p, const QRect& designed, const QRect& available,
                      const QSize& minimum)
{
    QRect r = designed;
    // State 2 is the maximised state that SaveWindowPlacement writes. In that state the stored
    // coordinates are ignored and the designed rectangle serves as the normal geometry.
    if (p.state != 2) {
        // -1 is the default of each coordinate when nothing is stored; such a coordinate keeps the
        // designed value.
        if (p.left != -1)
            r.moveLeft(p.left);
        if (p.top != -1)
            r.moveTop(p.top);
        if (p.width != -1)
            r.setWidth(p.width);
        if (p.height != -1)
            r.setHeight(p.height);
    }
    // With no usable screen area, the rectangle is returned without limits.
    if (!available.isValid())
        return r;
    // The minimum is applied first and the available area last, so the area wins. A stored width
    // of 300 becomes 600, and a screen only 380 high gives a height of 380.
    int w = std::min(std::max(r.width(), minimum.width()), available.width());
    int h = std::min(std::max(r.height(), minimum.height()), available.height());
    // Since w never exceeds the available width, the upper bound of the clamp is never below the
    // lower one. Example: left 1800, width 608 and an area from 0 to 1904 give 1296.
    int x = std::clamp(r.left(), available.left(), available.left() + available.width() - w);
    int y = std::clamp(r.top(), available.top(), available.top() + available.height() - h);
    return QRect(x, y, w, h);
}

QRect FirstStartRect(const QRect& designed, const QRect& available)
{
    if (!available.isValid())
        return designed;
    const QSize least(1000, 700);
    // Example: an area of 1904 by 1040 gives 1332 by 728. That is already above 1000 by 700, so
    // this size is centred on the area.
    QSize size(available.width() * 7 / 10, available.height() * 7 / 10);
    size = size.expandedTo(least).boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

int FlashSeconds(int seconds)
{
    // Flashing lasts at most 10 seconds; a zero or negative request gives 2.
    if (seconds > 10)
        return 10;
    if (seconds <= 0)
        return 2;
    return seconds;
}

int FlashInterval(int blinkMs, int timeLeftMs)
{
    // A missing blink time, or one longer than the time left, falls back to 500 ms.
    if (blinkMs <= 0 || blinkMs > timeLeftMs)
        return 500;
    return blinkMs;
}

TMainForm::TMainForm(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    // Set before FormCreate, so code that runs during creation can already reach the form through
    // it.
    instance_ = this;
    FormCreate(args);
}

TMainForm::~TMainForm()
{
    // Cleared only while it still points here, so a newer form's pointer is not lost.
    if (instance_ == this)
        instance_ = nullptr;
}

void TMainForm::FormCreate(const QStringList& args)
{
    if (TAppInfo* info = TAppInfo::Instance())
        info->LogVersionInfo();
    setWindowTitle(QStr(AppProductName()));
    setMinimumSize(kMinimumClient);
    LoadIcons();
    // The icons are made first because the tray and window icons are set from them right after.
    trayIcon_ = new TCoolTrayIcon(this);
    trayIcon_->OnClick = [this] { RestoreFromTray(); };
    SetBusyIcon(false);
    setWindowIcon(normalIcon_);
    // The program's other windows (the report, the dialogs) carry its icon too.
    QApplication::setWindowIcon(normalIcon_);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout;
    tabBar_ = new QTabBar(central);
    tabBar_->setExpanding(false);
    tabBar_->setDrawBase(false);
    // The bar takes the row's width, so every tab shows whole once the captions fit; only a
    // narrower window scrolls the tabs, and a caption is never cut.
    tabBar_->setElideMode(Qt::ElideNone);
    tabBar_->setUsesScrollButtons(true);
    tabBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    top->addWidget(tabBar_, 1);
    feedbackIcon_ = new QToolButton(central);
    feedbackIcon_->setAutoRaise(true);
    feedbackIcon_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    feedbackIcon_->setIconSize(QSize(16, 16));
    helpIcon_ = new QToolButton(central);
    helpIcon_->setAutoRaise(true);
    helpIcon_->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    helpIcon_->setIconSize(QSize(16, 16));
    top->addWidget(feedbackIcon_);
    top->addWidget(helpIcon_);
    layout->addLayout(top);
    stack_ = new QStackedWidget(central);
    stack_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(stack_, 1);
    setCentralWidget(central);

    CreatePages();
    tipOfTheDay_ = new TTipOfTheDayForm(this);
    connect(tipOfTheDay_, &TTipOfTheDayForm::HelpRequested, this, &TMainForm::ShowHelp);
    about_ = new TAboutForm(this);
    // Stands in for the system menu's About item: the tab bar's context menu.
    aboutAction_ = new QAction(this);
    tabBar_->addAction(aboutAction_);
    tabBar_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(aboutAction_, &QAction::triggered, this, &TMainForm::ShowAbout);
    // The tab bar reports -1 when it has no tabs, and the stack is left as it is then.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            stack_->setCurrentIndex(index);
    });
    connect(helpIcon_, &QToolButton::clicked, this, &TMainForm::ShowHelp);
    connect(feedbackIcon_, &QToolButton::clicked, this, &TMainForm::SendFeedback);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, &TMainForm::ShowHelp);

    flashTimer_ = new QTimer(this);
    flashTimer_->setInterval(500);
    connect(flashTimer_, &QTimer::timeout, this, &TMainForm::OnFlashTimer);

    // Size and position are set before the first page is chosen and before the window is shown.
    LoadWindowPlacement();
    MoveFocusToPage(pgStart);
    intake_ = new TWorkIntake(*this);
    // The first argument is skipped; the rest wait in cachedParams_ for the intake.
    for (qsizetype i = 1; i < args.size(); ++i)
        cachedParams_.append(args[i]);
    // This is called last because it uses the dialogs, the About action and each page.
    UpdateLanguageLabels();
    created_ = true;
}

void TMainForm::CreatePages()
{
    startFrame_ = new TStartFrame(stack_, this);
    jobQueueFrame_ = new TJobQueueFrame(stack_, this);
    preferencesFrame_ = new TPreferencesFrame(stack_, this);
    pages_[pgStart] = startFrame_;
    pages_[pgJobQueue] = jobQueueFrame_;
    pages_[pgPreferences] = preferencesFrame_;
    pages_[pgProgress] = new TCopyProgressFrame(stack_, this);
    pages_[pgLog] = new TJobLogFrame(stack_);
    pages_[pgBrowse] = new TIEViewFrame(stack_);
    // Tabs are added in the same order as the stack pages, so a tab index is also a stack index
    // and a page constant. The captions stay empty until UpdateLanguageLabels.
    for (QWidget* page : pages_) {
        tabBar_->addTab(QString());
        stack_->addWidget(page);
    }
    // The log's start pages feed the Browse page's Go menu.
    auto* log = qobject_cast<TJobLogFrame*>(pages_[pgLog]);
    auto* browse = qobject_cast<TIEViewFrame*>(pages_[pgBrowse]);
    if (log && browse)
        connect(log, &TJobLogFrame::LogEntriesChanged, browse, &TIEViewFrame::RefreshLogEntriesMenu);
    if (browse)
        connect(stack_, &QStackedWidget::currentChanged, browse, [browse](int index) {
            if (index == pgBrowse)
                browse->LoadSlideshowOptions();
        });
}

void TMainForm::LoadIcons()
{
    normalIcon_ = MakeBadgeIcon(QColor(0x2e, 0x7d, 0x32));
    busyIcon_ = MakeBadgeIcon(QColor(0xef, 0x6c, 0x00));
    flashIcon_ = MakeBadgeIcon(QColor(0xfb, 0xc0, 0x2d));
}

void TMainForm::SetBusyIcon(bool busy)
{
    busy_ = busy;
    if (trayIcon_)
        trayIcon_->SetIcon(busy ? busyIcon_ : normalIcon_);
}

void TMainForm::SetTrayHint(const QString& text)
{
    trayHint_ = text;
    trayIcon_->SetHint(text);
}

void TMainForm::SetMinimizeToTray(bool on)
{
    if (trayIcon_)
        trayIcon_->SetMinimizeToTray(on);
}

void TMainForm::RestoreFromTray()
{
    trayIcon_->ShowMainForm();
    trayIcon_->SetIconVisible(false);
    QCoreApplication::processEvents();
}

bool TMainForm::IsModalDialogShowing() const
{
    return QApplication::activeModalWidget() != nullptr;
}

bool TMainForm::MoveFocusToPage(int index)
{
    // No page change while a modal dialog is open; callers see false.
    if (IsModalDialogShowing())
        return false;
    if (index < 0) {
        LogEvent(etWarning, "Invalid tab", "MoveFocusToPage", kUnit);
        return false;
    }
    if (index >= pgCount)
        return false;
    // The stack switches even when the tab is hidden, and the tab bar follows only a visible tab,
    // so a hidden page can still be shown.
    stack_->setCurrentIndex(index);
    if (tabBar_->isTabVisible(index))
        tabBar_->setCurrentIndex(index);
    // The window is repainted at once rather than at the next pass of the event loop.
    repaint();
    return true;
}

bool TMainForm::MoveFocusToPageByCaption(const QString& caption)
{
    // Captions are the translated texts, so the match depends on UpdateLanguageLabels having set
    // them; the first matching tab wins.
    for (int i = 0; i < pgCount; ++i)
        if (tabBar_->tabText(i) == caption)
            return MoveFocusToPage(i);
    return false;
}

bool TMainForm::MoveFocusToPageByStringId(int id)
{
    return MoveFocusToPageByCaption(QUIString(id));
}

int TMainForm::ActivePage() const
{
    return stack_->currentIndex();
}

void TMainForm::UpdateLanguageLabels()
{
    // An exception stops the remaining updates. It is logged, and the labels set so far stay as
    // they are.
    try {
        helpIcon_->setToolTip(QUIString(361));
        feedbackIcon_->setToolTip(QUIString(26));
        for (int i = 0; i < pgCount; ++i)
            tabBar_->setTabText(i, QUIString(kTabCaptionIds[i]));
        startFrame_->UpdateLanguageLabels();
        jobQueueFrame_->UpdateLanguageLabels();
        preferencesFrame_->UpdateLanguageLabels();
        if (auto* progress = qobject_cast<TCopyProgressFrame*>(pages_[pgProgress]))
            progress->UpdateLanguageLabels();
        if (auto* log = qobject_cast<TJobLogFrame*>(pages_[pgLog]))
            log->UpdateLanguageLabels();
        if (auto* browse = qobject_cast<TIEViewFrame*>(pages_[pgBrowse]))
            browse->UpdateLanguageLabels();
        aboutAction_->setText(QUIString(25));
        about_->UpdateLanguageLabels();
        tipOfTheDay_->UpdateLanguageLabels();
        ApplyLanguageFont(this);
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "UpdateLanguageLabels", kUnit);
    }
}

void TMainForm::StartFlashing(int seconds)
{
    // Example: 0 seconds gives 2000 ms. With a cursor flash time of 1000, the blink is 500, so
    // there are four ticks.
    flashTimeLeft_ = FlashSeconds(seconds) * 1000;
    flashOn_ = false;
    int blink = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    flashTimer_->setInterval(FlashInterval(blink, flashTimeLeft_));
    flashTimer_->start();
}

void TMainForm::OnFlashTimer()
{
    // A tick already queued when the timer was stopped does nothing.
    if (!flashTimer_->isActive())
        return;
    if (!flashOn_) {
        // The platform alert lasts one interval, so it ends with this flash phase.
        QApplication::alert(this, flashTimer_->interval());
        setWindowIcon(flashIcon_);
        trayIcon_->SetIcon(flashIcon_);
    } else {
        setWindowIcon(normalIcon_);
        trayIcon_->SetIcon(normalIcon_);
    }
    flashOn_ = !flashOn_;
    // With 2000 ms and a 500 ms interval, the fourth tick reaches 0 and stops, after an on, off,
    // on, off sequence.
    flashTimeLeft_ -= flashTimer_->interval();
    if (flashTimeLeft_ <= 0)
        StopFlashing();
}

void TMainForm::StopFlashing()
{
    flashTimer_->stop();
    // SetBusyIcon then gives the tray back the busy or normal icon, whichever state the program is
    // in.
    if (flashOn_) {
        flashOn_ = false;
        setWindowIcon(normalIcon_);
    }
    SetBusyIcon(busy_);
}

bool TMainForm::IsFlashing() const
{
    return flashTimer_->isActive();
}

void TMainForm::ShowPasswordsPreferences()
{
    MoveFocusToPage(pgPreferences);
    preferencesFrame_->ShowPasswordsPage();
}

bool TMainForm::IsPageVisible(int index) const
{
    return tabBar_->isTabVisible(index);
}

void TMainForm::SetJobLogVisible(bool on)
{
    if (auto* log = qobject_cast<TJobLogFrame*>(pages_[pgLog]))
        log->SetLoggingEnabled(on);
    tabBar_->setTabVisible(pgLog, on);
}

void TMainForm::SetStayOnTop(bool on)
{
    // Nothing is done when the flag already matches, which avoids hiding and showing the window
    // again.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool shown = isVisible();
    const QRect placed = geometry();
    // Qt hides a widget whose window flags change, so the geometry is kept and the window shown
    // again when it was visible.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) {
        setGeometry(placed);
        show();
    }
}

void TMainForm::SetJobQueueVisible(bool on)
{
    tabBar_->setTabVisible(pgJobQueue, on);
    // Hiding the queue removes its idle jobs.
    if (!on)
        jobQueueFrame_->RemoveIdleJobs();
    else
        jobQueueFrame_->PrepareSavedQueueWrite();  // a saved queue left unread at start-up shows now
    startFrame_->UpdateLanguageLabels();
    startFrame_->UpdateStartButton();
}

bool TMainForm::ShowInBrowsePage(const QUrl& address)
{
    auto* browse = qobject_cast<TIEViewFrame*>(pages_[pgBrowse]);
    // Fails when there is no Browse page or when a modal dialog blocks the page change.
    if (!browse || !MoveFocusToPage(pgBrowse))
        return false;
    // A local file URL is shown as a plain path in the address box.
    browse->AddressEdit()->setText(address.isLocalFile() ? address.toLocalFile() : address.toString());
    browse->GoBtnClick();
    return true;
}

void TMainForm::EditQueuedJob(const TCopyJob& job)
{
    // 19 is the first entry of kTabCaptionIds, so this finds the tab whose caption comes from that
    // id.
    MoveFocusToPageByStringId(19);
    startFrame_->EditCopyJob(job);
}

void TMainForm::GetProxySettings(TProxyServerInfo& http, TProxyServerInfo& ftp) const
{
    preferencesFrame_->GetProxySettings(http, ftp);
}

void TMainForm::ClearHistory()
{
    startFrame_->ClearHistory();
    if (auto* log = qobject_cast<TJobLogFrame*>(pages_[pgLog]))
        log->ClearLog();
    // The last job file is deleted only when it exists.
    std::string lastJob = LastJobFileName();
    if (SafeFileExists(lastJob))
        SafeDeleteFile(lastJob);
}

bool TMainForm::SetProgressTabVisible(bool on)
{
    bool wasVisible = tabBar_->isTabVisible(pgProgress);
    // The tab bar is changed unless the call asks to show a tab that is already visible. The
    // earlier visibility is returned.
    if (!(on && wasVisible))
        tabBar_->setTabVisible(pgProgress, on);
    return wasVisible;
}

void TMainForm::ShowHelp()
{
    std::string file = GetProgramFilesFolder() + "help/help.htm";
    if (QFileInfo(QString::fromStdString(file)).isFile())
        TryShellExecute(this, file, "open");
    else
        ShowMessageBox(this, QStr(ReplaceFirst(UIString(360), "XXX", file)), QString(), TBoxIcon::Warning);
}

void TMainForm::ShowTipOfTheDay()
{
    tipOfTheDay_->show();
    tipOfTheDay_->raise();
    tipOfTheDay_->activateWindow();
}

void TMainForm::ShowAbout()
{
    about_->exec();
}

void TMainForm::SendFeedback()
{
    // The mail link carries the product name and version in its subject, and a placeholder body.
    std::string address = std::string("mailto:") + kSupportAddress + "?subject=" + AppProductName() + " v" +
                          AppVersion() + " Feedback" + "&body=< Type your message here >";
    TryShellExecute(this, address, "");
}

void TMainForm::LoadWindowPlacement()
{
    TWindowPlacement p;
    // The state defaults to 0 (normal), and each coordinate to -1, which means not stored.
    p.state = ReadSettingInteger("Window", "WindowState", 0);
    p.left = ReadSettingInteger("Window", "Left", -1);
    p.top = ReadSettingInteger("Window", "Top", -1);
    p.width = ReadSettingInteger("Window", "Width", -1);
    p.height = ReadSettingInteger("Window", "Height", -1);
    storedState_ = p.state;
    QRect available;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    // Room for the title bar and the frame, which the stored client size does not include.
    if (available.isValid())
        available.adjust(0, 0, -16, -40);
    // With nothing stored (a first start) the window opens large enough for every page.
    const bool stored = p.left != -1 || p.top != -1 || p.width != -1 || p.height != -1;
    // Only the coordinates count as stored. A window last closed maximised writes only its state,
    // so the first start size is used as its normal geometry.
    const QRect designed = stored ? kDesignedRect : FirstStartRect(kDesignedRect, available);
    QRect r = PlaceWindowRect(p, designed, available, kMinimumClient);
    resize(r.size());
    move(r.topLeft());
}

void TMainForm::SaveWindowPlacement()
{
    // Closed while minimised: saved as normal, so the next start does not open out of sight.
    int state = isMaximized() ? 2 : 0;
    WriteSettingInteger("Window", "WindowState", state);
    // When maximised, the earlier normal coordinates are left untouched in the settings.
    if (state == 2)
        return;
    // The normal geometry: right even while minimised. Left and Top are the frame's corner.
    QRect normal = normalGeometry();
    // Example: a client area at (108, 131) inside a frame at (100, 100) gives an offset of (8,
    // 31), which is taken off the normal left and top.
    QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    WriteSettingInteger("Window", "Left", normal.left() - frameOffset.x());
    WriteSettingInteger("Window", "Top", normal.top() - frameOffset.y());
    WriteSettingInteger("Window", "Width", normal.width());
    WriteSettingInteger("Window", "Height", normal.height());
}

void TMainForm::ShowInStoredState()
{
    // A stored minimised state opens normal: the window would start out of sight.
    if (storedState_ == 2)
        showMaximized();
    else
        show();
}

void TMainForm::FormCloseQuery(bool byUser)
{
    // Runs once per window, whichever close path arrives first.
    if (closePrepared_)
        return;
    closePrepared_ = true;
    // Work given to the window and not yet worked off outlasts it, for the next holder of the
    // saved queue.
    const std::string& handOver = jobQueueFrame_->HandOverFolder();
    // Work is noted only when a hand-over folder is known. A failed write is logged, and the close
    // goes on.
    if (!handOver.empty() && !WriteWaitingWork(handOver, WaitingParams()))
        LogEvent(etWarning, "Work not yet done could not be kept in " + handOver, "FormCloseQuery", kUnit);
    jobQueueFrame_->PrepareForAppShutdown(byUser);
}

void TMainForm::QueryEndSession()
{
    // Once the close is prepared, the session end adds nothing more.
    if (closePrepared_)
        return;
    jobQueueFrame_->HandOverUnsavedJobs();
    jobQueueFrame_->PrepareForSessionEnd();
}

void TMainForm::FormClose()
{
    // The placement is not saved while uninstalling.
    if (!uninstalling_)
        SaveWindowPlacement();
}

void InitAfterFormsCreated(TMainForm& form, TSpiderOutputSplitterForm* splitter)
{
    // The uninstall path ends before any page is initialized or registered.
    if (HandleUninstall(form.CachedParams())) {
        form.SetUninstalling(true);
        form.EndAtStartup();
        return;
    }
    // Connected before the pages initialize, so files they recover while reading are reported.
    QObject::connect(form.JobQueue(), &TJobQueueFrame::FileRecovered, &form, &TMainForm::ReportRecovery);
    QObject::connect(form.Preferences()->Passwords(), &TPasswordsFrame::FileRecovered, &form,
                     &TMainForm::ReportRecovery);
    if (auto* log = qobject_cast<TJobLogFrame*>(form.Page(pgLog)))
        QObject::connect(log, &TJobLogFrame::FileRecovered, &form, &TMainForm::ReportRecovery);
    try {
        form.UpdateLanguageLabels();
        // This order is also the order in which the pages' output listeners register.
        form.StartPage()->Initialize(splitter);
        form.JobQueue()->Initialize(splitter, UIDataFolder());
        form.Preferences()->Initialize(splitter);
        if (auto* progress = qobject_cast<TCopyProgressFrame*>(form.Page(pgProgress)))
            progress->Initialize(splitter);
        if (auto* log = qobject_cast<TJobLogFrame*>(form.Page(pgLog))) {
            // Logging is set before Initialize, so Initialize announces start pages only when
            // logging is on. If this call clears the log, the log has no file path yet and SaveLog
            // writes nothing.
            log->SetLoggingEnabled(GetLogCompletedJobs());
            log->Initialize(splitter);
        }
        if (auto* browse = qobject_cast<TIEViewFrame*>(form.Page(pgBrowse)))
            browse->Initialize(splitter);
    } catch (...) {
        // The splitter becomes the output destination on both paths; the exception then goes on to
        // the caller.
        if (splitter)
            splitter->SetAsOutputDestination();
        throw;
    }
    if (splitter)
        splitter->SetAsOutputDestination();
    // Tab visibility follows the initialization. SetJobLogVisible repeats the logging state, which
    // does nothing when it is unchanged.
    form.SetJobLogVisible(GetLogCompletedJobs());
    form.SetJobQueueVisible(GetShowJobQueue());
    form.SetProgressTabVisible(false);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show runs the start-up steps; an uninstall skips them.
    if (uninstalling_ || !firstShow_)
        return;
    if (HandleRunOnce(cachedParams_, QCoreApplication::applicationFilePath().toStdString())) {
        EndAtStartup();
        return;
    }
    firstShow_ = false;
    // Queued, so the show event returns and the window appears before the modal splash and the
    // rest of start-up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (showSplash_) {
                TSplashForm splash(this);
                splash.ShowModal();
            }
            OnStartupUIComplete();
        },
        Qt::QueuedConnection);
}

void TMainForm::OnStartupUIComplete()
{
    // Tips are read from the program's Languages folder.
    tipOfTheDay_->SetTipsFolder(QStr(GetProgramFilesFolder()) + "Languages/");
    if (GetShowTipsOnStartup())
        ShowTipOfTheDay();
    // The saved queue is read before the command line is worked off, so new jobs join the loaded
    // queue, and the note is cleared only after both.
    LoadSavedQueueOnce();
    ProcessCommandLine();
    ForgetWorkedOffNote();
    // With no queued jobs, the page whose caption comes from id 19 is shown.
    if (jobQueueFrame_->JobCount() == 0)
        MoveFocusToPageByStringId(19);
    // Last, so notes collected during start-up are shown together in one box.
    ShowRecoveries();
}

void TMainForm::ReportRecovery(const QString& text)
{
    // Before ShowRecoveries first runs, texts only pile up. After that, each one is shown by a
    // queued call.
    pendingRecoveries_.append(text);
    if (recoveriesShown_)
        QMetaObject::invokeMethod(this, &TMainForm::ShowRecoveries, Qt::QueuedConnection);
}

void TMainForm::ShowRecoveries()
{
    QStringList texts;
    // Which data folder could not be used: told once, with the rest at the end of start-up.
    if (!recoveriesShown_ && !GetDataFolderNote().empty())
        texts.append(QStr(GetDataFolderNote()));
    // Set before the collecting, so later reports are shown as they come.
    recoveriesShown_ = true;
    if (TSavedOptions* options = TSavedOptions::Instance())
        for (const TRecoveryNote& note : options->TakeRecoveryNotes())
            texts.append(QStr(note.text));
    texts.append(pendingRecoveries_);
    pendingRecoveries_.clear();
    // The same text from two sources is shown once.
    texts.removeDuplicates();
    if (!texts.isEmpty())
        ShowMessageBox(this, texts.join("\n\n"), QStr(AppProductName()), TBoxIcon::Warning);
}

void TMainForm::ReadSavedQueueOnce()
{
    // The saved queue is read once, whether start-up or an early hand-over gets here first.
    if (savedQueueRead_)
        return;
    savedQueueRead_ = true;
    jobQueueFrame_->LoadSavedQueue();
    // Work that windows which ended had been given and not worked off.
    if (jobQueueFrame_->SavedQueueHeld() && !jobQueueFrame_->HandOverFolder().empty())
        cachedParams_.append(TakeLeftWaitingWork(jobQueueFrame_->HandOverFolder(), WaitingParams()));
}

void TMainForm::LoadSavedQueueOnce()
{
    // Because of this early return, TakeHandedOverJobs runs here only in the call that does the
    // first read.
    if (savedQueueRead_)
        return;
    ReadSavedQueueOnce();
    // Jobs left by windows that could not hand them over.
    jobQueueFrame_->TakeHandedOverJobs();
}

QStringList TMainForm::WaitingParams() const
{
    // The cached parameters come first, then the ones the intake is still holding.
    return cachedParams_ + intake_->WaitingJobParams();
}

void TMainForm::ForgetWorkedOffNote()
{
    // A queue that could not be saved keeps its jobs in the note, or at the close in job files.
    if (!jobQueueFrame_->FlushQueueSaves() || !cachedParams_.isEmpty() || intake_->IsWorkingOff() ||
        jobQueueFrame_->HandOverFolder().empty())
        return;
    // Writing an empty list clears the note.
    WriteWaitingWork(jobQueueFrame_->HandOverFolder(), {});
}

uint32_t TMainForm::TakeHandOver(const QStringList& params)
{
    // A window that is closing takes no work.
    if (closePrepared_)
        return TSingleInst::kRefused;
    // First, so that notes ended windows left are taken before this one writes its own.
    ReadSavedQueueOnce();
    if (!params.isEmpty()) {
        // The size before appending lets a failed write drop exactly the new parameters; the
        // caller then gets kNotKept.
        const qsizetype before = cachedParams_.size();
        cachedParams_.append(params);
        if (!WriteWaitingWork(jobQueueFrame_->HandOverFolder(), WaitingParams())) {
            cachedParams_.resize(before);
            return TSingleInst::kNotKept;
        }
    }
    // The queue takes the jobs from all cached parameters, the new ones included.
    jobQueueFrame_->TakeHandedOverJobs(cachedParams_);
    return TSingleInst::kTaken;
}

void TMainForm::OnParamsHandedOver()
{
    // Ending at start-up or closing: the queue is not to be read or written any more; the work
    // stays noted for the next holder of the saved queue.
    if (closePrepared_)
        return;
    LoadSavedQueueOnce();
    ProcessCommandLine();
    ForgetWorkedOffNote();
}

void TMainForm::EndAtStartup()
{
    // closePrepared_ makes later closes skip the question and FormCloseQuery. The quit is queued,
    // so it runs once the event loop is running.
    closePrepared_ = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TMainForm::ProcessCommandLine()
{
    intake_->ProcessCommandLine();
}

void TMainForm::OpenFiles(const QStringList& files, int mode)
{
    intake_->OpenFiles(files, mode);
}

void TMainForm::OpenURLList(const std::vector<std::string>& addresses, int mode)
{
    intake_->OpenURLList(addresses, mode);
}

void TMainForm::SuppressNextClipboardChange()
{
    intake_->SuppressNextClipboardChange();
}

void TMainForm::RegisterURLScrapeHotkey()
{
    intake_->RegisterURLScrapeHotkey();
}

void TMainForm::BringMainToFront(bool restore)
{
    // A window hidden in the tray is restored from it first.
    if (!isVisible() && trayIcon_)
        RestoreFromTray();
    if (restore && isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

bool TMainForm::KeepUnsavedJobs(bool byUser)
{
    // A signal while the user is asked, or while jobs are handed over, closes the window after.
    if (askingToClose_) {
        // Example: a non-user close during the question sets closeWhenAsked_, while another user
        // close changes nothing.
        closeWhenAsked_ = closeWhenAsked_ || !byUser;
        return false;
    }
    // The user closes the window: jobs of a queue that is not saved are not dropped without
    // asking. A signal or the session: they are handed over without asking.
    bool close = true;
    // The flag stays set for the whole question, whose dialog can deliver further close events.
    askingToClose_ = true;
    if (byUser)
        close = jobQueueFrame_->ConfirmCloseWithUnsavedJobs();
    else
        jobQueueFrame_->HandOverUnsavedJobs();
    askingToClose_ = false;
    // The user chose to stay, but a signal asked to close meanwhile. The queued close() is not
    // spontaneous, so it hands jobs over without asking.
    if (!close && closeWhenAsked_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    closeWhenAsked_ = false;
    return close;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A spontaneous event comes from the window system and counts as the user's close; a close()
    // call from code does not.
    if (!closePrepared_ && !KeepUnsavedJobs(event->spontaneous())) {
        event->ignore();
        return;
    }
    FormCloseQuery(event->spontaneous());
    FormClose();
    event->accept();
    // The program ends with its main window: windows of its own (the report viewer, the
    // message view) close with it rather than keep it running.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->close();
}
