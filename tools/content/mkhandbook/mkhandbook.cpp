// Builds the handbook's part of the sample application folder from the
// readable sources: the catalogue tables, the index vt.db, the history,
// bookmark and query-record tables in database\; title.txt and about.txt
// (GBK, CR LF) and the help page help.html; the cover pictures in Cover\, the slideshow pictures in ad\,
// the drag cursor hmove.cur and the empty user folders.
//
//   mkhandbook <catalogue source folder> <application folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/content/mkhandbook/csv_table.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "brevar/browser/tables.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using mkhandbook::CsvTable;

namespace {

// A source file's UTF-8 text. Everything in it ends up in GBK tables and
// files, so a character without a GBK code is refused, naming the file and
// line, instead of being written as "?".
std::string ReadSource(const fs::path& file) {
  // FindNonGbk yields npos when every character has a GBK code; otherwise it yields the byte
  // offset of the first one that has none.
  std::string s = files::ReadFile(file);
  const std::size_t at = text::FindNonGbk(s);
  if (at == std::string::npos) return s;
  // The line number is 1 plus the count of LF bytes before the offending offset.
  const auto line = 1 + std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const unsigned char c = static_cast<unsigned char>(s[at]);
  // The UTF-8 lead byte gives the sequence length: 0xF0 and above means 4 bytes, 0xE0 means 3,
  // 0xC0 means 2, and any other byte is taken alone as invalid.
  const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  std::string what = "invalid UTF-8";
  // Only a sequence that fits inside the text is decoded; one cut off at the end is reported as
  // invalid UTF-8.
  if (n > 1 && at + n <= s.size()) {
    // 0x7F >> n keeps the lead byte's payload bits (5, 4 or 3 for n = 2, 3, 4), and each
    // continuation byte adds 6 bits; for E2 88 92, 0xE2 & 0x0F = 2, then 0x88, then 0x2212,
    // reported as U+2212.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    what = "\"" + s.substr(at, n) + "\" (" + code + ")";
  }
  throw std::runtime_error(file.string() + " line " + std::to_string(line) + ": " + what +
                           " has no GBK code; use a character GBK has (\"-\" for a minus sign)");
}

CsvTable Load(const fs::path& dir, const std::string& name) {
  return mkhandbook::ReadCsvTable(ReadSource(dir / name), name);
}

void SetText(paradox::Table& t, const char* field, const std::string& utf8) {
  // An empty source text leaves the field untouched instead of writing an empty GBK string.
  if (!utf8.empty()) t.FieldByName(field).SetString(text::Utf8ToGbk(utf8));
}

// Writes one catalogue table; rows with an index key also go to vt.db.
void WriteCatalogue(const paradox::Engine& engine, const fs::path& db, const std::string& table,
                    const CsvTable& src, const std::string& key, paradox::Table* index) {
  // The table gets an EPath field only when the source has that column, and the same flag decides
  // whether each row copies it.
  const bool epath = src.Has("EPath");
  paradox::Table::Create(engine, db, table, catalog::CatalogueFields(epath, false));
  paradox::Table t(engine);
  t.Open(db, table);
  t.BeginBatch();
  for (const auto& row : src.rows) {
    auto put = [&](paradox::Table& dst) {
      dst.Append();
      for (const char* f : {"CID", "ParentID", "CName", "CFrame", "Ctable", "CMemo", "Cimage"})
        SetText(dst, f, row.at(f));
      if (epath) SetText(dst, "EPath", row.at("EPath"));
      // An empty COrder stays unset; any other text goes through std::stoi, which throws on text
      // with no leading number.
      if (!row.at("COrder").empty()) dst.FieldByName("COrder").SetInt(std::stoi(row.at("COrder")));
    };
    put(t);
    t.Post();
    // Only rows with a non-empty CFrame go to the index, with the same fields plus IPID set to
    // this table's key; the index's batch is begun and committed by the caller.
    if (index && !row.at("CFrame").empty()) {
      put(*index);
      index->FieldByName("IPID").SetString(key);
      index->Post();
    }
  }
  t.CommitBatch();
  t.Close();
}

void WriteDesignPrograms(const paradox::Engine& engine, const fs::path& db, const CsvTable& src) {
  paradox::Table::Create(engine, db, "vt89.DB", catalog::DesignProgramFields());
  paradox::Table t(engine);
  t.Open(db, "vt89.DB");
  t.BeginBatch();
  for (const auto& row : src.rows) {
    t.Append();
    for (const char* f : {"CName", "EPath", "CTable"}) SetText(t, f, row.at(f));
    t.Post();
  }
  t.CommitBatch();
  t.Close();
}

// A UTF-8 text file of the sources as GBK with CR LF line ends.
void WriteGbkText(const fs::path& src, const fs::path& dst) {
  std::string s = ReadSource(src), out;
  for (char c : s) {
    // All CR bytes are dropped and each LF becomes CR LF, so CR LF and LF inputs both come out as
    // CR LF and a lone CR disappears; conversion to GBK happens after.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  files::WriteFileAtomic(dst, text::Utf8ToGbk(out));
}

// ---- Pictures ------------------------------------------------------------

QFont Font(int px, bool bold = false) {
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

void Gear(QPainter& p, QPointF c, double r, int teeth, QColor color) {
  QPainterPath path;
  const double ro = r, ri = r * 0.82;
  // Each tooth takes four vertices: positions 1 and 2 on the outer radius, 0 and 3 on the root
  // radius 0.82r; 24 teeth give 96 vertices 3.75 degrees apart.
  for (int i = 0; i < teeth * 4; ++i) {
    const double a = 2 * M_PI * i / (teeth * 4);
    const double rr = (i % 4 == 1 || i % 4 == 2) ? ro : ri;
    QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
    if (i == 0) path.moveTo(pt); else path.lineTo(pt);
  }
  path.closeSubpath();
  // The hub circle is added to the same path, and QPainterPath's default odd-even fill leaves it
  // as a hole.
  path.addEllipse(c, r * 0.22, r * 0.22);
  p.setBrush(color);
  p.setPen(QPen(color.darker(160), 2));
  p.drawPath(path);
}

void Bearing(QPainter& p, QPointF c, double r, QColor color) {
  p.setPen(QPen(color.darker(170), 2));
  p.setBrush(color);
  p.drawEllipse(c, r, r);
  p.setBrush(QColor(235, 235, 240));
  p.drawEllipse(c, r * 0.78, r * 0.78);
  p.setBrush(color.lighter(120));
  p.drawEllipse(c, r * 0.52, r * 0.52);
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(c, r * 0.36, r * 0.36);
  p.setBrush(QColor(170, 175, 185));
  // Nine balls of radius 0.12r sit on the 0.65r circle, so each spans 0.53r to 0.77r, between the
  // 0.52r inner ring and the 0.78r outer ring.
  for (int i = 0; i < 9; ++i) {
    const double a = 2 * M_PI * i / 9;
    p.drawEllipse(QPointF(c.x() + r * 0.65 * std::cos(a), c.y() + r * 0.65 * std::sin(a)), r * 0.12, r * 0.12);
  }
}

void Bolt(QPainter& p, QPointF at, double s, QColor color) {
  p.setPen(QPen(color.darker(170), 2));
  p.setBrush(color);
  QPolygonF head;
  for (int i = 0; i < 6; ++i) {
    const double a = M_PI / 6 + i * M_PI / 3;
    head << QPointF(at.x() + s * std::cos(a), at.y() + s * std::sin(a));
  }
  p.drawPolygon(head);
  p.setBrush(color.lighter(130));
  p.drawEllipse(at, s * 0.5, s * 0.5);
  // The shank seen from the side, with thread lines.
  const QRectF shank(at.x() + s * 1.6, at.y() - s * 0.45, s * 3.6, s * 0.9);
  p.setBrush(color);
  p.drawRect(QRectF(shank.left() - s * 0.5, at.y() - s * 0.9, s * 0.5, s * 1.8));
  p.drawRect(shank);
  // Thread lines start 1.4s into the shank and repeat every 0.22s, each slanting 0.1s across,
  // which leaves the part near the head plain.
  for (double x = shank.left() + s * 1.4; x < shank.right(); x += s * 0.22)
    p.drawLine(QPointF(x, shank.top()), QPointF(x + s * 0.1, shank.bottom()));
}

void Beam(QPainter& p, QPointF c, double s, QColor color) {
  QPolygonF ibeam;
  // Width s, height 1.3s, and one thickness t = 0.14s for both flanges and the web; the twelve
  // corners are built around the origin and then moved to c.
  const double w = s, h = s * 1.3, t = s * 0.14;
  ibeam << QPointF(-w / 2, -h / 2) << QPointF(w / 2, -h / 2) << QPointF(w / 2, -h / 2 + t)
        << QPointF(t / 2, -h / 2 + t) << QPointF(t / 2, h / 2 - t) << QPointF(w / 2, h / 2 - t)
        << QPointF(w / 2, h / 2) << QPointF(-w / 2, h / 2) << QPointF(-w / 2, h / 2 - t)
        << QPointF(-t / 2, h / 2 - t) << QPointF(-t / 2, -h / 2 + t) << QPointF(-w / 2, -h / 2 + t);
  ibeam.translate(c);
  p.setPen(QPen(color.darker(170), 2));
  p.setBrush(color);
  p.drawPolygon(ibeam);
}

void ToleranceZone(QPainter& p, QPointF c, double s, QColor color) {
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.drawLine(QPointF(c.x() - s * 1.6, c.y()), QPointF(c.x() + s * 1.6, c.y()));
  p.setBrush(color);
  p.drawRect(QRectF(c.x() - s * 1.2, c.y() - s * 0.9, s, s * 0.7));
  p.setBrush(color.lighter(140));
  p.drawRect(QRectF(c.x() + s * 0.2, c.y() - s * 0.5, s, s * 0.9));
  p.setFont(Font(static_cast<int>(s * 0.3), true));
  p.drawText(QRectF(c.x() - s * 1.2, c.y() - s * 0.9, s, s * 0.7), Qt::AlignCenter, "H7");
  p.drawText(QRectF(c.x() + s * 0.2, c.y() - s * 0.5, s, s * 0.9), Qt::AlignCenter, "g6");
}

// A cover: a coloured band, the title, a subtitle and a drawing.
QImage Cover(const QString& title, const QString& subtitle, QColor base, int drawing) {
  // Covers are 800 by 600; the top 430 pixels hold the gradient, grid and drawing, and the lower
  // 170 a translucent white band for the title (y 440 to 530) and subtitle (530 to 580).
  QImage img(800, 600, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 600);
  g.setColorAt(0, base.lighter(150));
  g.setColorAt(1, base.darker(130));
  p.fillRect(img.rect(), g);
  p.fillRect(QRect(0, 430, 800, 170), QColor(255, 255, 255, 220));
  p.setPen(QColor(255, 255, 255, 60));
  for (int x = 0; x < 800; x += 40) p.drawLine(x, 0, x, 430);
  for (int y = 0; y < 430; y += 40) p.drawLine(0, y, 800, y);
  const QColor steel(150, 160, 175);
  // Drawing 0 is the gear-and-bearing set used for the default and about covers; a number outside
  // 0 to 5 draws nothing.
  switch (drawing) {
    case 0:
      Gear(p, {260, 220}, 120, 24, steel);
      Gear(p, {445, 220}, 70, 14, QColor(200, 160, 90));
      Bearing(p, {630, 220}, 90, steel);
      break;
    case 1: Beam(p, {300, 215}, 150, steel); Beam(p, {520, 235}, 110, QColor(190, 120, 90)); break;
    case 2: Bolt(p, {230, 215}, 55, steel); Bolt(p, {280, 340}, 30, QColor(200, 170, 90)); break;
    case 3: Bearing(p, {290, 215}, 150, steel); Bearing(p, {560, 245}, 90, QColor(180, 150, 100)); break;
    case 4: Gear(p, {300, 215}, 150, 28, steel); Gear(p, {535, 215}, 84, 16, QColor(200, 160, 90)); break;
    case 5: ToleranceZone(p, {400, 220}, 150, QColor(120, 170, 220)); break;
  }
  p.setPen(base.darker(200));
  p.setFont(Font(56, true));
  p.drawText(QRect(0, 440, 800, 90), Qt::AlignCenter, title);
  p.setFont(Font(24));
  p.drawText(QRect(0, 530, 800, 50), Qt::AlignCenter, subtitle);
  p.end();
  return img;
}

void SavePicture(const QImage& img, const fs::path& p) {
  const QString path = QString::fromStdString(p.string());
  // QImage::save reports failure by returning false, which is turned into an exception naming the
  // path.
  if (!img.save(path, "BMP")) throw std::runtime_error("cannot write " + p.string());
}

// A 32 x 32 four-way arrow cursor with its hot spot in the middle, written as
// a Windows cursor file (one 32-bit image with an empty AND mask).
void WriteCursor(const fs::path& p) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter q(&img);
    q.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrows;
    auto arrow = [&](QPointF tip, QPointF dir) {
      const QPointF side(-dir.y(), dir.x());
      arrows.moveTo(tip);
      arrows.lineTo(tip - dir * 6 + side * 5);
      arrows.lineTo(tip - dir * 6 - side * 5);
      arrows.closeSubpath();
    };
    arrow({16, 2}, {0, -1});
    arrow({16, 30}, {0, 1});
    arrow({2, 16}, {-1, 0});
    arrow({30, 16}, {1, 0});
    arrows.addRect(14.5, 7, 3, 18);
    arrows.addRect(7, 14.5, 18, 3);
    q.setPen(QPen(Qt::white, 2));
    q.setBrush(Qt::black);
    q.drawPath(arrows.simplified());
  }
  std::string b;
  auto u16 = [&](int v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); };
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
  // The XOR image is 32 rows of 32 four-byte pixels, 4096 bytes; the AND mask is 32 rows of 32
  // bits, 128 bytes.
  const std::uint32_t xorSize = 32 * 32 * 4, andSize = 32 * 4;
  u16(0); u16(2); u16(1);                         // cursor directory, one image
  b += char(32); b += char(32); b += char(0); b += char(0);
  u16(16); u16(16);                               // hot spot
  // Image size 40 + 4096 + 128 = 4264 bytes, at offset 22: the 6-byte directory header plus the
  // 16-byte entry.
  u32(40 + xorSize + andSize); u32(6 + 16);
  // The bitmap height is 64 because it counts the XOR image and the AND mask together.
  u32(40); u32(32); u32(64); u16(1); u16(32);     // bitmap header, height doubled
  u32(0); u32(xorSize + andSize); u32(0); u32(0); u32(0); u32(0);
  // Rows are written bottom-up, as DIBs store them; each QRgb 0xAARRGGBB written little-endian
  // gives the B, G, R, A byte order of a 32-bit DIB.
  for (int y = 31; y >= 0; --y)
    for (int x = 0; x < 32; ++x) u32(img.pixel(x, y));
  b.append(andSize, '\0');
  files::WriteFileAtomic(p, b);
}

