// The main window's start-up on a fixture application folder: the formula
// list and tree from the library table, the layout, first show and resize,
// the help tab, and the refusal of a second copy.
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "calvex/forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

const std::vector<testing::LibraryRow> kRows = {
    {"04.09.09.09", "孤立的第四级", "k=G*d^4/(8*D^3*n)", "", "", ""},
    {"05.00.00.00", "齿轮传动", "", "", "", ""},
    {"05.01.00.00", "几何尺寸", "", "", "", ""},
    {"05.01.02.00", "分度圆", "", "", "", ""},
    {"05.01.02.03", "分度圆直径", "d=m*z", "齿轮.bmp", "", ""},
    {"06.00.00.00", "弹簧", "", "齿轮模数.db", "齿轮模数系列", ""},
    {"97.00.00.00", "自定义公式", "", "", "", ""},
    {"97.00.00.00", "自定义公式二", "", "", "", ""},
    {"98.00.00.00", "组合公式", "", "", "", ""},
    {"98.02.00.00", "新建组合公式", "", "", "", ""},
};

// An application folder with the library table, the default picture and
// the help picture.
struct Fixture : testing::AppFolder {
  // The fixture writes the application folder from kRows; app refers to the fixture's own path, so
  // it is valid only while the fixture lives.
  Fixture() : AppFolder(kRows) {}
  const fs::path& app = path();
};

template <typename T>
T* Child(QWidget* w, const char* name) {
  // findChild searches recursively by object name; a missing control is logged and null is
  // returned so the caller's check fails.
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  if (!c) qWarning("no control %s", name);
  return c;
}

// Takes column before row, the reverse of QTableWidget::item; a cell with no item reads as an
// empty string.
QString Cell(QTableWidget* g, int col, int row) {
  auto* item = g->item(row, col);
  return item ? item->text() : QString();
}

}  // namespace

class JsForm1Test : public QObject {
  Q_OBJECT
 private slots:
  // Checks the object names and order of all the program's windows, a few window properties, and
  // that each named control of the main window exists.
  void createsEveryWindowInOrder() {
    Fixture f;
    ProgramWindows w = ProgramWindows::Create(f.app);
    QCOMPARE(w.jsForm1->objectName(), QStringLiteral("jsForm1"));
    QStringList names;
    for (QWidget* o : w.others) names << o->objectName();
    QCOMPARE(names, (QStringList{"frmshowbmp", "frmpreview", "frmgraphic", "frmhis", "frmdetail", "PtForm",
                                 "Form2", "fzhgssj", "memo", "loadpicture", "fzhgs", "ftupian", "fyhzdy",
                                 "f_xgtp", "f_xgb", "f_xgbzh", "frmmemo"}));
    QCOMPARE(w.jsForm1->ftupianWindow->windowTitle(), QStringLiteral("Zentorix"));
    // The static_cast relies on frmmemo being the last window, which the name comparison above has
    // just checked.
    auto* memo = static_cast<Tfrmmemo*>(w.others.back());
    QCOMPARE(memo->windowTitle(), QStringLiteral("备注"));
    QVERIFY(memo->DBMemo1->isReadOnly());
    // QVERIFY2 prints the control's name when it is missing.
    for (const char* name : {"PageControl1", "TabSheet1", "TreeView1", "Panel1", "Label7", "Panel4", "DBGrid1",
                             "Image1", "Panel6", "StringGrid2", "Panel7", "Panel2", "ScrollBox1",
                             "StringGrid1", "Label6", "Edit6", "Panel3", "button15", "button19", "button20",
                             "button24", "button6", "Button17", "syEdit1", "syListBox1", "mhEdit1",
                             "mhListBox1", "Image2"})
      QVERIFY2(w.jsForm1->findChild<QWidget*>(QString::fromLatin1(name)), name);
  }

