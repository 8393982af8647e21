#include "engine/services/DestinationHold.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string Quoted(const std::string& folder)
{
    return "\"" + folder + "\"";
}

std::string NotAFolder(const std::string& folder, const std::string& reason)
{
    return "The destination folder " + Quoted(folder) + " cannot be used: " + reason + ". Nothing was copied.";
}

}  // namespace

std::string TDestinationHold::Take(const std::string& folder)
{
    Release();
    const std::string fault = NameFault(folder);
    if (!fault.empty())
        return NotAFolder(folder, "its name " + fault);
    // A file anywhere on the path stops the folder from being made; one that is there already is
    // opened as it is, also through a link the user chose.
    if (folder.empty() || !SafeForceDirectories(folder)) {
        const uint32_t code = GetLastErrorCode();
        return NotAFolder(folder, code == errc::AlreadyExists ? "it, or a folder on its path, is a file"
                                                              : SystemErrorMessage(code));
    }
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        return NotAFolder(folder, err == ENOTDIR ? "it is a file" : SystemErrorMessage(ErrorCodeFromErrno(err)));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return {};
    const int err = errno;
    if (err == EWOULDBLOCK) {
        Release();
        return "Another run is copying into the destination folder " + Quoted(folder) +
               ": this job was not started. Run it again once that run has ended, or give it another folder.";
    }
    // Some network file systems lock no folders: the run goes on as runs did before holds.
    LogEvent(etWarning,
             "The destination folder " + Quoted(folder) +
                 " cannot be held against other runs: " + SystemErrorMessage(ErrorCodeFromErrno(err)),
             "Take", "DestinationHold");
    return {};
}

void TDestinationHold::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
