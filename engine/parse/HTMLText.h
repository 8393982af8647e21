#pragma once
// Where an HTML page holds text rather than markup: the end of an element whose content is not
// read for tags, and the stretches of text between the tags.
#include <cstddef>
#include <string_view>
#include <vector>

// Offset of the "<" of the end tag that closes the text of an element whose content is not
// markup (STYLE, TITLE, TEXTAREA; lowerName is its name) starting at from; the page's size when
// the element is never closed.
size_t PlainTextEnd(std::string_view page, size_t from, std::string_view lowerName);
// The same for a SCRIPT element, whose text is read as a browser reads it: after "<!--" a
// "<script" opens a nested stretch whose "</script" does not end the element, up to "-->".
size_t ScriptTextEnd(std::string_view page, size_t from);

// Bytes [Start, End) of a page.
struct TTextStretch {
    size_t Start = 0;
    size_t End = 0;
};

// The stretches a reader sees as the page's text, in page order: outside every tag (its
// attribute values included), comment, declaration and processing instruction, and outside the
// text of SCRIPT, STYLE, TITLE and TEXTAREA. A "<" that opens none of these is text. Linear.
std::vector<TTextStretch> TextBetweenTags(std::string_view page);
