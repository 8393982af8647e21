// Copy index reader: any file ends read or passed over, and an index that was read finds each of
// its entries by address and by file name.
#include "engine/crawl/CopyIndex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/TempFolder.h"
#include "engine/job/URLType.h"

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "copy index check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TTempFolder folder;
    if (size == 0)
        return 0;
    // Most files begin as an index of this folder does, so that their entries are read.
    std::string text;
    if (data[0] % 4 != 0)
        text.append(kCopyIndexHeader).append(folder.Path()).append("\n");
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Written anew: ext4 flushes a file truncated and rewritten when it is closed.
    const std::string path = folder / TCopyIndex::kFileName;
    std::filesystem::remove(path);
    WriteTextFile(path, text);

    TCopyIndex index;
    if (!index.Load(folder.Path())) {
        Check(index.Count() == 0, "entries kept from a file passed over");
        return 0;
    }
    // Every line between the header and the end line is an entry.
    std::string_view lines(text);
    lines.remove_prefix(lines.find('\n') + 1);
    size_t entries = 0;
    while (lines.substr(0, 4) != "end\t") {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(line.size() + 1);
        ++entries;
        TURL address;
        Check(address.SetFullURL(std::string(line.substr(0, line.find('\t')))), "an entry's address");
        const auto byAddress = index.FindAddress(address);
        Check(byAddress.has_value(), "an entry not found by its address");
        Check(index.FindLocalFile(byAddress->localName).has_value(), "an entry not found by its file");
    }
    Check(entries == index.Count(), "entries counted otherwise");
    return 0;
}
