// Comma-separated text with standard quoting (RFC 4180): the readable form
// in which the sample formula library and its data tables are kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calvex {

using CsvRow = std::vector<std::string>;

// Splits text into rows of fields. Fields may be quoted with '"' (a doubled
// quote inside stands for one); line ends are LF or CRLF; a line end inside
// quotes belongs to the field. Blank lines are skipped. Throws
// std::runtime_error on a quote left open at the end.
std::vector<CsvRow> ParseCsv(std::string_view text);

}  // namespace calvex
