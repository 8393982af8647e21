// Unfinished-download record reader: any file ends read or refused, and a record that was read
// writes a file that reads back to the same record.
#include "engine/crawl/PartRecord.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/services/WorkingFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TTempFolder folder;
    const std::string read = folder / "read.html", written = folder / "written.html";
    WriteNewFile(PartRecordName(read), FileTextOf(data, size, kPartRecordHeader));
    std::filesystem::remove(PartRecordName(written));

    TPartRecord record;
    if (!ReadPartRecord(read, record))
        return 0;
    TPartRecord back;
    FuzzCheck(WritePartRecord(written, record), "a record read cannot be written");
    FuzzCheck(ReadPartRecord(written, back), "a record written cannot be read");
    FuzzCheck(back.address == record.address && back.etag == record.etag &&
                  back.lastModified == record.lastModified && back.length == record.length &&
                  back.coding == record.coding,
              "a record reads back otherwise");
    return 0;
}
