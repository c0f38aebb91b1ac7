// Builds the calculator's sample data under <app>/Gontra from the readable
// sources in sample/calvex:
//   data/工程.db         the formula library (encrypted), chapters, sections,
//                        formulas, the custom and combination groups
//   data/*.db            data tables for the formulas (material constants,
//                        threads, bearings, gear modules, keys, tolerances)
//   data/*.bmp.wh        pictures drawn for their formulas, Bigsky.bmp.wh
//   data/*.bmp           the pictures of the user's own formulas (custom.csv),
//                        kept as bitmaps beside their compressed copies as the
//                        calculator keeps them
//   html/chNN.htm        one page per chapter: formulas, symbols, sources
//   user/zh.db, user/<name>.db   the working and the installed combination
//                        step tables
//   picture/*.bmp        bitmaps named in data-table cells
//   temp/history.txt, detail<n>.txt, daterecord.txt
//                        a history of calculations saved with library
//                        formulas and a typed expression, computed here
//   about.bmp, help.html
//
//   calvexlib SAMPLE_DIR APP_DIR
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "calvex/authoring/custom.h"
#include "calvex/core/evaluator.h"
#include "calvex/core/library.h"
#include "calvex/core/record_book.h"
#include "calvex/core/wh_picture.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"
#include "platform/text/csv.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using CsvRow = text::CsvRecord;
using text::G;

namespace {

// The password of the combination step tables (the user tables).
const std::string kUserPassword = "1987 q t j ";

// Parses the whole file, throws when it holds no record at all, then drops the first record (the
// titles), so callers see only data rows. A file holding just its title line yields an empty
// vector rather than an error.
std::vector<CsvRow> ReadCsv(const fs::path& p) {
  auto rows = text::ParseCsv(files::ReadFile(p));
  if (rows.empty()) throw std::runtime_error("empty CSV file " + p.string());
  rows.erase(rows.begin());  // titles
  return rows;
}

// Every on-disk name built from UTF-8 text goes through this: it is converted to GBK first, then
// turned into a path by files::GbkToPath.
fs::path GbkName(std::string_view utf8) { return files::GbkToPath(G(utf8)); }

// ----------------------------------------------------------------- pictures

QByteArray Bmp(const QImage& image) {
  // Encodes into an in-memory buffer. The image is first converted to RGB888, so the result is a
  // 24-bit BMP whatever format the canvas used. Throws when Qt cannot save it.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"))
    throw std::runtime_error("cannot encode a bitmap");
  return bytes;
}

// The BMP bytes are copied into a std::string and compressed in place, then written as the name
// plus ".wh". Callers pass names already ending in ".bmp", so "螺栓.bmp" becomes "螺栓.bmp.wh".
// AddStepPictures and ExtraColumns later read these files back.
void WriteWh(const fs::path& dataDir, const std::string& utf8Name, const QImage& image) {
  QByteArray bmp = Bmp(image);
  std::string s(bmp.constData(), static_cast<std::size_t>(bmp.size()));
  calvex::CompressPicture(s);
  files::WriteFileAtomic(dataDir / GbkName(utf8Name + ".wh"), s);
}

// Every diagram starts from this white 32-bit canvas. Sky paints its own gradient instead.
QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// The head is a triangle: the tip plus two points 12 px back along the shaft, each turned 0.4 rad
// to one side of the reversed direction atan2 gives.
void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  const double len = 12, spread = 0.4;
  QPolygonF head;
  head << to << QPointF(to.x() - len * std::cos(a - spread), to.y() - len * std::sin(a - spread))
       << QPointF(to.x() - len * std::cos(a + spread), to.y() - len * std::sin(a + spread));
  // Filling the head with the pen colour makes it match the shaft. The brush is reset afterwards
  // so shapes drawn later are not filled by accident.
  p.setBrush(p.pen().color());
  p.drawPolygon(head);
  p.setBrush(Qt::NoBrush);
}

void Label(QPainter& p, QPointF at, const QString& s) { p.drawText(at, s); }

// Draws the title 18 px bold, centred in the band from y 8 to 34. It then leaves the painter at 15
// px normal weight, so every Label drawn after it uses that font. Call it before any labels.
void Title(QPainter& p, int w, const QString& s) {
  QFont f = p.font();
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 8, w, 26), Qt::AlignCenter, s);
  f.setPixelSize(15);
  f.setBold(false);
  p.setFont(f);
}

// Supports of a beam: a triangle (pinned) or a triangle on rollers.
void Support(QPainter& p, QPointF top, bool roller) {
  // The apex is the point where the support touches the beam's underside. The base is 24 px wide
  // and 20 px lower. A roller adds two circles of radius 4 centred 5 px below the base.
  QPolygonF tri;
  tri << top << QPointF(top.x() - 12, top.y() + 20) << QPointF(top.x() + 12, top.y() + 20);
  p.drawPolygon(tri);
  if (roller) {
    p.drawEllipse(QPointF(top.x() - 6, top.y() + 25), 4, 4);
    p.drawEllipse(QPointF(top.x() + 6, top.y() + 25), 4, 4);
  }
}

