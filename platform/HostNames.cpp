#include "platform/HostNames.h"

#include <idn2.h>

#include <memory>

namespace {

// Longer than any host that can have an ASCII form of 255 bytes or fewer (a label's UTF-8 bytes
// are at most four per character).
constexpr size_t kMaxConvertedInput = 4 * 255;

bool StartsAceLabel(std::string_view host, size_t at)
{
    return host.size() - at >= 4 && (host[at] | 0x20) == 'x' && (host[at + 1] | 0x20) == 'n' && host[at + 2] == '-' &&
           host[at + 3] == '-';
}

struct TIdnFree {
    void operator()(char* p) const { idn2_free(p); }
};

}  // namespace

bool HostNeedsConversion(std::string_view host)
{
    for (size_t i = 0; i < host.size(); ++i) {
        if (static_cast<unsigned char>(host[i]) >= 0x80)
            return true;
        if ((i == 0 || host[i - 1] == '.') && StartsAceLabel(host, i))
            return true;
    }
    return false;
}

bool ToAsciiHostName(std::string_view host, std::string& ascii)
{
    if (host.size() > kMaxConvertedInput)
        return false;
    const std::string input(host);  // the library reads a NUL-terminated text
    char* output = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                  reinterpret_cast<uint8_t**>(&output), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, TIdnFree> owned(output);
    if (rc != IDN2_OK || output == nullptr)
        return false;
    ascii = output;
    return true;
}
