/*
 * Wraps the file system calls that threads make on files other threads may be writing: creating
 * folder chains, sizing, moving without replacing, deleting, probing letter-case folding and
 * stamping regular files. Most of the calls that change files, and the open behind a size query,
 * run under the one mutex from FileOpsLock. The existence and stamp checks are single stat calls
 * made without it. The entry points that refuse names with an embedded NUL check them through
 * CutByNul before any system call. WalkBelowFolder checks a path under a folder one component at a
 * time through a pluggable kind lookup, and the LinkBelowFolder and PlainFileBelowFolder overloads
 * read its result.
 */
#include "engine/services/ThreadSafeFileOps.h"

#include "engine/services/AppTraceLog.h"
#include "platform/ErrorCodes.h"
#include "platform/TextUtils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

std::mutex& FileOpsLock()
{
    // A function-local static is built once, with thread-safe initialisation, so every caller
    // locks the same mutex.
    static std::mutex lock;
    return lock;
}

std::string NameFault(std::string_view name)
{
    // The first bad byte decides the answer. For example, "a\tb" gives "holds the control byte
    // 0x09". NUL and line breaks are tested first because they also lie below 0x20.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return "holds a NUL byte";
        if (byte == '\n' || byte == '\r')
            return "holds a line break";
        if (byte < 0x20 || byte == 0x7F) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X", byte);
            return std::string("holds the control byte ") + text;
        }
    }
    return {};
}

namespace {

// The system takes a name only up to its first NUL byte.
bool CutByNul(const std::string& path)
{
    // A std::string can hold NUL bytes that c_str() would cut short, so "a\0/../x" would reach the
    // system as "a".
    if (path.find('\0') == std::string::npos)
        return false;
    SetLastErrorCode(errc::InvalidParameter);
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the missing folders from the top down; no recursion, so a path of any depth is safe.
bool ForceDirectoriesUnlocked(const std::string& folder)
{
    std::string path = folder;
    // Trailing slashes go, but one is kept, so "/" stays "/" and "a//" becomes "a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) {
        SetLastErrorCode(errc::InvalidParameter);
        return false;
    }
    if (IsFolder(path))
        return true;
    size_t pos = 0;
    // The search starts at pos + 1, so a leading '/' never gives an empty prefix. For "/a/b" the
    // prefixes are "/a", then the whole "/a/b" once find returns npos.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        // In "a//b", the prefix cut at the second slash is "a/", which was already made as "a".
        if (prefix.empty() || prefix.back() == '/')
            continue;  // doubled slash
        if (::mkdir(prefix.c_str(), 0755) == 0)
            continue;
        int err = errno;
        // mkdir reports EEXIST for any existing name. Only a folder may stand there; a file
        // reports AlreadyExists.
        if (err == EEXIST && IsFolder(prefix))
            continue;
        SetLastErrorCode(err == EEXIST ? errc::AlreadyExists : ErrorCodeFromErrno(err));
        return false;
    }
    return true;
}

TFileStamp StampOf(const struct stat& st)
{
    TFileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    // The time is held as nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace

bool SafeForceDirectories(const std::string& folder)
{
    if (CutByNul(folder))
        return false;
    std::lock_guard<std::mutex> guard(FileOpsLock());
    return ForceDirectoriesUnlocked(folder);
}

bool ThreadSafeFileByteSize(const std::string& path, int64_t& size)
{
    size = 0;
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(FileOpsLock());
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer while the lock is held.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
                size = static_cast<int64_t>(st.st_size);
                ok = true;
            } else {
                // When fstat failed, st is still zeroed, so S_ISDIR is false and errno is
                // reported. A folder that did open is reported as AccessDenied.
                SetLastErrorCode(S_ISDIR(st.st_mode) ? errc::AccessDenied : ErrorCodeFromErrno(errno));
            }
            ::close(fd);
        } else {
            SetLastErrorFromErrno(errno);
        }
    }
    // Logging happens after the guard's scope, so the log call does not run under the file lock.
    if (!ok)
        LogAPIError("CreateFile " + path, "ThreadSafeFileByteSize", "ThreadSafeFileOps");
    return ok;
}

