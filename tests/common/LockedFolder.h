#pragma once
// A folder nothing may be written to for the life of the object, for root too: chattr +i where
// the file system and the user allow it, else mode 0500 (which root passes by).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class TLockedFolder {
public:
    explicit TLockedFolder(std::string folder) : folder_(std::move(folder))
    {
        immutable_ = SetImmutable(true);
        if (!immutable_ && ::geteuid() != 0)
            locked_ = ::chmod(folder_.c_str(), 0500) == 0;
        locked_ = locked_ || immutable_;
    }
    ~TLockedFolder()
    {
        if (immutable_)
            SetImmutable(false);
        else if (locked_)
            ::chmod(folder_.c_str(), 0700);
    }
    TLockedFolder(const TLockedFolder&) = delete;
    TLockedFolder& operator=(const TLockedFolder&) = delete;

    // False where the folder could not be locked here: the test has nothing to show then.
    bool Locked() const { return locked_; }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::string folder_;
    bool immutable_ = false;
    bool locked_ = false;
};
