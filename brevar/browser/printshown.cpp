// "打印..." (Ctrl+P) and "导出PDF..." of the main window: the session says
// what the topic on display prints (PlanPrint); this file turns its answer
// into a document of the print layer (the grid's table, the note, the
// pictures as shown) or hands a web page to the page view's own printing,
// and shows the preview whose buttons print or write the PDF file.
#include <QBoxLayout>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "brevar/browser/mainform.h"
#include "brevar/browser/printshown.h"
#include "platform/files/files.h"
#include "platform/print/print.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace {

// Builds the print preview dialog and the main window's print and PDF actions. NPrintClick and
// NExportPdfClick ask PlanPrintShown for a plan, which is stored in printPlan_. Painting the
// preview, printing and exporting all read that stored plan, so it has to be made before the
// preview opens. The preview's PaintPages, PrintPages and ExportPages callbacks lead back to
// PaintShown, PrintShown and ExportShown. A plan with a web page goes to WebBrowser's own
// printing, awaited through Wait; any other plan becomes a print::Document that ShownDocument
// assembles from the widgets on display.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs the event loop until `start`'s answer comes, as the page view
// prints and makes PDF documents in the background; `none` when no answer
// comes within a minute.
template <class Answer>
Answer Wait(const std::function<void(std::function<void(Answer)>)>& start, Answer none) {
  // The answer may come after the time is up: it then finds no loop.
  struct State {
    // Makes every answer after the first one be ignored.
    bool answered = false;
    Answer answer;
    // Becomes null on its own once the local loop is destroyed.
    QPointer<QEventLoop> loop;
  };
  // Shared so that the callback can still reach State after Wait has returned.
  auto state = std::make_shared<State>(State{false, none, nullptr});
  QEventLoop loop;
  state->loop = &loop;
  // `start` may answer at once; answered is then already true, and the loop below never runs.
  start([state](Answer a) {
    if (state->answered) return;
    state->answer = a;
    state->answered = true;
    if (state->loop) state->loop->quit();
  });
  if (!state->answered) {
    // The timer is parented to the loop, so it goes away with the loop; 60000 ms is the minute.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // From here on, a late answer records into State but has no loop to quit.
  state->loop = nullptr;
  return state->answered ? state->answer : none;
}

}  // namespace

// The layout holds the fit box, then a stretch at index 1, then the button row. MakePreviewWidget
// later replaces that stretch.
TfrmPrintPreview::TfrmPrintPreview(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPrintPreview");
  setWindowTitle(U("打印预览"));
  resize(820, 900);

  auto* fitBox = new QGroupBox(U("超出页宽的表格列"), this);
  Pan_fit = fitBox;
  Pan_fit->setObjectName("Pan_fit");
  RB_continue = new QRadioButton(U("续印在后面的页上"), fitBox);
  RB_continue->setObjectName("RB_continue");
  RB_scale = new QRadioButton(U("缩小到页宽"), fitBox);
  RB_scale->setObjectName("RB_scale");
  // With RB_continue checked, fit() returns ContinueColumns until the reader picks scaling.
  RB_continue->setChecked(true);
  auto* fitRow = new QHBoxLayout(fitBox);
  fitRow->addWidget(RB_continue);
  fitRow->addWidget(RB_scale);
  fitRow->addStretch();

  Label_pages = new QLabel(this);
  Label_pages->setObjectName("Label_pages");
  BtnPrint = new QPushButton(U("打印..."), this);
  BtnPrint->setObjectName("BtnPrint");
  BtnPdf = new QPushButton(U("导出PDF..."), this);
  BtnPdf->setObjectName("BtnPdf");
  BtnClose = new QPushButton(U("关闭"), this);
  BtnClose->setObjectName("BtnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Label_pages);
  buttons->addStretch();
  buttons->addWidget(BtnPrint);
  buttons->addWidget(BtnPdf);
  buttons->addWidget(BtnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pan_fit);
  layout->addStretch(1);
  layout->addLayout(buttons);
  for (QRadioButton* b : {RB_continue, RB_scale})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) Repaint();
    });
  connect(BtnPrint, &QPushButton::clicked, this, [this] {
    ui::Guarded([this] {
      // Nothing happens while the callback is unset.
      if (PrintPages) PrintPages(fit());
    });
  });
  connect(BtnPdf, &QPushButton::clicked, this, [this] {
    ui::Guarded([this] {
      if (ExportPages) ExportPages(fit());
    });
  });
  // Close rejects; PrintShown and ExportShown accept on success.
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

print::TableFit TfrmPrintPreview::fit() const {
  return RB_scale->isChecked() ? print::TableFit::ScaleToWidth : print::TableFit::ContinueColumns;
}

