/*
 * Finds the links of an HTML page. GetLinksInHTMLFile reads the file and passes its bytes to
 * GetLinksInHTMLCode, which scans the tags, finds the address part of refresh METAs, reads the
 * robots directives and then resolves every link against the page's base. ScanTags walks the bytes
 * tag by tag, stepping over quoted values and over the text of SCRIPT, STYLE, TITLE and TEXTAREA.
 * It hands each tag to OnHTMLTagFound, which records the title, the saved-from mark and the META
 * charset, takes the CSS links of style blocks, and appends one link for each listed attribute.
 * page_ views the caller's bytes only while the tags are read, and it is emptied before resolution
 * and on failure. The static classifiers sort the found links into page parts and navigation
 * links.
 */
#include "engine/parse/GYHTMLParser.h"

#include "engine/job/LocalNames.h"
#include "engine/services/FileStatusCache.h"
#include "engine/services/AppTraceLog.h"
#include "engine/parse/CharacterReferences.h"
#include "engine/parse/GYCSSParser.h"
#include "engine/parse/HTMLText.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/TextUtils.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <stdexcept>

using parsertext::IsBlank;

namespace {

using namespace std::string_view_literals;

// Bytes between progress reports: ScanTags reports first at byte 1, then at 3002, 6003 and so on.
constexpr int64_t kProgressStep = 3001;
// A saved-from mark counts only when Start + Length is below this value.
constexpr int64_t kMarkZone = 2048;
// Compared, ignoring case, with the start of the whole text of a comment tag.
constexpr std::string_view kMarkStart = "<!-- saved from url=";

// The link attribute table, in lookup order.
constexpr const char* kHref[] = {"HREF"};
constexpr const char* kApplet[] = {"CODE", "CODEBASE"};
constexpr const char* kCite[] = {"CITE"};
constexpr const char* kSrc[] = {"SRC"};
constexpr const char* kBackground[] = {"BACKGROUND"};
constexpr const char* kEmbed[] = {"SRC", "PLUGINURL", "HREF"};
constexpr const char* kForm[] = {"ACTION"};
constexpr const char* kFrame[] = {"SRC", "LONGDESC"};
constexpr const char* kImage[] = {"SRC", "LONGDESC", "LOWSRC", "USEMAP"};
constexpr const char* kMeta[] = {"NAME", "HTTP-EQUIV", "CONTENT"};
constexpr const char* kObject[] = {"CODEBASE", "DATA", "USEMAP"};

// Tag holds an upper-case name, because it is compared with the upper-cased tag.Name. Attribs are
// looked up in order, so the links of one tag are appended in that order.
struct TLinkTag {
    std::string_view Tag;
    std::span<const char* const> Attribs;
};

// Searched linearly by GetLinkAttribNames, which compares the first letter before the whole name.
const TLinkTag kLinkTags[] = {
    {"A", kHref},          {"AREA", kHref},   {"APPLET", kApplet},   {"BASE", kHref},    {"BLOCKQUOTE", kCite},
    {"BGSOUND", kSrc},     {"BODY", kBackground}, {"DEL", kCite},    {"EMBED", kEmbed},  {"FORM", kForm},
    {"FRAME", kFrame},     {"IFRAME", kFrame}, {"IMAGE", kImage},    {"IMG", kImage},    {"INPUT", kSrc},
    {"INS", kCite},        {"LINK", kHref},   {"META", kMeta},       {"OBJECT", kObject}, {"Q", kCite},
    {"SCRIPT", kSrc},      {"TABLE", kBackground}, {"TD", kBackground}, {"TH", kBackground},
};

// Every link from any attribute of these tags counts as a page requisite, for example a FRAME SRC
// or a TD BACKGROUND.
constexpr std::string_view kRequisiteTags[] = {"APPLET", "BGSOUND", "BODY",   "EMBED", "FRAME", "IFRAME", "IMAGE",
                                               "IMG",    "INPUT",   "OBJECT", "TABLE", "TD",    "TH"};
// Tags whose links name files a page is made of: images, sounds, scripts, embedded objects.
constexpr std::string_view kPartTags[] = {"APPLET", "BGSOUND", "BODY",  "EMBED", "IMAGE", "IMG",
                                          "INPUT",  "OBJECT",  "SCRIPT", "TABLE", "TD",    "TH"};
// LINK relations that name a file the page is made of, or one a browser fetches for it.
constexpr std::string_view kPartRelations[] = {"stylesheet", "icon",      "apple-touch-icon", "apple-touch-icon-precomposed",
                                               "mask-icon",  "preload",   "modulepreload",    "prefetch",
                                               "manifest",   "image_src", "fluid-icon"};

// Only the text bytes are upper-cased, so upperName must already be upper case. A name that would
// run past the end of the text never matches.
bool MatchesAt(std::string_view text, size_t pos, std::string_view upperName)
{
    if (pos + upperName.size() > text.size())
        return false;
    for (size_t i = 0; i < upperName.size(); ++i)
        if (AsciiUpper(text[pos + i]) != upperName[i])
            return false;
    return true;
}

// Case-insensitive suffix test, so "STYLE.CSS" ends with ".css".
bool EndsWithText(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && SameTextIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

// The mark must open a tag that ends before kMarkZone, start with kMarkStart ignoring case, and
// end with "-->".
bool IsSavedFromMark(const TTagData& tag)
{
    return tag.Start + tag.Length < kMarkZone && tag.Text.size() >= kMarkStart.size() &&
           SameTextIgnoringCase(tag.Text.substr(0, kMarkStart.size()), kMarkStart) && tag.Text.ends_with("-->");
}

// Runs of consecutive links of one META tag: the parser appends the links of a tag together.
template <class F>
void ForEachMetaTag(TWebLinkList& list, F&& handle)
{
    // Links are grouped by FTagIndex into half-open ranges [b, e). handle sees only the groups
    // whose first link is an HTML attribute of a META.
    const int64_t n = list.Count();
    int64_t b = 0;
    while (b < n) {
        int64_t e = b + 1;
        const int64_t tagIndex = list.Get(b)->FTagIndex;
        while (e < n && list.Get(e)->FTagIndex == tagIndex)
            ++e;
        if (list.Get(b)->FKind == lkHTMLAttribute && list.Get(b)->FTagName == "META")
            handle(b, e);
        b = e;
    }
}

}  // namespace

// Returns the table's attributes for an upper-cased tag name, or an empty span.
std::span<const char* const> THTMLParser::GetLinkAttribNames(std::string_view tagName)
{
    // Asked for every tag of a page, most of them end tags or tags without links.
    if (tagName.empty() || tagName.front() < 'A' || tagName.front() > 'Z')
        return {};
    for (const TLinkTag& entry : kLinkTags)
        if (entry.Tag.front() == tagName.front() && entry.Tag == tagName)
            return entry.Attribs;
    return {};
}

// Takes the first "charset" that is followed by "=" (blanks allowed around it). It skips one
// opening quote and keeps up to 40 letters, digits or "-_.:()". For `text/html; charset="utf-8"`
// the result is utf-8. A "charset" without "=" is passed over and the search goes on. The result
// is empty when nothing matches, or when the value starts with a byte outside that set.
std::string CharsetOfContentType(std::string_view contentType)
{
    constexpr std::string_view kKey = "charset";
    for (size_t at = 0; at + kKey.size() <= contentType.size(); ++at) {
        if (!SameTextIgnoringCase(contentType.substr(at, kKey.size()), kKey))
            continue;
        size_t p = at + kKey.size();
        while (p < contentType.size() && IsBlank(static_cast<unsigned char>(contentType[p])))
            ++p;
        if (p >= contentType.size() || contentType[p] != '=')
            continue;
        ++p;
        while (p < contentType.size() && IsBlank(static_cast<unsigned char>(contentType[p])))
            ++p;
        if (p < contentType.size() && (contentType[p] == '"' || contentType[p] == '\''))
            ++p;
        std::string name;
        while (p < contentType.size() && name.size() < 40) {
            const char c = contentType[p++];
            if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("-_.:()").find(c) == std::string_view::npos)
                break;
            name += c;
        }
        return name;
    }
    return std::string();
}

