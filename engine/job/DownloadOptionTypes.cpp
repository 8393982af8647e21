/*
 * Reads and writes a job's download options as sections of an INI-style job file, along with the
 * numbered-key helpers they use for multi-line text, find/replace tasks and cookies.
 * ReadFromJobFile loads the file through LoadJobFile and hands the document to ReadFromIni.
 * WriteToJobFile loads the same file first, so sections it does not write survive, then saves it
 * with the mode JobFileMode picks. Readers bound every stored count by the keys actually present
 * and drop NUL bytes, so what they return matches what a later write stores.
 */
#include "engine/job/DownloadOptionTypes.h"

#include "engine/services/AppTraceLog.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <exception>

namespace {

// Section of the single-valued options; the multi-line values and find/replace tasks each take a
// section named by their caller.
const char kOptionsSection[] = "DownloadOptions";
const char kCookiesSection[] = "Cookies";

// Calls fn for every line ended by a break: CR LF, or a lone LF or CR, since the file cannot
// hold either inside a value. Text after the last break is not a line.
template <class Fn>
void ForEachEndedLine(const std::string& text, Fn&& fn)
{
    size_t start = 0;
    for (;;) {
        size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string::npos)
            return;
        fn(text.substr(start, brk - start));
        // A two-byte CR LF is stepped past as one break, any other break as one byte: "a\r\nb\rc"
        // gives "a" then "b", and "c" is dropped for lacking a break; "\n\r" counts as two breaks
        // with an empty line between.
        start = brk + (text.compare(brk, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// A stored count bounded by the keys the section really holds, so an absurd count cannot make
// the reader loop or grow beyond the size of the file.
int64_t BoundedCount(const TIniFile& ini, const std::string& section, const std::string& key, int64_t maxCount)
{
    // Example: a stored count of 1000000 in a section holding 6 keys reads as 6, and a negative
    // count reads as 0; the keys listed include the count key itself, so this is only an upper
    // bound.
    int64_t n = std::clamp<int64_t>(ini.ReadInt64(section, key, 0), 0, maxCount);
    if (n > 0)
        n = std::min<int64_t>(n, static_cast<int64_t>(ini.ReadSectionKeys(section).size()));
    return n;
}

// A text as the file keeps it once written: NUL bytes are never stored, so a value of them
// alone is as empty as it reads back after a save.
std::string ReadStoredText(const TIniFile& ini, const std::string& section, const std::string& key)
{
    std::string text = ini.ReadString(section, key, "");
    std::erase(text, '\0');
    return text;
}

}  // namespace

void TCopyJobDownloadOptions::Clear()
{
    *this = TCopyJobDownloadOptions();
}

bool TCopyJobDownloadOptions::ReadFromIni(const TIniFile& ini)
{
    try {
        // Reads into a copy that replaces the options only after every read succeeded, so an
        // exception leaves them as they were and yields False.
        TCopyJobDownloadOptions o(*this);
        const TCopyJobDownloadOptions d;  // a missing key reads as the default
        o.HTTPAgentName = ini.ReadString(kOptionsSection, "HTTPAgentName", "");
        o.AllowCookies = ini.ReadBool(kOptionsSection, "AllowCookies", d.AllowCookies);
        o.UpdateOldFiles = ini.ReadBool(kOptionsSection, "UpdateOldFiles", d.UpdateOldFiles);
        o.AllowAuthentication = ini.ReadBool(kOptionsSection, "AllowAuthentication", d.AllowAuthentication);
        // Header lines drop empty lines, while the custom HTML header and footer keep them so
        // their blank lines survive.
        o.HTTPHeaders = ReadMultilineValue(ini, "HTTPHeaders", true);
        o.ConnectRetries = ini.ReadInteger(kOptionsSection, "ConnectRetries", d.ConnectRetries);
        o.Timeout = ini.ReadInteger(kOptionsSection, "Timeout", d.Timeout);
        o.WriteToIECache = ini.ReadBool(kOptionsSection, "WriteToIECache", d.WriteToIECache);
        o.UsePassiveFTP = ini.ReadBool(kOptionsSection, "UsePassiveFTP", d.UsePassiveFTP);
        o.AddFileExtensions = ini.ReadBool(kOptionsSection, "AddFileExtensions", d.AddFileExtensions);
        o.UseReferrer = ini.ReadBool(kOptionsSection, "UseReferrer", d.UseReferrer);
        o.CustomHTMLHeader = ReadMultilineValue(ini, "CustomHTMLHeader", false);
        o.CustomHTMLFooter = ReadMultilineValue(ini, "CustomHTMLFooter", false);
        // Tasks and cookies are read into the copy's own records, so they too stay out of the
        // options on failure.
        ReadFindReplaceTasks(ini, "FindReplace", o.FindReplaceTasks);
        ReadCookies(ini, o.Cookies);
        o.MaxSimultaneousDownloads =
            ini.ReadInteger(kOptionsSection, "MaxSimultaneousDownloads", d.MaxSimultaneousDownloads);
        o.ApplyParsingFilter = ini.ReadBool(kOptionsSection, "ApplyParsingFilter", d.ApplyParsingFilter);
        *this = std::move(o);
        return true;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "ReadFromJobFile", "DownloadOptionTypes");
        return false;
    }
}

void TCopyJobDownloadOptions::WriteToIni(TIniFile& ini) const
{
    ini.WriteString(kOptionsSection, "HTTPAgentName", HTTPAgentName);
    ini.WriteBool(kOptionsSection, "AllowCookies", AllowCookies);
    ini.WriteBool(kOptionsSection, "UpdateOldFiles", UpdateOldFiles);
    ini.WriteBool(kOptionsSection, "AllowAuthentication", AllowAuthentication);
    WriteMultilineValue(ini, "HTTPHeaders", HTTPHeaders, true);
    ini.WriteInteger(kOptionsSection, "ConnectRetries", ConnectRetries);
    ini.WriteInteger(kOptionsSection, "Timeout", Timeout);
    ini.WriteBool(kOptionsSection, "WriteToIECache", WriteToIECache);
    ini.WriteBool(kOptionsSection, "UsePassiveFTP", UsePassiveFTP);
    ini.WriteBool(kOptionsSection, "AddFileExtensions", AddFileExtensions);
    ini.WriteBool(kOptionsSection, "UseReferrer", UseReferrer);
    WriteMultilineValue(ini, "CustomHTMLHeader", CustomHTMLHeader, false);
    WriteMultilineValue(ini, "CustomHTMLFooter", CustomHTMLFooter, false);
    WriteFindReplaceTasks(ini, "FindReplace", FindReplaceTasks);
    WriteCookies(ini, Cookies);
    ini.WriteInteger(kOptionsSection, "MaxSimultaneousDownloads", MaxSimultaneousDownloads);
    ini.WriteBool(kOptionsSection, "ApplyParsingFilter", ApplyParsingFilter);
}

bool LoadJobFile(const std::string& fileName, TIniFile& ini)
{
    // Any exception from loading is logged and reported as False, the same as a file that cannot
    // be read.
    try {
        return ini.Load(fileName);
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "LoadJobFile", "DownloadOptionTypes");
        return false;
    }
}

bool TCopyJobDownloadOptions::ReadFromJobFile(const std::string& fileName)
{
    TIniFile ini;
    return LoadJobFile(fileName, ini) && ReadFromIni(ini);
}

bool TCopyJobDownloadOptions::WriteToJobFile(const std::string& fileName) const
{
    try {
        TIniFile ini;
        // Loading the existing file first keeps the sections this writer does not touch; a load
        // failure returns before anything is saved.
        if (!LoadJobFile(fileName, ini))
            return false;
        WriteToIni(ini);
        return ini.SaveTo(fileName, JobFileMode(ini));
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "WriteToJobFile", "DownloadOptionTypes");
        return false;
    }
}