// End ticks span 12 px around y. The text is centred over the span in an 18 px box just above the
// line.
void Dimension(QPainter& p, double x1, double x2, double y, const QString& s) {
  p.drawLine(QPointF(x1, y - 6), QPointF(x1, y + 6));
  p.drawLine(QPointF(x2, y - 6), QPointF(x2, y + 6));
  p.drawLine(QPointF(x1, y), QPointF(x2, y));
  p.drawText(QRectF(x1, y - 20, x2 - x1, 18), Qt::AlignCenter, s);
}

// Origin (80,240) and a 230 px force at 30°. The tip lands near (279,125); dashed lines drop from
// it to both axes, and the blue component arrows run 25 px outside the axes.
QImage ForceProjection() {
  QImage img = Canvas(420, 300);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 420, QStringLiteral("力在坐标轴上的投影"));
  QPointF o(80, 240);
  p.setPen(QPen(Qt::black, 1.5));
  Arrow(p, o, QPointF(380, 240));
  Arrow(p, o, QPointF(80, 50));
  Label(p, QPointF(385, 245), QStringLiteral("x"));
  Label(p, QPointF(70, 45), QStringLiteral("y"));
  // The angle is converted to radians for cos and sin. The arc below takes degrees instead.
  const double a = 30 * 3.14159265358979 / 180, len = 230;
  QPointF tip(o.x() + len * std::cos(a), o.y() - len * std::sin(a));
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, o, tip);
  p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
  p.drawLine(tip, QPointF(tip.x(), o.y()));
  p.drawLine(tip, QPointF(o.x(), tip.y()));
  p.setPen(QPen(Qt::blue, 2));
  Arrow(p, o + QPointF(0, 25), QPointF(tip.x(), o.y() + 25));
  Arrow(p, o - QPointF(25, 0), QPointF(o.x() - 25, tip.y()));
  p.setPen(Qt::black);
  Label(p, tip + QPointF(5, -5), QStringLiteral("F"));
  Label(p, QPointF((o.x() + tip.x()) / 2, o.y() + 45), QStringLiteral("Fx = F·cos α"));
  Label(p, QPointF(8, (o.y() + tip.y()) / 2), QStringLiteral("Fy"));
  // QPainter arcs count in sixteenths of a degree, so 0 to 30*16 sweeps the same 30° as the force.
  p.drawArc(QRectF(o.x() - 50, o.y() - 50, 100, 100), 0, 30 * 16);
  Label(p, QPointF(o.x() + 55, o.y() - 8), QStringLiteral("α"));
  return img;
}

// The beam spans x 60 to 400, with a pin at A and a roller at B. The load sits at x 250, so the
// dimensions a, b and L are 190, 150 and 340 px.
QImage SimpleBeam() {
  QImage img = Canvas(460, 260);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 460, QStringLiteral("简支梁受集中力"));
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(60, 130, 340, 14));
  p.setBrush(Qt::NoBrush);
  Support(p, QPointF(60, 144), false);
  Support(p, QPointF(400, 144), true);
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, QPointF(250, 60), QPointF(250, 128));
  p.setPen(Qt::black);
  Label(p, QPointF(258, 75), QStringLiteral("F"));
  Label(p, QPointF(45, 190), QStringLiteral("A"));
  Label(p, QPointF(405, 190), QStringLiteral("B"));
  Dimension(p, 60, 250, 215, QStringLiteral("a"));
  Dimension(p, 250, 400, 215, QStringLiteral("b"));
  Dimension(p, 60, 400, 250, QStringLiteral("L"));
  return img;
}

// Short slanted strokes every 10 px left of x 60 hatch the fixed wall. The dashed quadratic curve
// runs from the wall to (390,180) below the free end, where F acts and w is labelled.
QImage Cantilever() {
  QImage img = Canvas(460, 260);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 460, QStringLiteral("悬臂梁自由端受集中力"));
  p.setPen(QPen(Qt::black, 1.5));
  for (int y = 90; y < 190; y += 10) p.drawLine(QPointF(50, y + 10), QPointF(60, y));
  p.drawLine(QPointF(60, 90), QPointF(60, 190));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(60, 130, 330, 14));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
  QPainterPath curve(QPointF(60, 137));
  curve.quadTo(QPointF(260, 137), QPointF(390, 180));
  p.drawPath(curve);
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, QPointF(390, 60), QPointF(390, 128));
  p.setPen(Qt::black);
  Label(p, QPointF(398, 75), QStringLiteral("F"));
  Label(p, QPointF(398, 180), QStringLiteral("w"));
  Dimension(p, 60, 390, 230, QStringLiteral("L"));
  return img;
}

// Two plates with a bolt head above, a shank through them and a nut below. The equal F0 arrows at
// both ends and the arc marked T stand for preload and tightening torque.
QImage Bolt() {
  QImage img = Canvas(420, 320);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 420, QStringLiteral("螺栓连接的预紧力与拧紧力矩"));
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(225, 225, 225));
  p.drawRect(QRectF(60, 120, 300, 50));   // plates
  p.drawRect(QRectF(60, 170, 300, 50));
  p.setBrush(QColor(170, 170, 190));
  p.drawRect(QRectF(170, 80, 80, 40));    // head
  p.drawRect(QRectF(185, 120, 50, 140));  // shank
  p.drawRect(QRectF(165, 220, 90, 35));   // nut
  p.setBrush(Qt::NoBrush);
  // Slanted strokes every 6 px across the shank inside the nut stand for the thread.
  for (double y = 225; y < 260; y += 6) p.drawLine(QPointF(185, y), QPointF(235, y + 3));
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, QPointF(210, 300), QPointF(210, 262));
  Arrow(p, QPointF(210, 40), QPointF(210, 78));
  p.setPen(Qt::black);
  Label(p, QPointF(220, 300), QStringLiteral("F0"));
  Label(p, QPointF(220, 50), QStringLiteral("F0"));
  p.drawArc(QRectF(150, 60, 120, 80), 30 * 16, 120 * 16);
  Label(p, QPointF(275, 75), QStringLiteral("T"));
  Dimension(p, 185, 235, 285, QStringLiteral("d"));
  return img;
}

