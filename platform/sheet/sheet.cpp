/*
 * Reads the active sheet of a spreadsheet file (xlsx, ods, xls or csv) into rows of GBK text
 * cells. ReadActiveSheet sniffs the first bytes. xlsx and ods go through libzip and expat handlers
 * that feed a RowSink, csv goes through the CSV parser into the same sink, and xls is read by
 * FreeXL in a forked child that streams rows back over a pipe. RowSink holds the shared rules:
 * reading ends at a gap or a row without text, extra columns are dropped, and cells count against
 * Limits::maxCells. TakeTable then cuts a header-led table out of the rows.
 */
#include "platform/sheet/sheet.h"

#include <expat.h>
#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace sheet {

namespace fs = std::filesystem;

namespace {

// Every structural failure in a part is reported through this one fixed message, followed by the
// part or reason.
SheetError Damaged(const std::string& why) { return SheetError(text::G("文件已损坏或不是电子表格：") + why); }

// ---------------------------------------------------------------------------
// Zip archives (libzip over bytes in memory).

class Zip {
 public:
  // With freep 0 libzip does not take ownership of the bytes, so the caller's buffer must outlive
  // this Zip.
  explicit Zip(std::string_view bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) throw Damaged("zip");
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
      // A failed zip_open_from_source leaves the source with the caller, so it is freed here.
      zip_source_free(src);
      zip_error_fini(&err);
      throw SheetError(text::G("不是电子表格文件（无法作为 zip 打开）"));
    }
    zip_error_fini(&err);
  }
  ~Zip() {
    // zip_discard closes without writing anything back, which fits an archive opened read-only.
    if (zip_) zip_discard(zip_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  // An exact, case-sensitive lookup of the part name.
  bool Has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

  // Streams the part through sink in blocks; false when there is no such
  // part. An encrypted part or a damaged stream throws.
  template <class Sink>
  bool Stream(const std::string& name, Sink&& sink) const {
    // Encryption is checked from the entry's stat before opening, so an encrypted part gives the
    // encrypted-workbook error and not a read failure. Blocks of up to 64 KiB go to sink; a sink
    // returning false stops decompression early, yet the part still counts as found.
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw SheetError(text::G("工作簿已加密"));
    zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!f) throw Damaged(name);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(f, zip_fclose);
    char buf[64 * 1024];
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) throw Damaged(name);
      if (n == 0) break;
      if (!sink(std::string_view(buf, static_cast<std::size_t>(n)))) break;
    }
    return true;
  }

  // Collects the part up to limit bytes (64 MiB by default); anything longer counts as damage. A
  // missing part gives an empty string.
  std::string Read(const std::string& name, std::size_t limit = 64u << 20) const {
    std::string out;
    Stream(name, [&](std::string_view block) {
      if (out.size() + block.size() > limit) throw Damaged(name);
      out.append(block);
      return true;
    });
    return out;
  }

 private:
  zip_t* zip_ = nullptr;
};

// ---------------------------------------------------------------------------
// XML through expat with namespaces split off: handlers see local names.

std::string_view Local(const XML_Char* name) {
  // The parser is created with '|' as namespace separator, so expat reports "uri|local";
  // everything after the last bar is kept, as in "ns|row" to "row", and unprefixed names pass
  // unchanged.
  std::string_view s(name);
  const std::size_t bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// atts alternates names and values and ends with a null name. Matching is by local name, so any
// namespace prefix is accepted, and the first match wins.
const char* Attr(const XML_Char** atts, std::string_view local) {
  for (int i = 0; atts[i]; i += 2)
    if (Local(atts[i]) == local) return atts[i + 1];
  return nullptr;
}

// Base of the XML handlers: Start, End and Text are called with local
// names; Stop() ends the parse early.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void Start(std::string_view name, const XML_Char** atts) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view) {}
  // Asking expat to abort makes the pending XML_Parse return an error; Feed recognises it through
  // stopped_ and treats it as a normal end.
  void Stop() { stopped_ = true; if (parser_) XML_StopParser(parser_, XML_FALSE); }
  bool stopped() const { return stopped_; }

 private:
  friend class XmlParser;
  // Set and cleared by XmlParser, so Stop can reach the live parser only while one exists.
  XML_Parser parser_ = nullptr;
  bool stopped_ = false;
};

class XmlParser {
 public:
  // The handler is the user data of the static callbacks. Each callback checks stopped() first,
  // because expat may still deliver events already under way after Stop.
  explicit XmlParser(XmlHandler& h, std::string part) : h_(h), part_(std::move(part)) {
    p_ = XML_ParserCreateNS(nullptr, '|');
    if (!p_) throw SheetError("out of memory");
    h_.parser_ = p_;
    XML_SetUserData(p_, &h_);
    XML_SetElementHandler(
        p_,
        [](void* u, const XML_Char* n, const XML_Char** a) {
          auto* h = static_cast<XmlHandler*>(u);
          if (!h->stopped()) h->Start(Local(n), a);
        },
        [](void* u, const XML_Char* n) {
          auto* h = static_cast<XmlHandler*>(u);
          if (!h->stopped()) h->End(Local(n));
        });
    XML_SetCharacterDataHandler(p_, [](void* u, const XML_Char* s, int len) {
      auto* h = static_cast<XmlHandler*>(u);
      if (!h->stopped()) h->Text(std::string_view(s, static_cast<std::size_t>(len)));
    });
  }
  ~XmlParser() {
    // The handler can outlive the parser, so its pointer is cleared before the parser is freed.
    h_.parser_ = nullptr;
    XML_ParserFree(p_);
  }
  // False once the handler stopped the parse.
  bool Feed(std::string_view block, bool last = false) {
    // An error after Stop is the abort itself, not damage; any other error throws with the part
    // name and expat's message. Blocks come from Zip::Stream, so the int cast stays within 64 KiB.
    if (h_.stopped()) return false;
    const XML_Status st = XML_Parse(p_, block.data(), static_cast<int>(block.size()), last);
    if (st == XML_STATUS_ERROR) {
      if (h_.stopped()) return false;
      throw Damaged(part_ + ": " + XML_ErrorString(XML_GetErrorCode(p_)));
    }
    return !h_.stopped();
  }

 private:
  XmlHandler& h_;
  std::string part_;
  XML_Parser p_;
};

// Parses a zip part with a handler; false when the part is missing.
bool ParsePart(const Zip& zip, const std::string& name, XmlHandler& h) {
  // The final empty Feed marked last lets expat check that the document ended properly; it is
  // skipped after Stop, since that parse was abandoned. A missing part feeds nothing.
  XmlParser parser(h, name);
  const bool found = zip.Stream(name, [&](std::string_view block) { return parser.Feed(block); });
  if (found && !h.stopped()) parser.Feed({}, true);
  return found;
}

// ---------------------------------------------------------------------------
// Collecting rows: stops at the first row without text, keeps 255 columns,
// counts cells against the limit.

class RowSink {
 public:
  // Only references to limits and progress are kept, so both must outlive the sink.
  RowSink(const Limits& limits, const Progress& progress) : limits_(limits), progress_(progress) {}

