#include "engine/services/WorkingFiles.h"

#include "engine/services/AppTraceLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <vector>

namespace {

const char* const kUnit = "WorkingFiles";
constexpr std::string_view kPartEnding = "#part";
constexpr std::string_view kRecordEnding = "#info";
constexpr std::string_view kRewriteTemporary = ".gltmp#";
constexpr const char* kMarkName = ".gleanery#temporaries";
constexpr std::string_view kMarkHeader = "Gleanery temporaries 1\n";
constexpr size_t kTokenLength = 16;
// What mkostemp() puts in place of "XXXXXX".
constexpr size_t kUniqueLength = 6;
// Deeper folders are not searched: each level holds one open folder.
constexpr int kMaxDepth = 256;
// Other bases a download tries when the user's files take its working names.
constexpr int kMaxOtherWorkingBases = 9;

// Names this process's rewrite temporaries apart from any other file.
const std::string& ProcessToken()
{
    static const std::string token = [] {
        std::random_device random;
        std::string text;
        while (text.size() < kTokenLength) {
            const uint32_t bits = random();
            for (int shift = 0; shift < 32 && text.size() < kTokenLength; shift += 4)
                text += "0123456789abcdef"[(bits >> shift) & 0xF];
        }
        return text;
    }();
    return token;
}

std::string MarkText()
{
    return std::string(kMarkHeader) + ProcessToken() + "\n";
}

// An open folder; it reads its entries and names the files below it by its descriptor.
using TFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

TFolder OpenFolderAt(int dirFd, const char* name, bool followLink)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && dir == nullptr)
        ::close(fd);
    return TFolder(dir, &::closedir);
}

struct TListed {
    std::string name;
    bool folder;
};

std::vector<TListed> ListFolder(DIR* dir)
{
    std::vector<TListed> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), folder});
    }
    return entries;
}

