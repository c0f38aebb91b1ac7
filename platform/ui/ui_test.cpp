/*
 * Exercises the ui helpers under a real ui::Application. Message boxes are answered either by a
 * ModalAnswerer or by a timer that clicks the active modal box. The tests cover the notice and
 * warning captions, the default error box as reached through Guarded and through
 * Application::notify, ExecDialog's closing of completion lists, RunBusy's running event loop and
 * rethrown error, and the font substitution. main runs the slot tests and then RunFontsTest, and
 * returns the sum of their failure counts, so an exit status of zero means every test passed.
 */
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/ui/ui.h"

class UiTest : public QObject {
  Q_OBJECT
 private slots:
  void answersAndRecordsModalBoxes() {
    // The answerer must exist before MessageBox is called, because the box blocks until something
    // answers it.
    ui::ModalAnswerer answerer(ui::Answer::No);
    ui::Answer a = ui::MessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("是否删除？"),
                                  ui::Buttons::YesNo);
    QCOMPARE(a, ui::Answer::No);
    QCOMPARE(answerer.lastCaption(), QStringLiteral("提示"));
    QCOMPARE(answerer.lastText(), QStringLiteral("是否删除？"));
  }

  // A short notice is as wide as its caption needs beside the window
  // manager's buttons, and its buttons read in Chinese.
  void aNoticeShowsItsCaptionAndChineseButtons() {
    QStringList buttons;
    int width = 0;
    // The timer fires inside the box's own modal loop, reads the width and the button texts, then
    // clicks No so that MessageBox returns; the '&' mnemonic markers are removed before the texts
    // are compared.
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      width = box->width();
      for (QAbstractButton* b : box->buttons()) buttons << b->text().remove(QLatin1Char('&'));
      box->button(QMessageBox::No)->click();
    });
    ui::MessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("好"), ui::Buttons::YesNo);
    QVERIFY2(width >= 240, qPrintable(QString::number(width)));
    // Sorting makes the comparison independent of the order in which the style lays out the
    // buttons.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("否(N)"), QStringLiteral("是(Y)")}));
  }

  void answersEachButtonKind() {
    struct Case {
      ui::Buttons buttons;
      ui::Answer answer;
    };
    // OkCancel is tried with both of its answers, and each case expects MessageBox to return
    // exactly the button the answerer clicked, with one box answered.
    const Case cases[] = {{ui::Buttons::Ok, ui::Answer::Ok},
                          {ui::Buttons::YesNo, ui::Answer::Yes},
                          {ui::Buttons::OkCancel, ui::Answer::Cancel},
                          {ui::Buttons::OkCancel, ui::Answer::Ok}};
    for (const auto& c : cases) {
      ui::ModalAnswerer answerer(c.answer);
      QCOMPARE(ui::MessageBox(nullptr, "c", "t", c.buttons), c.answer);
      QCOMPARE(answerer.answered(), 1);
    }
  }

  void noticeAndWarningCarryTheirCaptions() {
    // A count of 2 lets one answerer serve both boxes in turn, so the captions are recorded in the
    // order the boxes opened.
    ui::ModalAnswerer answerer(ui::Answer::Ok, 2);
    ui::Notice(nullptr, QStringLiteral("不能后退啦！"));
    ui::Warning(nullptr, QStringLiteral("警告文字"));
    QCOMPARE(answerer.captions(), QStringList({QStringLiteral("提示"), QStringLiteral("警告")}));
  }

  void uncaughtHandlerErrorsShowTheDefaultBoxAndGoOn() {
    ui::ModalAnswerer answerer;
    bool ok = ui::Guarded([] { throw std::runtime_error("Table does not exist"); });
    QVERIFY(!ok);
    QCOMPARE(answerer.lastText(), QStringLiteral("Table does not exist"));
  }

  void applicationNotifyCatchesHandlerErrors() {
    // The instance is the ui::Application built in main, which is what makes this static_cast
    // valid.
    auto* app = static_cast<ui::Application*>(QCoreApplication::instance());
    QObject target;
    struct Thrower : QObject {
      bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
        return QObject::event(e);
      }
    } thrower;
    ui::ModalAnswerer answerer;
    QEvent ev(QEvent::User);
    // notify is called directly rather than through the event loop, so the exception thrown by
    // Thrower::event must be caught inside notify and turned into the error box, or it would leave
    // the test.
    app->notify(&thrower, &ev);
    QCOMPARE(answerer.lastText(), QStringLiteral("handler failed"));
  }

  // A completion list that opens while the dialog is being accepted is a
  // window of its own: it must not stay on the screen after the dialog.
  void noCompletionListOutlivesItsDialog() {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* completer = new QCompleter(QStringList{QStringLiteral("circle.bmp"), QStringLiteral("cone.bmp")}, edit);
    edit->setCompleter(completer);
    // The zero-delay timer runs once ExecDialog's loop has started: "c" matches both names, so the
    // list opens, and the dialog is accepted while the list is still showing.
    QTimer::singleShot(0, &dialog, [&] {
      edit->setText(QStringLiteral("c"));
      completer->complete();
      QVERIFY(completer->popup()->isVisible());
      dialog.accept();
    });
    QCOMPARE(ui::ExecDialog(&dialog), int(QDialog::Accepted));
    QVERIFY(!completer->popup()->isVisible());
  }

  // Long work runs beside the event loop: timers keep firing while it
  // runs, and its error reaches the caller.
  void busyWorkLeavesTheWindowDrawing() {
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // A 5 ms timer across the 300 ms of work could tick about 60 times; requiring 5 shows that the
    // event loop kept running while the worker slept.
    tick.start(5);
    ui::RunBusy([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    bool thrown = false;
    try {
      // This work throws on the worker thread, and RunBusy must throw the same error again in the
      // caller, where it is checked by type and message.
      ui::RunBusy([] { throw std::runtime_error("disk full"); });
    } catch (const std::runtime_error& e) {
      thrown = QString::fromUtf8(e.what()) == QStringLiteral("disk full");
    }
    QVERIFY(thrown);
  }

  void chineseFontIsSet() {
    ui::SetupFonts();
    QVERIFY(!ui::ChineseFontFamily().isEmpty());
    // The substitute for "宋体" must be the chosen family, compared without regard to case.
    QCOMPARE(QFont::substitute(QStringLiteral("宋体")).toLower(), ui::ChineseFontFamily().toLower());
  }
};

int RunFontsTest(int argc, char** argv);

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  int failures = 0;
  {
    // qExec returns the number of failed test functions, and the block ends the UiTest object
    // before the fonts test runs.
    UiTest t;
    failures += QTest::qExec(&t, argc, argv);
  }
  failures += RunFontsTest(argc, argv);
  return failures;
}

#include "ui_test.moc"
