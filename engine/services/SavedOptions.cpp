/*
 * Keeps the settings file both on disk and as a parsed copy in memory. Document() reuses the copy
 * while the file's stat stamp (device, inode, size, modification time) is unchanged, and reads the
 * file again when it differs. Every write goes through Update, which holds the file lock, reads
 * the file again, applies one change, saves it and takes a new stamp. SetINIFolder must run first:
 * it names the file and checks it for damage, moving a damaged file aside or, when that fails,
 * freezing the settings so nothing is written. The data folder is decided once per process and
 * shared by its three getters.
 */
#include "engine/services/SavedOptions.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUnit[] = "SavedOptions";
const char kOptions[] = "Options";
// The settings file may hold proxy credentials: only its owner reads it.
constexpr mode_t kSettingsMode = 0600;

std::string WithSlash(std::string folder)
{
    // An empty folder stays empty, so the file name becomes the bare relative "Gleanery.INI".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string WithoutSlash(std::string folder)
{
    // The size check keeps a lone "/" as the root; "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    // Unset or relative values give empty so the caller falls back to its next source.
    return v && v[0] == '/' ? WithoutSlash(v) : std::string();
}

std::string HomeFolder()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    // Without an absolute $HOME, the password entry of the real user id is asked; a buffer too
    // small for the entry makes getpwuid_r fail and gives empty.
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return WithoutSlash(found->pw_dir);
    return std::string();
}

// The base of per-user data folders: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DataHome()
{
    std::string xdg = AbsoluteEnv("XDG_DATA_HOME");
    if (!xdg.empty())
        return xdg;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

// Creates the missing parents and the folder itself, private to the user when new.
bool EnsurePrivateFolder(const std::string& folder)
{
    size_t slash = folder.find_last_of('/');
    // slash > 0 skips the parent when it is the root, as in "/x".
    if (slash != std::string::npos && slash > 0 && !SafeForceDirectories(folder.substr(0, slash)))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    // A folder that already exists is accepted only when stat shows a directory.
    return errno == EEXIST && IsFolder(folder);
}

// True for a real folder (not a link) of this user; its mode is tightened to 0700.
bool IsOwnPrivateFolder(const std::string& folder)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused, as is a folder owned
    // by another user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // chmod runs only when group or other bits are set; a failing chmod refuses the folder.
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

struct TDataFolderState {
    std::once_flag once;
    TDataFolderChoice choice;
};

TDataFolderState& DataFolderState()
{
    // Built on first use; the once_flag inside makes the data-folder decision happen a single
    // time.
    static TDataFolderState state;
    return state;
}

// Runs body; an exception is logged under the routine's name and gives onError.
template <class R, class F>
R Guarded(const char* routine, R onError, F&& body)
{
    try {
        // Only std::exception is caught; anything else propagates.
        return body();
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), routine, kUnit);
        return onError;
    }
}

const TDataFolderChoice& DecidedDataFolder()
{
    TDataFolderState& s = DataFolderState();
    // Concurrent first callers wait until the one decision is made.
    std::call_once(s.once, [&s] { s.choice = ChooseDataFolder(); });
    return s.choice;
}

}  // namespace

// ---- Settings file ----

