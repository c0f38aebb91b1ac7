// The windows of combination formulas: the designer `Tfzhgssj` and the
// change window `Tf_xgb` over a step grid, their picture editors
// (`Tloadpicture`, `Tf_xgtp`) and remark editors (`Tmemo`, `Tf_xgbzh`),
// and the combination-formula window `Tfzhgs`. Every rule is in the
// session; the handlers read the widgets, call it and show its answers.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <vector>

#include "calvex/forms.h"

namespace calvex {

class StepGridWindow;

// The picture editor of a step ("图片编辑").
class StepPictureEditor : public FormShell {
 public:
  StepPictureEditor(const char* formName, TjsForm1* main);
  QGroupBox *GroupBox1, *GroupBox2;          // 图片内容, 显示控制
  QScrollArea* ScrollBox1;
  PictureBox* DBImage1;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;  // 载入, 另存为, 清除
  QCheckBox *CheckBox1, *CheckBox2;           // 拉伸图片, 快速绘制
  QPushButton* BitBtn4;                       // 确定
  QFileDialog *OpenDialog1, *SaveDialog1;
  StepGridWindow* grid = nullptr;  // the window whose current step it edits

  void Bind(int row);           // shows the step's picture
  void SetButtons(bool enabled);  // 载入, 另存为, 清除
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void BitBtn4Click();

 private:
  QString Choose(QFileDialog* dialog);
  TjsForm1* main_;
  int row_ = -1;
};

class Tloadpicture : public StepPictureEditor {
 public:
  explicit Tloadpicture(TjsForm1* main) : StepPictureEditor("loadpicture", main) {}
};
class Tf_xgtp : public StepPictureEditor {
 public:
  explicit Tf_xgtp(TjsForm1* main) : StepPictureEditor("f_xgtp", main) {}
};

// The remark editor of a step ("备注数据编辑").
class StepRemarkEditor : public FormShell {
 public:
  StepRemarkEditor(const char* formName, const QString& exportFilter, TjsForm1* main);
  QPushButton *Button1, *Button2;  // 文件导入, 导出文件
  QLabel* Label1;
  QGroupBox *GroupBox1, *GroupBox2;  // 备注内容, 显示控制
  QPlainTextEdit* DBMemo1;
  QCheckBox *CheckBox1, *CheckBox2;  // 允许加入TAB键, 允许自动换行
  QPushButton* Button3;              // 确定
  QFileDialog *OpenDialog1, *SaveDialog1;
  StepGridWindow* grid = nullptr;

  void Bind(int row);
  void Button1Click();
  void Button2Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void Button3Click();

 private:
  QString Choose(QFileDialog* dialog);
  TjsForm1* main_;
  int row_ = -1;
};

class Tmemo : public StepRemarkEditor {
 public:
  explicit Tmemo(TjsForm1* main)
      : StepRemarkEditor("memo", QStringLiteral("文本文件（*.txt)|*.txt|所有文件（*.*）|*.*"), main) {}
};
class Tf_xgbzh : public StepRemarkEditor {
 public:
  explicit Tf_xgbzh(TjsForm1* main)
      : StepRemarkEditor("f_xgbzh", QStringLiteral("文本文件（*.txt)|*.txt|所有文件(*.*)|*.*"), main) {}
};

// The step grid with its navigator, edit buttons and name field, shared by
// the designer and the change window.
class StepGridWindow : public FormShell {
 public:
  StepGridWindow(const char* formName, const QString& caption, TjsForm1* main);
  QTableWidget* DBGrid1;  // 公式名 (a drop-down list), 公式, 附图, 备注
  QToolButton *NavFirst, *NavPrior, *NavNext, *NavLast;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn5;
  QLabel *Label1, *Label2, *Label3;  // 组合计算名称, 说明：, the note
  QLineEdit* NameField;              // Edit1 or Editxg
  StepPictureEditor* pictureEditor = nullptr;
  StepRemarkEditor* remarkEditor = nullptr;

  // The grid again from the step table; the current row kept (or row).
  void Reload(int row = -1);
  int CurrentRow() const;
  void BitBtn1Click();  // 插入记录
  void BitBtn2Click();  // 添加记录
  void BitBtn3Click();  // 删除记录
  void BitBtn4Click();  // 公式上移
  void BitBtn5Click();  // 公式下移
  void DBGrid1CellClick(int row, int column);
  // Placed over the main window's data area and the keypad beneath it.
  void PlaceOverMain();

 protected:
  TjsForm1* main_;
  std::vector<std::string> names_;  // the drop-down list

 private:
  void NameChosen(int row, const QString& text);
  void GoTo(int row, int column = 0);
  bool loading_ = false;
};

class Tfzhgssj : public StepGridWindow {
 public:
  explicit Tfzhgssj(TjsForm1* main);
  QLineEdit* Edit1;
  QPushButton *btnbaocun, *btnfanhui;  // 保存, 取消
  bool prepareNext = false;            // a new design starts at the next activation
  void FormActivate();
  void btnbaocunClick();
  void btnfanhuiClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
};

class Tf_xgb : public StepGridWindow {
 public:
  explicit Tf_xgb(TjsForm1* main);
  QLineEdit* Editxg;
  QPushButton *bt_qd, *bt_qx;  // 确定, 取消
  // Filled before the window is shown: the name and the drop-down list.
  void Start(const ChangeStart& start);
  void bt_qdClick();
  void bt_qxClick();
  ChangeConfirm confirmed;  // the answer of the last 确定 that closed the window

 protected:
  void showEvent(QShowEvent* e) override;
};

// The combination-formula window.
class Tfzhgs : public FormShell {
 public:
  explicit Tfzhgs(TjsForm1* main);
  QScrollArea* ScrollBox1;  // the step buttons
  QWidget* ButtonArea;
  std::vector<QPushButton*> stepButtons;  // buttonft0, buttonft1, ...
  QLabel* Label1;                          // 公式参数输入区
  QTableWidget* sggongshi;
  QPushButton *Button1, *Button4, *Button2;  // 计算, 保存, 返回
  QScrollArea* ScrollBox2;
  PictureBox* DBImage1;
  QPlainTextEdit* DBMemo1;

  // Prepares the window for the current combination name; false when its
  // step table cannot be read (the window then opens without steps and
  // says why in its remark area).
  bool Prepare();
  void StepButtonClick(int index);
  void Button1Click();
  void Button4Click();
  void Button2Click();
  void DBImage1DblClick();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Show(const CombinationView& v);
  void LayoutWindow();
  TjsForm1* main_;
  bool enlarged_ = false;
};

}  // namespace calvex
