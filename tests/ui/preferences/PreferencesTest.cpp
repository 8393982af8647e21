/*
 * Checks that each preferences page loads its widgets from the shared settings INI without writing
 * anything back, and then stores a single key on each change. Checks of the proxy, history,
 * sounds, speech, slideshow, automation, language and general pages drive the widgets directly and
 * read the stored keys back. Password checks use a separate file per test: one TPasswordsFrame, or
 * two at once, saves into it. They cover the host key, storage in base64, 0600 file modes, keeping
 * a copy of a damaged file and merging another window's saves. Message boxes are captured by
 * TBoxRecorder rather than shown. The process priority check forks a child, so the test runner
 * keeps its own nice value.
 */
#include "tests/ui/UITestEnvironment.h"

#include "common/TempFolder.h"
#include "engine/FileSizeLimit.h"
#include "engine/job/Base64.h"
#include "engine/job/DownloadOptionTypes.h"
#include "engine/job/URLType.h"
#include "engine/services/LanguageStrings.h"
#include "engine/job/PasswordMgr.h"
#include "engine/services/SavedOptions.h"
#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgQueue.h"
#include "platform/IniFile.h"
#include "ui/preferences/AddPassword.h"
#include "ui/log/JobLog.h"
#include "ui/queue/JobQueue.h"
#include "ui/main/Main.h"
#include "ui/preferences/Passwords.h"
#include "ui/preferences/Preferences.h"
#include "ui/preferences/PreferencesAutomation.h"
#include "ui/preferences/PreferencesGeneral.h"
#include "ui/preferences/PreferencesHistory.h"
#include "ui/preferences/PreferencesLanguages.h"
#include "ui/preferences/PreferencesProxy.h"
#include "ui/preferences/PreferencesSlideshow.h"
#include "ui/preferences/PreferencesSounds.h"
#include "ui/preferences/PreferencesSpeech.h"
#include "ui/preferences/ProcessPriority.h"
#include "ui/common/Speech.h"
#include "ui/common/UISettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads in binary mode, so CRLF line ends and exact bytes can be compared. A file that cannot be
// opened gives an empty string, because nothing is extracted from the unopened buffer.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Taken as a snapshot before a page loads and compared after it, to prove that loading rewrote no
// key, not even to trim or normalise it.
std::string SettingsText()
{
    return FileText(TSavedOptions::Instance()->INIFileName());
}

// Each test starts from an empty settings file.
class PreferencesTest : public ::testing::Test {
protected:
    // Truncates rather than deletes, so the TSavedOptions file name stays valid and each test
    // reads only the keys it writes itself.
    void SetUp() override { WriteTextFile(TSavedOptions::Instance()->INIFileName(), ""); }
};

// Stored values are shown trimmed, but the file keeps them untrimmed until a widget changes. Each
// widget change writes only its own key at once, in the section chosen by SetProxyKind.
TEST_F(PreferencesTest, ProxyPageLoadsTrimmedWritesNothingBackThenStoresEachEdit)
{
    WriteSettingBool("HTTPProxy", "UseProxyServer", true);
    WriteSettingString("HTTPProxy", "Address", " proxy.example ");
    WriteSettingString("HTTPProxy", "Port", "8080");
    WriteSettingString("HTTPProxy", "Username", "bob");
    const std::string before = SettingsText();

    TPreferencesProxyFrame page;
    page.SetProxyKind(pkHTTP);
    page.LoadProxyPreferences();
    EXPECT_EQ(SettingsText(), before);  // loading writes nothing
    EXPECT_TRUE(page.UseProxyServer()->isChecked());
    EXPECT_EQ(page.Address()->text(), "proxy.example");
    EXPECT_TRUE(page.Address()->isEnabled());
    // No key for local bypass was written, so the box loads unchecked.
    EXPECT_FALSE(page.AllowLocalProxyBypass()->isChecked());

    // Setting the text fires the change handler, which saves immediately; the password keeps its
    // trailing space, unlike the address shown above.
    page.Password()->setText("secret ");
    EXPECT_EQ(ReadSettingString("HTTPProxy", "Password", ""), "secret ");  // stored as typed
    EXPECT_EQ(ReadSettingString("HTTPProxy", "Address", ""), " proxy.example ");  // only the edited key
    // Unchecking stores false at once and disables the remaining proxy fields, the port among
    // them.
    page.UseProxyServer()->setChecked(false);
    EXPECT_FALSE(ReadSettingBool("HTTPProxy", "UseProxyServer", true));
    EXPECT_FALSE(page.Port()->isEnabled());
    EXPECT_EQ(ReadSettingString("FTPProxy", "Address", "none"), "none");  // the other page's section untouched
}

// GetProxyServerInfo both fills the record and corrects the page. It trims the address, parses the
// port and clears a lone user name. It switches the proxy off when the port or the address is
// unusable, and each correction reaches the widget and the stored key as well.
TEST_F(PreferencesTest, ProxyValidationSwitchesOffAndClearsHalfCredentialsVisiblyAndStored)
{
    TPreferencesProxyFrame page;
    page.SetProxyKind(pkFTP);
    page.LoadProxyPreferences();
    page.UseProxyServer()->setChecked(true);
    page.Address()->setText(" ftpproxy ");
    page.Port()->setText("21");
    page.Username()->setText("alice");

    TProxyServerInfo info;
    // Port "21" parses to 21 and the address is trimmed, but "alice" has no password, so the name
    // is cleared in the record, the edit box and the FTPProxy section.
    page.GetProxyServerInfo(info);
    EXPECT_TRUE(info.UseProxyServer);
    EXPECT_EQ(info.Address, "ftpproxy");
    EXPECT_EQ(info.Port, 21);
    EXPECT_EQ(info.Username, "");  // a user name without a password is dropped
    EXPECT_EQ(page.Username()->text(), "");
    EXPECT_EQ(ReadSettingString("FTPProxy", "Username", "x"), "");

    // Four rejected ports: a letter inside digits, empty text, a value past the port range and
    // zero. Each one unchecks the box and stores false, so the loop re-checks the box every time.
    for (const char* port : {"2l", "", "70000", "0"}) {
        page.UseProxyServer()->setChecked(true);
        page.Port()->setText(port);
        page.GetProxyServerInfo(info);
        EXPECT_FALSE(info.UseProxyServer) << port;
        EXPECT_FALSE(page.UseProxyServer()->isChecked()) << port;
        EXPECT_FALSE(ReadSettingBool("FTPProxy", "UseProxyServer", true)) << port;
    }
    // Even a rejected port is still parsed into the record; only UseProxyServer tells the caller
    // not to use it.
    EXPECT_EQ(info.Port, 0);  // "0"

    page.UseProxyServer()->setChecked(true);
    page.Port()->setText("3128");
    // A valid port is not enough: an empty address also switches the proxy off.
    page.Address()->setText("");
    page.GetProxyServerInfo(info);
    EXPECT_FALSE(info.UseProxyServer);
}

