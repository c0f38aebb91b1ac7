// Checks the sample handbook's content packages in the application folder
// against the catalogue that names their content and the sources they were
// made from: every name the catalogue uses is in its book's package and
// comes back through the reader (and the unscrambler where the browser
// uses it) as a picture, page, column-title file or table that matches its
// source.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "brevar/store/backup_file.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

// The packages checked are the ones in the application folder. They are compared against the
// sample sources in the source tree.
const fs::path kBkdata = fs::path(SUITE_APP_DIR) / "bkdata";
const fs::path kSample = fs::path(SUITE_SOURCE_DIR) / "sample" / "handbook";

using Row = std::map<std::string, std::string>;

// The records of a catalogue or table source.
std::vector<text::CsvRecord> ReadCsv(const fs::path& p) { return text::ParseCsv(files::ReadFile(p)); }

// Reads vt<key>.csv, whose first record names the columns, and maps each later record from column
// name to value. Columns past the end of a short record are absent from its map, so row.at on them
// throws.
std::vector<Row> Catalogue(const std::string& key) {
  const auto rows = ReadCsv(kSample / "catalogue" / ("vt" + key + ".csv"));
  std::vector<Row> out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    Row row;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
    out.push_back(row);
  }
  return out;
}

class BkdataTest : public ::testing::Test {
 protected:
  // Collects the reader's error messages instead of showing them, so each test can end by
  // requiring that none arrived.
  BkdataTest() {
    reader.ShowErrorMessage = [this](const std::string& m) { errors.push_back(m); };
  }
  // Restores name from the package into tmp; "" when it is not there.
  std::string Restore(const std::string& package, const std::string& name) {
    // Removes any earlier file first, so a file left by another restore cannot pass for this one.
    // An entry with no content also comes back as "".
    const fs::path target = tmp / name;
    fs::remove(target);
    if (!reader.RestoreNamedFile(kBkdata / package, target) || !fs::exists(target)) return "";
    return files::ReadFile(target);
  }
  std::string Unscrambled(const std::string& package, const std::string& name) {
    if (Restore(package, name).empty()) return "";
    // The unscrambled copy goes to u_<name> beside the restored file, which stays as it came from
    // the package.
    store::UnscrambleFile(tmp / name, tmp / ("u_" + name));
    return files::ReadFile(tmp / ("u_" + name));
  }

  testsupport::TempFolder folder{"bkdata_test"};
  const fs::path tmp = folder.path();
  store::TBackupFile reader;
  std::vector<std::string> errors;
};

// Each book key names its four packages, such as ii1.dat, mm1.dat, hh1.dat and dd1.dat.
const char* kBooks[] = {"1", "2", "3", "4", "5"};