// With z = 20 and m = 14 the pitch radius is 140, the tip radius 154 and the root radius 140 −
// 17.5 = 122.5. The tip circle spans y 61 to 369, inside the 400 px canvas.
QImage Gear() {
  QImage img = Canvas(400, 400);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 400, QStringLiteral("直齿圆柱齿轮的各圆"));
  const QPointF c(200, 215);
  const int z = 20;
  const double m = 14, r = m * z / 2, ra = r + m, rf = r - 1.25 * m;
  QPolygonF outline;
  for (int k = 0; k < z; ++k) {
    const double a0 = 2 * M_PI * k / z, step = 2 * M_PI / z;
    // Four points per tooth: root radius at 0 and 0.6 of the angular pitch, tip radius at 0.15 and
    // 0.45. Each tooth top covers 0.3 of a pitch, and the outline has 80 points in all.
    for (auto [frac, rad] : {std::pair{0.0, rf}, {0.15, ra}, {0.45, ra}, {0.6, rf}}) {
      const double a = a0 + frac * step;
      outline << QPointF(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
    }
  }
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(215, 215, 230));
  p.drawPolygon(outline);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::blue, 1, Qt::DashDotLine));
  p.drawEllipse(c, r, r);
  p.setPen(QPen(Qt::darkGreen, 1, Qt::DashLine));
  // Base circle radius r·cos 20° ≈ 131.6, drawn dashed between the root and the pitch circles.
  const double rb = r * std::cos(20 * M_PI / 180);
  p.drawEllipse(c, rb, rb);
  p.setPen(Qt::black);
  p.drawEllipse(c, 20, 20);
  Label(p, QPointF(20, 380), QStringLiteral("分度圆 d=m·z   齿顶圆 da   基圆 db=d·cos α"));
  return img;
}

QImage Spring() {
  QImage img = Canvas(420, 300);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 420, QStringLiteral("圆柱螺旋压缩弹簧"));
  p.setPen(QPen(Qt::black, 2.5));
  const double left = 140, right = 280, top = 60, bottom = 250;
  const int coils = 8;
  // 190 px of height over 8 coils gives a pitch of 23.75 px. Each coil is two lines from the left
  // side at mid-pitch to the right side's top and bottom.
  const double pitch = (bottom - top) / coils;
  for (int k = 0; k < coils; ++k) {
    const double y = top + k * pitch;
    p.drawLine(QPointF(left, y + pitch / 2), QPointF(right, y));
    p.drawLine(QPointF(left, y + pitch / 2), QPointF(right, y + pitch));
  }
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, QPointF(210, 20), QPointF(210, 55));
  p.setPen(Qt::black);
  Label(p, QPointF(220, 35), QStringLiteral("F"));
  Dimension(p, left, right, 280, QStringLiteral("D"));
  Label(p, QPointF(300, 150), QStringLiteral("d：簧丝直径"));
  Label(p, QPointF(300, 175), QStringLiteral("n：有效圈数"));
  return img;
}

QImage Cylinder() {
  QImage img = Canvas(460, 260);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 460, QStringLiteral("单杆活塞液压缸"));
  p.setPen(QPen(Qt::black, 2));
  p.drawRect(QRectF(60, 90, 250, 90));
  p.setBrush(QColor(180, 180, 200));
  p.drawRect(QRectF(190, 92, 22, 86));     // piston
  p.drawRect(QRectF(212, 122, 200, 26));   // rod
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::blue, 2));
  // The blue arrow marks oil entering the cap end below the piston. The red arrow at the rod's end
  // marks the output force and speed.
  Arrow(p, QPointF(90, 230), QPointF(90, 182));
  p.setPen(QPen(Qt::red, 2.5));
  Arrow(p, QPointF(412, 135), QPointF(450, 135));
  p.setPen(Qt::black);
  Label(p, QPointF(100, 225), QStringLiteral("p, q"));
  Label(p, QPointF(420, 125), QStringLiteral("F, v"));
  p.drawLine(QPointF(40, 90), QPointF(40, 180));
  Label(p, QPointF(20, 140), QStringLiteral("D"));
  p.drawLine(QPointF(330, 122), QPointF(330, 148));
  Label(p, QPointF(335, 115), QStringLiteral("d"));
  return img;
}

