// Printing over Qt PrintSupport, which spools through CUPS on Linux: the
// printers the system has, the printer a program prints on, the printer
// setup and print dialogs, a picture drawn into a rectangle of printer dots,
// and plain text lines on numbered pages.
//
// Coordinates on a page are printer dots from the top left corner of the
// printable area, as the printer's own canvas counts them. Every job is
// checked before it starts and after it is spooled; what went wrong comes
// back as an Outcome with a message for the user, never a message box: the
// window that asked shows it.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/print/layout.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace print {

// The name of the printer a program starts with: the system's default, or
// its first printer when it names no default; empty when it has none.
QString DefaultPrinterName();

// Whether the system has at least one printer.
bool HasPrinter();

// The printer a program prints on: one per program, kept by the top window
// above `window` and created on first use for the printer `name`, or for
// DefaultPrinterName() when `name` is empty. It prints at the resolution of the printer's driver, so that a
// dot is one of the printer's own (Qt's 1200 dpi when the driver does not
// say). The setup and print dialogs change it for later jobs.
QPrinter& ProgramPrinter(QWidget* window, const QString& name);

// The printer setup dialog ("打印机设置"): the printer, its paper size and
// the orientation. Returns true and changes `printer` on OK.
bool SetupPrinter(QWidget* parent, QPrinter& printer);

// The print dialog ("打印"), with the number of copies. Returns true on OK;
// `copies` is then the number asked for (at least 1), and the printer is
// left to print a single copy of what it is given, so that the caller
// decides how copies are laid out.
bool AskPrint(QWidget* parent, QPrinter& printer, int& copies);

enum class Status {
  Printed,         // the job was handed to the printer (or written to the file)
  NothingToPrint,  // no lines: no job was started
  BadPicture,      // the picture is empty or does not fit its rectangle: no job
  PrinterGone,     // the printer no longer exists: no job
  Refused,         // the printer refused the job, or the spooler could not be reached
  Failed,          // the job could not be started (no job), or not finished
};

struct Outcome {
  Status status = Status::Printed;
  QString message;  // for the user; empty when printed
  bool ok() const { return status == Status::Printed; }
};

// Why `picture` cannot be printed into `dots` (BadPicture: it is empty, did
// not decode, or `dots` is empty); Printed when it can.
Outcome CheckPicture(const QImage& picture, const Rect& dots);

// Prints `picture` stretched into `dots`, once per copy, each copy on a
// page of its own, in one job named `docName`.
Outcome PrintPicture(QPrinter& printer, const QImage& picture, const Rect& dots, int copies,
                     const QString& docName);

// Prints GBK text lines, one printed line per line (what does not fit the
// width is cut off), in `font` (a font sized in screen pixels is printed at
// the same size on paper), on pages with margins and a page number footer,
// in one job named `docName`; `copies` times, each copy complete and in
// order. The plain-text output of every window that prints a list.
Outcome PrintLines(QPrinter& printer, const std::vector<std::string>& gbkLines, const QFont& font,
                   const QString& docName, int copies = 1);

// The page layout PrintLines uses for `font` on `printer`.
TextPageLayout TextLayoutFor(QPrinter& printer, const QFont& font);

// The font as it is printed: a pixel size becomes the point size that has
// the same size on paper as on a 96 dpi screen.
QFont PrinterFont(const QFont& font);

// --- documents of tables, text and pictures

// What a window shows, printed as one job: its parts in order, each
// starting on a page of its own, within the margins of the plain-text
// pages, every page with the footer "第 n 页，共 m 页" counted over the
// whole document and, at the footer's left, the document's title (the
// topic's name), so that a loose page still says what it shows.
class Document {
 public:
  void SetTitle(const QString& title) { title_ = title; }
  const QString& title() const { return title_; }
  // A table with its title rows repeated at the top of every page; columns
  // wider together than the page are continued or scaled (layout.h).
  void AddTable(TableText table, TableFit fit);
  // Text in lines and paragraphs, each line wrapped at the page's width.
  void AddText(const QString& text);
  // A picture scaled to the page keeping its proportions.
  void AddPicture(const QImage& picture);
  bool empty() const { return parts_.empty(); }

  struct Part {
    enum class Kind { Table, Text, Picture } kind = Kind::Text;
    TableText table;
    TableFit fit = TableFit::ContinueColumns;
    QString text;
    QImage picture;
  };
  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
  QString title_;
};

// How a table lies on the pages of `device` in `font`: the grid's
// character widths in the printed font, widened where a column's own
// (last) title part is wider, and a row as high as a line of the font.
TableSpec TableSpecFor(QPagedPaintDevice& device, const TableText& table, TableFit fit, const QFont& font);

// Draws every page of the document with a painter already begun on
// `device` (a printer, the print preview's printer, a PDF writer), each
// page after the first on a new page; the number of pages drawn, -1 when a
// new page could not be started.
int DrawDocument(QPainter& painter, QPagedPaintDevice& device, const Document& document, const QFont& font);

// Prints the document in one job named `docName`, `copies` times, each copy
// complete and in order. NothingToPrint for an empty document, BadPicture
// (no job) for a picture that is empty or did not decode.
Outcome PrintDocument(QPrinter& printer, const Document& document, const QFont& font, const QString& docName,
                      int copies = 1);

// Writes the document as a PDF file in the printer's paper and
// orientation, replacing `file` only once it is complete.
Outcome WriteDocumentPdf(const QPrinter& printer, const Document& document, const QFont& font,
                         const QString& docName, const QString& file);

// A job that something else draws on the printer (a page view prints its
// own pages): the printer is checked before and the spooler's answer after,
// as for every other job. `run` prints and says whether it could.
Outcome PrintWith(QPrinter& printer, const QString& docName, const std::function<bool(QPrinter&)>& run);

}  // namespace print