// CSS url() links are always requisites. Otherwise the tag decides, and a LINK counts only when
// its HREF ends with ".css".
bool THTMLParser::IsPageRequisite(const TWebLinkInfo& link)
{
    if (link.FKind == lkCSSURL)
        return true;
    for (std::string_view tag : kRequisiteTags)
        if (link.FTagName == tag)
            return true;
    return link.FTagName == "LINK" && link.FAttribName == "HREF" && EndsWithText(link.FValue, ".css");
}

// A META counts only through a refresh CONTENT whose address part ApplyMetaRefresh found, and
// LONGDESC always counts. Links of part tags never count. A LINK counts unless IsPartRelation says
// otherwise, and every other attribute link counts.
bool THTMLParser::IsNavigationLink(const TWebLinkInfo& link)
{
    if (link.FKind != lkHTMLAttribute)
        return false;
    if (link.FTagName == "META")
        return link.FAttribName == "CONTENT" && link.FURLPartLength > 0;
    if (link.FAttribName == "LONGDESC")
        return true;  // a page describing the image or frame
    for (std::string_view tag : kPartTags)
        if (link.FTagName == tag)
            return false;
    if (link.FTagName == "LINK")
        return !IsPartRelation(link);
    return true;
}

// A value ending in ".css" is enough. Otherwise REL is read again from the tag text kept with the
// link.
bool THTMLParser::IsPartRelation(const TWebLinkInfo& link)
{
    if (EndsWithText(link.FValue, ".css"))
        return true;
    const std::string_view text = link.FTagText;
    if (text.size() < 2 || text.front() != '<')
        return false;
    // The tag text without its "<" and without a final ">", if there is one. FTagName has the
    // written name's length, so GetAttribValue starts right after the name.
    const std::string_view inner = text.substr(1, text.size() - (text.back() == '>' ? 2 : 1));
    TTagAttribData rel;
    if (!GetAttribValue(inner, link.FTagName.size(), "REL", rel))
        return false;
    // REL holds blank-separated relation names, matched ignoring case.
    const std::string relations = AsciiLowerCase(rel.Value);
    // Walks the blank-separated tokens. The first token found in kPartRelations decides, so
    // "alternate stylesheet" counts.
    size_t pos = 0;
    while (pos < relations.size()) {
        const size_t start = relations.find_first_not_of(" \t\r\n\f", pos);
        if (start == std::string::npos)
            break;
        size_t end = relations.find_first_of(" \t\r\n\f", start);
        if (end == std::string::npos)
            end = relations.size();
        const std::string_view name = std::string_view(relations).substr(start, end - start);
        for (std::string_view part : kPartRelations)
            if (name == part)
                return true;
        pos = end;
    }
    return false;
}

