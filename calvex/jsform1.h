// The calculator's main window: the formula tree and search tabs, the data
// area, the formula and variable grid with the result field, and the keypad
// panel. Created first at start-up. Its session loads the formula list and
// keeps the library table open and takes every decision; the handlers read
// the widgets, call the session and show its answers.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "calvex/core/evaluator.h"
#include "calvex/core/keypad.h"
#include "calvex/core/session.h"

class QAction;
class QFrame;
class QGroupBox;
class QMenu;
class QListWidget;
class QScrollArea;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTreeView;
class QModelIndex;

namespace calvex {

class TForm2;
class Tftupian;
class Tfrmgraphic;
class Tfrmshowbmp;
class Tfrmmemo;
class DataTableModel;

// A picture control: shows an image stretched to its size or at its own
// size, centred.
class PictureBox : public QLabel {
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  void SetPicture(const QImage& image);
  const QImage& Picture() const { return image_; }
  void SetStretch(bool on);
  bool Stretch() const { return stretch_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Refresh();
  QImage image_;
  bool stretch_ = false;
};

// The variable grid and result field as the evaluator sees them.
class GridScreen : public FormulaScreen {
 public:
  GridScreen(QTableWidget* grid, QLineEdit* result) : grid_(grid), result_(result) {}
  std::string FormulaCell() const override;
  void SetFormulaCell(const std::string& text) override;
  std::string VariableCell(int column, int row) const override;
  void SetVariableCell(int column, int row, const std::string& text) override;
  std::string ResultField() const override;
  void SetResultField(const std::string& text) override;

 private:
  QTableWidget* grid_;
  QLineEdit* result_;
};

class TjsForm1 : public QWidget {
 public:
  // Runs FormCreate; throws (paradox::Error, PictureError, ...) when the
  // library table, the default picture or about.bmp cannot be read.
  explicit TjsForm1(const std::filesystem::path& appFolder, QWidget* parent = nullptr);
  ~TjsForm1() override;

  // Tabs and tree.
  QWidget* Panel5;
  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
  QTreeView* TreeView1;
  QStandardItemModel* TreeModel;
  QList<QIcon> ImageList1;
  QLabel *syLabel1, *syLabel2, *mhLabel1, *mhLabel2;
  QLineEdit *syEdit1, *mhEdit1;
  QListWidget *syListBox1, *mhListBox1;
  // Help tab.
  QLabel *HelpTitle;
  PictureBox* Image2;
  QList<QLabel*> HelpUnitLines, HelpSupportLines;
  QPushButton* HelpButton;
  // Data area.
  QFrame* Panel1;
  QLabel* Label7;
  QFrame* Panel4;
  QTableView* DBGrid1;
  PictureBox* Image1;
  QFrame* Panel6;
  QTableWidget* StringGrid2;
  QPushButton *yltp, *Button26;
  QFrame* Panel7;
  // Formula, variables, result.
  QFrame* Panel2;
  QScrollArea* ScrollBox1;
  QTableWidget* StringGrid1;
  QLabel* Label6;
  QLineEdit* Edit6;
  // Keypad.
  QFrame* Panel3;
  QList<QPushButton*> KeypadKeys;  // in the keypad's row order
  QGroupBox *AngleGroup, *ModeGroup;
  QRadioButton *Button20, *Button24;  // 角度, 弧度
  QRadioButton *button15, *button19;  // 公式, 自定义
  // Hidden controls of the window without a function.
  QLineEdit *Edit2, *Edit3, *Edit4, *Edit5;
  QRadioButton *RadioButton1, *RadioButton2;  // 行, 列

  // The program-wide state and the rules of this window, shared with the
  // other windows.
  CalculatorSession& Session() { return session_; }
  const CalculatorSession& Session() const { return session_; }
  // The formula cell, the variable rows and the result field.
  GridScreen screen;
  QList<QStandardItem*> treeItems;  // tree node i, for row i
  QStandardItem* customRoot = nullptr;
  QStandardItem* combinationRoot = nullptr;
  QString printerName;
  DataTableModel* DataSource1 = nullptr;  // the data table on display, for DBGrid1

  // The window laid out from its size (also on every resize).
  void LayoutWindow();
  void LayoutKeypad();
  void LayoutTabs();
  void LayoutHelpTab();
  // The variable grid's width, at most what its scroll box leaves it.
  void SetVariableGridWidth(int width);

