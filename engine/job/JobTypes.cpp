/*
 * Holds a copy job's settings and moves them to and from a job file, checks and normalises its
 * destination folder, and edits its filter lists. ReadJobFile loads the file, then ReadFromIni
 * checks the schema version and the names it holds before filling a copy, which replaces the job
 * only when everything was read. WriteJobFile builds a fresh document with WriteToIni and saves it
 * with the mode JobFileMode gives. NormalFolderPath expands a leading tilde and resolves dot
 * segments, SelectUniqueDestinationSubfolder claims a time-stamped subfolder that
 * GetDestinationPath appends, and the Exclude methods feed AddToTypeList, which edits a comma list
 * according to its purpose.
 */
#include "engine/job/JobTypes.h"

#include "engine/services/AppTraceLog.h"
#include "engine/job/Base64.h"
#include "engine/job/CSVMaskList.h"
#include "engine/services/LanguageStrings.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <pwd.h>
#include <sys/stat.h>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Section names of the job file; the download options add their own sections.
const char kFileInfo[] = "FileInfo";
const char kStart[] = "Start";
const char kLocation[] = "LocationRestrictions";
const char kAddress[] = "AddressRestrictions";
const char kCountAndSize[] = "FileCountAndSize";
const char kExtensions[] = "FileExtensions";
const char kMimeTypes[] = "MimeTypes";
const char kHostnames[] = "Hostnames";
const char kAdditional[] = "AdditionalOptions";

constexpr size_t kMaxTypeListValue = 64;
// A value cut to TIniFile::MaxValueLength loses up to this many more bytes of a cut character.
constexpr size_t kMaxCutOfLongValue = 3;
// Most members a list may hold before AddToTypeList stops adding to it.
constexpr size_t kMaxTypeListMembers = 64;

// No separator is added while out is still empty, so {"", "b"} gives "b", and {"a", "", "c"} with
// a comma gives "a,,c".
std::string JoinList(const std::vector<std::string>& members, const char* separator)
{
    std::string out;
    for (const std::string& m : members) {
        if (!out.empty())
            out += separator;
        out += m;
    }
    return out;
}

// A text of the current language made fit to be a file name in one folder: no "/", NUL or
// other control byte (a language file is read from outside).
std::string FileTitle(int stringId)
{
    const TLocalLanguages* languages = TLocalLanguages::Instance();
    // Without a loaded language, the built-in default string is used.
    std::string title = languages ? languages->GetString(stringId, -1, false) : GetDefaultString(stringId);
    // Each offending byte becomes '_' one for one, so the title keeps its length.
    std::replace_if(title.begin(), title.end(), [](char c) { return c == '/' || !NameFault({&c, 1}).empty(); }, '_');
    return title;
}

}  // namespace

TCopyJob::TCopyJob() = default;

void TCopyJob::Clear()
{
    // Starts from a default job and moves in the destination folder, starting address, address
    // strings, extensions and types; every other setting, the lists' purposes included, returns to
    // its default.
    TCopyJob defaults;
    defaults.DestinationFolder = std::move(DestinationFolder);
    defaults.StartingWebAddress = std::move(StartingWebAddress);
    defaults.AddressStrings = std::move(AddressStrings);
    defaults.Extensions = std::move(Extensions);
    defaults.Types = std::move(Types);
    *this = std::move(defaults);
}

bool TCopyJob::Normalize()
{
    bool changed = false;
    // An empty list keeps no purpose and is set to lpUnused; only these changes make Normalize
    // return True, not the settings forced below.
    auto unuseEmpty = [&changed](const std::string& list, int32_t& purpose) {
        if (list.empty() && purpose != lpUnused) {
            purpose = lpUnused;
            changed = true;
        }
    };
    unuseEmpty(Extensions, ExtensionsPurpose);
    unuseEmpty(Types, TypesPurpose);
    unuseEmpty(Hosts, HostsPurpose);
    unuseEmpty(AddressStrings, AddressStringsPurpose);
    RecreateFolderStructure = true;
    if (FlattenDestinationFolders) {
        RewriteLinks = false;
        DownloadOptions.UpdateOldFiles = false;
    }
    return changed;
}

