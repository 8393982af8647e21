/*
 * Keeps, for one copy's destination folder, a table that ties each fetched address to the file it
 * was saved as, with its MIME type and the Last-Modified and entity-tag values the server sent,
 * and reads and writes that table as a tab-separated text file. Load reads the index (or one under
 * the older file name) and checks every line before any is used. Record adds or replaces entries
 * during a job, FindAddress and FindLocalFile look them up from either side, and Save writes back
 * the entries that still point at a plain file. Entries live as whole text lines in entries_,
 * keyed by their address with scheme and host compared without case. byName_ holds pointers into
 * those lines keyed by their file name, so a line must leave byName_ before it leaves entries_.
 */
#include "engine/crawl/CopyIndex.h"

#include "platform/TextUtils.h"
#include "engine/services/AppTraceLog.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "engine/job/URLType.h"
#include "platform/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <vector>

namespace {

// An entity tag without its weakness mark.
std::string_view WithoutWeakness(std::string_view etag)
{
    // Only a leading "W/" is cut: W/"x" gives "x", while "x" and an empty tag come back as they
    // are.
    return etag.substr(0, 2) == "W/" ? etag.substr(2) : etag;
}

const char* const kUnit = "CopyIndex";
constexpr std::string_view kHeader = kCopyIndexHeader;
// The last line is "end", a tab and the number of entries, so a file that was cut short can be
// told from a whole one.
constexpr std::string_view kEnd = "end\t";
// The largest index file that is read: 512 << 20 bytes, that is 512 MiB. A larger file is reported
// as too large and is not used.
constexpr int64_t kMaxIndexBytes = int64_t{512} << 20;
// Each line holds five tab-separated fields: the address, the file's name relative to the
// destination, the MIME type, the Last-Modified value and the entity tag.
constexpr size_t kFields = 5;

// A relative name that stays in the folder: no leading "/", no empty, "." or ".." segment.
bool IsSafeRelativeName(std::string_view name)
{
    // A trailing "/" is refused as well, so the name always ends in a file name and never names a
    // folder.
    return !name.empty() && name.front() != '/' && name.back() != '/' && HasOnlyPlainSegments(name);
}

bool SplitFields(std::string_view line, std::array<std::string_view, kFields>& fields)
{
    // Succeeds only for exactly kFields fields: every field but the last must end at a tab, and
    // the last must contain none. "a\tb\tc\td\te" passes. "a\tb" fails when the third field finds
    // no tab, and six fields fail because the fifth still finds one.
    size_t start = 0;
    for (size_t i = 0; i < kFields; ++i) {
        const size_t tab = line.find('\t', start);
        const bool last = i + 1 == kFields;
        if (last != (tab == std::string_view::npos))
            return false;
        fields[i] = line.substr(start, last ? std::string_view::npos : tab - start);
        start = tab + 1;
    }
    return true;
}

bool IsValidator(std::string_view value)
{
    // kMaxValidator caps a stored Last-Modified or entity-tag value. IsStorable keeps control
    // characters, and so tabs and line ends, out of the line.
    return value.size() <= TCopyIndex::kMaxValidator && TCopyIndex::IsStorable(value);
}

// A field of an entry's line (a value without tabs is its own field 0).
std::string_view Field(std::string_view line, size_t index)
{
    // Counts tabs up to the wanted field. A line with fewer fields gives an empty view, not an
    // error.
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            return {};
        start = tab + 1;
    }
    const size_t end = line.find('\t', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Where an address's scheme and host end, as TSpiderObjectList::KeyOf folds them.
size_t FoldedLength(std::string_view address)
{
    const size_t authority = address.find("://");
    const size_t pathStart = authority == std::string_view::npos ? 0 : address.find('/', authority + 3);
    return pathStart == std::string_view::npos ? address.size() : pathStart;
}

}  // namespace

size_t TCopyIndex::TByAddress::operator()(std::string_view line) const noexcept
{
    // Only the address field is hashed, so a whole stored line and a bare address hash alike, and
    // either can be looked up with the other.
    const std::string_view address = Field(line, 0);
    const size_t folded = FoldedLength(address);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < address.size(); ++i) {
        // The part up to FoldedLength is lowercased before hashing, so addresses that differ only
        // in the case of scheme or host land in the same bucket, as the equality below needs.
        hash ^= static_cast<unsigned char>(i < folded ? AsciiLower(address[i]) : address[i]);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool TCopyIndex::TByAddress::operator()(std::string_view a, std::string_view b) const noexcept
{
    a = Field(a, 0);
    b = Field(b, 0);
    // Folding changes no lengths, so unequal sizes can never match. Equal ones are compared
    // position by position: case-insensitively up to the folded length, exactly after it.
    if (a.size() != b.size())
        return false;
    const size_t folded = FoldedLength(a);
    for (size_t i = 0; i < a.size(); ++i)
        if (i < folded ? AsciiLower(a[i]) != AsciiLower(b[i]) : a[i] != b[i])
            return false;
    return true;
}

size_t TCopyIndex::TByName::operator()(std::string_view name) const noexcept
{
    // Names hash as plain strings: their case matters, unlike the host's.
    return std::hash<std::string_view>()(name);
}

size_t TCopyIndex::TByName::operator()(const std::string* line) const noexcept
{
    // A stored pointer hashes as the name in its line's second field. With the mixed overloads
    // below, byName_ can then be searched with a bare name.
    return (*this)(Field(*line, 1));
}

bool TCopyIndex::TByName::operator()(const std::string* a, const std::string* b) const noexcept
{
    return Field(*a, 1) == Field(*b, 1);
}

bool TCopyIndex::TByName::operator()(std::string_view name, const std::string* line) const noexcept
{
    return name == Field(*line, 1);
}

bool TCopyIndex::TByName::operator()(const std::string* line, std::string_view name) const noexcept
{
    return name == Field(*line, 1);
}

bool TCopyIndex::IsStorable(std::string_view value)
{
    // Refuses every byte below 0x20 and DEL: a tab or line end inside a value would split the
    // line, or the file's lines, when the index is read back.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string TCopyIndex::Path() const
{
    return destination_ + "/" + kFileName;
}

void TCopyIndex::Clear()
{
    // byName_ points into entries_, so it is emptied first.
    byName_.clear();
    entries_.clear();
    // Counted as a change of names, since every file loses the address that named it.
    ++nameChanges_;
    hadFile_ = false;
    fromOlderFile_ = false;
    changed_ = false;
}

bool TCopyIndex::Load(const std::string& destination)
{
    Clear();
    destination_ = destination;
    // Clear keeps destination_. With an empty destination nothing is looked for, and the index
    // stays empty.
    if (destination_.empty())
        return false;
    struct stat st {};
    // An index that exists, or whose existence cannot be told (any error but ENOENT), is read
    // under the current name. The older name is tried only when the current file is surely absent.
    if (::lstat(Path().c_str(), &st) == 0 || errno != ENOENT)
        return LoadFrom(Path());
    // A copy made by an older version keeps its index under the older name. Only a file that
    // reads as the index of this very folder is taken (and later removed) under it.
    const std::string older = destination_ + "/" + kOlderFileName;
    // PlainFileStamp also keeps the older file's stamp in olderStamp_, which Save compares before
    // it removes that file.
    if (!PlainFileStamp(older, olderStamp_) || !LoadFrom(older)) {
        // Clear also resets hadFile_, so an older file that failed to load does not count as an
        // index that existed.
        Clear();
        destination_ = destination;
        return false;
    }
    fromOlderFile_ = true;
    // Marked changed so that Save writes the index under the current name even if nothing else
    // changes, and then removes the older file.
    changed_ = true;
    return true;
}

bool TCopyIndex::LoadFrom(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;  // a copy without an index: every file is asked about afresh
    // From here on a file exists. Even a bad one must be replaced, and Save learns this from
    // hadFile_.
    hadFile_ = true;
    std::string problem;
    std::string text;
    // lstat does not follow links, so a symbolic link at the index's name is reported as not a
    // plain file.
    if (!S_ISREG(st.st_mode))
        problem = "not a plain file";
    else if (st.st_size > kMaxIndexBytes)
        problem = "too large (" + std::to_string(st.st_size) + " bytes)";
    else if (!ReadWholeFile(path, text, SIZE_MAX, false))
        problem = "unreadable";
    if (problem.empty() && Parse(text, problem))
        return true;
    changed_ = true;  // written anew when the job ends
    // A partly parsed file leaves entries behind, so both tables are emptied before the warning.
    byName_.clear();
    entries_.clear();
    LogEvent(etWarning, "Copy index " + path + " " + problem + ": not used, files are asked about afresh", "Load",
             kUnit);
    return false;
}

bool TCopyIndex::Parse(const std::string& text, std::string& problem)
{
    // The first line is the header constant followed by this destination, so an index written for
    // another folder is refused.
    const std::string header = std::string(kHeader) + destination_ + "\n";
    if (text.compare(0, header.size(), header) != 0) {
        // Telling the two cases apart only chooses the reason that is logged.
        const bool ours = text.compare(0, kHeader.size(), kHeader) == 0;
        problem = ours ? "made for another folder" : "damaged (no header)";
        return false;
    }
    size_t pos = header.size();
    size_t lineNumber = 1;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        ++lineNumber;
        // Every line must end in a newline. A last line without one means the write was cut short.
        if (end == std::string::npos) {
            problem = "truncated (line " + std::to_string(lineNumber) + ")";
            return false;
        }
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (line.compare(0, kEnd.size(), kEnd) == 0) {
            size_t count = 0;
            const std::string_view digits = line.substr(kEnd.size());
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
            // The end line must hold only decimal digits, match the number of entries read and be
            // the file's last bytes. With three entries, "end\t3\n" at the very end passes, while
            // "end\t2\n", or any byte after the end line, fails.
            if (ec != std::errc() || ptr != digits.data() + digits.size() || count != entries_.size() ||
                pos != text.size()) {
                problem = "damaged (line " + std::to_string(lineNumber) + ")";
                return false;
            }
            return true;
        }
        if (!AddParsed(line, problem)) {
            problem += " (line " + std::to_string(lineNumber) + ")";
            return false;
        }
    }
    // The text ran out without an end line.
    problem = "truncated (no end line)";
    return false;
}

bool TCopyIndex::AddParsed(std::string_view line, std::string& problem)
{
    std::array<std::string_view, kFields> f;
    // The four stored fields are checked before the address. The name must stay below the folder,
    // the MIME type and validators must be storable, and the validators no longer than
    // kMaxValidator.
    if (!SplitFields(line, f) || !IsSafeRelativeName(f[1]) || !IsStorable(f[1]) || !IsStorable(f[2]) ||
        !IsValidator(f[3]) || !IsValidator(f[4])) {
        problem = "damaged";
        return false;
    }
    TURL address;
    // The address must parse, use a scheme the crawler downloads, and carry neither user info nor
    // a fragment, as Record never stores them.
    if (!address.SetFullURL(f[0]) || !address.IsDownloadableScheme() || !address.IsUserInfoEmpty() ||
        !address.GetFragment().empty()) {
        problem = "damaged (an unusable address)";
        return false;
    }
    // Stored in the form the address is looked up by.
    std::string entry = address.GetURLWithoutUserInfo();
    // Entries are keyed by the re-formed address. Two lines whose addresses differ only in the
    // case of scheme or host therefore count as one address, and the whole file is refused.
    if (entry.find('\t') != std::string::npos || entries_.count(std::string_view(entry)) != 0) {
        problem = "damaged (an address twice)";
        return false;
    }
    // f[0] starts the line, so this appends the rest from its first tab. The re-formed address
    // replaces the one as written.
    entry.append(line.substr(f[0].size()));
    Put(std::move(entry));
    return true;
}

void TCopyIndex::Put(std::string line)
{
    // Replaces any entry for the same address with the new line, while keeping byName_ pointing
    // only at live lines.
    const auto found = entries_.find(std::string_view(line));
    bool keepsName = false;  // the address named its file before and names the same one now
    if (found != entries_.end()) {
        const auto named = byName_.find(Field(*found, 1));
        // Only the entry that byName_ points at is unlinked. If a later entry has taken over its
        // file, that entry keeps naming it.
        if (named != byName_.end() && *named == &*found) {
            keepsName = Field(*found, 1) == Field(line, 1);
            if (!keepsName)
                ++nameChanges_;
            // Removed from byName_ before the line is erased from entries_: the pointer would
            // otherwise dangle while byName_ is searched.
            byName_.erase(named);
        }
        entries_.erase(found);
    }
    // unordered_set is node-based, so the stored string's address stays valid across later inserts
    // and rehashes. byName_ relies on this.
    const std::string& stored = *entries_.insert(std::move(line)).first;
    // When the same address keeps the same file, the pointer moves to the new line without
    // counting a change.
    if (keepsName)
        byName_.insert(&stored);
    else
        NameFile(stored);
}

void TCopyIndex::NameFile(const std::string& line)
{
    // The last entry recorded for a file names it.
    const auto named = byName_.find(Field(line, 1));
    // nameChanges_ grows when a file gets a different naming address, or when a name is named for
    // the first time. The same line again changes nothing.
    if (named != byName_.end()) {
        if (*named == &line)
            return;
        if (Field(**named, 0) != Field(line, 0))
            ++nameChanges_;
        byName_.erase(named);
    } else {
        ++nameChanges_;
    }
    byName_.insert(&line);
}

TCopyIndexEntry TCopyIndex::EntryOf(std::string_view line) const
{
    // The stored name is relative; the entry gets the full path under destination_.
    return {std::string(Field(line, 0)), destination_ + "/" + std::string(Field(line, 1)), std::string(Field(line, 2)),
            std::string(Field(line, 3)), std::string(Field(line, 4))};
}

std::optional<TCopyIndexEntry> TCopyIndex::FindAddress(const TURL& address) const
{
    // An empty index or an invalid address answers nothing, without building the address text.
    if (entries_.empty() || !address.IsValid())
        return std::nullopt;
    const std::string text = address.GetURLWithoutUserInfo();
    // A stored address never holds a tab, so an address with one is surely not indexed.
    if (text.find('\t') != std::string::npos)
        return std::nullopt;
    const auto found = entries_.find(std::string_view(text));
    return found == entries_.end() ? std::nullopt : std::optional<TCopyIndexEntry>(EntryOf(*found));
}

std::optional<TCopyIndexEntry> TCopyIndex::FindLocalFile(const std::string& localName) const
{
    const size_t prefix = destination_.size() + 1;
    // localName must be destination_, then "/", then at least one more character. For destination
    // "/d" the prefix length is 3, and "/d/a.html" is looked up as "a.html". "/d/" and "/dx/a" are
    // not looked up.
    if (destination_.empty() || localName.size() <= prefix ||
        localName.compare(0, destination_.size(), destination_) != 0 || localName[destination_.size()] != '/')
        return std::nullopt;
    const auto named = byName_.find(std::string_view(localName).substr(prefix));
    return named == byName_.end() ? std::nullopt : std::optional<TCopyIndexEntry>(EntryOf(**named));
}

void TCopyIndex::Record(const TURL& address, const std::string& localName, const std::string& mimeType,
                        const std::string& lastModified, const std::string& etag, bool fetched)
{
    const std::string prefix = destination_ + "/";
    // Records nothing, silently, for what the index could not store or read back: no folder, an
    // invalid address or one outside the downloadable schemes, a file not below the destination,
    // or a name IsSafeRelativeName or IsStorable refuses.
    if (destination_.empty() || !address.IsValid() || !address.IsDownloadableScheme() ||
        localName.compare(0, prefix.size(), prefix) != 0 || !IsSafeRelativeName(localName.substr(prefix.size())) ||
        !IsStorable(localName))
        return;
    std::string line = address.GetURLWithoutUserInfo();
    if (!IsStorable(line))
        return;
    const std::string_view name = std::string_view(localName).substr(prefix.size());
    // A MIME type or validator that cannot be stored becomes an empty field, rather than the entry
    // being refused.
    std::string_view fields[3] = {IsStorable(mimeType) ? std::string_view(mimeType) : std::string_view(),
                                  IsValidator(lastModified) ? std::string_view(lastModified) : std::string_view(),
                                  IsValidator(etag) ? std::string_view(etag) : std::string_view()};
    const auto found = entries_.find(std::string_view(line));
    const std::string* earlier = found == entries_.end() ? nullptr : &*found;
    // When the server only confirmed the earlier copy (not fetched) under the same file name,
    // fields it did not send keep their earlier values.
    if (!fetched && earlier != nullptr && Field(*earlier, 1) == name) {
        for (size_t i = 0; i < 3; ++i)
            if (fields[i].empty())
                fields[i] = Field(*earlier, i + 2);
        // A server may confirm a copy saved from its compressed answer (W/"x") with the tag of its
        // plain one ("x"): the same version, and either tag asks about it.
        if (WithoutWeakness(fields[2]) == WithoutWeakness(Field(*earlier, 4)))
            fields[2] = Field(*earlier, 4);
    }
    // Four tabs join the five fields.
    line.reserve(line.size() + name.size() + fields[0].size() + fields[1].size() + fields[2].size() + 4);
    line += '\t';
    line += name;
    for (const std::string_view field : fields) {
        line += '\t';
        line += field;
    }
    // An unchanged line is nothing to save, but NameFile still makes this address the one that
    // names its file.
    if (earlier != nullptr && *earlier == line) {
        NameFile(*earlier);
        return;
    }
    changed_ = true;
    Put(std::move(line));
}

bool TCopyIndex::Save() const
{
    // Without a folder there is nowhere to write.
    if (destination_.empty())
        return false;
    std::vector<const std::string*> kept;
    kept.reserve(entries_.size());
    const std::string prefix = destination_ + "/";
    // Each folder of the copy is asked about once for all its files.
    std::unordered_map<std::string, uint32_t> kinds;
    // Asks FileKindNoFollow about each name only once during the whole save, and reuses the answer
    // for later files below the same folders.
    const TFileKindOf kindOf = [&kinds](const std::string& name) {
        auto [known, added] = kinds.try_emplace(name, 0);
        if (added)
            known->second = FileKindNoFollow(name);
        return known->second;
    };
    std::string file;
    for (const std::string& line : entries_) {
        file.assign(prefix).append(Field(line, 1));
        // Only entries whose file is still a plain file below the destination are written. The
        // rest drop out of the index.
        if (PlainFileBelowFolder(destination_, file, kindOf))
            kept.push_back(&line);
    }
    // Sorted by file name, so the file's order does not follow the hash table.
    std::sort(kept.begin(), kept.end(),
              [](const std::string* a, const std::string* b) { return Field(*a, 1) < Field(*b, 1); });
    // An index that says what it said before is not written again.
    if ((kept.empty() && !hadFile_) || (!changed_ && kept.size() == entries_.size()))
        return true;
    // Written a piece at a time: a large copy's index is never held whole in memory.
    const auto fill = [&](const TPieceWriter& write) {
        constexpr size_t kPiece = 64 * 1024;
        std::string piece;
        piece.reserve(kPiece + 4096);
        piece += kHeader;
        piece += destination_;
        piece += '\n';
        for (const std::string* line : kept) {
            piece += *line;
            piece += '\n';
            // A piece is handed on as soon as it reaches kPiece (64 KiB), so memory stays near one
            // piece plus one line.
            if (piece.size() >= kPiece) {
                if (!write(piece))
                    return false;
                piece.clear();
            }
        }
        // The end line carries kept.size(), the count Parse checks against the lines it read.
        piece += kEnd;
        piece += std::to_string(kept.size());
        piece += '\n';
        return write(piece);
    };
    if (AtomicWriteFileInPieces(Path(), fill, 0644)) {
        // Unless a file of the site has taken the older name meanwhile.
        const std::string older = destination_ + "/" + kOlderFileName;
        TFileStamp now;
        // The older file goes only if its stamp still matches the one it had when it was loaded. A
        // file the site saved there meanwhile differs, and it stays.
        if (fromOlderFile_ && PlainFileStamp(older, now) && now == olderStamp_)
            ::unlink(older.c_str());
        return true;
    }
    // A failed write is logged and reported as false, and the older file is not touched.
    LogAPIError("WriteFile " + Path(), "Save", kUnit);
    return false;
}
