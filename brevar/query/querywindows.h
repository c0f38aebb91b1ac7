// The data query and results windows: "数据查询" (frm_find), "数据搜索"
// (frm_search), the result window (frm_cxjg) and the result list
// (frmcxls). Each is created once at start and shown without blocking the
// main window. Their handlers read the widgets, call the QuerySession and
// show its answers; they act on the grid the main window shows at the
// moment a button is pressed.
#pragma once

#include <QDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <functional>
#include <string>

#include "platform/dataset/tablemodel.h"
#include "brevar/query/query.h"

namespace brevar::query {

// The main window's data grid as the dialogs see it.
struct DataGrid {
  std::function<dataset::MemoryTable*()> table;  // CDTable, null before the first data topic
  QTableView* grid = nullptr;                    // DBview
  dataset::TableModel* model = nullptr;          // its model
};

class Tfrm_find : public QDialog {
 public:
  Tfrm_find(QWidget* owner, QuerySession& session, DataGrid grid);

  void FormShow();
  void ComboBox1Change(int index);
  void BitBtn3Click();  // "查询"
  void BitBtn4Click();  // "撤销查询"
  void BitBtn5Click();  // "退出"
  void FormClose();

  QComboBox *ComboBox1, *ComboBox2;
  QLineEdit* Edit1;
  QPushButton *BitBtn3, *BitBtn4, *BitBtn5;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Refresh();
  QuerySession& session_;
  DataGrid grid_;
};

class Tfrm_search : public QDialog {
 public:
  Tfrm_search(QWidget* owner, QuerySession& session, DataGrid grid);

  void BitBtn1Click();  // "搜索"
  void BitBtn2Click();  // "下一个"
  void BitBtn3Click();  // "退出"

  QLabel* Label2;
  QLineEdit* Edit1;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

 private:
  void ShowResult(const SearchResult& r);
  QuerySession& session_;
  DataGrid grid_;
};

class Tfrm_cxjg : public QDialog {
 public:
  // title: the shown topic's title (GBK) when the window opens.
  Tfrm_cxjg(QWidget* owner, QuerySession& session, std::function<std::string()> title);

  void FormShow();
  void BitBtn1Click();  // "保存"
  void BitBtn2Click();  // "清除"
  void BitBtn3Click();  // "退出"

  QWidget *Panel2, *Panel3;
  QLabel *Label1, *Label2;
  QLineEdit* E_zt;
  QPlainTextEdit* Memo1;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QuerySession& session_;
  std::function<std::string()> title_;
};

class Tfrmcxls : public QDialog {
 public:
  Tfrmcxls(QWidget* owner, QuerySession& session);

  void FormShow();
  void BitBtn2Click();   // "导入"
  void BitBtn1Click();   // "打开"
  void BitBtn9Click();   // "保存"
  void BitBtn10Click();  // "另存为"
  void BitBtn11Click();  // "清空" of the list text
  void BitBtn12Click();  // "打印"
  void BitBtn3Click();   // "删除"
  void BitBtn4Click();   // "清空" of the result table
  void BitBtn13Click();  // "退出"

  QTableWidget* DBGrid1;
  QPlainTextEdit *DBMemo1, *Memo1;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn9, *BitBtn10, *BitBtn11, *BitBtn12, *BitBtn13;
  QFileDialog *OpenDialog1, *SaveDialog1;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void LoadRecords(int current);
  void ShowCurrentRecord();
  QStringList Lines() const;
  QuerySession& session_;
  std::vector<ResultRecord> records_;
};

// The text of a file of GBK lines for a text box: lines joined by line
// breaks, bytes that are not GBK replaced.
QString LinesToText(const std::vector<std::string>& lines);

}  // namespace brevar::query