void TCopyJob::SetDestinationFolder(const std::string& folder)
{
    DestinationFolder = folder;
    // Trailing slashes go but a lone "/" stays: "/a//" becomes "/a" and "///" becomes "/".
    // Clearing the subfolder makes GetDestinationPath name the new folder alone.
    while (DestinationFolder.size() > 1 && DestinationFolder.back() == '/')
        DestinationFolder.pop_back();
    DestinationSubfolder.clear();
}

namespace {

// The user a leading "~name" names ("" for "~" alone); False when the folder starts otherwise.
bool HomeUserOf(const std::string& folder, std::string& user)
{
    if (folder.empty() || folder[0] != '~')
        return false;
    const size_t slash = folder.find('/');
    // The user runs from after the tilde to the first slash: "~bob/x" and "~bob" give "bob", while
    // "~" and "~/x" give "".
    user = folder.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    return true;
}

// The home folder of user as the system's user database has it; empty when it knows no such
// user or gives no absolute folder.
std::string HomeFolderOfUser(const std::string& user)
{
    // getpwnam_r reports ERANGE when the buffer is too small; the buffer doubles from 16 KiB until
    // it reaches 1 MiB, after which ERANGE counts as failure.
    std::vector<char> buffer(16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A failed lookup, an unknown user or a home folder that is not absolute all give the
        // empty string.
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
            return {};
        return found->pw_dir;
    }
}

}  // namespace

std::string UnknownHomeUser(const std::string& folder)
{
    std::string user;
    // Returns the name only for a "~name" folder whose user the system does not know; a folder
    // without a leading tilde, "~" alone or a known user gives the empty string.
    if (!HomeUserOf(folder, user) || user.empty() || !HomeFolderOfUser(user).empty())
        return {};
    return user;
}

std::string NormalFolderPath(const std::string& folder, const std::string& base)
{
    // The result is absolute with no ".", ".." or empty segments, or empty when the folder cannot
    // be resolved: an empty folder, "~" with no absolute HOME, an unknown "~name", or a relative
    // folder without an absolute base.
    if (folder.empty())
        return {};
    std::string joined;
    std::string user;
    if (HomeUserOf(folder, user)) {
        // As the shell expands it: "~" is $HOME, "~name" that user's home folder.
        std::string home;
        if (user.empty()) {
            const char* env = std::getenv("HOME");
            home = env ? env : "";
        } else {
            home = HomeFolderOfUser(user);
        }
        if (home.empty() || home[0] != '/')
            return {};
        // The remainder keeps its leading slash, so "~bob/x" with home "/home/bob" joins to
        // "/home/bob//x", and the segment pass below collapses the double slash.
        joined = home + "/" + folder.substr(1 + user.size());
    } else if (folder[0] == '/') {
        joined = folder;
    } else {
        if (base.empty() || base[0] != '/')
            return {};
        joined = base + "/" + folder;
    }
    std::vector<std::string_view> segments;
    const std::string_view text(joined);
    size_t start = 0;
    // The <= lets the text after the last slash form a segment, and start passing the end stops
    // the loop. A ".." at the root is dropped: base "/a" with folder "../../b/./c" gives "/b/c".
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view segment = text.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    if (segments.empty())
        return "/";
    std::string out;
    for (std::string_view segment : segments) {
        out += '/';
        out += segment;
    }
    return out;
}

bool TCopyJob::NormalizeDestinationFolder(const std::string& base)
{
    // The root is refused like an unresolvable folder, and in both cases DestinationFolder stays
    // as it was.
    const std::string normal = NormalFolderPath(DestinationFolder, base);
    if (normal.empty() || normal == "/")
        return false;
    DestinationFolder = normal;
    return true;
}

