/*
 * Prints plain lines, pictures and mixed documents on a Qt printer backed by CUPS, and writes
 * documents to PDF. Each print entry point keeps one order: check the input, ask the spooler
 * whether the destination exists (which also clears libcups' last error), set the document name
 * and a copy count of 1, begin a painter, draw every copy itself with newPage between copies, end
 * the painter, then read libcups' last error as the job's answer. ProgramPrinter keeps one
 * QPrinter per top-level window in a named child object, and UsePrinter sets it to the driver's
 * resolution. DrawDocument, shared by printing and PDF export, first builds every page as a
 * closure so each footer can name the total.
 */
#include "platform/print/print.h"

#include <cups/cups.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "platform/text/qtext.h"

namespace print {
namespace {

// The printer of a program, kept by its top window.
class PrinterHolder : public QObject {
 public:
  // The object name is what ProgramPrinter searches for; the top window, as parent, owns the
  // holder and so keeps the printer for its own lifetime.
  explicit PrinterHolder(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kName)); }
  static constexpr const char* kName = "print::ProgramPrinter";
  QPrinter printer{QPrinter::HighResolution};
};

QString Quoted(const QString& name) { return QStringLiteral("“") + name + QStringLiteral("”"); }

// The queue name without a CUPS instance ("queue/instance").
QByteArray QueueName(const QString& printerName) { return printerName.section(QLatin1Char('/'), 0, 0).toLocal8Bit(); }

// Only native output with no output file goes to the spooler; for file or PDF output
// CheckDestination and SpoolAnswer return nothing and the spooler is never asked.
bool Spooled(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();
}

// A printer that cannot take a job now: gone, or the spooler not reachable.
// Asking the spooler also clears its last error, so that what it reports
// after the job is the job's own answer.
std::optional<Outcome> CheckDestination(const QPrinter& printer) {
  if (!Spooled(printer)) return std::nullopt;
  const QString name = printer.printerName();
  // An empty name is answered without asking CUPS at all.
  if (name.isEmpty()) return Outcome{Status::PrinterGone, QStringLiteral("没有选定打印机，没有打印。")};
  const QByteArray queue = QueueName(name);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr);
  if (dest) {
    // Found: the destination is freed and nothing is reported; this successful lookup is also what
    // leaves the last error clear for SpoolAnswer.
    cupsFreeDests(1, dest);
    return std::nullopt;
  }
  const ipp_status_t status = cupsLastError();
  // A failed lookup that still carries a success status, or an explicit not-found, means the
  // spooler answered but has no such queue; any other status is taken as the spooler being
  // unreachable.
  if (status == IPP_STATUS_ERROR_NOT_FOUND || status <= IPP_STATUS_OK_EVENTS_COMPLETE)
    return Outcome{Status::PrinterGone, QStringLiteral("打印机") + Quoted(name) + QStringLiteral("已不存在，没有打印。")};
  // The libcups error string is appended so the reason reaches the user.
  return Outcome{Status::Refused, QStringLiteral("无法连接打印服务，没有打印：") + QString::fromLocal8Bit(cupsLastErrorString())};
}

// What the spooler answered to the job just handed to it. Qt's CUPS engine
// hands the finished document to the spooler when the painter ends and
// keeps no answer; libcups keeps the last answer of each thread, which is
// the job's, CheckDestination having cleared it before.
std::optional<Outcome> SpoolAnswer(const QPrinter& printer) {
  if (!Spooled(printer)) return std::nullopt;
  const ipp_status_t status = cupsLastError();
  // Any status up to the last success code counts as the job being accepted.
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
  const QString name = printer.printerName();
  const QString reason = QString::fromLocal8Bit(cupsLastErrorString());
  // Not-found after the job means the queue vanished in between; anything else is a refusal
  // carrying the spooler's reason.
  if (status == IPP_STATUS_ERROR_NOT_FOUND)
    return Outcome{Status::PrinterGone, QStringLiteral("打印机") + Quoted(name) + QStringLiteral("已不存在，没有打印。")};
  return Outcome{Status::Refused, QStringLiteral("打印机") + Quoted(name) + QStringLiteral("拒绝了打印作业：") + reason};
}