  // Handlers.
  void FormShow();
  void FormResize();
  void FormClose();
  void HelpButtonClick();
  void button15Click();
  void button19Click();
  void Button20Click();
  void Button24Click();
  // Browsing.
  void TreeView1Click();
  void PageControl1Change();
  void syEdit1Change();
  void syListBox1Enter();
  void syListBox1Click();
  void mhEdit1Change();
  void mhListBox1Enter();
  void mhListBox1Click();
  void DBGrid1CellClick(const QModelIndex& cell);
  void Image1DblClick();
  // Keypad: the operation and function keys by their key code.
  void KeyClick(int key);
  void Button1Click() { KeyClick(kKeyPlus); }
  void Button2Click() { KeyClick(kKeyMinus); }
  void Button3Click() { KeyClick(kKeyTimes); }
  void Button4Click() { KeyClick(kKeyDivide); }
  void Button5Click() { KeyClick(kKeySqrt); }
  void Button6Click() { KeyClick(kKeySin); }
  void Button7Click() { KeyClick(kKeyCos); }
  void Button8Click() { KeyClick(kKeyTan); }
  void Button9Click() { KeyClick(kKeyLn); }
  void Button10Click() { KeyClick(kKeyExp); }
  void Button11Click() { KeyClick(kKeyPower); }
  void Button12Click() { KeyClick(kKeySum); }
  void Button16Click() { KeyClick(kKeyArccos); }
  void Button22Click() { KeyClick(kKeyArccot); }
  void Button23Click() { KeyClick(kKeyArctan); }
  void Button25Click() { KeyClick(kKeyArcsin); }
  void Button13Click();
  void Button17Click();
  void Button18Click();
  void Button26Click();
  void Button27Click();
  // The save button's record branch (the window's side of it).
  void SaveCalculationRecord();
  RecordSource RecordSourceShown() const;
  void yltpClick();

  // The user's own formulas: the save button's custom branch, the entry
  // panel (its caption, 保存; yltp and 取  消 above) and the tree's popup
  // menu with 删除.
  QLabel* EntryCaption;
  QPushButton* Button21;
  QMenu* PopupMenu1;
  QAction* N1;
  void Button14Click();
  void Button21Click();
  void N1Click();
  // Combination formulas: 修改 in the tree's popup menu, a designed
  // formula's node, and the main window after the combination-formula
  // window closed.
  QAction* N2;
  void N2Click();
  void AddCombinationNode(const LibraryPlace& place);
  void EndCombination();
  // A right click in the tree selects the node under the mouse and opens
  // the popup menu there.
  void TreeView1ContextPopup(const QPoint& at);

  // Taking data out and the keyboard (jsform1_dataout.cpp): "复制" of the
  // data area's grid (Ctrl+C), "复制结果" and "复制计算" (Ctrl+Shift+C) of
  // the result field, help on F1, and the keypad typed on the keyboard.
  void DBGrid1Copy();
  void CopyResult();
  void CopyCalculation();
  // A key pressed while the keypad or the result field (target) has the
  // focus; true when the keypad took it (〓, a key, or a character typed
  // into the result field from elsewhere).
  bool KeypadKeyPress(QObject* target, const QString& text, int key);
  QAction *NCopyData = nullptr, *NCopyResult = nullptr, *NCopyCalculation = nullptr;

  // The key of a caption ("＋", "sin", "〓", ...), null when there is none.
  QPushButton* Key(const QString& caption) const;

  // The windows of the program, set when they are created.
  QWidget* ftupianWindow = nullptr;
  TForm2* Form2 = nullptr;
  Tfrmgraphic* frmgraphic = nullptr;
  Tfrmshowbmp* frmshowbmp = nullptr;
  Tfrmmemo* frmmemo = nullptr;
  QDialog* fzhgs = nullptr;
  QDialog* fzhgssj = nullptr;
  QDialog* frmhis = nullptr;
  QDialog* fyhzdy = nullptr;
  QDialog* f_xgb = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // The tab pages get their size from the tab control: their content is
  // laid out again whenever a page is resized.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormCreate();
  void BuildControls();
  void BuildDataOut();
  void BuildTree();
  void ShowDefaultPicture();
  // What the mode buttons and the result label show, for the session.
  KeypadMode ModeShown() const;
  ResultLabel LabelShown() const;
  // Answers of the session onto the widgets.
  void ShowInputSide(const InputSide& side);
  void ShowPicture(const PictureView& picture);
  void ShowChoice(const Choice& choice);
  void EndChoice(const ChoiceEnd& end);
  void ShowDataTable(const std::string& name);
  void ShowDataPicture(const std::string& name, const std::string& formulaName, bool defaultWhenMissing);
  void ChooseFromList(const Choice& choice);
  void ShowSearchList(QListWidget* box, const std::vector<std::string>& lines);
  void ClosePageWindow();
  void ShowPageWindow();
  void SetListScrollRange(QListWidget* box);
  void SetPictureStretch(bool on);
  void ShowModalCentred(QDialog* d);
  int AbsoluteIndex(QStandardItem* item) const;
  // The user's own formulas.
  void BuildAuthoringControls();
  void LayoutEntryPanel();
  void PlaceYltp();
  void OpenEntryPanel();
  void InsertTreeNode(const StoreAnswer& stored);
  void RemoveTreeNode(const DeletionDone& done);
  void NumberTreeItems();
  void ApplyStateImages();
  // Whether a point of the tree's viewport lies on a node's expander.
  bool OnTreeExpander(const QPoint& at) const;
  // A branch closed over the selected node selects the node closed, as the
  // system's tree does; nothing is chosen by it.
  void TreeView1Collapsed(const QModelIndex& node);
  CalculatorSession session_;
  bool listKeyNavigation_ = false;  // a key press in a search list is being handled
};

// The keys of the program's other windows: Ctrl+P prints (the picture
// window's "打印预览", the print window's "打印", the collection window's
// "确认打印"), Esc closes the small windows.
void AttachWindowKeys(const std::vector<QWidget*>& windows);

// Shows the refusal of a second copy; used by main before any window.
void ShowAlreadyRunning();

}  // namespace calvex
