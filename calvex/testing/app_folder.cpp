/*
 * Builds calculator application folders inside a temporary folder for tests, and writes the bitmap
 * files and tables they hold. The AppFolder constructor makes the subfolders, writes the
 * password-protected library table through its own local engine, then adds the two default
 * pictures. Table, Picture, File and Remove each return *this so that calls chain. BrowseFolder
 * and CustomFolder build on AppFolder with fixed libraries and attachments. WriteStepTable and
 * ReadStepTable write and read step tables, each through a short-lived engine holding the user
 * password.
 */
#include "calvex/testing/app_folder.h"

#include <stdlib.h>

#include <stdexcept>

#include "calvex/core/wh_picture.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex::testing {
namespace fs = std::filesystem;


namespace {

// Appends the low `bytes` bytes of v, least significant first; v=0x1234 with bytes=2 appends 0x34
// then 0x12, and any higher bytes of v are dropped.
void PutLittleEndian(std::string& out, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// String cells of these column types are stored with SetBytes as they are, not passed through
// text::G.
bool IsByteColumn(paradox::FieldType t) {
  using paradox::FieldType;
  return t == FieldType::Graphic || t == FieldType::Binary || t == FieldType::Ole || t == FieldType::Bytes ||
         t == FieldType::FmtMemo;
}

}  // namespace

std::string BitmapFile(int width, int height, std::uint32_t rgb) {
  // Each pixel row is padded to a multiple of four bytes: width 33 gives 99 bytes, and (99+3)/4*4
  // = 100.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::string bmp = "BM";
  // The 14-byte file header and the 40-byte info header come before the pixels.
  PutLittleEndian(bmp, 14 + 40 + pixelBytes, 4);  // file size
  PutLittleEndian(bmp, 0, 4);                     // reserved
  PutLittleEndian(bmp, 14 + 40, 4);               // offset of the pixels
  PutLittleEndian(bmp, 40, 4);                    // BITMAPINFOHEADER
  PutLittleEndian(bmp, static_cast<std::uint32_t>(width), 4);
  // Since every row is identical, the bottom-up order has no visible effect.
  PutLittleEndian(bmp, static_cast<std::uint32_t>(height), 4);  // rows bottom-up
  PutLittleEndian(bmp, 1, 2);                     // planes
  PutLittleEndian(bmp, 24, 2);                    // bits per pixel
  PutLittleEndian(bmp, 0, 4);                     // no compression
  PutLittleEndian(bmp, pixelBytes, 4);
  PutLittleEndian(bmp, 2835, 4);                  // 72 dpi
  PutLittleEndian(bmp, 2835, 4);
  // No palette: the counts of used and important colours are both zero.
  PutLittleEndian(bmp, 0, 4);
  PutLittleEndian(bmp, 0, 4);
  // One row is built once and repeated height times; rgb 0x1E3C5A is stored as the bytes 5A 3C 1E.
  std::string row;
  for (int x = 0; x < width; ++x) {
    row += static_cast<char>(rgb & 0xFF);          // blue
    row += static_cast<char>((rgb >> 8) & 0xFF);   // green
    row += static_cast<char>((rgb >> 16) & 0xFF);  // red
  }
  // Fills the padding with zero bytes up to rowBytes.
  row.resize(rowBytes, '\0');
  for (int y = 0; y < height; ++y) bmp += row;
  return bmp;
}

// folder_ is initialised before the body runs, so path() already names the temporary folder here.
AppFolder::AppFolder(const std::vector<LibraryRow>& library, std::string_view libraryPassword)
    : folder_("calvex_app") {
  for (const char* d : {"data", "html", "user", "temp", "picture"}) fs::create_directories(path() / d);
  const std::vector<paradox::FieldDef> defs = {
      {text::G("编号"), paradox::FieldType::Alpha, 11}, {text::G("公式名"), paradox::FieldType::Alpha, 60},
      {text::G("公式"), paradox::FieldType::Alpha, 150}, {text::G("库名"), paradox::FieldType::Alpha, 40},
      {text::G("说明"), paradox::FieldType::Alpha, 80},  {"Flag", paradox::FieldType::Alpha, 1}};
  // The fixture's own engine: the code under test must register the
  // library's password itself.
  paradox::Engine engine;
  engine.SetSyncWrites(false);
  engine.AddPassword(libraryPassword);
  // The table is created and then reopened by the same engine, which already holds the password
  // from AddPassword.
  paradox::Table::Create(engine, path() / "data", LibraryTableName(), defs, libraryPassword);
  {
    paradox::Table t(engine);
    t.Open(path() / "data", LibraryTableName());
    for (const LibraryRow& r : library) {
      t.Append();
      // The order of these six members must match defs, since cell c goes to field c.
      const std::string* cells[] = {&r.number, &r.name, &r.formula, &r.file, &r.fifth, &r.flag};
      for (int c = 0; c < 6; ++c) t.Fields(c).SetString(text::G(*cells[c]));
      t.Post();
    }
    t.Close();
  }
  // Uses Picture's default colour, so the file is stored as "data/Bigsky.bmp.wh".
  Picture("Bigsky.bmp", 64, 40);
  File("about.bmp", BitmapFile(200, 100, 0x1E3C5A));
}

AppFolder& AppFolder::Table(std::string_view folder, std::string_view name, const std::vector<Column>& columns,
                            const TableRows& rows) {
  std::vector<paradox::FieldDef> defs;
  for (const Column& c : columns) defs.push_back({text::G(c.name), c.type, c.size});
  const fs::path dir = path() / fs::path(std::string(folder));
  // Created without an engine or password, unlike the library table.
  paradox::Table::Create(dir, text::G(name), defs);
  paradox::Table t;
  t.Open(dir, text::G(name));
  for (const std::vector<Cell>& row : rows) {
    t.Append();
    // Cells past the last column are ignored, and columns past the end of a short row stay unset.
    for (std::size_t c = 0; c < row.size() && c < columns.size(); ++c) {
      const paradox::Field f = t.Fields(static_cast<int>(c));
      // A monostate cell matches neither branch, so that field stays null.
      if (const auto* number = std::get_if<double>(&row[c])) {
        f.SetFloat(*number);
      } else if (const auto* s = std::get_if<std::string>(&row[c])) {
        if (IsByteColumn(columns[c].type))
          f.SetBytes(*s);
        else
          f.SetString(text::G(*s));
      }
    }
    t.Post();
  }
  t.Close();
  return *this;
}

AppFolder& AppFolder::Picture(std::string_view name, int width, int height, std::uint32_t rgb) {
  std::string wh = BitmapFile(width, height, rgb);
  // CompressPicture rewrites wh in place; name "p.BMP" gives the file "data/p.BMP.wh".
  CompressPicture(wh);
  return File("data/" + std::string(name) + ".wh", wh);
}

AppFolder& AppFolder::File(std::string_view relativePath, std::string_view bytes) {
  const fs::path file = path() / fs::path(std::string(relativePath));
  // Making the parent folders first lets a path point into folders that do not exist yet.
  fs::create_directories(file.parent_path());
  files::WriteFileAtomic(file, bytes);
  return *this;
}

AppFolder& AppFolder::Remove(std::string_view relativePath) {
  // A file that does not exist is not an error; fs::remove then returns false without throwing.
  fs::remove(path() / fs::path(std::string(relativePath)));
  return *this;
}

std::vector<LibraryRow> BrowseLibrary() {
  return {
      {"01.00.00.00", "齿轮传动", "", "", "", ""},
      {"01.01.00.00", "齿轮参数表", "d=m*z", "gear.db", "齿轮参数", ""},
      {"01.02.00.00", "矩形面积", "S=a*b", "p.BMP", "", ""},
      {"01.03.00.00", "速度", "v=s/t", "page.htm", "", ""},
      {"01.04.00.00", "牛顿第二定律", "F=m*a", "", "note.html", ""},
      {"01.05.00.00", "表和附图", "k=m+z", "a.db", "b.bmp", ""},
      {"01.06.00.00", "表和说明页", "k=m-z", "gear.db", "note.html", ""},
      {"01.07.00.00", "大写页名", "y=2*x", "page.HTM", "", ""},
      {"01.08.00.00", "缺表", "y=x", "none.db", "", ""},
      {"01.09.00.00", "缺图", "y=x", "none.bmp", "", ""},
      {"01.10.00.00", "表缺附图", "y=x", "a.db", "nob.bmp", ""},
      {"02.00.00.00", "背荪系数", "c=2*x", "", "", ""},
      {"98.00.00.00", "组合公式", "", "", "", ""},
      {"98.02.00.00", "新建组合公式", "", "", "", ""},
      {"98.03.00.00", "轴组合", "", "Bigsky.bmp", "", "T"},
      {"98.04.00.00", "无表组合", "", "", "", "T"},
      {"98.01.00.00", "标准组合", "", "", "", ""},
  };
}

BrowseFolder::BrowseFolder() : AppFolder(BrowseLibrary()) {
  using paradox::FieldType;
  const std::vector<Column> columns = {{"m", FieldType::Number},       {"z", FieldType::Number},
                                       {"系列", FieldType::Alpha, 12}, {"备注", FieldType::Memo, 20},
                                       {"附图", FieldType::Graphic, 10}, {"图", FieldType::Alpha, 20}};
  // The second row's {} cells are monostate and stay null; its "none.bmp" names a picture never
  // written.
  const TableRows rows = {{2.5, 40.0, "第一系列", "优先采用第一系列", BitmapFile(33, 22, 0xC87828), "gear.bmp"},
                          {3.0, 17.0, {}, {}, {}, "none.bmp"}};
  // gear.db and a.db get the same columns and rows.
  for (const char* name : {"gear", "a"}) Table("data", name, columns, rows);
  Picture("p.BMP", 30, 20);
  Picture("b.bmp", 25, 15);
  File("picture/gear.bmp", BitmapFile(12, 8));
  File("html/page.htm", "<html><body>page</body></html>");
  File("html/note.html", "<html><body>note</body></html>");
  // One column and no rows.
  Table("user", "轴组合", {{"公式名", FieldType::Alpha, 60}});
}

std::vector<LibraryRow> CustomLibrary() {
  return {
      {"01.00.00.00", "力学", "", "", "", ""},
      {"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
      {"01.02.00.00", "重力", "G=m*g", "Bigsky.bmp", "", ""},
      {"97.00.00.00", "自定义公式", "", "", "", ""},
      {"97.01.00.00", "我的动能", "Ek=m*v^2/2", "Bigsky.bmp", "", ""},
      {"98.00.00.00", "组合公式", "", "", "", ""},
      {"98.01.00.00", "标准组合", "", "", "", ""},
      {"98.02.00.00", "新建组合公式", "", "", "", ""},
      {"98.03.00.00", "轴组合", "", "Bigsky.bmp", "", "T"},
  };
}

// Delegates to the library constructor with CustomLibrary().
CustomFolder::CustomFolder() : CustomFolder(CustomLibrary()) {}

CustomFolder::CustomFolder(const std::vector<LibraryRow>& library) : AppFolder(library) {
  StepTable("zh");
  StepTable("轴组合");
  File("data/齿轮.bmp", BitmapFile(30, 20, 0x2060A0));
  File("data/PLATE.BMP", BitmapFile(20, 10, 0xA06020));
}

CustomFolder& CustomFolder::StepTable(std::string_view name) {
  using paradox::FieldType;
  // A single step with no picture, since its graphic cell {} is left null.
  Table("user", name,
        {{"公式名", FieldType::Alpha, 60}, {"公式", FieldType::Alpha, 150}, {"附图", FieldType::Graphic, 10},
         {"备注", FieldType::Memo, 50}},
        {{"牛顿第二定律", "F=m*a", {}, "第一步"}});
  return *this;
}

// The password lives only in this local engine, which is destroyed on return.
void WriteStepTable(const fs::path& app, std::string_view utf8Name, const std::vector<Step>& steps) {
  paradox::Engine engine;
  engine.AddPassword(kUserPassword);
  engine.SetSyncWrites(false);
  const fs::path user = files::Resolve(app, "user");
  fs::create_directories(user);
  const std::string name = text::G(utf8Name);
  paradox::Table::Create(engine, user, name, StepTableFields(), kUserPassword);
  paradox::Table t(engine);
  t.Open(user, name);
  // The appends run inside one batch that CommitBatch closes after the last Post.
  t.BeginBatch();
  for (const Step& s : steps) {
    t.Append();
    // Empty texts and pictures skip their field, so it stays null in the table.
    if (!s.name.empty()) t.Fields(kStepName).SetString(text::G(s.name));
    if (!s.formula.empty()) t.Fields(kStepFormula).SetString(text::G(s.formula));
    if (!s.picture.empty()) t.Fields(kStepPicture).SetBytes(s.picture);
    if (!s.remark.empty()) t.Fields(kStepRemark).SetString(text::G(s.remark));
    t.Post();
  }
  t.CommitBatch();
  t.Close();
}

std::vector<Step> ReadStepTable(const fs::path& app, std::string_view utf8Name) {
  paradox::Engine engine;
  engine.AddPassword(kUserPassword);
  paradox::Table t(engine);
  t.Open(files::Resolve(app, "user"), text::G(utf8Name));
  // Only the text fields are converted back from GBK; pictures stay as raw bytes.
  std::vector<Step> steps = calvex::ReadSteps(t);
  for (Step& s : steps) {
    s.name = text::GbkToUtf8(s.name);
    s.formula = text::GbkToUtf8(s.formula);
    s.remark = text::GbkToUtf8(s.remark);
  }
  return steps;
}

}  // namespace calvex::testing