// The resolution the printer's driver prints at by default, in dots per
// inch; 0 when the spooler does not say.
int DriverResolution(const QString& printerName) {
  const QByteArray queue = QueueName(printerName);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr);
  if (!dest) return 0;
  int dpi = 0;
  // When the destination info cannot be copied, dpi stays 0 and the caller keeps its current
  // resolution.
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    if (ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = ippGetResolution(attr, 0, &y, &units);
      // Only the horizontal value is used; a per-centimetre answer is converted, e.g. 118 dots/cm
      // × 2.54 = 299.72, rounded to 300 dpi.
      dpi = units == IPP_RES_PER_CM ? RoundToInt(x * 2.54) : x;
    }
    cupsFreeDestInfo(info);
  }
  // The destination is freed on every path past the lookup, after its info has been released.
  cupsFreeDests(1, dest);
  return dpi;
}

// Prints on `name` from now on, at its driver's resolution, so that a dot
// is one of the printer's own.
void UsePrinter(QPrinter& printer, const QString& name) {
  printer.setPrinterName(name);
  // PDF and other non-native outputs keep the resolution they already have.
  if (printer.outputFormat() != QPrinter::NativeFormat) return;
  // A driver that reports no resolution (0) leaves the printer's resolution unchanged.
  if (const int dpi = DriverResolution(name); dpi > 0) printer.setResolution(dpi);
}

Outcome CannotStart(const QPrinter& printer) {
  // The message names the output file for file output and the printer for spooled output.
  if (!Spooled(printer))
    return {Status::Failed, QStringLiteral("无法写入文件") + Quoted(printer.outputFileName()) + QStringLiteral("，没有打印。")};
  return {Status::Failed, QStringLiteral("打印机") + Quoted(printer.printerName()) + QStringLiteral("无法开始打印作业。")};
}

// A page that cannot be started ends the job where it is: Qt cannot
// withdraw a document once drawing has begun. Everything that can be found
// wrong is checked before that.
Outcome Unfinished(QPainter& painter) {
  // Ending the painter closes the partial document; the caller then returns Failed instead of
  // continuing.
  painter.end();
  return {Status::Failed, QStringLiteral("打印中途出错，打印作业不完整。")};
}

// The plain-text page layout on any paged device (a printer, a PDF writer).
TextPageLayout TextLayoutOn(QPagedPaintDevice& device, const QFont& font) {
  const int dpi = device.logicalDpiX();
  const QFontMetrics metrics(PrinterFont(font), &device);
  // Both rectangles are taken at the device's horizontal logical dpi, so paper and printable area
  // share one unit.
  const QRect paper = device.pageLayout().fullRectPixels(dpi);
  const QRect printable = device.pageLayout().paintRectPixels(dpi);
  TextPageSpec spec;
  spec.paperWidth = paper.width();
  spec.paperHeight = paper.height();
  // Rect holds exclusive right and bottom edges, so they are built from left + width rather than
  // QRect::right(), which is one less.
  spec.printable = {printable.left(), printable.top(), printable.left() + printable.width(),
                    printable.top() + printable.height()};
  spec.dotsPerInchX = device.logicalDpiX();
  spec.dotsPerInchY = device.logicalDpiY();
  // Line height comes from the printer font measured on the device itself, in device dots.
  spec.lineHeight = metrics.lineSpacing();
  return LayOutTextPage(spec);
}

// --- the printer setup dialog

