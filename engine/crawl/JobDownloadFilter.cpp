/*
 * Decides, for the running copy job, whether an address may be requested, whether a response may
 * be kept, and which local file it maps to, while keeping the job's file count, byte total and
 * byte reservations. LoadJob copies the job, turns its comma lists into mask lists paired with a
 * purpose, and computes the start, site-root and host folders that the location rule compares
 * against. A download passes CheckURLBeforeDownload and CheckLocationBeforeRequest, then
 * AcceptDownloadAfterResponse counts it and reserves its announced size, ReserveReceivedBytes
 * grows that reservation, and EndAcceptedDownload settles it. Most members take lock_, and the
 * *Locked helpers expect it to be held already. The copy index and the file-status cache map local
 * files of the copy back to their addresses.
 */
#include "engine/crawl/JobDownloadFilter.h"

#include "engine/crawl/MIMEExtensions.h"
#include "engine/job/SpiderObject.h"
#include "engine/parse/LinkRewrite.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/HostNames.h"
#include "platform/TextUtils.h"

#include <algorithm>

namespace {

bool StartsWith(const std::string& s, const std::string& prefix)
{
    // An empty prefix matches any string, and a prefix longer than s compares unequal because
    // compare clips the substring to the end of s.
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string WithSlash(const std::string& folder)
{
    // An empty folder becomes "/", not "".
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Up to and including the last "/"; empty when there is none.
std::string FolderPart(const std::string& name)
{
    // For example, "dest/host/a/b.html" gives "dest/host/a/".
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// From the last "." of the last segment, dot included.
std::string ExtensionOf(const std::string& name)
{
    // Whichever of "." or "/" comes last decides: "dir/file.tar.gz" gives ".gz", "dir/.hidden"
    // gives ".hidden", and "a.b/c" gives "" because the "/" comes after the dot.
    size_t dot = name.find_last_of("./");
    return dot == std::string::npos || name[dot] != '.' ? std::string() : name.substr(dot);
}

// The host list with each name beyond ASCII in the ASCII form addresses' hosts have, label by
// label so that a mask's "*" and "?" stay; a label IDNA refuses is kept as written.
std::string AsciiHostList(const std::string& list)
{
    // A list with no byte at or above 0x80 is returned unchanged, without being split and rebuilt.
    if (std::none_of(list.begin(), list.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return list;
    std::string out;
    for (const std::string& item : SplitCommaList(list)) {
        size_t start = 0;
        // Using "<=" gives one pass even for an empty item and gives an empty final label after a
        // trailing dot, so "a." is rebuilt as "a.".
        while (start <= item.size()) {
            size_t end = item.find('.', start);
            if (end == std::string::npos)
                end = item.size();
            const std::string_view label = std::string_view(item).substr(start, end - start);
            std::string ascii;
            // A label holding "*" or "?" is never converted, so "bücher.*.de" keeps "*" and
            // converts only its first label when IDNA accepts it.
            const bool mask = label.find_first_of("*?") != std::string_view::npos;
            out += !mask && HostNeedsConversion(label) && ToAsciiHostName(label, ascii) ? std::string_view(ascii) : label;
            if (end < item.size())
                out += '.';
            start = end + 1;
        }
        out += ',';
    }
    return out;
}

// The file lies in hostFolder ("dest/host") or in the folder of that host on another port
// ("dest/host+8080"); any file does when hostFolder is empty.
bool InHostFolderOnAnyPort(const std::string& file, const std::string& hostFolder)
{
    if (!StartsWith(file, hostFolder))
        return false;
    size_t i = hostFolder.size();
    // Example with hostFolder "dest/host": "dest/host/a.html" passes at once, "dest/host+8080/a"
    // passes once the digits are followed by "/", and "dest/hostile/x", "dest/host+/x" and the
    // bare "dest/host" fail.
    if (hostFolder.empty() || (i < file.size() && file[i] == '/'))
        return true;
    if (i >= file.size() || file[i] != '+')
        return false;
    const size_t digits = ++i;
    while (i < file.size() && file[i] >= '0' && file[i] <= '9')
        ++i;
    return i > digits && i < file.size() && file[i] == '/';
}

// The name lies below the folder and no "." or ".." segment leads out of it.
bool LiesInFolder(const std::string& name, const std::string& folder)
{
    const std::string prefix = WithSlash(folder);
    // The name must be longer than the prefix, so the destination folder itself, "dest/", is
    // refused.
    if (name.size() <= prefix.size() || !StartsWith(name, prefix))
        return false;
    size_t start = prefix.size();
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view segment(name.data() + start, end - start);
        // Only "." and ".." segments are refused, so "dest/a//b" passes and "dest/a/../../etc"
        // does not.
        if (segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// An extension list as the extensions it is compared with, which begin with their dot: an item
// written without one ("zip") stands for the same extension as ".zip". An item that begins with
// "*" matches the dot already.
std::string ExtensionsWithDots(const std::string& list)
{
    std::string items;
    for (const std::string& item : SplitCommaList(list)) {
        if (!items.empty())
            items += ',';
        // Example: "zip,.gz,*tar" becomes ".zip,.gz,*tar".
        if (item.front() != '.' && item.front() != '*')
            items += '.';
        items += item;
    }
    return items;
}

bool AllowsAuthentication(const TCopyJob& job)
{
    return job.DownloadOptions.AllowAuthentication;
}

bool AddsFileExtensions(const TCopyJob& job)
{
    return job.DownloadOptions.AddFileExtensions;
}

}  // namespace

TDownloadFilter::TDownloadFilter()
    : startTime_(std::chrono::steady_clock::now())
{
}

TDownloadFilter::~TDownloadFilter() = default;

void TDownloadFilter::LoadJob(const TCopyJob& job, bool resetCounters, bool computeFolders)
{
    std::lock_guard<std::mutex> guard(lock_);
    // job_ is assigned first because PrepareLists and ComputeFoldersLocked read it, and
    // PrepareLists sets destinationPath_, which LocalFolderOf needs before the folders can be
    // computed.
    job_.Assign(job);
    PrepareLists();
    if (computeFolders)
        ComputeFoldersLocked();
    if (resetCounters) {
        // startLogin_ is taken from the job as loaded, and SetStartURL does not change it, so
        // credentials stay those of the original start after a redirect.
        startLogin_.Assign(job.StartingWebAddress);
        startTime_ = std::chrono::steady_clock::now();
        byteTotal_ = 0;
        reservedBytes_ = 0;
        fileCount_ = 0;
    }
}

void TDownloadFilter::PrepareLists()
{
    // The purpose decides how the list is used: 1 refuses values the list lacks, 2 refuses values
    // it holds, and any other value refuses nothing.
    addresses_ = {TCSVMaskList(job_.AddressStrings), job_.AddressStringsPurpose};
    hosts_ = {TCSVMaskList(AsciiHostList(job_.Hosts)), job_.HostsPurpose};
    extensions_ = {TCSVMaskList(ExtensionsWithDots(job_.Extensions)), job_.ExtensionsPurpose};
    types_ = {TCSVMaskList(job_.Types), job_.TypesPurpose};
    destinationPath_ = job_.GetDestinationPath();
}

void TDownloadFilter::SetStartURL(const TURL& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    job_.StartingWebAddress.Assign(address);
    // The location rule then judges against the folders of the redirected start.
    ComputeFoldersLocked();
}

void TDownloadFilter::ComputeRestrictionFolders()
{
    std::lock_guard<std::mutex> guard(lock_);
    ComputeFoldersLocked();
}

std::string TDownloadFilter::LocalFolderOf(const TURL& address) const
{
    // This passes true where MapURLToLocalFile passes the job's RecreateFolderStructure, so the
    // folder follows the address's path even when the job writes a flat copy.
    const std::string name =
        address.URLToLocalFileName(destinationPath_, true, job_.AssumeWWWWhenNoThirdLevelDomain);
    return FolderPart(name);
}

void TDownloadFilter::ComputeFoldersLocked()
{
    startFolder_ = LocalFolderOf(job_.StartingWebAddress);
    TURL root;
    // siteRootFolder_ is left empty when "/home" cannot be resolved against the start.
    if (root.SetRelativeURL("/home", job_.StartingWebAddress))
        siteRootFolder_ = LocalFolderOf(root);
    else
        siteRootFolder_.clear();
    // The starting host's folder without a port: the same server is the same host on any port.
    TURL host;
    siteHostFolder_.clear();
    // The network-path reference "//host/" keeps the start's scheme but carries no port, so the
    // folder is that of the host on its default port.
    if (host.SetRelativeURL("//" + job_.StartingWebAddress.GetHostName() + "/", job_.StartingWebAddress)) {
        siteHostFolder_ = LocalFolderOf(host);
        if (!siteHostFolder_.empty())
            siteHostFolder_.pop_back();
    }
}

void TDownloadFilter::AddDownloadedBytes(int64_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    // This adds to the total directly, outside any reservation.
    byteTotal_ += count;
}

void TDownloadFilter::IncrementFileCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++fileCount_;
}

void TDownloadFilter::DecrementFileCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    --fileCount_;
}

bool TDownloadFilter::IsJobTimeOver()
{
    std::lock_guard<std::mutex> guard(lock_);
    return IsJobTimeOverLocked();
}

bool TDownloadFilter::IsJobTimeOverLocked() const
{
    // -1 means no time limit.
    if (job_.MaxSecondsForAllDownloads == -1)
        return false;
    const auto elapsed = std::chrono::steady_clock::now() - startTime_;
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Elapsed time is rounded up to whole seconds, so with a limit of 10 the job is over at 9.001
    // s, and with a limit of 0 it is over at once.
    const int64_t secondsRoundedUp = (ms + 999) / 1000;
    return secondsRoundedUp >= job_.MaxSecondsForAllDownloads;
}

bool TDownloadFilter::RefusedByEquals(const TPreparedList& list, const std::string& value)
{
    // Values are passed through MemberEquals here and through MemberFoundIn in RefusedByFoundIn,
    // with the same purposes.
    if (list.purpose == 1)
        return !list.items.MemberEquals(value);
    if (list.purpose == 2)
        return list.items.MemberEquals(value);
    return false;
}

bool TDownloadFilter::RefusedByFoundIn(const TPreparedList& list, const std::string& value)
{
    if (list.purpose == 1)
        return !list.items.MemberFoundIn(value);
    if (list.purpose == 2)
        return list.items.MemberFoundIn(value);
    return false;
}

uint8_t TDownloadFilter::CheckURLBeforeDownload(const TURL& address, int32_t depth)
{
    std::lock_guard<std::mutex> guard(lock_);
    return CheckBeforeLocked(address, depth);
}

uint8_t TDownloadFilter::CheckAddressRules(const TURL& address, int32_t depth)
{
    std::lock_guard<std::mutex> guard(lock_);
    return CheckAddressRulesLocked(address, depth);
}

uint8_t TDownloadFilter::CheckAddressRulesLocked(const TURL& address, int32_t depth) const
{
    if (depth < 0)
        return FILTER_ACCEPTED;  // the starting address
    if (RefusedByFoundIn(addresses_, address.GetURL(false, true, false, true, true)))
        return FILTER_ADDRESS;
    if (RefusedByEquals(hosts_, address.GetHostName()))
        return FILTER_HOST;
    // Extensions were given leading dots by ExtensionsWithDots, so a list item matches the form in
    // which GetPathExtension is compared.
    if (RefusedByEquals(extensions_, address.GetPathExtension()))
        return FILTER_EXTENSION;
    if (!job_.SaveQueryResults && !address.GetExtraInfo().empty())
        return FILTER_QUERY;
    return FILTER_ACCEPTED;
}

uint8_t TDownloadFilter::CheckBeforeLocked(const TURL& address, int32_t depth) const
{
    // The address rules come first, so an address refused both by a list and by the file count
    // reports the list's code.
    if (const uint8_t refused = CheckAddressRulesLocked(address, depth); refused != FILTER_ACCEPTED)
        return refused;
    if (job_.MaxFileCount != -1 && fileCount_ >= job_.MaxFileCount)
        return FILTER_FILE_COUNT;
    const int32_t scheme = address.GetScheme();
    // The scheme of the job's own starting address is always allowed for the job.
    const bool allowed = (scheme == usFTP && job_.DownloadFTP) || (scheme == usHTTP && job_.DownloadHTTP) ||
                         (scheme == usHTTPS && job_.DownloadHTTPS) ||
                         (address.IsDownloadableScheme() && job_.StartingWebAddress.IsValid() &&
                          scheme == job_.StartingWebAddress.GetScheme());
    if (!allowed)
        return FILTER_PROTOCOL;
    // A negative depth never exceeds MaxDistance, but the file count, scheme and time rules still
    // apply to the start.
    if (job_.MaxDistance != -1 && depth > job_.MaxDistance)
        return FILTER_DEPTH;
    if (IsJobTimeOverLocked())
        return FILTER_JOB_TIME;
    return FILTER_ACCEPTED;
}

bool TDownloadFilter::IsOutsideLocation(const TURL& address, const std::string& mimeType) const
{
    // With the rule for web pages only, a response that is not HTML is never outside.
    if (!address.IsHTML(mimeType) && job_.RestrictLocationOfWebPagesOnly)
        return false;
    switch (job_.RestrictLocation) {
    case 1:
        // Rule 1 is a folder prefix: with startFolder_ "dest/host/docs/", "dest/host/docs/img/" is
        // inside but "dest/host/doc/" is not.
        return !StartsWith(LocalFolderOf(address), startFolder_);
    case 2:
        // Rule 2 compares host names ignoring case, and ignores port and scheme.
        return !SameTextIgnoringCase(address.GetHostName(), job_.StartingWebAddress.GetHostName());
    default:
        return false;
    }
}

bool TDownloadFilter::IsOnStartServer(const TURL& address) const
{
    const TURL& start = job_.StartingWebAddress;
    // Unlike rule 2, the port and scheme must match as well.
    return address.GetScheme() == start.GetScheme() && address.GetPort() == start.GetPort() &&
           SameTextIgnoringCase(address.GetHostName(), start.GetHostName());
}

uint8_t TDownloadFilter::CheckLocationBeforeRequest(const TURL& address, int32_t depth, bool pageLink)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (depth < 0 || (job_.RestrictLocation != 1 && job_.RestrictLocation != 2) || IsOnStartServer(address))
        return FILTER_ACCEPTED;
    // Links that are not pages, and page links whose extension is not a page's, are left to be
    // judged on their answer.
    if (job_.RestrictLocationOfWebPagesOnly && (!pageLink || IsNonPageEnding(address.GetPathExtension())))
        return FILTER_ACCEPTED;
    // "text/html" is passed so that the pages-only test in IsOutsideLocation cannot let the
    // address through.
    return IsOutsideLocation(address, "text/html") ? FILTER_LOCATION : FILTER_ACCEPTED;
}

uint8_t TDownloadFilter::CheckDownloadAfterResponse(const TURL& address, const std::string& mimeType, int32_t depth,
                                                     int64_t size)
{
    std::lock_guard<std::mutex> guard(lock_);
    return CheckAfterLocked(address, mimeType, depth, size);
}

uint8_t TDownloadFilter::CheckAfterLocked(const TURL& address, const std::string& mimeType, int32_t depth,
                                           int64_t size) const
{
    // The before-request checks run again, so the file count, depth and time limit are judged as
    // they stand when the answer arrives.
    const uint8_t before = CheckBeforeLocked(address, depth);
    if (before != FILTER_ACCEPTED)
        return before;
    if (IsOutsideLocation(address, mimeType))
        return FILTER_LOCATION;
    if (depth >= 0) {
        // Size rules skip the starting address, and an unknown size of 0 skips the per-file
        // limits.
        if (size != 0 && ((job_.MinFileSize != -1 && size < job_.MinFileSize) ||
                          (job_.MaxFileSize != -1 && size > job_.MaxFileSize)))
            return FILTER_FILE_SIZE;
        // The job-size check counts reserved bytes, so with a limit of 100, a total of 60 and 30
        // reserved, a file of 20 is refused (110 > 100).
        if (job_.MaxJobDownloadSize != -1 && byteTotal_ + reservedBytes_ + size > job_.MaxJobDownloadSize)
            return FILTER_JOB_SIZE;
        if (RefusedByEquals(types_, std::string(MediaTypeOf(mimeType))))
            return FILTER_MIME_TYPE;
    }
    // The credentials rule applies at every depth, the starting address included.
    if (!AllowsAuthentication(job_) && !address.IsUserInfoEmpty())
        return FILTER_PASSWORD;
    return FILTER_ACCEPTED;
}

uint8_t TDownloadFilter::AcceptDownloadAfterResponse(const TURL& address, const std::string& mimeType, int32_t depth,
                                                      int64_t size)
{
    std::lock_guard<std::mutex> guard(lock_);
    const uint8_t code = CheckAfterLocked(address, mimeType, depth, size);
    if (code == FILTER_ACCEPTED) {
        ++fileCount_;
        // The reservation is the announced size, which may be 0, and ReserveReceivedBytes raises
        // it later.
        reservedBytes_ += size;
    }
    return code;
}

uint8_t TDownloadFilter::ReserveReceivedBytes(int64_t& reserved, int64_t received, int32_t depth)
{
    const bool start = depth < 0;
    // The caller owns reserved, so a body still within its reservation returns without locking,
    // but the start always takes the lock for the ceiling test.
    if (received <= reserved && !start)
        return FILTER_ACCEPTED;
    std::lock_guard<std::mutex> guard(lock_);
    if (start && received > startPageCeiling_)
        return FILTER_FILE_SIZE;
    if (received <= reserved)
        return FILTER_ACCEPTED;
    // Example: with reserved 1000 and received 1500, 1500 is checked against MaxFileSize and 500
    // more against the job limit; on success reservedBytes_ grows by 500 and reserved becomes
    // 1500.
    const int64_t more = received - reserved;
    if (!start && job_.MaxFileSize != -1 && received > job_.MaxFileSize)
        return FILTER_FILE_SIZE;
    if (!start && job_.MaxJobDownloadSize != -1 && byteTotal_ + reservedBytes_ + more > job_.MaxJobDownloadSize)
        return FILTER_JOB_SIZE;
    reservedBytes_ += more;
    reserved = received;
    return FILTER_ACCEPTED;
}

uint8_t TDownloadFilter::CheckDecodedSize(int64_t size, int32_t depth)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only the minimum is applied here, and the starting address always passes.
    return depth >= 0 && job_.MinFileSize != -1 && size < job_.MinFileSize ? FILTER_FILE_SIZE : FILTER_ACCEPTED;
}

void TDownloadFilter::SetStartPageCeiling(int64_t bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    startPageCeiling_ = bytes;
}

void TDownloadFilter::EndAcceptedDownload(int64_t acceptedSize, int64_t bytesWritten, bool kept)
{
    std::lock_guard<std::mutex> guard(lock_);
    // reservedBytes_ returns to balance only when acceptedSize is everything reserved for the
    // file, meaning the caller's final reserved value.
    reservedBytes_ -= acceptedSize;
    if (kept)
        byteTotal_ += bytesWritten;
    else
        --fileCount_;
}

uint8_t TDownloadFilter::CheckLocalFileForParsing(const std::string& localFile, int32_t depth, bool isWebPage)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The local name stands in for the address in the address and extension lists, and the host
    // and type lists are not consulted here.
    if (RefusedByFoundIn(addresses_, localFile))
        return FILTER_ADDRESS;
    if (RefusedByEquals(extensions_, ExtensionOf(localFile)))
        return FILTER_EXTENSION;
    if (job_.MaxDistance != -1 && depth > job_.MaxDistance)
        return FILTER_DEPTH;
    if (!isWebPage && job_.RestrictLocationOfWebPagesOnly)
        return FILTER_ACCEPTED;
    // Local names keep the letter case of their addresses' paths: compared byte for byte.
    if (job_.RestrictLocation == 1 && !StartsWith(localFile, startFolder_))
        return FILTER_LOCATION;
    // Rule 2 accepts the start host's folder on any port, such as "dest/host+8080/...".
    if (job_.RestrictLocation == 2 && !InHostFolderOnAnyPort(localFile, siteHostFolder_))
        return FILTER_LOCATION;
    return FILTER_ACCEPTED;
}

uint8_t TDownloadFilter::MapURLToLocalFile(const TURL& address, const std::string& mimeType, std::string& fileName)
{
    std::lock_guard<std::mutex> guard(lock_);
    fileName = address.URLToLocalFileName(destinationPath_, job_.RecreateFolderStructure,
                                          job_.AssumeWWWWhenNoThirdLevelDomain);
    if (fileName.empty()) {
        // Addresses with a file name whose name would be unsafe are refused; others have none.
        const bool refused = address.GetScheme() == usFile || address.IsDownloadableScheme();
        return refused ? FILTER_LOCATION : FILTER_ACCEPTED;
    }
    if (AddsFileExtensions(job_))
        fileName = AddExtensionForMIMEType(fileName, mimeType);
    if (!LiesInFolder(fileName, destinationPath_)) {
        fileName.clear();
        return FILTER_LOCATION;
    }
    return FILTER_ACCEPTED;
}

bool TDownloadFilter::FindStartAddressLogin(const TURL& address, std::string& username, std::string& password)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The scheme, port and host must all match the start as it was loaded, with the host compared
    // ignoring case.
    if (!AllowsAuthentication(job_) || !startLogin_.IsValid() || startLogin_.GetUserName().empty() ||
        !address.IsValid() || address.GetScheme() != startLogin_.GetScheme() ||
        address.GetPort() != startLogin_.GetPort() ||
        !SameTextIgnoringCase(address.GetHostName(), startLogin_.GetHostName()))
        return false;
    username = startLogin_.GetUserName();
    password = startLogin_.GetPassword();
    return true;
}

void TDownloadFilter::LoadCopyIndex()
{
    // The cache is cleared before it is marked in use, so FileStatus never hands out the previous
    // job's entries.
    fileStatus_.Clear();
    fileStatusInUse_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    copyIndex_.Load(destinationPath_);
}

void TDownloadFilter::EndFileStatus()
{
    // The flag is cleared before the entries, so FileStatus stops returning the cache before it is
    // emptied.
    fileStatusInUse_ = false;
    fileStatus_.Clear();
}

bool TDownloadFilter::SaveCopyIndex()
{
    std::lock_guard<std::mutex> guard(lock_);
    return copyIndex_.Save();
}

bool TDownloadFilter::FindInCopy(const TURL& address, TCopyIndexEntry& entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<TCopyIndexEntry> found = copyIndex_.FindAddress(address);
    // An entry whose file lies outside the current destination path is not returned.
    if (!found || found->localName.compare(0, destinationPath_.size(), destinationPath_) != 0)
        return false;
    entry = std::move(*found);
    return true;
}

std::string TDownloadFilter::NameKeepingCharactersLocked(const TURL& address, const std::string& mimeType) const
{
    std::string name = address.LocalNameKeepingCharacters(job_.RecreateFolderStructure);
    return AddsFileExtensions(job_) ? AddExtensionForMIMEType(name, mimeType) : name;
}

bool TDownloadFilter::ShareLocalFile(const TURL& a, const std::string& mimeA, const TURL& b, const std::string& mimeB)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The two names are compared after extensions for the given types are added.
    return NameKeepingCharactersLocked(a, mimeA) == NameKeepingCharactersLocked(b, mimeB);
}