QImage Shaft() {
  QImage img = Canvas(460, 260);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Title(p, 460, QStringLiteral("传动轴的转矩与扭转切应力"));
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(QColor(200, 200, 215));
  p.drawRect(QRectF(70, 110, 320, 50));         // shaft
  p.drawEllipse(QRectF(58, 110, 24, 50));       // end faces
  p.drawEllipse(QRectF(378, 110, 24, 50));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::red, 2.5));
  // Arc angles are in sixteenths of a degree. Each end gets a 240° sweep, the right one starting
  // at −120°, so the two torque arcs mirror each other.
  p.drawArc(QRectF(30, 95, 60, 80), 60 * 16, 240 * 16);    // torque at each end
  p.drawArc(QRectF(370, 95, 60, 80), -120 * 16, 240 * 16);
  Arrow(p, QPointF(52, 172), QPointF(62, 174));
  Arrow(p, QPointF(408, 98), QPointF(398, 96));
  p.setPen(Qt::black);
  Label(p, QPointF(20, 95), QStringLiteral("T"));
  Label(p, QPointF(430, 95), QStringLiteral("T"));
  Label(p, QPointF(200, 200), QStringLiteral("P, n"));
  p.drawLine(QPointF(230, 110), QPointF(230, 160));
  Label(p, QPointF(236, 140), QStringLiteral("d"));
  return img;
}

// The gradient fills the whole image, so no white fill is needed. Sizes scale with the image. For
// 640×400 the title font is 400/9 = 44 px (integer division) and the subtitle 22 px. Each cloud
// radius is s·h/12.
QImage Sky(int w, int h, const QString& title, const QString& subtitle) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(40, 90, 170));
  g.setColorAt(1, QColor(175, 210, 240));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 170));
  // Three clouds, each three overlapping semi-transparent ellipses, placed at fractions of the
  // width and height.
  for (auto [x, y, s] : {std::tuple{0.2, 0.3, 1.0}, {0.65, 0.2, 0.8}, {0.45, 0.7, 1.2}}) {
    const double cx = x * w, cy = y * h, r = s * h / 12;
    p.drawEllipse(QPointF(cx, cy), r * 1.6, r);
    p.drawEllipse(QPointF(cx + r, cy - r / 2), r, r * 0.8);
    p.drawEllipse(QPointF(cx - r, cy - r / 3), r, r * 0.7);
  }
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(h / 9);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, h / 3, w, h / 6), Qt::AlignCenter, title);
  f.setPixelSize(h / 18);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, h / 2, w, h / 10), Qt::AlignCenter, subtitle);
  return img;
}

// Library pictures are stored only in compressed form in the data folder. The about picture is
// written as a plain bitmap in the Gontra folder itself. The .wh files written here must exist
// before AddStepPictures and BuildDataTables run, since both read them back.
void DrawPictures(const fs::path& dataDir, const fs::path& gontra) {
  WriteWh(dataDir, "Bigsky.bmp", Sky(640, 400, QStringLiteral("Zentorix"), QStringLiteral("常用工程公式计算")));
  WriteWh(dataDir, "力的投影.bmp", ForceProjection());
  WriteWh(dataDir, "简支梁集中力.bmp", SimpleBeam());
  WriteWh(dataDir, "悬臂梁集中力.bmp", Cantilever());
  WriteWh(dataDir, "螺栓.bmp", Bolt());
  WriteWh(dataDir, "齿轮.bmp", Gear());
  WriteWh(dataDir, "压缩弹簧.bmp", Spring());
  WriteWh(dataDir, "液压缸.bmp", Cylinder());
  WriteWh(dataDir, "传动轴.bmp", Shaft());
  QByteArray about = Bmp(Sky(400, 200, QStringLiteral("Zentorix"), QStringLiteral("工程公式计算器")));
  files::WriteFileAtomic(gontra / "about.bmp", std::string_view(about.constData(), about.size()));
}

// The pictures of the user's own formulas: bitmaps in the data folder with
// their compressed copies beside them, as the calculator stores them.
QImage WithNote(QImage image, const QString& note) {
  // The image arrives by value, so the note is drawn on a copy. The text is grey, 13 px,
  // right-aligned 8 px from the edge in the strip y 36 to 56, just under the title.
  QPainter p(&image);
  QFont f = p.font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(QColor(90, 90, 90));
  p.drawText(QRect(0, 36, image.width() - 8, 20), Qt::AlignRight | Qt::AlignVCenter, note);
  return image;
}

void DrawCustomPictures(const fs::path& dataDir, const std::vector<CsvRow>& custom) {
  // Only these names can appear in custom.csv's picture column, besides empty and Bigsky.bmp.
  const std::map<std::string, QImage> drawn = {
      {"钢梁跨中挠度.bmp", WithNote(SimpleBeam(), QStringLiteral("钢：E=206000 MPa"))},
      {"液压缸推力.bmp", WithNote(Cylinder(), QStringLiteral("p：MPa   D：mm   F：N"))},
  };
  for (const CsvRow& r : custom) {
    // Column 2 is the picture name, the same cell BuildLibrary writes into 库名 of each custom row.
    const std::string& picture = r.at(2);
    if (picture.empty() || picture == "Bigsky.bmp") continue;
    auto it = drawn.find(picture);
    if (it == drawn.end()) throw std::runtime_error("custom.csv names a picture that is not drawn: " + picture);
    const QByteArray bmp = Bmp(it->second);
    // Each picture is written twice: as a plain BMP and as the compressed .wh copy. A name listed
    // on several rows is simply rewritten with the same bytes.
    files::WriteFileAtomic(dataDir / GbkName(picture), std::string_view(bmp.constData(), bmp.size()));
    WriteWh(dataDir, picture, it->second);
  }
}

// ----------------------------------------------------------------- tables

