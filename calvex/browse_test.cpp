// Formula browsing in the main window on a fixture library: how the
// session's answers reach the widgets (every display state, the reset of
// the input side, the search lists, the data table's cells, the
// combination rows) and the picture windows. The rules themselves are
// tested on the session.
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "calvex/datagrid.h"
#include "calvex/forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

// Gives the position of the first fixture row with this name, in BrowseLibrary's order, which the
// tests use as an index into form->treeItems. Returns -1 when no row has the name.
int RowOf(const char* name) {
  const std::vector<testing::LibraryRow> rows = testing::BrowseLibrary();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return static_cast<int>(i);
  return -1;
}

// Takes the column before the row, the reverse of QTableWidget::item. A cell without an item reads
// as an empty string.
QString Cell(QTableWidget* g, int col, int row) {
  auto* item = g->item(row, col);
  return item ? item->text() : QString();
}

// Runs fn on the next modal window once it is up, then closes it.
struct WhileModal : QObject {
  std::function<void(QWidget*)> fn;
  bool closeIt;
  int seen = 0;
  // Polls every 10 ms, and the timer also fires inside the modal loop that the code under test
  // runs, which is how fn reaches the window while that call is still blocked.
  explicit WhileModal(std::function<void(QWidget*)> f, bool close = true) : fn(std::move(f)), closeIt(close) {
    startTimer(10);
  }
  void timerEvent(QTimerEvent*) override {
    QWidget* w = QApplication::activeModalWidget();
    // Only the first modal widget found is handled, because after it seen stops every later tick.
    if (!w || seen) return;
    ++seen;
    fn(w);
    // With closeIt false, fn itself must close the window, as the double-click test does.
    if (closeIt) w->close();
  }
};

// Shows the main window over its own fixture folder. Every test function builds one, so no window
// state carries from one test to the next.
struct Program {
  // Declared before w, so the folder exists when the initializer list passes its path to Create.
  testing::BrowseFolder f;
  ProgramWindows w;
  TjsForm1* form;
  Program() : w(ProgramWindows::Create(f.path())), form(w.jsForm1.get()) {
    form->resize(900, 650);
    form->show();
    // Widths and visibility checked later depend on an exposed window, but a failure here only
    // warns.
    if (!QTest::qWaitForWindowExposed(form)) qWarning("the main window was not exposed");
  }
  // Chooses a formula the way a tree click would: it sets the current index, then calls the click
  // handler directly. QVERIFY2 returns from this helper only, so an unknown name fails the test
  // while the caller carries on.
  void Tree(const char* name) {
    const int row = RowOf(name);
    QVERIFY2(row >= 0, name);
    form->TreeView1->setCurrentIndex(form->treeItems[row]->index());
    form->TreeView1Click();
  }
  // Switches to the index tab, makes the line with exactly this text current, and calls the list's
  // click handler. If no line matches, the test fails.
  void Index(const char* name) {
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    for (int i = 0; i < form->syListBox1->count(); ++i) {
      if (form->syListBox1->item(i)->text() == QString::fromUtf8(name)) {
        form->syListBox1->setCurrentRow(i);
        form->syListBox1Click();
        return;
      }
    }
    QFAIL(name);
  }
  QString Variable(int row) const { return Cell(form->StringGrid1, 0, row); }
  QString Value(int row) const { return Cell(form->StringGrid1, 1, row); }
  // Finds a data table column by its header text and returns -1 when none has it.
  int Column(const char* field) const {
    for (int c = 0; c < form->DataSource1->columnCount(); ++c)
      if (form->DataSource1->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(field)) return c;
    return -1;
  }
  // Passes the model index of the named field's cell straight to the cell-click handler, with no
  // mouse event.
  void ClickCell(int row, const char* field) {
    form->DBGrid1CellClick(form->DataSource1->index(row, Column(field)));
  }
};

QStringList ListLines(QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

}  // namespace

