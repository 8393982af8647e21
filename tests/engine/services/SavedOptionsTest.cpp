/*
 * Tests the settings store and the choice of the data folder that holds its file. Each settings
 * test writes a file into a fresh temporary folder and points a TSavedOptions at that folder, then
 * checks typed reads and defaults, how damaged or oversized files are kept aside and reported once
 * through recovery notes, the rules for history lists, and concurrent writes from two processes.
 * The data folder tests redirect HOME, TMPDIR and XDG_DATA_HOME into a temporary tree and restore
 * them afterwards, then check which folder is chosen, its permissions, and that the choice holds
 * for the process.
 */
#include "engine/services/SavedOptions.h"

#include "common/LockedFolder.h"
#include "common/TempFolder.h"
#include "engine/services/AppTraceLog.h"
#include "platform/IniFile.h"

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Returns only the permission bits. If stat fails, the failure is recorded and the zeroed struct
// gives 0.
unsigned FileMode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// Member order matters: tmp is declared before ini, so ini can be built from it; opts starts
// unbound until Start binds it.
class SavedOptionsTest : public ::testing::Test {
protected:
    TTempFolder tmp;
    std::string ini = tmp / "Gleanery.INI";

    // The file is written before the store is pointed at the folder, so the store's first read
    // sees this text.
    void Start(const std::string& text)
    {
        WriteTextFile(ini, text);
        opts.SetINIFolder(tmp.Path());
    }
    TSavedOptions opts;
};

}  // namespace

TEST_F(SavedOptionsTest, TypedValuesAndDefaults)
{
    // Section and key lookups ignore case, because "s"/"N" finds n=12. The non-numeric "bad" falls
    // back to its default of 7, and any nonzero integer such as -3 reads as true.
    Start("[S]\r\nn=12\r\nbad=x\r\nb=-3\r\n");
    EXPECT_EQ(opts.INIFileName(), ini);
    EXPECT_EQ(opts.ReadInteger("s", "N", 0), 12);
    EXPECT_EQ(opts.ReadInteger("S", "bad", 7), 7);
    EXPECT_TRUE(opts.ReadBool("S", "b", false));
    EXPECT_TRUE(opts.ReadBool("Missing", "k", true));
    std::string v = "untouched";
    // ReadString returns true even when the key is missing; it then fills v with the default.
    EXPECT_TRUE(opts.ReadString("S", "none", v, "def"));
    EXPECT_EQ(v, "def");
    // Leading and trailing spaces survive the write, and a bool is stored as "1".
    EXPECT_TRUE(opts.WriteString("T", "path", " /a b/ "));
    EXPECT_TRUE(opts.WriteBool("T", "flag", true));
    EXPECT_TRUE(opts.WriteInteger("T", "n", -5));
    TIniFile back(ini);
    EXPECT_EQ(back.ReadString("T", "path", ""), " /a b/ ");
    EXPECT_EQ(back.ReadString("T", "flag", ""), "1");
    EXPECT_EQ(back.ReadInteger("T", "n", 0), -5);
    EXPECT_EQ(back.ReadInteger("S", "n", 0), 12);  // other keys kept
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // No group or other bits may be set on the settings file.
    EXPECT_EQ(st.st_mode & 077, 0u);  // may hold proxy credentials
}