std::string TCopyJob::GetDestinationPath() const
{
    if (DestinationSubfolder.empty())
        return DestinationFolder;
    return DestinationFolder + "/" + DestinationSubfolder;
}

bool TCopyJob::SelectUniqueDestinationSubfolder()
{
    try {
        // Without a folder the subfolder would land in the file-system root.
        if (DestinationFolder.empty())
            return false;
        // The stamp is local time as year-month-day hours.minutes.seconds; a failed conversion or
        // formatting yields False before any folder is made.
        std::time_t now = std::time(nullptr);
        std::tm local {};
        char stamp[32];
        if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local) == 0)
            return false;
        // The job's folder is made first, so mkdir below has only the last level to create.
        if (!SafeForceDirectories(DestinationFolder))
            return false;
        // mkdir claims a name atomically: a folder made by another run in the same second, or
        // a file of that name, moves on to the next number.
        for (int n = 0; n <= 9999; ++n) {
            std::string name = stamp;
            if (n > 0)
                name += " (" + std::to_string(n) + ")";
            const std::string path = DestinationFolder + "/" + name;
            // Any mkdir failure, not just an existing name, moves on to the next number; after "
            // (9999)" the method yields False with DestinationSubfolder unchanged.
            if (::mkdir(path.c_str(), 0755) == 0) {
                DestinationSubfolder = name;
                return true;
            }
        }
        return false;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "SelectUniqueDestinationSubfolder", "JobTypes");
        return false;
    }
}

void TCopyJob::ExcludeMimeType(const std::string& mimeType)
{
    // Compare the media type only: "text/html; charset=utf-8" excludes "text/html".
    std::string media = mimeType.substr(0, mimeType.find(';'));
    // Bytes up to and including space, control bytes among them, are trimmed from both ends: "
    // text/html ; charset=utf-8" becomes "text/html".
    while (!media.empty() && static_cast<unsigned char>(media.back()) <= ' ')
        media.pop_back();
    size_t start = 0;
    while (start < media.size() && static_cast<unsigned char>(media[start]) <= ' ')
        ++start;
    AddToTypeList(Types, TypesPurpose, media.substr(start));
}

void TCopyJob::ExcludeExtension(const std::string& extension)
{
    // The list may name the extension without its dot; that member stands for it.
    std::string value = extension;
    // Only a dotted extension is looked up: with ".htm" and a list holding "HTM", "HTM" is passed
    // on for AddToTypeList to match; without such a member ".htm" is passed as given.
    if (value.starts_with('.'))
        for (const std::string& member : SplitCommaList(Extensions))
            if (SameTextIgnoringCase(member, std::string_view(value).substr(1))) {
                value = member;
                break;
            }
    AddToTypeList(Extensions, ExtensionsPurpose, value);
}

void TCopyJob::ExcludeHost(const std::string& host)
{
    AddToTypeList(Hosts, HostsPurpose, host);
}

