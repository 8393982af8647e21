#include "engine/job/PasswordFile.h"

#include "engine/job/Base64.h"
#include "engine/services/AppTraceLog.h"
#include "engine/services/DamagedFile.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

const char* const kPasswordFileName = "up.ini";
const char* const kPasswordFileSection = "Security";

namespace {

const char* const kUnit = "PasswordFile";
constexpr mode_t kPasswordFileMode = 0600;

// Decodes a value; an invalid one gives empty and is logged by its key, never by its text.
bool DecodeValue(const std::string& text, std::string& result, const std::string& key)
{
    try {
        result = Base64ToStr(text);
        return true;
    } catch (const std::exception&) {
        result.clear();
        LogEvent(etException, "Invalid base64 in " + key, "SafeBase64ToStr", kUnit);
        return false;
    }
}

// "Count", or "Host", "U" or "P" followed by digits, in any letter case.
bool IsEntryKey(const std::string& key)
{
    const std::string lower = AsciiLowerCase(key);
    if (lower == "count")
        return true;
    const size_t digits = lower.rfind("host", 0) == 0 ? 4 : (lower[0] == 'u' || lower[0] == 'p') ? 1 : 0;
    return digits > 0 && lower.size() > digits && lower.find_first_not_of("0123456789", digits) == std::string::npos;
}

// Writes records as the whole list of the file; the caller holds the file's lock.
bool WriteLockedPasswordFile(const std::string& fileName, const std::vector<TPasswordRec>& records)
{
    TIniFile ini;
    if (!ini.Load(fileName))
        return false;
    // Every entry key goes first, whatever its index or spelling: a removed entry leaves no
    // credentials behind, and the file holds no key beyond Count.
    ini.DeleteKeys(kPasswordFileSection, IsEntryKey);
    const int count = static_cast<int>(records.size());
    ini.WriteInteger(kPasswordFileSection, "Count", count);
    for (int i = 0; i < count; ++i) {
        const TPasswordRec& rec = records[static_cast<size_t>(i)];
        ini.WriteString(kPasswordFileSection, PasswordFileKey("Host", i), rec.Host);
        ini.WriteString(kPasswordFileSection, PasswordFileKey("U", i), StrToBase64(rec.Username));
        ini.WriteString(kPasswordFileSection, PasswordFileKey("P", i), StrToBase64(rec.Password));
    }
    return ini.SaveTo(fileName, kPasswordFileMode);
}

}  // namespace