class SetupDialog : public QDialog {
 public:
  SetupDialog(QWidget* parent, QPrinter& printer) : QDialog(parent), printer_(printer) {
    setObjectName(QStringLiteral("PrinterSetupDialog"));
    setWindowTitle(QStringLiteral("打印机设置"));
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printers"));
    papers_ = new QComboBox(this);
    papers_->setObjectName(QStringLiteral("papers"));
    portrait_ = new QRadioButton(QStringLiteral("纵向"), this);
    portrait_->setObjectName(QStringLiteral("portrait"));
    landscape_ = new QRadioButton(QStringLiteral("横向"), this);
    landscape_->setObjectName(QStringLiteral("landscape"));
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("打印机:"), printers_);
    form->addRow(QStringLiteral("纸张:"), papers_);
    form->addRow(QStringLiteral("方向:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The printer list is filled and selected before the change signal is connected, so these
    // steps do not trigger a paper refill.
    printers_->addItems(QPrinterInfo::availablePrinterNames());
    // A current printer missing from the list gives -1 from findText, and the first entry is
    // chosen instead.
    printers_->setCurrentIndex(std::max(0, printers_->findText(printer.printerName())));
    FillPapers(printer.pageLayout().pageSize());
    // Choosing another printer refills the papers, keeping the paper chosen so far when the new
    // printer offers it.
    connect(printers_, &QComboBox::currentIndexChanged, this, [this] { FillPapers(CurrentPaper()); });
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
  }

  void accept() override {
    const QString name = printers_->currentText();
    // The printer is only switched, and its driver resolution reapplied, when a different
    // non-empty name was picked.
    if (!name.isEmpty() && name != printer_.printerName()) UsePrinter(printer_, name);
    const QPageSize paper = CurrentPaper();
    // An invalid paper, as when the list is empty, leaves the printer's page size as it was.
    if (paper.isValid()) printer_.setPageSize(paper);
    printer_.setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    QDialog::accept();
  }

 private:
  QPageSize CurrentPaper() const {
    const int i = papers_->currentIndex();
    // Any index outside sizes_, including -1 for an empty combo, yields an invalid QPageSize.
    return i >= 0 && i < static_cast<int>(sizes_.size()) ? sizes_[static_cast<std::size_t>(i)] : QPageSize();
  }

  // The paper sizes of the chosen printer, keeping `keep` when it has it.
  void FillPapers(const QPageSize& keep) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printers_->currentText());
    const QList<QPageSize> sizes = info.supportedPageSizes();
    // sizes_ stays parallel to the combo's items: item i shows sizes_[i].
    sizes_.assign(sizes.begin(), sizes.end());
    papers_->clear();
    int current = -1;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
      papers_->addItem(sizes_[i].name());
      // Every equivalent size overwrites current, so the last match in the list is selected.
      if (keep.isValid() && sizes_[i].isEquivalentTo(keep)) current = static_cast<int>(i);
    }
    if (current < 0) {
      // Without a match the printer's default size is tried, taking its first match.
      const QPageSize fallback = info.defaultPageSize();
      for (std::size_t i = 0; i < sizes_.size() && current < 0; ++i)
        if (sizes_[i].isEquivalentTo(fallback)) current = static_cast<int>(i);
    }
    // With neither match the first entry is selected.
    papers_->setCurrentIndex(std::max(0, current));
  }

  QPrinter& printer_;
  QComboBox *printers_, *papers_;
  QRadioButton *portrait_, *landscape_;
  std::vector<QPageSize> sizes_;
};

}  // namespace

QString DefaultPrinterName() {
  std::vector<std::string> available;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) available.push_back(name.toStdString());
  // Returns the system default when it is among the available printers, else the first available
  // one, else an empty name.
  return QString::fromStdString(ChoosePrinter(QPrinterInfo::defaultPrinterName().toStdString(), available));
}

bool HasPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

QPrinter& ProgramPrinter(QWidget* window, const QString& name) {
  QObject* top = window;
  while (top->parent()) top = top->parent();
  auto* holder = static_cast<PrinterHolder*>(
      top->findChild<QObject*>(QLatin1String(PrinterHolder::kName), Qt::FindDirectChildrenOnly));
  if (!holder) {
    holder = new PrinterHolder(top);
    // The name is used only when the holder is first created; later calls return the existing
    // printer whatever name they pass.
    const QString use = name.isEmpty() ? DefaultPrinterName() : name;
    if (!use.isEmpty()) UsePrinter(holder->printer, use);
  }
  return holder->printer;
}