  // Starts sheet row `row` (1-based); false when reading is over (a gap).
  bool BeginRow(std::size_t row) {
    // Rows must arrive numbered 1, 2, 3 without holes: after two rows, BeginRow(3) continues but
    // BeginRow(4) ends reading for good.
    if (done_) return false;
    if (row != rows_.size() + 1) {  // a missing row, or rows out of order
      done_ = true;
      return false;
    }
    current_.clear();
    return true;
  }
  // Sets cell `col` (1-based) of the current row.
  void Cell(std::size_t col, std::string gbk) {
    // Column 0, columns beyond kMaxColumns and empty text are ignored and not counted. Later
    // columns pad the row with empty strings: cells at columns 1 and 3 give {"a", "", "c"}, and a
    // second cell at the same column overwrites the first.
    if (done_ || col == 0 || col > static_cast<std::size_t>(kMaxColumns) || gbk.empty()) return;
    // Counting before the check lets exactly maxCells non-empty cells through.
    if (++cells_ > limits_.maxCells) throw SheetError(text::G("表格过大"));
    if (current_.size() < col) current_.resize(col);
    current_[col - 1] = std::move(gbk);
  }
  // Ends the current row; false when it had no text (reading is over).
  bool EndRow() {
    if (done_) return false;
    // current_ stays empty only when no non-empty cell arrived, so a blank row ends reading just
    // as a missing row does.
    if (current_.empty()) {
      done_ = true;
      return false;
    }
    rows_.push_back(std::move(current_));
    // Reset explicitly, since a moved-from vector is left in an unspecified state.
    current_ = {};
    // Progress is asked every 4096 rows; a false answer cancels the whole read by throwing.
    if (progress_ && rows_.size() % 4096 == 0 && !progress_(rows_.size()))
      throw SheetError(text::G("读取已取消"));
    return true;
  }
  bool done() const { return done_; }
  Rows Take() { return std::move(rows_); }

 private:
  const Limits& limits_;
  const Progress& progress_;
  Rows rows_;
  std::vector<std::string> current_;
  std::size_t cells_ = 0;
  bool done_ = false;
};

std::string ToGbk(std::string_view utf8) { return text::Utf8ToGbk(utf8); }

// Column number of a cell reference ("B12" -> 2); 0 when there are no
// letters.
std::size_t ColumnOfRef(std::string_view ref) {
  // Letters are read as a base-26 number with A as 1, stopping at the first non-letter: "B12"
  // gives 2 and "AA1" gives 27. The value is clamped at 100000 so a long run of letters cannot
  // overflow.
  std::size_t col = 0;
  for (char c : ref) {
    if (c >= 'A' && c <= 'Z') col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
    else if (c >= 'a' && c <= 'z') col = col * 26 + static_cast<std::size_t>(c - 'a' + 1);
    else break;
    if (col > 100000) return 100000;
  }
  return col;
}

std::optional<std::size_t> ParseCount(const char* s) {
  // Only plain decimal digits are accepted; null, empty, a sign or a space give nullopt. Once the
  // value passes 100,000,000 it is returned at once, so "123456789012" yields 123456789 and can
  // never overflow.
  if (!s || !*s) return std::nullopt;
  std::size_t v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(*p - '0');
    if (v > 100'000'000) return v;
  }
  return v;
}