// Follows the proxy settings from the INI file through LoadAllPreferences and the job queue's
// Start button, into the INMSG_START_JOB message that the local input queue receives. The HTTP
// record arrives whole, while the FTP record, whose port is "none", arrives switched off and is
// stored as off.
TEST_F(PreferencesTest, ProxyRecordsReachTheStartCommand)
{
    WriteSettingBool("HTTPProxy", "UseProxyServer", true);
    WriteSettingString("HTTPProxy", "Address", "web-proxy");
    WriteSettingString("HTTPProxy", "Port", "3128");
    WriteSettingString("HTTPProxy", "Username", "u");
    WriteSettingString("HTTPProxy", "Password", "p");
    WriteSettingBool("FTPProxy", "UseProxyServer", true);
    WriteSettingString("FTPProxy", "Address", "ftp-proxy");
    // "none" is not a number, so the validation on the start path turns this proxy off instead of
    // sending it.
    WriteSettingString("FTPProxy", "Port", "none");
    WriteSettingBool("Automation", "ShowJobQueue", true);

    TSpiderInputMessageQueue input;
    TSpiderOutputMessageQueue output;
    TPasswordManager passwords;
    TMainForm form;
    form.Preferences()->LoadAllPreferences();
    const std::string folder = TestHomeFolder() + "/prefs-queue/";
    // The destination folder is created first, so that adding and starting the job finds it in
    // place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "site")));
    form.JobQueue()->Initialize(nullptr, folder);
    TCopyJob job;
    job.Clear();
    job.JobName = "proxied";
    job.StartingWebAddress.SetFullURL("http://127.0.0.1:1/");
    job.SetDestinationFolder(folder + "site");
    form.JobQueue()->AddNewJob(job);
    form.JobQueue()->SelectIndex(0);
    form.JobQueue()->StartJobBtnClick();

    TSpiderInputMsg sent;
    // ASSERT rather than EXPECT: without a message, the field checks below would read an empty
    // record.
    ASSERT_TRUE(input.PopMessage(sent));
    EXPECT_EQ(sent.FMsgType, INMSG_START_JOB);
    EXPECT_TRUE(sent.FHTTPProxy.UseProxyServer);
    EXPECT_EQ(sent.FHTTPProxy.Address, "web-proxy");
    EXPECT_EQ(sent.FHTTPProxy.Port, 3128);
    EXPECT_EQ(sent.FHTTPProxy.Username, "u");
    EXPECT_EQ(sent.FHTTPProxy.Password, "p");
    EXPECT_FALSE(sent.FFTPProxy.UseProxyServer);  // a port that is no number switches it off
    EXPECT_FALSE(ReadSettingBool("FTPProxy", "UseProxyServer", true));
    form.JobQueue()->PrepareForAppShutdown();
}

TEST(SiteToHostKey, KeepsTheHostInLowerCase)
{
    EXPECT_EQ(SiteToHostKey("HTTP://WWW.Example.COM/private/index.html"), "www.example.com");
    EXPECT_EQ(SiteToHostKey("ftp://user@Files.example:2121"), "files.example:2121");
    EXPECT_EQ(SiteToHostKey("http://bob:pw@example.com:8080/x"), "example.com:8080");
    EXPECT_EQ(SiteToHostKey("http://bob:p@ss@example.com?q=1"), "example.com");
    EXPECT_EQ(SiteToHostKey("example.org/a"), "example.org");
    EXPECT_EQ(SiteToHostKey("https://"), "");
    // The key form the download threads look up: a default port is left out, others kept.
    EXPECT_EQ(SiteToHostKey("http://LocalHost:80/x"), "localhost");
    // A port is dropped only when it matches the scheme: 443 goes for https but 80 stays on https,
    // and 80 goes for http.
    EXPECT_EQ(SiteToHostKey("https://localhost:443"), "localhost");
    EXPECT_EQ(SiteToHostKey("https://localhost:80"), "localhost:80");
    EXPECT_EQ(SiteToHostKey("http://localhost:19701/"), "localhost:19701");
}

// Each test gets a fresh password file named with a counter, so files left by earlier tests in the
// same run are never read. store_ is used to check what the frames put into the password manager.
// boxes_ collects the text of each message box in place of showing it.
class PasswordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int run = 0;
        file_ = TestHomeFolder() + "/up-" + std::to_string(++run) + ".ini";
    }

    // Fills the add dialog's fields as a user would, then commits them. With editing set, the
    // selected entry is replaced instead of a new one added.
    void Add(TPasswordsFrame& page, const char* site, const char* user, const char* password, bool editing = false)
    {
        page.Dialog()->Site()->setText(site);
        page.Dialog()->Username()->setText(user);
        page.Dialog()->Password()->setText(password);
        page.AddOrEditPassword(editing);
    }

    // Clears first because RemoveSelectedPassword and editing act on whatever is selected, and a
    // left-over selection would widen the removal.
    void Select(TPasswordsFrame& page, int row)
    {
        page.PasswordsList()->clearSelection();
        page.PasswordsList()->topLevelItem(row)->setSelected(true);
    }

    // Returns the texts in the order shown, so both sorting and the order of saving can be
    // compared.
    std::vector<std::string> Column(TPasswordsFrame& page, int column)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < page.PasswordsList()->topLevelItemCount(); ++i)
            texts.push_back(page.PasswordsList()->topLevelItem(i)->text(column).toStdString());
        return texts;
    }

    TPasswordManager store_;
    TBoxRecorder boxes_;
    std::string file_;
};