bool SetupPrinter(QWidget* parent, QPrinter& printer) {
  SetupDialog dialog(parent, printer);
  // The dialog writes into the printer only when accepted, in its accept().
  return dialog.exec() == QDialog::Accepted;
}

bool AskPrint(QWidget* parent, QPrinter& printer, int& copies) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("打印"));
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies |
                    QAbstractPrintDialog::PrintShowPageSize);
  // The name before the dialog is kept to see whether the user switched printers in it.
  const QString before = printer.printerName();
  if (dialog.exec() != QDialog::Accepted) return false;
  // A printer switched inside the dialog gets its driver resolution; file output keeps its own.
  if (Spooled(printer) && printer.printerName() != before) UsePrinter(printer, printer.printerName());
  copies = std::max(1, printer.copyCount());
  // Copies are moved out of the printer into `copies` (at least 1) and the printer reset to 1,
  // because callers draw each copy as separate pages.
  printer.setCopyCount(1);
  return true;
}

QFont PrinterFont(const QFont& font) {
  QFont f = font;
  // Pixel-sized fonts are converted to points so they scale with the device; e.g. 16 px becomes 12
  // pt. Point-sized fonts pass through unchanged.
  if (font.pixelSize() > 0) f.setPointSizeF(PixelsToPoints(font.pixelSize()));
  return f;
}

TextPageLayout TextLayoutFor(QPrinter& printer, const QFont& font) { return TextLayoutOn(printer, font); }

Outcome CheckPicture(const QImage& picture, const Rect& dots) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
    return {Status::BadPicture, QStringLiteral("图片是空的或无法解码，没有打印。")};
  // Even a valid picture is refused when its target rectangle has no area.
  if (dots.empty()) return {Status::BadPicture, QStringLiteral("图片的打印区域是空的，没有打印。")};
  return {};
}

Outcome PrintPicture(QPrinter& printer, const QImage& picture, const Rect& dots, int copies,
                     const QString& docName) {
  if (Outcome bad = CheckPicture(picture, dots); !bad.ok()) return bad;
  // Every check runs before the painter begins, since once drawing starts the job can no longer be
  // withdrawn.
  if (auto refused = CheckDestination(printer)) return *refused;
  printer.setDocName(docName);
  printer.setCopyCount(1);
  QPainter painter;
  if (!painter.begin(&printer)) return CannotStart(printer);
  const QRect target(dots.left, dots.top, dots.width(), dots.height());
  // A copy count of 0 or less still prints one copy; newPage is called only between copies.
  for (int copy = 0; copy < std::max(1, copies); ++copy) {
    if (copy > 0 && !printer.newPage()) return Unfinished(painter);
    painter.drawImage(target, picture);
  }
  painter.end();
  if (auto refused = SpoolAnswer(printer)) return *refused;
  return {};
}

Outcome PrintLines(QPrinter& printer, const std::vector<std::string>& gbkLines, const QFont& font,
                   const QString& docName, int copies) {
  if (gbkLines.empty()) return {Status::NothingToPrint, QStringLiteral("没有可打印的内容。")};
  if (auto refused = CheckDestination(printer)) return *refused;
  printer.setDocName(docName);
  printer.setCopyCount(1);
  const TextPageLayout layout = TextLayoutFor(printer, font);
  // Each page gets at least one line even when the layout fits none.
  const std::vector<PageLines> pages = BreakIntoPages(gbkLines.size(), layout.linesPerPage);
  QPainter painter;
  if (!painter.begin(&printer)) return CannotStart(printer);
  painter.setFont(PrinterFont(font));
  const int lineHeight = layout.lineHeight;
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs;
  // Tracks the very first page across all copies so newPage comes before every other page.
  bool first = true;
  for (int copy = 0; copy < std::max(1, copies); ++copy) {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      if (!first && !printer.newPage()) return Unfinished(painter);
      first = false;
      for (std::size_t i = 0; i < pages[p].count; ++i) {
        std::string line = gbkLines[pages[p].first + i];
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        const QRect row(layout.body.left, layout.body.top + static_cast<int>(i) * lineHeight,
                        layout.body.width(), lineHeight);
        painter.drawText(row, flags, text::ToQ(line));
      }
      const QRect footer(layout.footer.left, layout.footer.top, layout.footer.width(), layout.footer.height());
      // Footer numbering restarts with each copy, e.g. two copies of three pages print 1 to 3 of 3
      // twice.
      painter.drawText(footer, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                       text::ToQ(PageFooter(static_cast<int>(p) + 1, static_cast<int>(pages.size()))));
    }
  }
  painter.end();
  if (auto refused = SpoolAnswer(printer)) return *refused;
  return {};
}

