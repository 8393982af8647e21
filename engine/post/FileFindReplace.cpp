/*
 * Does find-and-replace and text insertion on whole files, plus the same-length upper-casing and
 * whole-word test that the search relies on. FindReplaceInFile reads a file through TFileRewrite,
 * runs each task in order on the text left by the previous one, and writes and commits only if
 * some task changed it. ReplaceOccurrences is the shared engine: it searches a folded copy when
 * case is ignored and copies from the unfolded text, so the folding must keep every byte offset.
 * When the replacement brings markup the find text lacks, only matches inside TextBetweenTags
 * stretches are replaced. Failures are logged and reported through errorText with a false result.
 */
#include "engine/post/FileFindReplace.h"

#include "engine/parse/HTMLText.h"
#include "engine/services/AppTraceLog.h"
#include "engine/services/FileRewrite.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <exception>
#include <locale.h>
#include <utility>
#include <vector>
#include <wctype.h>

namespace {

// One fixed UTF-8 locale for case mapping, whatever the process's locale is.
locale_t CaseLocale()
{
    // Built once on first use; stays null if the locale cannot be created, and callers then leave
    // non-ASCII bytes as they are.
    static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when malformed.
size_t DecodeUTF8(std::string_view text, size_t i, char32_t& cp)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    // The lead byte gives the length: C2–DF two bytes, E0 and up three, F0–F4 four; C0, C1 and
    // continuation bytes give 0.
    size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > text.size())
        return 0;
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
    // C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 would give 0, below 0x800), values past U+10FFFF and
    // surrogates.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

size_t EncodedLength(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void EncodeUTF8(char32_t cp, char* out, size_t len)
{
    if (len == 1) {
        out[0] = static_cast<char>(cp);
        return;
    }
    static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Continuation bytes are filled from the last one back, six bits each; what is left of cp goes
    // into the lead byte.
    for (size_t k = len - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLead[len] | cp);
}

bool IsASCIIAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Both replace forms: a single pass that copies the text between occurrences once.
// Replaces in text; False when nothing was found (text is then untouched).
bool ReplaceOccurrences(std::string& text, const std::string& find, const std::string& replace, uint8_t flags,
                        bool wholeWords)
{
    if (find.empty() || text.size() < find.size())
        return false;
    std::string foldedText;
    std::string foldedFind;
    // search and key are what is matched; text stays the source of the bytes copied, which works
    // because folded positions equal original ones.
    std::string_view search = text;
    std::string_view key = find;
    if (flags & rfIgnoreCase) {
        foldedText = UpperCaseSameLength(text);
        foldedFind = UpperCaseSameLength(find);
        search = foldedText;
        key = foldedFind;
    }
    // A replacement that brings markup into a find text that holds none is meant for what the
    // reader sees: inside a tag, an attribute value or a title it would break the page.
    const bool textOnly = replace.find('<') != std::string::npos && find.find('<') == std::string::npos;
    std::vector<TTextStretch> stretches;
    if (textOnly)
        stretches = TextBetweenTags(text);
    // Stretches are in page order and occurrences are found left to right, so this index only
    // moves forward and the scan stays linear.
    size_t stretch = 0;  // the first stretch that may hold the next occurrence
    std::string result;
    size_t copied = 0;  // text before this position is in the result
    size_t from = 0;    // where the next search starts
    while (from < search.size()) {
        size_t p = search.find(key, from);
        if (p == std::string_view::npos)
            break;
        // The next search starts past this candidate even when it is rejected below, so a match
        // overlapping a rejected one is not tried.
        from = p + key.size();
        // Word boundaries are judged on the whole text, not on what is left of it.
        if (wholeWords && !WholeWordMatch(search, key, p))
            continue;
        if (textOnly) {
            // Skips stretches that end before this occurrence does; the one left must also start
            // at or before p, so the whole occurrence lies in one stretch.
            while (stretch < stretches.size() && stretches[stretch].End < from)
                ++stretch;
            if (stretch == stretches.size() || stretches[stretch].Start > p)
                continue;
        }
        if (result.empty())
            result.reserve(text.size() + replace.size());
        result.append(text, copied, p - copied);
        result += replace;
        copied = from;
        if (!(flags & rfReplaceAll))
            break;
    }
    // copied is past a nonempty key after any replacement, so 0 means nothing was replaced.
    if (copied == 0)
        return false;
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return true;
}

}  // namespace

std::string UpperCaseSameLength(std::string_view text)
{
    std::string out(text);
    locale_t loc = CaseLocale();
    for (size_t i = 0; i < out.size();) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            if (b >= 'a' && b <= 'z')
                out[i] = static_cast<char>(b - 'a' + 'A');
            ++i;
            continue;
        }
        char32_t cp = 0;
        size_t len = DecodeUTF8(out, i, cp);
        if (len == 0) {
            ++i;
            continue;
        }
        if (loc != static_cast<locale_t>(nullptr)) {
            char32_t upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), loc));
            // A mapping that would change the encoded length is skipped, so the result has the
            // same length and offsets as the input.
            if (upper != cp && EncodedLength(upper) == len)
                EncodeUTF8(upper, &out[i], len);
        }
        i += len;
    }
    return out;
}

