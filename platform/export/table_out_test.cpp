// Tables taken out: the cells a copy takes, the clipboard text, and .csv and
// .xlsx files read back by the programs' own readers, filtered and not.
#include "platform/export/table_out.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/dataset/dataset.h"
#include "platform/export/dataset_out.h"
#include "platform/sheet/sheet.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using exporting::Cell;
using exporting::CellRef;
using exporting::OutTable;
using text::G;

// T converts UTF-8 source text to GBK as the grid holds it; N takes its shown text as plain ASCII,
// which needs no conversion.
Cell T(const char* utf8) { return {G(utf8), false, 0}; }
Cell N(const char* shown, double v) { return {shown, true, v}; }

// Deep groove ball bearings (GB/T 276), the first rows of the handbook's table.
OutTable Bearings() {
  OutTable t;
  // Columns 1 to 3 share the upper level 外形尺寸, so this table takes two header rows and the first
  // column's lower level is empty.
  t.titles = {G("轴承代号"), G("外形尺寸|内径 d/mm"), G("外形尺寸|外径 D/mm"), G("外形尺寸|宽度 B/mm")};
  t.rows = {{T("6000"), N("10", 10), N("26", 26), N("8", 8)},
            {T("6001"), N("12", 12), N("28", 28), N("8", 8)},
            {T("6002"), N("15", 15), N("32", 32), N("9", 9)},
            {T("6003"), N("17", 17), N("35", 35), N("10", 10)}};
  return t;
}

// Converts UTF-8 literals to GBK, the form the expected header and sheet rows are compared in.
std::vector<std::string> Row(std::initializer_list<const char*> utf8) {
  std::vector<std::string> row;
  for (const char* s : utf8) row.push_back(G(s));
  return row;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted because directory order is unspecified; whole listings are compared to show that no
  // temporary was left.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TableOut, TitleLevelsJoinAndFillHeaderRows) {
  struct Case {
    std::string title;
    std::vector<std::string> levels;
    std::string joined;
  };
  // "a||" shows that trailing bars still count as levels, two empty ones here, and "" still gives
  // one level.
  const Case cases[] = {
      {G("轴承代号"), {G("轴承代号")}, G("轴承代号")},
      {G("外形尺寸|内径 d/mm"), {G("外形尺寸"), G("内径 d/mm")}, G("外形尺寸/内径 d/mm")},
      {"a|b|c", {"a", "b", "c"}, "a/b/c"},
      {"a||", {"a", "", ""}, "a//"},
      {"", {""}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exporting::TitleLevels(c.title), c.levels) << c.title;
    EXPECT_EQ(exporting::JoinedTitle(c.title), c.joined) << c.title;
  }
  EXPECT_EQ(exporting::HeaderRowCount({"a", "b"}), 1);
  // No titles still give one header row.
  EXPECT_EQ(exporting::HeaderRowCount({}), 1);
  EXPECT_EQ(exporting::HeaderRows(Bearings().titles),
            (std::vector<std::vector<std::string>>{
                Row({"轴承代号", "外形尺寸", "外形尺寸", "外形尺寸"}),
                Row({"", "内径 d/mm", "外径 D/mm", "宽度 B/mm"})}));
}

TEST(TableOut, PickTakesTheRowsAndColumnsOfTheSelection) {
  const OutTable t = Bearings();
  auto texts = [](const OutTable& p) {
    // The titles come first, so each case's out lists the titles and then the cell texts row by
    // row.
    std::vector<std::vector<std::string>> rows{p.titles};
    for (const auto& r : p.rows) {
      rows.emplace_back();
      for (const Cell& c : r) rows.back().push_back(c.text);
    }
    return rows;
  };
  struct Case {
    const char* what;
    std::vector<CellRef> selected;
    int current;
    std::vector<std::vector<std::string>> out;
  };
  // In the block case rows 1 and 3 and columns 1 and 2 come out sorted though the selection starts
  // at (3,2); the ragged case gives a 2 by 2 grid with (0,3) and (2,0) empty.
  const Case cases[] = {
      {"one cell", {{2, 1}}, 0, {{G("外形尺寸|内径 d/mm")}, {"15"}}},
      {"a block, in table order whatever the selection order",
       {{3, 2}, {1, 1}, {3, 1}, {1, 2}},
       0,
       {{G("外形尺寸|内径 d/mm"), G("外形尺寸|外径 D/mm")}, {"12", "28"}, {"17", "35"}}},
      {"cells of a ragged selection leave gaps empty",
       {{0, 0}, {2, 3}},
       0,
       {{G("轴承代号"), G("外形尺寸|宽度 B/mm")}, {"6000", ""}, {"", "9"}}},
      {"no selection: the current row whole", {}, 1, {t.titles, {"6001", "12", "28", "8"}}},
      {"no selection and no current row", {}, -1, {{}}},
      {"cells outside the table are ignored", {{9, 0}, {0, 7}, {-1, 0}}, 3, {t.titles, {"6003", "17", "35", "10"}}},
  };
  // The last three cases use the current row: -1 gives only an empty title list, and in the last
  // case every reference is out of range, so row 3 comes out whole.
  for (const Case& c : cases) EXPECT_EQ(texts(exporting::Pick(t, c.selected, c.current)), c.out) << c.what;
  // Picked cells keep their numbers.
  const OutTable one = exporting::Pick(t, {{0, 3}}, 0);
  // Picking (0,3) alone gives a one-cell table whose width 8 must stay a number, not only a text.
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_TRUE(one.rows[0][0].number);
  EXPECT_EQ(one.rows[0][0].value, 8);
}