struct Formula {
  // Converted with G only when written to a table. The number is written as it stands.
  std::string number, name, formula, notes, example, result, source;  // UTF-8
};

// The size is reset first, so Number leaves it 0. Memo gets 32, and "A<n>" gets n as the Alpha
// width. A bare "A" or a non-numeric width makes std::stoi throw. Any other code throws with the
// code in the message.
paradox::FieldType TypeOf(const std::string& code, int& size) {
  size = 0;
  if (code == "N") return paradox::FieldType::Number;
  if (code == "M") {
    size = 32;
    return paradox::FieldType::Memo;
  }
  if (!code.empty() && code[0] == 'A') {
    size = std::stoi(code.substr(1));
    return paradox::FieldType::Alpha;
  }
  throw std::runtime_error("unknown field type " + code);
}

// A column added to every row of a data table, from tables.csv's fourth
// column "name:G=picture.bmp" (a graphic field holding the library picture)
// or "name:P=picture.bmp" (a text field naming the picture, which is copied
// as a plain bitmap into the picture folder where data cells name them).
struct ExtraColumn {
  // Its name is GBK, and its type is Graphic (size 10) or Alpha (size 40).
  paradox::FieldDef def;
  std::string value;  // GBK text, or the picture's bytes
};

// The list is split at ';', and an empty list gives no columns. Each spec needs a colon followed
// by a type letter and '='. For "尺寸图:G=螺栓.bmp" the name is 尺寸图, the type G and the picture 螺栓.bmp.
// The picture's .wh is read in both cases, so it must already be drawn.
std::vector<ExtraColumn> ExtraColumns(std::string_view list, const fs::path& dataDir,
                                      const fs::path& pictureDir) {
  std::vector<ExtraColumn> extras;
  while (!list.empty()) {
    const std::size_t semi = list.find(';');
    const std::string spec(list.substr(0, semi));
    list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    const std::size_t colon = spec.find(':');
    if (colon == std::string::npos || spec.size() < colon + 3 || spec[colon + 2] != '=')
      throw std::runtime_error("tables.csv: bad added column " + spec);
    const std::string picture = spec.substr(colon + 3);
    const std::string bitmap = calvex::ReadWhFile(dataDir / (picture + ".wh"));
    ExtraColumn e;
    e.def.name = G(spec.substr(0, colon));
    if (spec[colon + 1] == 'G') {
      e.def.type = paradox::FieldType::Graphic;
      e.def.size = 10;
      e.value = bitmap;
    } else if (spec[colon + 1] == 'P') {
      e.def.type = paradox::FieldType::Alpha;
      e.def.size = 40;
      e.value = G(picture);
      // The P form copies the bytes ReadWhFile returned into the picture folder, as a file named
      // after the picture.
      files::WriteFileAtomic(pictureDir / picture, bitmap);
    } else {
      throw std::runtime_error("tables.csv: bad added column " + spec);
    }
    extras.push_back(std::move(e));
  }
  return extras;
}

void BuildDataTables(const paradox::Engine& engine, const fs::path& sample, const fs::path& dataDir,
                     const fs::path& pictureDir) {
  // Each tables.csv row holds the table name, its CSV file under tables/, its field list
  // "name:type;..." and optional added columns.
  for (const CsvRow& t : ReadCsv(sample / "tables.csv")) {
    std::vector<paradox::FieldDef> defs;
    std::string_view fieldList = t.at(2);
    while (!fieldList.empty()) {
      std::size_t semi = fieldList.find(';');
      std::string field(fieldList.substr(0, semi));
      fieldList = semi == std::string_view::npos ? std::string_view() : fieldList.substr(semi + 1);
      // Splitting at the last colon lets a field name hold colons; the type code is what follows
      // it.
      std::size_t colon = field.rfind(':');
      paradox::FieldDef d;
      d.name = G(field.substr(0, colon));
      d.type = TypeOf(field.substr(colon + 1), d.size);
      defs.push_back(d);
    }
    // Rows of the data CSV must have exactly this many cells. The added columns come after them,
    // at indices dataColumns onward.
    const std::size_t dataColumns = defs.size();
    const std::vector<ExtraColumn> extras =
        ExtraColumns(t.size() > 3 ? std::string_view(t[3]) : std::string_view(), dataDir, pictureDir);
    for (const ExtraColumn& e : extras) defs.push_back(e.def);
    const std::string name = G(t.at(0));
    paradox::Table::Create(engine, dataDir, name, defs);
    paradox::Table table(engine);
    table.Open(dataDir, name);
    table.BeginBatch();
    for (const CsvRow& row : ReadCsv(sample / "tables" / t.at(1))) {
      if (row.size() != dataColumns)
        throw std::runtime_error(t.at(1) + ": a row has " + std::to_string(row.size()) + " cells");
      table.Append();
      // Empty cells stay unset. Every other cell is given as GBK text, whatever its field type.
      for (std::size_t c = 0; c < row.size(); ++c)
        if (!row[c].empty()) table.Fields(static_cast<int>(c)).SetString(G(row[c]));
      // Every row receives the same added values, so each row holds the same picture or picture
      // name.
      for (std::size_t k = 0; k < extras.size(); ++k) {
        const paradox::Field f = table.Fields(static_cast<int>(dataColumns + k));
        if (extras[k].def.type == paradox::FieldType::Graphic)
          f.SetBytes(extras[k].value);
        else
          f.SetString(extras[k].value);
      }
      table.Post();
    }
    table.CommitBatch();
    table.Close();
  }
}

