#include "engine/parse/HTMLText.h"

#include "engine/parse/CommonParser.h"

#include <cstring>

using parsertext::IsBlank;

namespace {

// "</" + name or "<" + name (name in lower case, any case in the page) at the offset, followed by a
// blank, "/" or ">" (the byte must be there: a name cut off by the end of the page ends nothing).
bool TagNameAt(std::string_view page, size_t at, bool endTag, std::string_view lowerName)
{
    size_t p = at + 1 + (endTag ? 1 : 0);
    if (p + lowerName.size() >= page.size() || page[at] != '<' || (endTag && page[at + 1] != '/'))
        return false;
    for (char c : lowerName)
        if ((page[p++] | 0x20) != c)
            return false;
    const char next = page[p];
    return IsBlank(static_cast<unsigned char>(next)) || next == '/' || next == '>';
}

// Offset just past the ">" that ends the tag whose "<" is at the offset, or the page's size. A ">"
// inside a quoted attribute value does not end it; a quote opens a value only right after "="
// (blanks between), and one never closed is an ordinary byte. noDouble and noSingle remember that
// no such quote follows, so that unclosed quotes cost one search each kind.
size_t TagEnd(std::string_view page, size_t at, bool& noDouble, bool& noSingle)
{
    const size_t n = page.size();
    bool afterEquals = false;
    for (size_t i = at + 1; i < n; ++i) {
        const char c = page[i];
        if (c == '>')
            return i + 1;
        if ((c == '"' || c == '\'') && afterEquals) {
            afterEquals = false;
            bool& none = c == '"' ? noDouble : noSingle;
            const void* close = none ? nullptr : std::memchr(page.data() + i + 1, c, n - i - 1);
            if (close)
                i = static_cast<size_t>(static_cast<const char*>(close) - page.data());
            else
                none = true;
        } else if (c == '=') {
            afterEquals = true;
        } else if (!IsBlank(static_cast<unsigned char>(c))) {
            afterEquals = false;
        }
    }
    return n;
}

bool IsASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

size_t PlainTextEnd(std::string_view page, size_t from, std::string_view lowerName)
{
    for (size_t i = from; i < page.size(); ++i) {
        const void* hit = std::memchr(page.data() + i, '<', page.size() - i);
        if (!hit)
            break;
        i = static_cast<size_t>(static_cast<const char*>(hit) - page.data());
        if (TagNameAt(page, i, true, lowerName))
            return i;
    }
    return page.size();
}

size_t ScriptTextEnd(std::string_view page, size_t from)
{
    enum class TState { Plain, Escaped, DoubleEscaped };
    TState state = TState::Plain;
    const size_t n = page.size();
    size_t i = from;
    while (i < n) {
        if (state == TState::Plain) {
            const void* hit = std::memchr(page.data() + i, '<', n - i);
            if (!hit)
                break;
            i = static_cast<size_t>(static_cast<const char*>(hit) - page.data());
            if (TagNameAt(page, i, true, "script"))
                return i;
            if (page.compare(i, 4, "<!--") == 0) {
                state = TState::Escaped;
                i += 2;  // "<!-->" is closed by its own dashes
                continue;
            }
            ++i;
            continue;
        }
        if (page[i] == '-' && page.compare(i, 3, "-->") == 0) {
            state = TState::Plain;
            i += 3;
            continue;
        }
        if (page[i] == '<' && state == TState::Escaped) {
            if (TagNameAt(page, i, true, "script"))
                return i;
            if (TagNameAt(page, i, false, "script")) {
                state = TState::DoubleEscaped;
                i += 7;
                continue;
            }
        } else if (page[i] == '<' && TagNameAt(page, i, true, "script")) {
            state = TState::Escaped;
            i += 8;
            continue;
        }
        ++i;
    }
    return n;
}

std::vector<TTextStretch> TextBetweenTags(std::string_view page)
{
    std::vector<TTextStretch> stretches;
    const size_t n = page.size();
    bool noDouble = false;
    bool noSingle = false;
    size_t textStart = 0;
    size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(page.data() + i, '<', n - i);
        if (!hit)
            break;
        const size_t lt = static_cast<size_t>(static_cast<const char*>(hit) - page.data());
        const char next = lt + 1 < n ? page[lt + 1] : '\0';
        if (!IsASCIILetter(next) && next != '/' && next != '!' && next != '?') {
            i = lt + 1;
            continue;
        }
        if (lt > textStart)
            stretches.push_back({textStart, lt});
        size_t end = n;
        if (page.compare(lt, 4, "<!--") == 0) {
            // "<!-->" and "<!--->" are whole comments: the closing dashes may be the opening ones.
            const size_t close = page.find("-->", lt + 2);
            end = close == std::string_view::npos ? n : close + 3;
        } else if (next == '!' || next == '?') {
            const size_t close = page.find('>', lt);
            end = close == std::string_view::npos ? n : close + 1;
        } else {
            end = TagEnd(page, lt, noDouble, noSingle);
            if (TagNameAt(page, lt, false, "script"))
                end = ScriptTextEnd(page, end);
            else
                for (std::string_view name : {"style", "title", "textarea"})
                    if (TagNameAt(page, lt, false, name)) {
                        end = PlainTextEnd(page, end, name);
                        break;
                    }
        }
        textStart = end;
        i = end;
    }
    if (n > textStart)
        stretches.push_back({textStart, n});
    return stretches;
}
