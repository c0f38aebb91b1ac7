/*
 * Turns OutTables into clipboard text and files. The title helpers split each "|"-levelled title,
 * so Tsv joins the levels on one line while Csv and WriteXlsx spread them over HeaderRows; Pick
 * cuts a table down to a selection before any of these. Every text field passes through
 * AppendLine, which converts it from GBK to UTF-8 and then quotes it. The file writers write into
 * the temporary TempBeside creates and call Commit to sync it and rename it over the target; a
 * throw before that leaves the destructor to delete the temporary.
 */
#include "platform/export/table_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "platform/text/text.h"

namespace exporting {

namespace fs = std::filesystem;

std::vector<std::string> TitleLevels(std::string_view title) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = title.find('|', start);
    // bar - start is the length of the level before the bar, and after the last bar npos takes the
    // rest, so "a||" gives "a", "" and "".
    levels.emplace_back(title.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return levels;
    start = bar + 1;
  }
}

std::string JoinedTitle(std::string_view title) {
  std::string joined(title);
  std::replace(joined.begin(), joined.end(), '|', '/');
  return joined;
}

int HeaderRowCount(const std::vector<std::string>& titles) {
  std::size_t most = 1;
  for (const std::string& t : titles) most = std::max(most, TitleLevels(t).size());
  return static_cast<int>(most);
}

std::vector<std::vector<std::string>> HeaderRows(const std::vector<std::string>& titles) {
  // Each row starts with one empty string per title, so a title with fewer levels leaves its lower
  // rows empty: "a" beside "b|c" puts "" and "c" in row 1.
  std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(HeaderRowCount(titles)),
                                             std::vector<std::string>(titles.size()));
  for (std::size_t c = 0; c < titles.size(); ++c) {
    const std::vector<std::string> levels = TitleLevels(titles[c]);
    for (std::size_t i = 0; i < levels.size(); ++i) rows[i][c] = levels[i];
  }
  return rows;
}

OutTable Pick(const OutTable& table, const std::vector<CellRef>& selected, int currentRow) {
  const int rowCount = static_cast<int>(table.rows.size());
  const int columnCount = static_cast<int>(table.titles.size());
  // The sets keep rows and columns sorted, which puts the result in table order whatever order the
  // selection came in; cells records which pairs were chosen.
  std::set<int> rows, columns;
  std::set<std::pair<int, int>> cells;
  for (const CellRef& ref : selected) {
    // A reference out of range adds no row or column, so a selection made only of such references
    // falls through to the current-row case.
    if (ref.row < 0 || ref.row >= rowCount || ref.column < 0 || ref.column >= columnCount) continue;
    rows.insert(ref.row);
    columns.insert(ref.column);
    cells.insert({ref.row, ref.column});
  }
  OutTable picked;
  if (cells.empty()) {
    if (currentRow < 0 || currentRow >= rowCount) return picked;
    picked.titles = table.titles;
    picked.rows.push_back(table.rows[static_cast<std::size_t>(currentRow)]);
    return picked;
  }
  for (int c : columns) picked.titles.push_back(table.titles[static_cast<std::size_t>(c)]);
  for (int r : rows) {
    const std::vector<Cell>& source = table.rows[static_cast<std::size_t>(r)];
    std::vector<Cell> row;
    for (int c : columns) {
      // The result is the cross of the chosen rows and columns: (0,0) and (2,3) give rows 0 and 2
      // by columns 0 and 3, with (0,3) and (2,0) empty. The size check covers a row shorter than
      // the titles.
      const bool taken = cells.count({r, c}) && static_cast<std::size_t>(c) < source.size();
      row.push_back(taken ? source[static_cast<std::size_t>(c)] : Cell{});
    }
    picked.rows.push_back(std::move(row));
  }
  return picked;
}