bool WholeWordMatch(std::string_view text, std::string_view find, size_t position)
{
    if (position > text.size())
        return false;
    // Only ASCII letters and digits count as word characters; a match at either end of the text is
    // bounded there.
    if (position > 0 && IsASCIIAlnum(text[position - 1]))
        return false;
    size_t after = position + find.size();
    return after >= text.size() || !IsASCIIAlnum(text[after]);
}

std::string ReplaceText(const std::string& text, const std::string& find, const std::string& replace,
                        uint8_t flags)
{
    std::string result = text;
    // The result is ignored: when nothing matches, the copy is returned unchanged.
    ReplaceOccurrences(result, find, replace, flags, false);
    return result;
}

std::string ReplaceWholeWords(const std::string& text, const std::string& find, const std::string& replace,
                              uint8_t flags)
{
    std::string result = text;
    ReplaceOccurrences(result, find, replace, flags, true);
    return result;
}

bool FindReplaceInFile(const std::string& fileName, const TFindReplaceTasks& tasks, std::string* errorText,
                       int64_t maxSize)
{
    try {
        TFileRewrite edit(fileName);
        // A file that is too large is skipped with a warning and still counts as success.
        if (edit.SourceSize() > maxSize) {
            LogEvent(etWarning,
                     "Find and replace left " + fileName + " as it is: " + std::to_string(edit.SourceSize()) +
                         " bytes, more than " + std::to_string(maxSize),
                     "FindReplaceInFile", "FileFindReplace");
            return true;
        }
        std::string text = edit.ReadAll();
        bool changed = false;
        // Tasks.Count can be negative or exceed the stored tasks; clamping keeps the index inside
        // Tasks.
        const int32_t count = std::clamp<int32_t>(tasks.Count, 0, static_cast<int32_t>(tasks.Tasks.size()));
        for (int32_t i = 0; i < count; ++i) {
            const TFindReplaceTask& task = tasks.Tasks[static_cast<size_t>(i)];
            if (ReplaceOccurrences(text, task.FindString, task.ReplaceString, task.Flags, task.WholeWordsOnly))
                changed = true;
        }
        // An unchanged file is neither written nor committed.
        if (changed) {
            edit.Write(text);
            edit.Commit();
        }
        return true;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "FindReplaceInFile " + fileName, "FileFindReplace");
        if (errorText != nullptr)
            *errorText = e.what();
        return false;
    }
}

bool InsertTextIntoFile(const std::string& fileName, int where, const std::string& text, int64_t minimumSize,
                        std::string* errorText)
{
    try {
        TFileRewrite edit(fileName);
        // A file smaller than minimumSize is left as it is and reported as success.
        if (edit.SourceSize() < minimumSize)
            return true;
        if (where == itEnd) {
            edit.CopySource();
            edit.Write(text);
        } else {
            // Writing before copying the source puts the text at the start; any where other than
            // itEnd means the start.
            edit.Write(text);
            edit.CopySource();
        }
        edit.Commit();
        return true;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "InsertTextIntoFile " + fileName, "FileFindReplace");
        if (errorText != nullptr)
            *errorText = e.what();
        return false;
    }
}
