// The windows of the calculation records: the history window "历史查询"
// (Tfrmhis) with its grid of records, the detail window (Tfrmdetail) that
// shows a record's calculations, and the collection window (TPtForm) that
// shows and prints the records collected. Their rules are the session's
// RecordBook; the handlers read the widgets, call it and show its answers.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "calvex/forms.h"

namespace calvex {

class Tfrmdetail;
class TPtForm;

class Tfrmhis : public FormShell {
 public:
  explicit Tfrmhis(QWidget* parent);
  QTableWidget* StringGrid1;  // row 0 the titles, rows 1 to 39 the records
  QPushButton* Button1;       // 清除选中的记录
  QPushButton* Button2;       // 返    回
  QPushButton* Button3;       // 浏览状态
  QPushButton* Button4;       // 打 印
  QPushButton* Button5;       // 打印汇集状态

  void FormShow();
  void FormResize();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void StringGrid1DblClick();
  void StringGrid1MouseMove(int x);

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  RecordBook& Book();
  Tfrmdetail* DetailWindow();
  TPtForm* CollectionWindow();
  // The rows from the record book onto the grid.
  void ShowRows();
  int CurrentRow() const;
  QString Cell(int column, int row) const;
  TjsForm1* main_;
};

class Tfrmdetail : public FormShell {
 public:
  explicit Tfrmdetail(QWidget* parent);
  QPlainTextEdit* Memo1;
  QPushButton* bitbtn1;  // 另存为
  QPushButton* bitbtn2;  // 返  回
  // The save dialog: the file name chosen, empty when none was. Tests set
  // their own.
  std::function<QString()> askSaveName;

  void bitbtn1Click();
  void bitbtn2Click() { close(); }
  void FormResize();

 protected:
  void resizeEvent(QResizeEvent* e) override;
};

class TPtForm : public FormShell {
 public:
  explicit TPtForm(QWidget* parent);
  QPlainTextEdit* ptmem;
  QPushButton* Button1;  // 确认打印
  QPushButton* Button2;  // 取消打印
  QPushButton* Button3;  // 删除打印汇集文件
  QPushButton* Button4;  // 返  回

  // Printing, set by the program: whether the system has a printer, and
  // the collection's lines (GBK) printed as plain text lines in one job on
  // the current printer, returning a message for the user when that
  // failed (empty when printed). By default a printer of Qt's list, and
  // a plain page-by-page print on the default printer.
  std::function<bool()> hasPrinter;
  std::function<QString(const std::vector<std::string>& lines)> printLines;

  void FormShow();
  void FormResize();
  void Button1Click();
  void Button2Click() { close(); }
  void Button3Click();
  void Button4Click() { close(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  RecordBook& Book();
  TjsForm1* main_;
};


}  // namespace calvex