TEST_F(BkdataTest, EveryPictureAndPageOfTheCatalogueIsPacked) {
  int pictures = 0, pages = 0, attached = 0;
  for (const std::string key : kBooks) {
    for (const Row& row : Catalogue(key)) {
      const std::string kind = row.at("CFrame"), name = row.at("Ctable");
      // A CFrame 6 row names a scrambled picture in the ii package. It is stored as <Ctable>.jpg
      // and must begin with the bytes a JPEG file starts with.
      if (kind == "6") {
        const std::string jpg = Unscrambled("ii" + key + ".dat", name + ".jpg");
        ASSERT_GT(jpg.size(), 1000u) << key << " " << name;
        EXPECT_EQ(jpg.substr(0, 3), "\xFF\xD8\xFF") << name;
        ++pictures;
      } else if (kind == "4") {
        const std::string mht = Restore("mm" + key + ".dat", name + ".mht");
        ASSERT_FALSE(mht.empty()) << key << " " << name;
        EXPECT_NE(mht.find("multipart/related"), std::string::npos) << name;
        EXPECT_NE(mht.find("Content-Type: image/jpeg"), std::string::npos) << name;
        EXPECT_NE(mht.find("charset=\"gb2312\""), std::string::npos) << name;
        ++pages;
      }
      // A non-empty Cimage names a picture attached to the row. It is looked for first as .jpg and
      // then, when missing, as .bmp.
      if (!row.at("Cimage").empty()) {
        const std::string img = row.at("Cimage");
        std::string data = Unscrambled("ii" + key + ".dat", img + ".jpg");
        if (data.empty()) {
          data = Unscrambled("ii" + key + ".dat", img + ".bmp");
          EXPECT_EQ(data.substr(0, 2), "BM") << img;
        } else {
          EXPECT_EQ(data.substr(0, 3), "\xFF\xD8\xFF") << img;
        }
        ASSERT_GT(data.size(), 1000u) << img;
        ++attached;
      }
    }
  }
  // Lower bounds, so a catalogue that lost its rows cannot pass with nothing checked.
  EXPECT_GE(pictures, 20);
  EXPECT_GE(pages, 17);
  EXPECT_GE(attached, 4);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BkdataTest, DataTablesAndTheirTitlesMatchTheirSources) {
  int tables = 0;
  bool sawGraphic = false, sawMemo = false, sawMultiLevel = false;
  for (const std::string key : kBooks) {
    for (const Row& row : Catalogue(key)) {
      if (row.at("CFrame") != "3") continue;
      const std::string name = row.at("Ctable");
      const auto source = ReadCsv(kSample / "content" / "tables" / (name + ".csv"));
      // Column titles: one GBK line per column, groups kept.
      const std::string titles = Restore("hh" + key + ".dat", name + ".txt");
      ASSERT_FALSE(titles.empty()) << name;
      std::vector<std::string> lines;
      std::istringstream tin(titles);
      for (std::string l; std::getline(tin, l);) lines.push_back(text::Trim(l));
      // source[0] holds the column titles. The titles file may have more lines than the source has
      // columns, one per extra field, and the field-count check below counts those lines.
      ASSERT_GE(lines.size(), source[0].size()) << name;
      for (std::size_t c = 0; c < source[0].size(); ++c)
        EXPECT_EQ(text::GbkToUtf8(lines[c]), source[0][c]) << name;
      sawMultiLevel = sawMultiLevel || titles.find('|') != std::string::npos;
      // The table: restored, unscrambled to aaa.db/aaa.mb as the browser
      // does, and opened.
      const std::string db = Unscrambled("dd" + key + ".dat", name + ".db");
      ASSERT_FALSE(db.empty()) << name;
      // The table is opened under the fixed name aaa. The .db, and the .mb when there is one, must
      // carry that name before Open.
      fs::rename(tmp / ("u_" + name + ".db"), tmp / "aaa.db");
      if (!Unscrambled("dd" + key + ".dat", name + ".mb").empty())
        fs::rename(tmp / ("u_" + name + ".mb"), tmp / "aaa.mb");
      paradox::Table t;
      t.Open(tmp, "aaa");
      EXPECT_EQ(t.RecordCount(), static_cast<int>(source.size() - 1)) << name;
      EXPECT_EQ(static_cast<std::size_t>(t.FieldCount()), lines.size()) << name;
      // Field names go into filter expressions: unique ignoring case and
      // free of the comparison characters.
      std::set<std::string> names;
      for (int c = 0; c < t.FieldCount(); ++c) {
        const std::string n = t.Fields(c).Name();
        EXPECT_EQ(n.find_first_of("<>="), std::string::npos) << name << ": " << text::GbkToUtf8(n);
        EXPECT_TRUE(names.insert(text::AsciiUpper(n)).second) << name << ": " << text::GbkToUtf8(n);
      }
      // r starts at 1 because source[0] is the title record, so the first table record is compared
      // with source[1].
      std::size_t r = 1;
      for (t.First(); !t.Eof(); t.Next(), ++r) {
        for (std::size_t c = 0; c < source[0].size(); ++c) {
          const paradox::Field f = t.Fields(static_cast<int>(c));
          const std::string& want = source[r][c];
          if (f.Type() == paradox::FieldType::Number) {
            // An empty source cell must be a null number. Any other cell must equal the stored
            // number parsed as a double.
            if (want.empty())
              EXPECT_TRUE(f.IsNull()) << name << " row " << r;
            else
              EXPECT_DOUBLE_EQ(f.AsFloat(), std::stod(want)) << name << " row " << r;
          } else {
            EXPECT_EQ(text::GbkToUtf8(f.AsString()), want) << name << " row " << r << " col " << c;
          }
          sawMemo = sawMemo || f.Type() == paradox::FieldType::Memo;
        }
        // Fields past the source's columns are extras. Any graphic one that is not null must hold
        // a bitmap starting with BM.
        for (int c = static_cast<int>(source[0].size()); c < t.FieldCount(); ++c) {
          if (t.Fields(c).Type() == paradox::FieldType::Graphic && !t.Fields(c).IsNull()) {
            EXPECT_EQ(t.Fields(c).AsBytes().substr(0, 2), "BM") << name;
            sawGraphic = true;
          }
        }
      }
      // The table is closed before its files are removed, freeing the fixed names for the next
      // table.
      t.Close();
      fs::remove(tmp / "aaa.db");
      fs::remove(tmp / "aaa.mb");
      ++tables;
    }
  }
  // Exactly 13 tables across the five books. The three flags require graphic fields, memo fields
  // and two-level titles to each occur somewhere.
  EXPECT_EQ(tables, 13);
  EXPECT_TRUE(sawGraphic);
  EXPECT_TRUE(sawMemo);
  EXPECT_TRUE(sawMultiLevel);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BkdataTest, PackagesMixMethodsHoldADuplicateAndTheUserPackageExists) {
  // hh88.dat is the user package. Here RestoreNamedFile only has to return true; no file is
  // checked.
  ASSERT_TRUE(fs::exists(kBkdata / "hh88.dat"));
  EXPECT_TRUE(reader.RestoreNamedFile(kBkdata / "hh88.dat", tmp / "any.txt"));
  // hh2.dat holds cylw.txt twice; the current (two-level) titles win.
  EXPECT_NE(Restore("hh2.dat", "cylw.txt").find('|'), std::string::npos);
  EXPECT_EQ(reader.restoredCount(), 2);
  // Both entry methods ship: look at the tag after the first entry's date.
  std::set<std::string> tags;
  // Reads each file's first tag without the reader. It skips the 4-byte title length and the
  // title, the two 4-byte values, then the name length, the name and the 4-byte date. With a
  // 4-byte title, at is 16, and a 5-byte name puts the tag at 16 + 4 + 5 + 4 = 29.
  for (const auto& e : fs::directory_iterator(kBkdata)) {
    const std::string bytes = files::ReadFile(e.path());
    std::int32_t l, n;
    std::memcpy(&l, bytes.data(), 4);
    const std::size_t at = 4 + static_cast<std::size_t>(l) + 8;
    if (bytes.size() < at + 4) continue;
    std::memcpy(&n, bytes.data() + at, 4);
    // A file whose first record ends the package (0) or is a skipped slot (negative) has no entry
    // to read here and adds no tag.
    if (n <= 0) continue;
    tags.insert(bytes.substr(at + 4 + static_cast<std::size_t>(n) + 4, 3));
  }
  EXPECT_EQ(tags, (std::set<std::string>{"EC2", "ECS"}));
}

}  // namespace