// A settings file that cannot be read whole is kept aside and the defaults are used: a default
// read from it must never stand for the user's setting.
TEST_F(SavedOptionsTest, DamagedFileIsKeptAsideAndTheDefaultsAreUsed)
{
    using namespace std::string_literals;
    // Fills 64 KiB with varied bytes from a fixed multiplicative step, so every run uses the same
    // input.
    std::string random(65536, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string whole = "[Options]\r\nEnableHistory=0\r\nMaxHistoryLength=3\r\n[Automation]\r\nShowJobQueue=1\r\n";
    for (const std::string& damaged : {whole.substr(0, 60), random, ""s, "[Options]\r\nEnable\0History=0\r\n"s}) {
        TTempFolder folder;
        const std::string file = folder / "Gleanery.INI";
        WriteTextFile(file, damaged);
        TSavedOptions store;
        store.SetINIFolder(folder.Path());
        EXPECT_TRUE(store.GetEnableHistory());
        EXPECT_FALSE(store.ReadBool("Automation", "ShowJobQueue", false));
        EXPECT_EQ(ReadTextFile(file + ".damaged"), damaged);
        const std::vector<TRecoveryNote> notes = store.TakeRecoveryNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_THAT(notes[0].text, HasSubstr("kept as " + file + ".damaged"));
        // TakeRecoveryNotes drains the notes, so a second call returns none.
        EXPECT_TRUE(store.TakeRecoveryNotes().empty());  // told once
        // After the bad file is moved aside, a write creates a fresh file that reads back
        // normally.
        EXPECT_TRUE(store.WriteBool("Automation", "ShowJobQueue", true));
        EXPECT_EQ(TIniFile(file).ReadString("Automation", "ShowJobQueue", ""), "1");
    }

    // A whole file, also without a final line end's CR or with CR-only lines, is read as it is.
    Start("[Options]\rMaxHistoryLength=3\r");
    // Lines ended by a bare CR, including the last one, still count as a whole file.
    EXPECT_EQ(opts.GetMaxHistoryLength(), 3);
    EXPECT_TRUE(opts.TakeRecoveryNotes().empty());
}

// The settings path is a directory that cannot be read or moved aside, so every read gives its
// default and every write fails.
TEST_F(SavedOptionsTest, UnreadableFileThatCannotBeMovedIsNeverReplaced)
{
    TTempFolder logDir;
    TApplicationTraceLog log({"/eventlog"}, false, logDir.Slash());
    ::mkdir(ini.c_str(), 0700);  // "settings file" that cannot be read
    // Every name for a kept copy is taken: the folder stays where it is.
    WriteTextFile(ini + ".damaged", "");
    // With ".damaged" and ".damaged2" through ".damaged999" all taken, no name is left for a kept
    // copy.
    for (int n = 2; n <= 999; ++n)
        WriteTextFile(ini + ".damaged" + std::to_string(n), "");
    opts.SetINIFolder(tmp.Path());
    // The default length is 8.
    EXPECT_EQ(opts.GetMaxHistoryLength(), 8);
    EXPECT_TRUE(opts.GetEnableHistory());  // the default
    std::string v = "untouched";
    EXPECT_TRUE(opts.ReadString("S", "k", v, "def"));
    EXPECT_EQ(v, "def");
    EXPECT_EQ(opts.ReadInteger("S", "k", 42), 42);
    EXPECT_FALSE(opts.WriteString("S", "k", "v"));
    EXPECT_FALSE(opts.WriteBool("S", "b", true));
    EXPECT_TRUE(std::filesystem::is_directory(ini));
    const std::vector<TRecoveryNote> notes = opts.TakeRecoveryNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0].text, HasSubstr("left as it is"));
    // Each failed write is logged with its method name and "SavedOptions" as quoted CSV fields.
    std::string text = ReadTextFile(logDir / "GleaneryEventLog.csv");
    EXPECT_THAT(text, HasSubstr("\",\"WriteString\",\"SavedOptions\","));
    EXPECT_THAT(text, HasSubstr("\",\"WriteBool\",\"SavedOptions\","));
}

// Reads take the file as last read; a change on disk is read again, and a huge file is refused.
TEST_F(SavedOptionsTest, ReadsFollowTheFileAndValuesAreCut)
{
    // A 3000-character value is cut to TIniFile::MaxValueLength when read.
    Start("[S]\r\nv=" + std::string(3000, 'v') + "\r\nn=1\r\n");
    std::string v;
    ASSERT_TRUE(opts.ReadString("S", "v", v, ""));
    EXPECT_EQ(v.size(), TIniFile::MaxValueLength);
    EXPECT_EQ(opts.ReadInteger("S", "n", 0), 1);
    // A second writer changes the file on disk; the store's next read returns the new value, 22.
    TIniFile other(ini);
    other.WriteInteger("S", "n", 22);
    ASSERT_TRUE(other.UpdateFile(0600));
    EXPECT_EQ(opts.ReadInteger("S", "n", 0), 22);

    TTempFolder folder;
    const std::string big = folder / "Gleanery.INI";
    std::string text = "[Options]\r\n";
    // Lines of about 110 bytes are added until the text passes MaxFileBytes. A file that large is
    // refused like a damaged one: one note is left and the file is kept aside.
    while (text.size() <= TIniFile::MaxFileBytes)
        text += "Key" + std::to_string(text.size()) + "=" + std::string(100, 'x') + "\r\n";
    WriteTextFile(big, text);
    TSavedOptions store;
    store.SetINIFolder(folder.Path());
    EXPECT_EQ(store.TakeRecoveryNotes().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(big + ".damaged"));
}

