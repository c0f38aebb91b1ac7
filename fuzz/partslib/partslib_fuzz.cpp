// Reads arbitrary bytes as the parts library's family list and as a part
// table (or refuses them as broken CSV), and filters the table by a text
// taken from the first bytes. Every row must come out as long as the title
// line, and the filter must give rows of the table in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/content/partslib/partslib.h"
#include "platform/text/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t qlen = std::min<size_t>(static_cast<unsigned char>(all[0]) % 9, size - 1);
  const std::string_view query = all.substr(1, qlen);
  const std::string_view file = all.substr(1 + qlen);

  partslib::Table t;
  try {
    for (const partslib::Family& f : partslib::ParseFamilies(file))
      if (f.file.empty() || f.file.find_first_of("/\\") != std::string::npos) std::abort();
    t = partslib::ParseTable(file);
  } catch (const text::CsvError&) {
    return 0;  // a file that breaks the format is refused
  }
  for (const auto& row : t.rows)
    if (row.size() != t.titles.size()) std::abort();
  int last = -1;
  for (int r : partslib::FilterRows(t, query)) {
    if (r <= last || r >= static_cast<int>(t.rows.size())) std::abort();
    last = r;
  }
  return 0;
}