// Only CODEBASE values are forced absolute.
bool THTMLParser::ForceAbsoluteLink(const TWebLinkInfo& link) const
{
    return link.FAttribName == "CODEBASE";
}

// For inner `A href="x.html"` with tagNameLength 1, HREF matches at index 2 and the value runs
// from the quote at 7 to 15. That gives ValueOffset 8 and ValueLength 8, counted from the tag's
// "<" and including both quotes, and Value x.html.
bool THTMLParser::GetAttribValue(std::string_view inner, size_t tagNameLength, std::string_view attribName,
                                 TTagAttribData& attrib)
{
    const size_t n = inner.size();
    const size_t m = attribName.size();
    if (m == 0)
        return false;
    auto blank = [&](size_t i) { return IsBlank(static_cast<unsigned char>(inner[i])); };
    // The attributes one by one, as a browser reads them: a name runs up to a blank, "/" or "=";
    // a value follows "=" and is quoted or runs up to a blank. Only a whole name matches, and
    // the first attribute of that name decides.
    size_t p = tagNameLength < n ? tagNameLength : n;
    for (;;) {
        while (p < n && (blank(p) || inner[p] == '/'))
            ++p;
        if (p >= n)
            return false;
        const size_t nameStart = p++;
        while (p < n && !blank(p) && inner[p] != '/' && inner[p] != '=')
            ++p;
        // The whole name must match, so HREFX or DATA-HREF never match HREF.
        const bool match = p - nameStart == m && MatchesAt(inner, nameStart, attribName);
        size_t q = p;
        while (q < n && blank(q))
            ++q;
        // An attribute written without "=" has no value. When it is the one asked for, the answer
        // is false even if the same name appears again later.
        if (q >= n || inner[q] != '=') {
            if (match)
                return false;
            p = q;
            continue;
        }
        ++q;
        while (q < n && blank(q))
            ++q;
        size_t end = q;  // the value as written is [q, end)
        bool closed = false;
        if (q < n && (inner[q] == '"' || inner[q] == '\'')) {
            // A quote that is never closed makes the value run to the end of inner.
            const void* close = std::memchr(inner.data() + q + 1, inner[q], n - q - 1);
            closed = close != nullptr;
            end = closed ? static_cast<size_t>(static_cast<const char*>(close) - inner.data()) + 1 : n;
        } else {
            while (end < n && !blank(end))
                ++end;
        }
        // A different attribute: its value is skipped, so a name inside a quoted value is never
        // taken for an attribute.
        if (!match) {
            p = end;
            continue;
        }
        // A lone "=" at the end of the tag gives no value.
        if (q >= n)
            return false;
        attrib.Name.assign(attribName);
        attrib.ValueOffset = static_cast<int64_t>(q) + 1;  // the tag text starts with "<"
        attrib.ValueLength = static_cast<int64_t>(end - q);
        std::string_view value = inner.substr(q, end - q);
        // The offsets above keep the quotes; the value itself drops them, and it drops the closing
        // one only when it was found.
        if (value.front() == '"' || value.front() == '\'') {
            value.remove_prefix(1);
            if (closed)
                value.remove_suffix(1);
        }
        // A browser decodes character references before it uses the value.
        if (value.find('&') == std::string_view::npos)
            attrib.Value.assign(TrimTextView(value));
        else
            attrib.Value.assign(TrimTextView(DecodeCharacterReferences(value)));
        return true;
    }
}