TSavedOptions::TFileStamp TSavedOptions::StampOf(const std::string& path)
{
    TFileStamp stamp;
    struct stat st {};
    // An unreadable or missing path gives the all-default stamp with exists false.
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // Seconds and nanoseconds are combined into one comparable count.
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

const TIniFile& TSavedOptions::Document()
{
    if (iniFileName_.empty())
        throw std::runtime_error("No settings file");
    // A damaged file left in place is never read again: the empty document stands in for it.
    if (leftDamaged_)
        return document_;
    const TFileStamp stamp = StampOf(iniFileName_);
    // The cached copy is reused only when every stamp field matches.
    if (documentRead_ && stamp == documentStamp_)
        return document_;
    TIniFile ini;
    if (!ini.Load(iniFileName_)) {
        // Cleared so the next call tries to read the file again.
        documentRead_ = false;
        throw std::runtime_error("Unable to read " + iniFileName_ + ": " + SystemErrorMessage(GetLastErrorCode()));
    }
    // The stamp predates the load: if the file changed in between, the next call sees a different
    // stamp and reads again.
    document_ = std::move(ini);
    documentStamp_ = stamp;
    documentRead_ = true;
    return document_;
}

bool TSavedOptions::KeepDamagedSettings(const std::string& why)
{
    // An empty name means the file could not be moved and is still where it was.
    const std::string copy = MoveDamagedAside(iniFileName_, "SetINIFolder");
    // The memory copy is emptied so the defaults apply from now on.
    document_ = TIniFile();
    documentRead_ = false;
    std::string text = "The settings file " + iniFileName_ + " could not be read whole (" + why +
                       "). The program goes on with the default settings; the saved queue is left as it is, and "
                       "shows when the Job Queue page is turned on in the preferences";
    if (copy.empty()) {
        // From here Document serves the empty copy and Update refuses to write.
        leftDamaged_ = true;
        text += ". The file could not be moved aside: it is left as it is, and settings changed now are not saved.";
    } else {
        text += ". The file as it was found is kept as " + copy + ".";
    }
    notes_.push_back({iniFileName_, text});
    return !copy.empty();
}

std::vector<TRecoveryNote> TSavedOptions::TakeRecoveryNotes()
{
    // Cleared after the move because a moved-from vector is left in an unspecified state.
    std::vector<TRecoveryNote> notes = std::move(notes_);
    notes_.clear();
    return notes;
}

void TSavedOptions::Save(const TIniFile& ini) const
{
    if (!ini.SaveTo(iniFileName_, kSettingsMode))
        throw std::runtime_error("Unable to write to " + iniFileName_ + ": " +
                                 SystemErrorMessage(GetLastErrorCode()));
}

template <class Change>
void TSavedOptions::Update(Change&& change)
{
    if (iniFileName_.empty())
        throw std::runtime_error("No settings file");
    if (leftDamaged_)
        throw std::runtime_error("The settings file " + iniFileName_ + " could not be read whole: it is not written");
    TFileLock lock(iniFileName_);
    // A copy, so a change or save that throws leaves document_ as the file last read.
    TIniFile ini = Document();
    // Damaged since it was last read (by another program): kept, never written over.
    if (!ini.ParsedWhole()) {
        if (!KeepDamagedSettings("it holds bytes or lines that are no settings"))
            throw std::runtime_error("The settings file " + iniFileName_ + " could not be read whole: it is not written");
        // After moving the damaged file aside, the change is applied to an empty document.
        ini = TIniFile();
    }
    change(ini);
    Save(ini);
    document_ = std::move(ini);
    // Stamped after the program's own write so the next read does not parse the file again; a file
    // gone after saving forces a fresh read.
    documentStamp_ = StampOf(iniFileName_);
    documentRead_ = documentStamp_.exists;
}

bool TSavedOptions::ReadString(const std::string& section, const std::string& key, std::string& value,
                               const std::string& def)
{
    // value is assigned only after Document succeeds, so a failure leaves it untouched.
    return Guarded("ReadString", false, [&] {
        value = Document().ReadString(section, key, def);
        return true;
    });
}

bool TSavedOptions::WriteValue(const char* routine, const std::string& section, const std::string& key,
                               const std::string& value)
{
    return Guarded(routine, false, [&] {
        Update([&](TIniFile& ini) { ini.WriteString(section, key, value); });
        return true;
    });
}

bool TSavedOptions::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    return WriteValue("WriteString", section, key, value);
}

bool TSavedOptions::ReadBool(const std::string& section, const std::string& key, bool def)
{
    return Guarded("ReadBool", false, [&] { return Document().ReadBool(section, key, def); });
}

bool TSavedOptions::WriteBool(const std::string& section, const std::string& key, bool value)
{
    // Booleans are stored as "1" and "0".
    return WriteValue("WriteBool", section, key, value ? "1" : "0");
}

int32_t TSavedOptions::ReadInteger(const std::string& section, const std::string& key, int32_t def)
{
    return Guarded("ReadInteger", def, [&] { return Document().ReadInteger(section, key, def); });
}

bool TSavedOptions::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    return WriteValue("WriteInteger", section, key, std::to_string(value));
}

// ---- Shared options ----

void TSavedOptions::SetINIFolder(const std::string& folder)
{
    // All state of an earlier file is reset before the new one is examined.
    iniFileName_ = WithSlash(folder) + "Gleanery.INI";
    document_ = TIniFile();
    documentRead_ = false;
    leftDamaged_ = false;
    {
        // The lock keeps another instance's write from landing while the file is checked.
        TFileLock lock(iniFileName_);
        const TFileStamp stamp = StampOf(iniFileName_);
        // When sound, the file is loaded straight into document_, so the reads below come from
        // memory.
        const std::string why = SettingsFileDamage(iniFileName_, document_);
        if (why.empty()) {
            // Read once here: the reads below take it from memory.
            documentStamp_ = stamp;
            // With no file, documentRead_ stays false and the first Document call tries to load
            // it.
            documentRead_ = stamp.exists;
        } else {
            // The result is not needed here: leftDamaged_ already records a file that had to stay.
            KeepDamagedSettings(why);
        }
    }
    enableHistory_ = ReadBool(kOptions, "EnableHistory", true);
    int32_t n = ReadInteger(kOptions, "MaxHistoryLength", DefaultMaxHistoryLength);
    // For example 150 becomes 99 and -3 becomes 1; a failed read gives the default 8.
    if (n < 1 || n > MaxMaxHistoryLength) {
        // 0 or less would empty every list at the next addition.
        int32_t clamped = n < 1 ? 1 : MaxMaxHistoryLength;
        LogEvent(etWarning, "MaxHistoryLength " + std::to_string(n) + " read as " + std::to_string(clamped),
                 "SetINIFolder", kUnit);
        n = clamped;
    }
    maxHistoryLength_ = n;
}

