// Copy index reader: any file ends read or passed over, and an index that was read finds each of
// its entries by address and by file name.
#include "engine/crawl/CopyIndex.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/job/URLType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TTempFolder folder;
    const std::string text = FileTextOf(data, size, std::string(kCopyIndexHeader) + folder.Path() + "\n");
    WriteNewFile(folder / TCopyIndex::kFileName, text);

    TCopyIndex index;
    if (!index.Load(folder.Path())) {
        FuzzCheck(index.Count() == 0, "entries kept from a file passed over");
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
        FuzzCheck(address.SetFullURL(std::string(line.substr(0, line.find('\t')))), "an entry's address");
        const auto byAddress = index.FindAddress(address);
        FuzzCheck(byAddress.has_value(), "an entry not found by its address");
        FuzzCheck(index.FindLocalFile(byAddress->localName).has_value(), "an entry not found by its file");
    }
    FuzzCheck(entries == index.Count(), "entries counted otherwise");
    return 0;
}