// Both entry points call this first, so a reused parser carries no title, charset, mark or robots
// flag from one page to the next.
void THTMLParser::ClearPageState()
{
    FNoFollow = false;
    FNoIndex = false;
    FMarked = false;
    FTitleStart = 0;
    FStyleStart = 0;
    FTitle.clear();
    FCharset.clear();
}

// A file that does not exist leaves an empty list without error. A read failure, or any exception
// while the links are read, is logged and rethrown as a runtime_error with the same message.
void THTMLParser::GetLinksInHTMLFile(const std::string& fileName, const std::string& baseURL, TWebLinkList& list,
                                     uint8_t localMode)
{
    try {
        list.Clear();
        ClearPageState();
        FLinkList = &list;
        if (!FileExistsCached(FileStatusOfJob(), fileName))
            return;
        std::string data;
        if (!ReadFileForLinks(fileName, data)) {
            std::string reason = SystemErrorMessage(GetLastErrorCode());
            throw std::runtime_error(reason.empty() ? "Cannot read the file" : reason);
        }
        GetLinksInHTMLCode(data, fileName, baseURL, list, localMode);
        NoteLinksPassedOver(fileName, list);
    } catch (const std::exception& e) {
        // page_ may view the local data string, which is about to go out of scope.
        page_ = {};
        LogEvent(etException, fileName + " " + e.what(), "GetLinksInHTMLFile", "GYHTMLParser");
        throw std::runtime_error(e.what());
    }
}

// The order matters: refresh address parts are set before SetAbsoluteURLsInLinkList reads
// FURLPartPos, and page_ is emptied before then because html belongs to the caller. ScanTags's
// result is not checked, so a scan stopped early still resolves the links found so far.
void THTMLParser::GetLinksInHTMLCode(std::string_view html, const std::string& fileName, const std::string& baseURL,
                                     TWebLinkList& list, uint8_t localMode)
{
    list.Clear();
    ClearPageState();
    FLinkList = &list;
    FBaseURL = baseURL;
    FLocalMode = localMode;
    page_ = html;
    ScanTags();
    ApplyMetaRefresh();
    ReadRobotsMeta();
    page_ = {};
    SetAbsoluteURLsInLinkList(fileName, list);
}