bool TCopyJob::ReadFromIni(const TIniFile& ini, std::string* why)
{
    // refuse logs a warning unless logged is false, gives the reason to why when one is supplied,
    // and yields False.
    const auto refuse = [why](const std::string& reason, bool logged = true) {
        if (logged)
            LogEvent(etWarning, "Job file refused: " + reason, "ReadJobFile", "JobTypes");
        if (why)
            *why = reason;
        return false;
    };
    try {
        // Only schema version 1 is read; a missing key reads as 0 and is refused without a log
        // entry, which is how an empty document ends.
        if (ini.ReadInteger(kFileInfo, "SchemaVersion", 0) != 1)
            return refuse("it is no job file of schema version 1", false);
        // A name is refused as read: the system would take it cut at a NUL byte, and a value cut
        // to the longest a job file keeps names another folder. The starting address is a name
        // when it names a local file.
        const std::string address = ini.ReadString(kStart, "StartingWebAddress", "");
        const std::string destination = ini.ReadString(kStart, "DestinationFolder", "");
        // The address is checked as a name only when, trimmed, it starts with "file:" in any
        // letter case.
        const bool localStart = SameTextIgnoringCase(TrimText(address).substr(0, 5), "file:");
        const std::pair<const char*, std::string_view> names[] = {
            {"DestinationFolder", destination}, {"StartingWebAddress", localStart ? address : std::string_view()}};
        for (const auto& [key, value] : names) {
            std::string fault = NameFault(value);
            // A value within three bytes of MaxValueLength may be one the file cut mid-character,
            // so it is refused rather than read as a different folder.
            if (fault.empty() && value.size() + kMaxCutOfLongValue >= TIniFile::MaxValueLength)
                fault = "is longer than a job file keeps";
            if (!fault.empty())
                return refuse(std::string("its ") + key + " " + fault);
        }
        // The copy replaces the job only at the end, so a refusal or exception leaves the job
        // untouched.
        TCopyJob j(*this);
        const TCopyJob d;  // a missing key reads as the default
        j.JobName = ini.ReadString(kStart, "JobName", "");
        j.StartingWebAddress.SetFullURL(address);
        const std::string su = ini.ReadString(kStart, "SU", "");
        const std::string sp = ini.ReadString(kStart, "SP", "");
        // Credentials apply only when both keys are present and non-empty, each decoded from
        // Base64.
        if (!su.empty() && !sp.empty())
            j.StartingWebAddress.SetUserAndPassword(Base64ToStr(su), Base64ToStr(sp));
        j.DestinationFolder = destination;
        j.DestinationSubfolder.clear();
        j.RecreateFolderStructure = ini.ReadBool(kStart, "RecreateFolderStructure", d.RecreateFolderStructure);
        // A missing key takes FlattenedWhenMissing, not the default-constructed job's value.
        j.FlattenDestinationFolders = ini.ReadBool(kStart, "FlattenDestinationFolders", FlattenedWhenMissing);
        j.RewriteLinks = ini.ReadBool(kStart, "RewriteLinks", d.RewriteLinks);
        j.KeepRewriteInputFiles = ini.ReadBool(kStart, "KeepRewriteInputFiles", d.KeepRewriteInputFiles);
        j.AddMarkOfWebOnRewrite = ini.ReadBool(kStart, "AddMarkOfWebOnRewrite", d.AddMarkOfWebOnRewrite);

        j.RestrictLocation = ini.ReadInteger(kLocation, "RestrictLocation", d.RestrictLocation);
        j.RestrictLocationOfWebPagesOnly =
            ini.ReadBool(kLocation, "RestrictLocationOfWebPagesOnly", d.RestrictLocationOfWebPagesOnly);
        j.MaxDistance = ini.ReadInteger(kLocation, "MaxDistance", d.MaxDistance);

        j.AddressStrings = ini.ReadString(kAddress, "AddressStrings", "");
        j.AddressStringsPurpose = ini.ReadInteger(kAddress, "AddressStringsPurpose", d.AddressStringsPurpose);

        j.MaxFileCount = ini.ReadInteger(kCountAndSize, "MaxFileCount", d.MaxFileCount);
        j.MinFileSize = ini.ReadInteger(kCountAndSize, "MinFileSize", d.MinFileSize);
        j.MaxFileSize = ini.ReadInteger(kCountAndSize, "MaxFileSize", d.MaxFileSize);
        // Read as a 32-bit value, matching the clamp applied when it is written.
        j.MaxJobDownloadSize =
            ini.ReadInteger(kCountAndSize, "MaxJobDownloadSize", static_cast<int32_t>(d.MaxJobDownloadSize));

        j.Extensions = ini.ReadString(kExtensions, "Extensions", "");
        j.ExtensionsPurpose = ini.ReadInteger(kExtensions, "ExtensionsPurpose", d.ExtensionsPurpose);
        j.Types = ini.ReadString(kMimeTypes, "Types", "");
        j.TypesPurpose = ini.ReadInteger(kMimeTypes, "TypesPurpose", d.TypesPurpose);
        j.Hosts = ini.ReadString(kHostnames, "Hosts", "");
        j.HostsPurpose = ini.ReadInteger(kHostnames, "HostsPurpose", d.HostsPurpose);

        j.StartingReferrer = ini.ReadString(kAdditional, "StartingReferrer", "");
        j.PauseBetweenDownloads = ini.ReadInteger(kAdditional, "PauseBetweenDownloads", d.PauseBetweenDownloads);
        j.HonorRobotNoIndexTags = ini.ReadBool(kAdditional, "HonorRobotNoIndexTags", d.HonorRobotNoIndexTags);
        j.HonorRobotNoFollowTags = ini.ReadBool(kAdditional, "HonorRobotNoFollowTags", d.HonorRobotNoFollowTags);
        j.SaveQueryResults = ini.ReadBool(kAdditional, "SaveQueryResults", d.SaveQueryResults);
        j.DownloadHTTP = ini.ReadBool(kAdditional, "DownloadHTTP", d.DownloadHTTP);
        j.DownloadHTTPS = ini.ReadBool(kAdditional, "DownloadHTTPS", d.DownloadHTTPS);
        j.DownloadFTP = ini.ReadBool(kAdditional, "DownloadFTP", d.DownloadFTP);
        j.DownloadDefaultInEachDirectory =
            ini.ReadBool(kAdditional, "DownloadDefaultInEachDirectory", d.DownloadDefaultInEachDirectory);
        j.MaxSecondsForAllDownloads =
            ini.ReadInteger(kAdditional, "MaxSecondsForAllDownloads", d.MaxSecondsForAllDownloads);
        j.AssumeWWWWhenNoThirdLevelDomain =
            ini.ReadBool(kAdditional, "AssumeWWWWhenNoThirdLevelDomain", d.AssumeWWWWhenNoThirdLevelDomain);
        j.PruneFolders = ini.ReadBool(kAdditional, "PruneFolders", d.PruneFolders);

        // Download options that cannot be read refuse the whole job.
        if (!j.DownloadOptions.ReadFromIni(ini))
            return refuse("its download options cannot be read");
        std::string& headers = j.DownloadOptions.HTTPHeaders;
        // Stored header lines come back joined by CR LF with none after the last, so one is added
        // to end the text in a break.
        if (!headers.empty() && !headers.ends_with("\r\n"))
            headers += "\r\n";
        *this = std::move(j);
        return true;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "ReadJobFile", "JobTypes");
        if (why)
            *why = e.what();
        return false;
    }
}

