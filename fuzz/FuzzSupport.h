#pragma once
// What the fuzz targets share: a failed check that names itself, and input written as a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/TempFolder.h"

inline void FuzzCheck(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// The input as a file's text: after the first byte, and most often (when that byte says so)
// behind header, so that a reader gets past its first line.
inline std::string FileTextOf(const uint8_t* data, size_t size, std::string_view header)
{
    std::string text;
    if (size == 0)
        return text;
    if (data[0] % 4 != 0)
        text.append(header);
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    return text;
}

// Writes a new file at path: ext4 flushes a file that was truncated and written again when it is
// closed, which would slow each run a thousandfold.
inline void WriteNewFile(const std::string& path, const std::string& text)
{
    std::filesystem::remove(path);
    WriteTextFile(path, text);
}