// The site is trimmed, stripped to its host and lower-cased. The user name is trimmed, but the
// password is kept as typed. The file holds the password only in base64, and the file mode is
// 0600.
TEST_F(PasswordsTest, AddedSitesReachTheStoreAndAPrivateFile)
{
    TPasswordsFrame page(nullptr, file_);
    page.LoadPasswords();
    Add(page, " HTTPS://Secure.Example/login ", " ann ", "s3cret");
    TPasswordRec rec;
    ASSERT_TRUE(store_.FindPassword("secure.example", rec));
    EXPECT_EQ(rec.Username, "ann");
    EXPECT_EQ(rec.Password, "s3cret");

    TIniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger("Security", "Count", 0), 1);
    EXPECT_EQ(ini.ReadString("Security", "Host0", ""), "secure.example");
    EXPECT_EQ(ini.ReadString("Security", "P0", ""), StrToBase64("s3cret"));
    EXPECT_EQ(FileText(file_).find("s3cret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Masking with 0777 keeps just the permission bits, so 0600 means read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same host in another case is refused; nothing changes.
    Add(page, "secure.EXAMPLE", "other", "pw");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_NE(boxes_.boxes[0].find("already in the list"), std::string::npos);
    ASSERT_TRUE(store_.FindPassword("secure.example", rec));
    EXPECT_EQ(rec.Username, "ann");

    // A scheme alone leaves no host: nothing is added and nothing is asked.
    Add(page, "http://", "x", "y");
    EXPECT_EQ(store_.Count(), 1);
    EXPECT_EQ(boxes_.boxes.size(), 1u);

    // A second page reading the file finds the same entry.
    TPasswordManager::Instance()->RemovePassword("secure.example");
    TPasswordsFrame again(nullptr, file_);
    again.LoadPasswords();
    EXPECT_EQ(again.PasswordsList()->topLevelItemCount(), 1);
    EXPECT_TRUE(store_.FindPassword("secure.example", rec));
}

// A host key that holds user information, whether read from the file or typed in, is stored
// without it. A lookup by URL then finds the entry, and the file no longer contains the old
// "secret@" text.
TEST_F(PasswordsTest, UserInformationNeverBecomesPartOfTheSite)
{
    // An older file may hold a key with user information: it is read without it.
    WriteTextFile(file_, "[Security]\r\nCount=1\r\nHost0=old:secret@Old.Example\r\nU0=" + StrToBase64("u") +
                         "\r\nP0=" + StrToBase64("p") + "\r\n");
    TPasswordsFrame page(nullptr, file_);
    page.LoadPasswords();
    Add(page, "http://bob:pw@example.com:8080/x", "bob", "pw");
    // Rows keep insertion order: the entry read from the file comes first and the added one
    // second.
    EXPECT_EQ(Column(page, TPasswordsFrame::pcSite), (std::vector<std::string>{"old.example", "example.com:8080"}));
    TURL address;
    address.SetFullURL("http://example.com:8080/x");
    TPasswordRec rec;
    ASSERT_TRUE(store_.FindPasswordFor(address, rec));
    EXPECT_EQ(rec.Username, "bob");
    EXPECT_EQ(TIniFile(file_).ReadString("Security", "Host1", ""), "example.com:8080");
    EXPECT_EQ(FileText(file_).find("secret@"), std::string::npos);
}

// Of five entries, removing row 3 twice takes out d.test and then e.test, which has moved up into
// row 3. The file is rewritten with Count 3 and its index-3 and index-4 keys deleted, so no stale
// records remain past the count.
TEST_F(PasswordsTest, RemovingAndEditingKeepListStoreAndFileInStep)
{
    TPasswordsFrame page(nullptr, file_);
    page.LoadPasswords();
    for (const char* site : {"a.test", "b.test", "c.test", "d.test", "e.test"})
        Add(page, site, "user", "pw");
    Select(page, 3);
    page.RemoveSelectedPassword();
    Select(page, 3);
    page.RemoveSelectedPassword();
    EXPECT_EQ(store_.Count(), 3);
    TIniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger("Security", "Count", 0), 3);
    // These keys lie past the new count. They must be gone, not merely ignored, or a later, larger
    // count would bring the old records back.
    for (const char* key : {"Host3", "U3", "P3", "Host4", "U4", "P4"})
        EXPECT_FALSE(ini.ValueExists("Security", key)) << key;

    // Editing one entry to a host already listed replaces that entry.
    Select(page, 0);
    page.RemoveSelectedPassword();
    Add(page, "B.test", "new", "pw2", true);
    EXPECT_EQ(Column(page, TPasswordsFrame::pcSite), (std::vector<std::string>{"c.test", "b.test"}));
    EXPECT_EQ(store_.Count(), 2);
    TPasswordRec rec;
    ASSERT_TRUE(store_.FindPassword("b.test", rec));
    EXPECT_EQ(rec.Username, "new");
}

// Clicking the user column once gives gamma, beta, alpha, and a second click gives the reverse. A
// click on the site column then gives a.test, m.test, z.test.
TEST_F(PasswordsTest, FullStoreRefusesAndColumnsSortDescendingFirst)
{
    TPasswordsFrame page(nullptr, file_);
    page.LoadPasswords();
    Add(page, "m.test", "beta", "1");
    Add(page, "z.test", "alpha", "2");
    Add(page, "a.test", "gamma", "3");
    page.PasswordsListColumnClick(TPasswordsFrame::pcUsername);
    EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"gamma", "beta", "alpha"}));
    page.PasswordsListColumnClick(TPasswordsFrame::pcUsername);
    EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    page.PasswordsListColumnClick(TPasswordsFrame::pcSite);
    EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"a.test", "m.test", "z.test"}));
    Select(page, 0);
    // The file follows the list as shown, so after a.test goes, m.test is written as Host0.
    page.RemoveSelectedPassword();  // saved in display order
    EXPECT_EQ(TIniFile(file_).ReadString("Security", "Host0", ""), "m.test");

    // Fills the manager directly through PutPassword, bypassing the page. The page's next Add is
    // therefore refused for lack of room, although the list still shows only its own two rows.
    for (int i = 0; store_.Count() < TPasswordManager::MaxPasswords; ++i)
        store_.PutPassword({"filler" + std::to_string(i), "u", "p"});
    Add(page, "new.test", "u", "p");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_NE(boxes_.boxes[0].find("list is full"), std::string::npos);
    EXPECT_EQ(page.PasswordsList()->topLevelItemCount(), 2);
}