TEST(TableOut, ClipboardTextOfAMultiLevelSelection) {
  // Rows 1 and 2 by columns 0 to 2; the single title line joins each title's levels by "/".
  const OutTable picked = exporting::Pick(Bearings(), {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}, 0);
  EXPECT_EQ(exporting::Tsv(picked),
            "轴承代号\t外形尺寸/内径 d/mm\t外形尺寸/外径 D/mm\n"
            "6001\t12\t28\n"
            "6002\t15\t32\n");
  // Tabs, line ends and quotes inside a cell are quoted as spreadsheets read
  // them; other cells stay as they are.
  OutTable odd;
  odd.titles = {"a\tb", "c"};
  // The empty Cell makes the last line end in a bare tab before LF, and "plain, text" stays
  // unquoted because a comma is not special here.
  odd.rows = {{T("x\ny"), T("say \"hi\"")}, {T("plain, text"), Cell{}}};
  EXPECT_EQ(exporting::Tsv(odd), "\"a\tb\"\tc\n\"x\ny\"\t\"say \"\"hi\"\"\"\nplain, text\t\n");
  // Text that is not GBK comes out as the replacement character, never as raw bytes.
  OutTable broken;
  broken.titles = {"\xFF"};
  // Only the title line is written, the table having no rows.
  EXPECT_EQ(exporting::Tsv(broken), "\xEF\xBF\xBD\n");
}

TEST(TableOut, CsvBytesAreUtf8WithAByteOrderMarkAndReadBack) {
  OutTable t = Bearings();
  t.rows.resize(1);
  // The comma and quotes make Csv quote the first cell and double its quotes; ParseCsv must undo
  // both.
  t.rows[0][0] = T("6000, \"开式\"");
  const std::string csv = exporting::Csv(t);
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "轴承代号,外形尺寸,外形尺寸,外形尺寸\r\n"
            ",内径 d/mm,外径 D/mm,宽度 B/mm\r\n"
            "\"6000, \"\"开式\"\"\",10,26,8\r\n");
  const std::vector<text::CsvRecord> back = text::ParseCsv(csv);
  // Two header rows and the one data row.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2][0], "6000, \"开式\"");
}

// The bearing table as a dataset, and the same table filtered on d >= 15.
std::unique_ptr<dataset::MemoryTable> BearingDataset() {
  using dataset::FieldType;
  // String, float, integer and graphic fields make FromMemoryTable produce text cells, number
  // cells and an empty picture cell.
  auto table = dataset::CreateMemoryTable({{G("轴承代号"), FieldType::String, 10},
                                           {"d", FieldType::Float},
                                           {"D", FieldType::Float},
                                           {G("简图"), FieldType::Graphic},
                                           {"B", FieldType::Integer}});
  // Hiding the picture field checks that it is left out although titles names it.
  table->field(3).visible = false;
  const OutTable b = Bearings();
  for (const auto& r : b.rows)
    table->appendRow({r[0].text, r[1].value, r[2].value, std::string("BM"), static_cast<std::int64_t>(r[3].value)});
  return table;
}

