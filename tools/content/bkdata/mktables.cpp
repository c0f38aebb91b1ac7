// mktables: makes a handbook data table (Paradox .db, with its .mb when it
// has blob fields) from a UTF-8 CSV file whose first line holds the column
// titles.
//
//   mktables TABLE.csv OUTDIR [--graphic TITLE=PICTURE]
//
// The table is named after the CSV file. Columns whose values are all
// decimal numbers (in a column whose title names no code, "号") become
// Number fields, others Alpha fields as wide as
// their longest value (GBK bytes); text longer than 100 bytes goes into a
// Memo field. Field names come from the titles (see FieldName) and are made
// unique by a number. --graphic adds a Graphic field holding
// PICTURE in the first row.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

using Row = text::CsvRecord;

std::vector<Row> ReadCsv(const fs::path& csv) {
  try {
    return text::ParseCsv(files::ReadFile(csv));
  } catch (const text::CsvError& e) {
    throw std::runtime_error(csv.string() + ": " + e.what());
  }
}

bool IsNumber(const std::string& v) {
  static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?)");
  return std::regex_match(v, number);
}

// Text without its unit (from the first "/"), trimmed.
std::string WithoutUnit(std::string t) {
  const auto slash = t.find('/');
  if (slash != std::string::npos && slash > 0) t = t.substr(0, slash);
  return text::Trim(t);
}

// The field name of a title (UTF-8 in, GBK out): its last level without the
// unit; when the level belongs to a group whose name ends in a symbol
// ("对边宽度 s", "抗拉强度 Rm/MPa"), the symbol goes first ("s min（A级）",
// "Rm 最小"). The comparison characters that the filter expressions use
// ("<", ">", "=") become their full-width forms, and the name is cut to 25
// bytes at a whole character.
std::string FieldName(const std::string& title) {
  const auto bar = title.rfind('|');
  std::string name = WithoutUnit(bar == std::string::npos ? title : title.substr(bar + 1));
  if (bar != std::string::npos) {
    const std::string group = WithoutUnit(title.substr(0, title.find('|')));
    const auto space = group.rfind(' ');
    const std::string symbol = space == std::string::npos ? "" : group.substr(space + 1);
    // A symbol: ASCII letters and digits, starting with a letter.
    bool isSymbol = !symbol.empty() && std::isalpha(static_cast<unsigned char>(symbol[0]));
    for (unsigned char ch : symbol) isSymbol = isSymbol && ch < 0x80 && std::isalnum(ch);
    if (isSymbol) name = symbol + " " + name;
  }
  std::string safe;
  for (char ch : name) {
    if (ch == '<') safe += "＜";
    else if (ch == '>') safe += "＞";
    else if (ch == '=') safe += "＝";
    else safe += ch;
  }
  std::string g = text::Utf8ToGbk(safe);
  // A long name loses its remark in parentheses first.
  const std::string paren = text::Utf8ToGbk("（");
  if (g.size() > 25 && g.find(paren) != std::string::npos && g.find(paren) > 0)
    g = text::TrimRight(g.substr(0, g.find(paren)));
  std::string cut;
  for (auto ch : text::SplitChars(g)) {
    if (cut.size() + ch.size() > 25) break;
    cut += ch;
  }
  return text::TrimRight(cut);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: mktables TABLE.csv OUTDIR [--graphic TITLE=PICTURE]\n";
    return 2;
  }
  try {
    const fs::path csv = argv[1];
    const fs::path outDir = argv[2];
    std::string graphicTitle, graphicFile;
    if (argc == 5) {
      const std::string g = argv[4];
      const auto eq = g.find('=');
      if (std::string(argv[3]) != "--graphic" || eq == std::string::npos) {
        std::cerr << "mktables: expected --graphic TITLE=PICTURE\n";
        return 2;
      }
      graphicTitle = g.substr(0, eq);
      graphicFile = g.substr(eq + 1);
    }
    const std::vector<Row> rows = ReadCsv(csv);
    if (rows.size() < 2) throw std::runtime_error("no data rows in " + csv.string());
    const Row& titles = rows[0];
    const std::size_t n = titles.size();
    std::vector<paradox::FieldDef> defs;
    std::set<std::string> used;
    for (std::size_t c = 0; c < n; ++c) {
      // Codes and grade names ("轴承代号", "材料号", "牌号") stay text even
      // when they look like numbers (6204, 1.0590).
      bool numeric = titles[c].find("号") == std::string::npos;
      std::size_t width = 1;
      for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != n) throw std::runtime_error(csv.string() + ": row " + std::to_string(r + 1) + " has " +
                                                          std::to_string(rows[r].size()) + " cells");
        const std::string& v = rows[r][c];
        if (!v.empty() && !IsNumber(v)) numeric = false;
        width = std::max(width, text::Utf8ToGbk(v).size());
      }
      paradox::FieldDef d;
      d.name = FieldName(titles[c]);
      if (d.name.empty()) d.name = "F" + std::to_string(c + 1);
      for (int k = 2; used.count(text::AsciiUpper(d.name)); ++k) {
        std::string base = FieldName(titles[c]);
        const std::string suffix = std::to_string(k);
        while (base.size() + suffix.size() > 25) {
          auto chars = text::SplitChars(base);
          base = base.substr(0, base.size() - chars.back().size());
        }
        d.name = base + suffix;
      }
      used.insert(text::AsciiUpper(d.name));
      if (numeric) {
        d.type = paradox::FieldType::Number;
      } else if (width > 100) {
        d.type = paradox::FieldType::Memo;
        d.size = 40;
      } else {
        d.type = paradox::FieldType::Alpha;
        d.size = static_cast<int>(width);
      }
      defs.push_back(d);
    }
    if (!graphicTitle.empty()) defs.push_back({text::Utf8ToGbk(graphicTitle), paradox::FieldType::Graphic, 10});
    const std::string table = text::Utf8ToGbk(csv.stem().string());
    fs::create_directories(outDir);
    paradox::Table::Create(outDir, table, defs);
    paradox::Table t;
    t.Open(outDir, table, true);
    for (std::size_t r = 1; r < rows.size(); ++r) {
      t.Append();
      for (std::size_t c = 0; c < n; ++c) {
        const std::string& v = rows[r][c];
        if (v.empty()) continue;
        if (defs[c].type == paradox::FieldType::Number)
          t.Fields(static_cast<int>(c)).SetFloat(std::stod(v));
        else
          t.Fields(static_cast<int>(c)).SetString(text::Utf8ToGbk(v));
      }
      if (r == 1 && !graphicFile.empty()) t.Fields(static_cast<int>(n)).SetBytes(files::ReadFile(graphicFile));
      t.Post();
    }
    t.Close();
  } catch (const std::exception& e) {
    std::cerr << "mktables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