// Count says 3, but only good.test has readable fields: bad.test and empty.test, with its blank
// fields, are dropped. Loading emits FileRecovered once to say what was kept. The next save first
// keeps a byte-for-byte copy of the damaged file and only then writes good.test and added.test.
TEST_F(PasswordsTest, ABrokenPasswordFileIsKeptWholeBeforeTheNextSave)
{
    const std::string original = "[Security]\r\nCount=3\r\nHost0=good.test\r\nU0=" + StrToBase64("u") +
                                 "\r\nP0=" + StrToBase64("p") + "\r\nHost1=bad.test\r\nU1=abc\r\nP1=" +
                                 StrToBase64("p") + "\r\nHost2=empty.test\r\nU2=\r\nP2=\r\n";
    WriteTextFile(file_, original);
    TPasswordsFrame page(nullptr, file_);
    QStringList told;
    QObject::connect(&page, &TPasswordsFrame::FileRecovered, [&](const QString& text) { told.append(text); });
    page.LoadPasswords();
    EXPECT_EQ(page.PasswordsList()->topLevelItemCount(), 1);
    ASSERT_EQ(told.size(), 1);  // the user is told what was kept
    EXPECT_TRUE(told[0].contains("1 password was read")) << told[0].toStdString();
    TPasswordRec rec;
    EXPECT_TRUE(store_.FindPassword("good.test", rec));
    EXPECT_FALSE(store_.FindPassword("bad.test", rec));

    Add(page, "added.test", "u", "p");
    ASSERT_FALSE(page.KeptFileName().empty());
    EXPECT_EQ(FileText(page.KeptFileName()), original);
    TIniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger("Security", "Count", 0), 2);

    // A file whose count is no number is not taken for an empty list either.
    const std::string garbled = "[Security]\r\nCount=many\r\nHost0=x.test\r\n";
    const std::string other = file_ + ".other";
    WriteTextFile(other, garbled);
    TPasswordsFrame second(nullptr, other);
    second.LoadPasswords();
    EXPECT_EQ(second.PasswordsList()->topLevelItemCount(), 0);
    EXPECT_TRUE(second.SavePasswords());
    EXPECT_EQ(FileText(second.KeptFileName()), garbled);

    // A huge count is bounded by what the file holds.
    WriteTextFile(other, "[Security]\r\nCount=2000000000\r\n");
    TPasswordsFrame third(nullptr, other);
    third.LoadPasswords();
    EXPECT_EQ(third.PasswordsList()->topLevelItemCount(), 0);
}

// More entries than the list keeps: the user is told once, the file is kept as it was before
// it is written anew, and a removed entry leaves nothing of itself in the file.
TEST_F(PasswordsTest, AFileBeyondTheListIsToldAndKeptAndRemovalsLeaveNoTrace)
{
    // Builds 150 entries, more than the 100 the list keeps, and adds a second section, spelled in
    // upper case, that holds one more P value.
    std::string original = "[Security]\r\nCount=150\r\n";
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        original += "Host" + n + "=h" + n + ".test\r\nU" + n + "=" + StrToBase64("user" + n) + "\r\nP" + n + "=" +
                    StrToBase64("secret-" + n) + "\r\n";
    }
    original += "[SECURITY]\r\nP120=" + StrToBase64("stale") + "\r\n";
    WriteTextFile(file_, original);
    TPasswordsFrame page(nullptr, file_);
    QStringList told;
    QObject::connect(&page, &TPasswordsFrame::FileRecovered, [&](const QString& text) { told.append(text); });
    page.LoadPasswords();
    ASSERT_EQ(told.size(), 1);
    // The message gives the limit, the number read and the number left out: 100 read, 50 left out.
    EXPECT_TRUE(told[0].contains("more passwords than the list keeps (100): 100 passwords were read, 50 were left out"))
        << told[0].toStdString();
    EXPECT_EQ(page.PasswordsList()->topLevelItemCount(), 100);

    Select(page, 0);
    // Row 0 is h0; after it goes, row 98 holds h99, so both ends of the loaded range are removed.
    page.RemoveSelectedPassword();
    Select(page, 98);
    page.RemoveSelectedPassword();
    EXPECT_EQ(told.size(), 1);
    ASSERT_FALSE(page.KeptFileName().empty());
    EXPECT_EQ(FileText(page.KeptFileName()), original);
    EXPECT_EQ(store_.Count(), 98);
    const std::string text = FileText(file_);
    EXPECT_EQ(TIniFile(file_).ReadInteger("Security", "Count", 0), 98);
    // With Count 98, the indexes run from 0 to 97, so no Host98 key may remain.
    EXPECT_EQ(text.find("Host98="), std::string::npos);
    // The rewrite drops removed entries (0 and 99), entries beyond the limit (120) and the value
    // in the upper-case section alike.
    for (const std::string gone : {"secret-0", "secret-99", "secret-120", "stale"})
        EXPECT_EQ(text.find(StrToBase64(gone)), std::string::npos) << gone;

    TPasswordsFrame again(nullptr, file_);
    QObject::connect(&again, &TPasswordsFrame::FileRecovered, [&](const QString& text) { told.append(text); });
    // The rewritten file is within the limit, so a new frame loads it without another notice and
    // shows the same rows.
    again.LoadPasswords();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(Column(again, TPasswordsFrame::pcSite), Column(page, TPasswordsFrame::pcSite));
}

