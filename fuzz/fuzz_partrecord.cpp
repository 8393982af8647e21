// Unfinished-download record reader: any file ends read or refused, and a record that was read
// writes a file that reads back to the same record.
#include "engine/crawl/PartRecord.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/TempFolder.h"
#include "engine/services/WorkingFiles.h"

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "part record check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TTempFolder folder;
    if (size == 0)
        return 0;
    // Most files begin as a record does, so that their lines are read.
    std::string text;
    if (data[0] % 4 != 0)
        text.append(kPartRecordHeader);
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string read = folder / "read.html", written = folder / "written.html";
    // Written anew: ext4 flushes a file truncated and rewritten when it is closed.
    std::filesystem::remove(PartRecordName(read));
    std::filesystem::remove(PartRecordName(written));
    WriteTextFile(PartRecordName(read), text);

    TPartRecord record;
    if (!ReadPartRecord(read, record))
        return 0;
    TPartRecord back;
    Check(WritePartRecord(written, record), "a record read cannot be written");
    Check(ReadPartRecord(written, back), "a record written cannot be read");
    Check(back.address == record.address && back.etag == record.etag && back.lastModified == record.lastModified &&
              back.length == record.length && back.coding == record.coding,
          "a record reads back otherwise");
    return 0;
}