class BrowseTest : public QObject {
  Q_OBJECT
 private slots:
  // Each display state, chosen in the tree and in the index list, on the
  // widgets.
  void displayStates_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("page");     // the page window's page, empty when none
    QTest::addColumn<QSize>("picture");    // page window picture, empty when none
    struct Case {
      const char *how, *name, *caption;
      int state;
      bool table;
      const char* page;
      QSize picture;
    };
    // Tree and index rows share names and states. Captions differ only for states 5 and 6, where
    // the tree shows the table's file name and the index list shows another attachment's name.
    const Case cases[] = {
        {"tree", "齿轮参数表", "齿轮参数", 1, true, "", QSize(0, 0)},
        {"tree", "矩形面积", "矩形面积", 2, false, "", QSize(0, 0)},
        {"tree", "速度", "", 3, false, "page.htm", QSize(0, 0)},
        {"tree", "牛顿第二定律", "", 4, false, "note.html", QSize(0, 0)},
        {"tree", "表和附图", "a.db", 5, true, "", QSize(25, 15)},
        {"tree", "表和说明页", "gear.db", 6, true, "note.html", QSize(0, 0)},
        {"tree", "大写页名", "数  据  表  区 ", 0, false, "", QSize(0, 0)},
        {"index", "齿轮参数表", "齿轮参数", 1, true, "", QSize(0, 0)},
        {"index", "矩形面积", "矩形面积", 2, false, "", QSize(0, 0)},
        {"index", "速度", "", 3, false, "page.htm", QSize(0, 0)},
        {"index", "牛顿第二定律", "", 4, false, "note.html", QSize(0, 0)},
        {"index", "表和附图", "b.bmp", 5, true, "", QSize(25, 15)},
        {"index", "表和说明页", "note.html", 6, true, "note.html", QSize(0, 0)},
        {"index", "大写页名", "数  据  表  区 ", 0, false, "", QSize(0, 0)},
    };
    // Row names such as "tree 1" or "index 5" are unique, since each pair of source and state
    // appears once.
    for (const Case& c : cases)
      QTest::newRow((std::string(c.how) + " " + std::to_string(c.state)).c_str())
          << c.how << QString::fromUtf8(c.name) << c.state << QString::fromUtf8(c.caption) << c.table
          << QString::fromUtf8(c.page) << c.picture;
  }
  void displayStates() {
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(int, state);
    QFETCH(QString, caption);
    QFETCH(bool, table);
    QFETCH(QString, page);
    QFETCH(QSize, picture);
    Program p;
    const QByteArray utf8 = name.toUtf8();
    if (how == "tree")
      p.Tree(utf8.constData());
    else
      p.Index(utf8.constData());
    QCOMPARE(p.form->Session().flags.displayState, state);
    QCOMPARE(p.form->Label7->text(), caption);
    // Every state leaves the input side in the same shape: the result label, button15 checked, a
    // read-only Edit6 with its result prefix, and a variable name in row 1.
    QCOMPARE(p.form->Label6->text(), QStringLiteral("计算结果:"));
    QVERIFY(p.form->button15->isChecked());
    QVERIFY(p.form->Edit6->isReadOnly());
    QVERIFY(!p.form->Edit6->text().isEmpty());  // the result prefix
    QVERIFY(!p.Variable(1).isEmpty());
    QCOMPARE(p.form->DBGrid1->isVisible(), table);
    // Every table state in the fixture shows two rows.
    if (table) QCOMPARE(p.form->DataSource1->rowCount(), 2);
    // States 3 and above show the page window Form2, and only state 5 shows its Panel2.
    const bool pageWindow = state >= 3;
    QCOMPARE(p.form->Form2->isVisible(), pageWindow);
    if (pageWindow) {
      QCOMPARE(QString::fromStdString(p.form->Form2->pagePath.filename().string()), page);
      QCOMPARE(p.form->Form2->Panel2->isVisible(), state == 5);
      QCOMPARE(p.form->Form2->Image1->Picture().size(), picture);
      QCOMPARE(p.form->Form2->windowTitle(), text::ToQ(p.form->Session().flags.secondName));
      // Pages over the data area, table companions over the left column.
      QWidget* beside = state <= 4 ? static_cast<QWidget*>(p.form->Panel4) : p.form->Panel5;
      QCOMPARE(p.form->Form2->width(), beside->width());
    }
    if (state == 2) {
      // «p.BMP» at its own size, not stretched; the enlarged view follows.
      QCOMPARE(p.form->Image1->Picture().size(), QSize(30, 20));
      QVERIFY(!p.form->Image1->Stretch());
      QVERIFY(p.form->DBGrid1->isHidden());
      QCOMPARE(p.form->ftupianWindow->windowTitle(), QStringLiteral("矩形面积"));
    }
    // libraryChoice is true only for a choice made from the index list.
    QCOMPARE(p.form->Session().flags.libraryChoice, how == "index");
  }

  // A page window shown for a state-3 formula is hidden again when a state-1 formula is chosen.
  void choosingAnotherFormulaClosesThePageWindow() {
    Program p;
    p.Tree("速度");
    QVERIFY(p.form->Form2->isVisible());
    p.Tree("齿轮参数表");
    QVERIFY(!p.form->Form2->isVisible());
  }

  void chapterRowClearsTheInputSide() {
    Program p;
    p.Tree("齿轮参数表");
    p.form->StringGrid1->item(1, 1)->setText(QStringLiteral("2"));
    // A typed value and Button17Click leave the grid in use before the chapter row is chosen, so
    // the reset is checked against a changed grid.
    p.form->Button17Click();
    p.Tree("齿轮传动");
    QCOMPARE(p.form->Label7->text(), QStringLiteral("数  据  表  区 "));
    QCOMPARE(Cell(p.form->StringGrid1, 0, 0), QStringLiteral("计算公式:"));
    QCOMPARE(Cell(p.form->StringGrid1, 1, 0), QString());
    // Rows 1 to 19 are checked in both columns.
    for (int r = 1; r < 20; ++r) {
      QCOMPARE(p.Variable(r), QString());
      QCOMPARE(p.Value(r), QString());
    }
    QCOMPARE(p.form->Edit6->text(), QString());
    QVERIFY(p.form->Edit6->isReadOnly());
    QCOMPARE(p.form->DataSource1->rowCount(), 0);
    // 670 pixels wide where the scroll box leaves room for it, else as wide
    // as the box leaves, with the names in view.
    QCOMPARE(p.form->StringGrid1->width(), std::min(670, p.form->ScrollBox1->width() - 24));
    // A maximum of 0 means every column fits and there is nothing to scroll horizontally.
    QCOMPARE(p.form->StringGrid1->horizontalScrollBar()->maximum(), 0);
  }

  void missingAttachmentsAreReported() {
    Program p;
    {
      // Scoped to this block, so it answers only the message raised by this choice, and its last
      // caption and text belong to that message.
      ui::ModalAnswerer answerer;
      p.Tree("缺表");
      QCOMPARE(answerer.lastCaption(), QStringLiteral("Zentorix"));
      QCOMPARE(answerer.lastText(),
               QString::fromStdString(p.f.path().string()) + QStringLiteral("/data/none.db 不存在！"));
    }
    // A missing picture in the tree: the message, then the default picture.
    p.Tree("矩形面积");
    // 矩形面积's own 30×20 picture is in place before the missing picture is tried.
    QCOMPARE(p.form->Image1->Picture().size(), QSize(30, 20));
    {
      ui::ModalAnswerer answerer;
      p.Tree("缺图");
      QCOMPARE(answerer.lastText(),
               QString::fromStdString(p.f.path().string()) + QStringLiteral("/data/none.bmp 不存在！"));
    }
    // After the message, the default 64×40 picture is shown stretched.
    QCOMPARE(p.form->Image1->Picture().size(), QSize(64, 40));
    QVERIFY(p.form->Image1->Stretch());
    // From a list the data area stays as it was.
    p.Tree("矩形面积");
    {
      ui::ModalAnswerer answerer;
      p.Index("缺图");
      // From the index list the message still appears once, but Image1 keeps the 30×20 picture
      // from before.
      QCOMPARE(answerer.answered(), 1);
    }
    QCOMPARE(p.form->Image1->Picture().size(), QSize(30, 20));
  }

  void missingPictureOfThePageWindowIsReportedOncePerShowing() {
    Program p;
    const QString text = QString::fromStdString(p.f.path().string()) + QStringLiteral("/data/nob.bmp 不存在！");
    for (int showing = 1; showing <= 2; ++showing) {
      ui::ModalAnswerer answerer(ui::Answer::Ok, 5);
      p.Tree("表缺附图");
      // Exactly one message on each of the two showings, so the report is not suppressed after the
      // first time.
      QCOMPARE(answerer.answered(), 1);
      QCOMPARE(answerer.lastCaption(), QStringLiteral("工程计算"));
      QCOMPARE(answerer.lastText(), text);
      QVERIFY(p.form->Form2->isVisible());
      // The page window stays up with a null picture, and the table still loads its two rows.
      QVERIFY(p.form->Form2->Image1->Picture().isNull());
      QCOMPARE(p.form->DataSource1->rowCount(), 2);
    }
  }

  void indexListAndItsLocate() {
    Program p;
    p.form->PageControl1->setCurrentWidget(p.form->TabSheet2);
    // Rows with a formula, 98.01 and Flag "T" take part; chapters do not.
    const QStringList lines = ListLines(p.form->syListBox1);
    QVERIFY(lines.contains(QStringLiteral("齿轮参数表")));
    QVERIFY(lines.contains(QStringLiteral("轴组合")));
    QVERIFY(!lines.contains(QStringLiteral("齿轮传动")));
    QVERIFY(!lines.contains(QStringLiteral("新建组合公式")));
    // The list holds exactly as many lines as the session's IndexList.
    QCOMPARE(static_cast<int>(p.form->Session().IndexList().size()), lines.size());
    // Typing a prefix locates the first matching line.
    p.form->syEdit1->setText(QStringLiteral("表和"));
    QCOMPARE(p.form->syListBox1->currentItem()->text(), QStringLiteral("表和附图"));
    QVERIFY(p.form->Form2->isHidden());  // located, not chosen
    p.form->syEdit1->setText(QStringLiteral("表和说"));
    QCOMPARE(p.form->syListBox1->currentItem()->text(), QStringLiteral("表和说明页"));
    p.form->syEdit1->setText(QStringLiteral("表和说x"));  // no line: the selection stays
    QCOMPARE(p.form->syListBox1->currentItem()->text(), QStringLiteral("表和说明页"));
    p.form->syEdit1->clear();
    // An empty search leaves no line selected.
    QCOMPARE(p.form->syListBox1->selectedItems().size(), 0);
    // A line reached with the keyboard is chosen.
    p.form->syEdit1->setText(QStringLiteral("表和"));
    p.form->syListBox1->setFocus();
    // Moving down from the located 表和附图 reaches 表和说明页 and, unlike typing, chooses it as a library
    // choice with state 6.
    QTest::keyClick(p.form->syListBox1, Qt::Key_Down);
    QCOMPARE(p.form->syListBox1->currentItem()->text(), QStringLiteral("表和说明页"));
    QCOMPARE(p.form->Session().flags.displayState, 6);
    QVERIFY(p.form->Session().flags.libraryChoice);
  }

  void fuzzyListTakesASingleCharacterOnlyOnCharacterBoundaries() {
    Program p;
    p.form->PageControl1->setCurrentWidget(p.form->TabSheet3);
    // The fuzzy list starts empty and fills only from a search.
    QCOMPARE(p.form->mhListBox1->count(), 0);
    p.form->mhEdit1->setText(QStringLiteral("齿"));
    // «背荪系数» holds the bytes of «齿» across two characters.
    QCOMPARE(ListLines(p.form->mhListBox1), QStringList{QStringLiteral("齿轮参数表")});
    p.form->mhEdit1->setText(QStringLiteral("荪"));
    QCOMPARE(ListLines(p.form->mhListBox1), QStringList{QStringLiteral("背荪系数")});
    p.form->mhEdit1->setText(QStringLiteral("表和"));
    QCOMPARE(ListLines(p.form->mhListBox1), (QStringList{QStringLiteral("表和附图"), QStringLiteral("表和说明页")}));
    p.form->mhListBox1->setCurrentRow(1);
    // The second match, 表和说明页, is chosen, and its formula k=m-z appears in row 0.
    p.form->mhListBox1Click();
    QCOMPARE(p.form->Session().flags.displayState, 6);
    QCOMPARE(Cell(p.form->StringGrid1, 1, 0), QStringLiteral("k=m-z"));
    p.form->mhEdit1->clear();
    // Clearing the search empties the fuzzy list, whereas the index list keeps its lines and only
    // loses its selection.
    QCOMPARE(p.form->mhListBox1->count(), 0);
  }

  void listScrollRangeIsTheWidestLine() {
    Program p;
    p.form->PageControl1->setCurrentWidget(p.form->TabSheet2);
    // Entering the list sets its "scrollRange" property to the widest line's advance in the list's
    // font plus 10 pixels.
    p.form->syListBox1Enter();
    const QFontMetrics fm(p.form->syListBox1->font());
    int widest = 0;
    for (const QString& l : ListLines(p.form->syListBox1)) widest = std::max(widest, fm.horizontalAdvance(l));
    QCOMPARE(p.form->syListBox1->property("scrollRange").toInt(), widest + 10);
  }

  void dataCellsFillVariablesAndOpenWhatTheyHold() {
    Program p;
    p.Tree("齿轮参数表");  // d=m*z
    QCOMPARE(p.Variable(1), QStringLiteral("m"));
    QCOMPARE(p.Variable(2), QStringLiteral("z"));
    // Row 1 (m) is made current, yet clicking the z column fills row 2, the row named z, with 40.
    p.form->StringGrid1->setCurrentCell(1, 1);
    p.ClickCell(0, "z");  // the variable of its name, whatever row is current
    QCOMPARE(p.Value(2), QStringLiteral("40"));
    QCOMPARE(p.Value(1), QString());
    p.ClickCell(0, "系列");  // no such variable: the current row takes it
    QCOMPARE(p.Value(1), QStringLiteral("第一系列"));

    // Memo and picture cells open their windows, bound only while open.
    QString memo;
    {
      // The memo text is read while the window is modal. Afterwards DBMemo1 is empty again, which
      // shows it is bound only while open.
      WhileModal m([&](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("frmmemo"));
        memo = static_cast<Tfrmmemo*>(w)->DBMemo1->toPlainText();
      });
      p.ClickCell(0, "备注");
      QCOMPARE(m.seen, 1);
    }
    QCOMPARE(memo, QStringLiteral("优先采用第一系列"));
    QCOMPARE(p.form->frmmemo->DBMemo1->toPlainText(), QString());
    QSize graphic;
    {
      WhileModal m([&](QWidget* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("附图"));
        graphic = static_cast<Tfrmgraphic*>(w)->DBImage1->Picture().size();
      });
      p.ClickCell(0, "附图");
      QCOMPARE(m.seen, 1);
    }
    QCOMPARE(graphic, QSize(33, 22));
    // After closing, the graphic window holds no picture.
    QVERIFY(p.form->frmgraphic->DBImage1->Picture().isNull());
    // A named bitmap from the picture folder, and one that is missing.
    QString title;
    QSize shown;
    {
      WhileModal m([&](QWidget* w) {
        title = w->windowTitle();
        shown = static_cast<Tfrmshowbmp*>(w)->Imgbmp->Picture().size();
      });
      // The 图 column names a bitmap in the picture folder. The window's title is the bitmap's full
      // path and it shows the 12×8 picture.
      p.ClickCell(0, "图");
      QCOMPARE(m.seen, 1);
    }
    const QString app = QString::fromStdString(p.f.path().string());
    QCOMPARE(title, app + QStringLiteral("/picture/gear.bmp"));
    QCOMPARE(shown, QSize(12, 8));
    ui::ModalAnswerer answerer;
    // The second row names a bitmap that is not there, which gives a message in place of the
    // window.
    p.ClickCell(1, "图");
    QCOMPARE(answerer.lastCaption(), QStringLiteral("Zentorix"));
    QCOMPARE(answerer.lastText(), app + QStringLiteral("/picture/none.bmp 不存在！"));
  }

  void picturesWindowLayout() {
    Program p;
    Tfrmshowbmp* w = p.form->frmshowbmp;
    w->resize(800, 500);
    w->LayoutWindow();
    // In an 800×500 window the picture is 796 wide from x 2, leaving 2 pixels on each side, and
    // 400 high from y 1.
    QCOMPARE(w->Imgbmp->geometry(), QRect(2, 1, 796, 400));
    // Buttons at W/8, 3W/8, 5W/8; top = 1 + 400 + round((500-400-4)/5).
    QCOMPARE(w->Bitbtn1->geometry().topLeft(), QPoint(100, 1 + 400 + 19));
    QCOMPARE(w->btnprintset->x(), 300);
    QCOMPARE(w->Bitbtn2->x(), 500);
    QCOMPARE(w->windowTitle(), QStringLiteral("显示附图"));
  }

  void combinationRowsOpenTheirWindows() {
    Program p;
    QString title;
    {
      // A combination row opens the fzhgs window titled with its name and records that name as
      // current. The chapter caption of the data area stays.
      WhileModal m([&](QWidget* w) { title = w->objectName() + " " + w->windowTitle(); });
      p.Tree("轴组合");
      QCOMPARE(m.seen, 1);
    }
    QCOMPARE(title, QStringLiteral("fzhgs 轴组合"));
    QVERIFY(p.form->Session().flags.libraryChoice);
    QCOMPARE(p.form->Session().flags.currentCombinationName, G("轴组合"));
    QCOMPARE(p.form->Label7->text(), QStringLiteral("数  据  表  区 "));
    {
      WhileModal m([&](QWidget* w) { title = w->objectName(); });
      // The row for a new combination opens the design window fzhgssj.
      p.Tree("新建组合公式");
      QCOMPARE(m.seen, 1);
    }
    QCOMPARE(title, QStringLiteral("fzhgssj"));
    {
      ui::ModalAnswerer answerer;
      // A combination whose table is missing gives a message and opens no window.
      p.Tree("无表组合");
      QCOMPARE(answerer.lastText(), QStringLiteral("您所选的文件不存在！"));
    }
    // From a list the window opens without a check of its table.
    {
      WhileModal m([&](QWidget* w) { title = w->objectName() + " " + w->windowTitle(); });
      p.Index("无表组合");
      QCOMPARE(m.seen, 1);
    }
    QCOMPARE(title, QStringLiteral("fzhgs 无表组合"));
    QCOMPARE(p.form->Session().flags.currentCombinationName, G("无表组合"));
  }

  void doubleClickEnlargesTheCurrentPicture() {
    Program p;
    p.Tree("矩形面积");
    QSize enlarged;
    QString caption;
    // Records whether the enlarged window was still open between the double click and the release.
    bool openUntilRelease = false;
    {
      // A double click on the enlarged picture closes it again.
      WhileModal m(
          [&](QWidget* w) {
            caption = w->windowTitle();
            enlarged = static_cast<Tftupian*>(w)->Image1->Picture().size();
            QWidget* picture = static_cast<Tftupian*>(w)->Image1;
            // The picture's hint is shown first, so the test can check afterwards that it has
            // gone.
            QToolTip::showText(picture->mapToGlobal(QPoint(5, 5)), picture->toolTip(), picture);
            // The second press of a double click, then its release: the
            // window closes once the release has reached the picture, which
            // otherwise would keep the mouse (and show its hint over the
            // main window) until the next click there.
            QTest::mouseDClick(picture, Qt::LeftButton);
            QCoreApplication::processEvents();
            openUntilRelease = w->isVisible();
            QTest::mouseRelease(picture, Qt::LeftButton);
          },
          false);
      // closeIt is false, because the double click inside fn is what closes the window.
      QTest::mouseDClick(p.form->Image1, Qt::LeftButton);
      QCOMPARE(m.seen, 1);
    }
    // Waited for with QTRY, because the window closes only once the release has reached the
    // picture.
    QTRY_VERIFY(p.form->ftupianWindow->isHidden());
    QVERIFY(openUntilRelease);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);
    QCOMPARE(caption, QStringLiteral("矩形面积"));
    QCOMPARE(enlarged, QSize(30, 20));
    // The help tab brings back the default picture, stretched.
    p.form->PageControl1->setCurrentWidget(p.form->TabSheet4);
    QCOMPARE(p.form->Label7->text(), QStringLiteral("数  据  表  区"));
    QVERIFY(p.form->Image1->Stretch());
    // The help tab gives the default 64×40 picture and the chapter caption without its trailing
    // space.
    QCOMPARE(p.form->Image1->Picture().size(), QSize(64, 40));
  }

  void aClickAnywhereInTheTreeActsOnTheSelectedNode() {
    Program p;
    QTreeView* tree = p.form->TreeView1;
    tree->expand(p.form->treeItems[RowOf("齿轮传动")]->index());
    const QRect node = tree->visualRect(p.form->treeItems[RowOf("齿轮参数表")]->index());
    // A real mouse click on the formula node in the viewport chooses it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, node.center());
    QTRY_COMPARE(p.form->Session().flags.displayState, 1);
    QCOMPARE(Cell(p.form->StringGrid1, 1, 0), QStringLiteral("d=m*z"));
    p.form->Edit6->setText(QStringLiteral("x"));
    // A click near the bottom of the viewport acts again on the selected node, so Edit6 returns
    // from the typed x to the prefix d=.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, tree->viewport()->height() - 5));
    QTRY_COMPARE(p.form->Edit6->text(), QStringLiteral("d="));
    // That click leaves the current index on the formula node.
    QCOMPARE(tree->currentIndex(), p.form->treeItems[RowOf("齿轮参数表")]->index());
  }

  // Closing and opening the branch of the chosen formula with its expander
  // chooses nothing: the typed values stay; the closed branch's node
  // becomes the selected one.
  void anExpanderClickChoosesNoFormula() {
    Program p;
    QTreeView* tree = p.form->TreeView1;
    const QModelIndex chapter = p.form->treeItems[RowOf("齿轮传动")]->index();
    tree->expand(chapter);
    const QRect node = tree->visualRect(p.form->treeItems[RowOf("齿轮参数表")]->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, node.center());
    QTRY_COMPARE(Cell(p.form->StringGrid1, 1, 0), QStringLiteral("d=m*z"));
    p.form->StringGrid1->item(1, 1)->setText(QStringLiteral("2.5"));
    const QRect chapterRect = tree->visualRect(chapter);
    // The expander lies in the indentation to the left of the node's rect, so the click goes half
    // an indentation left of its edge, at its vertical centre.
    const QPoint expander(chapterRect.left() - tree->indentation() / 2, chapterRect.center().y());
    // Three expander clicks close, open and close the branch, and each time the formula and the
    // typed 2.5 stay.
    for (bool expandedAfter : {false, true, false}) {
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, expander);
      // Gives the click time to be handled before expansion and cells are checked.
      QTest::qWait(20);
      QCOMPARE(tree->isExpanded(chapter), expandedAfter);
      QCOMPARE(Cell(p.form->StringGrid1, 1, 0), QStringLiteral("d=m*z"));
      QCOMPARE(Cell(p.form->StringGrid1, 1, 1), QStringLiteral("2.5"));
    }
    QCOMPARE(tree->currentIndex(), chapter);
    // A click on the node itself still chooses it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, chapterRect.center());
    // A click on the chapter node itself clears the formula cell.
    QTRY_COMPARE(Cell(p.form->StringGrid1, 1, 0), QString());
  }

  void nodeImagesFollowTheirState() {
    Program p;
    QStandardItem* chapter = p.form->treeItems[RowOf("齿轮传动")];
    p.form->TreeView1->expand(chapter->index());
    p.Tree("齿轮传动");
    // With its branch open, the chapter row uses image 0, the formula row image 2 and the 组合公式 row
    // image 1, compared by cache key.
    QCOMPARE(chapter->icon().cacheKey(), p.form->ImageList1[0].cacheKey());
    QCOMPARE(p.form->treeItems[RowOf("齿轮参数表")]->icon().cacheKey(), p.form->ImageList1[2].cacheKey());
    QCOMPARE(p.form->treeItems[RowOf("组合公式")]->icon().cacheKey(), p.form->ImageList1[1].cacheKey());
  }
};

// Runs every test function of BrowseTest with the given command line and returns nonzero when any
// test failed.
int RunBrowseTest(int argc, char** argv) {
  BrowseTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "browse_test.moc"