// Two windows keep one file: each save takes in what the other saved since, and a save that
// fails is told and changes nothing.
TEST_F(PasswordsTest, TwoPagesKeepEachOthersEntriesAndAFailedSaveIsTold)
{
    // Reads the file directly, not through a frame, and requires it to be undamaged, so every
    // comparison sees exactly what the last save wrote.
    auto hostsInFile = [this] {
        std::vector<TPasswordRec> records;
        bool whole = false;
        EXPECT_TRUE(ReadPasswordFile(file_, records, whole));
        EXPECT_TRUE(whole);
        std::vector<std::string> hosts;
        for (const TPasswordRec& rec : records)
            hosts.push_back(rec.Host);
        return hosts;
    };
    TPasswordsFrame a(nullptr, file_);
    a.LoadPasswords();
    TPasswordsFrame b(nullptr, file_);
    b.LoadPasswords();
    Add(a, "a1.test", "u", "p");
    Add(b, "b1.test", "u", "p");
    // b saves its own list first and then appends a1.test, which it finds in the file but never
    // saw, so the file holds b1.test then a1.test.
    EXPECT_EQ(hostsInFile(), (std::vector<std::string>{"b1.test", "a1.test"}));
    Add(a, "a2.test", "u", "p");  // a never saw b1.test: it stays
    // a writes its list and then appends b1.test from the file. a's own rows now match the file
    // too.
    EXPECT_EQ(hostsInFile(), (std::vector<std::string>{"a1.test", "a2.test", "b1.test"}));
    EXPECT_EQ(Column(a, TPasswordsFrame::pcSite), hostsInFile());
    Select(b, 1);
    // b's rows were b1.test then a1.test, so row 1 is a1.test. a2.test, new in the file, is
    // appended rather than lost.
    b.RemoveSelectedPassword();  // a1.test; a2.test, which b never saw, stays
    EXPECT_EQ(hostsInFile(), (std::vector<std::string>{"b1.test", "a2.test"}));
    Add(a, "a3.test", "u", "p");  // a1.test, removed by b, is not brought back
    // An entry a saw earlier that has since left the file counts as removed elsewhere. It is
    // dropped, while a3.test is appended.
    EXPECT_EQ(hostsInFile(), (std::vector<std::string>{"a2.test", "b1.test", "a3.test"}));
    EXPECT_TRUE(boxes_.boxes.empty());

    // A file that cannot be written: the list, the store and the file stay as they were.
    const std::string before = FileText(file_);
    {
        // Inside this scope the file cannot be written, so both the add and the remove fail, and
        // each failure shows its own box.
        FileSizeLimit full(8);
        Add(a, "lost.test", "u", "p");
        Select(a, 0);
        a.RemoveSelectedPassword();
    }
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_NE(boxes_.boxes[0].find("The change was not saved: the password file " + file_), std::string::npos)
        << boxes_.boxes[0];
    EXPECT_EQ(FileText(file_), before);
    // The failed remove is rolled back as well: a2.test is still listed and still in the manager,
    // and lost.test never arrived.
    EXPECT_EQ(Column(a, TPasswordsFrame::pcSite), (std::vector<std::string>{"a2.test", "b1.test", "a3.test"}));
    TPasswordRec rec;
    EXPECT_FALSE(store_.FindPassword("lost.test", rec));
    EXPECT_TRUE(store_.FindPassword("a2.test", rec));

    // A damaged file is kept owner-only, whatever mode it had.
    WriteTextFile(file_, "[Security]\r\nCount=many\r\n");
    ::chmod(file_.c_str(), 0644);
    Add(a, "after.test", "u", "p");
    ASSERT_FALSE(a.KeptFileName().empty());
    struct stat st {};
    ASSERT_EQ(::stat(a.KeptFileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hostsInFile(), (std::vector<std::string>{"a2.test", "b1.test", "a3.test", "after.test"}));
}

// A stored priority of 16384 selects row 1 and is handed to the injected setter unchanged, which
// records values instead of applying them. Choosing row 0 stores and hands on 32, and choosing row
// 1 then stores 64.
TEST_F(PreferencesTest, GeneralPageLoadsAppliesPriorityAndSavesTheChangedKey)
{
    WriteSettingInteger("Preferences", "Priority", 16384);
    WriteSettingBool("Preferences", "ShowFriendlyDownloadResults", false);
    const std::string before = SettingsText();
    std::vector<int32_t> priorities;
    TPreferencesGeneralFrame page;
    page.SetPrioritySetter([&priorities](int32_t value) {
        priorities.push_back(value);
        return true;
    });
    page.LoadGeneralPreferences();
    EXPECT_EQ(SettingsText(), before);
    EXPECT_EQ(page.ProcessPriorityCombo()->currentIndex(), 1);
    EXPECT_EQ(priorities, std::vector<int32_t>{16384});  // handed on unchanged
    EXPECT_FALSE(page.ShowFriendlyDownloadResults()->isChecked());
    // No logging key was written, so the box loads checked.
    EXPECT_TRUE(page.JobLoggingEnabled()->isChecked());

    // The refill rebuilds the combo's texts, which could fire a change and store a value; the
    // unchanged file shows that it does not.
    page.UpdateLanguageLabels();  // refilling the list keeps the row and stores nothing
    EXPECT_EQ(page.ProcessPriorityCombo()->currentIndex(), 1);
    EXPECT_EQ(SettingsText(), before);

    page.ProcessPriorityCombo()->setCurrentIndex(0);
    EXPECT_EQ(ReadSettingInteger("Preferences", "Priority", 0), 32);
    EXPECT_EQ(priorities.back(), 32);
    EXPECT_FALSE(ReadSettingBool("Preferences", "LogCompletedJobs", false));  // only the changed key
    page.ProcessPriorityCombo()->setCurrentIndex(1);
    EXPECT_EQ(ReadSettingInteger("Preferences", "Priority", 0), 64);
    page.StayOnTop()->setChecked(true);
    EXPECT_TRUE(ReadSettingBool("Preferences", "StayOnTop", false));
}

// Normal maps to nice 0, idle to 19 and below normal to 10. Every other class, including the
// unknown 12345, maps to 19.
TEST(ProcessPriority, EveryClassButNormalLowersThePriority)
{
    EXPECT_EQ(NiceOfPriorityClass(kPriorityNormal), 0);
    EXPECT_EQ(NiceOfPriorityClass(kPriorityIdle), 19);
    EXPECT_EQ(NiceOfPriorityClass(kPriorityBelowNormal), 10);
    // Above normal, high and real time show as Background: they lower it too.
    for (int32_t raising : {32768, 128, 256, 12345})
        EXPECT_EQ(NiceOfPriorityClass(raising), 19) << raising;

    // In a child process, so that this one keeps its priority.
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // getpriority can legitimately return -1, so errno, cleared beforehand, is the only sign
        // of failure. Exit code 100 reports a failure to the parent.
        errno = 0;
        bool set = SetProcessPriorityClass(128);
        int nice = ::getpriority(PRIO_PROCESS, 0);
        ::_exit(set && errno == 0 ? nice : 100);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 19);
}

// A ClipboardResponse of 3 leaves all three radio buttons unchecked, and a stored hotkey of 200
// shows as row 0. Both are displayed without being rewritten.
TEST_F(PreferencesTest, AutomationPageClipboardHotkeyAndQueueOptions)
{
    WriteSettingInteger("Options", "ClipboardResponse", 3);
    WriteSettingInteger("Automation", "ScrapeHotkey", 200);
    WriteSettingBool("Automation", "ShowJobQueue", true);
    WriteSettingBool("Automation", "FocusProgressOnJobStart", false);
    const std::string before = SettingsText();
    TPreferencesAutomationFrame page;
    page.LoadAutomationPreferences();
    EXPECT_EQ(SettingsText(), before);
    EXPECT_FALSE(page.IgnoreClipboard()->isChecked());
    EXPECT_FALSE(page.PromptOnClipboardChange()->isChecked());
    EXPECT_FALSE(page.CreateJobOnClipboardChange()->isChecked());
    EXPECT_EQ(page.ScrapeHotkey()->currentIndex(), 0);
    EXPECT_TRUE(page.SaveQueue()->isEnabled());
    EXPECT_FALSE(page.FocusProgressOnJobStart()->isChecked());

    page.PromptOnClipboardChange()->setChecked(true);
    // Checking the prompt button stores 1 at once.
    EXPECT_EQ(ReadSettingInteger("Options", "ClipboardResponse", 0), 1);
    page.ScrapeHotkey()->setCurrentIndex(VirtualKeyToHotkeyIndex(122));
    EXPECT_EQ(ReadSettingInteger("Automation", "ScrapeHotkey", 0), 122);
    EXPECT_EQ(HotkeyTextToVirtualKey("None"), 0);
    EXPECT_EQ(HotkeyTextToVirtualKey("F2"), 113);

    // Hiding the job queue forces FocusProgressOnJobStart on, and stores it, and disables it. It
    // also disables the two options that depend on the queue.
    page.ShowJobQueue()->setChecked(false);
    EXPECT_FALSE(ReadSettingBool("Automation", "ShowJobQueue", true));
    EXPECT_TRUE(ReadSettingBool("Automation", "FocusProgressOnJobStart", false));
    EXPECT_TRUE(page.FocusProgressOnJobStart()->isChecked());
    EXPECT_FALSE(page.FocusProgressOnJobStart()->isEnabled());
    EXPECT_FALSE(page.SaveQueue()->isEnabled());
    EXPECT_FALSE(page.FocusQueueOnJobAdd()->isEnabled());
}