void TSavedOptions::SetEnableHistory(bool enable)
{
    // The value in memory changes even when the write fails.
    enableHistory_ = enable;
    WriteBool(kOptions, "EnableHistory", enable);
}

void TSavedOptions::SetMaxHistoryLength(int32_t n)
{
    // For example 0 keeps the previous length and 120 stores 99.
    if (n > 0)
        maxHistoryLength_ = n > MaxMaxHistoryLength ? MaxMaxHistoryLength : n;
    WriteInteger(kOptions, "MaxHistoryLength", maxHistoryLength_);
}

bool TSavedOptions::GetAllowMultipleInstances()
{
    return ReadBool(kOptions, "AllowMultipleInstances", true);
}

int32_t TSavedOptions::GetClipboardResponse()
{
    return ReadInteger(kOptions, "ClipboardResponse", 0);
}

void TSavedOptions::SetClipboardResponse(int32_t value)
{
    WriteInteger(kOptions, "ClipboardResponse", value);
}

std::string TSavedOptions::GetLastJobFileName()
{
    // Uses the data folder decided for this process, which may be the temporary one.
    return GetDataFolder() + "LastJob.GCJ";
}

// ---- History lists ----

void TSavedOptions::ReadHistory(const std::string& section, std::vector<std::string>& list)
{
    list.clear();
    if (!enableHistory_)
        return;
    // On failure the list stays empty, as it was cleared above.
    Guarded("ReadHistory", false, [&] {
        ReadHistoryFrom(Document(), section, list);
        return true;
    });
}

void TSavedOptions::ReadHistoryFrom(const TIniFile& ini, const std::string& section,
                                    std::vector<std::string>& list) const
{
    list.clear();
    const int32_t count = ini.ReadInteger(section, "Count", 0);
    // A negative length (SetINIFolder not yet run) reads nothing.
    const size_t limit = maxHistoryLength_ > 0 ? static_cast<size_t>(maxHistoryLength_) : 0;
    // Rejected items do not count toward the limit: with Count 10, limit 8 and two bad items, up
    // to 8 good ones are kept.
    for (int32_t i = 0; i < count && list.size() < limit; ++i) {
        std::string item = TrimText(ini.ReadString(section, "Item" + std::to_string(i), ""));
        // A folder, address or agent name holding a NUL or other control byte is no usable one.
        if (NameFault(item).empty())
            list.push_back(std::move(item));
    }
}

void TSavedOptions::AddToHistory(const std::string& section, const std::string& text)
{
    const std::string trimmed = TrimText(text);
    // Blank or over-long texts are dropped, as is everything while the length is below 1.
    if (!enableHistory_ || trimmed.empty() || trimmed.size() > MaxHistoryTextLength || maxHistoryLength_ < 1)
        return;
    Guarded("AddToHistory", false, [&] {
        // Read and written under one hold of the lock.
        Update([&](TIniFile& ini) {
            std::vector<std::string> list;
            // Read from the file just read again under the lock, so another instance's additions
            // are kept.
            ReadHistoryFrom(ini, section, list);
            MoveToTopOfList(trimmed, list);
            // The insertion can make the list one longer: 8 items plus a new text give 9, cut back
            // to 8.
            if (list.size() > static_cast<size_t>(maxHistoryLength_))
                list.resize(static_cast<size_t>(maxHistoryLength_));
            // Item keys above the new Count from an earlier, longer list stay in the file but are
            // never read, because Count bounds the loop.
            ini.WriteInteger(section, "Count", static_cast<int64_t>(list.size()));
            for (size_t i = 0; i < list.size(); ++i)
                ini.WriteString(section, "Item" + std::to_string(i), list[i]);
        });
        return true;
    });
}

void TSavedOptions::ClearHistorySection(const std::string& section)
{
    Guarded("ClearHistorySection", false, [&] {
        // Count goes with the section, so the list then reads as empty.
        Update([&](TIniFile& ini) { ini.EraseSection(section); });
        return true;
    });
}