TEST_F(SavedOptionsTest, HistoryIsCutToMaxHistoryLength)
{
    // Each item is padded with a space and tab before it and a control byte after it. With
    // MaxHistoryLength=3, only Item0 to Item2 are read, trimmed to "u0" to "u2".
    std::string text = "[Options]\r\nMaxHistoryLength=3\r\n[StartingAddressHistory]\r\nCount=10\r\n";
    for (int i = 0; i < 10; ++i)
        text += "Item" + std::to_string(i) + "= \tu" + std::to_string(i) + "\x01\r\n";
    Start(text);
    std::vector<std::string> list;
    opts.ReadStartingAddressHistory(list);
    EXPECT_THAT(list, ElementsAre("u0", "u1", "u2"));
    // The text is trimmed to "new" and put first. The list is then cut to 3, giving new, u0, u1,
    // and Count is written as 3.
    opts.AddToStartingAddressHistory("  new  ");
    TIniFile back(ini);
    EXPECT_EQ(back.ReadInteger("StartingAddressHistory", "Count", 0), 3);
    EXPECT_EQ(back.ReadString("StartingAddressHistory", "Item0", ""), "new");
    EXPECT_EQ(back.ReadString("StartingAddressHistory", "Item2", ""), "u1");
    // Items beyond the new count stay in the file, unread.
    EXPECT_TRUE(back.ValueExists("StartingAddressHistory", "Item9"));

    // A text too long to be an address is not kept.
    opts.AddToStartingAddressHistory("http://h/" + std::string(5000, 'x'));
    // The 5009-character address was not added, so the list is unchanged.
    opts.ReadStartingAddressHistory(list);
    EXPECT_THAT(list, ElementsAre("new", "u0", "u1"));
}

TEST_F(SavedOptionsTest, AddingMovesToTopInItsNewCase)
{
    // A folder holding a control byte is no folder to offer (a NUL makes the whole file damaged).
    Start("[SaveFolderHistory]\r\nCount=5\r\nItem0=/a\r\nItem1=/Sites/X\r\nItem2=/home/me/x\x01" "copy\r\n"
          "Item3=/c\r\nItem4=/x\ty\r\n");
    // "/sites/x" matches "/Sites/X" regardless of case and replaces it at the top in the new
    // spelling. Item2 and Item4, which hold a control byte and a tab inside the text, are dropped.
    opts.AddToSaveFolderHistory("/sites/x");
    std::vector<std::string> list;
    opts.ReadSaveFolderHistory(list);
    EXPECT_THAT(list, ElementsAre("/sites/x", "/a", "/c"));
    // Blank or empty text is never added.
    opts.AddToSaveFolderHistory(" \t ");
    opts.AddToSaveFolderHistory("");
    opts.ReadSaveFolderHistory(list);
    EXPECT_THAT(list, ElementsAre("/sites/x", "/a", "/c"));
}

