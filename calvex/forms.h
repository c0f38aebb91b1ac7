// The calculator's secondary windows, created at start-up after the main
// window and shown on demand. Most of them are filled in by the formula
// authoring, record and printing windows; here they exist with their names
// so that the program's windows are all there from the start.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "calvex/jsform1.h"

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

CALVEX_FORM(Tfrmshowbmp, "frmshowbmp", QString())
CALVEX_FORM(Tfrmpreview, "frmpreview", QString())
CALVEX_FORM(Tfrmgraphic, "frmgraphic", QStringLiteral("附图"))
CALVEX_FORM(Tfrmhis, "frmhis", QString())
CALVEX_FORM(Tfrmdetail, "frmdetail", QString())
CALVEX_FORM(TPtForm, "PtForm", QString())
CALVEX_FORM(TForm2, "Form2", QString())
CALVEX_FORM(Tfzhgssj, "fzhgssj", QString())
CALVEX_FORM(Tmemo, "memo", QString())
CALVEX_FORM(Tloadpicture, "loadpicture", QString())
CALVEX_FORM(Tfzhgs, "fzhgs", QString())
CALVEX_FORM(Tfyhzdy, "fyhzdy", QString())
CALVEX_FORM(Tf_xgtp, "f_xgtp", QString())
CALVEX_FORM(Tf_xgb, "f_xgb", QString())
CALVEX_FORM(Tf_xgbzh, "f_xgbzh", QString())

#undef CALVEX_FORM

// The enlarged picture of the data area.
class Tftupian : public FormShell {
 public:
  explicit Tftupian(QWidget* parent) : FormShell("ftupian", QString(), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new PictureBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    layout->addWidget(Image1);
    resize(640, 480);
  }
  PictureBox* Image1;
};

// The memo of a data-table cell, read only.
class Tfrmmemo : public FormShell {
 public:
  explicit Tfrmmemo(QWidget* parent) : FormShell("frmmemo", QStringLiteral("备注"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(DBMemo1);
    resize(400, 300);
  }
  QPlainTextEdit* DBMemo1;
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