TDownloadOptions::TDownloadOptions()
{
    // Both proxies start switched on, unlike a bare TProxyServerInfo.
    HTTPProxy.UseProxyServer = true;
    FTPProxy.UseProxyServer = true;
}

std::string ReadMultilineValue(const TIniFile& ini, const std::string& section, bool skipEmpty)
{
    std::string result;
    bool first = true;
    // Only LineCount lines are read, so LineN keys left over from a longer earlier text are
    // ignored. Lines are joined by CR LF with none after the last: Line0 "a" and Line1 "" read
    // without skipping give "a\r\n".
    const int64_t n = BoundedCount(ini, section, "LineCount", INT32_MAX);
    for (int64_t i = 0; i < n; ++i) {
        std::string line = ini.ReadString(section, "Line" + std::to_string(i), "");
        // A file cannot hold NUL bytes in a value: read as they would be written back.
        std::erase(line, '\0');
        if (line.empty() && skipEmpty)
            continue;
        if (!first)
            result += "\r\n";
        first = false;
        result += line;
    }
    return result;
}

void WriteMultilineValue(TIniFile& ini, const std::string& section, const std::string& text, bool skipEmpty)
{
    int64_t count = 0;
    // The appended CR LF makes the text's last piece a line, so a text ending in CR LF yields a
    // final empty line, kept unless skipEmpty, which the reader turns back into the trailing
    // break. Example: "x\r\ny" writes Line0 "x", Line1 "y" and LineCount 2.
    ForEachEndedLine(text + "\r\n", [&](std::string line) {
        std::erase(line, '\0');  // never stored: a line of them alone is an empty line
        if (!line.empty() || !skipEmpty)
            ini.WriteString(section, "Line" + std::to_string(count++), line);
    });
    // Counts only the lines stored; skipped empty lines do not advance the numbering.
    ini.WriteInteger(section, "LineCount", count);
}

