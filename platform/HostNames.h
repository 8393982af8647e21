#pragma once
// Host names written beyond ASCII (internationalised domain names) and their ASCII form, the one
// servers are asked by and names are compared in.
#include <string>
#include <string_view>

// The host has a byte beyond ASCII or a label in ASCII form ("xn--", any case) that must be
// checked: only such hosts need ToAsciiHostName. One pass over the bytes.
bool HostNeedsConversion(std::string_view host);
// The ASCII form of a UTF-8 host (IDNA 2008 with the UTS #46 mapping, non-transitional): lower
// case, each label beyond ASCII as an "xn--" label. False when IDNA refuses the name (bad UTF-8,
// bad punycode, a disallowed character, a label too long).
bool ToAsciiHostName(std::string_view host, std::string& ascii);
