// The keypad in the main window: its keys, 〓, 清除, the mode and angle
// buttons reach the session and its answers the widgets. The keypad's
// rules are tested on the session.
#include <QStandardItem>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "calvex/forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

// The smallest application folder: a library of one formula.
struct Fixture : testing::AppFolder {
  // The one row gives the library its formula F=m*a, which the library test reaches through the
  // first tree item and evaluates with m=50 and a=2.
  Fixture() : AppFolder({{"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""}}) {}
  // A reference to the folder's path; it stays valid as long as the fixture, which lives as long
  // as the test object.
  const fs::path& app = path();
};

// Key returns null for a caption that names no key, so any other token counts as text to type.
bool IsKey(TjsForm1& form, const QString& token) { return form.Key(token) != nullptr; }

// Plays a sequence: a key caption presses the key, anything else is typed
// into the result field. Returns the result field after every key.
QStringList Play(TjsForm1& form, const QString& sequence) {
  QStringList shown;
  // Tokens are split on spaces with empty parts dropped, so an empty field can only be typed as
  // "_"; typed tokens add nothing to the returned list, only key presses do.
  for (const QString& token : sequence.split(' ', Qt::SkipEmptyParts)) {
    if (IsKey(form, token)) {
      form.Key(token)->click();
      // The field is read right after each click, so the list holds one entry per key press: "12 ＋
      // 30 〓 〓" gives three.
      shown << form.Edit6->text();
    } else {
      form.Edit6->setText(token == "_" ? QString() : token);
    }
  }
  return shown;
}

void SetValue(TjsForm1& form, int row, const QString& value) {
  // Column 1 of a grid row takes the value of the variable whose name is in column 0 of that row,
  // while row 0 holds the formula text; setItem gives the new item to the table.
  form.StringGrid1->setItem(row, 1, new QTableWidgetItem(value));
}

}  // namespace

// The fixture folder is made once with the test object and shared by all tests, while the windows
// are made anew in init and destroyed in cleanup, so mode, angle and session never carry over from
// one test to the next.
class KeypadTest : public QObject {
  Q_OBJECT
  Fixture f;
  std::unique_ptr<ProgramWindows> w;
  // Points into w; valid only between init and cleanup.
  TjsForm1* form = nullptr;

 private slots:
  void init() {
    w = std::make_unique<ProgramWindows>(ProgramWindows::Create(f.app));
    form = w->jsForm1.get();
    form->show();
    // Waiting until the window is exposed lets the tests rely on visibility and on a real mouse
    // click.
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }
  void cleanup() { w.reset(); }

  // 公式 mode, right after start: the result field after each key.
  void numberMode_data() {
    QTest::addColumn<bool>("radians");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("shown");
    // shown is the field after each key press, in order; seq is read as UTF-8 because it holds the
    // key captions.
    auto row = [](const char* name, bool radians, const char* seq, QStringList shown) {
      QTest::newRow(name) << radians << QString::fromUtf8(seq) << shown;
    };
    row("add, then repeat doubles", false, "12 ＋ 30 〓 〓", {"", "42", "84"});  // 12+30; 42+42
    // The error text takes the place of a result in the field.
    row("divide by zero", false, "7 ÷ 0 〓", {"", "除数为0错!"});
    // Degrees are the start setting, so sin 30 is 0.5.
    row("sine of 30 degrees", false, "30 sin", {"0.5"});
    // arctan 1 = π/4 = 0.78539816339744830..., 15 significant digits.
    row("arctan in radians", true, "1 arctan", {"0.785398163397448"});
    // ∑ keeps a running total from start: 5, then 5+3=8.
    row("sum after start", false, "5 ∑ 3 ∑", {"5", "8"});
    row("not a number", false, "abc ＋", {QStringLiteral("不是数字 请正确输入")});
  }
  void numberMode() {
    QFETCH(bool, radians);
    QFETCH(QString, sequence);
    QFETCH(QStringList, shown);
    // Button24 switches to radians; the evaluator's degreeMode must then be false, and true for
    // the degree rows.
    if (radians) form->Button24->click();
    QCOMPARE(form->Session().evaluator.degreeMode, !radians);
    // At start 公式 mode is checked and the label asks for a number.
    QVERIFY(form->button15->isChecked());
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
    QCOMPARE(Play(*form, sequence), shown);
    // Button20 switches back to degrees, which the next check confirms for every row.
    form->Button20->click();
    QVERIFY(form->Session().evaluator.degreeMode);
  }

  void clearEmptiesTheFieldAndSetsTheLabel() {
    // After 12+30 the keypad keeps 42 as its last result; 清除 must reset it to 0 as well as empty
    // the field.
    Play(*form, "12 ＋ 30 〓");
    QCOMPARE(form->Session().keypad.lastResult, 42.0);
    form->Key(QStringLiteral("清除"))->click();
    QCOMPARE(form->Session().keypad.lastResult, 0.0);
    QCOMPARE(form->Edit6->text(), QString());
    QVERIFY(!form->Edit6->isReadOnly());
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
    // In 自定义 mode the same key sets the formula prompt instead.
    form->button19->click();
    form->Key(QStringLiteral("清除"))->click();
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入公式:"));
  }

  // 自定义 mode: the keys write their symbols.
  void expressionModeKeysAppend() {
    form->button19->click();
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入公式:"));
    // Function keys write their name with an open bracket and ＋ writes +, giving sin(+ln(.
    Play(*form, "sin ＋ ln");
    QCOMPARE(form->Edit6->text(), QStringLiteral("sin(+ln("));
  }

  // A computation that overflows shows the default error box and leaves
  // the result field editable.
  void arithmeticErrorsReachTheErrorBox() {
    form->button19->click();
    form->Edit6->setText(QStringLiteral("exp x"));
    form->Key(QStringLiteral("〓"))->click();
    // The first press parsed the expression, put x in the grid and locked the field; row 1 is x,
    // and exp of 1000 overflows.
    QVERIFY(form->Edit6->isReadOnly());
    SetValue(*form, 1, "1000");
    // Made before the click so that it answers the box that opens during it.
    ui::ModalAnswerer answerer;
    // A real click: the error reaches the application's default error box.
    QTest::mouseClick(form->Key(QStringLiteral("〓")), Qt::LeftButton);
    QCOMPARE(answerer.answered(), 1);
    QVERIFY(answerer.lastText().contains(QStringLiteral("溢出")));
    // After the error the field is editable again, so the expression can be changed.
    QVERIFY(!form->Edit6->isReadOnly());
  }

  void typedExpressionNeedsTwoPresses() {
    form->button19->click();
    form->Edit6->setText(QStringLiteral("a+b"));
    form->Key(QStringLiteral("〓"))->click();
    // The first press only prepares: the formula in row 0, the variables a and b in rows 1 and 2
    // in order of appearance, the field locked and the mode unchanged.
    QCOMPARE(form->Label6->text(), QStringLiteral("计算结果:"));
    QCOMPARE(form->StringGrid1->item(0, 1)->text(), QStringLiteral("a+b"));
    QCOMPARE(form->StringGrid1->item(1, 0)->text(), QStringLiteral("a"));
    QCOMPARE(form->StringGrid1->item(2, 0)->text(), QStringLiteral("b"));
    QVERIFY(form->Edit6->isReadOnly());
    QVERIFY(form->button19->isChecked());
    QCOMPARE(form->Session().flags.currentFormulaText, std::string("a+b"));
    SetValue(*form, 1, "1");
    SetValue(*form, 2, "2");
    // The second press evaluates with the grid values, 1+2=3, and marks the session as calculated.
    form->Key(QStringLiteral("〓"))->click();
    QCOMPARE(form->Edit6->text(), QStringLiteral("3"));
    QVERIFY(form->Session().flags.calculated);
    // Without variables the first press only clears the field.
    form->button19->click();
    form->Edit6->setText(QStringLiteral("2+3"));
    QCOMPARE(Play(*form, "〓 〓"), (QStringList{"", "5"}));
  }

  void libraryFormulaNeedsOnePress() {
    // setCurrentIndex emits no click, so the click handler is called directly to load the formula
    // into the grid.
    form->TreeView1->setCurrentIndex(form->treeItems[0]->index());
    form->TreeView1Click();
    QCOMPARE(form->Label6->text(), QStringLiteral("计算结果:"));
    // A library formula keeps 公式 mode checked, unlike a typed one.
    QVERIFY(form->button15->isChecked());
    SetValue(*form, 1, "50");
    SetValue(*form, 2, "2");
    form->Key(QStringLiteral("〓"))->click();
    // Row 1 is m=50 and row 2 is a=2, so F=m*a shows as F=100, with the variable name in front.
    QCOMPARE(form->Edit6->text(), QStringLiteral("F=100"));
    QCOMPARE(form->Session().flags.currentFormulaText, std::string("F=m*a"));
    QVERIFY(form->Session().flags.calculated);
    // 自定义 empties everything and leaves the library choice.
    form->Session().flags.libraryChoice = true;
    form->button19->click();
    QCOMPARE(form->Edit6->text(), QString());
    QCOMPARE(form->StringGrid1->item(0, 1)->text(), QString());
    QCOMPARE(form->StringGrid1->item(1, 0)->text(), QString());
    QVERIFY(!form->Session().flags.libraryChoice);
    QVERIFY(!form->Edit6->isReadOnly());
    // The tab control also returns to its first page.
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
    // 公式 keeps the field and the grid.
    form->Edit6->setText(QStringLiteral("x"));
    // Switching back to 公式 changes only the label.
    form->button15->click();
    QCOMPARE(form->Edit6->text(), QStringLiteral("x"));
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
  }

  void historyKeyShowsTheRecordsWindow() {
    ui::ModalAnswerer answerer;
    // The records window opens modally; the answerer closes it, after which it must be hidden.
    form->Key(QStringLiteral("查阅"))->click();
    QCOMPARE(answerer.answered(), 1);
    QVERIFY(form->frmhis->isHidden());
  }

  void customEntryPanelButtons() {
    form->Panel6->show();
    // All three value cells are filled so that Button26 can be seen emptying each one.
    for (int r = 0; r < 3; ++r) form->StringGrid2->setItem(r, 1, new QTableWidgetItem(QStringLiteral("x")));
    {
      ui::ModalAnswerer answerer;
      // yltp opens the fyhzdy window modally; the caption shows it was that window.
      form->yltp->click();
      QCOMPARE(answerer.lastCaption(), form->fyhzdy->windowTitle());
      QCOMPARE(answerer.answered(), 1);
    }
    form->Button26->click();
    QVERIFY(form->Panel6->isHidden());
    for (int r = 0; r < 3; ++r) QCOMPARE(form->StringGrid2->item(r, 1)->text(), QString());
    // Button26 empties only the value column; the name column keeps its captions.
    QCOMPARE(form->StringGrid2->item(1, 0)->text(), QStringLiteral("公式名:"));
  }

  void returnKeyClosesTheMainWindow() {
    // 返 回 only hides the main window; the window objects stay until cleanup.
    form->Key(QStringLiteral("返 回"))->click();
    QVERIFY(!form->isVisible());
  }
};

int RunKeypadTest(int argc, char** argv) {
  // The return value is QTest's exit code, 0 when all tests pass.
  KeypadTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "keypad_window_test.moc"