TEST(TableOut, ExportedFilesReadBackToTheSameCellsFilteredAndNot) {
  testsupport::TempFolder folder("export_test");
  std::unique_ptr<dataset::MemoryTable> table = BearingDataset();
  const std::vector<std::string> titles = {G("轴承代号"), G("外形尺寸|内径 d/mm"), G("外形尺寸|外径 D/mm"), G("简图"),
                                           G("外形尺寸|宽度 B/mm")};
  // The picture's title is absent from the expected header because its field is hidden.
  const sheet::Rows header = {Row({"轴承代号", "外形尺寸", "外形尺寸", "外形尺寸"}),
                              Row({"", "内径 d/mm", "外径 D/mm", "宽度 B/mm"})};
  sheet::Rows all = header;
  // Every expected cell is a text, the sheet reader giving back the shown texts, numbers included.
  for (const auto& r : Bearings().rows) all.push_back({r[0].text, r[1].text, r[2].text, r[3].text});
  sheet::Rows filtered = header;
  // all starts with the two header rows, so all[4] and all[5] are bearings 6002 and 6003, whose d
  // of 15 and 17 pass d>=15.
  filtered.push_back(all[4]);
  filtered.push_back(all[5]);

  for (bool filter : {false, true}) {
    // Both passes write the same two names, so the second pass also checks that existing files are
    // replaced.
    table->setFilter(filter ? "d>=15" : "");
    table->setFiltered(filter);
    std::vector<int> fields;
    const OutTable shown = exporting::FromMemoryTable(*table, titles, &fields);
    // Field 3, the hidden picture, is missing from the column-to-field map.
    EXPECT_EQ(fields, (std::vector<int>{0, 1, 2, 4}));
    for (const char* name : {"表.csv", "表.xlsx"}) {
      const fs::path file = folder / name;
      exporting::WriteTable(file, shown);
      EXPECT_EQ(sheet::ReadActiveSheet(file), filter ? filtered : all) << name << " filtered " << filter;
    }
    // Only the two targets remain: no temporary survives a successful write.
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"表.csv", "表.xlsx"}));
  }
  // The files get the permissions of any new file, not those of a private temporary.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Expected: 0666 under the process umask, what a newly created file gets.
  for (const char* name : {"表.csv", "表.xlsx"})
    EXPECT_EQ(static_cast<mode_t>(fs::status(folder / name).permissions()), 0666 & ~mask) << name;
  // The format follows the extension alone, in any letter case; no extension means csv.
  EXPECT_EQ(exporting::FormatOf("a.XLSX"), exporting::FileFormat::Xlsx);
  EXPECT_EQ(exporting::FormatOf("a.csv"), exporting::FileFormat::Csv);
  EXPECT_EQ(exporting::FormatOf("a"), exporting::FileFormat::Csv);
}

TEST(TableOut, XlsxStoresNumbersAsNumbersAndTextsAsTexts) {
  testsupport::TempFolder folder("export_test");
  // A number shown as "0.30" reads back in the sheet's general form when it
  // went in as a number; the text "00" stays a text.
  OutTable t;
  t.titles = {"n", "t"};
  // The shown text "0.30" differs from the value, so reading back "0.3" shows the value was
  // stored, and "00" coming back whole shows the text was not taken for a number.
  t.rows = {{N("0.30", 0.3), T("00")}};
  const fs::path file = folder / "n.xlsx";
  exporting::WriteXlsx(file, t);
  EXPECT_EQ(sheet::ReadActiveSheet(file), (sheet::Rows{{"n", "t"}, {"0.3", "00"}}));
}

TEST(TableOut, AFailedWriteLeavesTheTargetAndNoTemporary) {
  testsupport::TempFolder folder("export_test");
  const OutTable t = Bearings();
  // The target is a folder: the rename cannot replace it.
  fs::create_directory(folder / "busy.csv");
  // Each write throws at Commit's rename, after its temporary was written.
  fs::create_directory(folder / "busy.xlsx");
  EXPECT_THROW(exporting::WriteTable(folder / "busy.csv", t), exporting::ExportError);
  EXPECT_THROW(exporting::WriteTable(folder / "busy.xlsx", t), exporting::ExportError);
  // The throws removed their temporaries, leaving just the two folders.
  EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"busy.csv", "busy.xlsx"}));
  EXPECT_TRUE(fs::is_directory(folder / "busy.csv"));
  // A folder that does not exist.
  EXPECT_THROW(exporting::WriteTable(folder / "none" / "t.csv", t), exporting::ExportError);
  // An existing file is replaced whole.
  std::ofstream(folder / "old.csv") << "old";
  exporting::WriteTable(folder / "old.csv", t);
  // Six rows: two header rows and the four bearings, with nothing of the old content.
  EXPECT_EQ(sheet::ReadActiveSheet(folder / "old.csv").size(), 6u);
}

TEST(TableOut, FileNamesOfTopics) {
  struct Case {
    std::string gbk;
    std::string utf8;
  };
  // The second case trims the outer blanks, turns "/", ":" and both quotes into "_" and keeps
  // inner blanks; the third turns the tab into "_" as a control character; "   " and "" both take
  // the fallback.
  const Case cases[] = {
      {G("深沟球轴承"), "深沟球轴承"},
      {G(" 螺纹 M6/M8: \"粗牙\" "), "螺纹 M6_M8_ _粗牙_"},
      {"a\\b*c?d<e>f|g\th", "a_b_c_d_e_f_g_h"},
      {"   ", "数据表"},
      {"", "数据表"},
  };
  // The message streams the expected UTF-8, which prints readably where the GBK input would not.
  for (const Case& c : cases) EXPECT_EQ(exporting::FileNameOf(c.gbk), c.utf8) << c.utf8;
}

}  // namespace