  // Checks the tree built from kRows: top-level order, the single-child chain under 齿轮传动, leaf and
  // parent icons, the one-to-one mapping from treeItems to rows, and which nodes become the custom
  // and combination roots.
  void buildsTheTreeByNumbers() {
    Fixture f;
    TjsForm1 form(f.app);
    QStandardItemModel* m = form.TreeModel;
    // Top level: the level-4 row before any level-3 row, 齿轮传动, 弹簧,
    // both 97 rows, 98.
    QStringList top;
    for (int r = 0; r < m->rowCount(); ++r) top << m->item(r)->text();
    QCOMPARE(top, (QStringList{"孤立的第四级", "齿轮传动", "弹簧", "自定义公式", "自定义公式二", "组合公式"}));
    // Icons are compared by cacheKey, which matches only when they share the same pixmap data.
    QCOMPARE(m->item(0)->icon().cacheKey(), form.ImageList1[2].cacheKey());
    QStandardItem* chain = m->item(1);
    for (const char* name : {"几何尺寸", "分度圆", "分度圆直径"}) {
      QCOMPARE(chain->rowCount(), 1);
      chain = chain->child(0);
      QCOMPARE(chain->text(), QString::fromUtf8(name));
    }
    QCOMPARE(chain->rowCount(), 0);
    // Images: the leaf at the end of the chain, collapsed parents.
    QCOMPARE(chain->icon().cacheKey(), form.ImageList1[2].cacheKey());
    // 几何尺寸 has children and gets ImageList1[1]; 弹簧 has none and gets the leaf image ImageList1[2].
    QCOMPARE(m->item(1)->child(0)->icon().cacheKey(), form.ImageList1[1].cacheKey());
    QCOMPARE(m->item(2)->icon().cacheKey(), form.ImageList1[2].cacheKey());
    // Node i stands for row i.
    QCOMPARE(form.treeItems.size(), static_cast<int>(kRows.size()));
    for (int i = 0; i < form.treeItems.size(); ++i)
      QCOMPARE(form.treeItems[i]->text(), QString::fromUtf8(kRows[static_cast<std::size_t>(i)].name));
    QCOMPARE(form.customRoot->text(), QStringLiteral("自定义公式二"));  // the later 97 row
    QCOMPARE(form.combinationRoot->text(), QStringLiteral("组合公式"));
    QCOMPARE(form.combinationRoot->child(0)->text(), QStringLiteral("新建组合公式"));
  }

  // Checks the state right after construction: first tab, grid titles and sizes, hidden panels,
  // checked mode buttons, the label and the stretched default picture.
  void initialStateAndPanels() {
    Fixture f;
    TjsForm1 form(f.app);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(Cell(form.StringGrid1, 0, 0), QStringLiteral("计算公式:"));
    QCOMPARE(form.StringGrid1->rowCount(), 20);
    QCOMPARE(form.StringGrid1->columnCount(), 2);
    QCOMPARE(form.StringGrid1->columnWidth(0), 70);
    // The value column is 600 pixels wide where the grid has room for it
    // beside the names and a vertical scroll bar.
    const int room = form.StringGrid1->width() - 70 - 2 * form.StringGrid1->frameWidth() -
                     form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Worked example: a grid 800 wide with a 1-px frame and a 16-px scroll bar has room 800 − 70 −
    // 2 − 16 = 712, clamped to 600; a narrow grid with negative room gets 40.
    QCOMPARE(form.StringGrid1->columnWidth(1), std::clamp(room, 40, 600));
    QCOMPARE(Cell(form.StringGrid2, 0, 0), QStringLiteral("公  式:"));
    QCOMPARE(Cell(form.StringGrid2, 0, 1), QStringLiteral("公式名:"));
    QCOMPARE(Cell(form.StringGrid2, 0, 2), QStringLiteral("图像文件名:"));
    QVERIFY(form.Panel6->isHidden());
    QVERIFY(form.DBGrid1->isHidden());
    QVERIFY(form.Panel7->isHidden());
    QVERIFY(!form.button19->isChecked());
    QVERIFY(form.Button20->isChecked());
    QCOMPARE(form.Label6->text(), QStringLiteral("请输入数字:"));
    QVERIFY(form.Image1->Stretch());
    // The default picture from the fixture is 64 × 40.
    QCOMPARE(form.Image1->Picture().size(), QSize(64, 40));
  }

