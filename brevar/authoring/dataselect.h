// The dialogs of the user catalogue: "选择数据源" (TfrmDataSelect), which
// collects a data node's page or spreadsheet, note and picture, and "子类名称"
// (TfrmAddNewClass), which asks for a class's name. Thin windows: the rules
// (the "确定" check, reading the workbook) are the authoring core's
// (usercat.h); these read the widgets, call it and show its answers.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <functional>

#include "brevar/authoring/usercat.h"

namespace web {
class PageView;
}

namespace brevar::authoring {

// The grid's Qt model over the sheet's texts (GBK): no fixed rows, row 0
// the titles.
class SheetGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void setRows(sheet::Rows rows);
  const sheet::Rows& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  sheet::Rows rows_;
  int columns_ = 1;
};

class TfrmDataSelect : public QDialog {
 public:
  // appFolder gives the application folder (for 111.bmp and the sample
  // folder the file dialogs open on).
  TfrmDataSelect(QWidget* owner, std::function<std::filesystem::path()> appFolder);

  void FormShow();
  void RadioButton1Click();  // "网页文件"
  void RadioButton2Click();  // "数据表"
  void BitBtn1Click();       // "选择文档"
  void BitBtn2Click();       // "添加附图"
  void BitBtn5Click();       // "选择Excel文档"
  void BitBtn3Click();       // "确定"
  void BitBtn4Click();       // "关闭"

  // What the dialog leaves when it closes.
  DataSource Result() const;
  bool confirmed() const { return confirmed_; }

  // Picks a file for OpenDialog1 (pages), OpenDialog2 (pictures) or
  // OpenDialog3 (workbooks): the file dialog with the given filter, opened
  // on the sample folder. Tests replace it.
  std::function<QString(int dialog, const QString& filter)> PickFile;
  // Loads a picked workbook; by default off the window's thread, the
  // window disabled and the rows read shown meanwhile.
  Workbook LoadWorkbookFile(const std::filesystem::path& file);

  QWidget *Panel1, *Pword, *Pdb, *Panel3;
  QLabel *Label1, *Label2, *Label3, *img, *StatusText;
  QRadioButton *RadioButton1, *RadioButton2;
  QLineEdit *EName, *EFile, *EExcl, *Eimg;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn5;
  QPlainTextEdit* Memo1;
  QTableView* StringGrid1;
  SheetGridModel* gridModel;
  web::PageView* WebBrowser1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QString StartFolder() const;
  std::function<std::filesystem::path()> appFolder_;
  bool confirmed_ = false;
  bool loading_ = false;
};

class TfrmAddNewClass : public QDialog {
 public:
  explicit TfrmAddNewClass(QWidget* owner);
  void FormShow();
  void BitBtn1Click();  // "确定" (also Enter in Ename)
  void BitBtn2Click();  // "关闭"
  bool accepted() const { return accepted_; }

  QLabel* Label1;
  QLineEdit* Ename;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool accepted_ = false;
};

}  // namespace brevar::authoring