void TCopyJob::WriteToIni(TIniFile& ini) const
{
    // Carries the SchemaVersion 1 that ReadFromIni requires.
    ini.WriteString(kFileInfo, "Description", "Gleanery Copy Job");
    ini.WriteInteger(kFileInfo, "SchemaVersion", 1);

    ini.WriteString(kStart, "JobName", JobName);
    ini.WriteString(kStart, "StartingWebAddress", StartingWebAddress.GetURL(false, true, true, true, true));
    // SU and SP are written, Base64-encoded, only for an address with a user name.
    if (!StartingWebAddress.GetUserName().empty()) {
        ini.WriteString(kStart, "SU", StrToBase64(StartingWebAddress.GetUserName()));
        ini.WriteString(kStart, "SP", StrToBase64(StartingWebAddress.GetPassword()));
    }
    ini.WriteString(kStart, "DestinationFolder", DestinationFolder);
    ini.WriteBool(kStart, "RecreateFolderStructure", RecreateFolderStructure);
    ini.WriteBool(kStart, "FlattenDestinationFolders", FlattenDestinationFolders);
    ini.WriteBool(kStart, "RewriteLinks", RewriteLinks);
    ini.WriteBool(kStart, "KeepRewriteInputFiles", KeepRewriteInputFiles);
    ini.WriteBool(kStart, "AddMarkOfWebOnRewrite", AddMarkOfWebOnRewrite);

    ini.WriteInteger(kLocation, "RestrictLocation", RestrictLocation);
    ini.WriteBool(kLocation, "RestrictLocationOfWebPagesOnly", RestrictLocationOfWebPagesOnly);
    ini.WriteInteger(kLocation, "MaxDistance", MaxDistance);

    ini.WriteString(kAddress, "AddressStrings", AddressStrings);
    ini.WriteInteger(kAddress, "AddressStringsPurpose", AddressStringsPurpose);

    ini.WriteInteger(kCountAndSize, "MaxFileCount", MaxFileCount);
    ini.WriteInteger(kCountAndSize, "MinFileSize", MinFileSize);
    ini.WriteInteger(kCountAndSize, "MaxFileSize", MaxFileSize);
    // The key holds 32-bit values: a larger limit is kept as the largest one, never wrapped.
    ini.WriteInteger(kCountAndSize, "MaxJobDownloadSize",
                     std::clamp<int64_t>(MaxJobDownloadSize, INT32_MIN, INT32_MAX));

    ini.WriteString(kExtensions, "Extensions", Extensions);
    ini.WriteInteger(kExtensions, "ExtensionsPurpose", ExtensionsPurpose);
    ini.WriteString(kMimeTypes, "Types", Types);
    ini.WriteInteger(kMimeTypes, "TypesPurpose", TypesPurpose);
    ini.WriteString(kHostnames, "Hosts", Hosts);
    ini.WriteInteger(kHostnames, "HostsPurpose", HostsPurpose);

    ini.WriteString(kAdditional, "StartingReferrer", StartingReferrer);
    ini.WriteInteger(kAdditional, "PauseBetweenDownloads", PauseBetweenDownloads);
    ini.WriteBool(kAdditional, "HonorRobotNoIndexTags", HonorRobotNoIndexTags);
    ini.WriteBool(kAdditional, "HonorRobotNoFollowTags", HonorRobotNoFollowTags);
    ini.WriteBool(kAdditional, "SaveQueryResults", SaveQueryResults);
    ini.WriteBool(kAdditional, "DownloadHTTP", DownloadHTTP);
    ini.WriteBool(kAdditional, "DownloadHTTPS", DownloadHTTPS);
    ini.WriteBool(kAdditional, "DownloadFTP", DownloadFTP);
    ini.WriteBool(kAdditional, "DownloadDefaultInEachDirectory", DownloadDefaultInEachDirectory);
    ini.WriteInteger(kAdditional, "MaxSecondsForAllDownloads", MaxSecondsForAllDownloads);
    ini.WriteBool(kAdditional, "AssumeWWWWhenNoThirdLevelDomain", AssumeWWWWhenNoThirdLevelDomain);
    ini.WriteBool(kAdditional, "PruneFolders", PruneFolders);

    DownloadOptions.WriteToIni(ini);
}