// Returns false when the progress callback or FindCSSLinks asks to stop. The scan runs in chunks
// that end at each progress mark, and the scan state survives between chunks, so a tag that spans
// a mark is continued.
bool THTMLParser::ScanTags()
{
    const char* const data = page_.data();
    const int64_t size = static_cast<int64_t>(page_.size());
    // Without a callback, the first mark is at the end of the page and the whole page is one
    // chunk.
    int64_t nextReport = OnReadProgress ? 1 : size;  // bytes done at which progress is reported
    int64_t i = 0;
    int64_t tagStart = 0;
    int64_t tagNumber = 0;
    bool inTag = false;
    bool inComment = false;
    bool afterEquals = false;
    // Each quote search runs to the end of the page. Once one search fails, later quotes of that
    // kind skip the search, which would fail again.
    bool noDoubleQuote = false;  // no double quote after the current position: none will close
    bool noSingleQuote = false;
    while (i < size) {
        const int64_t limit = nextReport < size ? nextReport : size;
        while (i < limit) {
            if (!inTag) {
                const void* hit = std::memchr(data + i, '<', static_cast<size_t>(limit - i));
                if (!hit) {
                    i = limit;
                    break;
                }
                i = static_cast<const char*>(hit) - data;
                inTag = true;
                tagStart = i;
                // A tag opening with "<!--" is a comment and ends only at "-->", so a ">" inside
                // it does not end it.
                inComment = i + 3 < size && data[i + 1] == '!' && data[i + 2] == '-' && data[i + 3] == '-';
                afterEquals = false;
                ++i;
                continue;
            }
            if (inComment) {
                const void* hit = std::memchr(data + i, '>', static_cast<size_t>(limit - i));
                if (!hit) {
                    i = limit;
                    break;
                }
                i = static_cast<const char*>(hit) - data;
                // A comment closes at "-->"; the "--" may share bytes with its opening "<!--", so
                // "<!-->" and "<!--->" are whole comments.
                if (!(data[i - 1] == '-' && data[i - 2] == '-')) {
                    ++i;
                    continue;
                }
            } else {
                // A ">" inside a quoted attribute value does not end the tag. A quote opens a
                // value only right after "=" (blanks between); one never closed is an ordinary byte.
                while (i < limit && data[i] != '>') {
                    const char c = data[i];
                    // The closing quote may lie beyond the current chunk, and i then jumps past
                    // limit. The check below ends the chunk, and the progress loop reports every
                    // mark that was passed.
                    if ((c == '"' || c == '\'') && afterEquals) {
                        afterEquals = false;
                        bool& none = c == '"' ? noDoubleQuote : noSingleQuote;
                        const void* close =
                            none ? nullptr : std::memchr(data + i + 1, c, static_cast<size_t>(size - i - 1));
                        if (close) {
                            i = static_cast<const char*>(close) - data + 1;
                            continue;
                        }
                        // Without a closing quote, the quote stays an ordinary byte and scanning
                        // of the tag goes on.
                        none = true;
                    } else if (c == '=') {
                        afterEquals = true;
                    } else if (!IsBlank(static_cast<unsigned char>(c))) {
                        // Any other non-blank byte ends the "after =" state, so in `a=b"c"` the
                        // quote does not open a value.
                        afterEquals = false;
                    }
                    ++i;
                }
                if (i >= limit)
                    break;
            }
            inTag = false;
            TTagData tag;
            tag.Start = tagStart;
            // Length covers the tag from "<" to ">" inclusive. Number counts every tag in page
            // order from 1, comments included.
            tag.Length = i - tagStart + 1;
            tag.Text = page_.substr(static_cast<size_t>(tagStart), static_cast<size_t>(tag.Length));
            tag.Number = ++tagNumber;
            ++i;
            if (!OnHTMLTagFound(tag))
                return false;
            // The text of these elements is not markup: no tag is read inside it (STYLE blocks
            // still give their CSS links when their end tag is handled).
            if (tag.Name == "SCRIPT"sv)
                i = static_cast<int64_t>(ScriptTextEnd(page_, static_cast<size_t>(i)));
            else if (tag.Name == "STYLE"sv || tag.Name == "TITLE"sv || tag.Name == "TEXTAREA"sv)
                i = static_cast<int64_t>(PlainTextEnd(page_, static_cast<size_t>(i), AsciiLowerCase(tag.Name)));
        }
        // A true answer from the callback cancels the scan. With a page of 7000 bytes, the reports
        // come at 1, 3002 and 6003.
        while (OnReadProgress && i >= nextReport) {
            if (OnReadProgress(nextReport, size))
                return false;
            nextReport += kProgressStep;
        }
    }
    return true;
}