std::optional<double> ParseDouble(std::string_view s) {
  // Surrounding spaces are trimmed, then the whole rest must parse: " 3.5 " gives 3.5, while
  // "3.5x", inf and nan give nullopt.
  std::string t(text::Trim(s));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------
// .xlsx

std::string ResolveTarget(const std::string& target) {
  // Relationship targets are relative to xl/. A leading "/" is taken from the package root, and
  // each "../" drops the xl/ base: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
  // "../other/s.xml" becomes "other/s.xml".
  if (target.starts_with("/")) return target.substr(1);
  std::string t = target;
  std::string base = "xl/";
  while (t.starts_with("../")) {
    t = t.substr(3);
    base.clear();
  }
  if (t.starts_with("./")) t = t.substr(2);
  return base + t;
}

struct Workbook {
  struct SheetRef {
    std::string name, rid;
  };
  // Sheets in workbook order, each with its relationship id; activeTab may point past the end and
  // is checked in FindXlsxSheet.
  std::vector<SheetRef> sheets;
  std::size_t activeTab = 0;
  bool date1904 = false;
};

class WorkbookHandler : public XmlHandler {
 public:
  Workbook wb;
  void Start(std::string_view n, const XML_Char** a) override {
    if (n == "sheet") {
      const char* name = Attr(a, "name");
      // The relationship attribute is found by its local name "id", whatever prefix it carries.
      const char* rid = Attr(a, "id");
      wb.sheets.push_back({name ? name : "", rid ? rid : ""});
    } else if (n == "workbookView") {
      if (auto t = ParseCount(Attr(a, "activeTab"))) wb.activeTab = *t;
    } else if (n == "workbookPr") {
      const char* d = Attr(a, "date1904");
      wb.date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
    }
  }
  void End(std::string_view) override {}
};

class RelsHandler : public XmlHandler {
 public:
  // A later Relationship with the same Id replaces the earlier one.
  std::map<std::string, std::string> targets;
  void Start(std::string_view n, const XML_Char** a) override {
    if (n != "Relationship") return;
    const char* id = Attr(a, "Id");
    const char* target = Attr(a, "Target");
    if (id && target) targets[id] = target;
  }
  void End(std::string_view) override {}
};

// Shared strings: the text runs of each <si>, phonetic runs left out.
class SharedStringsHandler : public XmlHandler {
 public:
  // The position of each <si> is the index that cells of type "s" refer to. Every <t> inside an
  // <si>, including those in rich-text runs, is concatenated, and the whole string is converted to
  // GBK at </si>. limit_ is the caller's cell limit.
  std::vector<std::string> strings;
  explicit SharedStringsHandler(std::size_t limit) : limit_(limit) {}
  void Start(std::string_view n, const XML_Char**) override {
    if (n == "si") {
      in_si_ = true;
      cur_.clear();
    } else if (n == "rPh") {
      // A counter rather than a flag, so the nested <t> of phonetic runs is excluded until the
      // matching end.
      ++in_phonetic_;
    } else if (n == "t" && in_si_ && !in_phonetic_) {
      in_t_ = true;
    }
  }
  void End(std::string_view n) override {
    if (n == "si") {
      if (strings.size() >= limit_) throw SheetError(text::G("表格过大"));
      strings.push_back(ToGbk(cur_));
      in_si_ = false;
    } else if (n == "rPh") {
      --in_phonetic_;
    } else if (n == "t") {
      in_t_ = false;
    }
  }
  void Text(std::string_view s) override {
    if (in_t_) cur_.append(s);
  }

 private:
  std::size_t limit_;
  bool in_si_ = false, in_t_ = false;
  int in_phonetic_ = 0;
  std::string cur_;
};

// Styles: the date kind of each cell format (cellXfs) by its number format.
class StylesHandler : public XmlHandler {
 public:
  // Indexed by a cell's s attribute. Only xf elements inside cellXfs count, not those of other
  // style lists. A custom numFmt overrides a built-in one with the same id; a missing or huge id
  // gives None. Entries past 1,000,000 are dropped, and cells pointing there read as None.
  std::vector<DateKind> xfKinds;
  void Start(std::string_view n, const XML_Char** a) override {
    if (n == "numFmt") {
      auto id = ParseCount(Attr(a, "numFmtId"));
      const char* code = Attr(a, "formatCode");
      if (id && code) custom_[static_cast<int>(*id)] = KindOfFormatCode(code);
    } else if (n == "cellXfs") {
      in_xfs_ = true;
    } else if (n == "xf" && in_xfs_) {
      const auto id = ParseCount(Attr(a, "numFmtId"));
      DateKind k = DateKind::None;
      if (id && *id < 100000) {
        const int i = static_cast<int>(*id);
        auto it = custom_.find(i);
        k = it != custom_.end() ? it->second : KindOfBuiltinFormat(i);
      }
      if (xfKinds.size() < 1'000'000) xfKinds.push_back(k);
    }
  }
  void End(std::string_view n) override {
    if (n == "cellXfs") in_xfs_ = false;
  }

 private:
  std::map<int, DateKind> custom_;
  bool in_xfs_ = false;
};

class XlsxSheetHandler : public XmlHandler {
 public:
  // Tracks the row, cell, value and inline-string elements with flags; each cell's text goes to
  // the sink at </c> and each row ends at </row>. A gap or blank row stops the parse through the
  // sink's answer.
  XlsxSheetHandler(RowSink& sink, const std::vector<std::string>& strings, const std::vector<DateKind>& kinds,
                   bool date1904)
      : sink_(sink), strings_(strings), kinds_(kinds), date1904_(date1904) {}

  void Start(std::string_view n, const XML_Char** a) override {
    if (n == "row") {
      const auto r = ParseCount(Attr(a, "r"));
      // A row without r takes the number after the previous one, so rows that omit it stay
      // consecutive.
      const std::size_t row = r ? *r : lastRow_ + 1;
      lastRow_ = row;
      if (!sink_.BeginRow(row)) return Stop();
      in_row_ = true;
      col_ = 0;
    } else if (n == "c" && in_row_) {
      // One pass over the attributes: r, t and s (unprefixed in the file).
      const char *ref = nullptr, *t = nullptr, *st = nullptr;
      // Attributes without a namespace have one-character names here, which the first branch
      // catches without calling Local.
      for (int i = 0; a[i]; i += 2) {
        const char* name = a[i];
        if (name[0] && !name[1]) {
          if (name[0] == 'r') ref = a[i + 1];
          else if (name[0] == 't') t = a[i + 1];
          else if (name[0] == 's') st = a[i + 1];
        } else if (std::strchr(name, '|')) {
          const std::string_view l = Local(name);
          if (l == "r") ref = a[i + 1];
          else if (l == "t") t = a[i + 1];
          else if (l == "s") st = a[i + 1];
        }
      }
      const std::size_t c = ref ? ColumnOfRef(ref) : 0;
      // Uses the reference's column, or one past the previous cell: <c r="C3"> gives 3, and a
      // following cell without r gives 4.
      col_ = c ? c : col_ + 1;
      // A cell with no t attribute is numeric.
      type_ = t ? t : "n";
      const auto s = ParseCount(st);
      style_ = s ? *s : 0;
      value_.clear();
      inline_.clear();
      in_cell_ = true;
    } else if (in_cell_ && n == "v") {
      in_v_ = true;
    } else if (in_cell_ && n == "is") {
      in_is_ = true;
    } else if (in_is_ && n == "rPh") {
      ++in_phonetic_;
    } else if (in_is_ && n == "t" && !in_phonetic_) {
      in_t_ = true;
    }
  }
  void End(std::string_view n) override {
    if (n == "v") {
      in_v_ = false;
    } else if (n == "t") {
      in_t_ = false;
    } else if (n == "rPh") {
      --in_phonetic_;
    } else if (n == "is") {
      in_is_ = false;
    } else if (n == "c" && in_cell_) {
      in_cell_ = false;
      sink_.Cell(col_, CellText());
    } else if (n == "row" && in_row_) {
      in_row_ = false;
      // An empty or missing row ends reading, and the rest of the part is never parsed.
      if (!sink_.EndRow()) Stop();
    } else if (n == "sheetData") {
      // Nothing after the cell data is needed, so the parse ends at </sheetData>.
      Stop();
    }
  }
  void Text(std::string_view s) override {
    if (in_v_) value_.append(s);
    else if (in_t_) inline_.append(s);
  }

 private:
  std::string CellText() const {
    // The text depends on the cell type: a shared string by index (empty when out of range or
    // unreadable), inline or literal text, TRUE/FALSE for booleans, or an ISO date whose "T"
    // becomes a space. Numbers are formatted according to the kind of their style.
    if (type_ == "s") {
      const auto i = ParseCount(value_.c_str());
      return i && *i < strings_.size() ? strings_[*i] : std::string();
    }
    if (type_ == "inlineStr") return ToGbk(inline_);
    if (type_ == "str" || type_ == "e") return ToGbk(value_);
    if (type_ == "b") return text::Trim(value_) == "1" ? "TRUE" : "FALSE";
    if (type_ == "d") {
      std::string v = value_;
      std::replace(v.begin(), v.end(), 'T', ' ');
      return ToGbk(v);
    }
    // A style index past the styles read counts as no date, so the value is shown as a plain
    // number.
    const DateKind k = style_ < kinds_.size() ? kinds_[style_] : DateKind::None;
    // Spreadsheet programs store a number in its shortest form; when that
    // is already what a general format shows, it is taken as it is.
    if (k == DateKind::None && IsGeneralNumberText(value_)) return value_;
    // A value that does not parse as a number is passed through as text.
    const auto v = ParseDouble(value_);
    if (!v) return ToGbk(value_);
    if (k != DateKind::None) return SerialDateText(*v, k, date1904_);
    return GeneralNumber(*v);
  }

  RowSink& sink_;
  const std::vector<std::string>& strings_;
  const std::vector<DateKind>& kinds_;
  bool date1904_;
  std::size_t lastRow_ = 0, col_ = 0, style_ = 0;
  std::string type_, value_, inline_;
  bool in_row_ = false, in_cell_ = false, in_v_ = false, in_is_ = false, in_t_ = false;
  int in_phonetic_ = 0;
};

struct XlsxParts {
  Workbook wb;
  std::string sheetPart;
};

XlsxParts FindXlsxSheet(const Zip& zip) {
  XlsxParts parts;
  WorkbookHandler wh;
  if (!ParsePart(zip, "xl/workbook.xml", wh)) throw SheetError(text::G("不是电子表格文件（缺少 xl/workbook.xml）"));
  parts.wb = wh.wb;
  if (parts.wb.sheets.empty()) throw SheetError(text::G("工作簿中没有工作表"));
  RelsHandler rh;
  ParsePart(zip, "xl/_rels/workbook.xml.rels", rh);
  // An activeTab outside the list falls back to the first sheet.
  const std::size_t tab = parts.wb.activeTab < parts.wb.sheets.size() ? parts.wb.activeTab : 0;
  const auto it = rh.targets.find(parts.wb.sheets[tab].rid);
  // Without a matching relationship, the conventional name is used: tab 2 gives
  // "xl/worksheets/sheet3.xml". The chosen part must exist.
  parts.sheetPart = it != rh.targets.end() ? ResolveTarget(it->second)
                                           : "xl/worksheets/sheet" + std::to_string(tab + 1) + ".xml";
  if (!zip.Has(parts.sheetPart)) throw Damaged(parts.sheetPart);
  return parts;
}

// ---------------------------------------------------------------------------
// .ods

class OdsSettingsHandler : public XmlHandler {
 public:
  // Stays empty when settings.xml is missing or names no active table, and the content handler
  // then takes the first table.
  std::string activeTable;
  void Start(std::string_view n, const XML_Char** a) override {
    if (n == "config-item") {
      const char* name = Attr(a, "name");
      // Only the first ActiveTable item counts; the parse stops right after it.
      in_active_ = name && std::string_view(name) == "ActiveTable" && !found_;
      cur_.clear();
    }
  }
  void End(std::string_view n) override {
    if (n == "config-item" && in_active_) {
      activeTable = cur_;
      found_ = true;
      in_active_ = false;
      Stop();
    }
  }
  void Text(std::string_view s) override {
    if (in_active_) cur_.append(s);
  }

 private:
  bool in_active_ = false, found_ = false;
  std::string cur_;
};

std::string OdsDate(std::string_view v) {
  // "2024-03-05" or "2024-03-05T10:20:00[.123]"
  std::string s(v.substr(0, 19));
  // The first 19 characters keep the date and the time to whole seconds and drop any fraction
  // after them; a date-only value is shorter and kept whole.
  std::replace(s.begin(), s.end(), 'T', ' ');
  return s;
}

std::string OdsTime(std::string_view v) {
  // "PT10H20M05S" (hours may exceed 24; seconds may carry a fraction)
  long h = 0, m = 0;
  // Digits and dots collect into num until a unit letter assigns them: "PT10H20M05S" gives 10, 20
  // and 5, so 37205 seconds and "10:20:05". Hours are not wrapped at 24: "PT30H" gives "30:00:00".
  // Text without T is returned unchanged.
  double sec = 0;
  std::size_t i = v.find('T');
  if (i == std::string_view::npos) return std::string(v);
  std::string num;
  for (++i; i < v.size(); ++i) {
    const char c = v[i];
    if ((c >= '0' && c <= '9') || c == '.') {
      num += c;
      continue;
    }
    const double x = num.empty() ? 0 : std::strtod(num.c_str(), nullptr);
    num.clear();
    if (c == 'H') h = static_cast<long>(x);
    else if (c == 'M') m = static_cast<long>(x);
    else if (c == 'S') sec = x;
  }
  long total = h * 3600 + m * 60 + std::lround(sec);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", (total / 3600) % 100000, (total / 60) % 60, total % 60);
  return buf;
}

// Only top-level tables are candidates; tableDepth_ lets nested tables inside cells pass unread.
// The chosen table is the first whose name equals active_, or the first one when active_ is empty.
// foundTable tells ReadOds whether any table was taken.
class OdsContentHandler : public XmlHandler {
 public:
  OdsContentHandler(RowSink& sink, std::string active) : sink_(sink), active_(std::move(active)) {}
  bool foundTable = false;

  void Start(std::string_view n, const XML_Char** a) override {
    if (n == "table") {
      ++tableDepth_;
      if (tableDepth_ == 1 && !foundTable) {
        const char* name = Attr(a, "name");
        if (active_.empty() || (name && active_ == name)) {
          foundTable = true;
          in_table_ = true;
        }
      }
      return;
    }
    // Events outside the chosen table, or inside a table nested in it, are ignored.
    if (!in_table_ || tableDepth_ != 1) return;
    // Annotation content is counted and skipped, so cell comments never enter the cell text.
    if (n == "annotation") {
      ++in_annotation_;
    } else if (in_annotation_) {
      return;
    } else if (n == "table-row") {
      const auto rep = ParseCount(Attr(a, "number-rows-repeated"));
      // A repeat of 0 or a missing attribute means one row.
      rowRepeat_ = rep && *rep > 0 ? *rep : 1;
      cells_.clear();
      in_row_ = true;
    } else if (in_row_ && (n == "table-cell" || n == "covered-table-cell")) {
      const auto rep = ParseCount(Attr(a, "number-columns-repeated"));
      // Column repeats are expanded at the cell's end, capped at kMaxColumns copies per row, so a
      // huge repeat of trailing empty cells costs little.
      colRepeat_ = rep && *rep > 0 ? *rep : 1;
      const char* type = Attr(a, "value-type");
      type_ = type ? type : "";
      attrValue_.clear();
      // Typed cells take their value from attributes and are formatted like the other formats'
      // numbers, dates and booleans; other cells use their paragraph text.
      if (type_ == "float" || type_ == "percentage" || type_ == "currency") {
        const char* v = Attr(a, "value");
        const auto d = v ? ParseDouble(v) : std::nullopt;
        if (d) attrValue_ = GeneralNumber(*d);
      } else if (type_ == "date") {
        if (const char* v = Attr(a, "date-value")) attrValue_ = OdsDate(v);
      } else if (type_ == "time") {
        if (const char* v = Attr(a, "time-value")) attrValue_ = OdsTime(v);
      } else if (type_ == "boolean") {
        const char* v = Attr(a, "boolean-value");
        attrValue_ = v && std::string_view(v) == "true" ? "TRUE" : "FALSE";
      }
      para_.clear();
      paragraphs_ = 0;
      in_cell_ = true;
    } else if (in_cell_ && n == "p") {
      // Several paragraphs in one cell are joined with line breaks.
      if (paragraphs_++ > 0) para_ += '\n';
      ++in_p_;
    } else if (in_p_ && n == "s") {
      const auto c = ParseCount(Attr(a, "c"));
      // A space element adds c spaces, one by default, and at most 1000.
      para_.append(std::min<std::size_t>(c ? *c : 1, 1000), ' ');
    } else if (in_p_ && n == "tab") {
      para_ += '\t';
    } else if (in_p_ && n == "line-break") {
      para_ += '\n';
    }
  }

  void End(std::string_view n) override {
    if (n == "table") {
      if (tableDepth_ == 1 && in_table_) {
        in_table_ = false;
        // The chosen table has ended, and nothing after it is needed.
        Stop();
      }
      --tableDepth_;
      return;
    }
    if (!in_table_ || tableDepth_ != 1) return;
    if (n == "annotation") {
      --in_annotation_;
    } else if (in_annotation_) {
      return;
    } else if (n == "p") {
      --in_p_;
    } else if ((n == "table-cell" || n == "covered-table-cell") && in_cell_) {
      in_cell_ = false;
      // The attribute value wins over the shown text: a percentage stored as 0.5 and shown as
      // "50%" gives "0.5".
      std::string t = !attrValue_.empty() ? attrValue_ : ToGbk(para_);
      for (std::size_t i = 0; i < colRepeat_ && cells_.size() < static_cast<std::size_t>(kMaxColumns); ++i)
        cells_.push_back(t);
    } else if (n == "table-row" && in_row_) {
      in_row_ = false;
      // Each repeat gets the next row number. A long repeated run of empty rows ends reading at
      // its first copy, because EndRow refuses a blank row.
      for (std::size_t r = 0; r < rowRepeat_; ++r) {
        if (!sink_.BeginRow(++row_)) return Stop();
        for (std::size_t c = 0; c < cells_.size(); ++c) sink_.Cell(c + 1, cells_[c]);
        if (!sink_.EndRow()) return Stop();
      }
    }
  }

  void Text(std::string_view s) override {
    if (in_p_ && !in_annotation_) para_.append(s);
  }

 private:
  RowSink& sink_;
  std::string active_;
  int tableDepth_ = 0, in_annotation_ = 0, in_p_ = 0, paragraphs_ = 0;
  bool in_table_ = false, in_row_ = false, in_cell_ = false;
  std::size_t rowRepeat_ = 1, colRepeat_ = 1, row_ = 0;
  std::string type_, attrValue_, para_;
  std::vector<std::string> cells_;
};

// ---------------------------------------------------------------------------
// .xls: the compound file's Workbook stream, read only for the names of the
// sheets and the active tab (FreeXL reads the cells but does not say which
// tab was active).

std::uint32_t U32(std::string_view s, std::size_t at) {
  // Little-endian. Past the end it gives 0xFFFFFFFF, which the range checks of the chain walks
  // treat as the end of a chain.
  if (at + 4 > s.size()) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t U16(std::string_view s, std::size_t at) {
  // Little-endian; 0 past the end.
  if (at + 2 > s.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// The stream named "Workbook" (or "Book") of a compound file; empty when it
// cannot be found.
std::string WorkbookStream(std::string_view f) {
  // The header must be at least 512 bytes, start with the same eight bytes Detect checks, and have
  // the fixed values checked below. A sector shift of 9 or 12 means 512- or 4096-byte sectors, and
  // a mini shift of 6 means 64-byte mini sectors. Sector s starts at 512 + s × sector.
  if (f.size() < 512 || f.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return {};
  const unsigned shift = U16(f, 30), miniShift = U16(f, 32);
  if (U16(f, 28) != 0xFFFE || (shift != 9 && shift != 12) || miniShift != 6) return {};
  const std::size_t sector = std::size_t{1} << shift, mini = std::size_t{1} << miniShift;
  // Rounded up: with 512-byte sectors, a file of 512 + 1000 bytes has 2 sectors.
  const std::size_t sectors = (f.size() - 512 + sector - 1) / sector;
  auto at = [&](std::uint32_t s) { return 512 + static_cast<std::size_t>(s) * sector; };
  // The FAT from the DIFAT (109 entries in the header, then its chain).
  std::vector<std::uint32_t> fatSectors;
  for (int i = 0; i < 109; ++i) fatSectors.push_back(U32(f, 76 + 4 * static_cast<std::size_t>(i)));
  std::uint32_t difat = U32(f, 68);
  // Each further sector of the list holds entries plus, in its last slot, the next such sector.
  // guard bounds the walk by the sector count, so a looping chain still ends.
  for (std::size_t guard = 0; difat < sectors && guard < sectors; ++guard) {
    for (std::size_t i = 0; i + 1 < sector / 4; ++i) fatSectors.push_back(U32(f, at(difat) + 4 * i));
    difat = U32(f, at(difat) + sector - 4);
  }
  std::vector<std::uint32_t> fat;
  for (std::uint32_t s : fatSectors) {
    // Entries outside the file, including free and end markers, are skipped, and collecting stops
    // once the table is larger than the file could use.
    if (s >= sectors) continue;
    for (std::size_t i = 0; i < sector / 4; ++i) fat.push_back(U32(f, at(s) + 4 * i));
    if (fat.size() > sectors + sector) break;
  }
  // Follows table from start, appending unit-sized blocks, and stops at an index outside the
  // table, after more steps than the table has entries (a cycle), once limit bytes are collected,
  // or at a short block.
  auto chain = [&](std::uint32_t start, const std::vector<std::uint32_t>& table, auto&& bytesOf, std::size_t unit,
                   std::size_t limit) {
    std::string out;
    std::size_t guard = 0;
    for (std::uint32_t s = start; s < table.size() && guard <= table.size() && out.size() < limit; s = table[s], ++guard) {
      const std::string_view b = bytesOf(s);
      if (b.size() < unit) break;
      out.append(b);
    }
    return out;
  };
  auto big = [&](std::uint32_t s) -> std::string_view {
    return at(s) + sector <= f.size() ? f.substr(at(s), sector) : std::string_view();
  };
  // The directory and the mini table are read through the main table from their start sectors in
  // the header, each capped at 64 MiB.
  const std::string dir = chain(U32(f, 48), fat, big, sector, 64u << 20);
  const std::string miniFatBytes = chain(U32(f, 60), fat, big, sector, 64u << 20);
  std::vector<std::uint32_t> miniFat;
  for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat.push_back(U32(miniFatBytes, i));
  const std::uint32_t cutoff = U32(f, 56);
  std::string ministream;
  // Entries are 128 bytes. Names are 16-bit characters of which only the low byte is kept, and
  // nameLen counts bytes including the terminator: "Book" with nameLen 10 reads i = 0, 2, 4, 6.
  for (std::size_t e = 0; e + 128 <= dir.size(); e += 128) {
    const std::uint16_t nameLen = U16(dir, e + 64);
    std::string name;
    for (std::size_t i = 0; i + 2 < nameLen && i < 64; i += 2) name += static_cast<char>(dir[e + i]);
    const std::uint8_t type = static_cast<std::uint8_t>(dir[e + 66]);
    const std::uint32_t start = U32(dir, e + 116);
    const std::uint32_t size = U32(dir, e + 120);
    // The type 5 entry supplies the mini stream, so it must come before the workbook entry in the
    // directory for a small workbook to be found.
    if (type == 5) ministream = chain(start, fat, big, sector, 64u << 20);
    if (type == 2 && (name == "Workbook" || name == "Book")) {
      std::string s;
      // Streams below the cutoff live in the mini stream in 64-byte mini sectors, the rest in
      // regular sectors.
      if (size < cutoff) {
        auto small = [&](std::uint32_t m) -> std::string_view {
          const std::size_t off = static_cast<std::size_t>(m) * mini;
          return off + mini <= ministream.size() ? std::string_view(ministream).substr(off, mini) : std::string_view();
        };
        s = chain(start, miniFat, small, mini, size);
      } else {
        s = chain(start, fat, big, sector, size);
      }
      // Chains end on block boundaries: a 1000-byte stream in 512-byte sectors reads 1024 bytes
      // and is cut back to 1000.
      if (s.size() > size) s.resize(size);
      return s;
    }
  }
  return {};
}

// Names come from the sheet records in stream order and include every sheet, so their positions
// match the active-tab index.
struct XlsBook {
  std::vector<std::string> sheetNames;  // UTF-8, every sheet in tab order
  std::size_t activeTab = 0;
  bool encrypted = false;
};

XlsBook ScanXlsBook(std::string_view stream) {
  XlsBook book;
  // Each record is a 2-byte type and a 2-byte length followed by the body, cut short at the end of
  // the stream. Scanning ends at the end record of the global part, so the sheets' own records are
  // not read.
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const std::uint16_t type = U16(stream, at), len = U16(stream, at + 2);
    const std::string_view body = stream.substr(at + 4, std::min<std::size_t>(len, stream.size() - at - 4));
    if (type == 0x002F) book.encrypted = true;  // FILEPASS
    if (type == 0x003D && body.size() >= 12) book.activeTab = U16(body, 10);  // WINDOW1: itabCur
    if (type == 0x0085 && body.size() >= 8) {  // BOUNDSHEET8
      // The character count is in byte 6; bit 0 of byte 7 selects 16-bit characters, otherwise
      // 8-bit ones are widened. Reading stops at the end of the body.
      const std::size_t cch = static_cast<unsigned char>(body[6]);
      const bool wide = body[7] & 1;
      std::u16string u;
      for (std::size_t i = 0; i < cch; ++i) {
        const std::size_t p = 8 + (wide ? 2 * i : i);
        if (p + (wide ? 2 : 1) > body.size()) break;
        u += wide ? static_cast<char16_t>(U16(body, p)) : static_cast<char16_t>(static_cast<unsigned char>(body[p]));
      }
      std::string utf8;
      // Each 16-bit unit becomes one to three UTF-8 bytes: 'A' gives one byte, U+00E9 two, and
      // U+4E2D three.
      for (char16_t c : u) {
        if (c < 0x80) utf8 += static_cast<char>(c);
        else if (c < 0x800) {
          utf8 += static_cast<char>(0xC0 | (c >> 6));
          utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          utf8 += static_cast<char>(0xE0 | (c >> 12));
          utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      book.sheetNames.push_back(utf8);
    }
    if (type == 0x000A) break;  // EOF of the workbook globals
    at += 4 + len;
  }
  return book;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length. Stray continuation bytes and the leads C0 and C1
    // are rejected, and every following byte must be a continuation: "\xC3\xA9" passes, "\xC0\x80"
    // does not.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n > 1 && c < 0xC2) || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

Format Detect(std::string_view first, const fs::path& name) {
  // A zip counts as ods only when the mimetype text shows within the sniffed bytes, where an
  // OpenDocument package stores its uncompressed mimetype entry. The extension check ignores case,
  // so "DATA.CSV" is csv.
  if (first.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return Format::Xls;
  if (first.starts_with("PK\x03\x04")) {
    if (first.find("mimetypeapplication/vnd.oasis.opendocument.spreadsheet") != std::string_view::npos)
      return Format::Ods;
    return Format::Xlsx;  // told apart again by its parts when opened
  }
  std::string ext = text::AsciiLower(name.extension().string());
  if (ext == ".csv" || ext == ".txt") return Format::Csv;
  return Format::Unknown;
}

std::string GeneralNumber(double v) {
  // Zero, minus zero and non-finite values all give "0". %.15g keeps at most 15 significant
  // digits: 0.1 + 0.2 gives "0.3", and 1.5e20 gives "1.5E+20".
  if (v == 0 || !std::isfinite(v)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    // "1.5e+20" -> "1.5E+20", "1e-07" -> "1E-07"
    s[e] = 'E';
  }
  return s;
}

// True when the text is already the shortest general form: an optional minus, no leading zeros, no
// trailing fractional zeros, at most 15 significant digits, and not below 0.0001. "12.5" and
// "0.0001" pass; "12.50", "007", "0.00005" and "-0" do not.
bool IsGeneralNumberText(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t intStart = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const std::size_t intLen = i - intStart;
  if (intLen == 0 || intLen > 15 || (intLen > 1 && s[intStart] == '0')) return false;
  std::size_t significant = s[intStart] == '0' ? 0 : intLen;
  if (i == s.size()) return !(intLen == 1 && s[intStart] == '0' && intStart == 1);  // "-0" is "0"
  if (s[i] != '.') return false;
  const std::size_t fracStart = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i != s.size() || i == fracStart || s.back() == '0') return false;
  if (significant == 0) {
    std::size_t zeros = 0;
    while (fracStart + zeros < s.size() && s[fracStart + zeros] == '0') ++zeros;
    if (zeros >= 4) return false;  // below 0.0001: exponent form
    significant = s.size() - fracStart - zeros;
  } else {
    significant += s.size() - fracStart;
  }
  return significant <= 15;
}

DateKind KindOfBuiltinFormat(int id) {
  // Built-in format ids map to kinds: 14 is Date, 20 is Time, 22 is DateTime, and 0 or any id
  // outside the listed ranges is None.
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58)) return DateKind::Date;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47)) return DateKind::Time;
  if (id == 22) return DateKind::DateTime;
  return DateKind::None;
}

// Scans the first section only, skipping quoted literals, the character after \, _ or *, and
// bracketed parts except elapsed-time ones. "General" is skipped so its letters do not count. An m
// counts as a month unless h or s appears: "yyyy-mm-dd" is Date, "h:mm" and "mm:ss" are Time,
// "[h]:mm" is Time, and "0.00" is None.
DateKind KindOfFormatCode(std::string_view code) {
  // Only the first section (positive numbers) counts.
  bool date = false, time = false, m = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;
    if (c == '"') {
      const std::size_t e = code.find('"', i + 1);
      if (e == std::string_view::npos) break;
      i = e;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t e = code.find(']', i + 1);
      if (e == std::string_view::npos) break;
      const std::string inner = text::AsciiLower(code.substr(i + 1, e - i - 1));
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's') &&
          inner.find_first_not_of(inner[0]) == std::string::npos)
        time = true;  // elapsed time [h], [mm], [ss]
      i = e;
      continue;
    }
    // OR-ing 0x20 lowercases ASCII letters.
    const char l = static_cast<char>(c | 0x20);
    if (c >= 'A' && c <= 'z') {
      if (text::AsciiLower(code.substr(i, 7)) == "general") {
        i += 6;
        continue;
      }
      if (l == 'y' || l == 'd') date = true;
      else if (l == 'h' || l == 's') time = true;
      else if (l == 'm') m = true;
    }
  }
  if (m && !time) date = true;
  if (date && time) return DateKind::DateTime;
  if (date) return DateKind::Date;
  if (time) return DateKind::Time;
  return DateKind::None;
}