bool TCopyJob::ReadJobFile(const std::string& fileName, std::string* why)
{
    TIniFile ini;
    // A missing file loads as an empty document and then fails the schema check, so the reason is
    // replaced by the file's absence; a load failure gives the system's message for the last error
    // code.
    if (LoadJobFile(fileName, ini)) {
        if (ReadFromIni(ini, why))
            return true;
        if (why && !SafeFileExists(fileName))
            *why = "there is no such file";
        return false;
    }
    if (why)
        *why = SystemErrorMessage(GetLastErrorCode());
    return false;
}

bool TCopyJob::WriteJobFile(const std::string& fileName) const
{
    try {
        // A fresh document: nothing of an earlier job (its credentials above all) survives.
        TIniFile ini;
        WriteToIni(ini);
        // The mode is computed from the finished document, so stored cookies or credentials make
        // the file owner-only.
        return ini.SaveTo(fileName, JobFileMode(ini));
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "WriteJobFile", "JobTypes");
        return false;
    }
}

void AddToTypeList(std::string& list, int32_t& purpose, const std::string& value)
{
    if (value.empty())
        return;
    auto refuse = [&value](const char* why) {
        LogEvent(etWarning, std::string("Exclusion of \"") + value + "\" ignored: " + why, "AddToTypeList", "JobTypes");
    };
    if (value.size() > kMaxTypeListValue)
        return refuse("longer than 64 characters");
    // Membership is compared on ASCII upper-case copies, so "jpg" finds "JPG".
    const std::vector<std::string> upper = SplitCommaList(AsciiUpperCase(list));
    if (upper.size() > kMaxTypeListMembers)
        return refuse("the list has more than 64 members");
    const auto found = std::find(upper.begin(), upper.end(), AsciiUpperCase(value));
    // Under lpNotThese a new value needs room; a value already present passes, since nothing is
    // added for it.
    if (purpose == lpNotThese && found == upper.end() && upper.size() >= kMaxTypeListMembers)
        return refuse("the list already has 64 members");
    switch (purpose) {
    case lpOnlyThese:
        if (found != upper.end()) {
            std::vector<std::string> members = SplitCommaList(list);
            // Both splits are of the same list, and upper-casing changes no byte count or comma,
            // so the index found in upper names the same member here; the rest are rejoined with
            // "," alone.
            members.erase(members.begin() + (found - upper.begin()));
            list = JoinList(members, ",");
        }
        break;
    case lpNotThese:
        // Example: list "gif, JPG" with value "png" becomes "gif, JPG, png", while "jpg" leaves it
        // as it is.
        if (found == upper.end())
            list = upper.empty() ? value : list + ", " + value;
        break;
    case lpUnused:
        // An unused list starts over as this value alone and becomes an exclusion list.
        list = value;
        purpose = lpNotThese;
        break;
    default:
        break;
    }
}