void ReadFindReplaceTasks(const TIniFile& ini, const std::string& section, TFindReplaceTasks& tasks)
{
    const int64_t n = BoundedCount(ini, section, "TaskCount", kMaxFindReplaceTasks);
    tasks.Count = 0;
    for (int64_t i = 0; i < n; ++i) {
        const std::string num = std::to_string(i);
        // Each task goes into the next free slot and is counted only when both strings are
        // non-empty, so the next task overwrites a dropped one: tasks 0 and 2 complete and task 1
        // lacking a replacement end as slots 0 and 1 with Count 2.
        TFindReplaceTask& t = tasks.Tasks[static_cast<size_t>(tasks.Count)];
        t.FindString = ReadStoredText(ini, section, "FindString" + num);
        t.ReplaceString = ReadStoredText(ini, section, "ReplaceString" + num);
        t.Flags = 0;
        if (ini.ReadBool(section, "ReplaceAll" + num, false))
            t.Flags |= rfReplaceAll;
        if (ini.ReadBool(section, "IgnoreCase" + num, false))
            t.Flags |= rfIgnoreCase;
        t.WholeWordsOnly = ini.ReadBool(section, "WholeWordsOnly" + num, false);
        if (!t.FindString.empty() && !t.ReplaceString.empty())
            ++tasks.Count;
    }
}

void WriteFindReplaceTasks(TIniFile& ini, const std::string& section, const TFindReplaceTasks& tasks)
{
    // A Count outside 0 to the array size is clamped so the loop never indexes past the array, and
    // TaskCount records the clamped number.
    const int32_t count = std::clamp<int32_t>(tasks.Count, 0, static_cast<int32_t>(tasks.Tasks.size()));
    ini.WriteInteger(section, "TaskCount", count);
    for (int32_t i = 0; i < count; ++i) {
        const std::string num = std::to_string(i);
        const TFindReplaceTask& t = tasks.Tasks[static_cast<size_t>(i)];
        ini.WriteString(section, "FindString" + num, t.FindString);
        ini.WriteString(section, "ReplaceString" + num, t.ReplaceString);
        ini.WriteBool(section, "ReplaceAll" + num, (t.Flags & rfReplaceAll) != 0);
        ini.WriteBool(section, "IgnoreCase" + num, (t.Flags & rfIgnoreCase) != 0);
        ini.WriteBool(section, "WholeWordsOnly" + num, t.WholeWordsOnly);
    }
}

void ReadCookies(const TIniFile& ini, TCookies& cookies)
{
    const int64_t n = BoundedCount(ini, kCookiesSection, "CookieCount", kMaxCookies);
    cookies.Count = 0;
    for (int64_t i = 0; i < n; ++i) {
        const std::string num = std::to_string(i);
        // Compacts like the tasks: a cookie is kept only when its URL is non-empty, and the next
        // cookie reuses the slot of a dropped one.
        TCookie& c = cookies.Cookies[static_cast<size_t>(cookies.Count)];
        c.URL = ReadStoredText(ini, kCookiesSection, "CookieURL" + num);
        c.Name = ReadStoredText(ini, kCookiesSection, "CookieName" + num);
        c.Data = ReadStoredText(ini, kCookiesSection, "CookieData" + num);
        if (!c.URL.empty())
            ++cookies.Count;
    }
}

void WriteCookies(TIniFile& ini, const TCookies& cookies)
{
    // Clamped like the task count.
    const int32_t count = std::clamp<int32_t>(cookies.Count, 0, static_cast<int32_t>(cookies.Cookies.size()));
    ini.WriteInteger(kCookiesSection, "CookieCount", count);
    for (int32_t i = 0; i < count; ++i) {
        const std::string num = std::to_string(i);
        const TCookie& c = cookies.Cookies[static_cast<size_t>(i)];
        ini.WriteString(kCookiesSection, "CookieURL" + num, c.URL);
        ini.WriteString(kCookiesSection, "CookieName" + num, c.Name);
        ini.WriteString(kCookiesSection, "CookieData" + num, c.Data);
    }
}

// A document with SU or SP in Start, or a positive CookieCount, is saved owner-only (0600), any
// other 0644. The mode is read from the document about to be saved, so the call must follow every
// write into it.
mode_t JobFileMode(const TIniFile& ini)
{
    // Start-address credentials and cookie values are both secrets.
    const bool credentials = ini.ValueExists("Start", "SU") || ini.ValueExists("Start", "SP") ||
                             ini.ReadInteger("Cookies", "CookieCount", 0) > 0;
    return credentials ? 0600 : 0644;
}
