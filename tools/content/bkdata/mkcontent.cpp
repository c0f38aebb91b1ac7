// mkcontent: turns the readable sources of the handbook's content (UTF-8
// CSV and HTML) into the files the packages hold.
//
//   mkcontent titles [--flat] [--extra TITLE]... TABLE.csv OUT.txt
//       The column titles of the table (its first CSV line), one per line,
//       in GBK with CR LF line ends. A title "组|列" keeps its group, which
//       the grid shows as a two-level heading; --flat drops the groups.
//       --extra appends the title of a column the table has beyond the CSV
//       (a picture column).
//   mkcontent page PAGE.html FIGDIR OUT.mht
//       The page as a web archive (MHTML) in GBK, with every picture it
//       names in <img src="..."> taken from FIGDIR and embedded.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

// The fields of the first record of a CSV file: its column titles.
std::vector<std::string> FirstCsvRecord(const fs::path& csv) {
  std::vector<text::CsvRecord> records;
  try {
    records = text::ParseCsv(files::ReadFile(csv));
  } catch (const text::CsvError& e) {
    throw std::runtime_error(csv.string() + ": " + e.what());
  }
  if (records.empty()) throw std::runtime_error(csv.string() + ": no column titles");
  return records.front();
}

std::string Base64(const std::string& data) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t line = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(data[i]);
    const unsigned b1 = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
    const unsigned b2 = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
    out += k[b0 >> 2];
    out += k[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < data.size() ? k[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < data.size() ? k[b2 & 63] : '=';
    if ((line += 4) >= 76) {
      out += "\r\n";
      line = 0;
    }
  }
  if (line) out += "\r\n";
  return out;
}

int Titles(bool flat, const std::vector<std::string>& extra, const fs::path& csv, const fs::path& out) {
  std::vector<std::string> titles = FirstCsvRecord(csv);
  titles.insert(titles.end(), extra.begin(), extra.end());
  std::string body;
  for (std::string t : titles) {
    if (flat) {
      const auto bar = t.rfind('|');
      if (bar != std::string::npos) t = t.substr(bar + 1);
    }
    body += text::Utf8ToGbk(t) + "\r\n";
  }
  files::WriteFileAtomic(out, body);
  return 0;
}

int Page(const fs::path& html, const fs::path& figures, const fs::path& out) {
  const std::string page = files::ReadFile(html);
  const std::string name = html.stem().string();
  // Parts are named as a page saved by a Windows browser names them.
  const std::string base = "file:///C:/handbook/" + name + "_files/";
  std::string title;
  if (auto a = page.find("<title>"), b = page.find("</title>"); a != std::string::npos && b > a)
    title = page.substr(a + 7, b - a - 7);
  std::vector<std::string> pictures;
  std::set<std::string> seen;
  for (std::size_t pos = 0; (pos = page.find("<img src=\"", pos)) != std::string::npos;) {
    pos += 10;
    const std::string src = page.substr(pos, page.find('"', pos) - pos);
    if (!files::IsSafeName(text::Utf8ToGbk(src))) {
      std::cerr << "mkcontent: picture name " << src << " in " << html.string() << " is not a plain name\n";
      return 1;
    }
    if (seen.insert(src).second) pictures.push_back(src);
  }
  const std::string boundary = "----=_NextPart_000_0000_01C3A2B4.5D6E7F80";
  std::string mht;
  mht += "From: <Saved by Windows Internet Explorer>\r\n";
  mht += "Subject: " + text::Utf8ToGbk(title) + "\r\n";
  mht += "MIME-Version: 1.0\r\n";
  mht += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
  mht += "This is a multi-part message in MIME format.\r\n\r\n";
  mht += "--" + boundary + "\r\n";
  mht += "Content-Type: text/html;\r\n\tcharset=\"gb2312\"\r\n";
  mht += "Content-Transfer-Encoding: base64\r\n";
  mht += "Content-Location: " + base + name + ".htm\r\n\r\n";
  mht += Base64(text::Utf8ToGbk(page)) + "\r\n";
  for (const std::string& pic : pictures) {
    const std::string data = files::ReadFile(figures / pic);
    const bool jpeg = pic.size() > 4 && text::EqualsIgnoreAsciiCase(pic.substr(pic.size() - 4), ".jpg");
    mht += "--" + boundary + "\r\n";
    mht += std::string("Content-Type: ") + (jpeg ? "image/jpeg" : "image/bmp") + "\r\n";
    mht += "Content-Transfer-Encoding: base64\r\n";
    mht += "Content-Location: " + base + pic + "\r\n\r\n";
    mht += Base64(data) + "\r\n";
  }
  mht += "--" + boundary + "--\r\n";
  files::WriteFileAtomic(out, mht);
  return 0;
}

int Usage() {
  std::cerr << "usage:\n"
               "  mkcontent titles [--flat] [--extra TITLE]... TABLE.csv OUT.txt\n"
               "      column titles (GBK, one per line)\n"
               "  mkcontent page PAGE.html FIGDIR OUT.mht       page as MHTML with its pictures\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() >= 3 && a[0] == "titles") {
      bool flat = false;
      std::vector<std::string> extra, files;
      for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--flat")
          flat = true;
        else if (a[i] == "--extra" && i + 1 < a.size())
          extra.push_back(a[++i]);
        else
          files.push_back(a[i]);
      }
      if (files.size() != 2) return Usage();
      return Titles(flat, extra, files[0], files[1]);
    }
    if (a.size() == 4 && a[0] == "page") return Page(a[1], a[2], a[3]);
  } catch (const std::exception& e) {
    std::cerr << "mkcontent: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