std::string SiteToHostKey(const std::string& site)
{
    std::string key = AsciiLowerCase(site);
    std::string scheme;
    size_t schemeEnd = key.find("://");
    if (schemeEnd != std::string::npos) {
        scheme = key.substr(0, schemeEnd);
        key.erase(0, schemeEnd + 3);
    }
    const size_t pathStart = key.find_first_of("/?#");
    if (pathStart != std::string::npos)
        key.erase(pathStart);
    // User information never belongs to the key: it would show the password and never match a lookup.
    const size_t userInfoEnd = key.rfind('@');
    if (userInfoEnd != std::string::npos)
        key.erase(0, userInfoEnd + 1);
    // The download threads look sites up without the scheme's default port.
    static const std::pair<const char*, const char*> kDefaultPorts[] = {{"http", ":80"}, {"https", ":443"},
                                                                       {"ftp", ":21"}};
    for (const auto& [name, port] : kDefaultPorts) {
        const std::string suffix = port;
        if (scheme == name && key.size() > suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            key.erase(key.size() - suffix.size());
    }
    return key;
}

std::string PasswordFileKey(const char* name, int index)
{
    return name + std::to_string(index);
}

bool ReadPasswordFile(const std::string& fileName, std::vector<TPasswordRec>& records, bool& whole, size_t* surplus)
{
    records.clear();
    whole = true;
    if (surplus)
        *surplus = 0;
    TIniFile ini;
    if (!ini.Load(fileName)) {
        whole = false;
        return false;
    }
    std::string countText;
    int64_t count = 0;
    if (ini.Find(kPasswordFileSection, "Count", countText)) {
        if (!TIniFile::ParseInteger(countText, count))
            whole = false;
    } else if (!ini.ToText().empty()) {
        whole = false;  // something, but not a password list
    }
    // Each entry has a key of its own: a count beyond the keys present has nothing to read.
    const int64_t keys = static_cast<int64_t>(ini.ReadSectionKeys(kPasswordFileSection).size());
    if (count > keys) {
        whole = false;
        count = keys;
    }
    std::unordered_set<std::string> hosts;
    for (int i = 0; i < count; ++i) {
        TPasswordRec rec;
        // Keys written before user information was dropped from them are read in today's form.
        rec.Host = SiteToHostKey(ini.ReadString(kPasswordFileSection, PasswordFileKey("Host", i), ""));
        const std::string userKey = PasswordFileKey("U", i);
        const std::string passwordKey = PasswordFileKey("P", i);
        bool decoded = DecodeValue(ini.ReadString(kPasswordFileSection, userKey, ""), rec.Username, userKey);
        decoded = DecodeValue(ini.ReadString(kPasswordFileSection, passwordKey, ""), rec.Password, passwordKey) &&
                  decoded;
        if (!decoded || rec.Host.empty() || rec.Username.empty() || rec.Password.empty()) {
            whole = false;
            continue;
        }
        // The store holds no more hosts; a later entry of a host already read replaces it there.
        std::string host = AsciiLowerCase(rec.Host);
        if (!hosts.count(host) && hosts.size() >= static_cast<size_t>(TPasswordManager::MaxPasswords)) {
            whole = false;
            if (surplus)
                ++*surplus;
            continue;
        }
        hosts.insert(std::move(host));
        records.push_back(std::move(rec));
    }
    return true;
}

bool LoadPasswordFileIntoStore(const std::string& fileName, TPasswordManager& store)
{
    std::vector<TPasswordRec> records;
    bool whole = false;
    if (!ReadPasswordFile(fileName, records, whole))
        return false;
    for (const TPasswordRec& rec : records)
        whole = store.PutPassword(rec) && whole;
    return whole;
}

bool WritePasswordFile(const std::string& fileName, const std::vector<TPasswordRec>& records)
{
    TFileLock lock(fileName);
    return WriteLockedPasswordFile(fileName, records);
}
bool KeepUnreadPasswordFile(const std::string& fileName, std::string& kept)
{
    kept.clear();
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    kept = MoveAside(fileName, ".bak", "SavePasswords");
    if (kept.empty())
        return false;
    // The copy holds credentials whatever mode the damaged file had.
    if (::chmod(kept.c_str(), kPasswordFileMode) != 0)
        LogAPIError("chmod " + kept, "SavePasswords", kUnit);
    return true;
}

std::vector<TPasswordRec> MergePasswordLists(const std::vector<TPasswordRec>& base,
                                             const std::vector<TPasswordRec>& mine,
                                             const std::vector<TPasswordRec>& theirs)
{
    auto byHost = [](const std::vector<TPasswordRec>& list) {
        std::unordered_map<std::string, const TPasswordRec*> map;
        for (const TPasswordRec& rec : list)
            map.emplace(AsciiLowerCase(rec.Host), &rec);
        return map;
    };
    const auto baseHosts = byHost(base);
    const auto mineHosts = byHost(mine);
    const auto theirHosts = byHost(theirs);
    auto same = [](const TPasswordRec& a, const TPasswordRec& b) {
        return a.Username == b.Username && a.Password == b.Password;
    };
    std::vector<TPasswordRec> merged;
    merged.reserve(mine.size() + theirs.size());
    for (const TPasswordRec& rec : mine) {
        const std::string host = AsciiLowerCase(rec.Host);
        const auto before = baseHosts.find(host);
        const bool changedHere = before == baseHosts.end() || !same(*before->second, rec);
        const auto now = theirHosts.find(host);
        if (changedHere)
            merged.push_back(rec);
        else if (now != theirHosts.end())
            merged.push_back(*now->second);
        // else removed by another window since
    }
    for (const TPasswordRec& rec : theirs) {
        const std::string host = AsciiLowerCase(rec.Host);
        // Added elsewhere since; a host in base but not in mine was removed here.
        if (!mineHosts.count(host) && !baseHosts.count(host))
            merged.push_back(rec);
    }
    return merged;
}

bool SaveMergedPasswordFile(const std::string& fileName, const std::vector<TPasswordRec>& base,
                            const std::vector<TPasswordRec>& mine, std::vector<TPasswordRec>& saved,
                            std::string& kept)
{
    kept.clear();
    TFileLock lock(fileName);
    std::vector<TPasswordRec> theirs;
    bool whole = false;
    if (!ReadPasswordFile(fileName, theirs, whole))
        return false;
    if (!whole) {
        if (!KeepUnreadPasswordFile(fileName, kept))
            return false;
        // What could not be read there was not removed: the entries read before stay.
        std::unordered_set<std::string> read;
        for (const TPasswordRec& rec : theirs)
            read.insert(AsciiLowerCase(rec.Host));
        for (const TPasswordRec& rec : base)
            if (!read.count(AsciiLowerCase(rec.Host)))
                theirs.push_back(rec);
    }
    std::vector<TPasswordRec> merged = MergePasswordLists(base, mine, theirs);
    if (!WriteLockedPasswordFile(fileName, merged))
        return false;
    saved = std::move(merged);
    return true;
}
