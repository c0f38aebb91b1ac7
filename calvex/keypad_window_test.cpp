// The keypad in the main window: key sequences in both modes, the three
// cases of 〓, 清除 and the mode buttons.
#include <QBuffer>
#include <QStandardItem>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "calvex/core/evaluator.h"
#include "calvex/core/wh_picture.h"
#include "calvex/forms.h"
#include "files/files.h"
#include "paradox/paradox.h"
#include "text/qtext.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

std::string BmpBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The smallest application folder: a library of one formula.
struct Fixture {
  fs::path app;
  Fixture() {
    app = fs::temp_directory_path() / ("calvex_keypad_" + std::to_string(::getpid()));
    fs::remove_all(app);
    fs::create_directories(app / "data");
    const std::string password(kLibraryPassword);
    paradox::Table::Create(app / "data", LibraryTableName(),
                           {{G("编号"), paradox::FieldType::Alpha, 11},
                            {G("公式名"), paradox::FieldType::Alpha, 60},
                            {G("公式"), paradox::FieldType::Alpha, 150},
                            {G("库名"), paradox::FieldType::Alpha, 40},
                            {G("说明"), paradox::FieldType::Alpha, 80},
                            {G("Flag"), paradox::FieldType::Alpha, 1}},
                           password);
    paradox::Table t(LibraryEngine());
    t.Open(app / "data", LibraryTableName());
    t.Append();
    t.Fields(0).SetString("01.01.00.00");
    t.Fields(1).SetString(G("牛顿第二定律"));
    t.Fields(2).SetString("F=m*a");
    t.Post();
    t.Close();
    std::string sky = BmpBytes(16, 10);
    CompressPicture(sky);
    files::WriteFileAtomic(app / "data" / "Bigsky.bmp.wh", sky);
    files::WriteFileAtomic(app / "about.bmp", BmpBytes(20, 10));
  }
  ~Fixture() { fs::remove_all(app); }
};

bool IsKey(TjsForm1& form, const QString& token) { return form.Key(token) != nullptr; }

// Plays a sequence: a key caption presses the key, anything else is typed
// into the result field. Returns the result field after every key.
QStringList Play(TjsForm1& form, const QString& sequence) {
  QStringList shown;
  for (const QString& token : sequence.split(' ', Qt::SkipEmptyParts)) {
    if (IsKey(form, token)) {
      form.Key(token)->click();
      shown << form.Edit6->text();
    } else {
      form.Edit6->setText(token == "_" ? QString() : token);
    }
  }
  return shown;
}

void SetValue(TjsForm1& form, int row, const QString& value) {
  form.StringGrid1->setItem(row, 1, new QTableWidgetItem(value));
}

}  // namespace

class KeypadTest : public QObject {
  Q_OBJECT
  Fixture f;
  std::unique_ptr<ProgramWindows> w;
  TjsForm1* form = nullptr;

 private slots:
  void init() {
    w = std::make_unique<ProgramWindows>(ProgramWindows::Create(f.app));
    form = w->jsForm1.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }
  void cleanup() { w.reset(); }