std::string SerialDateText(double serial, DateKind kind, bool date1904) {
  // Values outside the range the code accepts come back as plain numbers.
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466) return GeneralNumber(serial);
  // Rounding to whole seconds first can roll a time into the next day: 0.99999 gives 86399.9
  // seconds, which rounds to 86400, so day 1 at 00:00:00. Serial 1.5 gives day 1 and 12:00:00.
  long long secs = std::llround(serial * 86400.0);
  long long days = secs / 86400;
  const long long tod = secs % 86400;
  char date[32] = "", time[32] = "";
  // Days since 1899-12-30 (1900 system; serial 60 is the 1900-02-29 the
  // system counts although it never was) or since 1904-01-01.
  int y = 0, mo = 0, d = 0;
  // Day 60 of the 1900 system is printed as that phantom day directly, and earlier days shift by
  // one so the calendar arithmetic below lines up.
  if (!date1904 && days == 60) {
    y = 1900, mo = 2, d = 29;
  } else {
    if (!date1904 && days < 60) days += 1;  // before the phantom day
    // Civil date from days since 1899-12-30 (or 1904-01-01).
    // Days since 1970-01-01, then the civil date (days since 0000-03-01).
    const long long z = days + (date1904 ? 1462 : 0) - 25569 + 719468;
    // The count is split into 400-year eras of 146097 days, then into year of era, day of year and
    // a month index counted from March. January and February belong to the following civil year,
    // hence the added 1.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (mo <= 2 ? 1 : 0));
  }
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, mo, d);
  std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", tod / 3600, (tod / 60) % 60, tod % 60);
  switch (kind) {
    case DateKind::Time: return time;
    case DateKind::DateTime: return std::string(date) + " " + time;
    default: return date;
  }
}