// Index 2 (附图) stays empty here and is filled by AddStepPictures. Index 3 (备注) takes the step's
// remark.
std::vector<paradox::FieldDef> StepTableFields() {
  return {{G("公式名"), paradox::FieldType::Alpha, 60},
          {G("公式"), paradox::FieldType::Alpha, 150},
          {G("附图"), paradox::FieldType::Graphic, 10},
          {G("备注"), paradox::FieldType::Memo, 50}};
}

void BuildLibrary(paradox::Engine& engine, const fs::path& sample, const fs::path& dataDir,
                  const fs::path& userDir, const std::vector<Formula>& formulas,
                  const std::vector<CsvRow>& custom) {
  // Maps a formula number to the 库名 and 说明 cells. A number listed twice keeps its last pair.
  std::map<std::string, std::pair<std::string, std::string>> attachments;
  for (const CsvRow& a : ReadCsv(sample / "attachments.csv")) attachments[a.at(0)] = {a.at(1), a.at(2)};

  const std::vector<paradox::FieldDef> defs = {
      {G("编号"), paradox::FieldType::Alpha, 11},  {G("公式名"), paradox::FieldType::Alpha, 60},
      {G("公式"), paradox::FieldType::Alpha, 150}, {G("库名"), paradox::FieldType::Alpha, 40},
      {G("说明"), paradox::FieldType::Alpha, 80},  {G("Flag"), paradox::FieldType::Alpha, 1}};
  // The engine must know the library password before the encrypted table is created and opened.
  const std::string password(calvex::kLibraryPassword);
  engine.AddPassword(password);
  paradox::Table::Create(engine, dataDir, calvex::LibraryTableName(), defs, password);
  paradox::Table t(engine);
  t.Open(dataDir, calvex::LibraryTableName());
  t.BeginBatch();
  std::set<std::string> seen;
  // Formula rows go in formulas.csv order. Field 3 and field 4 are filled only when
  // attachments.csv lists that number.
  for (const Formula& f : formulas) {
    t.Append();
    t.Fields(0).SetString(f.number);
    t.Fields(1).SetString(G(f.name));
    t.Fields(2).SetString(G(f.formula));
    if (auto it = attachments.find(f.number); it != attachments.end()) {
      t.Fields(3).SetString(G(it->second.first));
      t.Fields(4).SetString(G(it->second.second));
      seen.insert(f.number);
    }
    t.Post();
  }
  // Every attachment number must match some formula; the set counts each matched number once.
  if (seen.size() != attachments.size()) throw std::runtime_error("attachments.csv names a missing row");
  // Fixed rows carry number, name, 库名 (field 3) and Flag (field 5). Field 2 is left empty.
  for (const CsvRow& r : ReadCsv(sample / "fixed_rows.csv")) {
    // The user's own formulas stand just before the combination root, as
    // the calculator stores them.
    if (r.at(0) == calvex::kCombinationRootNumber) {
      // Custom rows all share kCustomFormulaNumber and put their picture name in 库名. They are
      // written once for each fixed row carrying the combination root number, and never if no row
      // carries it.
      for (const CsvRow& c : custom) {
        t.Append();
        t.Fields(0).SetString(calvex::kCustomFormulaNumber);
        t.Fields(1).SetString(G(c.at(0)));
        t.Fields(2).SetString(G(c.at(1)));
        t.Fields(3).SetString(G(c.at(2)));
        t.Post();
      }
    }
    t.Append();
    t.Fields(0).SetString(r.at(0));
    t.Fields(1).SetString(G(r.at(1)));
    t.Fields(3).SetString(G(r.at(2)));
    t.Fields(5).SetString(r.at(3));
    t.Post();
  }
  t.CommitBatch();
  t.Close();

  // Step tables: the working table zh.db, empty, and one per installed
  // combination formula, its steps copied from the library.
  std::map<std::string, std::string> byName;
  // Step formulas are looked up by name. If two formulas share a name, the later one wins.
  for (const Formula& f : formulas) byName[f.name] = f.formula;
  engine.AddPassword(kUserPassword);
  // The working step table starts with no rows.
  paradox::Table::Create(engine, userDir, "zh", StepTableFields(), kUserPassword);
  std::map<std::string, std::vector<CsvRow>> combos;
  std::vector<std::string> order;
  // The map groups steps by combination, and order keeps the first-appearance order the map would
  // lose by sorting. Columns: combination, step formula name, remark, picture.
  for (const CsvRow& r : ReadCsv(sample / "combinations.csv")) {
    if (!combos.count(r.at(0))) order.push_back(r.at(0));
    combos[r.at(0)].push_back(r);
  }
  for (const std::string& name : order) {
    paradox::Table::Create(engine, userDir, G(name), StepTableFields(), kUserPassword);
    paradox::Table s(engine);
    s.Open(userDir, G(name));
    s.BeginBatch();
    for (const CsvRow& step : combos[name]) {
      auto it = byName.find(step.at(1));
      // A step naming no library formula stops the build.
      if (it == byName.end()) throw std::runtime_error("combination step names no formula: " + step.at(1));
      s.Append();
      s.Fields(0).SetString(G(step.at(1)));
      s.Fields(1).SetString(G(it->second));
      s.Fields(3).SetString(G(step.at(2)));
      s.Post();
    }
    s.CommitBatch();
    s.Close();
  }
}

