// The dictionary window FrmMain: the query box, the mode, the list of found
// terms on the left and the current entry on the right. What a user's action
// does is decided by the session (LookupSession): each handler reads its
// controls, calls the session and puts the answer onto the controls.
#pragma once

#include <QAction>
#include <QWidget>

#include "lexdor/session.h"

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

  // "复制词条" (Ctrl+C in the list, and in the entry's memos when no text is
  // selected there): the list's chosen entry, else the entry on display.
  void ListView1Copy();
  QAction* NCopyEntry = nullptr;

  // Operations: the session's answers onto the controls.
  void FillWordList();
  void ShowEntry(const lexdor::EntryView& entry);
  void ShowAnswer(const lexdor::Display& display);

  const lexdor::LookupSession& Session() const { return session_; }
  // Copying (unitmain_dataout.cpp).
  void BuildDataOut();
  bool ListShowsChinese() const { return session_.ListShowsChinese(); }
  int RadioGroupItemIndex() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();

  QButtonGroup* radioButtons_ = nullptr;
  lexdor::LookupSession session_;
};