Rows ReadXlsx(std::string_view bytes, const Limits& limits, const Progress& progress) {
  // The bytes must outlive the Zip and every handler reading from it.
  Zip zip(bytes);
  if (!zip.Has("xl/workbook.xml")) {
    // A zip holding EncryptionInfo but no workbook part is reported as encrypted.
    if (zip.Has("EncryptionInfo")) throw SheetError(text::G("工作簿已加密"));
    throw SheetError(text::G("不是电子表格文件（缺少 xl/workbook.xml）"));
  }
  const XlsxParts parts = FindXlsxSheet(zip);
  // Shared strings and styles are read before the sheet, which needs both. Missing parts leave
  // them empty, so string cells then read as empty and numbers as undated.
  SharedStringsHandler sh(limits.maxCells);
  ParsePart(zip, "xl/sharedStrings.xml", sh);
  StylesHandler st;
  ParsePart(zip, "xl/styles.xml", st);
  RowSink sink(limits, progress);
  XlsxSheetHandler h(sink, sh.strings, st.xfKinds, parts.wb.date1904);
  ParsePart(zip, parts.sheetPart, h);
  return sink.Take();
}

// Counts every start tag of the named part; 0 when the part is missing.
std::size_t ScanSheetXml(std::string_view bytes, const std::string& partName) {
  Zip zip(bytes);
  struct Count : XmlHandler {
    std::size_t n = 0;
    void Start(std::string_view, const XML_Char**) override { ++n; }
    void End(std::string_view) override {}
  } h;
  ParsePart(zip, partName, h);
  return h.n;
}