  // 公式 mode, right after start: the result field after each key.
  void numberMode_data() {
    QTest::addColumn<bool>("radians");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("shown");
    const QString notNumber = QStringLiteral("不是数字 请正确输入");
    auto row = [](const char* name, bool radians, const char* seq, QStringList shown) {
      QTest::newRow(name) << radians << QString::fromUtf8(seq) << shown;
    };
    row("add, then repeat doubles", false, "12 ＋ 30 〓 〓", {"", "42", "84"});
    row("subtract, then repeat", false, "12 － 30 〓 〓", {"", "-18", "30"});
    row("multiply", false, "2.5 × 4 〓", {"", "10"});
    row("divide by zero", false, "7 ÷ 0 〓", {"", "除数为0错!"});
    row("negative base", false, "-8 x^y 2 〓", {"", "幂底数必需>=0!请重新输入"});
    row("zero to the zero", false, "0 x^y 0 〓", {"", "1"});
    row("power", false, "2 x^y 10 〓", {"", "1024"});
    row("sine of 30 degrees", false, "30 sin", {"0.5"});
    row("cosine of 60 degrees", false, "60 cos", {"0.5"});
    row("arctan in degrees", false, "1 arctan", {"45"});
    row("arctan in radians", true, "1 arctan", {QString::fromStdString(FormatNumber(std::numbers::pi / 4))});
    row("arcsin in degrees", false, "0.5 arcsin", {"30"});
    row("arccos in degrees", false, "0 arccos", {"90"});
    row("arccot in degrees", false, "1 arccot", {"45"});
    row("arccot of zero", false, "0 arccot", {"数据绝对值=0错"});
    row("arcsin beyond one", false, "2 arcsin", {"数据绝对值>1错"});
    row("arccos beyond one", false, "-1.5 arccos", {"数据绝对值>1错"});
    row("square root", false, "16 √￣", {"4"});
    row("square root of a negative", false, "-4 √￣", {"负数不能开平方，清重新输入数据!"});
    row("ln", false, "1 ln", {"0"});
    row("ln of zero", false, "0 ln", {"真值必需>0 !请重新输入"});
    row("exp", false, "0 exp", {"1"});
    row("sum after start", false, "5 ∑ 3 ∑", {"5", "8"});
    row("not a number", false, "abc ＋", {notNumber});
    row("not a number for a function", false, "abc sin", {notNumber});
    row("empty field", false, "_ ∑", {notNumber});
    row("not a number at 〓", false, "3 ＋ x 〓", {"", notNumber});
    row("〓 without a pending operation", false, "9 〓", {"9"});
    row("〓 after a function does nothing", false, "30 sin 〓", {"0.5", "0.5"});
    row("sine in radians", true, "0 sin", {"0"});
  }
  void numberMode() {
    QFETCH(bool, radians);
    QFETCH(QString, sequence);
    QFETCH(QStringList, shown);
    if (radians) form->Button24->click();
    QCOMPARE(form->evaluator.degreeMode, !radians);
    QVERIFY(form->button15->isChecked());
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
    QCOMPARE(Play(*form, sequence), shown);
  }

  void failuresKeepRegistersAndClearKeepsThePendingOperation() {
    Play(*form, "12 ＋ 30 〓");
    QCOMPARE(form->keypad.lastResult, 42.0);
    Play(*form, "abc ∑");
    QCOMPARE(form->keypad.lastResult, 42.0);
    form->Key(QStringLiteral("清除"))->click();
    QCOMPARE(form->keypad.lastResult, 0.0);
    QCOMPARE(form->keypad.firstOperand, 0.0);
    QCOMPARE(form->keypad.pending, int(kKeyPlus));
    QCOMPARE(form->Edit6->text(), QString());
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
    // The pending ＋ still completes, from a first operand of 0.
    QCOMPARE(Play(*form, "5 〓"), QStringList{"5"});
  }

