// Every character the handbook, the calculator and the dictionary show must
// be drawn by the application font as the programs set it up: each one is
// drawn into an image, which must hold ink and must not be the box drawn
// for a character no font has.
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <iconv.h>
#include <set>
#include <string>
#include <vector>

#include "platform/text/qtext.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace {

// The characters of GB 2312 (the symbol rows 1-9 and the hanzi rows 16-87),
// found by asking the C library's GB 2312 table which two-byte codes in
// A1A1-F7FE it holds, and converted to text by the suite's own GBK
// converter. The ideographic space A1A1 is left out: it is blank by nature.
struct Gb2312 {
  std::vector<char32_t> symbols;
  std::vector<char32_t> hanzi;
};

Gb2312 Gb2312Set() {
  Gb2312 set;
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return set;
  for (int lead = 0xA1; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* inp = in;
      char* outp = out;
      size_t inLeft = 2, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) continue;
      const std::string ours = text::GbkToUtf8(std::string_view(in, 2));
      const QString s = QString::fromStdString(ours);
      const char32_t cp = s.toUcs4().value(0);
      if (cp == 0x3000) continue;
      (lead < 0xB0 ? set.symbols : set.hanzi).push_back(cp);
    }
  }
  iconv_close(cd);
  return set;
}

// Characters outside GB 2312 that the sample content, the standards it
// quotes and the programs' own texts use.
std::vector<char32_t> Extras() {
  std::vector<char32_t> cps;
  const QString list = QStringLiteral("℃℉°±×÷≤≥≈≠√∞Ωµμ·–—…“”‘’→←↑↓↔①②③④⑤⑥⑦⑧⑨⑩ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ、。《》〓");
  for (char32_t c : list.toUcs4()) cps.push_back(c);
  for (char32_t c = 0x0391; c <= 0x03A9; ++c)
    if (c != 0x03A2) cps.push_back(c);  // Greek capitals (03A2 is unassigned)
  for (char32_t c = 0x03B1; c <= 0x03C9; ++c) cps.push_back(c);  // Greek small letters
  for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) cps.push_back(c);  // full-width forms
  for (char32_t c = 0x21; c <= 0x7E; ++c) cps.push_back(c);      // printable ASCII
  return cps;
}

// Every character of the sample content's sources (UTF-8 text under
// sample/), less blanks and control characters.
std::vector<char32_t> SampleCharacters() {
  std::set<char32_t> seen;
  QDirIterator it(QStringLiteral(SUITE_SAMPLE_DIR), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (char32_t cp : QString::fromUtf8(f.readAll()).toUcs4())
      if (cp > 0x20 && cp != 0x7F && cp != 0x3000 && cp != 0xFEFF && !QChar::isSpace(cp)) seen.insert(cp);
  }
  return {seen.begin(), seen.end()};
}

// Draws one character black on white, centred in a square, and returns the
// image.
QImage Draw(const QFont& font, char32_t cp) {
  QImage im(48, 48, QImage::Format_RGB32);
  im.fill(Qt::white);
  QPainter p(&im);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(im.rect(), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
  p.end();
  return im;
}

int Ink(const QImage& im) {
  int n = 0;
  for (int y = 0; y < im.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(im.constScanLine(y));
    for (int x = 0; x < im.width(); ++x)
      if (qGray(line[x]) < 160) ++n;
  }
  return n;
}

QString Hex(char32_t cp) { return QStringLiteral("U+%1").arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0')).toUpper(); }

// The characters of `cps` that `font` draws as nothing or as the box of a
// character no font has.
QStringList Undrawn(const QFont& font, const std::vector<char32_t>& cps) {
  // A private-use character no font of the suite has: what Qt draws for a
  // missing glyph.
  const QImage missing = Draw(font, 0x10FFFD);
  QStringList bad;
  for (char32_t cp : cps) {
    const QImage im = Draw(font, cp);
    if (Ink(im) == 0)
      bad << QStringLiteral("%1 %2 blank").arg(Hex(cp), QString::fromUcs4(&cp, 1));
    else if (im == missing)
      bad << QStringLiteral("%1 %2 missing").arg(Hex(cp), QString::fromUcs4(&cp, 1));
  }
  return bad;
}

QFont Sized(QFont f) {
  f.setPixelSize(32);
  return f;
}

}  // namespace

class FontsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { ui::SetupFonts(); }

  void gb2312SetComesThroughTheConverter() {
    const Gb2312 set = Gb2312Set();
    // 682 symbols (less the ideographic space) and 6763 hanzi.
    QCOMPARE(int(set.symbols.size()), 681);
    QCOMPARE(int(set.hanzi.size()), 6763);
    for (const auto* part : {&set.symbols, &set.hanzi})
      for (char32_t cp : *part) QVERIFY(cp != 0xFFFD);
  }

  // The application font and the fonts the windows ask for by name, which
  // the programs map onto it.
  void everyCharacterIsDrawn_data() {
    QTest::addColumn<QString>("family");
    QTest::newRow("application font") << QString();
    QTest::newRow("宋体") << QStringLiteral("宋体");
    QTest::newRow("MS Sans Serif") << QStringLiteral("MS Sans Serif");
    QTest::newRow("新宋体") << QStringLiteral("新宋体");
  }

  void everyCharacterIsDrawn() {
    QFETCH(QString, family);
    QFont font = QApplication::font();
    if (!family.isEmpty()) font = QFont(family);
    font = Sized(font);
    const Gb2312 set = Gb2312Set();
    struct Group {
      const char* name;
      std::vector<char32_t> cps;
    };
    const Group groups[] = {{"extras", Extras()},
                            {"sample content", SampleCharacters()},
                            {"GB 2312 symbols", set.symbols},
                            {"GB 2312 hanzi", set.hanzi}};
    QStringList failures;
    for (const Group& g : groups) {
      QVERIFY(!g.cps.empty());
      const QStringList bad = Undrawn(font, g.cps);
      if (!bad.isEmpty())
        failures << QStringLiteral("%1: %2 of %3 not drawn: %4")
                        .arg(QLatin1String(g.name))
                        .arg(bad.size())
                        .arg(g.cps.size())
                        .arg(bad.mid(0, 40).join(QStringLiteral(", ")));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
  }

  // In the fixed-pitch Song face every text is as wide as its GBK bytes:
  // columns padded by byte counts line up on screen and on paper.
  void fixedSongIsAsWideAsItsBytes() {
    QFont font(QStringLiteral("新宋体"));
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    QVERIFY(cell > 0);
    const QString texts[] = {QStringLiteral(" "), QStringLiteral("i"), QStringLiteral("M1.1"),
                             QStringLiteral("螺纹代号"), QStringLiteral("应力截面积 As"),
                             QStringLiteral("普通螺纹基本尺寸（粗牙）"), QStringLiteral("d2=D2-0.649519P"),
                             QStringLiteral("------")};
    for (const QString& t : texts) {
      const int bytes = static_cast<int>(text::FromQ(t).size());
      QVERIFY2(metrics.horizontalAdvance(t) == bytes * cell,
               qPrintable(QStringLiteral("%1: %2 pixels for %3 bytes of %4")
                              .arg(t)
                              .arg(metrics.horizontalAdvance(t))
                              .arg(bytes)
                              .arg(cell)));
    }
  }
};

int RunFontsTest(int argc, char** argv) {
  FontsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fonts_test.moc"
