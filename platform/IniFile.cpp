/*
 * Turns INI text into an ordered list of sections that keep every raw line, plus lower-case hash
 * indexes that point at the first section of each name and the first entry of each key. Reads go
 * through Find, which unquotes and cuts the stored raw value. Writes edit the entries and keep the
 * indexes in step, either in place or through RebuildIndexes. ToText turns the list back into CR
 * LF text, and the save calls hand it to AtomicWriteFile (temp file, fsync, rename); ReadWholeFile
 * reads regular files only, up to a byte limit, and TFileLock holds an flock on a sibling ".lock"
 * file.
 */
#include "platform/IniFile.h"

#include "platform/ErrorCodes.h"
#include "platform/TextUtils.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The value of a raw text: trimmed, one pair of surrounding quotes dropped, and cut to
// TIniFile::MaxValueLength without splitting a UTF-8 sequence. Only what is kept is copied.
std::string Unquote(const std::string& raw)
{
    // Trimming comes before the quote test, so `  "a b"  ` reads as `a b`, with its inner blank
    // kept.
    std::string_view v = TrimLineSpace(raw);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    if (v.size() > TIniFile::MaxValueLength) {
        size_t e = TIniFile::MaxValueLength;
        // A cut inside a multi-byte sequence drops the sequence's first bytes too.
        size_t lead = e;
        // Walks back over continuation bytes (10xxxxxx) to the byte that may lead the sequence the
        // cut falls in.
        while (lead > 0 && (static_cast<unsigned char>(v[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && static_cast<unsigned char>(v[lead - 1]) >= 0xC0) {
            const unsigned char c = static_cast<unsigned char>(v[lead - 1]);
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // Example with a three-byte sequence: lead byte 0xE2 at 2045 and one continuation at
            // 2046 gives lead 2046 and 2047 - 2045 = 2 < 3, so e becomes 2045. With the lead at
            // 2044 all three bytes fit and nothing more is cut.
            if (e - (lead - 1) < length)
                e = lead - 1;
        }
        v = v.substr(0, e);
    }
    return std::string(v);
}

// A line the writer could have made: blank, a comment, a [section] or a key=value.
bool LineParses(const std::string& trimmed)
{
    // Comments start with ';' or '#'. A header must end in ']', and "=x" fails because the key
    // before '=' must not be empty.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return true;
    if (trimmed.front() == '[')
        return trimmed.back() == ']';
    const size_t eq = trimmed.find('=');
    return eq != std::string::npos && eq > 0;
}

}  // namespace

// Load's result is dropped here; a caller learns of a failed read only through the thread's last
// error and an empty document.
TIniFile::TIniFile(std::string path)
{
    Load(path);
}

bool TIniFile::Load(const std::string& path)
{
    // State is reset before reading, so a failed read leaves an empty document that still carries
    // the new path for UpdateFile.
    path_ = path;
    sections_.clear();
    sectionIndex_.clear();
    parsedWhole_ = true;
    std::string text;
    if (!ReadWholeFile(path, text, MaxFileBytes)) {
        // A missing file or a missing folder counts as success with an empty document; any other
        // read failure returns False.
        return GetLastErrorCode() == errc::FileNotFound || GetLastErrorCode() == errc::PathNotFound;
    }
    Parse(text);
    return true;
}

void TIniFile::Parse(const std::string& text)
{
    sections_.clear();
    sectionIndex_.clear();
    // Slot 0 is the headerless section; it is never indexed, so no name lookup reaches it.
    sections_.push_back(Section{});  // lines before the first header
    // Set to False from the start for a NUL byte or a missing final line end; a bad line can also
    // clear it later, but nothing sets it back to True.
    parsedWhole_ = text.find('\0') == std::string::npos &&
                   (text.empty() || text.back() == '\n' || text.back() == '\r');
    // A UTF-8 byte-order mark at the start is not part of the first line.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t lineEnd = text.find_first_of("\r\n", pos);
        size_t end = lineEnd == std::string::npos ? text.size() : lineEnd;
        std::string line = text.substr(pos, end - pos);
        // CR LF, LF or a lone CR ends the line.
        pos = end;
        // CR LF is consumed as one line end. In "a\r\rb" the second CR starts a new, empty line.
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;

        std::string t(TrimLineSpace(line));
        if (parsedWhole_ && !LineParses(t))
            parsedWhole_ = false;
        // The header name is the text between '[' and the first ']', or the rest of the line when
        // there is no ']'. In "[a]x" the name is "a", but LineParses clears parsedWhole_.
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            const std::string_view header =
                std::string_view(t).substr(1, close == std::string::npos ? close : close - 1);
            Section s;
            s.name = TrimLineSpace(header);
            s.hasHeader = true;
            sections_.push_back(std::move(s));
            continue;
        }
        Entry e;
        size_t eq = line.find('=');
        // A key is taken only when '=' is present and the trimmed line does not start with ';'.
        // The value keeps its raw text after '='; trimming and unquoting wait until it is read.
        if (eq != std::string::npos && !t.empty() && t.front() != ';') {
            e.key = TrimLineSpace(line.substr(0, eq));
            e.value = line.substr(eq + 1);
        } else {
            e.value = line;
        }
        // In "  =x" the key trims to empty, so the whole raw line is kept as a keyless line that
        // ToText writes back unchanged.
        if (e.key.empty() && eq != std::string::npos)
            e.value = line;  // "=value": not a key
        sections_.back().entries.push_back(std::move(e));
    }
    RebuildIndexes();
}

