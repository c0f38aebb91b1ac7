// The spreadsheet reader on arbitrary input. The first byte chooses the
// path: 0 the bytes as a .xlsx zip, 1 as a .ods zip, 2 the bytes as the
// sheet XML of an otherwise well-formed .xlsx, 3 as a .xls file (FreeXL and
// the compound-file scan), 4 as CSV. Any fault must end in SheetError, never
// in a crash, a hang or unbounded memory (the cell limit is small here).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <zip.h>

#include "platform/sheet/sheet.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Dir() {
  static const fs::path dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("sheet_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A .xlsx in memory with sheetXml as its only sheet.
std::string XlsxAround(const std::string& sheetXml) {
  static const std::string workbook =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
      "<sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  static const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  static const std::string strings = "<sst><si><t>a</t></si><si><r><t>b</t></r><rPh><t>x</t></rPh></si></sst>";
  static const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"21\"/></cellXfs></styleSheet>";
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(out);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  const std::pair<const char*, const std::string*> parts[] = {{"xl/workbook.xml", &workbook},
                                                               {"xl/_rels/workbook.xml.rels", &rels},
                                                               {"xl/sharedStrings.xml", &strings},
                                                               {"xl/styles.xml", &styles},
                                                               {"xl/worksheets/sheet1.xml", &sheetXml}};
  for (const auto& [name, bytes] : parts)
    zip_file_add(z, name, zip_source_buffer(z, bytes->data(), bytes->size(), 0), 0);
  zip_close(z);
  std::string result;
  if (zip_source_open(out) == 0) {
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_source_read(out, buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    zip_source_close(out);
  }
  zip_source_free(out);
  zip_error_fini(&err);
  return result;
}

}  // namespace

// FreeXL itself loses a few bytes on some damaged files; that is the
// library's, not the reader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfreexl.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  sheet::Limits limits;
  limits.maxCells = 100000;
  // FreeXL runs in a child process whose crash only refuses the file: the
  // child dies quietly instead of reporting a crash of the fuzzer.
  limits.xlsChildStart = [] {
    __sanitizer_set_death_callback([] { ::_exit(3); });
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
  };
  try {
    sheet::Rows rows;
    switch (data[0] % 5) {
      case 0: rows = sheet::ReadXlsx(bytes, limits); break;
      case 1: rows = sheet::ReadOds(bytes, limits); break;
      case 2: rows = sheet::ReadXlsx(XlsxAround(bytes), limits); break;
      case 3: {
        const fs::path p = Dir() / "in.xls";
        {
          std::ofstream f(p, std::ios::binary | std::ios::trunc);
          f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        rows = sheet::ReadXls(p, limits);
        break;
      }
      default: rows = sheet::ReadCsv(bytes, limits); break;
    }
    const sheet::Rows table = sheet::TakeTable(rows);
    for (const auto& r : table)
      if (!table.empty() && r.size() != table[0].size()) __builtin_trap();
  } catch (const sheet::SheetError&) {
  }
  return 0;
}