// The pictures of the installed combination formulas' steps (column 附图
// of combinations.csv), taken from the drawn library pictures as the
// designer takes a formula's picture into a step.
void AddStepPictures(paradox::Engine& engine, const fs::path& sample, const fs::path& dataDir,
                     const fs::path& userDir) {
  // Steps are matched to CSV rows by position. This holds because BuildLibrary appended them in
  // the same CSV order. Rows with fewer than four cells count as having no picture.
  engine.AddPassword(kUserPassword);
  std::map<std::string, std::vector<std::string>> pictures;
  for (const CsvRow& r : ReadCsv(sample / "combinations.csv")) pictures[r.at(0)].push_back(r.size() > 3 ? r.at(3) : "");
  for (const auto& [name, column] : pictures) {
    paradox::Table s(engine);
    s.Open(userDir, G(name));
    int row = 0;
    // Stops at the end of the table or of the CSV column, whichever comes first. Rows with an
    // empty picture name keep an empty graphic.
    for (s.First(); !s.Eof() && row < static_cast<int>(column.size()); s.Next(), ++row) {
      if (column[row].empty()) continue;
      s.Edit();
      // Reads the .wh written by DrawPictures, so DrawPictures must run first.
      s.Fields(2).SetBytes(calvex::ReadWhFile(dataDir / GbkName(column[row] + ".wh")));
      s.Post();
    }
    s.Close();
  }
}

// ----------------------------------------------------------------- pages

std::string Html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

void BuildPages(const fs::path& htmlDir, const std::vector<Formula>& formulas) {
  std::map<std::string, std::string> pages;  // chapter -> body
  std::map<std::string, std::string> titles;
  for (const Formula& f : formulas) {
    // The chapter is the first two characters of the number and names the file chNN.htm.
    const std::string chapter = f.number.substr(0, 2);
    const int level = calvex::NumberLevel(f.number);
    std::string& body = pages[chapter];
    // Level 1 only sets the chapter title, while level 2 starts a section. Any other level is a
    // formula entry with its notes, example, result and source. A chapter without a level-1 row
    // gets an empty title.
    if (level == 1) {
      titles[chapter] = f.name;
    } else if (level == 2) {
      body += "<h2>" + Html(f.name) + "</h2>\n";
    } else {
      body += "<h3>" + Html(f.name) + "</h3>\n<p class=\"f\">" + Html(f.formula) + "</p>\n<ul>\n";
      std::string_view notes = f.notes;
      while (!notes.empty()) {
        // Notes split at the full-width "；", which is 3 bytes in UTF-8; hence the skip of 3.
        std::size_t cut = notes.find("；");
        body += "<li>" + Html(notes.substr(0, cut)) + "</li>\n";
        notes = cut == std::string_view::npos ? std::string_view() : notes.substr(cut + 3);
      }
      body += "</ul>\n<p>示例：" + Html(f.example) + " → " + Html(f.result) + "</p>\n<p class=\"s\">依据：" +
              Html(f.source) + "</p>\n";
    }
  }
  // The map writes pages in chapter order. A chapter with only its title row still gets a page.
  for (const auto& [chapter, body] : pages) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Html(titles[chapter]) +
                       "</title>\n<style>body{font-family:sans-serif;margin:2em} .f{font-family:monospace;"
                       "font-size:120%;background:#eef} .s{color:#555;font-size:90%}</style></head>\n<body><h1>" +
                       Html(titles[chapter]) + "</h1>\n" + body + "</body></html>\n";
    files::WriteFileAtomic(htmlDir / ("ch" + chapter + ".htm"), page);
  }
}

// ----------------------------------------------------------------- history

// The formula cell, variable rows and result field of one computation.
class Screen : public calvex::FormulaScreen {
 public:
  // The formula cell shares storage with column 1 row 0, so variable rows start at 1. Column 0
  // holds variable names and column 1 their values. Indices are not checked; c must be 0 or 1 and
  // r below kGridRows.
  std::string FormulaCell() const override { return cells_[1][0]; }
  void SetFormulaCell(const std::string& t) override { cells_[1][0] = t; }
  std::string VariableCell(int c, int r) const override { return cells_[c][r]; }
  void SetVariableCell(int c, int r, const std::string& t) override { cells_[c][r] = t; }
  std::string ResultField() const override { return result_; }
  void SetResultField(const std::string& t) override { result_ = t; }

 private:
  std::string cells_[2][calvex::kGridRows];
  std::string result_;
};

// "2024-03-04 09:12:31" as an OLE date.
double ParseTime(const std::string& s) {
  // All six numbers must be read, or the row is rejected. The parts are then handed to OleDate as
  // they were read.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6)
    throw std::runtime_error("history.csv: bad time " + s);
  return calvex::OleDate(y, mo, d, h, mi, sec);
}