// emplace keeps the first insert, so the first section or key of a name wins. The indexes hold
// positions, so every erase that shifts entries must be followed by this call.
void TIniFile::RebuildIndexes()
{
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        if (s.hasHeader)
            sectionIndex_.emplace(AsciiLowerCase(s.name), i);
        s.index.clear();
        for (size_t j = 0; j < s.entries.size(); ++j)
            if (!s.entries[j].key.empty())
                s.index.emplace(AsciiLowerCase(s.entries[j].key), j);
    }
}

TIniFile::Section* TIniFile::FindSection(const std::string& name)
{
    // A "[]" header gives a section named "", so FindSection("") finds it, not the lines before
    // the first header.
    auto it = sectionIndex_.find(AsciiLowerCase(TrimLineSpace(name)));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TIniFile::Section* TIniFile::FindSection(const std::string& name) const
{
    auto it = sectionIndex_.find(AsciiLowerCase(TrimLineSpace(name)));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniFile::Section& TIniFile::AddSection(const std::string& name)
{
    // A default-built document has no slot 0 yet; adding it first keeps the headerless lines at
    // index 0.
    if (sections_.empty())
        sections_.push_back(Section{});
    Section s;
    s.name = TrimLineSpace(name);
    s.hasHeader = true;
    sections_.push_back(std::move(s));
    sectionIndex_.emplace(AsciiLowerCase(sections_.back().name), sections_.size() - 1);
    // The reference stays valid only until the next push_back into sections_.
    return sections_.back();
}

bool TIniFile::SectionExists(const std::string& section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    std::string v;
    return Find(section, key, v);
}

bool TIniFile::Find(const std::string& section, const std::string& key, std::string& value) const
{
    const Section* s = FindSection(section);
    if (!s)
        return false;
    auto it = s->index.find(AsciiLowerCase(TrimLineSpace(key)));
    if (it == s->index.end())
        return false;
    // Each read unquotes and cuts anew, because entries keep the raw text so that ToText can write
    // it back unchanged.
    value = Unquote(s->entries[it->second].value);
    return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    std::string v;
    return Find(section, key, v) ? v : def;
}

bool TIniFile::ParseInteger(const std::string& text, int64_t& value)
{
    std::string t(TrimLineSpace(text));
    if (t.empty())
        return false;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        i = 1;
    }
    if (i >= t.size())
        return false;
    uint64_t acc = 0;
    // The negative limit is 2^63, so INT64_MIN parses. "9223372036854775808" fails without '-': at
    // the last digit acc 922337203685477580 exceeds (limit - 8) / 10 = 922337203685477579.
    const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9')
            return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // The test means acc * 10 + d > limit, checked before the multiplication can wrap.
        if (acc > (limit - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    // 0 - acc wraps modulo 2^64, so acc = 2^63 becomes INT64_MIN.
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

int64_t TIniFile::ReadInt64(const std::string& section, const std::string& key, int64_t def) const
{
    std::string v;
    int64_t n = 0;
    if (Find(section, key, v) && ParseInteger(v, n))
        return n;
    return def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const
{
    int64_t n = ReadInt64(section, key, def);
    // A value that parses but does not fit, such as "3000000000", gives def, not a cut number.
    if (n < INT32_MIN || n > INT32_MAX)
        return def;
    return static_cast<int32_t>(n);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    std::string v;
    int64_t n = 0;
    // "2" is True; "yes" or "true" fail to parse and give def.
    if (Find(section, key, v) && ParseInteger(v, n))
        return n != 0;
    return def;
}

std::vector<std::string> TIniFile::ReadSectionKeys(const std::string& section) const
{
    std::vector<std::string> keys;
    const Section* s = FindSection(section);
    if (!s)
        return keys;
    for (size_t j = 0; j < s->entries.size(); ++j) {
        const Entry& e = s->entries[j];
        if (e.key.empty())
            continue;
        auto it = s->index.find(AsciiLowerCase(e.key));
        // Only the entry the index points at is listed, so with "A" and later "a" only "A"
        // appears. Only the first section of the name is searched.
        if (it != s->index.end() && it->second == j)
            keys.push_back(e.key);
    }
    return keys;
}

std::string TIniFile::QuoteValue(const std::string& value)
{
    std::string v;
    v.reserve(value.size());
    // Line ends and NUL bytes would make the file read as cut short or damaged.
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0')
            v += c;
    // Quotes are added when trimming would change the value or when it is already wrapped in
    // quotes, since Unquote removes one pair. ` x` is written `" x"` and `"q"` becomes `""q""`;
    // both read back as given.
    bool needsQuotes =
        !v.empty() && (TrimLineSpace(v) != v || (v.size() >= 2 && v.front() == '"' && v.back() == '"'));
    return needsQuotes ? "\"" + v + "\"" : v;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::string k(TrimLineSpace(key));
    // An empty key is ignored without an error.
    if (k.empty())
        return;
    Section* s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    std::string quoted = QuoteValue(value);
    auto it = s->index.find(AsciiLowerCase(k));
    // Only the first occurrence is replaced; later duplicates stay in the file, hidden from reads.
    if (it != s->index.end()) {
        s->entries[it->second].value = quoted;
        return;
    }
    // New keys go after the section's last key, before any trailing blank lines.
    size_t insertAt = s->entries.size();
    while (insertAt > 0 && s->entries[insertAt - 1].key.empty() &&
           TrimLineSpace(s->entries[insertAt - 1].value).empty())
        --insertAt;
    s->entries.insert(s->entries.begin() + static_cast<std::ptrdiff_t>(insertAt), Entry{k, quoted});
    // An entry appended at the end moves no position, so one emplace is enough. An insert before
    // trailing blanks moves later entries, so the section's index is rebuilt.
    if (insertAt + 1 == s->entries.size()) {
        s->index.emplace(AsciiLowerCase(k), insertAt);
    } else {
        s->index.clear();
        for (size_t j = 0; j < s->entries.size(); ++j)
            if (!s->entries[j].key.empty())
                s->index.emplace(AsciiLowerCase(s->entries[j].key), j);
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    // "1" and "0" are what ReadBool parses back.
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    const std::string lower = AsciiLowerCase(TrimLineSpace(key));
    return DeleteKeys(section, [&lower](const std::string& name) { return AsciiLowerCase(name) == lower; }) > 0;
}

size_t TIniFile::DeleteKeys(const std::string& section, const std::function<bool(const std::string& key)>& which)
{
    // A later duplicate of a key, or a later section of the same name, would otherwise surface.
    const std::string lower = AsciiLowerCase(TrimLineSpace(section));
    size_t removed = 0;
    // Every section with the name is visited, not only the first that reads use, so no later
    // duplicate comes to light.
    for (Section& s : sections_) {
        if (!s.hasHeader || AsciiLowerCase(s.name) != lower)
            continue;
        removed += std::erase_if(s.entries, [&which](const Entry& e) { return !e.key.empty() && which(e.key); });
    }
    if (removed > 0)
        RebuildIndexes();
    return removed;
}

void TIniFile::EraseSection(const std::string& section)
{
    std::string lower = AsciiLowerCase(TrimLineSpace(section));
    bool changed = false;
    // Erasing backwards keeps the indexes still to visit valid; the headerless section is never
    // removed.
    for (size_t i = sections_.size(); i-- > 0;) {
        if (sections_[i].hasHeader && AsciiLowerCase(sections_[i].name) == lower) {
            sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    if (changed)
        RebuildIndexes();
}

std::string TIniFile::ToText() const
{
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    std::string out;
    for (const Section& s : sections_) {
        // Keyless entries are written as their raw line and keyed ones as key=value with the value
        // already quoted, so an unchanged document writes back its lines in order, with CR LF line
        // ends.
        if (s.hasHeader)
            out += "[" + s.name + "]\r\n";
        for (const Entry& e : s.entries) {
            if (e.key.empty())
                out += e.value + "\r\n";
            else
                out += e.key + "=" + e.value + "\r\n";
        }
    }
    // Text that itself starts with a byte-order mark keeps it: the reader drops one leading mark.
    if (out.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        out.insert(0, kByteOrderMark);
    return out;
}

bool TIniFile::UpdateFile(mode_t mode) const
{
    // A document with an empty path_ fails here with InvalidParameter from AtomicWriteFile.
    return SaveTo(path_, mode);
}

bool TIniFile::SaveTo(const std::string& path, mode_t mode) const
{
    return AtomicWriteFile(path, ToText(), mode);
}

int OpenPlainFileForReading(const std::string& path, struct stat& st, bool followLink)
{
    // Non-blocking open: a pipe planted at the path must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    // Folders, devices and FIFOs are refused with AccessDenied. O_NONBLOCK stays set, which a read
    // from a regular file does not notice.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastErrorCode(errc::AccessDenied);
        return -1;
    }
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& data, size_t maxBytes, bool followLink)
{
    data.clear();
    struct stat st {};
    int fd = OpenPlainFileForReading(path, st, followLink);
    if (fd < 0)
        return false;
    // The size reported by fstat is checked first; a file that reports size 0 is read in blocks
    // and checked as it grows.
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        SetLastErrorFromErrno(EFBIG);
        return false;
    }
    // The size known, the bytes go straight into place; a file that grows meanwhile is read on
    // in blocks to its end, one that shrinks is cut where it ends.
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    size_t filled = 0;
    char block[65536];
    for (;;) {
        const bool inPlace = filled < data.size();
        const ssize_t n = inPlace ? ::read(fd, data.data() + filled, data.size() - filled)
                                  : ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            ::close(fd);
            data.clear();
            return false;
        }
        if (n == 0)
            break;
        if (!inPlace)
            data.append(block, static_cast<size_t>(n));
        filled += static_cast<size_t>(n);
        // The total is checked after every read, so a file that grows past maxBytes while it is
        // read also fails with EFBIG.
        if (filled > maxBytes) {
            ::close(fd);
            data.clear();
            SetLastErrorFromErrno(EFBIG);
            return false;
        }
    }
    // Trims the buffer when the file shrank before the in-place reads filled it.
    data.resize(filled);
    ::close(fd);
    return true;
}

TFileLock::TFileLock(const std::string& path)
{
    if (path.empty())
        return;
    const std::string lockName = path + ".lock";
    // The lock file is created 0600 and never removed. O_NOFOLLOW makes a link at that name fail,
    // so the object holds no lock.
    fd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    // A wait cut short by a signal is retried; any other flock failure leaves the object without a
    // lock.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

TFileLock::~TFileLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock
}

bool AtomicWriteFile(const std::string& path, const std::string& data, mode_t mode)
{
    return AtomicWriteFileInPieces(path, [&data](const TPieceWriter& write) { return write(data); }, mode);
}

bool AtomicWriteFileInPieces(const std::string& path, const std::function<bool(const TPieceWriter& write)>& fill,
                             mode_t mode)
{
    if (path.empty()) {
        SetLastErrorCode(errc::InvalidParameter);
        return false;
    }
    // One generator per thread, seeded once, so threads do not draw the same temp names.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string tmp;
    int fd = -1;
    // O_EXCL only opens a file that did not exist. A name taken by another file (EEXIST) gets a
    // new try, at most 16 in all; any other error stops at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path + ".tmp" + std::to_string(rng() % 1000000000ULL);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    ::fchmod(fd, mode);
    int err = 0;
    // Short writes are resumed and EINTR retried. The first error is kept in err, and every later
    // piece then returns False without writing.
    const TPieceWriter write = [fd, &err](std::string_view piece) {
        size_t done = 0;
        while (err == 0 && done < piece.size()) {
            const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
            if (n < 0 && errno != EINTR)
                err = errno;
            else if (n > 0)
                done += static_cast<size_t>(n);
        }
        return err == 0;
    };
    // A fill that gives up for its own reason has said why.
    bool ok = fill(write) && err == 0;
    // fsync comes before the rename so the name never points at contents not yet on disk.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // A close error counts only when nothing failed before, so an earlier err is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        if (err != 0)
            SetLastErrorFromErrno(err);
        return false;
    }
    // The temp file lies in the target's folder, so the rename replaces the old file in one step,
    // and readers see either the old or the new contents.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        SetLastErrorFromErrno(err);
        return false;
    }
    return true;
}