TEST_F(SavedOptionsTest, MissingItemsReadAsEmptyAndHugeCountsEndAtTheLimit)
{
    // The huge Count is bounded by the default length of 8. Item1 is missing and reads as an empty
    // string.
    Start("[AgentNameHistory]\r\nCount=2000000000\r\nItem0=a\r\nItem2=c\r\n");
    std::vector<std::string> list;
    opts.ReadAgentNameHistory(list);  // must not loop two billion times
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[2], "c");
    // A negative Count gives an empty list.
    WriteTextFile(ini, "[AgentNameHistory]\r\nCount=-4\r\nItem0=a\r\n");
    opts.ReadAgentNameHistory(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(SavedOptionsTest, HistoryOffReadsNothingAndWritesNothing)
{
    // With EnableHistory=0, reading clears the caller's list and adding leaves the file byte for
    // byte unchanged.
    Start("[Options]\r\nEnableHistory=0\r\n[AgentNameHistory]\r\nCount=1\r\nItem0=a\r\n");
    std::vector<std::string> list{"stale"};
    opts.ReadAgentNameHistory(list);
    EXPECT_TRUE(list.empty());
    const std::string before = ReadTextFile(ini);
    opts.AddToAgentNameHistory("b");
    EXPECT_EQ(ReadTextFile(ini), before);
    // Clearing works whether or not history is on.
    opts.EraseAgentNameHistory();
    EXPECT_FALSE(TIniFile(ini).SectionExists("AgentNameHistory"));
    opts.SetEnableHistory(true);
    EXPECT_TRUE(TIniFile(ini).ReadBool("Options", "EnableHistory", false));
}

TEST_F(SavedOptionsTest, MaxHistoryLengthRules)
{
    // A length of 0 reads as 1. With -20 also read as 1, adding "c" leaves only "c".
    Start("[Options]\r\nMaxHistoryLength=0\r\n");
    EXPECT_EQ(opts.GetMaxHistoryLength(), 1);  // 0 would wipe every list at the next addition
    WriteTextFile(ini, "[Options]\r\nMaxHistoryLength=-20\r\n[SaveFolderHistory]\r\nCount=2\r\nItem0=a\r\nItem1=b\r\n");
    // The store is pointed at the folder again after the file is rewritten.
    opts.SetINIFolder(tmp.Path());
    EXPECT_EQ(opts.GetMaxHistoryLength(), 1);
    opts.AddToSaveFolderHistory("c");
    std::vector<std::string> list;
    opts.ReadSaveFolderHistory(list);
    EXPECT_THAT(list, ElementsAre("c"));
    WriteTextFile(ini, "[Options]\r\nMaxHistoryLength=5000\r\n");
    opts.SetINIFolder(tmp.Path());
    // Lengths above 99 read as 99.
    EXPECT_EQ(opts.GetMaxHistoryLength(), 99);

    opts.SetMaxHistoryLength(5);
    EXPECT_EQ(TIniFile(ini).ReadInteger("Options", "MaxHistoryLength", 0), 5);
    opts.SetMaxHistoryLength(0);  // keeps the old length and writes it again
    EXPECT_EQ(opts.GetMaxHistoryLength(), 5);
    EXPECT_EQ(TIniFile(ini).ReadInteger("Options", "MaxHistoryLength", 0), 5);
    opts.SetMaxHistoryLength(250);
    EXPECT_EQ(TIniFile(ini).ReadInteger("Options", "MaxHistoryLength", 0), 99);
}

TEST_F(SavedOptionsTest, SharedOptionKeys)
{
    // An empty file counts as damaged, as in the test above, so defaults apply and the first write
    // makes a new file.
    Start("");
    EXPECT_TRUE(opts.GetAllowMultipleInstances());
    EXPECT_EQ(opts.GetClipboardResponse(), 0);
    opts.SetClipboardResponse(2);
    EXPECT_EQ(opts.GetClipboardResponse(), 2);
    EXPECT_EQ(TIniFile(ini).ReadString("Options", "ClipboardResponse", ""), "2");
}

// Two forked children each write 200 keys into their own section through the same store. The
// parent expects all 400 keys to survive, so neither writer's rewrite drops the other's keys.
TEST_F(SavedOptionsTest, TwoProcessesWritingAtOnceKeepEachOthersKeys)
{
    Start("");
    constexpr int kKeys = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child without running destructors or exit handlers, so the child reports
        // only its result through the exit status.
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = opts.WriteString("P" + std::to_string(p), "K" + std::to_string(i), std::to_string(i)) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TIniFile back(ini);
    int kept = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kKeys; ++i)
            kept += back.ReadString("P" + std::to_string(p), "K" + std::to_string(i), "") == std::to_string(i);
    EXPECT_EQ(kept, 2 * kKeys);
    // The lock file beside the settings file gets mode 0600.
    EXPECT_EQ(FileMode(ini + ".lock"), 0600u);
}