// The name runs from after "<" (and a "/") up to a blank, ">" or "/". When it is empty, as in "<
// b" or "<>", the tag is ignored.
bool THTMLParser::OnHTMLTagFound(TTagData& tag)
{
    const std::string_view text = tag.Text;
    size_t k = 1;
    if (k < text.size() && text[k] == '/')
        ++k;
    while (k < text.size() && !IsBlank(static_cast<unsigned char>(text[k])) && text[k] != '>' && text[k] != '/')
        ++k;
    if (k == 1)
        return true;
    // Half the tags of a page are end tags; only those of a title or a style block matter.
    if (text[1] == '/' && !SameTextIgnoringCase(text.substr(2, k - 2), "TITLE"sv) &&
        !SameTextIgnoringCase(text.substr(2, k - 2), "STYLE"sv))
        return true;
    // Upper-cased with any "/" kept, so "</Title>" becomes "/TITLE".
    tag.Name = AsciiUpperCase(text.substr(1, k - 1));
    // A 1-based position, so that 0 can mean "no element open" in FTitleStart and FStyleStart. A
    // tag at Start 10 with Length 7 gives 18, the byte at index 17.
    const int64_t after = tag.Start + tag.Length + 1;  // 1-based position of the byte after the tag

    if (tag.Name == "TITLE"sv) {
        // A second TITLE before the close moves the title's start.
        FTitleStart = after;
    } else if (tag.Name == "/TITLE"sv && FTitleStart > 0) {
        // The title ends at the first close; later ones would copy the page again and again.
        if (FTitleStart - 1 <= tag.Start)
            FTitle = std::string(page_.substr(static_cast<size_t>(FTitleStart - 1),
                                              static_cast<size_t>(tag.Start - (FTitleStart - 1))));
        FTitleStart = 0;
    } else if (IsSavedFromMark(tag)) {
        // A mark is not checked for link attributes, because of the else-if chain.
        FMarked = true;
    } else if (auto attribs = GetLinkAttribNames(tag.Name); !attribs.empty()) {
        ExtractLinkAttributes(tag, attribs);
    }

    // Checked for every META, including one whose links were just extracted. The first charset
    // found stays.
    if (tag.Name == "META"sv && FCharset.empty())
        ReadMetaCharset(tag);

    if (tag.Name == "STYLE"sv) {
        FStyleStart = after;
    } else if (tag.Name == "/STYLE"sv) {
        if (FStyleStart > 0) {
            // from is the 0-based start of the CSS and start its 1-based form. The CSS links take
            // the end tag's number as their tag index.
            const int64_t from = FStyleStart - 1;
            const int64_t start = FStyleStart;
            FStyleStart = 0;
            if (from <= tag.Start) {
                std::string_view css =
                    page_.substr(static_cast<size_t>(from), static_cast<size_t>(tag.Start - from));
                // True from FindCSSLinks means stop, and it is passed on as false up to ScanTags.
                if (FindCSSLinks(css, *FLinkList, tag.Number, static_cast<int64_t>(page_.size()), start,
                                 OnReadProgress))
                    return false;
            }
        } else {
            LogEvent(etWarning, "Missing style open tag", "OnHTMLTagFound", "GYHTMLParser");
        }
    }
    return true;
}

void THTMLParser::ExtractLinkAttributes(const TTagData& tag, std::span<const char* const> attribs)
{
    // ScanTags ends every tag at ">", so the last byte removed here is that ">".
    const std::string_view inner = tag.Text.substr(1, tag.Text.size() - 2);
    // The name as written (its length is that of the upper-cased name).
    const size_t nameLength = tag.Name.size();
    TTagAttribData attrib;
    // Each attribute is looked up on its own. An empty value, even one with only blanks or one
    // that decodes to nothing, gives no link.
    for (const char* name : attribs) {
        if (GetAttribValue(inner, nameLength, name, attrib) && !attrib.Value.empty())
            OnAttribValueFound(tag, attrib);
    }
}

void THTMLParser::OnAttribValueFound(const TTagData& tag, const TTagAttribData& attrib)
{
    // Links past the cap are dropped without a word; NoteLinksPassedOver logs the cap once the
    // page is done.
    if (FLinkList->Count() >= kMaxLinksPerFile)
        return;
    // Filled where it is kept: a link is a large record, and most pages have many.
    TWebLinkInfo* added = nullptr;
    // The link is added first and filled in place. If filling throws, the half-filled entry is
    // removed, so the list holds only complete links, and the error is logged, not raised.
    try {
        added = &FLinkList->AddNew();
        TWebLinkInfo& link = *added;
        link.FKind = lkHTMLAttribute;
        link.FTagName = tag.Name;
        link.FAttribName = attrib.Name;
        link.FTagText = std::string(tag.Text);
        link.FValue = attrib.Value;
        // FValuePos is the 0-based page position of the value as written, opening quote included.
        link.FValuePos = tag.Start + attrib.ValueOffset;
        link.FValueLength = attrib.ValueLength;
        link.FTagPos = tag.Start;
        link.FTagLength = tag.Length;
        link.FTagIndex = tag.Number;
    } catch (const std::exception& e) {
        if (added)
            FLinkList->RemoveLast();
        LogEvent(etException, e.what(), "OnAttribValueFound", "GYHTMLParser");
    }
}