void MoveToTopOfList(const std::string& text, std::vector<std::string>& list)
{
    const std::string trimmed = TrimText(text);
    if (trimmed.empty())
        return;
    // Only the first match goes, and the new spelling is kept: ["A","b","B"] with "b" gives
    // ["b","A","B"].
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (SameTextIgnoringCase(*it, trimmed)) {
            list.erase(it);
            break;
        }
    }
    list.insert(list.begin(), trimmed);
}

// ---- Data folder ----

std::string SettingsFileDamage(const std::string& path, TIniFile& ini)
{
    // Reset first so the caller never sees an earlier document.
    ini = TIniFile();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : SystemErrorMessage(SetLastErrorFromErrno(errno));
    if (!S_ISREG(st.st_mode))
        return "it is not a file";
    // An empty file counts as damage: the program never writes one.
    if (st.st_size == 0)
        return "it is empty";
    if (!ini.Load(path))
        return SystemErrorMessage(GetLastErrorCode());
    if (!ini.ParsedWhole())
        return "it holds bytes or lines that are no settings, or ends in the middle of a line";
    return std::string();
}

bool ProbeDataFolder(const std::string& folder)
{
    try {
        const std::string path = WithSlash(folder) + "Gleanery.INI";
        TFileLock lock(path);
        TIniFile ini;
        // A damaged file is left untouched for SetINIFolder to move aside.
        if (!SettingsFileDamage(path, ini).empty()) {
            // Kept for the settings store to move aside: the folder is probed beside it.
            const std::string probe = path + ".probe";
            const bool writable = AtomicWriteFile(probe, "[Test]\r\nName=Value\r\n", kSettingsMode);
            ::unlink(probe.c_str());
            return writable;
        }
        // The [Test] section stays in the settings file after the probe.
        ini.WriteString("Test", "Name", "Value");
        if (!ini.SaveTo(path, kSettingsMode))
            return false;
        TIniFile back;
        // A fresh object reads from disk, proving the write actually landed.
        return back.Load(path) && back.ReadString("Test", "Name", "") == "Value";
    } catch (const std::exception&) {
        return false;
    }
}

std::string PrivateTempFolder()
{
    std::string base = AbsoluteEnv("TMPDIR");
    if (base.empty())
        base = "/tmp";
    // A $TMPDIR of "/" would give "//gleanery-…"; clearing it gives "/gleanery-<uid>".
    if (base == "/")
        base.clear();
    const std::string folder = base + "/gleanery-" + std::to_string(::getuid());
    // A name taken by another user or a link also ends in EEXIST, and IsOwnPrivateFolder then
    // refuses it.
    if ((::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnPrivateFolder(folder))
        return folder + "/";
    // Taken by someone else: a fresh folder of our own.
    std::string pattern = folder + "-XXXXXX";
    // mkdtemp makes a new folder with a unique name and mode 0700.
    if (::mkdtemp(pattern.data()))
        return pattern + "/";
    return std::string();
}

TDataFolderChoice ChooseDataFolder()
{
    // The program's own folder holds installed files: it is never the user's data folder.
    const std::string home = DataHome();
    // Holds the refused folder and its reason for the note.
    std::string refused;
    if (!home.empty()) {
        const std::string candidate = home + "/Gleanery";
        if (!EnsurePrivateFolder(candidate))
            refused = candidate + " (" + std::strerror(errno) + ")";
        else if (ProbeDataFolder(candidate))
            return {candidate + "/", true};
        else
            refused = candidate + " (it cannot be written)";
    }
    // Any temporary choice is marked not persistent.
    TDataFolderChoice choice{PrivateTempFolder(), false};
    if (choice.folder.empty()) {
        // Not even the temporary folder: a fresh private folder under /tmp, never the current
        // directory.
        std::string pattern = "/tmp/gleanery-" + std::to_string(::getuid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            choice.folder = pattern + "/";
    }
    // When no folder at all could be made, both the folder and the note stay empty.
    if (!choice.folder.empty())
        choice.note = (refused.empty() ? std::string("No data folder could be found")
                                       : "The data folder " + refused + " could not be used") +
                      ". Settings, the job queue and the job log are kept in " + choice.folder +
                      " for now, and are lost when that folder is emptied.";
    return choice;
}

std::string GetDataFolderNote()
{
    // All three getters read the one decision made by DecidedDataFolder.
    return DecidedDataFolder().note;
}

std::string GetDataFolder()
{
    return DecidedDataFolder().folder;
}

bool IsDataFolderPersistent()
{
    return DecidedDataFolder().persistent;
}
