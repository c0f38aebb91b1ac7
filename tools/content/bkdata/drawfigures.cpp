// drawfigures: draws the handbook's technical figures (pictures of the
// catalogue's picture topics, attached pictures and the pictures embedded in
// pages) into a folder, as JPEG or BMP.
//
//   drawfigures OUTDIR
//
// Every figure is a schematic drawing with the symbols of the standards it
// illustrates; numbers in figures come from those standards.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// Every figure is drawn on an 800 × 560 pixel image, and the painters below place their shapes at
// fixed pixel coordinates that assume this size. Title and Hatch also compute positions from W and
// H directly.
constexpr int W = 800, H = 560;

// Holds one white RGB32 image and a QPainter already begun on it. main creates a fresh Canvas for
// each figure, the figure function draws through p and the helpers, then main ends the painter
// before saving. Most helpers change the painter's pen or font and leave it changed, so later
// drawing inherits whatever the last helper set.
struct Canvas {
  QImage img{W, H, QImage::Format_RGB32};
  QPainter p;
  Canvas() {
    // The image is filled before the painter begins, so the white background lies under every
    // antialiased edge.
    img.fill(Qt::white);
    p.begin(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The default pen is 2 px, solid and black with round caps and joins; the default font size is
    // 18 px.
    Pen(2);
    QFont f = p.font();
    f.setPixelSize(18);
    p.setFont(f);
  }
  // Replaces the whole pen rather than one property, so any earlier dash style or colour is
  // dropped unless it is passed again.
  void Pen(double w, Qt::PenStyle s = Qt::SolidLine, QColor c = Qt::black) {
    p.setPen(QPen(c, w, s, Qt::RoundCap, Qt::RoundJoin));
  }
  void Thin() { Pen(1); }
  // Centre lines and reference circles use a 1 px dash-dot dark grey pen.
  void Center() { Pen(1, Qt::DashDotLine, QColor(60, 60, 60)); }
  // Sets the font's pixel size on the painter and leaves it set. The point (x, y) is the baseline
  // start of the text, not its top-left corner.
  void Text(double x, double y, const QString& s, int px = 18) {
    QFont f = p.font();
    f.setPixelSize(px);
    p.setFont(f);
    p.drawText(QPointF(x, y), s);
  }
  // Draws the title in bold 24 px, centred by its measured width with its baseline 18 px above the
  // bottom edge. A 300 px wide title starts at (800 − 300) / 2 = 250. The font goes back to
  // regular 18 px, but the pen stays at 1 px.
  void Title(const QString& s) {
    Pen(1);
    QFont f = p.font();
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    const int w = p.fontMetrics().horizontalAdvance(s);
    p.drawText(QPointF((W - w) / 2.0, H - 18), s);
    f.setBold(false);
    f.setPixelSize(18);
    p.setFont(f);
  }
  void Line(double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
  // Fills a triangle whose tip is at tip and which points away from from. u is the unit direction
  // and n is its normal; the base lies 10 px back and reaches 3.5 px to each side. For tip (100,
  // 0) and from (0, 0), the corners are (100, 0), (90, 3.5) and (90, −3.5). A zero-length
  // direction returns early, before the division by len.
  void ArrowHead(QPointF tip, QPointF from) {
    const QPointF d = tip - from;
    const double len = std::hypot(d.x(), d.y());
    if (len == 0) return;
    const QPointF u = d / len, n(-u.y(), u.x());
    QPolygonF head;
    head << tip << tip - u * 10 + n * 3.5 << tip - u * 10 - n * 3.5;
    // save/restore keeps the solid brush set here from filling shapes drawn later.
    p.save();
    p.setBrush(p.pen().color());
    p.drawPolygon(head);
    p.restore();
  }
  // The head goes at the second point, so the arrow points from (x1, y1) towards (x2, y2).
  void Arrow(double x1, double y1, double x2, double y2) {
    Line(x1, y1, x2, y2);
    ArrowHead({x2, y2}, {x1, y1});
  }
  // A dimension line with arrows at both ends and its label in the middle.
  void Dim(double x1, double y1, double x2, double y2, const QString& label, double dx = 4, double dy = -6) {
    // save/restore wraps the thin pen and the 16 px label font, so Dim leaves the caller's pen and
    // font as they were.
    p.save();
    Thin();
    Line(x1, y1, x2, y2);
    ArrowHead({x1, y1}, {x2, y2});
    ArrowHead({x2, y2}, {x1, y1});
    // The label sits at the midpoint of the line, offset by (dx, dy). The default offset is 4 px
    // right and 6 px up.
    Text((x1 + x2) / 2 + dx, (y1 + y2) / 2 + dy, label, 16);
    p.restore();
  }
  // Clips to the area and strokes parallel 45° lines spaced step pixels apart horizontally. Each
  // line runs from (x, H) up to (x + H, 0). Starting at x = −H = −560 and running to W + H makes
  // the lines cover every point of the canvas.
  void Hatch(const QPainterPath& area, double step = 10) {
    p.save();
    p.setClipPath(area);
    Thin();
    for (double x = -H; x < W + H; x += step) Line(x, H, x + H, 0);
    // restore removes the clip and the thin pen before the outline is drawn. The outline therefore
    // uses the caller's pen, unclipped.
    p.restore();
    p.drawPath(area);
  }
  // Draws arrowed axes from the origin (x0, y0) rightwards to x1 and upwards to y1, where y1 is
  // smaller on screen. Labels go beside the two arrow tips, and the pen is left at 1.5 px.
  void Axes(double x0, double y0, double x1, double y1, const QString& xl, const QString& yl) {
    Pen(1.5);
    Arrow(x0, y0, x1, y0);
    Arrow(x0, y0, x0, y1);
    Text(x1 - 10, y0 + 26, xl);
    Text(x0 - 40, y1 + 6, yl);
  }
};

using Painter = std::function<void(Canvas&)>;

// --- Book 1: materials -----------------------------------------------------

void StressStrain(Canvas& c) {
  c.Axes(80, 470, 740, 50, "ε", "σ");
  // The curve starts at the origin: a straight elastic rise, a peak at (178, 180), a drop, a wavy
  // plateau, then two cubic segments that rise to the maximum at y = 92 and fall to the fracture
  // point.
  QPainterPath path({80, 470});
  path.lineTo(170, 190);                 // elastic
  path.lineTo(178, 180);                 // upper yield strength ReH
  path.lineTo(186, 215);
  path.cubicTo(200, 205, 215, 222, 230, 212);
  path.cubicTo(245, 205, 260, 220, 280, 210);  // yield plateau at ReL
  path.cubicTo(380, 130, 470, 95, 540, 92);    // strain hardening up to Rm
  path.cubicTo(600, 95, 650, 140, 690, 200);   // necking
  c.Pen(2.5);
  c.p.drawPath(path);
  c.p.drawEllipse(QPointF(690, 200), 4, 4);
  c.Thin();
  // The dashed pen replaces the thin one set just above. The three dashed lines run from the
  // stress axis to heights 180, 212 and 92, which match the ReH peak, the plateau and the top of
  // the curve.
  c.Pen(1, Qt::DashLine);
  c.Line(80, 180, 178, 180);
  c.Line(80, 212, 230, 212);
  c.Line(80, 92, 540, 92);
  c.Text(40, 186, "ReH");
  c.Text(40, 218, "ReL");
  c.Text(44, 98, "Rm");
  c.Pen(1);
  // Short ticks at x = 170, 280 and 540 mark the boundaries between the four stages labelled
  // underneath.
  for (double x : {170.0, 280.0, 540.0}) c.Line(x, 470, x, 440);
  c.Text(95, 500, "弹性阶段");
  c.Text(190, 500, "屈服阶段");
  c.Text(360, 500, "强化阶段");
  c.Text(590, 500, "颈缩阶段");
  c.Text(700, 195, "断裂");
  c.Text(66, 490, "O");
  c.Title("低碳钢拉伸应力-应变曲线（示意）");
}

void GraphiteForms(Canvas& c) {
  // A fixed seed makes the random particles come out the same on every run, so the image is
  // reproducible.
  std::mt19937 rng(3);
  // Each call draws the next value from the shared generator, so the order of the calls below
  // decides every particle.
  auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  const QString names[3] = {"片状石墨（灰铸铁）", "球状石墨（球墨铸铁）", "团絮状石墨（可锻铸铁）"};
  for (int k = 0; k < 3; ++k) {
    // Three discs of radius 115 are placed 260 px apart, centred at x = 140, 400 and 660.
    const QPointF center(140 + k * 260, 250);
    QPainterPath clip;
    clip.addEllipse(center, 115, 115);
    c.p.save();
    // Clipping to the disc trims any particle whose random position falls outside the circle.
    c.p.setClipPath(clip);
    c.p.fillPath(clip, QColor(235, 235, 235));
    c.Pen(3);
    // Takes 40 random points in the disc's bounding square. k = 0 draws a flake: a curve of random
    // direction in [0, π) and length 20–55, bowed by up to 8 px at its middle. k = 1 draws solid
    // nodules with radii of 6–10. k = 2 draws a nine-vertex irregular blob with radii of 5–13, but
    // only for even i, giving 20 blobs.
    for (int i = 0; i < 40; ++i) {
      const QPointF q = center + QPointF(u(-115, 115), u(-115, 115));
      if (k == 0) {
        const double a = u(0, M_PI), l = u(20, 55);
        QPainterPath f(q);
        f.quadTo(q + QPointF(std::cos(a) * l / 2 + u(-8, 8), std::sin(a) * l / 2 + u(-8, 8)),
                 q + QPointF(std::cos(a) * l, std::sin(a) * l));
        c.p.drawPath(f);
      } else if (k == 1) {
        c.p.setBrush(Qt::black);
        c.p.drawEllipse(q, 6 + u(0, 4), 6 + u(0, 4));
        c.p.setBrush(Qt::NoBrush);
      } else if (i % 2 == 0) {
        c.p.setBrush(QColor(30, 30, 30));
        QPolygonF blob;
        for (int j = 0; j < 9; ++j) {
          const double a = j * 2 * M_PI / 9, r = u(5, 13);
          blob << q + QPointF(std::cos(a) * r, std::sin(a) * r);
        }
        c.p.drawPolygon(blob);
        c.p.setBrush(Qt::NoBrush);
      }
    }
    // Removes the clip so the outline and the label below the disc are not trimmed.
    c.p.restore();
    c.Pen(2);
    c.p.drawEllipse(center, 115, 115);
    // Centres the name under the disc using its width in the current font.
    const int w = c.p.fontMetrics().horizontalAdvance(names[k]);
    c.Text(center.x() - w / 2.0, 400, names[k]);
  }
  c.Title("铸铁中石墨的形态（显微组织示意）");
}

void AluminiumSections(Canvas& c) {
  c.Pen(2);
  QPainterPath angle;  // equal angle
  // Each section is a closed polygon hatched at 8 px spacing, with the label set below it.
  angle.addPolygon(QPolygonF({{60, 120}, {80, 120}, {80, 280}, {220, 280}, {220, 300}, {60, 300}, {60, 120}}));
  c.Hatch(angle, 8);
  c.Text(90, 350, "角材");
  QPainterPath channel;
  channel.addPolygon(QPolygonF({{270, 120}, {400, 120}, {400, 140}, {290, 140}, {290, 280}, {400, 280},
                                {400, 300}, {270, 300}, {270, 120}}));
  c.Hatch(channel, 8);
  c.Text(310, 350, "槽材");
  QPainterPath tube;
  tube.addRect(450, 120, 140, 180);
  // QPainterPath fills with the odd-even rule by default, so this inner rectangle, inset by 15 px,
  // becomes a hole. The hatching then covers only the 15 px tube wall.
  tube.addRect(465, 135, 110, 150);
  c.Hatch(tube, 8);
  c.Text(490, 350, "矩形管材");
  QPainterPath tee;
  tee.addPolygon(QPolygonF({{620, 120}, {760, 120}, {760, 140}, {700, 140}, {700, 300}, {680, 300},
                            {680, 140}, {620, 140}, {620, 120}}));
  c.Hatch(tee, 8);
  c.Text(670, 350, "T形材");
  c.Thin();
  c.Text(120, 430, "建筑及工业用铝合金型材截面形状举例，常用牌号6061、6063（T5、T6状态）");
  c.Title("铝合金型材截面（示意）");
}

void IronCarbon(Canvas& c) {
  // wC 0..6.69 % on x, 600..1600 °C on y.
  auto X = [](double w) { return 90 + w * 95.0; };
  // Maps 600 °C to y = 480, and each degree 0.42 px up. 1538 °C lands at 480 − 938 × 0.42 ≈ 86. X
  // maps carbon content at 95 px per percent from x = 90, so 6.69 % lands near x = 726.
  auto Y = [](double t) { return 480 - (t - 600) * 0.42; };
  c.Axes(90, 480, 760, 40, "wC/%", "T/℃");
  c.Thin();
  // Tick marks every 1 % on the carbon axis and every 200 °C on the temperature axis.
  for (int w = 0; w <= 6; ++w) {
    c.Line(X(w), 480, X(w), 486);
    c.Text(X(w) - 5, 504, QString::number(w), 14);
  }
  for (int t = 600; t <= 1600; t += 200) {
    c.Line(84, Y(t), 90, Y(t));
    c.Text(44, Y(t) + 5, QString::number(t), 14);
  }
  c.Pen(2.2);
  // L draws one phase boundary between two (carbon %, temperature) points, converting both through
  // X and Y.
  auto L = [&](double w1, double t1, double w2, double t2) { c.Line(X(w1), Y(t1), X(w2), Y(t2)); };
  L(0, 1538, 4.3, 1148);     // AC liquidus
  L(4.3, 1148, 6.69, 1227);  // CD liquidus
  L(0, 1538, 2.11, 1148);    // AE solidus
  L(2.11, 1148, 6.69, 1148); // ECF eutectic line
  L(0, 912, 0.77, 727);      // GS
  L(2.11, 1148, 0.77, 727);  // ES
  L(0.0218, 727, 6.69, 727); // PSK eutectoid line
  L(0, 912, 0.0218, 727);    // GP
  // Closes the diagram with a vertical line at 6.69 % from 600 °C up to the top of the CD line at
  // 1227 °C.
  L(6.69, 600, 6.69, 1227);
  c.Thin();
  struct P { const char* n; double w, t; };
  // Each letter sits 5 px right of and above its point, so it does not cover the junction of the
  // lines.
  for (const P& q : {P{"A", 0, 1538}, P{"C", 4.3, 1148}, P{"D", 6.69, 1227}, P{"E", 2.11, 1148},
                     P{"F", 6.69, 1148}, P{"G", 0, 912}, P{"S", 0.77, 727}, P{"K", 6.69, 727},
                     P{"P", 0.0218, 727}})
    c.Text(X(q.w) + 5, Y(q.t) - 5, q.n, 15);
  // The phase-field labels are placed at chosen points in data coordinates, so they follow any
  // change to X or Y.
  c.Text(X(2.6), Y(1400), "L");
  c.Text(X(1.0), Y(1250), "L+γ");
  c.Text(X(5.2), Y(1190), "L+Fe3C");
  c.Text(X(0.6), Y(1000), "γ");
  c.Text(X(1.8), Y(900), "γ+Fe3CⅡ");
  c.Text(X(0.05), Y(800), "α+γ", 14);
  c.Text(X(3.2), Y(680), "P+Fe3C（珠光体+渗碳体）", 15);
  c.Text(X(4.6), Y(1100), "1148 ℃", 14);
  c.Text(X(4.6), Y(745), "727 ℃", 14);
  c.Text(X(2.1) - 20, Y(600) + 40, "", 14);
  c.Title("铁碳合金相图（简化，略去包晶部分）");
}

// --- Book 2: threads and fasteners ---------------------------------------

void ThreadProfile(Canvas& c) {
  // ISO 68-1 basic profile, pitch P = 200 px, H = 0.866 P.
  const double P = 200, Hh = P * std::sqrt(3.0) / 2, x0 = 100, yTop = 160;
  // With P = 200, Hh ≈ 173.2 and yBase ≈ 333.2. The dashed zigzag below draws three fundamental
  // triangles, each one pitch wide, with apexes at yTop.
  const double yBase = yTop + Hh;  // apex line of the fundamental triangle
  c.Pen(1, Qt::DashLine);
  for (int i = 0; i < 3; ++i) {
    c.Line(x0 + i * P, yBase, x0 + i * P + P / 2, yTop);
    c.Line(x0 + i * P + P / 2, yTop, x0 + (i + 1) * P, yBase);
  }
  // Basic profile: crest flat P/8 at the major diameter (H/8 below the
  // apex), root flat P/4 at the minor diameter (H/4 above the base).
  c.Pen(2.5);
  // Per pitch starting at a, the points are: root end at a + P/8 on the line H/4 above the base,
  // crest from a + 7P/16 to a + 9P/16 on the line H/8 below the apex, and root start at a + 7P/8.
  // For i = 0 these are (125, 289.9), (187.5, 181.65), (212.5, 181.65) and (275, 289.9). That
  // gives a 25 px crest (P/8); the root from 275 to the next tooth's 325 is 50 px (P/4).
  QPolygonF prof;
  for (int i = 0; i < 3; ++i) {
    const double a = x0 + i * P;
    prof << QPointF(a + P / 8, yBase - Hh / 4) << QPointF(a + P / 2 - P / 16, yTop + Hh / 8)
         << QPointF(a + P / 2 + P / 16, yTop + Hh / 8) << QPointF(a + P - P / 8, yBase - Hh / 4);
  }
  c.p.drawPolyline(prof);
  // The centre lines mark the crest line (d), the root line (d1) and, at yTop + H/2, the pitch
  // line (d2). The start height of the third line also reduces to yTop + H/2.
  c.Center();
  c.Line(60, yTop + Hh / 8, 740, yTop + Hh / 8);
  c.Line(60, yBase - Hh / 4, 740, yBase - Hh / 4);
  c.Line(60, yTop + Hh * 3 / 8 + Hh / 8 * 0 + Hh / 8, 740, yTop + Hh / 2);
  c.Thin();
  c.Dim(x0 + P / 2, 110, x0 + 1.5 * P, 110, "P");
  c.Dim(720, yTop, 720, yBase, "H", 6, 0);
  // The 5H/8 dimension spans from the crest line to the root line: H − H/8 − H/4 = 5H/8 ≈ 108 px.
  c.Dim(680, yTop + Hh / 8, 680, yBase - Hh / 4, "5H/8", 6, 0);
  c.Text(x0 + P / 2 - 20, yTop + Hh / 8 - 8, "P/8", 15);
  c.Text(x0 + P - 20, yBase - Hh / 4 + 22, "P/4", 15);
  c.Text(x0 + 1.5 * P - 16, yTop + 70, "60°");
  c.Text(30, yTop + Hh / 8 + 5, "d", 16);
  c.Text(30, yTop + Hh / 2 + 5, "d2", 16);
  c.Text(30, yBase - Hh / 4 + 5, "d1", 16);
  c.Text(100, 470, "H = 0.866025P；d2 = d − 0.6495P；d1 = d − 1.0825P（GB/T 192、ISO 68-1）", 16);
  c.Title("普通螺纹的基本牙型");
}

// Draws the head seen across its corners. The rectangle is k long and e = 1.1547 s tall, because a
// hexagon's width across corners is 2/√3 times its width across flats; s = 140 gives e ≈ 161.7.
// The two lines at ±s/2 are the edges of the visible faces. Every caller in this file passes
// nutLike = false.
void HexHead(Canvas& c, double x, double y, double s, double k, bool nutLike) {
  // Side view across corners: width e = 1.1547 s, three faces visible.
  const double e = s * 1.1547;
  c.Pen(2);
  c.p.drawRect(QRectF(x, y - e / 2, k, e));
  c.Line(x, y - s / 2 + s * 0.0, x + k, y - s / 2);
  c.Line(x, y + s / 2, x + k, y + s / 2);
  if (nutLike) c.p.drawArc(QRectF(x - 6, y - e / 2, 12, e), 90 * 16, 180 * 16);
}

void BoltStructure(Canvas& c) {
  // The bolt axis is at y = 250. The head is k = 60 long starting at x = 120, the shank is l = 480
  // long and d = 80 across, and the thread covers its last b = 220 px.
  const double y = 250, d = 80, k = 60, x = 120, l = 480, b = 220;
  HexHead(c, x, y, 140, k, false);
  c.Pen(2);
  c.p.drawRect(QRectF(x + k, y - d / 2, l, d));
  c.Thin();
  c.Line(x + k + l - b, y - d / 2 + 8, x + k + l - 4, y - d / 2 + 8);
  c.Line(x + k + l - b, y + d / 2 - 8, x + k + l - 4, y + d / 2 - 8);
  c.Pen(2);
  // A thick cross line marks where the thread ends.
  c.Line(x + k + l - b, y - d / 2, x + k + l - b, y + d / 2);
  c.Center();
  c.Line(x - 30, y, x + k + l + 40, y);
  c.Dim(x, 120, x + k, 120, "k");
  c.Dim(x + k, 360, x + k + l, 360, "l");
  c.Dim(x + k + l - b, 330, x + k + l, 330, "b");
  c.Dim(x + k + l + 30, y - d / 2, x + k + l + 30, y + d / 2, "d", 6, 0);
  // The s dimension spans 140 px, the same s that was passed to HexHead.
  c.Dim(80, y - 70, 80, y + 70, "s", -20, 0);
  c.Text(x + 5, 440, "头部、支承面、光杆、螺纹部分；螺纹末端倒角", 17);
  c.Title("六角头螺栓的结构（GB/T 5782、ISO 4014）");
}

void KeyForms(Canvas& c) {
  const double w = 70, len = 200;
  c.Pen(2);
  // Corner radii of w/2 turn both ends of the A form into full semicircles. The B form is a plain
  // rectangle, and the C path below rounds only its left end.
  c.p.drawRoundedRect(QRectF(60, 150, len, w), w / 2, w / 2);
  c.p.drawRect(QRectF(320, 150, len, w));
  QPainterPath cType;
  cType.moveTo(570 + w / 2, 150);
  cType.lineTo(570 + len, 150);
  cType.lineTo(570 + len, 150 + w);
  cType.lineTo(570 + w / 2, 150 + w);
  // Qt angles run counter-clockwise from 3 o'clock. Starting at 270° (the bottom point, where the
  // last lineTo ended) and sweeping −180° passes through the left side to the top, which closes
  // the single round end.
  cType.arcTo(QRectF(570, 150, w, w), 270, -180);
  c.p.drawPath(cType);
  c.Text(130, 280, "A型（圆头）");
  c.Text(390, 280, "B型（平头）");
  c.Text(640, 280, "C型（单圆头）");
  c.Dim(60, 130, 60 + len, 130, "L");
  c.Dim(40, 150, 40, 150 + w, "b", -18, 5);
  c.Pen(2);
  // The 200 × 50 rectangle below is the side view that carries the height h.
  c.p.drawRect(QRectF(320, 350, len, 50));
  c.Dim(560, 350, 560, 400, "h", 6, 5);
  c.Text(330, 440, "侧视");
  c.Text(60, 480, "平键的宽度b、高度h按轴径d选取（GB/T 1096）", 17);
  c.Title("普通平键的型式");
}

void BoltDrawing(Canvas& c) {
  // Two views of a hexagon head bolt with the dimensions of its table.
  const double y = 250, d = 70, k = 56, x = 300, l = 380, b = 170, s = 120, e = s * 1.1547;
  HexHead(c, x, y, s, k, false);
  c.Pen(2);
  c.p.drawRect(QRectF(x + k, y - d / 2, l, d));
  c.Line(x + k + l - b, y - d / 2, x + k + l - b, y + d / 2);
  c.Thin();
  c.Line(x + k + l - b, y - d / 2 + 7, x + k + l - 3, y - d / 2 + 7);
  c.Line(x + k + l - b, y + d / 2 - 7, x + k + l - 3, y + d / 2 - 7);
  c.Center();
  c.Line(x - 20, y, x + k + l + 30, y);
  // End view of the head.
  const QPointF o(150, y);
  // Vertices at 0°, 60°, … put corners on the horizontal axis. The e dimension is therefore
  // horizontal and the s dimension vertical. The circle of radius s/2 − 3 sits just inside the
  // flats.
  QPolygonF hex;
  for (int i = 0; i < 6; ++i) {
    const double a = i * M_PI / 3;
    hex << o + QPointF(std::cos(a) * e / 2, std::sin(a) * e / 2);
  }
  c.Pen(2);
  c.p.drawPolygon(hex);
  c.p.drawEllipse(o, s / 2 - 3, s / 2 - 3);
  c.Center();
  c.Line(o.x() - 90, y, o.x() + 90, y);
  c.Line(o.x(), y - 90, o.x(), y + 90);
  c.Dim(o.x() - e / 2, y + 100, o.x() + e / 2, y + 100, "e", -4, 22);
  c.Dim(o.x() + 85, y - s / 2, o.x() + 85, y + s / 2, "s", 6, 0);
  c.Dim(x, 150, x + k, 150, "k");
  c.Dim(x + k, 360, x + k + l, 360, "l");
  c.Dim(x + k + l - b, 330, x + k + l, 330, "b");
  c.Dim(x + k + l + 30, y - d / 2, x + k + l + 30, y + d / 2, "d", 6, 0);
  c.Text(300, 430, "标记示例：螺栓 GB/T 5782 M12×80", 17);
  c.Title("六角头螺栓（A级和B级）");
}

void NutDrawing(Canvas& c) {
  // Front view (hexagon) and side view.
  const QPointF o(240, 250);
  const double s = 220, e = s * 1.1547;
  QPolygonF hex;
  for (int i = 0; i < 6; ++i) {
    // Starting the vertices at 30° turns this hexagon 30° from the one in BoltDrawing, putting its
    // corners at top and bottom.
    const double a = M_PI / 6 + i * M_PI / 3;
    hex << o + QPointF(std::cos(a) * e / 2, std::sin(a) * e / 2);
  }
  c.Pen(2);
  c.p.drawPolygon(hex);
  c.p.drawEllipse(o, s / 2 - 4, s / 2 - 4);
  // The 62 px circle is the bore. The thin arc of radius 74 spans 270 × 16 sixteenths of a degree,
  // which is three quarters of a circle.
  c.p.drawEllipse(o, 62, 62);
  c.Thin();
  c.p.drawArc(QRectF(o.x() - 74, o.y() - 74, 148, 148), 0, 270 * 16);
  c.Center();
  c.Line(o.x() - 150, o.y(), o.x() + 150, o.y());
  c.Line(o.x(), o.y() - 150, o.x(), o.y() + 150);
  c.Dim(o.x() + s / 2 + 20, o.y() - s / 2, o.x() + s / 2 + 20, o.y() + s / 2, "s", 6, 0);
  c.Dim(o.x() - e / 2, o.y() + 150, o.x() + e / 2, o.y() + 150, "e", 0, 22);
  // Side view.
  const double m = 100, x = 520;
  c.Pen(2);
  // The side view is m = 100 thick and e tall. Its dashed lines at ±62 continue the 62 px bore
  // radius through the nut.
  c.p.drawRect(QRectF(x, o.y() - e / 2, m, e));
  c.Line(x, o.y() - s / 2, x + m, o.y() - s / 2);
  c.Line(x, o.y() + s / 2, x + m, o.y() + s / 2);
  c.Pen(1, Qt::DashLine);
  c.Line(x, o.y() - 62, x + m, o.y() - 62);
  c.Line(x, o.y() + 62, x + m, o.y() + 62);
  c.Dim(x, o.y() - e / 2 - 20, x + m, o.y() - e / 2 - 20, "m");
  c.Dim(x + m + 30, o.y() - s / 2 + 8, x + m + 30, o.y() + s / 2 - 8, "dw", 6, 0);
  c.Title("1型六角螺母（GB/T 6170、ISO 4032）");
}

void KeywayDrawing(Canvas& c) {
  const QPointF o(280, 270);
  const double r = 150, b = 60, t1 = 45, t2 = 28, h = 60;
  // Hub (outer ring) and shaft, cut across the key.
  QPainterPath hub;
  hub.addEllipse(o, 240, 240);
  QPainterPath bore;
  bore.addEllipse(o, r, r);
  QPainterPath hubSlot;
  hubSlot.addRect(o.x() - b / 2, o.y() - r - t2, b, t2 + 10);
  c.Hatch(hub.subtracted(bore).subtracted(hubSlot), 12);
  QPainterPath shaftSlot;
  shaftSlot.addRect(o.x() - b / 2, o.y() - r - 10, b, t1 + 10);
  c.Hatch(bore.subtracted(shaftSlot), 18);
  c.Pen(2.5);
  c.p.setBrush(QColor(200, 200, 200));
  // The key spans y = 270 − 150 + 45 − 60 = 105 down to 165. 165 is also the bottom of the shaft
  // slot, o.y() − r + t1, so the key rests on the floor of the shaft slot.
  c.p.drawRect(QRectF(o.x() - b / 2, o.y() - r + t1 - h, b, h));
  c.p.setBrush(Qt::NoBrush);
  c.Dim(o.x() - b / 2, o.y() - r - t2 - 40, o.x() + b / 2, o.y() - r - t2 - 40, "b", -4, -6);
  c.Dim(o.x() + 80, o.y() - r, o.x() + 80, o.y() - r + t1, "t1", 6, 5);
  c.Dim(o.x() - 80, o.y() - r - t2, o.x() - 80, o.y() - r, "t2", -30, 5);
  c.Dim(o.x() - r, o.y() + 60, o.x() + r, o.y() + 60, "d", 0, 20);
  c.Text(560, 120, "键高 h", 17);
  c.Text(560, 150, "轴槽深 t1", 17);
  c.Text(560, 180, "毂槽深 t2", 17);
  c.Text(560, 210, "按轴径 d 查表", 17);
  c.Title("平键与键槽的剖面尺寸（GB/T 1095）");
}

// --- Book 3: rolling bearings --------------------------------------------

void BearingSection(Canvas& c, QPointF o, double d, double D, double B, bool labels) {
  // Upper half section of a deep groove ball bearing: outer ring, inner
  // ring, ball, cage.
  const double ri = d / 2, ro = D / 2, pitch = (ri + ro) / 2, ball = (ro - ri) * 0.55;
  QPainterPath outer, inner, ballPath;
  outer.addRect(o.x() - B / 2, o.y() - ro, B, (ro - ri) * 0.35);
  inner.addRect(o.x() - B / 2, o.y() - ri - (ro - ri) * 0.35, B, (ro - ri) * 0.35);
  ballPath.addEllipse(QPointF(o.x(), o.y() - pitch), ball / 2, ball / 2);
  c.Hatch(outer.subtracted(ballPath), 7);
  c.Hatch(inner.subtracted(ballPath), 7);
  c.Pen(2);
  c.p.drawPath(ballPath);
  c.Thin();
  // Short stubs on each side of the ball at the pitch radius stand for the cage.
  c.Line(o.x() - ball / 2 - 6, o.y() - pitch, o.x() - ball / 2, o.y() - pitch);
  c.Line(o.x() + ball / 2, o.y() - pitch, o.x() + ball / 2 + 6, o.y() - pitch);
  if (labels) {
    c.Text(o.x() + B / 2 + 20, o.y() - ro + 12, "外圈", 17);
    c.Text(o.x() + B / 2 + 20, o.y() - ri - 4, "内圈", 17);
    c.Text(o.x() + B / 2 + 20, o.y() - pitch + 6, "钢球（滚动体）", 17);
    c.Text(o.x() + B / 2 + 20, o.y() - pitch + 40, "保持架", 17);
    c.Thin();
    // The leader runs from the cage label to the right edge of the ball.
    c.Line(o.x() + B / 2 + 18, o.y() - pitch + 34, o.x() + ball / 2 + 2, o.y() - pitch);
  }
}

void BearingStructure(Canvas& c) {
  // Only the upper half is drawn, above the axis at y = 440. The d/2 and D/2 dimensions of 100 and
  // 260 match the diameters passed to BearingSection.
  const QPointF o(300, 440);
  BearingSection(c, o, 200, 520, 150, true);
  c.Center();
  c.Line(60, o.y(), 560, o.y());
  c.Dim(120, o.y(), 120, o.y() - 100, "d/2", -44, 0);
  c.Dim(90, o.y(), 90, o.y() - 260, "D/2", -44, 0);
  c.Dim(225, 150, 375, 150, "B", -4, -6);
  c.Title("深沟球轴承的结构（剖面示意）");
}

// The same drawing as BearingStructure, with example dimensions added to the right. main also
// writes a reduced copy of this figure.
void BearingDimensions(Canvas& c) {
  BearingStructure(c);
  c.Text(560, 380, "6204：d = 20 mm", 16);
  c.Text(560, 405, "D = 47 mm，B = 14 mm", 16);
  c.Text(560, 430, "rs min = 1 mm", 16);
}

void BearingFixing(Canvas& c) {
  // Shaft with a shoulder, bearing, shaft circlip; housing with end cover.
  c.Pen(2);
  QPainterPath shaft;
  // The shaft body (y 330–440) and the shoulder strip (y 310–330) touch without overlapping.
  // simplified() merges them into one outline with no seam between them.
  shaft.addRect(60, 330, 680, 110);
  shaft.addRect(60, 310, 300, 20);
  c.p.fillPath(shaft, QColor(235, 235, 235));
  c.p.drawPath(shaft.simplified());
  // d = 220 puts the inner ring's bore at 440 − 110 = 330, on the shaft surface. With B = 110 the
  // ring spans x 395–505, so the circlip at x 510 sits just beyond its right face.
  BearingSection(c, QPointF(450, 440), 220, 420, 110, false);
  c.Pen(2);
  c.p.setBrush(Qt::black);
  c.p.drawRect(QRectF(510, 318, 10, 16));  // circlip
  c.p.setBrush(Qt::NoBrush);
  QPainterPath housing;
  housing.addRect(280, 190, 460, 40);
  c.Hatch(housing, 10);
  QPainterPath cover;
  cover.addRect(505, 230, 30, 70);
  c.Hatch(cover, 6);
  c.Center();
  c.Line(40, 440, 760, 440);
  c.Thin();
  c.Arrow(300, 280, 390, 320);
  c.Text(190, 280, "轴肩定位", 17);
  c.Arrow(600, 340, 522, 326);
  c.Text(605, 350, "轴用弹性挡圈", 17);
  c.Arrow(620, 270, 540, 262);
  c.Text(625, 275, "轴承端盖", 17);
  c.Text(300, 180, "轴承座孔", 17);
  c.Title("滚动轴承内圈的轴向固定（示意）");
}

void BearingSeals(Canvas& c) {
  const QString names[3] = {"毡圈密封", "唇形密封圈", "迷宫式密封"};
  // Three panels 255 px apart, each with a housing block (y 120–240) above a grey shaft (y
  // 300–360), leaving a gap for the seal.
  for (int k = 0; k < 3; ++k) {
    const double x = 40 + k * 255;
    QPainterPath body;
    body.addRect(x, 120, 220, 120);
    QPainterPath shaftP;
    shaftP.addRect(x, 300, 220, 60);
    c.p.fillPath(shaftP, QColor(235, 235, 235));
    c.Pen(2);
    c.p.drawRect(QRectF(x, 300, 220, 60));
    // k = 0 cuts a trapezoid groove from the housing and fills a felt ring down to the shaft. k =
    // 1 hangs a lip whose point touches the shaft at y = 300, with a small circle for its spring.
    // k = 2 adds four teeth to the housing and draws three rectangles between them.
    if (k == 0) {
      QPainterPath groove;
      groove.addPolygon(QPolygonF({{x + 80, 240}, {x + 140, 240}, {x + 125, 200}, {x + 95, 200}, {x + 80, 240}}));
      c.Hatch(body.subtracted(groove), 10);
      c.p.fillRect(QRectF(x + 92, 205, 36, 95), QColor(120, 120, 120));
    } else if (k == 1) {
      c.Hatch(body, 10);
      QPolygonF lip({{x + 70, 240}, {x + 150, 240}, {x + 150, 270}, {x + 118, 270}, {x + 105, 300},
                     {x + 92, 270}, {x + 70, 270}});
      c.p.setBrush(QColor(120, 120, 120));
      c.p.drawPolygon(lip);
      c.p.setBrush(Qt::NoBrush);
      c.Thin();
      c.p.drawEllipse(QPointF(x + 118, 282), 5, 5);
    } else {
      QPainterPath teeth;
      for (int i = 0; i < 4; ++i) teeth.addRect(x + 30 + i * 45, 240, 20, 45);
      c.Hatch(body.united(teeth), 10);
      for (int i = 0; i < 3; ++i) c.p.drawRect(QRectF(x + 55 + i * 45, 262, 16, 38));
    }
    c.Text(x + 60, 410, names[k]);
  }
  c.Text(40, 460, "毡圈用于脂润滑、圆周速度较低处；唇形密封圈（旋转轴唇形密封圈）用途最广；", 16);
  c.Text(40, 485, "迷宫式为非接触式密封，适于高速。", 16);
  c.Title("滚动轴承的密封型式（示意）");
}

// --- Book 4: gears ---------------------------------------------------------

void Involute(Canvas& c) {
  // Base circle of radius 150 centred at (260, 330), with centre lines through it.
  const QPointF o(260, 330);
  const double rb = 150;
  c.Pen(1.5);
  c.p.drawEllipse(o, rb, rb);
  c.Center();
  c.Line(o.x() - 200, o.y(), o.x() + 520, o.y());
  c.Line(o.x(), o.y() - 200, o.x(), o.y() + 200);
  // Involute starting at angle 0 on the base circle, unwinding upward.
  QPolygonF inv;
  // The involute x = rb(cos t + t sin t), y = rb(sin t − t cos t) is drawn with y negated so it
  // rises on screen. t = 0 starts at (rb, 0), point A, and the 0.01 steps up to 1.35 rad give 136
  // points.
  for (double t = 0; t <= 1.35; t += 0.01)
    inv << o + QPointF(rb * (std::cos(t) + t * std::sin(t)), -rb * (std::sin(t) - t * std::cos(t)));
  c.Pen(2.5);
  c.p.drawPolyline(inv);
  // Point K at roll angle t, tangent point N, generating line NK.
  const double t = 1.0;
  const QPointF N = o + QPointF(rb * std::cos(t), -rb * std::sin(t));
  const QPointF K = o + QPointF(rb * (std::cos(t) + t * std::sin(t)), -rb * (std::sin(t) - t * std::cos(t)));
  c.Pen(1.5);
  c.Line(N.x() - (K.x() - N.x()) * 0.4, N.y() - (K.y() - N.y()) * 0.4, K.x() + (K.x() - N.x()) * 0.5,
         K.y() + (K.y() - N.y()) * 0.5);
  c.Thin();
  c.Line(o.x(), o.y(), N.x(), N.y());
  c.Line(o.x(), o.y(), K.x(), K.y());
  c.p.setBrush(Qt::black);
  c.p.drawEllipse(K, 4, 4);
  c.p.drawEllipse(N, 4, 4);
  c.p.setBrush(Qt::NoBrush);
  c.Text(K.x() + 8, K.y() - 6, "K");
  c.Text(N.x() - 22, N.y() - 6, "N");
  c.Text(o.x() + rb + 8, o.y() + 20, "A（起点）", 16);
  c.Text(o.x() - 40, o.y() + 40, "O");
  c.Text(o.x() - 120, o.y() + 120, "基圆 rb", 17);
  c.Text(K.x() + 40, K.y() + 50, "发生线", 17);
  c.Text(o.x() + 330, o.y() - 120, "渐开线", 17);
  c.Text(430, 470, "NK = 弧 NA；cos αK = rb / rK", 17);
  c.Title("渐开线的形成");
}

void BasicRack(Canvas& c) {
  // GB/T 1356 (ISO 53): α = 20°, ha = m, hf = 1.25 m, c = 0.25 m, p = π m.
  const double m = 60, p = M_PI * m, ha = m, hf = 1.25 * m, yRef = 250, x0 = 60;
  const double tanA = std::tan(20 * M_PI / 180);
  QPolygonF rack;
  for (int i = 0; i < 3; ++i) {
    const double cx = x0 + p / 2 + i * p;  // tooth centre on the datum line
    const double half = p / 4;
    // Each tooth is half a pitch wide on the datum line (±p/4 ≈ 47.1 about its centre). The flanks
    // lean by tan α, so the tip is narrower by 2 × 60 × 0.364 ≈ 43.7 px, giving about 50.6 px
    // across. The root is wider by 2 × 75 × 0.364 ≈ 54.6 px. The polyline joins the last root
    // point of each tooth to the first of the next, forming the root flats.
    rack << QPointF(cx - half - hf * tanA, yRef + hf) << QPointF(cx - half + ha * tanA, yRef - ha)
         << QPointF(cx + half - ha * tanA, yRef - ha) << QPointF(cx + half + hf * tanA, yRef + hf);
  }
  c.Pen(2.5);
  c.p.drawPolyline(rack);
  c.Center();
  c.Line(40, yRef, 760, yRef);
  c.Thin();
  c.Text(600, yRef - 6, "基准线", 16);
  c.Dim(x0 + p / 2, 120, x0 + 1.5 * p, 120, "p = πm");
  c.Dim(720, yRef - ha, 720, yRef, "ha = m", 6, 0);
  c.Dim(720, yRef, 720, yRef + hf, "hf = 1.25m", 6, 0);
  c.Dim(x0 + p / 2 - p / 4, 350, x0 + p / 2 + p / 4, 350, "s = p/2", -10, 22);
  c.Text(x0 + p / 2 + p / 4 + 8, yRef - 40, "α = 20°", 17);
  c.Text(60, 440, "顶隙 c = 0.25m，齿根圆角半径 ρf = 0.38m（GB/T 1356—2001，ISO 53）", 17);
  c.Title("渐开线圆柱齿轮标准基本齿条齿廓");
}

void GearForms(Canvas& c) {
  const QString names[4] = {"齿轮轴", "实心式", "腹板式", "轮辐式"};
  for (int k = 0; k < 4; ++k) {
    // Four columns 185 px apart, each showing the upper half section above the axis at y = 300.
    const double x = 60 + k * 185, y = 300;
    QPainterPath sec;
    if (k == 0) {
      sec.addRect(x + 40, y - 130, 60, 130);
      sec.addRect(x, y - 40, 140, 40);
    } else if (k == 1) {
      sec.addRect(x + 20, y - 140, 100, 110);
    } else if (k == 2) {
      sec.addRect(x + 20, y - 160, 100, 30);
      sec.addRect(x + 55, y - 130, 30, 70);
      sec.addRect(x + 30, y - 60, 80, 30);
    } else {
      sec.addRect(x + 20, y - 160, 100, 30);
      sec.addRect(x + 30, y - 60, 80, 30);
    }
    // For the gear shaft (k = 0) the two rectangles overlap at y − 40 to y. Under the odd-even
    // fill rule the overlap would become a hole, and simplified() merges them into one region
    // before hatching.
    c.Hatch(sec.simplified(), 8);
    // The spoked form has no web in its section, so the spoke is drawn only as an outline between
    // rim and hub.
    if (k == 3) {
      c.Pen(2);
      c.p.drawRect(QRectF(x + 58, y - 130, 24, 70));
    }
    c.Center();
    c.Line(x - 10, y, x + 150, y);
    c.Line(x + 70, y - 175, x + 70, y + 10);
    c.Text(x + 40, y + 50, names[k]);
  }
  c.Thin();
  c.Text(60, 420, "齿根圆到键槽底的距离很小时做成齿轮轴；da ≤ 200 mm 可做成实心式；", 16);
  c.Text(60, 445, "da ≤ 500 mm 常做成腹板式；更大的铸造齿轮做成轮辐式。", 16);
  c.Title("圆柱齿轮的结构型式（上半剖面示意）");
}

void GearDrawing(Canvas& c) {
  const QPointF o(230, 260);
  c.Pen(2.5);
  // The 180 px addendum circle is drawn solid, and the 170 px reference circle dash-dot. The 50 px
  // bore and the small rectangle above it show the shaft hole and its keyway.
  c.p.drawEllipse(o, 180, 180);  // addendum circle
  c.Center();
  c.p.drawEllipse(o, 170, 170);  // reference circle
  c.Line(o.x() - 210, o.y(), o.x() + 210, o.y());
  c.Line(o.x(), o.y() - 210, o.x(), o.y() + 210);
  c.Pen(2);
  c.p.drawEllipse(o, 50, 50);
  c.p.drawRect(QRectF(o.x() - 12, o.y() - 62, 24, 14));
  c.Thin();
  c.Text(o.x() + 60, o.y() - 150, "分度圆（点画线）", 15);
  c.Text(o.x() + 100, o.y() + 170, "齿顶圆", 15);
  // Parameter table of the drawing.
  const double tx = 480, ty = 80;
  const char* rows[][2] = {{"模数 m", "3"},       {"齿数 z", "40"},         {"压力角 α", "20°"},
                           {"齿顶高系数 ha*", "1"}, {"顶隙系数 c*", "0.25"}, {"分度圆直径 d", "120"},
                           {"精度等级", "7"}};
  c.Pen(1.5);
  // The loop count of 7 matches the seven rows of rows. Each row is 36 px tall, with cells 190 and
  // 90 px wide, and its text baseline sits 25 px below the row top.
  for (int i = 0; i < 7; ++i) {
    c.p.drawRect(QRectF(tx, ty + i * 36, 190, 36));
    c.p.drawRect(QRectF(tx + 190, ty + i * 36, 90, 36));
    c.Text(tx + 8, ty + i * 36 + 25, QString::fromUtf8(rows[i][0]), 16);
    c.Text(tx + 200, ty + i * 36 + 25, QString::fromUtf8(rows[i][1]), 16);
  }
  c.Text(tx, ty + 7 * 36 + 30, "d = mz = 3 × 40 = 120 mm", 16);
  c.Title("齿轮零件图的画法（参数表示例）");
}

void TwoStageReducer(Canvas& c) {
  // Kinematic diagram: shafts I, II, III; gear pairs z1/z2 and z3/z4.
  c.Pen(2);
  const double yI = 150, yII = 290, yIII = 430;
  auto shaft = [&](double y, double x1, double x2, const char* name) {
    c.Line(x1, y, x2, y);
    c.Text(x1 - 40, y + 6, name);
  };
  shaft(yI, 120, 520, "Ⅰ");
  shaft(yII, 200, 620, "Ⅱ");
  shaft(yIII, 120, 720, "Ⅲ");
  auto gear = [&](double x, double y, double r, const char* z) {
    c.p.drawRect(QRectF(x - 8, y - r, 16, 2 * r));
    c.Text(x + 14, y - r + 16, z, 16);
  };
  gear(300, yI, 40, "z1");
  gear(300, yII, 95, "z2");
  gear(470, yII, 45, "z3");
  gear(470, yIII, 75, "z4");
  auto bearing = [&](double x, double y) {
    c.Line(x - 12, y - 14, x + 12, y - 14);
    c.Line(x - 12, y + 14, x + 12, y + 14);
  };
  for (double x : {200.0, 420.0}) bearing(x, yI);
  for (double x : {240.0, 560.0}) bearing(x, yII);
  for (double x : {200.0, 560.0}) bearing(x, yIII);
  c.p.drawRect(QRectF(40, yI - 30, 50, 60));
  c.Text(40, yI + 54, "电动机", 16);
  c.Line(90, yI, 120, yI);
  c.Text(680, yIII - 20, "输出", 16);
  c.Pen(1, Qt::DashLine);
  c.p.drawRect(QRectF(170, 90, 420, 420));
  c.Thin();
  c.Text(600, 110, "箱体", 16);
  c.Text(430, 90 - 20, "总传动比 i = i12 · i34 = (z2/z1)(z4/z3)", 16);
  c.Title("二级展开式圆柱齿轮减速器（运动简图）");
}

// --- Book 5: tolerances and fits ------------------------------------------

void ZeroLine(Canvas& c, double y, double x1, double x2) {
  // The zero line is thick. At its left end go "0", "+" above it and "−" below it.
  c.Pen(2);
  c.Line(x1, y, x2, y);
  c.Thin();
  c.Text(x1 - 4, y - 8, "0", 16);
  c.Text(x1 - 4, y + 22, "−", 16);
  c.Text(x1 - 4, y - 30, "+", 16);
}

// Accepts y1 and y2 in either order by taking their min and the absolute difference. Hole zones
// are hatched and shaft zones filled grey, every zone is 90 px wide, and the name sits 8 px above
// its top.
void Zone(Canvas& c, double x, double y1, double y2, bool hole, const QString& name) {
  c.Pen(1.5);
  QPainterPath r;
  r.addRect(QRectF(x, std::min(y1, y2), 90, std::abs(y2 - y1)));
  if (hole) {
    c.Hatch(r, 8);
  } else {
    c.p.fillPath(r, QColor(190, 190, 190));
    c.p.drawPath(r);
  }
  c.Text(x + 20, std::min(y1, y2) - 8, name, 16);
}

void ToleranceZones(Canvas& c) {
  const double y0 = 300;
  ZeroLine(c, y0, 60, 740);
  // The hole zone spans 120 to 40 px above the zero line, and the shaft zone 10 to 70 px below.
  // The ES/EI and es/ei dimensions next to them use the same offsets.
  Zone(c, 220, y0 - 120, y0 - 40, true, "孔");
  Zone(c, 460, y0 - 10, y0 + 70, false, "轴");
  c.Dim(190, y0, 190, y0 - 120, "ES", -40, 0);
  c.Dim(210, y0, 210, y0 - 40, "EI", 6, 0);
  c.Dim(580, y0, 580, y0 - 10, "es", 6, -4);
  c.Dim(610, y0, 610, y0 + 70, "ei", 6, 0);
  c.Text(320, y0 - 80, "孔公差带", 16);
  c.Text(560, y0 + 100, "轴公差带", 16);
  c.Text(640, y0 - 8, "零线", 16);
  c.Pen(2);
  c.Line(60, y0, 60, 500);
  c.Arrow(60, 480, 30, 480);
  c.Text(70, 480, "公称尺寸", 16);
  c.Text(60, 530 - 20, "公差 = 上极限偏差 − 下极限偏差；零线表示公称尺寸", 16);
  c.Title("公差带图");
}

void HoleShaftBasis(Canvas& c) {
  // Two panels 380 px apart. In the left panel the H zone starts on the zero line; in the right
  // panel the h zone hangs from it. The other zones are placed above, across or below those.
  for (int k = 0; k < 2; ++k) {
    const double x = 60 + k * 380, y0 = 260;
    ZeroLine(c, y0, x, x + 330);
    if (k == 0) {
      Zone(c, x + 20, y0, y0 - 60, true, "H");
      Zone(c, x + 130, y0 - 80, y0 - 130, false, "过盈");
      Zone(c, x + 130, y0 - 30, y0 + 20, false, "过渡");
      Zone(c, x + 235, y0 + 30, y0 + 80, false, "间隙");
    } else {
      Zone(c, x + 20, y0, y0 + 60, false, "h");
      Zone(c, x + 130, y0 - 50, y0 - 100, true, "间隙");
      Zone(c, x + 235, y0 + 80, y0 + 130, true, "过盈");
    }
    c.Text(x + 100, 450, k == 0 ? "基孔制（基准孔 H，EI = 0）" : "基轴制（基准轴 h，es = 0）", 17);
  }
  c.Title("基孔制与基轴制配合");
}

void FitKinds(Canvas& c) {
  const QString names[3] = {"间隙配合", "过渡配合", "过盈配合"};
  for (int k = 0; k < 3; ++k) {
    const double x = 50 + k * 250, y0 = 280;
    ZeroLine(c, y0, x, x + 220);
    Zone(c, x + 20, y0, y0 - 70, true, "孔");
    // The hole spans y0 − 70 to y0, and each shaft zone is 60 px tall. k = 0 puts the shaft at y0
    // + 20 to y0 + 80. k = 1 puts it at y0 − 40 to y0 + 20, across the zero line. k = 2 puts it at
    // y0 − 100 to y0 − 40.
    const double top = k == 0 ? y0 + 20 : k == 1 ? y0 - 40 : y0 - 100;
    Zone(c, x + 120, top, top + 60, false, "轴");
    c.Text(x + 60, 430, names[k], 18);
  }
  c.Text(50, 480, "间隙配合：孔的公差带在轴的之上；过盈配合：孔的公差带在轴的之下；", 16);
  c.Text(50, 505, "过渡配合：孔与轴的公差带相互交叠。", 16);
  c.Title("配合的种类");
}

void FitNotation(Canvas& c) {
  c.Pen(2);
  QPainterPath hub;
  // The hub is two hatched rectangles above and below the shaft, which fills the 100 px gap
  // between them.
  hub.addRect(120, 120, 200, 70);
  hub.addRect(120, 290, 200, 70);
  c.Hatch(hub, 10);
  QPainterPath shaft;
  shaft.addRect(60, 190, 320, 100);
  c.p.fillPath(shaft, QColor(230, 230, 230));
  c.p.drawPath(shaft);
  c.Center();
  c.Line(40, 240, 400, 240);
  // A dimension with an empty label spans the 100 px shaft diameter. The fit code is written
  // beside it as separate text.
  c.Dim(340, 190, 340, 290, "", 0, 0);
  c.Text(350, 246, "φ50H7/g6", 18);
  c.Text(120, 420, "装配图：分子为孔的公差带代号，分母为轴的公差带代号", 16);
  c.Pen(2);
  c.p.drawRect(QRectF(520, 120, 200, 80));
  c.Text(560, 110, "零件图（孔）：φ50H7", 16);
  c.p.drawRect(QRectF(520, 280, 200, 80));
  c.Text(560, 270, "零件图（轴）：φ50g6", 16);
  c.Title("配合在图样上的标注");
}

void SurfaceSymbols(Canvas& c) {
  // With h = 40, the short leg drops to (x + 23.2, y + 40) and the long leg rises to (x + 69.2, y
  // − 40). kind 1 closes the top with a 46 px bar, kind 2 adds a 12 px circle inside, and bar
  // extends a horizontal line from the long leg's tip to x + 152.
  auto symbol = [&](double x, double y, int kind, bool bar, const QString& text) {
    c.Pen(2);
    const double h = 40;
    c.Line(x, y, x + h * 0.58, y + h);      // short leg
    c.Line(x + h * 0.58, y + h, x + h * 1.73, y - h);  // long leg
    if (kind == 1) c.Line(x, y, x + h * 1.15, y);      // removal of material
    if (kind == 2) c.p.drawEllipse(QPointF(x + h * 0.58, y + h * 0.35), h * 0.3, h * 0.3);
    if (bar) c.Line(x + h * 1.73, y - h, x + h * 3.8, y - h);
    if (!text.isEmpty()) c.Text(x + h * 1.8, y - h - 8, text, 16);
  };
  symbol(70, 180, 0, false, "");
  c.Text(40, 280, "基本图形符号", 16);
  symbol(300, 180, 1, false, "");
  c.Text(270, 280, "要求去除材料", 16);
  symbol(540, 180, 2, false, "");
  c.Text(510, 280, "不允许去除材料", 16);
  symbol(140, 420, 1, true, "Ra 3.2");
  c.Text(110, 510, "完整图形符号，注写 Ra 3.2 μm", 16);
  symbol(480, 420, 1, true, "Rz 12.5");
  c.Text(450, 510, "注写 Rz 12.5 μm", 16);
  c.Title("表面结构的图形符号（GB/T 131—2006）");
}


void GearAndRack(Canvas& c) {
  // A spur gear (z = 18) meshing with a rack; the pitch line of the rack is
  // tangent to the reference circle at the pitch point P.
  const int z = 18;
  // m = 16 and z = 18 give r = 144, ra = 160 and rf = 124. yPitch = 210 + 144 = 354 is the bottom
  // of the reference circle, where the rack's pitch line touches it.
  const double m = 16, r = m * z / 2, ra = r + m, rf = r - 1.25 * m;
  const QPointF o(400, 210);
  const double yPitch = o.y() + r;
  c.Pen(2);
  QPolygonF teeth;
  for (int i = 0; i < z; ++i) {
    const double a0 = i * 2 * M_PI / z, w = M_PI / z;
    // pt measures angles from straight down, using sin for x and cos for y, so tooth 0 points at
    // the pitch point. w = π/z is half the angular pitch. A tooth spans ±0.62w at the root and
    // ±0.28w at the tip, and the polygon joins neighbouring teeth with chords across the root.
    auto pt = [&](double rad, double a) { return o + QPointF(rad * std::sin(a), rad * std::cos(a)); };
    teeth << pt(rf, a0 - w * 0.62) << pt(ra, a0 - w * 0.28) << pt(ra, a0 + w * 0.28) << pt(rf, a0 + w * 0.62);
  }
  c.p.drawPolygon(teeth);
  c.p.drawEllipse(o, 30, 30);
  c.Center();
  c.p.drawEllipse(o, r, r);
  c.Line(o.x() - ra - 30, o.y(), o.x() + ra + 30, o.y());
  c.Line(o.x(), o.y() - ra - 30, o.x(), yPitch + 80);
  c.Line(60, yPitch, 740, yPitch);
  // Rack teeth, p = π m, α = 20°.
  const double p = M_PI * m, tanA = std::tan(20 * M_PI / 180);
  QPolygonF rack;
  rack << QPointF(60, yPitch + 1.25 * m + 40);
  // p ≈ 50.3, so cx starts at 400 − 6p ≈ 98.4 and steps by p. That places one rack tooth centred
  // at x = 400 under P, and the last one at about 701.6. The continue skips any tooth whose left
  // half-pitch edge would fall left of x = 60.
  for (double cx = o.x() - 6 * p; cx < 740; cx += p) {
    if (cx - p / 2 < 60) continue;
    rack << QPointF(cx - p / 4 - 1.25 * m * tanA, yPitch + 1.25 * m) << QPointF(cx - p / 4 + m * tanA, yPitch - m)
         << QPointF(cx + p / 4 - m * tanA, yPitch - m) << QPointF(cx + p / 4 + 1.25 * m * tanA, yPitch + 1.25 * m);
  }
  // The two end points at 40 px below the root line close the rack's body.
  rack << QPointF(740, yPitch + 1.25 * m + 40);
  c.Pen(2);
  c.p.drawPolyline(rack);
  c.Thin();
  c.Text(o.x() + 6, yPitch - 6, "P", 16);
  c.Text(620, yPitch - 8, "节线", 16);
  c.Text(o.x() + r * 0.55, o.y() - r * 0.9, "分度圆", 16);
  c.Arrow(o.x() - 120, o.y() - ra - 10, o.x() - 60, o.y() - ra - 26);
  c.Arrow(200, yPitch + 70, 300, yPitch + 70);
  c.Text(200, yPitch + 95, "齿条移动速度 v = ω·d/2", 16);
  c.Title("齿轮齿条传动");
}

void DeviationSeries(Canvas& c) {
  // Fundamental deviations: shafts a ... h below the zero line, js about it,
  // k ... zc above it (schematic heights).
  const double y0 = 270;
  c.Pen(2);
  c.Line(40, y0, 770, y0);
  c.Thin();
  c.Text(40, y0 - 8, "0", 16);
  c.Text(700, y0 - 8, "零线", 16);
  const char* names[] = {"a", "b", "c", "cd", "d", "e", "ef", "f", "fg", "g", "h", "js",
                         "j", "k", "m", "n", "p", "r", "s", "t", "u", "v", "x", "y", "z", "za", "zb", "zc"};
  const int n = 28;
  for (int i = 0; i < n; ++i) {
    const double x = 60 + i * 25;
    double top, bottom;
    if (i <= 10) {  // a..h: upper deviation es ≤ 0
      top = y0 + (10 - i) * 7 + (i < 3 ? (3 - i) * 5 : 0);
      bottom = top + 40;
    } else if (i == 11) {  // js
      top = y0 - 20;
      bottom = y0 + 20;
    } else if (i == 12) {  // j
      top = y0 - 16;
      bottom = y0 + 10;
    } else {  // k..zc: lower deviation ei ≥ 0
      // For k to zc, the bottom sits (i − 13) × 12 + 2 px above the zero line. k starts 2 px above
      // it, and zc (i = 27) reaches y = 100 − 40 = 60.
      bottom = y0 - (i - 13) * 12 - 2;
      top = bottom - 40;
    }
    c.p.fillRect(QRectF(x, top, 18, bottom - top), QColor(190, 190, 190));
    c.Pen(1);
    c.p.drawRect(QRectF(x, top, 18, bottom - top));
    // Labels for the first 13 bars go below both the bar and the js band; the others go 8 px above
    // their bar.
    c.Text(x + 2, i <= 12 ? std::max(bottom, y0 + 20.0) + 22 : top - 8, names[i], 14);
  }
  c.Text(60, 480, "轴的基本偏差：a～h 为上极限偏差 es（≤0），k～zc 为下极限偏差 ei（≥0）；", 16);
  c.Text(60, 505, "孔的基本偏差 A～ZC 与轴的相对零线大致对称。", 16);
  c.Title("基本偏差系列（轴，示意）");
}

void GeometricSymbols(Canvas& c) {
  // GB/T 1182 characteristics and their symbols, drawn in a table.
  struct Row { const char* kind; const char* name; int sym; };
  const Row rows[] = {{"形状", "直线度", 0},   {"形状", "平面度", 1}, {"形状", "圆度", 2},
                      {"形状", "圆柱度", 3},   {"方向", "平行度", 4}, {"方向", "垂直度", 5},
                      {"方向", "倾斜度", 6},   {"位置", "位置度", 7}, {"位置", "同轴（同心）度", 8},
                      {"位置", "对称度", 9},   {"跳动", "圆跳动", 10}, {"跳动", "全跳动", 11}};
  const double x0 = 90, y0 = 40, rh = 36;
  // Twelve rows in two columns of six: col = i / 6, row = i % 6, with rows 68.4 px apart. i = 7
  // lands at column 1, row 1, at (410, 108.4). The symbol is centred in the 60 px third cell, at x
  // + 260.
  for (int i = 0; i < 12; ++i) {
    const int col = i / 6, row = i % 6;
    const double x = x0 + col * 320, y = y0 + row * rh * 1.9;
    c.Pen(1.2);
    c.p.drawRect(QRectF(x, y, 80, rh * 1.6));
    c.p.drawRect(QRectF(x + 80, y, 150, rh * 1.6));
    c.p.drawRect(QRectF(x + 230, y, 60, rh * 1.6));
    c.Text(x + 18, y + 36, rows[i].kind, 16);
    c.Text(x + 90, y + 36, rows[i].name, 16);
    const QPointF m(x + 260, y + rh * 0.8);
    c.Pen(2);
    switch (rows[i].sym) {
      case 0: c.Line(m.x() - 14, m.y(), m.x() + 14, m.y()); break;
      case 1: c.p.drawPolygon(QPolygonF({m + QPointF(-14, 8), m + QPointF(-6, -8), m + QPointF(14, -8), m + QPointF(6, 8)})); break;
      case 2: c.p.drawEllipse(m, 10, 10); break;
      case 3:
        c.p.drawEllipse(m, 8, 8);
        c.Line(m.x() - 12, m.y() + 10, m.x() - 4, m.y() - 10);
        c.Line(m.x() + 4, m.y() + 10, m.x() + 12, m.y() - 10);
        break;
      case 4:
        c.Line(m.x() - 10, m.y() + 10, m.x() - 2, m.y() - 10);
        c.Line(m.x() + 2, m.y() + 10, m.x() + 10, m.y() - 10);
        break;
      case 5:
        c.Line(m.x() - 12, m.y() + 10, m.x() + 12, m.y() + 10);
        c.Line(m.x(), m.y() + 10, m.x(), m.y() - 12);
        break;
      case 6:
        c.Line(m.x() - 12, m.y() + 10, m.x() + 12, m.y() + 10);
        c.Line(m.x() - 12, m.y() + 10, m.x() + 8, m.y() - 10);
        break;
      case 7:
        c.p.drawEllipse(m, 8, 8);
        c.Line(m.x() - 13, m.y(), m.x() + 13, m.y());
        c.Line(m.x(), m.y() - 13, m.x(), m.y() + 13);
        break;
      case 8:
        c.p.drawEllipse(m, 11, 11);
        c.p.drawEllipse(m, 5, 5);
        break;
      case 9:
        for (int k = -1; k <= 1; ++k) c.Line(m.x() - (k ? 9 : 14), m.y() + k * 7, m.x() + (k ? 9 : 14), m.y() + k * 7);
        break;
      case 10: c.Arrow(m.x() - 8, m.y() + 10, m.x() + 8, m.y() - 10); break;
      case 11:
        c.Arrow(m.x() - 12, m.y() + 10, m.x() + 2, m.y() - 10);
        c.Arrow(m.x() - 2, m.y() + 10, m.x() + 12, m.y() - 10);
        c.Line(m.x() - 12, m.y() + 10, m.x() - 2, m.y() + 10);
        break;
    }
  }
  c.Text(90, 485, "轮廓度（线、面）可为形状、方向或位置公差，视有无基准而定。", 16);
  c.Title("几何公差的几何特征与符号（GB/T 1182）");
}

void GeometricFrame(Canvas& c) {
  // A part with a datum A (bottom face) and a perpendicularity tolerance of
  // the side face, shown by its tolerance frame.
  c.Pen(2);
  // The datum triangle is centred on the part's bottom edge at y = 380 and points down to a leader
  // and a 30 px box with the letter.
  c.p.drawRect(QRectF(200, 220, 300, 160));
  // Datum triangle and letter.
  c.p.setBrush(Qt::black);
  c.p.drawPolygon(QPolygonF({{330, 380}, {350, 380}, {340, 396}}));
  c.p.setBrush(Qt::NoBrush);
  c.Line(340, 396, 340, 430);
  c.p.drawRect(QRectF(325, 430, 30, 30));
  c.Text(333, 452, "A");
  // Frame: symbol | tolerance | datum.
  const double fx = 540, fy = 120, fh = 36;
  c.p.drawRect(QRectF(fx, fy, 44, fh));
  c.p.drawRect(QRectF(fx + 44, fy, 70, fh));
  c.p.drawRect(QRectF(fx + 114, fy, 40, fh));
  c.Line(fx + 10, fy + 28, fx + 34, fy + 28);
  c.Line(fx + 22, fy + 28, fx + 22, fy + 6);
  c.Text(fx + 54, fy + 25, "0.02");
  c.Text(fx + 126, fy + 25, "A");
  // The leader leaves the frame's left edge, runs to x = 520 and down to y = 300, then an arrow
  // points left to 502, next to the part's right face at x = 500.
  c.Line(fx, fy + fh / 2, 520, fy + fh / 2);
  c.Line(520, fy + fh / 2, 520, 300);
  c.Arrow(520, 300, 502, 300);
  c.Thin();
  c.Text(60, 505 - 20, "公差框格：几何特征符号、公差值（mm）、基准字母；箭头指向被测要素，", 16);
  c.Text(60, 530 - 20, "基准三角形置于基准要素上。图示为右侧面对底面A的垂直度公差0.02 mm。", 16);
  c.Title("几何公差的标注");
}

// name becomes the file's base name, format chooses the encoder and the lower-case extension, and
// draw paints the figure onto a fresh Canvas.
struct Figure {
  const char* name;
  const char* format;  // "JPG" or "BMP"
  Painter draw;
};

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2; a write failure exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: drawfigures OUTDIR\n");
    return 2;
  }
  // The offscreen platform must be set before QGuiApplication is constructed, so the tool runs
  // without a display. The application object is still needed for fonts and text drawing.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The application default font is requested by family name before any Canvas exists.
  QFont font("WenQuanYi Micro Hei");
  QGuiApplication::setFont(font);
  // Figures are drawn and written in this order. A write failure stops the run and leaves the
  // files already written in place.
  const std::vector<Figure> figures = {
      {"lsqx", "JPG", StressStrain},      {"zjxz", "JPG", GraphiteForms},
      {"lxcj", "JPG", AluminiumSections}, {"ttxt", "JPG", IronCarbon},
      {"lwyx", "JPG", ThreadProfile},     {"ljlsjg", "JPG", BoltStructure},
      {"pjxs", "JPG", KeyForms},          {"ljlst", "JPG", BoltDrawing},
      {"ljlmt", "BMP", NutDrawing},       {"pjjct", "JPG", KeywayDrawing},
      {"zcjg", "JPG", BearingStructure},  {"zcgd", "JPG", BearingFixing},
      {"zcmf", "JPG", BearingSeals},      {"sgqt", "BMP", BearingDimensions},
      {"jkx", "JPG", Involute},           {"jbck", "JPG", BasicRack},
      {"clgj", "JPG", GearForms},         {"cltc", "JPG", GearAndRack},
      {"ejjsq", "JPG", TwoStageReducer},  {"gcdt", "JPG", ToleranceZones},
      {"jbpc", "JPG", DeviationSeries},    {"jhfh", "JPG", GeometricSymbols},
      {"jhbz", "JPG", GeometricFrame},
      {"clct", "JPG", GearDrawing},       {"jkzj", "JPG", HoleShaftBasis},
      {"phzl", "JPG", FitKinds},          {"phbz", "JPG", FitNotation},       {"bmfh", "JPG", SurfaceSymbols},
  };
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (const Figure& f : figures) {
    // A new Canvas per figure gives every drawing fresh pen, font, brush and clip settings. end()
    // finishes painting before the image is saved.
    Canvas c;
    f.draw(c);
    c.p.end();
    // The extension is the lower-cased format, so files end in .jpg or .bmp.
    const QString ext = QString::fromLatin1(f.format).toLower();
    const QString path = dir + "/" + QString::fromLatin1(f.name) + "." + ext;
    // JPEGs are saved at quality 88. BMPs are first converted from the canvas's RGB32 format to
    // RGB888.
    const bool ok = std::string(f.format) == "JPG" ? c.img.save(path, "JPG", 88)
                                                   : c.img.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
    if (!ok) {
      std::fprintf(stderr, "drawfigures: cannot write %s\n", qPrintable(path));
      return 1;
    }
    // The bearing drawing also goes into the bearing table's picture
    // column, as a small BMP.
    if (std::string(f.name) == "sgqt" &&
        !c.img.scaled(240, 168, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             .convertToFormat(QImage::Format_RGB888)
             .save(dir + "/sgqt_s.bmp", "BMP"))
      return 1;
  }
  return 0;
}