TEST(SavedOptionsList, MoveToTopOfList)
{
    // Matching ignores case. Only the first match, "One", is replaced in place by the new spelling
    // at the top; "ONE" stays.
    std::vector<std::string> list{"One", "two", "ONE", "three"};
    MoveToTopOfList("one", list);
    EXPECT_THAT(list, ElementsAre("one", "two", "ONE", "three"));  // only the first match goes
    MoveToTopOfList("   ", list);
    EXPECT_THAT(list, ElementsAre("one", "two", "ONE", "three"));
    std::vector<std::string> empty;
    MoveToTopOfList("x", empty);
    EXPECT_THAT(empty, ElementsAre("x"));
}

// ---- Data folder ----

namespace {

// Restores an environment variable when the test ends.
class TSavedEnv {
public:
    // name_ keeps the pointer, so the name must outlive this object; string literals do.
    explicit TSavedEnv(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) {
            had_ = true;
            value_ = v;
        }
    }
    // Restores the saved value, or unsets the variable if it was not set before.
    ~TSavedEnv()
    {
        if (had_)
            ::setenv(name_, value_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

class DataFolderTest : public ::testing::Test {
protected:
    // HOME and TMPDIR point into the test's folder. "blocker" is a plain file where a test may
    // want a folder, so any path under it cannot be created.
    void SetUp() override
    {
        ::setenv("HOME", (tmp / "home").c_str(), 1);
        ::setenv("TMPDIR", (tmp / "t").c_str(), 1);
        std::filesystem::create_directories(tmp / "t");
        WriteTextFile(tmp / "blocker", "a file where a folder should be");
    }
    // These members are built before SetUp runs, so they save the real values. Being declared
    // before tmp, they are destroyed after it.
    TSavedEnv home_{"HOME"}, tmpdir_{"TMPDIR"}, xdg_{"XDG_DATA_HOME"};
    TTempFolder tmp;
};

}  // namespace

TEST_F(DataFolderTest, XdgDataHomeFirstAndProbed)
{
    ::setenv("XDG_DATA_HOME", (tmp / "xdg/share").c_str(), 1);
    // An absolute XDG_DATA_HOME is used first, and the folder it gives ends with a slash.
    TDataFolderChoice c = ChooseDataFolder();
    EXPECT_EQ(c.folder, tmp / "xdg/share/Gleanery/");
    EXPECT_TRUE(c.persistent);
    TIniFile ini(c.folder + "Gleanery.INI");
    // The probe leaves Test/Name=Value in the chosen folder's settings file.
    EXPECT_EQ(ini.ReadString("Test", "Name", ""), "Value");
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "xdg/share/Gleanery").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DataFolderTest, HomeShareWhenXdgUnsetOrRelative)
{
    ::setenv("XDG_DATA_HOME", "relative/share", 1);
    // A relative XDG_DATA_HOME is treated like an unset one; both give
    // HOME/.local/share/Gleanery/.
    TDataFolderChoice c = ChooseDataFolder();
    EXPECT_EQ(c.folder, tmp / "home/.local/share/Gleanery/");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ChooseDataFolder().folder, c.folder);
}

