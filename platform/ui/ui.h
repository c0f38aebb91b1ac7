// Message boxes with the system's captions and buttons, the default error
// box for errors a handler does not catch, the application font for Chinese,
// and a helper for tests that answers the next modal box.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

namespace ui {

enum class Buttons { Ok, YesNo, OkCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

// Shows a modal message box and returns the answer. Closing the box without
// a button counts as Cancel (OK/Cancel), No (Yes/No) or Ok.
Answer MessageBox(QWidget* parent, const QString& caption, const QString& text,
                  Buttons buttons = Buttons::Ok, Icon icon = Icon::Information);

// The notice box: caption "提示", OK.
void Notice(QWidget* parent, const QString& text);
// The warning box: caption "警告", OK.
void Warning(QWidget* parent, const QString& text);
// A question with Yes and No; true for Yes.
bool Ask(QWidget* parent, const QString& caption, const QString& text);

// The default error box for an error a handler did not catch; the program
// goes on.
void ShowError(const QString& text);

// The application object of every program: an error thrown out of an event
// handler ends that handler and is shown in the default error box instead
// of ending the program. The standard dialogs and buttons (print and file
// dialogs, "确定", "取消") speak Chinese, as the programs do, where Qt's
// Chinese translations are installed.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Sets the application font to fonts that draw Chinese and every symbol of
// GB 2312 and GBK, and maps the font names the system asks for ("宋体",
// "MS Sans Serif") to them. "新宋体" (the fixed-pitch Song face) maps to
// the monospaced faces of the same fonts, in which a Chinese character is
// exactly two Latin characters wide: text laid out by byte counts, as the
// extracted result lists are, keeps its columns in it.
void SetupFonts();
// The first family chosen by SetupFonts.
QString ChineseFontFamily();
// The families chosen by SetupFonts, first choice first.
QStringList ApplicationFontFamilies();

// Runs a dialog modally and returns its result. Afterwards no completion
// list of its edit boxes stays on the screen: a file dialog's list of
// matching names can open after Enter has already accepted the dialog (the
// folder is read in the background), and as a window of its own it would
// otherwise stay over the program.
int ExecDialog(QDialog* dialog);

// Runs work on a thread of its own while the window goes on drawing itself
// (timers and paintings, no user input), with the wait cursor; returns when
// the work is done. For long writes started by a command, such as a table
// built from a huge sheet. An error thrown by work is thrown again here.
// work must not touch widgets.
void RunBusy(const std::function<void()>& work);

// Runs fn, catching any error and showing it in the default error box.
// Returns false when an error was caught.
bool Guarded(const std::function<void()>& fn);

// Test helper: answers modal boxes as they appear and records their
// captions and texts. Construct before the action that opens the box.
class ModalAnswerer : public QObject {
 public:
  // Answers the next `count` boxes with `answer`.
  explicit ModalAnswerer(Answer answer = Answer::Ok, int count = 1);
  ~ModalAnswerer() override;

  QStringList captions() const { return captions_; }
  QStringList texts() const { return texts_; }
  int answered() const { return captions_.size(); }
  QString lastText() const { return texts_.isEmpty() ? QString() : texts_.last(); }
  QString lastCaption() const { return captions_.isEmpty() ? QString() : captions_.last(); }

 private:
  void Poll();
  Answer answer_;
  int remaining_;
  int timerId_ = 0;
  QStringList captions_;
  QStringList texts_;

 protected:
  void timerEvent(QTimerEvent*) override { Poll(); }
};

}  // namespace ui