Rows ReadOds(std::string_view bytes, const Limits& limits, const Progress& progress) {
  Zip zip(bytes);
  if (!zip.Has("content.xml")) throw SheetError(text::G("不是电子表格文件（缺少 content.xml）"));
  if (zip.Has("META-INF/manifest.xml")) {
    // The manifest is read whole, up to 16 MiB, only to look for encryption data.
    const std::string manifest = zip.Read("META-INF/manifest.xml", 16u << 20);
    if (manifest.find("encryption-data") != std::string::npos) throw SheetError(text::G("工作簿已加密"));
  }
  OdsSettingsHandler sh;
  ParsePart(zip, "settings.xml", sh);
  RowSink sink(limits, progress);
  OdsContentHandler h(sink, sh.activeTable);
  ParsePart(zip, "content.xml", h);
  // A table named in the settings but absent from content.xml makes a second parse with a fresh
  // sink and no name, which takes the first table.
  if (!h.foundTable && !sh.activeTable.empty()) {
    // The active table named in the settings is gone: take the first.
    RowSink first(limits, progress);
    OdsContentHandler again(first, "");
    ParsePart(zip, "content.xml", again);
    if (!again.foundTable) throw SheetError(text::G("工作簿中没有工作表"));
    return first.Take();
  }
  if (!h.foundTable) throw SheetError(text::G("工作簿中没有工作表"));
  return sink.Take();
}

