/*
 * Writes test workbooks. WriteXlsx maps each Cell kind to a libxlsxwriter call. WriteOds builds
 * content.xml, settings.xml and a manifest as strings, escaping names and texts, and hands them to
 * WriteZip. Both mark the active sheet by its index: the worksheet activated in .xlsx, and the
 * ActiveTable setting holding its name in .ods. Every writer throws std::runtime_error when the
 * file cannot be created or finished.
 */
#include "platform/sheet/testing/sheet_writers.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace sheet::testing {

namespace {

// Escapes the characters that would end a double-quoted attribute or start markup. It works byte
// by byte, so UTF-8 sequences pass through unchanged.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

void WriteXlsx(const std::filesystem::path& file, const std::vector<SheetSpec>& sheets, int active,
               bool inlineStrings) {
  lxw_workbook_options options = {};
  // libxlsxwriter's constant-memory mode writes strings inline instead of into the shared-string
  // table, which is how inline.xlsx differs from shared.xlsx.
  options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  if (!wb) throw std::runtime_error("cannot write " + file.string());
  int index = 0;
  for (const SheetSpec& spec : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, spec.name.c_str());
    for (std::size_t r = 0; r < spec.rows.size(); ++r) {
      for (std::size_t c = 0; c < spec.rows[r].size(); ++c) {
        const Cell& cell = spec.rows[r][c];
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        lxw_format* fmt = nullptr;
        // A format is added per formatted cell, but only Number, Date and Time are written with
        // it.
        if (!cell.format.empty()) {
          fmt = workbook_add_format(wb);
          format_set_num_format(fmt, cell.format.c_str());
        }
        switch (cell.kind) {
          // Nothing is written, so the cell is missing from the file rather than present and
          // empty.
          case Cell::Kind::Empty: break;
          case Cell::Kind::Text: worksheet_write_string(ws, row, col, cell.text.c_str(), nullptr); break;
          case Cell::Kind::Number:
          case Cell::Kind::Date:
          // Date and Time write their serial; the number format alone is what marks them as dates
          // in .xlsx.
          case Cell::Kind::Time: worksheet_write_number(ws, row, col, cell.number, fmt); break;
          case Cell::Kind::Bool: worksheet_write_boolean(ws, row, col, cell.flag ? 1 : 0, nullptr); break;
        }
      }
    }
    // If active matches no index, no sheet is activated here.
    if (index == active) worksheet_activate(ws);
    ++index;
  }
  // workbook_close is where the file is actually written, so write errors surface only here.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + file.string());
}

void WriteZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& parts) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot write " + file.string());
  for (const auto& [name, bytes] : parts) {
    // libzip reads the bytes when the archive is closed; parts outlives that.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    // If zip_file_add fails the source is still the caller's to free, and zip_discard drops the
    // archive without writing it.
    const zip_int64_t i = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (i < 0) {
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot add " + name);
    }
    // OpenDocument expects mimetype stored uncompressed, and since parts are added in order,
    // WriteOds puts it first.
    if (name == "mimetype") zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + file.string());
}

void WriteOds(const std::filesystem::path& file, const std::vector<SheetSpec>& sheets, int active) {
  const char* ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
      "office:version=\"1.2\"";
  std::string content = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + ns +
                        "><office:body><office:spreadsheet>";
  for (const SheetSpec& spec : sheets) {
    content += "<table:table table:name=\"" + Escape(spec.name) + "\">";
    for (const auto& row : spec.rows) {
      content += "<table:table-row>";
      for (const Cell& cell : row) {
        switch (cell.kind) {
          case Cell::Kind::Empty: content += "<table:table-cell/>"; break;
          case Cell::Kind::Text:
            content += "<table:table-cell office:value-type=\"string\"><text:p>" + Escape(cell.text) +
                       "</text:p></table:table-cell>";
            break;
          case Cell::Kind::Number: {
            char buf[64];
            // %.17g gives enough digits to bring any double back, so 0.1 is written as
            // 0.10000000000000001 and the reader must show "0.1". The paragraph "shown" is never
            // the value read.
            std::snprintf(buf, sizeof buf, "%.17g", cell.number);
            content += std::string("<table:table-cell office:value-type=\"float\" office:value=\"") + buf +
                       "\"><text:p>shown</text:p></table:table-cell>";
            break;
          }
          case Cell::Kind::Bool:
            content += std::string("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"") +
                       (cell.flag ? "true" : "false") + "\"><text:p>x</text:p></table:table-cell>";
            break;
          case Cell::Kind::Date:
            // The date value is the ISO text, not the serial the .xlsx gets.
            content += "<table:table-cell office:value-type=\"date\" office:date-value=\"" + cell.text +
                       "\"><text:p>x</text:p></table:table-cell>";
            break;
          case Cell::Kind::Time: {
            const std::string& t = cell.text;  // hh:mm:ss
            // Cuts "hh:mm:ss" at fixed places, so "10:20:05" becomes PT10H20M05S; any other shape
            // of text gives wrong pieces.
            content += "<table:table-cell office:value-type=\"time\" office:time-value=\"PT" + t.substr(0, 2) + "H" +
                       t.substr(3, 2) + "M" + t.substr(6, 2) + "S\"><text:p>x</text:p></table:table-cell>";
            break;
          }
        }
      }
      content += "</table:table-row>";
    }
    // Spreadsheet programs end a table with its unused rows, repeated.
    content += "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
               "table:number-columns-repeated=\"1024\"/></table:table-row>";
    // The filler row has no text, so a reader that stops at the first empty row never expands its
    // 1048000 × 1024 cells.
    content += "</table:table>";
  }
  content += "</office:spreadsheet></office:body></office:document-content>";
  // sheets.at throws std::out_of_range for an active index outside the list.
  const std::string settings =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-settings ") + ns +
      "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
      "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>"
      "<config:config-item config:name=\"ViewId\" config:type=\"string\">view1</config:config-item>"
      "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">" +
      Escape(sheets.at(static_cast<std::size_t>(active)).name) +
      "</config:config-item></config:config-item-map-entry></config:config-item-map-indexed>"
      "</config:config-item-set></office:settings></office:document-settings>";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  // mimetype goes first, stored as WriteZip arranges, followed by the content, settings and
  // manifest parts.
  WriteZip(file, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"content.xml", content},
                  {"settings.xml", settings},
                  {"META-INF/manifest.xml", manifest}});
}

}  // namespace sheet::testing
