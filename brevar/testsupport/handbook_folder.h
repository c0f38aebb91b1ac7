// Builds handbook application folders for tests: the database folder with
// catalogue, history, bookmark and design-program tables given as rows,
// Paradox tables anywhere in the folder, content packages, pictures and
// loose files; and reads tables back. Texts are given in UTF-8 and stored
// in GBK, as the programs store them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paradox/paradox.h"
#include "brevar/store/package_writer.h"
#include "platform/testsupport/temp_folder.h"

namespace brevar::testing {

namespace fs = std::filesystem;
using TempFolder = ::testsupport::TempFolder;

// A row of a table with the catalogue record's fields (vtree.DB, vt<key>.db,
// vt.db, History.DB, ibook.db), in UTF-8. Empty texts are stored as nulls;
// fields the table does not have are left out.
struct CatalogueRow {
  std::string cid, parent, name, frame;
  std::string table = {}, memo = {}, image = {};
  std::optional<int> order = {};
  std::string ipid = {}, epath = {};
};

// A row of vt89.DB, in UTF-8.
struct DesignProgramRow {
  std::string name, epath, table;
};

// The .db and .mb bytes of a table just written (mb empty without one).
struct TableBytes {
  std::string db, mb;
};

// A picture of one colour as the bytes of an image file.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
// Makes the bytes of a w x h picture of one colour in a file format ("BMP",
// "JPG", "PNG"). Pictures(): BMP bytes whatever the format, enough for code
// that does not decode pictures.
using PictureMaker = std::function<std::string(Rgb colour, int w, int h, const char* format)>;
PictureMaker Pictures();
// A 24-bit BMP file of one colour.
std::string SolidBmp(Rgb colour, int w, int h);
// A 2 x 2 cursor file with its hot spot at (1, 0).
std::string CursorFile();
// Bytes as the packages keep tables and pictures: scrambled.
std::string Scrambled(std::string bytes);
// Base64 of bytes, as saved pages carry their parts.
std::string Base64(std::string_view bytes);

// Writes a Paradox table (values by position) into folder.
TableBytes WriteTable(const fs::path& folder, const std::string& name,
                      const std::vector<paradox::FieldDef>& fields,
                      const std::vector<std::vector<paradox::Value>>& rows);

class HandbookFolder {
 public:
  // An application folder in a temporary folder with database\ and Cover\.
  HandbookFolder();

  const fs::path& app() const { return folder_.path(); }
  const fs::path& db() const { return db_; }
  fs::path tmp() const { return app() / "tmp"; }

  // A catalogue table in database\, with EPath (the tables of design
  // programs) and IPID (the index vt.db) when asked.
  void Catalogue(const std::string& name, const std::vector<CatalogueRow>& rows, bool withEPath = false,
                 bool withIPID = false);
  // The index vt.db (EPath and IPID).
  void Index(const std::vector<CatalogueRow>& rows);
  // History.DB and ibook.db.
  void History(const std::vector<CatalogueRow>& rows = {});
  void Bookmarks(const std::vector<CatalogueRow>& rows = {});
  // vt89.DB.
  void DesignPrograms(const std::vector<DesignProgramRow>& rows);
  // A Paradox table in a folder of the application folder ("UserData/dat").
  TableBytes Table(const fs::path& folder, const std::string& name, const std::vector<paradox::FieldDef>& fields,
                   const std::vector<std::vector<paradox::Value>>& rows);
  // A file of the application folder ("Cover/C00.bmp", "title.txt").
  void File(const fs::path& relative, std::string_view bytes);
  // A content package bkdata\<name> with entries under GBK names.
  void Package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
               store::PackMethod method = store::PackMethod::Ec2);

  // One field of every record of a table of database\, in table order, in
  // UTF-8: "a;b;" (a null reads as empty).
  std::string Column(const std::string& table, const std::string& field) const;
  int RecordCount(const std::string& table) const;
  // The bytes of a file of database\.
  std::string Bytes(const std::string& file) const;
  // The plain files directly in tmp\.
  int TmpFiles() const;

 private:
  TempFolder folder_;
  fs::path db_;
};

}  // namespace brevar::testing
