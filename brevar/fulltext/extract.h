// The text a reader sees on a saved page: HTML turned into plain UTF-8 text
// (tags, scripts, styles and comments removed, character references
// decoded, blanks collapsed), and the text of every HTML or plain-text part
// of a saved page (MHTML) read in its part's charset (GBK or UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace fulltext {

// The text of an HTML document given in UTF-8. Block elements (paragraphs,
// line breaks, rows, list items, headings) end a line; cells are set apart
// by a blank. The result is valid UTF-8 whatever the input.
std::string HtmlToText(std::string_view utf8Html);

// The text of a saved page: its HTML and plain-text parts in order, each
// converted from its charset (GBK and its relatives, UTF-8; a part without a
// charset is taken as UTF-8 when it is valid UTF-8 or names it in a meta
// element, else as GBK) and, for HTML, through HtmlToText. Parts are
// separated by a line break.
std::string PageText(std::string_view mhtBytes);

// GBK text in UTF-8, the same as the system's converter gives with every
// sequence it refuses replaced by U+FFFD, but read through a table made once
// from the converter: a page's text is read several times faster.
std::string GbkText(std::string_view gbk);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);
// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace fulltext
