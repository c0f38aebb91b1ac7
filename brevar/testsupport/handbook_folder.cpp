/*
 * Builds test fixtures on disk: a temporary application folder with database and Cover folders,
 * Paradox tables filled from rows through the fixture engine, content packages, and byte strings
 * for BMP pictures, a cursor, scrambled data and Base64. Each table writer goes the same way:
 * Create the table, Open it, then Append, set fields and Post for each row, then Close.
 * HandbookFolder keeps the temporary folder for its lifetime and roots its paths at app() or db().
 * The reading methods open those tables through the same fixture engine.
 */
#include "brevar/testsupport/handbook_folder.h"

#include "platform/files/files.h"
#include "platform/paradox/test_util.h"
#include "brevar/store/backup_file.h"
#include "brevar/browser/tables.h"
#include "platform/text/text.h"

namespace brevar::testing {

namespace {

// Writes low byte first, as the BMP and cursor headers below need; only the low 16 bits of v are
// kept.
void Put16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Sets a text field by name when the table has it; empty text is null.
void SetText(paradox::Table& t, const char* field, const std::string& utf8) {
  // A negative index means the table lacks the field, so one row type serves tables with and
  // without EPath or IPID.
  const int f = t.FindField(field);
  if (f >= 0) t.Fields(f).SetString(text::G(utf8));
}

// Creates the table, then appends one record per row in order; an empty rows vector leaves an
// empty table.
void WriteCatalogue(const fs::path& db, const std::string& name, const std::vector<paradox::FieldDef>& fields,
                    const std::vector<CatalogueRow>& rows) {
  paradox::Table::Create(paradox::testing::FixtureEngine(), db, name, fields);
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db, name);
  for (const CatalogueRow& r : rows) {
    t.Append();
    SetText(t, "CID", r.cid);
    SetText(t, "ParentID", r.parent);
    SetText(t, "CName", r.name);
    SetText(t, "CFrame", r.frame);
    SetText(t, "Ctable", r.table);
    SetText(t, "Cimage", r.image);
    SetText(t, "CMemo", r.memo);
    // COrder is set only when the row has an order; otherwise the field stays as Append left it.
    if (r.order) t.FieldByName("COrder").SetInt(*r.order);
    SetText(t, "EPath", r.epath);
    SetText(t, "IPID", r.ipid);
    t.Post();
  }
  t.Close();
}

}  // namespace

PictureMaker Pictures() {
  // The format argument is ignored, so a request for JPG or PNG still gets BMP bytes.
  return [](Rgb colour, int w, int h, const char*) { return SolidBmp(colour, w, h); };
}

std::string SolidBmp(Rgb colour, int w, int h) {
  // Each pixel row holds three bytes per pixel, rounded up to a multiple of four: w = 5 gives 15,
  // plus 3 is 18, masked down to 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t pixels = rowBytes * static_cast<std::uint32_t>(h);
  std::string b = "BM";
  // File size is the 14-byte file header, the 40-byte info header and the padded pixels: 2 x 2
  // gives 54 + 8 * 2 = 70.
  Put32(b, 14 + 40 + pixels);
  Put32(b, 0);
  // The pixels start right after the two headers, with no palette between.
  Put32(b, 14 + 40);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  // A positive height stores rows bottom-up; every row has the same colour, so the order does not
  // show.
  Put32(b, static_cast<std::uint32_t>(h));
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);  // no compression, sizes and palette left to the reader
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      // Each pixel is stored blue, green, red.
      row += static_cast<char>(colour.b);
      row += static_cast<char>(colour.g);
      row += static_cast<char>(colour.r);
    }
    row.resize(rowBytes, '\0');
    b += row;
  }
  return b;
}

std::string CursorFile() {
  std::string b;
  Put16(b, 0);  // reserved
  // The header takes 6 bytes and the single directory entry 16, so the image starts at offset 22.
  Put16(b, 2);  // a cursor
  Put16(b, 1);  // one image
  b += static_cast<char>(2);  // 2 x 2
  b += static_cast<char>(2);
  b += '\0';
  b += '\0';
  Put16(b, 1);  // hot spot x
  Put16(b, 0);  // hot spot y
  // Image size: the 40-byte header, 16 bytes of pixels and the 8-byte mask.
  Put32(b, 40 + 16 + 8);
  Put32(b, 22);
  // The image: a 32-bit bitmap header, four opaque black pixels, the mask.
  Put32(b, 40);
  Put32(b, 2);
  // Height 4 is twice the picture height, since the colour pixels and the mask are counted
  // together.
  Put32(b, 4);
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, 0);
  Put32(b, 16 + 8);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  for (int i = 0; i < 4; ++i) Put32(b, 0xFF000000u);
  // The mask has one bit per pixel, each of its two rows padded to 4 bytes; all zeros keeps every
  // pixel shown.
  b.append(8, '\0');
  return b;
}