// All eight pages load before any change, so each B page holds the values from before A's change.
// Because each change stores only its own key, no page writes its stale copy over the other's.
TEST_F(PreferencesTest, TwoInstancesKeepEachOthersChanges)
{
    // Two programs show the same pages; each change stores its own key and nothing else.
    TPreferencesGeneralFrame generalA, generalB;
    TPreferencesAutomationFrame automationA, automationB;
    TPreferencesProxyFrame proxyA, proxyB;
    TPreferencesSlideshowFrame slideshowA, slideshowB;
    for (auto* proxy : {&proxyA, &proxyB})
        proxy->SetProxyKind(pkHTTP);
    for (auto* general : {&generalA, &generalB})
        general->SetPrioritySetter([](int32_t) { return true; });
    generalA.LoadGeneralPreferences();
    generalB.LoadGeneralPreferences();
    automationA.LoadAutomationPreferences();
    automationB.LoadAutomationPreferences();
    proxyA.LoadProxyPreferences();
    proxyB.LoadProxyPreferences();
    slideshowA.LoadSlideshowPreferences();
    slideshowB.LoadSlideshowPreferences();

    generalA.ShowFriendlyDownloadResults()->setChecked(false);
    generalB.MinimizeToTaskbar()->setChecked(true);
    generalB.ProcessPriorityCombo()->setCurrentIndex(1);
    EXPECT_FALSE(ReadSettingBool("Preferences", "ShowFriendlyDownloadResults", true));
    EXPECT_TRUE(ReadSettingBool("Preferences", "MinimizeToTaskbar", false));

    automationA.ShowJobQueue()->setChecked(true);
    automationB.ScrapeHotkey()->setCurrentIndex(VirtualKeyToHotkeyIndex(114));
    EXPECT_TRUE(ReadSettingBool("Automation", "ShowJobQueue", false));
    EXPECT_EQ(ReadSettingInteger("Automation", "ScrapeHotkey", 0), 114);

    proxyA.Address()->setText("proxy-a");
    proxyB.Port()->setText("3128");
    EXPECT_EQ(ReadSettingString("HTTPProxy", "Address", ""), "proxy-a");

    // Toggles whatever value loaded, so the stored key must exist. Reading it back with the
    // opposite default then shows that B's later width change did not rewrite it.
    slideshowA.ShrinkLarge()->setChecked(!slideshowA.ShrinkLarge()->isChecked());
    const bool shrink = ReadSettingBool("Slideshow", "ShrinkLarge", false);
    slideshowB.MinWidth()->setText("321");
    EXPECT_EQ(ReadSettingBool("Slideshow", "ShrinkLarge", !shrink), shrink);
}

// setValue(150) is clamped to 99 by the spin box, and that value reaches the options and the file.
// The recorder answers No to the clear prompt, so the history stays. Unchecking the history then
// stores false and clears it without a prompt.
TEST_F(PreferencesTest, HistoryPageLengthAndClearing)
{
    TMainForm form;  // clears the histories for the page
    TSavedOptions& options = *TSavedOptions::Instance();
    options.SetEnableHistory(true);
    options.SetMaxHistoryLength(5);
    const std::string before = SettingsText();
    TPreferencesHistoryFrame page(nullptr, &form);
    page.LoadHistoryPreferences();
    EXPECT_EQ(SettingsText(), before);
    EXPECT_EQ(page.HistoryLength()->value(), 5);
    page.HistoryLength()->setValue(150);
    EXPECT_EQ(options.GetMaxHistoryLength(), 99);
    EXPECT_EQ(ReadSettingInteger("Options", "MaxHistoryLength", 0), 99);

    options.AddToHistory("StartingAddressHistory", "http://kept.test/");
    TBoxRecorder no(false);
    page.ClearHistoryButtonClick();
    EXPECT_EQ(no.boxes.size(), 1u);
    EXPECT_EQ(ReadHistory(THistoryKind::StartingAddress).size(), 1u);  // No changes nothing
    page.EnableHistory()->setChecked(false);
    EXPECT_FALSE(options.GetEnableHistory());
    options.SetEnableHistory(true);
    EXPECT_TRUE(ReadHistory(THistoryKind::StartingAddress).empty());  // cleared at once
    // Leaves the shared options singleton with a length of 8 for the tests that follow.
    options.SetMaxHistoryLength(8);
}

TEST_F(PreferencesTest, HistoryLengthTypedAboveTheMaximumStoresTheMaximum)
{
    TSavedOptions& options = *TSavedOptions::Instance();
    options.SetMaxHistoryLength(5);
    TPreferencesHistoryFrame page;
    page.LoadHistoryPreferences();
    // Sends only key-press events to the spin box, as typing would, so the page reacts to text
    // edits rather than to setValue.
    auto press = [&page](Qt::Key key, const QString& text = QString()) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(page.HistoryLength(), &down);
    };
    // Backspace removes the loaded "5", so the three digits that follow build "250" from an empty
    // field.
    press(Qt::Key_Backspace);
    for (QChar c : QString("250"))
        press(Qt::Key(c.unicode()), QString(c));
    EXPECT_EQ(options.GetMaxHistoryLength(), 99);
    EXPECT_EQ(ReadSettingInteger("Options", "MaxHistoryLength", 0), 99);
    press(Qt::Key_Return);
    EXPECT_EQ(page.HistoryLength()->value(), 99);
    EXPECT_EQ(page.HistoryLength()->text(), "99");
    // A shorter length typed in full is stored as it is.
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_1, "1");
    press(Qt::Key_2, "2");
    EXPECT_EQ(options.GetMaxHistoryLength(), 12);
    options.SetMaxHistoryLength(8);
}