  // 自定义 mode: the keys write their symbols.
  void expressionModeKeysAppend_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("sin ＋ ln") << "sin ＋ ln" << "sin(+ln(";
    QTest::newRow("operators") << "－ × ÷ x^y" << "-*/^(";
    QTest::newRow("functions") << "√￣ cos tan exp" << "sqrt(cos(tan(exp(";
    QTest::newRow("inverse") << "arcsin arccos arctan arccot" << "arcsin(arccos(arctan(arccot(";
    QTest::newRow("sum writes nothing") << "∑" << "";
  }
  void expressionModeKeysAppend() {
    QFETCH(QString, keys);
    QFETCH(QString, text);
    form->button19->click();
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入公式:"));
    Play(*form, keys);
    QCOMPARE(form->Edit6->text(), text);
  }

  void typedExpressionNeedsTwoPresses() {
    form->button19->click();
    form->Edit6->setText(QStringLiteral("a+b"));
    form->Key(QStringLiteral("〓"))->click();
    QCOMPARE(form->Label6->text(), QStringLiteral("计算结果:"));
    QCOMPARE(form->StringGrid1->item(0, 1)->text(), QStringLiteral("a+b"));
    QCOMPARE(form->StringGrid1->item(1, 0)->text(), QStringLiteral("a"));
    QCOMPARE(form->StringGrid1->item(2, 0)->text(), QStringLiteral("b"));
    QVERIFY(form->Edit6->isReadOnly());
    QVERIFY(form->button19->isChecked());
    QCOMPARE(form->currentFormulaText, std::string("a+b"));
    SetValue(*form, 1, "1");
    SetValue(*form, 2, "2");
    form->Key(QStringLiteral("〓"))->click();
    QCOMPARE(form->Edit6->text(), QStringLiteral("3"));
    QVERIFY(form->calculated);
    // Without variables the first press only clears the field.
    form->button19->click();
    form->Edit6->setText(QStringLiteral("2+3"));
    QCOMPARE(Play(*form, "〓 〓"), (QStringList{"", "5"}));
  }

  void libraryFormulaNeedsOnePress() {
    form->TreeView1->setCurrentIndex(form->treeItems[0]->index());
    form->TreeView1Click();
    QCOMPARE(form->Label6->text(), QStringLiteral("计算结果:"));
    QVERIFY(form->button15->isChecked());
    SetValue(*form, 1, "50");
    SetValue(*form, 2, "2");
    form->Key(QStringLiteral("〓"))->click();
    QCOMPARE(form->Edit6->text(), QStringLiteral("F=100"));
    QCOMPARE(form->currentFormulaText, std::string("F=m*a"));
    QVERIFY(form->calculated);
    // 自定义 empties everything and leaves the library choice.
    form->libraryChoice = true;
    form->button19->click();
    QCOMPARE(form->Edit6->text(), QString());
    QCOMPARE(form->StringGrid1->item(0, 1)->text(), QString());
    QCOMPARE(form->StringGrid1->item(1, 0)->text(), QString());
    QVERIFY(!form->libraryChoice);
    QVERIFY(!form->Edit6->isReadOnly());
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
    // 公式 keeps the field and the grid.
    form->Edit6->setText(QStringLiteral("x"));
    form->button15->click();
    QCOMPARE(form->Edit6->text(), QStringLiteral("x"));
    QCOMPARE(form->Label6->text(), QStringLiteral("请输入数字:"));
  }

  void historyKeyShowsTheRecordsWindow() {
    ui::ModalAnswerer answerer;
    form->Key(QStringLiteral("查阅"))->click();
    QCOMPARE(answerer.answered(), 1);
    QVERIFY(form->frmhis->isHidden());
  }

  void customEntryPanelButtons() {
    form->Panel6->show();
    for (int r = 0; r < 3; ++r) form->StringGrid2->setItem(r, 1, new QTableWidgetItem(QStringLiteral("x")));
    {
      ui::ModalAnswerer answerer;
      form->yltp->click();
      QCOMPARE(answerer.lastCaption(), form->fyhzdy->windowTitle());
      QCOMPARE(answerer.answered(), 1);
    }
    form->Button26->click();
    QVERIFY(form->Panel6->isHidden());
    for (int r = 0; r < 3; ++r) QCOMPARE(form->StringGrid2->item(r, 1)->text(), QString());
    QCOMPARE(form->StringGrid2->item(1, 0)->text(), QStringLiteral("公式名:"));
  }

  void returnKeyClosesTheMainWindow() {
    form->Key(QStringLiteral("返 回"))->click();
    QVERIFY(!form->isVisible());
  }
};

int RunKeypadTest(int argc, char** argv) {
  KeypadTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "keypad_window_test.moc"