Rows ReadCsv(std::string_view bytes, const Limits& limits) {
  std::string converted;
  // Text with a BOM or valid UTF-8 is converted to GBK, dropping the BOM first. Anything else is
  // taken as GBK as it is. converted must outlive the view that points into it.
  if (bytes.starts_with("\xEF\xBB\xBF") || ValidUtf8(bytes)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    converted = text::Utf8ToGbk(bytes);
    bytes = converted;
  }
  std::vector<text::CsvRecord> records;
  try {
    // Empty lines are kept so that a blank line ends reading through EndRow, as a blank row does
    // in the other formats.
    records = text::ParseCsv(bytes, {.keepEmptyLines = true});
  } catch (const text::CsvError& e) {
    // A CSV parse failure becomes a SheetError naming the line.
    throw SheetError(text::G("CSV 格式错误，第 ") + std::to_string(e.Line()) + text::G(" 行"));
  }
  Limits l = limits;
  Progress none;
  RowSink sink(l, none);
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (!sink.BeginRow(r + 1)) break;
    for (std::size_t c = 0; c < records[r].size() && c < static_cast<std::size_t>(kMaxColumns); ++c)
      sink.Cell(c + 1, std::move(records[r][c]));
    if (!sink.EndRow()) break;
  }
  return sink.Take();
}

namespace {

// The active sheet through FreeXL, in this process.
// What the workbook stream says before FreeXL is asked: the sheet names
// and the active tab. FreeXL trusts the compound file's structure and can
// crash on a damaged one: only a file whose workbook stream is found here,
// beginning with a BIFF8 BOF record, is handed to it.
XlsBook CheckXls(const fs::path& file) {
  // The whole file is read so the compound structure can be walked in memory before FreeXL sees
  // it.
  std::string raw;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SheetError(text::G("无法打开文件"));
    raw.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string stream = WorkbookStream(raw);
  if (stream.size() < 8 || U16(stream, 0) != 0x0809 || U16(stream, 4) != 0x0600)
    throw SheetError(text::G("不是 Excel 97-2003 工作簿或文件已损坏"));
  XlsBook book = ScanXlsBook(stream);
  if (book.encrypted) throw SheetError(text::G("工作簿已加密"));
  return book;
}

Rows ReadXlsWithFreeXl(const fs::path& file, const XlsBook& book, const Limits& limits) {
  // The child reports no progress; the parent asks the callback as it decodes rows.
  const Progress progress;
  const void* h = nullptr;
  const int rc = freexl_open(file.c_str(), &h);
  // The handle is closed on every path, including throws, and stays null when opening failed.
  std::unique_ptr<const void, void (*)(const void*)> guard(h, [](const void* p) {
    if (p) freexl_close(p);
  });
  if (rc != FREEXL_OK) {
    if (rc == FREEXL_FILE_NOT_FOUND) throw SheetError(text::G("无法打开文件"));
    throw SheetError(text::G("不是电子表格文件或已损坏（FreeXL ") + std::to_string(rc) + ")");
  }
  unsigned int info = 0;
  if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info != FREEXL_BIFF_PLAIN)
    throw SheetError(text::G("工作簿已加密"));
  unsigned int count = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
    throw SheetError(text::G("工作簿中没有工作表"));
  // The active tab by name among FreeXL's worksheets; the first otherwise.
  unsigned short index = 0;
  // FreeXL's worksheet index need not equal the tab index, so the tab's name is searched for; with
  // no match the first worksheet is read.
  if (book.activeTab < book.sheetNames.size()) {
    const std::string& want = book.sheetNames[book.activeTab];
    for (unsigned short i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(h, i, &name) == FREEXL_OK && name && want == name) {
        index = i;
        break;
      }
    }
  }
  if (freexl_select_active_worksheet(h, index) != FREEXL_OK) throw SheetError(text::G("工作簿中没有工作表"));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) throw Damaged("dimensions");
  RowSink sink(limits, progress);
  // Only the first kMaxColumns columns are asked for.
  const unsigned short useCols = std::min<unsigned short>(cols, kMaxColumns);
  for (unsigned int r = 0; r < rows; ++r) {
    if (!sink.BeginRow(r + 1)) break;
    for (unsigned short c = 0; c < useCols; ++c) {
      FreeXL_CellValue v;
      // Cells FreeXL cannot return are skipped, and dates and times come back already as text.
      if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
      std::string t;
      switch (v.type) {
        case FREEXL_CELL_INT: t = std::to_string(v.value.int_value); break;
        case FREEXL_CELL_DOUBLE: t = GeneralNumber(v.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) t = ToGbk(v.value.text_value);
          break;
        default: break;
      }
      // Empty cells are passed too; Cell ignores them.
      sink.Cell(c + 1u, std::move(t));
    }
    if (!sink.EndRow()) break;
  }
  return sink.Take();
}