// With the forms wired up, a job-ended message adds a row to the completed list and writes the log
// file. Clearing the history with Yes empties both. Turning history off empties the file again
// without a second prompt.
TEST_F(PreferencesTest, ClearingHistoryEmptiesTheJobLog)
{
    TMainForm form;
    InitAfterFormsCreated(form, nullptr);
    auto* log = qobject_cast<TJobLogFrame*>(form.Page(pgLog));
    ASSERT_NE(log, nullptr);
    TSpiderOutputMsg ended;
    ended.FMsgType = OUTMSG_JOB_ENDED;
    ended.FJob.JobName = "copied site";
    ended.FJob.StartingWebAddress.SetFullURL("http://site.test/");
    // Checks each time that the row and the log text exist, so the emptiness seen afterwards comes
    // from the clearing.
    auto logOneJob = [&] {
        log->OnSpiderOutput(ended, 1);
        ASSERT_EQ(log->CompletedJobsList()->topLevelItemCount(), 1);
        ASSERT_NE(FileText(log->LogFile()).find("site.test"), std::string::npos);
    };
    TSavedOptions::Instance()->SetEnableHistory(true);
    TPreferencesHistoryFrame& page = *form.Preferences()->History();
    page.LoadHistoryPreferences();

    logOneJob();
    TBoxRecorder yes(true);
    page.ClearHistoryButtonClick();
    EXPECT_EQ(log->CompletedJobsList()->topLevelItemCount(), 0);
    EXPECT_EQ(FileText(log->LogFile()), "");

    logOneJob();
    page.EnableHistory()->setChecked(false);  // clears at once, without asking
    EXPECT_EQ(yes.boxes.size(), 1u);
    EXPECT_EQ(FileText(log->LogFile()), "");
    TSavedOptions::Instance()->SetEnableHistory(true);
}

// With one language, the tree has nine nodes. Selecting a node shows only its page. Clearing the
// selection hides every page instead of leaving the last one visible.
TEST_F(PreferencesTest, TreeShowsOnePageAtATimeAndNoneWhenNothingIsSelected)
{
    TPreferencesFrame frame;
    EXPECT_EQ(frame.PreferencesTree()->topLevelItemCount(), 9);  // one language: no Languages node
    EXPECT_FALSE(frame.Page(ppGeneral)->isHidden());
    frame.ShowPasswordsPage();
    EXPECT_FALSE(frame.Page(ppPasswords)->isHidden());
    EXPECT_TRUE(frame.Page(ppGeneral)->isHidden());
    frame.PreferencesTree()->clearSelection();
    for (int i = 0; i < ppCount; ++i)
        EXPECT_TRUE(frame.Page(i)->isHidden()) << i;
    frame.UpdateLanguageLabels();
    EXPECT_EQ(frame.PreferencesTree()->topLevelItem(ppHistory)->text(0), "History");
}

TEST_F(PreferencesTest, ChoosingALanguageRelabelsTheWindowAndIsStored)
{
    const std::string folder = TestHomeFolder() + "/languages/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    TLocalLanguages languages;
    // The folder scan below must find two files, English and the translated copy.
    languages.SetLanguagesFolder(folder);  // writes ENU.csv
    // A copy of the English file with its language name and one caption translated.
    std::istringstream english(FileText(folder + "ENU.csv"));
    std::string translated, line;
    // Replaces the third quoted field of the row whose first field matches, and leaves an empty
    // last field. The trailing "\r" is kept because getline splits on "\n" and the file ends its
    // lines with CRLF.
    auto translate = [&line](const std::string& row, const std::string& text) {
        const std::string head = "\"" + row + "\",";
        // rfind with position 0 only succeeds when the line starts with the head text, so other
        // rows pass through unchanged.
        if (line.rfind(head, 0) != 0)
            return;
        size_t third = line.find("\",\"", head.size());
        ASSERT_NE(third, std::string::npos);
        line = line.substr(0, third) + "\",\"" + text + "\",\"\"\r";
    };
    while (std::getline(english, line)) {
        translate("4", "Testish");
        translate("182", "Chronik");
        translated += line + "\n";
    }
    WriteTextFile(folder + "TST.csv", translated);
    languages.ScanLanguagesFolder();
    ASSERT_EQ(languages.GetLanguageCount(), 2);
    // The form is created with this language already stored, so it opens translated: the tree
    // gains a Languages node, making ten, and History reads "Chronik".
    WriteSettingString("Languages", "Selected", "Testish");

    TMainForm form;
    TPreferencesFrame& frame = *form.Preferences();
    EXPECT_EQ(frame.PreferencesTree()->topLevelItemCount(), 10);
    frame.Languages()->FillLanguagesList();
    frame.Languages()->LoadLanguagePreferences();
    EXPECT_EQ(frame.PreferencesTree()->topLevelItem(ppHistory)->text(0), "Chronik");
    EXPECT_EQ(frame.Languages()->LanguagesListView()->topLevelItem(1)->text(0), "TST.csv");

    // Choosing row 0 relabels the window in English at once and stores that file's language name.
    frame.Languages()->LanguagesListView()->setCurrentItem(frame.Languages()->LanguagesListView()->topLevelItem(0));
    EXPECT_EQ(frame.PreferencesTree()->topLevelItem(ppHistory)->text(0), "History");
    EXPECT_EQ(ReadSettingString("Languages", "Selected", ""), "English (United States)");
}

// Odd stored values are shown corrected: a trimmed port, 100 for a width that is not a number, and
// the job-creation button for response 2. None of these corrections is written back.
TEST_F(PreferencesTest, LoadingEveryPageWritesNothingBack)
{
    WriteSettingString("Languages", "Selected", "English (United States)");
    WriteSettingBool("Preferences", "MinimizeToTaskbar", true);
    WriteSettingBool("Preferences", "LogCompletedJobs", false);
    WriteSettingInteger("Options", "ClipboardResponse", 2);
    WriteSettingBool("Automation", "ShowJobQueue", false);
    WriteSettingBool("Automation", "FocusProgressOnJobStart", false);
    WriteSettingBool("HTTPProxy", "UseProxyServer", true);
    WriteSettingString("HTTPProxy", "Port", " 81 ");
    WriteSettingBool("Sounds", "SoundsEnabled", true);
    WriteSettingString("Slideshow", "MinSlideWidth", "x");
    const std::string before = SettingsText();
    TPasswordManager passwords;
    TPreferencesFrame frame;
    frame.General()->SetPrioritySetter([](int32_t) { return true; });
    frame.LoadAllPreferences();
    EXPECT_EQ(SettingsText(), before);
    EXPECT_TRUE(frame.General()->MinimizeToTaskbar()->isChecked());
    EXPECT_TRUE(frame.Automation()->CreateJobOnClipboardChange()->isChecked());
    EXPECT_EQ(frame.HTTPProxy()->Port()->text(), "81");
    EXPECT_EQ(frame.Slideshow()->MinWidth()->text(), "100");
}