// The widget is made on the first Open with that call's printer. Later Opens reuse it, so it keeps
// drawing on the first printer.
void TfrmPrintPreview::MakePreviewWidget(QPrinter& printer) {
  PreviewWidget = new QPrintPreviewWidget(&printer, this);
  PreviewWidget->setObjectName("PreviewWidget");
  PreviewWidget->setZoomMode(QPrintPreviewWidget::FitToWidth);
  auto* box = static_cast<QVBoxLayout*>(layout());
  // takeAt returns the stretch item, which this dialog owns and deletes. The preview then takes
  // index 1 with stretch factor 1.
  delete box->takeAt(1);  // the stretch that held its place
  box->insertWidget(1, PreviewWidget, 1);
  connect(PreviewWidget, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
    ui::Guarded([&] {
      if (PaintPages && !PaintPages(p, fit())) Label_pages->setText(U("无法显示预览"));
    });
  });
  // Shows the page count after each rebuild of the preview.
  connect(PreviewWidget, &QPrintPreviewWidget::previewChanged, this,
          [this] { Label_pages->setText(U("共 %1 页").arg(PreviewWidget->pageCount())); });
}

void TfrmPrintPreview::Repaint() {
  // Before the first Open there is no widget, so toggling the fit only takes effect once a preview
  // exists.
  if (PreviewWidget) PreviewWidget->updatePreview();
}

void TfrmPrintPreview::Open(QPrinter& printer, const QString& title, bool hasTable, QPushButton* primary) {
  if (!PreviewWidget) MakePreviewWidget(printer);
  setWindowTitle(U("打印预览 - ") + title);
  // The table choice is shown only when the plan prints a table.
  Pan_fit->setVisible(hasTable);
  primary->setDefault(true);
  primary->setFocus();
  // Repaints before the modal loop, so a reused preview shows the current plan.
  Repaint();
  exec();
}

// ---------------------------------------------------------------- main window

void TfrmMain::BuildPrinting() {
  NPrint = new QAction(U("打印..."), this);
  NPrint->setObjectName("NPrint");
  NPrint->setShortcut(QKeySequence::Print);
  NExportPdf = new QAction(U("导出PDF..."), this);
  NExportPdf->setObjectName("NExportPdf");
  // In "文件", in a group of their own before "退出".
  const QList<QAction*> items = NFile->actions();
  // indexOf gives -1 when NExit is not in the menu; exit > 0 then fails and NExit is used.
  const qsizetype exit = items.indexOf(NExit);
  // If a separator precedes NExit, the items go before that separator, so that it keeps parting
  // them from NExit. For example, [Open, |, Exit] becomes [Open, |, Print, PDF, |, Exit] after the
  // separator added below.
  QAction* before = exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : NExit;
  NFile->insertAction(before, NPrint);
  NFile->insertAction(before, NExportPdf);
  NFile->insertSeparator(NPrint);
  connect(NPrint, &QAction::triggered, this, [this] { ui::Guarded([this] { NPrintClick(); }); });
  connect(NExportPdf, &QAction::triggered, this, [this] { ui::Guarded([this] { NExportPdfClick(); }); });

  // Made once; its callbacks capture this and always work on the current printPlan_.
  frmPrintPreview = new TfrmPrintPreview(this);
  frmPrintPreview->PaintPages = [this](QPrinter* printer, print::TableFit fit) { return PaintShown(*printer, fit); };
  frmPrintPreview->PrintPages = [this](print::TableFit fit) { PrintShown(fit); };
  frmPrintPreview->ExportPages = [this](print::TableFit fit) { ExportShown(fit); };
}

brevar::PrintPlan TfrmMain::PlanPrintShown() {
  // The note and the attached picture count when the lower panel shows
  // them.
  const bool lower = !Pan_M->isHidden();
  const bool note = lower && !Pan_fz->isHidden();
  // The attached picture counts only when Image1 is shown and holds a pixmap.
  const bool attached = lower && !Pan_pic->isHidden() && !Image1->isHidden() && !Image1->pixmap().isNull();
  // A hidden note is passed as empty text. The plan is kept for ShownDocument and the print steps.
  printPlan_ = session_.PlanPrint(note ? text::FromQ(DBMemo1->toPlainText()) : std::string(), attached);
  return printPlan_;
}

print::Document TfrmMain::ShownDocument(print::TableFit fit) const {
  print::Document document;
  document.SetTitle(text::ToQ(printPlan_.title));
  // Parts are added in plan order. Each picture is taken from the widget's pixmap at the time the
  // document is built.
  for (brevar::PrintPart part : printPlan_.parts) {
    switch (part) {
      case brevar::PrintPart::DataTable: document.AddTable(session_.PrintedTable(), fit); break;
      case brevar::PrintPart::Picture: document.AddPicture(imgPic->pixmap().toImage()); break;
      case brevar::PrintPart::Cover: document.AddPicture(img_cover->pixmap().toImage()); break;
      case brevar::PrintPart::Note: document.AddText(DBMemo1->toPlainText()); break;
      case brevar::PrintPart::AttachedPicture: document.AddPicture(Image1->pixmap().toImage()); break;
      case brevar::PrintPart::WebPage: break;  // the page view prints it
    }
  }
  return document;
}

