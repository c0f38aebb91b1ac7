// Builds the sample folder "样例" of the application folder, on which the
// data source dialog's file dialogs open, so that a reader can make user
// catalogue nodes at once: workbooks in each format the dialog reads and
// saved pages, all from the readable tables in sample/handbook/usersamples,
// and the dialog's default picture 111.bmp. A source's name says what it
// becomes:
//   <name>.xlsx.csv   -> 样例/<name>.xlsx
//   <name>.ods.csv    -> 样例/<name>.ods
//   <name>.csv.csv    -> 样例/<name>.csv   (UTF-8, as written)
//   <name>.gbk.csv    -> 样例/<name>.csv   (in GBK)
//   pages/<name>.csv  -> 样例/<name>.mht   (a saved page with the table)
// (<name>.xls.csv becomes a .xls through csv_to_xls.py.)
//
// usage: mkusersamples SOURCE_FOLDER APP_FOLDER
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/sheet/testing/sheet_writers.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using sheet::testing::Cell;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A plain decimal without leading zeros; a code such as "00" (a bearing's
// bore code) stays text.
bool IsPlainNumber(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  const std::size_t digits = s[0] == '-' ? 1 : 0;
  if (s.size() > digits + 1 && s[digits] == '0' && s[digits + 1] != '.') return false;
  return end == s.c_str() + s.size() && s.find_first_not_of("-0123456789.") == std::string::npos;
}

// The table's cells: plain decimals as numbers, everything else as text.
std::vector<std::vector<Cell>> Cells(const std::vector<text::CsvRecord>& records) {
  std::vector<std::vector<Cell>> rows;
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::vector<Cell> row;
    for (const std::string& f : records[r]) {
      if (f.empty()) row.push_back(sheet::testing::E());
      else if (r > 0 && IsPlainNumber(f)) row.push_back(sheet::testing::N(std::strtod(f.c_str(), nullptr)));
      else row.push_back(sheet::testing::T(f));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// A saved page (MHTML, one HTML part) showing the table under its title.
std::string Page(const std::string& title, const std::vector<text::CsvRecord>& records) {
  std::string html = "<html><head><meta charset=\"utf-8\"><title>" + Escape(title) +
                     "</title><style>body{font-family:sans-serif}table{border-collapse:collapse}"
                     "td,th{border:1px solid #888;padding:2px 6px}</style></head><body><h2>" +
                     Escape(title) + "</h2><table>";
  for (std::size_t r = 0; r < records.size(); ++r) {
    html += "<tr>";
    for (const std::string& f : records[r]) html += (r ? "<td>" : "<th>") + Escape(f) + (r ? "</td>" : "</th>");
    html += "</tr>";
  }
  html += "</table></body></html>";
  return "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"----=_usersample\"; type=\"text/html\"\r\n\r\n"
         "------=_usersample\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n"
         "Content-Location: file:///" + title + ".htm\r\n\r\n" + html + "\r\n\r\n------=_usersample--\r\n";
}

// A 24-bit BMP of one colour.
std::string Bmp(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  const int stride = (w * 3 + 3) & ~3;
  const int size = 54 + stride * h;
  std::string out(static_cast<std::size_t>(size), '\0');
  auto put32 = [&](int at, int v) {
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  out[26] = 1;
  out[28] = 24;
  put32(34, stride * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto at = static_cast<std::size_t>(54 + y * stride + x * 3);
      out[at] = static_cast<char>(b);
      out[at + 1] = static_cast<char>(g);
      out[at + 2] = static_cast<char>(r);
    }
  return out;
}

bool EndsWith(const std::string& s, const std::string& end) { return s.size() > end.size() && s.ends_with(end); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkusersamples SOURCE_FOLDER APP_FOLDER\n";
    return 2;
  }
  try {
    const fs::path src = argv[1], app = argv[2];
    const fs::path out = app / fs::path(u8"样例");
    fs::create_directories(out);
    for (const auto& e : fs::directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      const std::string bytes = Read(e.path());
      const auto records = text::ParseCsv(bytes);
      auto stem = [&](const std::string& ending) { return name.substr(0, name.size() - ending.size()); };
      if (EndsWith(name, ".xlsx.csv")) {
        sheet::testing::WriteXlsx(out / (stem(".xlsx.csv") + ".xlsx"), {{"Sheet1", Cells(records)}}, 0);
      } else if (EndsWith(name, ".ods.csv")) {
        sheet::testing::WriteOds(out / (stem(".ods.csv") + ".ods"), {{"Sheet1", Cells(records)}}, 0);
      } else if (EndsWith(name, ".csv.csv")) {
        Write(out / (stem(".csv.csv") + ".csv"), bytes);
      } else if (EndsWith(name, ".gbk.csv")) {
        if (text::FindNonGbk(bytes) != std::string::npos) throw std::runtime_error(name + ": not all of it is GBK");
        Write(out / (stem(".gbk.csv") + ".csv"), text::Utf8ToGbk(bytes));
      }
    }
    if (fs::is_directory(src / "pages"))
      for (const auto& e : fs::directory_iterator(src / "pages")) {
        const std::string name = e.path().filename().string();
        if (!EndsWith(name, ".csv")) continue;
        const std::string title = name.substr(0, name.size() - 4);
        Write(out / (title + ".mht"), Page(title, text::ParseCsv(Read(e.path()))));
      }
    // The data source dialog's picture before one is chosen: a light panel.
    Write(app / "111.bmp", Bmp(160, 100, 236, 236, 236));
  } catch (const std::exception& e) {
    std::cerr << "mkusersamples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