bool TDownloadFilter::LocalFileRecordedForOther(const std::string& localName, const TURL& address,
                                                const std::string& mimeType)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (copyIndex_.Count() == 0)
        return false;
    const std::optional<TCopyIndexEntry> entry = copyIndex_.FindLocalFile(localName);
    TURL other;
    // An entry whose address cannot be parsed, or whose list key equals this address's key, does
    // not count as another address.
    if (!entry || !other.SetFullURL(entry->address) ||
        TSpiderObjectList::KeyOf(other) == TSpiderObjectList::KeyOf(address))
        return false;
    return NameKeepingCharactersLocked(other, entry->mimeType) != NameKeepingCharactersLocked(address, mimeType);
}

void TDownloadFilter::RecordInCopy(const TURL& address, const std::string& localName, const std::string& mimeType,
                                   const std::string& lastModified, const std::string& etag, bool fetched)
{
    std::lock_guard<std::mutex> guard(lock_);
    copyIndex_.Record(address, localName, mimeType, lastModified, etag, fetched);
}

bool TDownloadFilter::AddressOfLocalFile(const std::string& localName, const std::string& pageFile,
                                         const TURL& pageURL, TURL& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (const std::optional<TCopyIndexEntry> entry = copyIndex_.FindLocalFile(localName))
        return address.SetFullURL(entry->address);
    // The index is tried first; the path-based fallback needs the folder layout, a downloadable
    // page scheme, and both files inside the destination.
    if (!job_.RecreateFolderStructure || !pageURL.IsDownloadableScheme() ||
        !LiesInFolder(localName, destinationPath_) || !LiesInFolder(pageFile, destinationPath_))
        return false;
    // The host folder is the first component below the destination.
    const size_t hostStart = WithSlash(destinationPath_).size();
    const size_t hostEnd = pageFile.find('/', hostStart);
    if (hostEnd == std::string::npos || localName.compare(0, hostEnd + 1, pageFile, 0, hostEnd + 1) != 0)
        return false;
    // The relative link from the page to the file is resolved as an address path against pageURL.
    return address.SetRelativeURL(LocalPathAsAddress(MakeRelativeLink(pageFile, localName)), pageURL) &&
           address.IsDownloadableScheme();
}