void Run(const fs::path& src, const fs::path& app) {
  const fs::path db = app / "database";
  files::EnsureFolder(db);
  // A folder being built need not survive a power cut.
  paradox::Engine engine;
  engine.SetSyncWrites(false);

  // The catalogue: vtree.DB, the books, the user catalogue, the index.
  const CsvTable vtree = Load(src, "vtree.csv");
  // The index vt.db is created and opened first and stays in one batch across every book, so each
  // WriteCatalogue call can append to it before the single commit after the loop.
  paradox::Table::Create(engine, db, "vt.db", catalog::CatalogueFields(true, true));
  paradox::Table index(engine);
  index.Open(db, "vt.db");
  index.BeginBatch();
  WriteCatalogue(engine, db, "vtree.DB", vtree, "0", nullptr);
  for (const auto& book : vtree.rows) {
    const std::string& key = book.at("CID");
    // Books with an empty CID or one beginning with 9 are skipped here; each other book loads
    // vt<CID>.csv, and book 88 is written without index entries.
    if (key.empty() || key[0] == '9') continue;
    const CsvTable rows = Load(src, "vt" + key + ".csv");
    WriteCatalogue(engine, db, "vt" + key + ".db", rows, key, key == "88" ? nullptr : &index);
  }
  index.CommitBatch();
  index.Close();
  WriteDesignPrograms(engine, db, Load(src, "vt89.csv"));
  paradox::Table::Create(engine, db, "History.DB", catalog::HistoryFields());
  paradox::Table::Create(engine, db, "ibook.db", catalog::HistoryFields());
  paradox::Table::Create(engine, db, "cx_jl.db", catalog::QueryRecordFields());
  // The second edition's result list reads result\cx_jl.db; the list file
  // cx_jg.rst starts empty in the application folder.
  files::EnsureFolder(app / "result");
  paradox::Table::Create(engine, app / "result", "cx_jl.db", catalog::QueryRecordFields());
  files::WriteFileAtomic(app / "cx_jg.rst", "");

  WriteGbkText(src / "title.txt", app / "title.txt");
  WriteGbkText(src / "about.txt", app / "about.txt");
  // The help page, shown by the handbook when no program takes help.chm.
  files::WriteFileAtomic(app / "help.html", files::ReadFile(src / "help.html"));

  // Covers: the default, one per book (named by the book's Ctable), about.
  const fs::path cover = app / "Cover";
  files::EnsureFolder(cover);
  const QString product = QString::fromUtf8("Norvane 机械工程手册");
  SavePicture(Cover(product, QString::fromUtf8("常用工程材料 · 螺纹与紧固件 · 滚动轴承 · 齿轮传动 · 公差与配合"),
                    QColor(40, 80, 140), 0),
              cover / "C00.bmp");
  const QColor colours[] = {QColor(120, 80, 50), QColor(60, 100, 70), QColor(70, 70, 120),
                            QColor(130, 60, 60), QColor(50, 110, 130)};
  // n counts only books that get a cover, so colours cycle through the five and drawings through 1
  // to 5, keeping drawing 0 for the default and about covers; the seventh such book (n = 6) gets
  // colour 1 and the bolt drawing 2.
  int n = 0;
  for (const auto& book : vtree.rows) {
    const std::string& name = book.at("Ctable");
    if (name.empty()) continue;
    SavePicture(Cover(QString::fromStdString(book.at("CName")), product, colours[n % 5], 1 + n % 5),
                cover / (name + ".bmp"));
    ++n;
  }
  // The about picture is the default cover squeezed to 241 by 309, ignoring its 4:3 shape.
  SavePicture(Cover(product, QString::fromUtf8("关于本手册"), QColor(40, 80, 140), 0)
                  .scaled(241, 309, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
              cover / "about.bmp");

  // Slideshow pictures ad\C00.bmp ... C04.bmp.
  const fs::path ad = app / "ad";
  files::EnsureFolder(ad);
  const char* slides[] = {"精确 · 便捷 · 权威", "数据取自现行国家标准", "索引与模糊查找",
                          "表格数据查询与提取", "用户自定义数据"};
  for (int i = 0; i < 5; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "C%02d.bmp", i);
    // For i from 0 to 4, i % 6 equals i, so the five slides show drawings 0 to 4 in colours 0 to
    // 4.
    SavePicture(Cover(product, QString::fromUtf8(slides[i]), colours[i], i % 6), ad / name);
  }

  WriteCursor(app / "hmove.cur");
  for (const char* sub : {"img", "txt", "dat"}) files::EnsureFolder(app / "UserData" / sub);
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2 and a usage line; any exception from Run exits with 1
  // after printing its message.
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhandbook <catalogue source folder> <application folder>\n");
    return 2;
  }
  // The offscreen platform is set before QGuiApplication is constructed, so the pictures are drawn
  // without a display; QFont needs a QGuiApplication to exist.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkhandbook: %s\n", e.what());
    return 1;
  }
  return 0;
}