// Little-endian, the order U32 reads back in the parent.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Retries interrupted and partial writes; a write of zero or an error gives false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// FreeXL is not safe on damaged files (crafted ones make it free bad
// pointers), so it runs in a child process: a crash there ends only the
// child, and the file is refused. The child sends the rows through a pipe:
// per row its cell count and each cell as length and bytes, then the end
// mark 0xFFFFFFFF; or the error mark 0xFFFFFFFE with the message.
Rows ReadXls(const fs::path& file, const Limits& limits, const Progress& progress) {
  // The structure check runs in the parent, before fork, so only a file that passes it reaches
  // FreeXL.
  const XlsBook book = CheckXls(file);
  int fds[2];
  if (::pipe(fds) != 0) throw SheetError(text::G("无法读取文件"));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw SheetError(text::G("无法读取文件"));
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A caller-supplied hook runs in the child before FreeXL touches the file.
    if (limits.xlsChildStart) limits.xlsChildStart();
    std::string out;
    try {
      const Rows rows = ReadXlsWithFreeXl(file, book, limits);
      for (const auto& row : rows) {
        PutU32(out, static_cast<std::uint32_t>(row.size()));
        for (const auto& cell : row) {
          PutU32(out, static_cast<std::uint32_t>(cell.size()));
          out += cell;
        }
        // Output goes out in pieces of about 1 MiB, so the child's buffer stays bounded while the
        // parent reads concurrently.
        if (out.size() > (1u << 20)) {
          if (!WriteAll(fds[1], out)) ::_exit(3);
          out.clear();
        }
      }
      // An exception discards the unsent buffer and sends the error mark with the message; rows
      // already written come first, and the parent throws when it reaches the mark. _exit skips
      // the copied process's exit handlers and stdio flushing.
      PutU32(out, 0xFFFFFFFFu);
    } catch (const std::exception& e) {
      out.clear();
      PutU32(out, 0xFFFFFFFEu);
      const std::string_view msg = e.what();
      PutU32(out, static_cast<std::uint32_t>(msg.size()));
      out += msg;
    }
    ::_exit(WriteAll(fds[1], out) ? 0 : 3);
  }
  ::close(fds[1]);
  // The write end was closed above, so read returns 0 once the child has exited. Everything is
  // read before reaping, and interrupted calls are retried.
  std::string in;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const SheetError damaged(text::G("不是 Excel 97-2003 工作簿或文件已损坏"));
  // A crash or a nonzero exit means the file is refused, even if some rows already arrived.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw damaged;
  Rows rows;
  std::size_t at = 0;
  // Every value is bounds-checked, so truncated output, including a missing end mark, gives the
  // damaged-file error.
  auto next = [&]() -> std::uint32_t {
    if (at + 4 > in.size()) throw damaged;
    const std::uint32_t v = U32(in, at);
    at += 4;
    return v;
  };
  for (;;) {
    // One row with cells "a" and "bc" arrives as 02000000 01000000 'a' 02000000 'bc', and the end
    // mark FFFFFFFF follows the last row.
    const std::uint32_t count = next();
    if (count == 0xFFFFFFFFu) break;
    if (count == 0xFFFFFFFEu) {
      const std::uint32_t len = next();
      if (at + len > in.size()) throw damaged;
      throw SheetError(in.substr(at, len));
    }
    // A cell count above kMaxColumns cannot come from the child's reader, so it is taken as
    // corrupt data.
    if (count > static_cast<std::uint32_t>(kMaxColumns)) throw damaged;
    std::vector<std::string> row(count);
    for (auto& cell : row) {
      const std::uint32_t len = next();
      if (at + len > in.size()) throw damaged;
      cell = in.substr(at, len);
      at += len;
    }
    rows.push_back(std::move(row));
    if (progress && rows.size() % 4096 == 0 && !progress(rows.size())) throw SheetError(text::G("读取已取消"));
  }
  return rows;
}

Rows ReadActiveSheet(const fs::path& file, const Limits& limits, const Progress& progress) {
  std::error_code ec;
  // Directories and other non-regular files are refused before anything is read.
  if (!fs::is_regular_file(file, ec)) throw SheetError(text::G("无法打开文件"));
  std::string head;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SheetError(text::G("无法打开文件"));
    // 128 bytes are enough for the signature checks and for the mimetype text of an ods.
    head.resize(128);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const Format format = Detect(head, file);
  // xls is read by path, because FreeXL opens the file itself.
  if (format == Format::Xls) return ReadXls(file, limits, progress);
  if (format == Format::Unknown) throw SheetError(text::G("不是电子表格文件"));
  std::string bytes;
  try {
    bytes = [&] {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
  } catch (const std::bad_alloc&) {
    throw SheetError(text::G("文件过大"));
  }
  if (format == Format::Csv) return ReadCsv(bytes, limits);
  // A zip: an OpenDocument spreadsheet or a workbook of XML parts.
  {
    Zip zip(bytes);
    // Only a zip with content.xml and no xl/workbook.xml is read as ods; any other zip goes to
    // ReadXlsx, whose own checks report what is missing.
    if (!zip.Has("xl/workbook.xml") && zip.Has("content.xml")) return ReadOds(bytes, limits, progress);
  }
  return ReadXlsx(bytes, limits, progress);
}

// The header row's leading non-blank cells set the width n: titles {"A", "B", "", "D"} give n = 2.
// Every row, the header included, is cut or padded to n cells, and copying stops at the first row
// that is blank within those n columns.
Rows TakeTable(const Rows& sheet) {
  Rows out;
  if (sheet.empty()) return out;
  const std::vector<std::string>& titles = sheet[0];
  std::size_t n = 0;
  while (n < titles.size() && n < static_cast<std::size_t>(kMaxColumns) && !text::Trim(titles[n]).empty()) ++n;
  if (n == 0) return out;
  for (const auto& row : sheet) {
    bool any = false;
    for (std::size_t c = 0; c < n && c < row.size() && !any; ++c) any = !text::Trim(row[c]).empty();
    if (!any) break;
    std::vector<std::string> taken(n);
    for (std::size_t c = 0; c < n && c < row.size(); ++c) taken[c] = row[c];
    out.push_back(std::move(taken));
  }
  return out;
}

}  // namespace sheet
