// The handbook's small windows: the picture viewer "图形浏览" with zoom and
// drag, the note window "备注" and the about box "关于". Each is created
// with the main window and shown on demand; the rules they follow (zoom,
// drag, what the about box loads) are the browser session's (viewers.h,
// session.h).
#pragma once

#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "brevar/browser/session.h"
#include "brevar/browser/viewers.h"

// The drag cursor hmove.cur as a mouse cursor; nullopt when there is none
// or it does not load.
std::optional<QCursor> MakeDragCursor(const std::optional<brevar::DragCursor>& cursor);

// The picture viewer: the picture of the source the main window names,
// zoomed with the tool bar and dragged with the mouse on Label1.
class TfrmImage : public QDialog {
  Q_OBJECT
 public:
  TfrmImage(QWidget* owner, brevar::BrowserSession& session);

  // Picture source: 1 the attached picture, 2 the record picture, 3 the
  // picture topic. Set before the viewer is shown.
  int source = 0;
  // The picture of a source, given by the main window.
  std::function<QPixmap(int source)> pictureOf;

  void FormShow();
  void ToolButton1Click();  // " 放大 "
  void ToolButton2Click();  // " 还原 "
  void ToolButton3Click();  // " 缩小 "
  void ToolButton5Click();  // " 退出 "
  void Label1MouseDown(Qt::MouseButton button, QPoint pos);
  void Label1MouseMove(QPoint pos);
  void Label1MouseUp();

  const brevar::viewer::PictureBox& box() const { return box_; }

  QToolBar* ToolBar1;
  QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton5;
  QWidget* Pan_imgshow;
  QLabel* Img_show;
  QLabel* Label1;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ApplyBox(const brevar::viewer::PictureBox& box);

  brevar::BrowserSession& session_;
  brevar::viewer::PictureBox box_;
  brevar::viewer::DragRule drag_;
  QPixmap picture_;
};

// The note window: the note of the current row of the navigator list in
// use, as the main window's note shows it, following that row.
class TfrmMemo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMemo(QWidget* owner);
  // The note on display in the main window.
  std::function<QString()> noteSource;
  void FormShow();
  QPlainTextEdit* DBMemo1;

 protected:
  void showEvent(QShowEvent* e) override;
};

// The about box: Cover\about.bmp and about.txt when the folder has them,
// the built-in picture and text otherwise.
class Tfrmabout : public QDialog {
  Q_OBJECT
 public:
  Tfrmabout(QWidget* owner, brevar::BrowserSession& session);
  void FormShow();
  void BitBtn1Click() { accept(); }  // "确定"
  QLabel* Image2;
  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  brevar::BrowserSession& session_;
};