// --- documents

void Document::AddTable(TableText table, TableFit fit) {
  Part part;
  part.kind = Part::Kind::Table;
  part.table = std::move(table);
  part.fit = fit;
  // Parts are kept in the order added; DrawDocument turns each into its own pages in that order.
  parts_.push_back(std::move(part));
}

void Document::AddText(const QString& text) {
  Part part;
  part.kind = Part::Kind::Text;
  part.text = text;
  parts_.push_back(std::move(part));
}

void Document::AddPicture(const QImage& picture) {
  Part part;
  part.kind = Part::Kind::Picture;
  part.picture = picture;
  parts_.push_back(std::move(part));
}

namespace {

// A gap around the text of a cell: 3 screen pixels on each side.
int CellPadding(const QPaintDevice& device) { return RoundToInt(6.0 * device.logicalDpiX() / 96.0); }

// The lines of a text, each paragraph wrapped at `width` dots.
QStringList WrapText(const QString& text, const QFont& font, QPaintDevice& device, int width) {
  QStringList lines;
  QString all = text;
  // Carriage returns are removed so CRLF text splits on LF exactly like LF text.
  all.remove(QLatin1Char('\r'));
  for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
    if (paragraph.isEmpty()) {
      // An empty paragraph still keeps its blank line.
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, font, &device);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // Each laid-out line, broken at `width` dots, is taken back out of the paragraph as plain
      // text.
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.pop_back();
  // Trailing blank lines have been dropped, so an all-blank text yields no lines and, through
  // BreakIntoPages, no pages.
  return lines;
}

void DrawTablePage(QPainter& painter, const TableText& table, const TableSpec& spec, const TableLayout& layout,
                   const TablePage& page, int padding) {
  const ColumnBand& band = layout.bands[page.band];
  const std::vector<std::size_t> columns = band.columns();
  // x[k] is the left edge of the k-th drawn column in unscaled table dots; it has one more entry
  // than columns.
  std::vector<int> x{0};
  for (std::size_t c : columns) x.push_back(x.back() + spec.columnWidths[c]);
  const int h = spec.rowHeight;
  painter.save();
  painter.translate(spec.body.left, spec.body.top);
  // Translating before scaling keeps the body's corner in device dots while cells shrink, e.g. at
  // 0.5 an 800-dot column draws 400 wide.
  painter.scale(layout.scale, layout.scale);
  // A zero-width pen stays one device pixel wide whatever the scale.
  painter.setPen(QPen(Qt::black, 0));
  // The title rows.
  for (const TitleCell& cell : TitleCells(table.titles, band, spec.titleLevels)) {
    const std::size_t first = cell.firstColumn;
    // A title cell's firstColumn counts positions within the band, not table columns, so it
    // indexes x directly.
    const QRect r(x[first], cell.level * h, x[first + cell.columnCount] - x[first], cell.levelCount * h);
    painter.fillRect(r, QColor(232, 232, 232));
    painter.drawRect(r);
    const QRect inner = r.adjusted(padding / 2, 0, -padding / 2, 0);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text::ToQ(cell.text), Qt::ElideRight, inner.width()));
  }
  // The rows.
  const int top = spec.titleLevels * h;
  for (std::size_t i = 0; i < page.rowCount; ++i) {
    const std::size_t row = page.firstRow + i;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::size_t c = columns[k];
      const QRect r(x[k], top + static_cast<int>(i) * h, x[k + 1] - x[k], h);
      painter.drawRect(r);
      // Columns marked numeric are right-aligned; columns past the numeric list align left.
      const bool right = c < table.numeric.size() && table.numeric[c];
      painter.drawText(r.adjusted(padding / 2, 0, -padding / 2, 0),
                       (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                       table.cell ? text::ToQ(table.cell(row, c)) : QString());
    }
  }
  painter.restore();
}

}  // namespace