namespace {

// A field in double quotes, its quotes doubled, when it holds any of the
// given bytes.
std::string Quoted(const std::string& utf8, std::string_view special) {
  if (utf8.find_first_of(special) == std::string::npos) return utf8;
  std::string q = "\"";
  for (char ch : utf8) {
    // say "hi" becomes "say ""hi""" once the outer quotes are added.
    if (ch == '"') q += '"';
    q += ch;
  }
  q += '"';
  return q;
}

void AppendLine(std::string& out, const std::vector<std::string>& gbkFields, char separator,
                std::string_view special, std::string_view lineEnd) {
  for (std::size_t i = 0; i < gbkFields.size(); ++i) {
    if (i) out += separator;
    // Quoting runs on the converted UTF-8, where the ASCII bytes searched for cannot occur inside
    // a multi-byte character.
    out += Quoted(text::GbkToUtf8(gbkFields[i]), special);
  }
  out += lineEnd;
}

std::vector<std::string> Texts(const std::vector<Cell>& row) {
  std::vector<std::string> texts;
  texts.reserve(row.size());
  for (const Cell& c : row) texts.push_back(c.text);
  return texts;
}

// The temporary file a write goes to before it is renamed over the target:
// in the target's folder, so that the rename stays on one file system.
class TempBeside {
 public:
  explicit TempBeside(const fs::path& target) : target_(target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the XXXXXX in the buffer with the name it created, so pattern is passed as
    // writable data and stored only afterwards.
    const int fd = mkstemp(pattern.data());
    // Fail throws before path_ is set, so the destructor then has nothing to remove.
    if (fd < 0) Fail("cannot create a file beside it", errno);
    // mkstemp makes the file for its owner alone; the export gets the
    // permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    path_ = pattern;
  }
  ~TempBeside() {
    // A non-empty path_ means a write threw before Commit: its temporary is removed, errors
    // ignored.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

  [[noreturn]] void Fail(const std::string& what, int err = 0) const {
    std::string message = target_.string() + ": " + what;
    if (err) message += std::string(" (") + std::strerror(err) + ")";
    throw ExportError(message);
  }

  // Syncs the written file to disk and renames it over the target.
  void Commit() {
    // The file is reopened only to fsync it, so its bytes are on disk before the rename makes them
    // the target's.
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      Fail("cannot write", err);
    }
    ::close(fd);
    // path_ is still set here, so the destructor deletes the temporary and the target stays as it
    // was.
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
    path_.clear();
    // Syncing the folder makes the rename itself durable, "." standing for a bare file name; the
    // rename has already succeeded, so a folder that cannot be opened does not fail the write.
    const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

 private:
  fs::path target_;
  fs::path path_;
};

}  // namespace

std::string Tsv(const OutTable& table) {
  std::string out;
  std::vector<std::string> titles;
  // The clipboard has one title line, so each title's levels are joined by "/".
  for (const std::string& t : table.titles) titles.push_back(JoinedTitle(t));
  constexpr std::string_view kSpecial = "\t\r\n\"";
  AppendLine(out, titles, '\t', kSpecial, "\n");
  for (const std::vector<Cell>& row : table.rows) AppendLine(out, Texts(row), '\t', kSpecial, "\n");
  return out;
}

std::string Csv(const OutTable& table) {
  std::string out = "\xEF\xBB\xBF";
  constexpr std::string_view kSpecial = ",\r\n\"";
  for (const std::vector<std::string>& header : HeaderRows(table.titles))
    AppendLine(out, header, ',', kSpecial, "\r\n");
  for (const std::vector<Cell>& row : table.rows) AppendLine(out, Texts(row), ',', kSpecial, "\r\n");
  return out;
}

void WriteCsv(const fs::path& file, const OutTable& table) {
  // The bytes are built before the temporary exists, so a throwing conversion leaves no file.
  const std::string bytes = Csv(table);
  TempBeside temp(file);
  FILE* f = std::fopen(temp.path().c_str(), "wb");
  if (!f) temp.Fail("cannot write", errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // errno is saved at once because fclose may change it: a short fwrite reports its own cause, a
  // full one that of a failed fclose.
  const int err = errno;
  if (std::fclose(f) != 0 || !written) temp.Fail("cannot write", written ? errno : err);
  temp.Commit();
}

void WriteXlsx(const fs::path& file, const OutTable& table) {
  TempBeside temp(file);
  lxw_workbook* book = workbook_new(temp.path().c_str());
  if (!book) temp.Fail("cannot write");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_row_t r = 0;
  lxw_error failed = LXW_NO_ERROR;
  // Keeps the first error only, so later writes still run and the message names the earliest
  // failure.
  auto note = [&failed](lxw_error e) {
    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
  };
  for (const std::vector<std::string>& header : HeaderRows(table.titles)) {
    // Empty levels are skipped, leaving blank cells under a title with fewer levels.
    for (std::size_t c = 0; c < header.size(); ++c)
      if (!header[c].empty())
        note(worksheet_write_string(sheet, r, static_cast<lxw_col_t>(c), text::GbkToUtf8(header[c]).c_str(), bold));
    ++r;
  }
  for (const std::vector<Cell>& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      const auto col = static_cast<lxw_col_t>(c);
      // A number cell stores its value, not its text, so "0.30" reads back as the sheet's own
      // form; a text cell with empty text writes nothing.
      if (cell.number) note(worksheet_write_number(sheet, r, col, cell.value, nullptr));
      else if (!cell.text.empty()) note(worksheet_write_string(sheet, r, col, text::GbkToUtf8(cell.text).c_str(), nullptr));
    }
    ++r;
  }
  // The workbook is closed even after a failed cell write, which also frees it; a cell error is
  // reported ahead of a close error.
  const lxw_error closed = workbook_close(book);
  if (failed != LXW_NO_ERROR) temp.Fail(lxw_strerror(failed));
  if (closed != LXW_NO_ERROR) temp.Fail(lxw_strerror(closed));
  temp.Commit();
}

FileFormat FormatOf(const fs::path& file) {
  // Only the extension is lowered and compared, so "a.XLSX" gives Xlsx and a name with no
  // extension gives Csv.
  return text::AsciiLower(file.extension().string()) == ".xlsx" ? FileFormat::Xlsx : FileFormat::Csv;
}

void WriteTable(const fs::path& file, const OutTable& table) {
  if (FormatOf(file) == FileFormat::Xlsx) WriteXlsx(file, table);
  else WriteCsv(file, table);
}

std::string FileNameOf(std::string_view gbkName, std::string_view fallback) {
  std::string name;
  // Splitting by character keeps a double-byte character whole, and only single-byte characters
  // are checked, so a second byte equal to "\" or "|" is not replaced.
  for (std::string_view ch : text::SplitChars(gbkName)) {
    const auto b = static_cast<unsigned char>(ch[0]);
    const bool bad = ch.size() == 1 && (b < 32 || std::string_view("/\\:*?\"<>|").find(ch[0]) != std::string_view::npos);
    name += bad ? std::string_view("_") : ch;
  }
  name = text::Trim(name);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Trimming comes after the replacements, so "   " ends up empty; the fallback is returned as
  // given, without conversion.
  if (name.empty()) return std::string(fallback);
  return text::GbkToUtf8(name);
}

}  // namespace exporting
