// The calculator's secondary windows, created at start-up after the main
// window and shown on demand. Most of them are filled in by the formula
// authoring, record and printing windows; here they exist with their names
// so that the program's windows are all there from the start.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calvex/jsform1.h"
#include "platform/print/layout.h"
#include "platform/web/pageview.h"

namespace calvex {

// A window with its class's form name as object name.
class FormShell : public QDialog {
 public:
  FormShell(const char* formName, const QString& caption, QWidget* parent)
      : QDialog(parent) {
    setObjectName(QString::fromLatin1(formName));
    setWindowTitle(caption);
  }
};

#define CALVEX_FORM(ClassName, formName, caption)                                   \
  class ClassName : public FormShell {                                             \
   public:                                                                         \
    explicit ClassName(QWidget* parent) : FormShell(formName, caption, parent) {}  \
  };


#undef CALVEX_FORM

// The enlarged picture of the data area: on each activation it loads the
// current picture path (with ".wh" appended) of the main window; a double
// click on the picture closes it.
class Tftupian : public FormShell {
 public:
  Tftupian(QWidget* parent);
  PictureBox* Image1;
  // The picture file shown on activation; empty shows nothing new.
  std::function<std::filesystem::path()> pictureFile;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool closeOnRelease_ = false;  // a double click waits for its release
};

// The memo of a data-table cell, read only.
class Tfrmmemo : public FormShell {
 public:
  explicit Tfrmmemo(QWidget* parent);
  QPlainTextEdit* DBMemo1;
  void Bind(const QString& text) { DBMemo1->setPlainText(text); }
  void Unbind() { DBMemo1->clear(); }
};

// The picture of a graphic field of the data table, at its own size.
class Tfrmgraphic : public FormShell {
 public:
  explicit Tfrmgraphic(QWidget* parent);
  PictureBox* DBImage1;
  void Bind(const QImage& picture) { DBImage1->SetPicture(picture); }
  void Unbind() { DBImage1->SetPicture(QImage()); }
};

// A bitmap named in a data cell, stretched, with its full path as caption;
// its printer setup, and the print window for printing it.
class Tfrmshowbmp : public FormShell {
 public:
  explicit Tfrmshowbmp(QWidget* parent);
  PictureBox* Imgbmp;
  QPushButton *Bitbtn1, *btnprintset, *Bitbtn2;
  // The printer name the program started with; empty when there is none.
  std::function<QString()> printerName;
  void LayoutWindow();
  void btnprintsetClick();  // "打印机设置"
  void Bitbtn2Click();      // "打印预览"

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

// The image area of the print window: the printer's page and the picture on
// it at the print scale, each given in the area's own pixels.
class PreviewArea : public QWidget {
 public:
  explicit PreviewArea(QWidget* parent);
  void Show(const QImage& picture, const print::Rect& page, const print::Rect& pictureRect);
  const print::Rect& PageRect() const { return page_; }  // empty without a printer
  const print::Rect& PictureRect() const { return pictureRect_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage picture_;
  print::Rect page_, pictureRect_;
};

// The print window of the picture window, shown modally by "打印预览": the
// picture as it will be printed, at the print scale s, which is recomputed
// whenever the window is shown or resized; "打印" prints it.
class Tfrmpreview : public FormShell {
 public:
  explicit Tfrmpreview(QWidget* parent);
  QToolBar* ToolBar1;
  QToolButton *btnprint, *btncancel;
  PreviewArea* imgpreview;
  double scale = 1.0;                 // the print scale s
  Tfrmshowbmp* source = nullptr;      // the picture window whose picture is printed
  std::function<QString()> printerName;  // as Tfrmshowbmp's
  void LayoutWindow();  // the scale and the image area
  void btnprintClick();
  void btncancelClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

// The page window: a formula's page (display states 3, 4, 6) or the picture
// of its fifth column (state 5), over the main window's data area or left
// column, without modality and above the main window. What it shows comes
// from the session's last choice.
class TForm2 : public FormShell {
 public:
  explicit TForm2(TjsForm1* main);
  QWidget* Panel1;  // the web panel
  web::PageView* WebBrowser1;
  QWidget* Panel2;  // the picture panel
  PictureBox* Image1;
  // The page last asked for (empty when none was), for the window's users.
  std::filesystem::path pagePath;
  // The show action: places, fills and shows the window.
  void FormShow();
  // Shows a page of the program's own (its help) over the data area, with
  // the given caption.
  void ShowPage(const std::filesystem::path& page, const QString& caption);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  TjsForm1* main_;
};

// All windows of the program, created in start-up order: the main window
// first, then the others (owned by it).
struct ProgramWindows {
  std::unique_ptr<TjsForm1> jsForm1;
  std::vector<QWidget*> others;  // in creation order

  // Creates them; throws what the main window's creation throws.
  static ProgramWindows Create(const std::filesystem::path& appFolder);
};

}  // namespace calvex