TableSpec TableSpecFor(QPagedPaintDevice& device, const TableText& table, TableFit fit, const QFont& font) {
  const QFontMetrics metrics(PrinterFont(font), &device);
  const int padding = CellPadding(device);
  // The average width is held to at least 1 so a column never gets zero width.
  const int charWidth = std::max(1, metrics.averageCharWidth());
  TableSpec spec;
  // The table body uses the text page's body, so tables keep the same margins and footer line.
  spec.body = TextLayoutOn(device, font).body;
  // A column is as wide as the grid's, or as its own title when that is
  // wider: on paper no title is cut short.
  for (std::size_t c = 0; c < table.columns(); ++c) {
    // Grid widths are in characters, 6 when missing, e.g. 10 characters at 50 dots are 500 dots.
    const int grid = (c < table.widths.size() ? table.widths[c] : 6) * charWidth;
    // (with a little room: the painter's measure of the text differs from
    // this one by a few dots at some resolutions)
    const int title = RoundToInt(metrics.horizontalAdvance(text::ToQ(TitleParts(table.titles[c]).back())) * 1.05) + 2;
    // The cell padding is added on top of the wider of the two measures.
    spec.columnWidths.push_back(std::max(grid, title) + padding);
  }
  spec.titleLevels = TitleLevels(table.titles);
  // Each row is one font height plus the padding.
  spec.rowHeight = metrics.height() + padding;
  spec.rowCount = table.rows;
  spec.keyColumns = table.keyColumns;
  spec.fit = fit;
  return spec;
}

int DrawDocument(QPainter& painter, QPagedPaintDevice& device, const Document& document, const QFont& font) {
  const QFont printed = PrinterFont(font);
  painter.setFont(printed);
  const TextPageLayout text = TextLayoutOn(device, font);
  const int padding = CellPadding(device);
  // Every page as a drawing, so that the footer can count them all.
  std::vector<std::function<void()>> pages;
  std::vector<TableSpec> specs;
  std::vector<TableLayout> layouts;
  // Page closures hold references into specs and layouts, so both are reserved to the part count
  // and emplace_back never moves their elements.
  specs.reserve(document.parts().size());
  layouts.reserve(document.parts().size());
  for (const Document::Part& part : document.parts()) {
    switch (part.kind) {
      case Document::Part::Kind::Table: {
        const TableSpec& spec = specs.emplace_back(TableSpecFor(device, part.table, part.fit, font));
        const TableLayout& layout = layouts.emplace_back(LayOutTable(spec));
        for (const TablePage& page : layout.pages)
          pages.push_back([&painter, &part, &spec, &layout, page, padding] {
            DrawTablePage(painter, part.table, spec, layout, page, padding);
          });
        break;
      }
      case Document::Part::Kind::Text: {
        const QStringList lines = WrapText(part.text, printed, device, text.body.width());
        for (const PageLines& page : BreakIntoPages(static_cast<std::size_t>(lines.size()), text.linesPerPage))
          pages.push_back([&painter, &text, lines, page] {
            for (std::size_t i = 0; i < page.count; ++i)
              painter.drawText(QRect(text.body.left, text.body.top + static_cast<int>(i) * text.lineHeight,
                                     text.body.width(), text.lineHeight),
                               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                               lines.at(static_cast<qsizetype>(page.first + i)));
          });
        break;
      }
      case Document::Part::Kind::Picture: {
        const Rect area = text.body;
        // A picture takes one page, fitted to the whole text body.
        pages.push_back([&painter, &part, area] {
          const Rect r = FitPicture(area, part.picture.width(), part.picture.height());
          painter.save();
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          painter.drawImage(QRect(r.left, r.top, r.width(), r.height()), part.picture);
          painter.restore();
        });
        break;
      }
    }
  }
  const int total = static_cast<int>(pages.size());
  for (int p = 0; p < total; ++p) {
    // newPage is called before every page but the first; a failure returns -1 so callers can stop.
    if (p > 0 && !device.newPage()) return -1;
    pages[static_cast<std::size_t>(p)]();
    const QRect footer(text.footer.left, text.footer.top, text.footer.width(), text.footer.height());
    const QString number = text::ToQ(PageFooter(p + 1, total));
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, number);
    // The title keeps left of the centred page number, a character's height clear of it.
    const QFontMetrics metrics = painter.fontMetrics();
    // The title gets half of what the number leaves, minus one character height, e.g. (4000 − 600)
    // / 2 − 100 = 1600 dots.
    const int room = (footer.width() - metrics.horizontalAdvance(number)) / 2 - metrics.height();
    if (!document.title().isEmpty() && room > 0)
      painter.drawText(footer, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       metrics.elidedText(document.title(), Qt::ElideRight, room));
  }
  // Returns the page count, which is 0 when all parts produce no pages.
  return total;
}