uint64_t TDownloadFilter::LocalNamesChanges()
{
    std::lock_guard<std::mutex> guard(lock_);
    return copyIndex_.NameChanges();
}

bool TDownloadFilter::IsFileOfCopy(const std::string& path, TFileStamp* stamp)
{
    // Downloads running now may make the file or its folders: only folders known to exist are
    // taken from what the job knows, the rest is asked of the disk.
    if (fileStatusInUse_)
        return PlainFileBelowFolder(
            DestinationPath(), path, [this](const std::string& name) { return fileStatus_.FolderKind(name); }, stamp);
    return PlainFileBelowFolder(DestinationPath(), path, stamp);
}

bool TDownloadFilter::IsKnownFileOfCopy(const std::string& path)
{
    if (fileStatusInUse_)
        return fileStatus_.PlainFileBelowFolder(DestinationPath(), path);
    return IsFileOfCopy(path);
}

bool TDownloadFilter::CSVMemberFoundInString(const std::string& value, const std::string& list)
{
    // Each call builds a new list and reads no state of the filter.
    return TCSVMaskList(list).MemberFoundIn(value);
}

bool TDownloadFilter::CSVMemberEqualsString(const std::string& value, const std::string& list)
{
    return TCSVMaskList(list).MemberEquals(value);
}

int64_t TDownloadFilter::ByteTotal()
{
    std::lock_guard<std::mutex> guard(lock_);
    return byteTotal_;
}

int32_t TDownloadFilter::FileCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return fileCount_;
}

// These getters return copies taken under the lock.
std::string TDownloadFilter::StartFolder()
{
    std::lock_guard<std::mutex> guard(lock_);
    return startFolder_;
}

std::string TDownloadFilter::DestinationPath()
{
    std::lock_guard<std::mutex> guard(lock_);
    return destinationPath_;
}

std::string TDownloadFilter::SiteRootFolder()
{
    std::lock_guard<std::mutex> guard(lock_);
    return siteRootFolder_;
}