// Applies to META groups in which any attribute's value is "REFRESH", usually HTTP-EQUIV. Written
// `"5; url='a.html'"` gives the part a.html, with FURLPartPos 9 and FURLPartLength 6. The first
// "=" is taken, whatever comes before it.
void THTMLParser::ApplyMetaRefresh()
{
    TWebLinkList& list = *FLinkList;
    ForEachMetaTag(list, [&](int64_t b, int64_t e) {
        bool refresh = false;
        for (int64_t i = b; i < e; ++i)
            refresh = refresh || SameTextIgnoringCase(list.Get(i)->FValue, "REFRESH");
        if (!refresh)
            return;
        for (int64_t i = b; i < e; ++i) {
            TWebLinkInfo& link = *list.Get(i);
            if (link.FAttribName != "CONTENT")
                continue;
            const std::string written = link.ValueAsWritten();
            const size_t eq = written.find('=');
            if (eq == std::string::npos)
                continue;
            std::string_view rest = std::string_view(written).substr(eq + 1);
            const char first = written[0];
            // A quote that encloses the whole written value is not part of the address.
            if ((first == '"' || first == '\'') && !rest.empty() && rest.back() == first)
                rest.remove_suffix(1);
            std::string_view part = TrimTextView(rest);
            // url='page.html': the address inside its quotes, up to the matching one.
            if (!part.empty() && (part.front() == '"' || part.front() == '\'')) {
                const char quote = part.front();
                part.remove_prefix(1);
                part = TrimTextView(part.substr(0, part.find(quote)));
            }
            if (part.empty())
                continue;
            link.FURLPartPos = static_cast<int64_t>(part.data() - written.data());
            link.FURLPartLength = static_cast<int64_t>(part.size());
        }
    });
}

// A CHARSET attribute decides on its own, even when it gives an empty name. Otherwise a
// Content-Type HTTP-EQUIV gives the charset of its CONTENT. Prefixing "charset=" reuses the same
// parsing, with its quote skipping and character limits.
void THTMLParser::ReadMetaCharset(const TTagData& tag)
{
    if (tag.Text.size() < 2)
        return;
    const std::string_view inner = tag.Text.substr(1, tag.Text.size() - 2);
    const size_t nameLength = tag.Name.size();
    TTagAttribData attrib;
    if (GetAttribValue(inner, nameLength, "CHARSET", attrib)) {
        FCharset = CharsetOfContentType("charset=" + attrib.Value);
        return;
    }
    TTagAttribData content;
    if (GetAttribValue(inner, nameLength, "HTTP-EQUIV", attrib) && SameTextIgnoringCase(attrib.Value, "Content-Type") &&
        GetAttribValue(inner, nameLength, "CONTENT", content))
        FCharset = CharsetOfContentType(content.Value);
}

// Looks for groups with a NAME or HTTP-EQUIV of "ROBOTS". The directives are tested as substrings
// ignoring case: "noindex, nofollow" sets both flags, and a CONTENT containing "ALL" anywhere is
// ignored. Flags are only ever set here; ClearPageState resets them.
void THTMLParser::ReadRobotsMeta()
{
    TWebLinkList& list = *FLinkList;
    ForEachMetaTag(list, [&](int64_t b, int64_t e) {
        bool robots = false;
        for (int64_t i = b; i < e; ++i) {
            const TWebLinkInfo& link = *list.Get(i);
            robots = robots || ((link.FAttribName == "NAME" || link.FAttribName == "HTTP-EQUIV") &&
                                SameTextIgnoringCase(link.FValue, "ROBOTS"));
        }
        if (!robots)
            return;
        for (int64_t i = b; i < e; ++i) {
            const TWebLinkInfo& link = *list.Get(i);
            if (link.FAttribName != "CONTENT")
                continue;
            const std::string directives = AsciiUpperCase(link.FValue);
            if (directives.find("ALL") != std::string::npos)
                continue;
            if (directives.find("NOINDEX") != std::string::npos)
                FNoIndex = true;
            if (directives.find("NOFOLLOW") != std::string::npos)
                FNoFollow = true;
        }
    });
}