bool TfrmMain::PaintShown(QPrinter& printer, print::TableFit fit) {
  if (printPlan_.has(brevar::PrintPart::WebPage))
    return Wait<bool>([&](std::function<void(bool)> done) { WebBrowser->Print(&printer, std::move(done)); }, false);
  const print::Document document = ShownDocument(fit);
  // An empty document reports failure, and the preview then says it cannot show anything.
  if (document.empty()) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // A negative result from DrawDocument means failure. Tables and text use DBview's font.
  const bool drawn = print::DrawDocument(painter, printer, document, DBview->font()) >= 0;
  painter.end();
  return drawn;
}

void TfrmMain::NPrintClick() {
  const brevar::PrintPlan plan = PlanPrintShown();
  // A plan with no parts shows its message, and no preview opens.
  if (plan.parts.empty()) return Say(plan.message);
  // The two menu items differ only in which button Enter presses.
  frmPrintPreview->Open(print::ProgramPrinter(this, QString()), text::ToQ(plan.title),
                        plan.has(brevar::PrintPart::DataTable), frmPrintPreview->BtnPrint);
}

void TfrmMain::NExportPdfClick() {
  const brevar::PrintPlan plan = PlanPrintShown();
  if (plan.parts.empty()) return Say(plan.message);
  frmPrintPreview->Open(print::ProgramPrinter(this, QString()), text::ToQ(plan.title),
                        plan.has(brevar::PrintPart::DataTable), frmPrintPreview->BtnPdf);
}

void TfrmMain::PrintShown(print::TableFit fit) {
  QPrinter& printer = print::ProgramPrinter(this, QString());
  int copies = 1;
  // Cancelling the print dialog returns and leaves the preview open.
  if (!print::AskPrint(frmPrintPreview, printer, copies)) return;
  const QString title = text::ToQ(printPlan_.title);
  print::Outcome o;
  if (printPlan_.has(brevar::PrintPart::WebPage)) {
    o = print::PrintWith(printer, title, [this, copies](QPrinter& p) {
      p.setCopyCount(copies);  // the spooler makes the copies of the page view's job
      return Wait<bool>([&](std::function<void(bool)> done) { WebBrowser->Print(&p, std::move(done)); }, false);
    });
  } else {
    // The copy count goes to PrintDocument; on the web path the printer carries it.
    o = print::PrintDocument(printer, ShownDocument(fit), DBview->font(), title, copies);
  }
  // NothingToPrint gives a notice and any other failure a warning. Success closes the preview.
  if (o.status == print::Status::NothingToPrint) ui::Notice(frmPrintPreview, o.message);
  else if (!o.ok()) ui::Warning(frmPrintPreview, o.message);
  else frmPrintPreview->accept();
}

void TfrmMain::ExportShown(print::TableFit fit) {
  // The dialog starts in the application folder with the plan's file name converted from GBK to
  // UTF-8.
  const QString start = QString::fromStdString((session_.appFolder() / text::GbkToUtf8(printPlan_.fileName)).string());
  const QString file = QFileDialog::getSaveFileName(frmPrintPreview, U("导出PDF"), start, U("PDF 文件 (*.pdf)"));
  // Cancelling the save dialog leaves the preview open and writes nothing.
  if (file.isEmpty()) return;
  QPrinter& printer = print::ProgramPrinter(this, QString());
  const QString title = text::ToQ(printPlan_.title);
  print::Outcome o;
  if (printPlan_.has(brevar::PrintPart::WebPage)) {
    const QByteArray pdf = Wait<QByteArray>(
        [&](std::function<void(QByteArray)> done) {
          // The PDF uses the program printer's page layout; the bytes are passed on to done.
          WebBrowser->PrintToPdf(printer.pageLayout(), [done](const QByteArray& bytes) { done(bytes); });
        },
        QByteArray());
    // Empty bytes mean the page view failed or gave no answer within the minute.
    if (pdf.isEmpty()) {
      o = {print::Status::Failed, U("无法生成网页的PDF，没有导出。")};
    } else {
      try {
        // The write is atomic, and any exception becomes the failure message naming the file.
        files::WriteFileAtomic(file.toStdString(), std::string_view(pdf.constData(), static_cast<size_t>(pdf.size())));
      } catch (const std::exception&) {
        o = {print::Status::Failed, U("无法写入文件“") + file + U("”，没有导出。")};
      }
    }
  } else {
    // Other plans write the document through the print layer, in DBview's font.
    o = print::WriteDocumentPdf(printer, ShownDocument(fit), DBview->font(), title, file);
  }
  if (o.status == print::Status::NothingToPrint) ui::Notice(frmPrintPreview, o.message);
  else if (!o.ok()) ui::Warning(frmPrintPreview, o.message);
  else frmPrintPreview->accept();
}
