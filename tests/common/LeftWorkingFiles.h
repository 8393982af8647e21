#pragma once
// What a run of this process leaves in a destination when it is killed while it holds its mark.
#include "common/TempFolder.h"
#include "engine/services/WorkingFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// A rewrite temporary as a run of this process makes it.
inline std::string MakeRewriteTemporary(const std::string& folder)
{
    std::string name = RewriteTemporaryPattern(folder);
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0) << name;
    ::close(fd);
    return name;
}

// What a run of this process killed while it held its mark leaves in dest.
inline void LeaveMarkOfKilledRun(const std::string& dest)
{
    std::string text;
    {
        TTemporariesMark mark;
        mark.Begin(dest);
        text = ReadTextFile(dest + "/.gleanery#temporaries");
    }
    WriteTextFile(dest + "/.gleanery#temporaries", text);
}

inline timespec ChangeTime(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ctim;
}

// Waits until a file made now has a later change time than path (the clock moves in ticks).
inline void WaitForClockPast(const std::string& path)
{
    const timespec before = ChangeTime(path);
    const std::string probe = path + "-probe";
    for (;;) {
        WriteTextFile(probe, "");
        const timespec now = ChangeTime(probe);
        if (now.tv_sec != before.tv_sec ? now.tv_sec > before.tv_sec : now.tv_nsec > before.tv_nsec)
            break;
        ::usleep(1000);
    }
    std::filesystem::remove(probe);
}