bool PlainFileAt(int dirFd, const std::string& name, struct stat& st)
{
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool IsPlainFileAt(int dirFd, const std::string& name)
{
    struct stat st {};
    return PlainFileAt(dirFd, name, st);
}

// Up to size bytes from the start of an open file.
std::string ReadHead(int fd, size_t size)
{
    std::string head(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, head.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    head.resize(done);
    return head;
}

bool BeginsWith(int dirFd, const std::string& name, std::string_view head)
{
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool begins = ReadHead(fd, head.size()) == head;
    ::close(fd);
    return begins;
}

enum class TNameKind { Missing, PlainFile, Other };

// What is at a name itself (no link followed); Other also when it cannot be told.
TNameKind NameKindOf(const std::string& name)
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? TNameKind::PlainFile : TNameKind::Other;
    return errno == ENOENT ? TNameKind::Missing : TNameKind::Other;
}

bool Later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

bool IsAlphanumeric(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The run a left mark stands for: the token of its rewrite temporaries (none in an older
// mark) and when the mark was made.
struct TLeftRun {
    std::string token;
    timespec marked{};
};

// The mark is the program's: its text names a token, or it is empty as older runs left it.
bool ReadLeftMark(int markFd, TLeftRun& run)
{
    struct stat st {};
    if (::fstat(markFd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    run.marked = st.st_ctim;
    if (st.st_size == 0)
        return true;
    const std::string text = ReadHead(markFd, kMarkHeader.size() + kTokenLength + 2);
    const std::string_view token = std::string_view(text).substr(std::min(text.size(), kMarkHeader.size()));
    if (!text.starts_with(kMarkHeader) || token.size() != kTokenLength + 1 || token.back() != '\n' ||
        !std::ranges::all_of(token.substr(0, kTokenLength), IsHexDigit))
        return false;
    run.token = token.substr(0, kTokenLength);
    return true;
}

// A rewrite temporary of the left run: named with its token, or of the older name and made
// after its mark.
bool IsLeftRewriteTemporary(std::string_view name, const struct stat& st, const TLeftRun& run)
{
    name.remove_prefix(kRewriteTemporary.size());
    if (!run.token.empty())
        return name.size() == kTokenLength + kUniqueLength && name.starts_with(run.token);
    return name.size() == kUniqueLength && std::ranges::all_of(name, IsAlphanumeric) && Later(st.st_ctim, run.marked);
}

// A temporary of the program in this folder, or a record whose unfinished body is gone.
bool IsLeftTemporary(int dirFd, const std::string& name, bool top, const TLeftRun& run)
{
    struct stat st {};
    if (!PlainFileAt(dirFd, name, st))
        return false;
    if (name.starts_with(kRewriteTemporary))
        return IsLeftRewriteTemporary(name, st, run);
    const std::string indexTemporary = std::string(kCopyIndexFileName) + ".tmp";
    if (top && name.size() > indexTemporary.size() && name.starts_with(indexTemporary) &&
        std::ranges::all_of(std::string_view(name).substr(indexTemporary.size()), IsDigit))
        return st.st_size == 0 ? Later(st.st_ctim, run.marked) : BeginsWith(dirFd, name, kCopyIndexHeader);
    if (name.ends_with(kRecordEnding) && name.size() > kRecordEnding.size()) {
        const std::string part = name.substr(0, name.size() - kRecordEnding.size()) + std::string(kPartEnding);
        struct stat partSt {};
        return ::fstatat(dirFd, part.c_str(), &partSt, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
               BeginsWith(dirFd, name, kPartRecordHeader);
    }
    return false;
}

// The folder holds the mark of a run that is still going (into a destination within ours).
bool HeldMarkIn(int dirFd)
{
    const int mark = ::openat(dirFd, kMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (mark < 0)
        return false;
    const bool held = ::flock(mark, LOCK_SH | LOCK_NB) != 0;
    ::close(mark);
    return held;
}

size_t RemoveIn(DIR* dir, const std::string& folder, int depth, const TLeftRun& run)
{
    const int dirFd = ::dirfd(dir);
    size_t removed = 0;
    for (const TListed& entry : ListFolder(dir)) {
        if (entry.folder) {
            const TFolder child = depth < kMaxDepth ? OpenFolderAt(dirFd, entry.name.c_str(), false)
                                                    : TFolder(nullptr, &::closedir);
            if (child && !HeldMarkIn(::dirfd(child.get())))
                removed += RemoveIn(child.get(), folder + "/" + entry.name, depth + 1, run);
            continue;
        }
        if (!IsLeftTemporary(dirFd, entry.name, depth == 0, run))
            continue;
        if (::unlinkat(dirFd, entry.name.c_str(), 0) == 0)
            ++removed;
        else
            LogEvent(etWarning, "Cannot remove the left temporary " + folder + "/" + entry.name, "RemoveLeftTemporaries",
                     kUnit);
    }
    return removed;
}

}  // namespace

std::string PartFileName(const std::string& localName)
{
    return localName + std::string(kPartEnding);
}

std::string PartRecordName(const std::string& localName)
{
    return localName + std::string(kRecordEnding);
}

bool WorkingFilesAreOwn(const std::string& base)
{
    if (base.find('\0') != std::string::npos)
        return false;
    const std::string record = PartRecordName(base);
    const TNameKind recordKind = NameKindOf(record);
    const TNameKind bodyKind = NameKindOf(PartFileName(base));
    if (recordKind == TNameKind::Missing)
        return bodyKind == TNameKind::Missing;
    return recordKind == TNameKind::PlainFile && bodyKind != TNameKind::Other &&
           BeginsWith(AT_FDCWD, record, kPartRecordHeader);
}

std::string WorkingBaseFor(const std::string& localName)
{
    for (int n = 0; n <= kMaxOtherWorkingBases; ++n) {
        std::string base = n == 0 ? localName : localName + kWorkingNameMark + std::to_string(n);
        if (WorkingFilesAreOwn(base))
            return base;
    }
    return {};
}

std::string RewriteTemporaryPattern(const std::string& folder)
{
    return folder + "/" + std::string(kRewriteTemporary) + ProcessToken() + std::string(kUniqueLength, 'X');
}

bool IsWorkingFileName(std::string_view name)
{
    return name.find(kWorkingNameMark) != std::string_view::npos;
}

void TTemporariesMark::Begin(const std::string& destination)
{
    End();
    path_ = destination + "/" + kMarkName;
    // A file of that name is another run's mark or not the program's: it stays as it is.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Taken at once by a run that clears up after a killed one: it removes the mark.
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const std::string text = MarkText();
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        End();
}

void TTemporariesMark::End()
{
    if (fd_ < 0)
        return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

size_t RemoveLeftTemporaries(const std::string& destination)
{
    const TFolder top = OpenFolderAt(AT_FDCWD, destination.c_str(), true);
    if (!top)
        return 0;
    const int topFd = ::dirfd(top.get());
    const int mark =
        IsPlainFileAt(topFd, kMarkName) ? ::openat(topFd, kMarkName, O_RDWR | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (mark < 0)
        return 0;
    size_t removed = 0;
    TLeftRun run;
    // A mark that is held belongs to a run still going.
    if (::flock(mark, LOCK_EX | LOCK_NB) == 0 && ReadLeftMark(mark, run)) {
        removed = RemoveIn(top.get(), destination, 0, run);
        ::unlinkat(topFd, kMarkName, 0);
    }
    ::close(mark);
    if (removed > 0)
        LogMessage("Removed " + std::to_string(removed) + " temporary files left in " + destination);
    return removed;
}