// The calculations of history.csv computed as the calculator computes
// them (degree mode) and saved as its save button saves them: a library
// formula under its name, a typed expression as the user's own.
void BuildHistory(const fs::path& sample, const fs::path& gontra, const std::vector<Formula>& formulas) {
  const fs::path temp = gontra / "temp";
  // Removes the history files a previous run left in temp, so a rebuild starts with an empty
  // history. The temp folder must exist, which main ensures.
  for (const auto& e : fs::directory_iterator(temp)) {
    const std::string name = e.path().filename().string();
    if (name == "history.txt" || name == "daterecord.txt" || name == "prthis.txt" || name.rfind("detail", 0) == 0)
      fs::remove(e.path());
  }
  std::map<std::string, std::string> byName;
  // Formulas with an empty text are left out, so naming a heading in history.csv fails the lookup.
  for (const Formula& f : formulas)
    if (!f.formula.empty()) byName[f.name] = f.formula;
  calvex::RecordBook book(gontra, files::PathToGbk(gontra));
  book.syncWrites = false;
  for (const CsvRow& row : ReadCsv(sample / "history.csv")) {
    const std::string& formulaName = row.at(1);
    std::string formula = row.at(2);
    // A named row always takes the library's formula text and ignores column 2. An unnamed row
    // uses column 2 as the typed expression.
    if (!formulaName.empty()) {
      auto it = byName.find(formulaName);
      if (it == byName.end()) throw std::runtime_error("history.csv names no formula: " + formulaName);
      formula = it->second;
    }
    Screen screen;
    calvex::Evaluator evaluator;
    evaluator.degreeMode = true;
    evaluator.PrepareFormula(screen, G(formula));
    // Column 3 is "name=value;...". Each value is written into every variable row whose name cell
    // matches the GBK name, and a name matching no row stops the build.
    std::string_view values = row.at(3);
    while (!values.empty()) {
      const std::size_t semi = values.find(';');
      const std::string pair(values.substr(0, semi));
      values = semi == std::string_view::npos ? std::string_view() : values.substr(semi + 1);
      const std::size_t eq = pair.find('=');
      bool bound = false;
      for (int r = 1; r <= evaluator.variableRowCount; ++r)
        if (screen.VariableCell(0, r) == G(pair.substr(0, eq))) {
          screen.SetVariableCell(1, r, pair.substr(eq + 1));
          bound = true;
        }
      if (!bound) throw std::runtime_error("history.csv: " + formula + " has no variable " + pair);
    }
    evaluator.RunFormula(screen);
    const double time = ParseTime(row.at(0));
    // Each save is stamped with its row's time instead of the current time.
    book.clock = [time] { return time; };
    // A true result from PrepareSave aborts the build, with an error naming the limit of names.
    if (book.PrepareSave()) throw std::runtime_error("history.csv: more than 39 names");
    calvex::CalculationBlock block;
    block.formula = screen.FormulaCell();
    block.bindings = evaluator.bindings;
    block.result = screen.ResultField();
    const std::string name = formulaName.empty() ? G("用户现场输入表达式") : G(formulaName);
    const calvex::RecordSave saved = book.Save(name, G(formula), block);
    // Anything other than a clean kSaved outcome is fatal.
    if (saved.outcome != calvex::RecordSave::kSaved || !saved.error.empty())
      throw std::runtime_error("history.csv: cannot save " + formula);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: calvexlib SAMPLE_DIR APP_DIR\n");
    return 2;
  }
  // Unless the caller chose a platform, Qt runs offscreen, so pictures can be painted without a
  // display. The QGuiApplication is needed for painting text.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    const fs::path sample = argv[1];
    const fs::path gontra = fs::path(argv[2]) / "Gontra";
    const fs::path dataDir = gontra / "data", htmlDir = gontra / "html", userDir = gontra / "user",
                   pictureDir = gontra / "picture";
    // Creates the data, html, user, picture and temp folders that the steps below write into.
    for (const fs::path& d : {dataDir, htmlDir, userDir, pictureDir, gontra / "temp"}) files::EnsureFolder(d);
    // A folder being built need not survive a power cut.
    paradox::Engine engine;
    // Writes are not synced, since a folder being built can simply be rebuilt.
    engine.SetSyncWrites(false);

    std::vector<Formula> formulas;
    for (const CsvRow& r : ReadCsv(sample / "formulas.csv")) {
      // Each row needs the seven columns of Formula; extra cells are ignored. The error names the
      // row's first cell when there is one.
      if (r.size() < 7) throw std::runtime_error("formulas.csv: short row " + (r.empty() ? "" : r[0]));
      formulas.push_back({r[0], r[1], r[2], r[3], r[4], r[5], r[6]});
    }
    const std::vector<CsvRow> custom = ReadCsv(sample / "custom.csv");
    // The order matters. The library creates the step tables AddStepPictures edits, and
    // DrawPictures writes the .wh files AddStepPictures and BuildDataTables read. The history
    // needs the library formulas.
    BuildLibrary(engine, sample, dataDir, userDir, formulas, custom);
    DrawPictures(dataDir, gontra);
    AddStepPictures(engine, sample, dataDir, userDir);
    DrawCustomPictures(dataDir, custom);
    BuildDataTables(engine, sample, dataDir, pictureDir);
    BuildPages(htmlDir, formulas);
    BuildHistory(sample, gontra, formulas);
    // help.html is copied byte for byte.
    const std::string help = files::ReadFile(sample / "help.html");
    files::WriteFileAtomic(gontra / "help.html", help);
    std::printf("calvexlib: %zu library rows, pages, pictures and tables in %s\n", formulas.size(),
                gontra.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calvexlib: %s\n", e.what());
    return 1;
  }
  return 0;
}
