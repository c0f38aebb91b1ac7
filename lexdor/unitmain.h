// The dictionary window FrmMain: the query box, the mode, the list of found
// terms on the left and the current entry on the right. The lookups, the
// tables and the layout of an explanation are WordLookup and LayoutMeaning;
// this class only drives them from the controls.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "lookup.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;

class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  // Shown in Memo1 when a lookup finds nothing.
  static const char* const kNotFoundText;  // UTF-8
  // FillWordList lists at most this many results.
  static constexpr int kMaxListItems = 310;

  explicit TFrmMain(QWidget* parent = nullptr);

  // Controls, under their own names (also their object names).
  QWidget* Panel1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QToolButton* SpeedButton2;
  QGroupBox* RadioGroup1;
  QFrame* Bevel1;
  QWidget* Panel2;
  QTreeWidget* ListView1;
  QSplitter* Splitter1;
  QWidget* Panel4;
  QLabel* Image1;
  QWidget* Panel5;
  QFrame* Panel6;
  QPlainTextEdit* Memo1;
  QFrame* Panel7;
  QPlainTextEdit* Memo2;
  QTimer* Timer1;

  // Event handlers.
  void FormCreate();
  void Edit1KeyUp(int key);
  void SpeedButton1Click();
  void RadioGroup1Click(int itemIndex);
  void ListView1Click();
  void ListView1KeyUp(int key);
  void ListView1ColumnClick(int column);
  void Timer1Timer();
  void FormClose();

  // Operations.
  void FillWordList();
  void ShowEntry(const std::string& english, const std::string& chinese);
  void ShowResultItem(int index);

  lexdor::WordLookup& Lookup() { return lookup_; }
  bool ListShowsChinese() const { return listChinese_; }
  int RadioGroupItemIndex() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  bool RunLookup(const std::string& query);
  void ShowFirstResult();
  void ShowFailure();
  std::string QueryText() const;

  QButtonGroup* radioButtons_ = nullptr;
  lexdor::WordLookup lookup_;
  bool listChinese_ = false;
};
