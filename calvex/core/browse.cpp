/*
 * Stateless helpers for browsing formulas over GBK bytes: classifying a choice by the extensions
 * of its attached files, deciding which list rows appear and which open the combination window,
 * fuzzy and prefix search, recognising combination numbers and bitmap cells, and sizing a list's
 * scroll range. Every comparison is on exact bytes, so only the letter cases listed are
 * recognised.
 */
#include "calvex/core/browse.h"

#include <algorithm>

#include "platform/text/text.h"

namespace calvex {

std::string Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.b.db" gives ".db", "x." gives "." and "gear" gives "".
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

int DisplayState(std::string_view file, std::string_view fifth) {
  const std::string e4 = Extension(file), e5 = Extension(fifth);
  const bool table = e4 == ".db" || e4 == ".DB";
  auto picture = [](const std::string& e) { return e == ".bmp" || e == ".BMP"; };
  auto page = [](const std::string& e) { return e == ".htm" || e == ".html"; };
  // The states are tried in order and the first match wins; combinations outside them, such as a
  // picture with a fifth extension or "ch.htm" with "b.bmp", fall through to 0.
  if (table && e5.empty()) return 1;
  if (picture(e4) && e5.empty()) return 2;
  if (page(e4) && e5.empty()) return 3;
  if (e4.empty() && page(e5)) return 4;
  if (table && picture(e5)) return 5;
  if (table && page(e5)) return 6;
  return 0;
}

// The flag is compared exactly, so "t" does not count.
bool OpensCombinationFromList(const synode& row) { return row.flag == "T" || row.number == "98.01.00.00"; }

// The formula is trimmed so that a formula of only spaces does not take part.
bool TakesPart(const synode& row) { return !text::Trim(row.formula).empty() || OpensCombinationFromList(row); }

bool FuzzyMatch(std::string_view name, std::string_view typed) {
  if (typed.empty() || name.find(typed) == std::string_view::npos) return false;
  // Only a two-byte text with a lead byte of 128 or above gets the character walk; longer or ASCII
  // texts are already matched by the find above.
  const bool oneWideChar = typed.size() == 2 && static_cast<unsigned char>(typed[0]) >= 128;
  if (!oneWideChar) return true;
  // Steps one byte below 128 and two otherwise; for "a" followed by B1 B3 DD A5 the pairs tried
  // are "a", B1 B3 and DD A5, so B3 DD is never met.
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = static_cast<unsigned char>(name[i]) < 128 ? 1 : 2;
    if (name.substr(i, len) == typed) return true;
    i += len;
  }
  return false;
}

int IndexLocate(const std::vector<std::string>& lines, std::string_view typed) {
  // An empty text would be a prefix of every line, so it is answered -1 rather than 0.
  if (typed.empty()) return -1;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::string_view(lines[i]).substr(0, typed.size()) == typed) return static_cast<int>(i);
  return -1;
}

bool IsCombinationNumber(std::string_view number) {
  const std::vector<std::string> g = NumberGroups(number);
  // substr(0, 2) is safe on shorter texts; "98" alone yields fewer than three groups and fails.
  return number.substr(0, 2) == "98" && g.size() >= 3 && g[1] != "00" && g[1] != "02" && g[2] == "00";
}

bool NamesBitmap(std::string_view cell) {
  const std::size_t dot = cell.rfind('.');
  if (cell.empty() || dot == std::string_view::npos) return false;
  const std::string_view after = cell.substr(dot + 1);
  return after == "bmp" || after == "BMP";
}

int ListScrollRange(const std::vector<int>& lineWidths) {
  int widest = 0;
  for (int w : lineWidths) widest = std::max(widest, w);
  // An empty list still gives 10.
  return widest + 10;
}

}  // namespace calvex