std::string Scrambled(std::string bytes) {
  // The copy taken by value is scrambled in place and returned.
  store::ScrambleBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Encodes whole groups of three bytes as four digits; the i + 2 < size test cannot underflow for
  // sizes below 2.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One byte left gives two digits and "==", two give three digits and "=": "ab" encodes as
  // "YWI=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TableBytes WriteTable(const fs::path& folder, const std::string& name, const std::vector<paradox::FieldDef>& fields,
                      const std::vector<std::vector<paradox::Value>>& rows) {
  fs::create_directories(folder);
  paradox::Table::Create(paradox::testing::FixtureEngine(), folder, name, fields);
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(folder, name);
  for (const auto& r : rows) {
    t.Append();
    // Values go to fields by position, so each row lists them in field order.
    for (std::size_t i = 0; i < r.size(); ++i) {
      const int f = static_cast<int>(i);
      if (r[i].kind() == paradox::Value::Kind::Bytes) t.Fields(f).SetBytes(r[i].AsBytes());
      else t.Fields(f).SetValue(r[i]);
    }
    t.Post();
  }
  // Closed before reading so the bytes are those of the finished table.
  t.Close();
  TableBytes bytes;
  bytes.db = files::ReadFile(folder / (name + ".db"));
  const fs::path mb = folder / (name + ".mb");
  // A table without an .mb file gives an empty mb.
  if (fs::exists(mb)) bytes.mb = files::ReadFile(mb);
  return bytes;
}

// db_ is built from folder_.path(), which works because folder_ is declared first and so
// constructed first.
HandbookFolder::HandbookFolder() : folder_("brevar_app"), db_(folder_.path() / "database") {
  fs::create_directories(db_);
  fs::create_directories(app() / "Cover");
}

void HandbookFolder::Catalogue(const std::string& name, const std::vector<CatalogueRow>& rows, bool withEPath,
                               bool withIPID) {
  WriteCatalogue(db_, name, catalog::CatalogueFields(withEPath, withIPID), rows);
}

void HandbookFolder::Index(const std::vector<CatalogueRow>& rows) { Catalogue("vt.db", rows, true, true); }

void HandbookFolder::History(const std::vector<CatalogueRow>& rows) {
  WriteCatalogue(db_, "History.DB", catalog::HistoryFields(), rows);
}

// ibook.db has the same fields as History.DB.
void HandbookFolder::Bookmarks(const std::vector<CatalogueRow>& rows) {
  WriteCatalogue(db_, "ibook.db", catalog::HistoryFields(), rows);
}

void HandbookFolder::DesignPrograms(const std::vector<DesignProgramRow>& rows) {
  paradox::Table::Create(paradox::testing::FixtureEngine(), db_, "vt89.DB", catalog::DesignProgramFields());
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db_, "vt89.DB");
  for (const DesignProgramRow& r : rows) {
    t.Append();
    SetText(t, "CName", r.name);
    SetText(t, "EPath", r.epath);
    SetText(t, "CTable", r.table);
    t.Post();
  }
  t.Close();
}

TableBytes HandbookFolder::Table(const fs::path& folder, const std::string& name,
                                 const std::vector<paradox::FieldDef>& fields,
                                 const std::vector<std::vector<paradox::Value>>& rows) {
  // folder is relative to the application folder; WriteTable creates it when missing.
  return WriteTable(app() / folder, name, fields, rows);
}

void HandbookFolder::File(const fs::path& relative, std::string_view bytes) {
  const fs::path p = app() / relative;
  // Creates the parent folders so nested paths such as Cover/C00.bmp work in a fresh folder.
  fs::create_directories(p.parent_path());
  files::WriteFileAtomic(p, bytes);
}

void HandbookFolder::Package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                             store::PackMethod method) {
  // bkdata must exist before the writer opens its file there.
  fs::create_directories(app() / "bkdata");
  store::PackageWriter w(app() / "bkdata" / name);
  for (const auto& [entry, data] : entries) w.Add(entry, data, 0x5A210000u, method);
  w.Finish();
}

std::string HandbookFolder::Column(const std::string& table, const std::string& field) const {
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db_, table);
  std::string out;
  // Each value is followed by ";", so a record "a" and a null give "a;;", and an empty table gives
  // "".
  for (t.First(); !t.Eof(); t.Next()) out += text::GbkToUtf8(t.FieldByName(field).AsString()) + ";";
  return out;
}

int HandbookFolder::RecordCount(const std::string& table) const {
  paradox::Table t(paradox::testing::FixtureEngine());
  t.Open(db_, table);
  return t.RecordCount();
}

std::string HandbookFolder::Bytes(const std::string& file) const { return files::ReadFile(db_ / file); }

int HandbookFolder::TmpFiles() const {
  int n = 0;
  std::error_code ec;
  // A missing tmp folder counts as 0; subfolders are not counted.
  if (fs::exists(tmp(), ec))
    for (const auto& e : fs::directory_iterator(tmp())) n += e.is_regular_file() ? 1 : 0;
  return n;
}

}  // namespace brevar::testing