// The preferences frame is the main window's pgPreferences page. Showing the passwords also
// switches the active page. The stay-on-top setting toggles the window flag both ways.
TEST_F(PreferencesTest, MainWindowHostsThePageAndAppliesItsSettings)
{
    TMainForm form;
    EXPECT_EQ(form.Page(pgPreferences), form.Preferences());
    form.ShowPasswordsPreferences();
    EXPECT_EQ(form.ActivePage(), pgPreferences);
    EXPECT_FALSE(form.Preferences()->Page(ppPasswords)->isHidden());
    form.SetStayOnTop(true);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.SetStayOnTop(false);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Only JobStart names a file that exists, and the player is injected, so the file's content is
// never read. Sounds start off, so nothing plays until the box is checked and stored.
TEST_F(PreferencesTest, SoundsPlayOnTheirEventsOnlyWhenOnAndOnlyExistingFiles)
{
    const std::string wav = TestHomeFolder() + "/ding.wav";
    WriteTextFile(wav, "RIFF");
    WriteSettingString("Sounds", "JobStart", wav);
    WriteSettingString("Sounds", "FileDownload", TestHomeFolder() + "/missing.wav");
    const std::string before = SettingsText();
    TPreferencesSoundsFrame page;
    std::vector<std::string> played;
    page.SetSoundPlayer([&played](const std::string& path) { played.push_back(path); });
    page.LoadSoundPreferences();
    EXPECT_EQ(SettingsText(), before);
    EXPECT_EQ(page.FileName(TPreferencesSoundsFrame::seJobEnd)->text(), "");  // "(None)" by default
    // Sounds loaded switched off, so the file name fields are disabled.
    EXPECT_FALSE(page.FileName(TPreferencesSoundsFrame::seJobStart)->isEnabled());

    page.OnSpiderOutput(ReportOf(OUTMSG_JOB_STARTED, 1), 3);
    EXPECT_TRUE(played.empty());  // sounds off
    page.EnableSounds()->setChecked(true);
    EXPECT_TRUE(ReadSettingBool("Sounds", "SoundsEnabled", false));
    {
        // Only the enable flag was added to the file, so a fresh page still shows the end-of-job
        // sound as cleared.
        TPreferencesSoundsFrame again;  // a sound never chosen stays cleared
        again.LoadSoundPreferences();
        EXPECT_EQ(again.FileName(TPreferencesSoundsFrame::seJobEnd)->text(), "");
    }
    page.OnSpiderOutput(ReportOf(OUTMSG_JOB_STARTED, 1), 3);
    // Both events are skipped: one names a missing file and the other has no file at all. Only the
    // job start plays.
    page.OnSpiderOutput(ReportOf(OUTMSG_DOWNLOAD_ENDED, 1, 404), 3);  // missing file: nothing
    page.OnSpiderOutput(ReportOf(OUTMSG_JOB_ENDED, 1), 3);            // no file: nothing
    EXPECT_EQ(played, std::vector<std::string>{wav});
}

// With an empty file, the slideshow shows 100 and shrinking on without storing anything. "wide" is
// then stored as 0, while "-5" is stored as typed.
TEST_F(PreferencesTest, SlideshowMinimaAndSpeechWithoutAnEngine)
{
    TPreferencesSlideshowFrame slideshow;
    slideshow.LoadSlideshowPreferences();
    EXPECT_EQ(slideshow.MinWidth()->text(), "100");
    EXPECT_TRUE(slideshow.ShrinkLarge()->isChecked());
    EXPECT_TRUE(SettingsText().empty());
    slideshow.MinWidth()->setText("wide");
    EXPECT_EQ(ReadSettingInteger("Slideshow", "MinSlideWidth", -1), 0);
    slideshow.MinHeight()->setText("-5");
    EXPECT_EQ(ReadSettingInteger("Slideshow", "MinSlideHeight", 0), -5);

    ASSERT_FALSE(IsSpeechAvailable());  // no voice made in this program
    WriteSettingBool("Speech", "SpeechEnabled", true);
    WriteSettingString("Speech", "Volume", "loud");
    const std::string before = SettingsText();
    {
        TPreferencesSpeechFrame speech;
        // With no speech engine, the enabled panel is hidden and the label explaining this is
        // shown. The box loads unchecked despite the stored true, and the output event is accepted
        // without effect.
        EXPECT_TRUE(speech.SpeechEnabledPanel()->isHidden());
        EXPECT_FALSE(speech.SpeechDisabledLabel()->isHidden());
        speech.LoadSpeechPreferences();
        EXPECT_FALSE(speech.EnableSpeech()->isChecked());
        speech.OnSpiderOutput(ReportOf(OUTMSG_JOB_STARTED, 1), 4);
    }
    EXPECT_EQ(SettingsText(), before);  // the stored choice stays until a change on the page
}

// Saves pictures of the General and Passwords pages: GLEANERY_SCREENSHOT=/tmp/x.png.
TEST(PreferencesPicture, SavesScreenshotWhenAsked)
{
    // Skipped unless the variable is set. Three pictures are saved: the path itself, and two more
    // with ".passwords.png" and ".proxy.png" appended.
    const char* path = std::getenv("GLEANERY_SCREENSHOT");
    if (!path)
        GTEST_SKIP() << "GLEANERY_SCREENSHOT not set";
    TMainForm form;
    form.MoveFocusToPage(pgPreferences);
    form.show();
    EXPECT_TRUE(form.grab().save(path));
    form.ShowPasswordsPreferences();
    EXPECT_TRUE(form.grab().save(QString(path) + ".passwords.png"));
    form.Preferences()->PreferencesTree()->setCurrentItem(form.Preferences()->PreferencesTree()->topLevelItem(ppHTTPProxy));
    EXPECT_TRUE(form.grab().save(QString(path) + ".proxy.png"));
}

}  // namespace
