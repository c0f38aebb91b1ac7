// Formula browsing without windows: the display state a choice computes
// from its attached files, the search-list entries and which rows take part
// in them, the fuzzy match with its character-boundary rule, the index
// locate, and the names a data cell or a row number stands for. Text is
// GBK bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calvex/core/library.h"

namespace calvex {

// The text from the last "." on, "." included; empty when there is none.
std::string Extension(std::string_view name);

// What a choice shows, from the extensions of its attached file (column 4,
// 库名) and of its fifth column, compared exactly:
//   1 table (".db"/".DB", fifth without extension), 2 picture (".bmp"/".BMP"),
//   3 page of column 4 (".htm"/".html"), 4 page of column 5 (column 4 without
//   extension), 5 table and picture of column 5, 6 table and page of
//   column 5, 0 nothing.
int DisplayState(std::string_view file, std::string_view fifth);

// One line of the index or the fuzzy list: the first six columns of its row.
struct synode {
  std::string number, name, formula, file, fifth, flag;
  bool operator==(const synode&) const = default;
};

// Whether a search-list line opens the combination-formula window: its
// Flag is "T" or its number is "98.01.00.00" (a combination formula offered
// although its formula is blank).
bool OpensCombinationFromList(const synode& row);

// Whether a row is offered in the search lists: a formula that is not
// blank, or a row that opens a combination formula from the lists.
bool TakesPart(const synode& row);

// Whether name contains typed. When typed is exactly one double-byte
// character (two bytes, the first 128 or above) it must also be one of the
// name's characters, walked one byte below 128 and two bytes otherwise; a
// byte pair spanning two characters does not count. An empty typed text
// matches nothing.
bool FuzzyMatch(std::string_view name, std::string_view typed);

// The first line beginning with typed, or -1 (also for an empty text).
int IndexLocate(const std::vector<std::string>& lines, std::string_view typed);

// Whether a library number opens a stored combination formula from the tree:
// it begins "98", its second group is neither "00" nor "02" and its third
// group is "00".
bool IsCombinationNumber(std::string_view number);

// Whether a data cell names a bitmap: not empty, and the part after its last
// "." is "bmp" or "BMP" (a text without "." names none).
bool NamesBitmap(std::string_view cell);

// The horizontal scroll range of a list: its widest line plus 10 pixels.
int ListScrollRange(const std::vector<int>& lineWidths);

}  // namespace calvex
