// The print preview of the topic on display: the pages as they will print,
// the choice of what a table does with columns wider than the page, and the
// buttons that print them or write them as a PDF file. The main window
// (printshown.cpp) says how to draw the pages and what the buttons do.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>

#include "platform/print/layout.h"

class QPrinter;

class TfrmPrintPreview : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmPrintPreview(QWidget* parent);

  // Draws the pages on the preview's printer; false when it could not.
  std::function<bool(QPrinter* printer, print::TableFit fit)> PaintPages;
  // "打印..." and "导出PDF...", with the table choice in force.
  std::function<void(print::TableFit fit)> PrintPages, ExportPages;

  // Shows the pages of a document named `title` as they come out on
  // `printer`; the table choice only when it prints a table. The preview
  // area is made on first use, so that no printer is asked for before the
  // reader prints.
  // `primary` ("打印..." or "导出PDF...") is the button Enter presses.
  void Open(QPrinter& printer, const QString& title, bool hasTable, QPushButton* primary);
  print::TableFit fit() const;

  QPrintPreviewWidget* PreviewWidget = nullptr;
  QWidget* Pan_fit;
  QRadioButton *RB_continue, *RB_scale;
  QLabel* Label_pages;
  QPushButton *BtnPrint, *BtnPdf, *BtnClose;

 private:
  void Repaint();
  void MakePreviewWidget(QPrinter& printer);
};