  // The first show resets the result field and the variable cells and clears the session's
  // firstShow flag; a later show only updates the label for the mode.
  void firstShowAndEveryShow() {
    Fixture f;
    TjsForm1 form(f.app);
    form.Edit6->setText(QStringLiteral("12"));
    // SetVariableCell takes column then row, as Cell does, so this fills the cell read back below.
    form.screen.SetVariableCell(1, 3, "7");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.Session().flags.firstShow);
    QVERIFY(form.button15->isChecked());
    QCOMPARE(form.Label6->text(), QStringLiteral("请输入数字:"));
    QCOMPARE(form.Edit6->text(), QString());
    QCOMPARE(Cell(form.StringGrid1, 1, 3), QString());
    // Shown again in 自定义 mode: the label asks for a formula.
    form.hide();
    form.button15->setChecked(false);
    form.button19->setChecked(true);
    form.show();
    QCOMPARE(form.Label6->text(), QStringLiteral("请输入公式:"));
  }

  // Leaving degree mode and changing the label and a cell, then resizing, checks that a resize
  // puts degree mode, the label and the grid title back, and lays out the panels at fixed
  // positions for 800 × 600.
  void resizeLaysOutAndSelectsDegreesAgain() {
    Fixture f;
    TjsForm1 form(f.app);
    form.resize(1000, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(form.size(), QSize(1000, 700));
    form.Button24->click();
    QVERIFY(!form.Session().evaluator.degreeMode);
    form.Label6->setText(QStringLiteral("计算结果:"));
    form.screen.SetVariableCell(0, 0, "x");
    form.resize(800, 600);
    QTRY_COMPARE(form.size(), QSize(800, 600));
    QVERIFY(form.Button20->isChecked());
    QVERIFY(form.Session().evaluator.degreeMode);
    QCOMPARE(form.Label6->text(), QStringLiteral("请输入数字:"));
    QCOMPARE(Cell(form.StringGrid1, 0, 0), QStringLiteral("计算公式:"));
    QCOMPARE(form.Panel5->geometry(), QRect(2, 0, 264, 360));
    QCOMPARE(form.Panel4->geometry(), QRect(266, 25, 532, 333));
    QCOMPARE(form.Panel2->geometry(), QRect(2, 362, 448, 236));
    QCOMPARE(form.Edit6->geometry(), QRect(75, 193, 366, 29));
    QCOMPARE(form.Panel3->geometry(), QRect(450, 362, 348, 236));
    // Keypad: u = 348/26, v = (236-25)/21; 〓 in row 4, column 5.
    auto* equals = Child<QWidget>(&form, "Button17");
    // u ≈ 13.385 and v ≈ 10.048, so 〓 is expected at (281, 130), 53 × 30.
    const double u = 348 / 26.0, v = 211 / 21.0;
    QCOMPARE(equals->geometry(), QRect(int(21 * u), int(13 * v), int(4 * u), int(3 * v)));
  }

  // The help picture (200 × 100) keeps its proportions also where the tab
  // is too narrow for the height it could have.
  void helpPictureKeepsItsProportions_data() {
    // 1400 × 500 is the case where the tab's width, not its height, would allow a larger picture,
    // so the height must limit it.
    QTest::addColumn<QSize>("window");
    QTest::newRow("900 x 700") << QSize(900, 700);
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1400 x 500") << QSize(1400, 500);
  }
  void helpPictureKeepsItsProportions() {
    QFETCH(QSize, window);
    Fixture f;
    TjsForm1 form(f.app);
    form.resize(window);
    form.PageControl1->setCurrentWidget(form.TabSheet4);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Called again after the window is exposed so the picture is placed for the tab's final size.
    form.LayoutHelpTab();
    const QRect pic = form.Image2->geometry();
    QVERIFY(pic.height() > 0);
    // A 200 × 100 picture keeps width ≈ 2 × height; 2 px of slack allow for rounding.
    QVERIFY2(std::abs(pic.width() - 2 * pic.height()) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(pic.width()).arg(pic.height())));
    QVERIFY(pic.left() >= 0 && pic.right() < form.TabSheet4->width());
    QVERIFY(pic.top() >= form.HelpTitle->geometry().bottom() + 10);
    QVERIFY(pic.bottom() < form.HelpButton->geometry().top());
    // right() is left + width − 1, so the button ends 10 px inside the tab's right edge.
    QCOMPARE(form.HelpButton->geometry().right(), form.TabSheet4->width() - 10 - 1);
  }

  // At the smallest window size the mode and angle buttons show their
  // whole captions, side by side inside their groups; and the name column
  // of the variable grid stays in view of its scroll box, also with a
  // formula chosen.
  void smallWindowKeepsCaptionsAndNamesInView_data() {
    // 800 × 600 is the smallest size; 1024 × 768 checks a larger one.
    QTest::addColumn<QSize>("window");
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1024 x 768") << QSize(1024, 768);
  }
  void smallWindowKeepsCaptionsAndNamesInView() {
    QFETCH(QSize, window);
    Fixture f;
    TjsForm1 form(f.app);
    form.resize(window);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // For each pair, each button is at least its size hint wide, so its caption is not cut, lies
    // inside its group, and the first ends before the second begins.
    for (auto [first, second] : {std::pair{form.Button20, form.Button24}, std::pair{form.button15, form.button19}}) {
      for (QRadioButton* b : {first, second}) {
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(b->geometry().right() < b->parentWidget()->width(), qPrintable(b->text()));
      }
      QVERIFY(first->geometry().right() < second->geometry().left());
    }
    // Choosing row 0's formula fills the variable names, with G in row 1.
    form.TreeView1->setCurrentIndex(form.treeItems[0]->index());  // k=G*d^4/(8*D^3*n)
    form.TreeView1Click();
    QCOMPARE(Cell(form.StringGrid1, 0, 1), QStringLiteral("G"));
    QCOMPARE(form.StringGrid1->columnWidth(0), 70);
    QScrollBar* sideways = form.ScrollBox1->horizontalScrollBar();
    // Scrolled fully right, the grid itself has no horizontal scrolling, and the 70 × 20 name cell
    // at the grid's origin must still be inside the scroll box's viewport.
    sideways->setValue(sideways->maximum());
    QVERIFY(form.StringGrid1->horizontalScrollBar()->maximum() == 0);
    const QRect names(form.StringGrid1->mapTo(form.ScrollBox1->viewport(), QPoint(0, 0)), QSize(70, 20));
    QVERIFY(form.ScrollBox1->viewport()->rect().contains(names));
    QVERIFY(form.StringGrid1->columnWidth(1) >= 100);
  }

  // PrepareFormula puts the formula in row 0, the variables in column 0 of the next rows and "F="
  // in the result field; with m = 2 and a = 3, RunFormula gives F=6 and adds "=" to each name.
  void evaluatorWorksOnTheGridAndResultField() {
    Fixture f;
    TjsForm1 form(f.app);
    form.Session().evaluator.PrepareFormula(form.screen, G("F=m*a"));
    QCOMPARE(Cell(form.StringGrid1, 1, 0), QStringLiteral("F=m*a"));
    QCOMPARE(Cell(form.StringGrid1, 0, 1), QStringLiteral("m"));
    QCOMPARE(Cell(form.StringGrid1, 0, 2), QStringLiteral("a"));
    QCOMPARE(form.Edit6->text(), QStringLiteral("F="));
    form.StringGrid1->setItem(1, 1, new QTableWidgetItem(QStringLiteral("2")));
    form.StringGrid1->setItem(2, 1, new QTableWidgetItem(QStringLiteral("3")));
    form.Session().evaluator.RunFormula(form.screen);
    QCOMPARE(form.Edit6->text(), QStringLiteral("F=6"));
    QCOMPARE(Cell(form.StringGrid1, 0, 1), QStringLiteral("m="));
  }

  // The session's failures (the library, its password) are the core's;
  // here they and the window's own pictures end the creation.
  void startUpFailsWithAClearError_data() {
    // Each row names the part broken in the fixture and the text the exception's message must
    // contain.
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("no library") << "library" << "工程.db";
    QTest::newRow("no default picture") << "sky" << "Bigsky.bmp.wh";
    QTest::newRow("damaged default picture") << "badsky" << "Bigsky.bmp.wh";
    QTest::newRow("no help picture") << "about" << "about.bmp";
  }
  void startUpFailsWithAClearError() {
    QFETCH(QString, broken);
    QFETCH(QString, mentions);
    Fixture f;
    if (broken == "library") f.Remove("data/工程.db");
    if (broken == "sky") f.Remove("data/Bigsky.bmp.wh");
    // A four-byte file stands in place of the default picture, so the file exists but cannot be
    // read as a picture.
    if (broken == "badsky") f.File("data/Bigsky.bmp.wh", std::string("\xff\xff\xff\x7f", 4));
    if (broken == "about") f.Remove("about.bmp");
    bool threw = false;
    // If the constructor does not throw, threw stays false and the final QVERIFY fails.
    try {
      TjsForm1 form(f.app);
    } catch (const std::exception& e) {
      threw = true;
      QVERIFY2(QString::fromUtf8(e.what()).contains(mentions), e.what());
    }
    QVERIFY(threw);
  }

  // Fake xdg-mime and xdg-open scripts are put first on PATH; without help.html one message is
  // shown, and with it the opener is given help.html, which the log records.
  void helpOpensTheHelpPageWhereHelpFilesHaveNoProgram() {
    Fixture f;
    // A desktop that has a program for HTML pages only; its opener notes
    // what it opens.
    const fs::path tools = f.app / "tools";
    fs::create_directories(tools);
    const fs::path log = tools / "opened.txt";
    // This xdg-mime prints a desktop entry only when its third argument is text/html, so only HTML
    // pages have a program.
    files::WriteFileAtomic(tools / "xdg-mime", "#!/bin/sh\n[ \"$3\" = text/html ] && echo browser.desktop\nexit 0\n");
    files::WriteFileAtomic(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
    // owner_all makes the scripts executable.
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + oldPath);
    files::WriteFileAtomic(f.app / "help.hlp", "x");
    TjsForm1 form(f.app);
    {
      // No page beside the help file: the user is told.
      ui::ModalAnswerer answerer;
      form.HelpButton->click();
      QCOMPARE(answerer.answered(), 1);
      QVERIFY(answerer.lastText().startsWith(QStringLiteral("无法打开帮助文件")));
    }
    files::WriteFileAtomic(f.app / "help.html", "<html></html>");
    form.HelpButton->click();
    qputenv("PATH", oldPath);
    // QTRY waits because the opener may run after click returns.
    QTRY_VERIFY(fs::exists(log) && fs::file_size(log) > 0);
    QCOMPARE(QString::fromStdString(files::ReadFile(log)).trimmed(),
             QString::fromStdString((f.app / "help.html").string()));
  }

  // A desktop without a program for any type (its opener fails as well):
  // the help page is shown in the program's own page window; without it the
  // user is told which file could not be opened.
  void helpWithoutAnyProgramShowsTheHelpPageInThePageWindow() {
    // With no program for any type, the opener is never run (the log stays absent); help.html is
    // shown in Form2, and once it is removed the message names help.hlp.
    Fixture f;
    const fs::path tools = f.app / "tools";
    fs::create_directories(tools);
    const fs::path log = tools / "opened.txt";
    files::WriteFileAtomic(tools / "xdg-mime", "#!/bin/sh\nexit 0\n");
    files::WriteFileAtomic(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\nexit 3\n");
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + oldPath);
    files::WriteFileAtomic(f.app / "help.hlp", "x");
    files::WriteFileAtomic(f.app / "help.html", "<html><body>help</body></html>");
    // The full window set is created because the page window Form2 is one of the other windows.
    ProgramWindows w = ProgramWindows::Create(f.app);
    TjsForm1& form = *w.jsForm1;
    form.resize(900, 650);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    {
      ui::ModalAnswerer answerer;
      form.HelpButton->click();
      // No modal message: the page window is shown instead.
      QCOMPARE(answerer.answered(), 0);
    }
    QVERIFY(form.Form2->isVisible());
    QCOMPARE(form.Form2->windowTitle(), QStringLiteral("帮助"));
    QCOMPARE(form.Form2->pagePath, f.app / "help.html");
    QVERIFY(form.Form2->WebBrowser1->isVisible());
    QVERIFY(!fs::exists(log));
    form.Form2->close();
    // With help.html removed, the page window has nothing to show, so the message names help.hlp.
    fs::remove(f.app / "help.html");
    {
      ui::ModalAnswerer answerer;
      form.HelpButton->click();
      QCOMPARE(answerer.answered(), 1);
      QCOMPARE(answerer.lastText(),
               QStringLiteral("无法打开帮助文件：") + QString::fromStdString((f.app / "help.hlp").string()));
    }
    qputenv("PATH", oldPath);
    QVERIFY(form.Form2->isHidden());
  }

  // Exactly one modal message is expected, with caption 提示 and a text naming the program.
  void secondCopyIsRefused() {
    ui::ModalAnswerer answerer;
    ShowAlreadyRunning();
    QCOMPARE(answerer.answered(), 1);
    QCOMPARE(answerer.lastCaption(), QStringLiteral("提示"));
    QCOMPARE(answerer.lastText(), QStringLiteral("Zentorix已经打开。"));
  }
};

// Runs every private slot of JsForm1Test with the given arguments; qExec returns 0 when all pass.
int RunJsForm1Test(int argc, char** argv) {
  JsForm1Test t;
  return QTest::qExec(&t, argc, argv);
}

#include "jsform1_test.moc"