namespace {

Outcome CheckDocument(const Document& document) {
  if (document.empty()) return {Status::NothingToPrint, QStringLiteral("没有可打印的内容。")};
  for (const Document::Part& part : document.parts())
    if (part.kind == Document::Part::Kind::Picture)
      if (Outcome bad = CheckPicture(part.picture, {0, 0, 1, 1}); !bad.ok()) return bad;
  return {};
}

}  // namespace

Outcome PrintDocument(QPrinter& printer, const Document& document, const QFont& font, const QString& docName,
                      int copies) {
  if (Outcome bad = CheckDocument(document); !bad.ok()) return bad;
  if (auto refused = CheckDestination(printer)) return *refused;
  printer.setDocName(docName);
  printer.setCopyCount(1);
  QPainter painter;
  if (!painter.begin(&printer)) return CannotStart(printer);
  // Each copy redraws the whole document, so page numbers restart with every copy.
  for (int copy = 0; copy < std::max(1, copies); ++copy) {
    if (copy > 0 && !printer.newPage()) return Unfinished(painter);
    if (DrawDocument(painter, printer, document, font) < 0) return Unfinished(painter);
  }
  painter.end();
  if (auto refused = SpoolAnswer(printer)) return *refused;
  return {};
}

Outcome WriteDocumentPdf(const QPrinter& printer, const Document& document, const QFont& font,
                         const QString& docName, const QString& file) {
  if (Outcome bad = CheckDocument(document); !bad.ok()) return bad;
  const Outcome cannotWrite{Status::Failed, QStringLiteral("无法写入文件") + Quoted(file) + QStringLiteral("，没有导出。")};
  // QSaveFile writes aside and replaces the target only on commit; every early return leaves the
  // target file untouched.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return cannotWrite;
  {
    QPdfWriter pdf(&out);
    pdf.setTitle(docName);
    pdf.setCreator(QStringLiteral("brevar"));
    // At least 300 dpi is used, with the printer's paper and orientation.
    pdf.setResolution(std::max(300, printer.resolution()));
    pdf.setPageLayout(printer.pageLayout());
    QPainter painter;
    if (!painter.begin(&pdf)) return cannotWrite;
    // The writer lives only within this block, so it is gone before the file is committed.
    const int pages = DrawDocument(painter, pdf, document, font);
    painter.end();
    if (pages < 0) return {Status::Failed, QStringLiteral("导出中途出错，没有导出。")};
  }
  if (!out.commit()) return cannotWrite;
  return {};
}

// `run` draws on the printer itself and returns false when it cannot start; the spooler checks
// before and after are the same as for the other jobs.
Outcome PrintWith(QPrinter& printer, const QString& docName, const std::function<bool(QPrinter&)>& run) {
  if (auto refused = CheckDestination(printer)) return *refused;
  printer.setDocName(docName);
  printer.setCopyCount(1);
  if (!run(printer)) return CannotStart(printer);
  if (auto refused = SpoolAnswer(printer)) return *refused;
  return {};
}

}  // namespace print
