// Workbooks written for tests and benchmarks: .xlsx through libxlsxwriter
// (as spreadsheet programs write them, with shared strings, or with inline
// strings in its constant-memory mode) and .ods as zipped OpenDocument XML.
// Texts are given in UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sheet::testing {

struct Cell {
  enum class Kind { Empty, Text, Number, Bool, Date, Time };
  Kind kind = Kind::Empty;
  std::string text;     // Text: the text; Date: "yyyy-mm-dd"; Time: "hh:mm:ss"
  double number = 0;    // Number; Date and Time: the serial the .xlsx stores
  bool flag = false;    // Bool
  std::string format;   // .xlsx number format of a Number, Date or Time
};
inline Cell T(std::string s) { return {Cell::Kind::Text, std::move(s), 0, false, {}}; }
inline Cell N(double v, std::string format = {}) { return {Cell::Kind::Number, {}, v, false, std::move(format)}; }
inline Cell B(bool v) { return {Cell::Kind::Bool, {}, 0, v, {}}; }
inline Cell Date(std::string iso, double serial) { return {Cell::Kind::Date, std::move(iso), serial, false, "yyyy-mm-dd"}; }
inline Cell Time(std::string hms, double serial) { return {Cell::Kind::Time, std::move(hms), serial, false, "hh:mm:ss"}; }
inline Cell E() { return {}; }

struct SheetSpec {
  std::string name;  // UTF-8
  std::vector<std::vector<Cell>> rows;
};

// Writes a workbook whose active tab is sheets[active]. inlineStrings: the
// constant-memory mode, which writes texts inline instead of shared.
void WriteXlsx(const std::filesystem::path& file, const std::vector<SheetSpec>& sheets, int active,
               bool inlineStrings = false);
void WriteOds(const std::filesystem::path& file, const std::vector<SheetSpec>& sheets, int active);

// A zip of the given parts (name, bytes), stored in order.
void WriteZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace sheet::testing