bool SafeMoveFile(const std::string& oldPath, const std::string& newPath)
{
    if (CutByNul(oldPath) || CutByNul(newPath))
        return false;
    std::lock_guard<std::mutex> guard(FileOpsLock());
    // With RENAME_NOREPLACE, the kernel checks that newPath is absent and renames in one step,
    // failing with EEXIST otherwise.
    if (::syscall(SYS_renameat2, AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These errors come from kernels or file systems that lack the flag. link fails with EEXIST
    // when newPath exists.
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link + unlink never replaces either.
        if (::link(oldPath.c_str(), newPath.c_str()) == 0) {
            ::unlink(oldPath.c_str());
            return true;
        }
    }
    // errno here is left by whichever of renameat2 or link failed last.
    SetLastErrorFromErrno(errno);
    return false;
}

bool SafeFileExists(const std::string& path)
{
    // One stat is atomic by itself: the threads that ask it for every download and every link
    // do not queue on the shared lock.
    struct stat st {};
    // CutByNul runs first, so stat never sees a shortened name.
    return !CutByNul(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsPlainFileNoFollow(const std::string& path)
{
    TFileStamp stamp;
    return PlainFileStamp(path, stamp);
}

bool PlainFileStamp(const std::string& path, TFileStamp& stamp)
{
    struct stat st {};
    // lstat judges the name itself, so a symbolic link to a regular file gives false.
    if (CutByNul(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = StampOf(st);
    return true;
}

bool SafeDeleteFile(const std::string& path)
{
    if (CutByNul(path))
        return false;
    std::lock_guard<std::mutex> guard(FileOpsLock());
    if (::unlink(path.c_str()) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

bool FolderFoldsCase(const std::string& folder)
{
    // The process id keeps probes of concurrent processes apart. Only the characters after folder
    // and its slash are upper-cased, so the folder part is asked for exactly as given.
    const std::string lower = folder + "/.gleanery-case-probe-" + std::to_string(::getpid());
    std::string upper = lower;
    for (size_t i = folder.size() + 1; i < upper.size(); ++i)
        upper[i] = AsciiUpper(upper[i]);
    std::lock_guard<std::mutex> guard(FileOpsLock());
    if (!ForceDirectoriesUnlocked(folder))
        return false;
    // O_EXCL with O_NOFOLLOW makes an existing file or link under the probe name fail the probe
    // instead of being reused and then removed.
    const int fd = ::open(lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat made {}, other {};
    // The folder folds case when the upper-case name leads to the very device and inode just
    // created.
    const bool folds = ::fstat(fd, &made) == 0 && ::lstat(upper.c_str(), &other) == 0 && made.st_dev == other.st_dev &&
                       made.st_ino == other.st_ino;
    ::close(fd);
    ::unlink(lower.c_str());
    return folds;
}

namespace {

enum class TWalk { Outside, Missing, Link, Found };

// Walks path below folder one component at a time, up to the first symbolic link or missing
// component; kindOf gives a name's type bits as lstat does, 0 when missing. Found leaves the
// whole path's kind in last. A path that does not lie in folder, or that climbs with "." or
// "..", is Outside.
TWalk WalkBelowFolder(const std::string& folder, const std::string& path, const TFileKindOf& kindOf,
                      uint32_t& last)
{
    size_t rootLength = folder.size();
    // Trailing slashes are trimmed, so folder "/d/" gives a root length of 2, and "/" gives 0.
    while (rootLength > 0 && folder[rootLength - 1] == '/')
        --rootLength;
    // At least one byte must follow "folder/". With folder "/d", "/d/x" passes, while "/dx" and
    // "/d/" are Outside.
    if (path.size() <= rootLength + 1 || path.compare(0, rootLength, folder, 0, rootLength) != 0 ||
        path[rootLength] != '/')
        return TWalk::Outside;
    size_t end = rootLength;
    while (end < path.size()) {
        const size_t start = end + 1;
        end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view segment(path.data() + start, end - start);
        if (segment.empty())
            continue;  // doubled slash
        if (segment == "." || segment == "..")
            return TWalk::Outside;
        // Each query covers the path up to and including the current component: "/d/a/b" asks
        // "/d/a", then "/d/a/b".
        last = kindOf(path.substr(0, end));
        if (last == 0)
            return TWalk::Missing;  // nothing below it exists yet
        if (last == S_IFLNK)
            return TWalk::Link;
    }
    return TWalk::Found;
}

}  // namespace

uint32_t FileKindNoFollow(const std::string& path)
{
    struct stat st {};
    // S_IFMT keeps only the type bits, so results compare directly with S_IFREG or S_IFLNK.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & S_IFMT) : 0;
}

bool LinkBelowFolder(const std::string& folder, const std::string& path, const TFileKindOf& kindOf)
{
    uint32_t last = 0;
    return WalkBelowFolder(folder, path, kindOf, last) == TWalk::Link;
}

bool LinkBelowFolder(const std::string& folder, const std::string& path)
{
    return LinkBelowFolder(folder, path, FileKindNoFollow);
}

bool PlainFileBelowFolder(const std::string& folder, const std::string& path, const TFileKindOf& kindOf)
{
    uint32_t last = 0;
    return WalkBelowFolder(folder, path, kindOf, last) == TWalk::Found && last == S_IFREG;
}

bool PlainFileBelowFolder(const std::string& folder, const std::string& path, const TFileKindOf& folderKindOf,
                          TFileStamp* stamp)
{
    struct stat st {};
    // Folder components use the caller's lookup, while the full path goes to lstat into st. The
    // stamp therefore comes from the same call that proved the file regular.
    const auto kindOf = [&](const std::string& name) -> uint32_t {
        if (name.size() < path.size())
            return folderKindOf(name);
        return ::lstat(name.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & S_IFMT) : 0;
    };
    uint32_t last = 0;
    if (WalkBelowFolder(folder, path, kindOf, last) != TWalk::Found || last != S_IFREG)
        return false;
    // A null stamp skips the copy, leaving only the yes-or-no answer.
    if (stamp != nullptr)
        *stamp = StampOf(st);
    return true;
}

bool PlainFileBelowFolder(const std::string& folder, const std::string& path, TFileStamp* stamp)
{
    return PlainFileBelowFolder(folder, path, FileKindNoFollow, stamp);
}
