// The Chinese explanation of a dictionary entry: the meaning test of the
// exact Chinese lookup and the layout for display. Explanations are GBK
// bytes; positions count bytes and double-byte characters are recognised by
// reading from the first byte (a lead byte 0x81 to 0xFE takes the next byte
// with it).
//
// Conventions inside an explanation:
//   - a sense mark is a double-byte character whose first byte is 0xA2
//     (①, ⑴, ⒈, ㈠, Ⅰ, ...) and starts a numbered sense;
//   - meanings are separated by "，" (A3 AC);
//   - a meaning may carry a note in ASCII parentheses;
//   - an explanation or sense may begin with a tag "(" + uppercase letter ... ")".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lexdor {

// Byte positions of the sense marks of s, in order.
std::vector<std::size_t> SenseMarks(std::string_view s);

// True when explanation holds query as one of its meanings: the whole
// meaning, or the meaning's beginning followed by a note "(", or enclosed as
// ")query(". Sense marks count as separators; the scan of the explanation
// ends at the first "％" or "=", and a note opened before that point is cut
// off together with everything after it.
bool MatchMeaning(std::string_view query, std::string_view explanation);

// The display form of an explanation: each numbered sense on a paragraph of
// its own, indented by two spaces and followed by an empty line; a leading
// tag on a line of its own with the rest indented by four spaces. An
// explanation that is blank is returned unchanged. Every sense is laid out,
// however many there are.
std::string LayoutMeaning(std::string_view explanation);

// Breaks a text that begins with a tag ("(" and an uppercase ASCII letter,
// up to ")") before its first Chinese character: the text before it, CR LF,
// CR LF, four spaces, the rest. Any other text is returned unchanged.
std::string SplitTag(std::string_view s);

}  // namespace lexdor