// A data folder that cannot be used is named, with the one used instead; the program's own
// folder, which holds installed files, is never taken, however writable.
TEST_F(DataFolderTest, UnusableDataFolderGivesThePrivateTempFolderAndSaysSo)
{
    std::filesystem::create_directories(tmp / "locked/share/Gleanery");
    // The locked case runs only when the folder could really be locked.
    TLockedFolder locked(tmp / "locked/share/Gleanery");
    for (const char* share : {"blocker/share", "locked/share"}) {
        // share[0] == 'l' picks out "locked/share".
        if (share[0] == 'l' && !locked.Locked())
            continue;
        ::setenv("XDG_DATA_HOME", (tmp / share).c_str(), 1);
        TDataFolderChoice c = ChooseDataFolder();
        // The fallback is TMPDIR/gleanery-<uid>/. It is not persistent, and the note names both
        // the folder that could not be used and the fallback.
        EXPECT_EQ(c.folder, tmp / ("t/gleanery-" + std::to_string(::getuid()) + "/")) << share;
        EXPECT_FALSE(c.persistent);
        EXPECT_THAT(c.note, HasSubstr(tmp / share + "/Gleanery"));
        EXPECT_THAT(c.note, HasSubstr(c.folder));
    }
    struct stat st {};
    // lstat is used so a link in that place would not pass as a folder; the folder must have mode
    // exactly 0700.
    ASSERT_EQ(::lstat((tmp / ("t/gleanery-" + std::to_string(::getuid()))).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataFolderTest, PlantedLinkInTempIsNotUsed)
{
    // A link is planted at the expected name. PrivateTempFolder must not use it and picks a name
    // with a "-" suffix instead.
    const std::string expected = tmp / ("t/gleanery-" + std::to_string(::getuid()));
    std::filesystem::create_directories(tmp / "elsewhere");
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), expected.c_str()), 0);
    std::string folder = PrivateTempFolder();
    EXPECT_NE(folder, expected + "/");
    EXPECT_THAT(folder, HasSubstr(expected + "-"));
}

// The data folder holds the queue and the logs: a damaged settings file does not send the
// program elsewhere. The probe leaves the file to the settings store, which keeps it aside.
TEST_F(DataFolderTest, DamagedSettingsFileKeepsTheCandidateAndIsLeftAsItIs)
{
    ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    // The settings path is a directory, yet the folder is still chosen, and the probe leaves no
    // probe file behind.
    std::filesystem::create_directories(tmp / "xdg/Gleanery/Gleanery.INI");  // a folder: cannot be read
    TDataFolderChoice c = ChooseDataFolder();
    EXPECT_EQ(c.folder, tmp / "xdg/Gleanery/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "xdg/Gleanery/Gleanery.INI"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "xdg/Gleanery/Gleanery.INI.probe"));

    // A file cut short is not written to by the probe either.
    const std::string cut = "[Options]\r\nEnableHist";
    std::filesystem::remove(tmp / "xdg/Gleanery/Gleanery.INI");
    WriteTextFile(tmp / "xdg/Gleanery/Gleanery.INI", cut);
    // The probe accepts a folder whose settings file was cut short and leaves that file's bytes
    // unchanged.
    EXPECT_TRUE(ProbeDataFolder(tmp / "xdg/Gleanery"));
    EXPECT_EQ(ReadTextFile(tmp / "xdg/Gleanery/Gleanery.INI"), cut);
}

TEST_F(DataFolderTest, NothingUsableGivesAFreshPrivateFolderUnderTmp)
{
    ::setenv("XDG_DATA_HOME", (tmp / "blocker/share").c_str(), 1);
    ::setenv("TMPDIR", (tmp / "missing").c_str(), 1);
    // With XDG blocked and TMPDIR missing, the folder falls back to /tmp/gleanery-<uid>-….
    TDataFolderChoice c = ChooseDataFolder();
    ASSERT_FALSE(c.folder.empty());
    EXPECT_FALSE(c.persistent);
    EXPECT_EQ(c.folder.rfind("/tmp/gleanery-" + std::to_string(::getuid()) + "-", 0), 0u) << c.folder;
    // The note names the folder without its final slash.
    EXPECT_THAT(c.note, HasSubstr(c.folder.substr(0, c.folder.size() - 1)));
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // This folder is outside the test's temporary tree, so it is removed here.
    std::filesystem::remove_all(c.folder);
}

TEST_F(DataFolderTest, DecidedOncePerProcess)
{
    ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    // The first call fixes the folder; a later change to XDG_DATA_HOME does not move it, and the
    // last job file is placed in it.
    const std::string first = GetDataFolder();
    EXPECT_EQ(first, tmp / "xdg/Gleanery/");
    EXPECT_TRUE(IsDataFolderPersistent());
    ::setenv("XDG_DATA_HOME", (tmp / "other").c_str(), 1);
    EXPECT_EQ(GetDataFolder(), first);
    EXPECT_EQ(TSavedOptions::GetLastJobFileName(), first + "LastJob.GCJ");
}