std::string NormalizeList(const std::string& text, size_t maxLength, size_t maxCount)
{
    try {
        std::vector<std::string> members = SplitCommaList(text);
        // Over-long members are dropped, not shortened, and only the first maxCount survive: "a,
        // bbbb, c, d" with maxLength 3 and maxCount 2 gives "a, c".
        std::erase_if(members, [maxLength](const std::string& m) { return m.size() > maxLength; });
        if (members.size() > maxCount)
            members.resize(maxCount);
        return JoinList(members, ", ");
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "NormalizeList", "JobTypes");
        return {};
    }
}

void WriteDefaultJobTemplates(const std::string& folder)
{
    struct Template {
        int titleId;
        void (*setUp)(TCopyJob&);
    };
    // Each template pairs the language string id that names its file with the settings it changes
    // from the defaults.
    static const Template templates[] = {
        {58,  // "Download a single file"
         [](TCopyJob& j) {
             j.MaxFileCount = 1;
             j.SaveQueryResults = true;
             j.MaxDistance = 0;
         }},
        {59,  // "Download a single web page"
         [](TCopyJob& j) {
             j.SaveQueryResults = true;
             j.MaxDistance = 0;
         }},
        {60, [](TCopyJob& j) { j.RestrictLocation = 2; }},  // "Download entire website"
    };
    TCopyJob job;
    for (const Template& t : templates) {
        // folder is joined without a separator, so it must end with a slash.
        const std::string fileName = folder + FileTitle(t.titleId) + ".GCJ";
        // An existing file of that name is left alone.
        if (SafeFileExists(fileName))
            continue;
        // Clear undoes the previous template's settings; the fields it keeps are never set here,
        // so each template starts from the defaults.
        job.Clear();
        t.setUp(job);
        // A failed write is logged, and the remaining templates are still tried.
        if (!job.WriteJobFile(fileName))
            LogEvent(etWarning, "Cannot create " + fileName, "WriteDefaultJobTemplates", "JobTemplates");
    }
}
