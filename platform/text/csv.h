// Comma-separated text, read strictly: the one reader of the CSV sources
// (formula library, catalogue and data tables) for every program and tool.
//
// The format:
//   - records end at CR LF, LF or a lone CR; the last record needs no line
//     end; an empty line (nothing between two line ends) is no record;
//   - fields are separated by commas;
//   - a field that begins with a double quote is quoted: it ends at the next
//     lone quote, "" inside it stands for one quote, and commas and line
//     ends inside it belong to the field, byte for byte;
//   - a UTF-8 byte-order mark at the very start is not part of the text.
// Anything else is an error that names its line (counted from 1; CR LF, LF
// and a lone CR each end one line, also inside a quoted field):
//   - a quote left open at the end of the text (the line where that quoted
//     field began);
//   - a quote inside a field that does not begin with one ('ab"c');
//   - anything but a comma or a line end after a closing quote ('"ab"c').
// Bytes are taken as they are (UTF-8 or GBK alike); nothing is trimmed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace text {

using CsvRecord = std::vector<std::string>;

// A CSV text that breaks the format. Line() is the 1-based line of the fault.
class CsvError : public std::runtime_error {
 public:
  CsvError(const std::string& what, int line) : std::runtime_error(what), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

struct CsvOptions {
  // An empty line gives an empty record (no fields) instead of none, for
  // readers to whom a blank line means something (the end of a table in a
  // reader's own spreadsheet file). A last line end still ends the text.
  bool keepEmptyLines = false;
};

// The records of a CSV text, each as its fields. Throws CsvError.
std::vector<CsvRecord> ParseCsv(std::string_view text, CsvOptions options = {});

}  // namespace text
