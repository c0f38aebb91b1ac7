// Copying and the keyboard in the calculator's windows: the keypad typed on
// the keyboard (Enter is 〓), Ctrl+C of the data area's grid and of the
// result field, Ctrl+Shift+C for the whole calculation, F1, and Ctrl+P and
// Esc in the picture window. The rules are tested on the session
// (core/session_dataout_test.cpp).
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QStandardItem>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "calvex/datagrid.h"
#include "calvex/forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/modal_script.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;

namespace {

// Newton's second law, and the gear modules (GB/T 1357) in the data area.
struct Fixture : testing::AppFolder {
  Fixture()
      : AppFolder({{"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
                   {"02.01.00.00", "模数", "", "齿轮模数.db", "齿轮模数系列", ""}}) {
    using F = paradox::FieldType;
    Table("data", "齿轮模数", {{"系列", F::Alpha, 8}, {"m", F::Number}},
          {{std::string("第一系列"), 1.0}, {std::string("第一系列"), 1.25}, {std::string("第二系列"), 1.125}});
  }
};

// A key pressed with the focus in target, in its active window.
void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* window = target->window();
  window->raise();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  // A dialog over the main window may not take the activation on the
  // offscreen platform: give it as the window manager would.
  if (QApplication::activeWindow() != window) QApplication::setActiveWindow(window);
  target->setFocus();
  QCOMPARE(QApplication::focusWidget(), target);
  QTest::keyClick(target, key, mods);
}

}  // namespace

class DataOutWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Fixture> f;
  std::unique_ptr<ProgramWindows> w;
  TjsForm1* form = nullptr;

  void Choose(int row) {
    form->TreeView1->setCurrentIndex(form->treeItems[row]->index());
    form->TreeView1Click();
  }

 private slots:
  void init() {
    f = std::make_unique<Fixture>();
    w = std::make_unique<ProgramWindows>(ProgramWindows::Create(f->path()));
    form = w->jsForm1.get();
    form->resize(900, 650);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
  }
  void cleanup() {
    w.reset();
    f.reset();
  }

  // 公式 mode: digits are typed, "+" is ＋, Enter is 〓; a digit typed on a
  // key of the keypad goes into the result field.
  void typedKeysPlayTheKeypad() {
    QVERIFY(form->button15->isChecked());
    Key(form->Edit6, Qt::Key_1);
    QTest::keyClicks(form->Edit6, "2");
    QCOMPARE(form->Edit6->text(), QStringLiteral("12"));
    QTest::keyClick(form->Edit6, Qt::Key_Plus);
    QCOMPARE(form->Edit6->text(), QString());  // ＋ took 12
    QPushButton* equals = form->Key(QStringLiteral("〓"));
    Key(equals, Qt::Key_3);
    QVERIFY(form->Edit6->hasFocus());
    QTest::keyClicks(form->Edit6, "0");
    QCOMPARE(form->Edit6->text(), QStringLiteral("30"));
    QTest::keyClick(form->Edit6, Qt::Key_Return);
    QCOMPARE(form->Edit6->text(), QStringLiteral("42"));
    Key(equals, Qt::Key_Enter);  // 〓 again repeats the addition
    QCOMPARE(form->Edit6->text(), QStringLiteral("84"));
    // A minus in the empty field begins a negative number.
    form->Edit6->clear();
    Key(form->Edit6, Qt::Key_Minus);
    QTest::keyClicks(form->Edit6, "8");
    QCOMPARE(form->Edit6->text(), QStringLiteral("-8"));
    // The key as the desktop's language names it ("回车" in Chinese).
    QCOMPARE(equals->toolTip(), QStringLiteral("〓 (") + QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText) + ")");
    QCOMPARE(form->Key(QStringLiteral("＋"))->toolTip(), QStringLiteral("＋ (+)"));
  }

  void dataGridCopiesItsCells() {
    Choose(1);
    QVERIFY(form->DBGrid1->isVisible());
    QItemSelectionModel* sel = form->DBGrid1->selectionModel();
    sel->select(QItemSelection(form->DataSource1->index(0, 1), form->DataSource1->index(1, 1)),
                QItemSelectionModel::ClearAndSelect);
    QGuiApplication::clipboard()->clear();
    Key(form->DBGrid1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("m\n1\n1.25\n"));
    QVERIFY(form->DBGrid1->actions().contains(form->NCopyData));
  }

  void resultAndCalculationCopy() {
    Choose(0);
    form->StringGrid1->setItem(1, 1, new QTableWidgetItem("50"));
    form->StringGrid1->setItem(2, 1, new QTableWidgetItem("2"));
    Key(form->Edit6, Qt::Key_Return);
    QCOMPARE(form->Edit6->text(), QStringLiteral("F=100"));
    QGuiApplication::clipboard()->clear();
    form->Edit6->deselect();
    Key(form->Edit6, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("F=100"));
    Key(form->StringGrid1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("计算公式：F=m*a\n输入参数：\n    m=50\n    a=2\n计算结果：F=100\n"));
  }

  // F1 reaches the help: on a desktop with no program for it, the user is told.
  void helpKey() {
    const fs::path tools = f->path() / "tools";
    fs::create_directories(tools);
    files::WriteFileAtomic(tools / "xdg-mime", "#!/bin/sh\nexit 0\n");
    files::WriteFileAtomic(tools / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + oldPath);
    {
      ui::ModalAnswerer answerer;
      Key(form->TreeView1, Qt::Key_F1);
      QCOMPARE(answerer.answered(), 1);
      QVERIFY(answerer.lastText().startsWith(QStringLiteral("无法打开帮助文件")));
    }
    qputenv("PATH", oldPath);
    QCOMPARE(form->HelpButton->toolTip(), QStringLiteral("帮助 (F1)"));
  }

  // Ctrl+L: the tab "索引查询" with its list built and the focus in its box.
  void indexBoxKey() {
    Key(form->Edit6, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet2);
    QVERIFY(form->syEdit1->hasFocus());
    QCOMPARE(form->syListBox1->count(), 1);  // the one formula of the library
  }

  // The picture window: Ctrl+P is "打印预览", Esc closes it.
  void pictureWindowPrintAndEscape() {
    Tfrmshowbmp* show = form->frmshowbmp;
    QVERIFY(show);
    show->show();
    QVERIFY(QTest::qWaitForWindowExposed(show));
    ui::ModalScript script({[](QWidget* preview) { preview->close(); }});
    Key(show->Bitbtn1, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(script.seen, QStringList{QStringLiteral("打印预览|")});
    Key(show->Bitbtn1, Qt::Key_Escape);
    QVERIFY(!show->isVisible());
    QCOMPARE(show->Bitbtn2->toolTip(), QStringLiteral("打印预览 (Ctrl+P)"));
  }
};

int RunDataOutWindowTest(int argc, char** argv) {
  DataOutWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "dataout_window_test.moc"
