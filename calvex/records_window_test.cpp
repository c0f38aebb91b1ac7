// The record windows reach the session and show its answers: the save
// button, the history window (rows, column widths, states, deletion, the
// double clicks), the detail window's 另存为 and the collection window. The
// rules themselves are tested on the record book and the session.
#include <QListWidget>
#include <QMouseEvent>
#include <QStandardItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <cmath>
#include <filesystem>

#include "calvex/records_forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;
using text::G;

namespace {

// Starts the whole program on a temporary folder with one section and two formulas, then shows and
// exposes the main window; the history window is created with it and found by its form name.
struct Program {
  // A section row and two formula rows: 牛顿第二定律 is F=m*a and 重力 is G=m*g, the formulas the save
  // tests compute with.
  testing::AppFolder f{{{"01.00.00.00", "力学", "", "", "", ""},
                        {"01.01.00.00", "牛顿第二定律", "F=m*a", "", "", ""},
                        {"01.02.00.00", "重力", "G=m*g", "", "", ""}}};
  ProgramWindows w = ProgramWindows::Create(f.path());
  TjsForm1* form = w.jsForm1.get();
  Tfrmhis* his = Window<Tfrmhis>("frmhis");
  // Start value of the test clock, an OLE date counted in days.
  double next = OleDate(2024, 3, 5, 9, 0, 0);

  Program() {
    Book().syncWrites = false;
    // Each clock reading adds one hour (1/24 of a day) before returning, so the first saved record
    // is stamped an hour after the start value, 10:00:00 in the grid.
    Book().clock = [this] { return next += 1.0 / 24; };
    form->resize(900, 650);
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) qWarning("the main window was not exposed");
  }
  RecordBook& Book() { return form->Session().Records(); }
  // A window of the program by its form name (the forms have no meta
  // objects of their own).
  template <typename T>
  T* Window(const char* name) const {
    return dynamic_cast<T*>(form->findChild<QWidget*>(QString::fromLatin1(name)));
  }
  fs::path Temp(const std::string& name) const { return f.path() / "temp" / name; }
  // A missing file reads as empty text, so tests compare against absence the same way as against
  // content.
  std::string Read(const std::string& name) const {
    return fs::exists(Temp(name)) ? files::ReadFile(Temp(name)) : std::string();
  }
  // Records saved straight into the book: name, with one calculation.
  void Saved(std::initializer_list<const char*> names) {
    // Records are numbered in the order given, so the third name's details land in detail3.txt.
    for (const char* n : names) {
      Book().PrepareSave();
      CalculationBlock b;
      b.formula = "y=x";
      b.bindings = {{"x", "1"}};
      b.result = "y=1";
      Book().Save(G(n), "y=x", b);
    }
  }
  // Row before column here, unlike the history form's private Cell.
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = his->StringGrid1->item(row, column);
    return item ? item->text() : QString();
  }
  void ShowHistory() {
    his->show();
    if (!QTest::qWaitForWindowExposed(his)) qWarning("the history window was not exposed");
  }
  // Sets the current row first, then clicks and double clicks the centre of the name cell, so the
  // handler, which reads the current row, sees the intended one.
  void DoubleClick(int row) {
    QTableWidget* g = his->StringGrid1;
    g->setCurrentCell(row, 1);
    const QPoint at = g->visualItemRect(g->item(row, 1)).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
};

}  // namespace

class RecordsWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void saveButtonRecordsTheCalculation() {
    Program p;
    QPushButton* save = p.form->Key(QStringLiteral("保 存"));
    QVERIFY(save);
    {
      // Before any calculation ("请输入数字:") the button does nothing.
      ui::ModalAnswerer answerer;
      save->click();
      QTest::qWait(50);
      // No message at all, and no history file written.
      QCOMPARE(answerer.answered(), 0);
      QVERIFY(!fs::exists(p.Temp("history.txt")));
    }
    // Tree item 1 picks 牛顿第二定律; with m=50 and a=2 in the value column the 〓 key gives F=100.
    p.form->TreeView1->setCurrentIndex(p.form->treeItems[1]->index());
    p.form->TreeView1Click();
    p.form->StringGrid1->setItem(1, 1, new QTableWidgetItem(QStringLiteral("50")));
    p.form->StringGrid1->setItem(2, 1, new QTableWidgetItem(QStringLiteral("2")));
    p.form->Key(QStringLiteral("〓"))->click();
    QCOMPARE(p.form->Edit6->text(), QStringLiteral("F=100"));
    {
      ui::ModalAnswerer answerer;
      save->click();
      QCOMPARE(answerer.lastCaption(), QStringLiteral("Zentorix"));
      QCOMPARE(answerer.lastText(), QStringLiteral("本次计算已经保存在历史查询的记录中！"));
    }
    // After the confirmation the focus goes back to the result field.
    QCOMPARE(p.form->focusWidget(), p.form->Edit6);
    // One history record named after the formula, and detail1.txt holds its single calculation
    // block with the result.
    const HistoryFile h = ParseHistory(p.Read("history.txt"));
    QCOMPARE(h.records.size(), std::size_t(1));
    QCOMPARE(text::ToQ(h.records[0].name), QStringLiteral("牛顿第二定律"));
    const std::vector<ReadBlock> blocks = ParseCalculationBlocks(p.Read("detail1.txt"));
    QCOMPARE(blocks.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(blocks[0].result), QStringLiteral("F=100"));

    // From the index list the chosen line names the record.
    p.form->PageControl1->setCurrentWidget(p.form->TabSheet2);
    p.form->syListBox1->setCurrentRow(1);  // 重力
    p.form->syListBox1Click();
    p.form->StringGrid1->setItem(1, 1, new QTableWidgetItem(QStringLiteral("10")));
    p.form->StringGrid1->setItem(2, 1, new QTableWidgetItem(QStringLiteral("9.8")));
    p.form->Key(QStringLiteral("〓"))->click();
    {
      ui::ModalAnswerer answerer;
      save->click();
      QCOMPARE(answerer.answered(), 1);
    }
    QCOMPARE(text::ToQ(ParseHistory(p.Read("history.txt")).records.at(1).name), QStringLiteral("重力"));
  }

  void typedExpressionIsRecordedAsTheUsersOwn() {
    Program p;
    // After button19 the first 〓 takes the typed x*2, and the second, with x=21 in the grid,
    // computes it.
    p.form->button19->click();
    p.form->Edit6->setText(QStringLiteral("x*2"));
    p.form->Key(QStringLiteral("〓"))->click();
    p.form->StringGrid1->setItem(1, 1, new QTableWidgetItem(QStringLiteral("21")));
    p.form->Key(QStringLiteral("〓"))->click();
    {
      // In 自定义 mode the offer to keep the expression as a custom formula
      // comes first; "No" records the calculation.
      ui::ModalAnswerer answerer(ui::Answer::No, 2);
      p.form->Key(QStringLiteral("保 存"))->click();
      QCOMPARE(answerer.answered(), 2);
      QCOMPARE(answerer.texts().at(0), QStringLiteral("您要将这个计算公式保存在公式列表中吗？ "));
      QCOMPARE(answerer.lastText(), QStringLiteral("本次计算已经保存在历史查询的记录中！"));
    }
    const HistoryFile h = ParseHistory(p.Read("history.txt"));
    // The record takes a fixed name for typed expressions and the expression itself as its
    // formula.
    QCOMPARE(text::ToQ(h.records.at(0).name), QStringLiteral("用户现场输入表达式"));
    QCOMPARE(QString::fromStdString(h.records.at(0).formula), QStringLiteral("x*2"));
  }

  void fullHistoryIsRefused() {
    Program p;
    // Fills the book to kMaxHistoryRecords directly through PrepareSave and Save, with empty
    // calculation blocks.
    for (int i = 0; i < kMaxHistoryRecords; ++i) {
      CalculationBlock b;
      p.Book().PrepareSave();
      p.Book().Save("n" + std::to_string(i), "y=x", b);
    }
    p.form->button19->click();
    p.form->Edit6->setText(QStringLiteral("1+1"));
    p.form->Key(QStringLiteral("〓"))->click();
    p.form->Key(QStringLiteral("〓"))->click();
    // "No" to keeping the expression as a custom formula, then the refusal.
    ui::ModalAnswerer answerer(ui::Answer::No, 2);
    p.form->Key(QStringLiteral("保 存"))->click();
    QCOMPARE(answerer.answered(), 2);
    QCOMPARE(answerer.lastCaption(), QStringLiteral("Zentorix"));
    QCOMPARE(answerer.lastText(), QStringLiteral("历史记录表已满,请删除一些过时的记录! "));
  }

  void queryButtonOpensTheHistoryModally() {
    Program p;
    p.Saved({"a"});
    ui::ModalAnswerer answerer;
    p.form->Key(QStringLiteral("查阅"))->click();  // returns when the answerer closed it
    QCOMPARE(answerer.answered(), 1);
    QCOMPARE(answerer.lastCaption(), QStringLiteral("历史查询"));
    // The grid was filled while the window showed and keeps its rows after closing.
    QCOMPARE(p.Cell(1, 1), QStringLiteral("a"));
    QVERIFY(!p.his->isVisible());
  }

  void historyWindowShowsRowsWidthsAndStates() {
    Program p;
    p.Saved({"牛顿第二定律", "b", "c"});
    // Twice the 550 reference width, so each column should be exactly twice its part and the grid
    // 1096 wide; height 400 gives a 320-high grid and buttons at 328.
    p.his->resize(550 * 2, 400);
    p.ShowHistory();
    QCOMPARE(p.his->windowTitle(), QStringLiteral("历史查询"));
    QCOMPARE(p.his->StringGrid1->rowCount(), 40);
    QCOMPARE(p.his->StringGrid1->columnCount(), 5);
    const QStringList titles = {"序号", "表名", "条件", "查询日期", ""};
    for (int c = 0; c < 5; ++c) QCOMPARE(p.Cell(0, c), titles[c]);
    QCOMPARE(p.Cell(1, 0), QStringLiteral("1"));
    QCOMPARE(p.Cell(1, 1), QStringLiteral("牛顿第二定律"));
    QCOMPARE(p.Cell(1, 2), QStringLiteral("y=x"));
    QCOMPARE(p.Cell(1, 3), QStringLiteral("2024-3-5 10:00:00"));
    QCOMPARE(p.Cell(3, 1), QStringLiteral("c"));
    // Rows past the last record stay blank.
    QCOMPARE(p.Cell(4, 1), QString());
    const int parts[] = {30, 200, 200, 120};
    for (int c = 0; c < 4; ++c) QCOMPARE(p.his->StringGrid1->columnWidth(c), parts[c] * 2);
    QCOMPARE(p.his->StringGrid1->width(), 550 * 2 - 4);
    QCOMPARE(p.his->StringGrid1->height(), 320);
    QCOMPARE(p.his->Button1->y(), 328);
    QCOMPARE(p.his->StringGrid1->toolTip(), QStringLiteral("在浏览状态下双击可以浏览记录内容"));
    // Resizing recomputes the widths.
    p.his->resize(1100 / 2, 400);
    QCOMPARE(p.his->StringGrid1->columnWidth(1), 200);

    QVERIFY(p.his->Button3->isEnabled());
    QVERIFY(!p.his->Button5->isEnabled());
    p.his->Button3->click();
    QVERIFY(p.Book().collecting);
    QVERIFY(!p.his->Button3->isEnabled());
    QVERIFY(p.his->Button5->isEnabled());
    p.his->Button5->click();
    QVERIFY(!p.Book().collecting);
    QVERIFY(p.his->Button3->isEnabled());
    // Every showing opens in the browse state.
    p.his->Button3->click();
    p.his->hide();
    p.ShowHistory();
    QVERIFY(!p.Book().collecting);
    QVERIFY(p.his->Button3->isEnabled());

    // The hand pointer over the right end of the grid.
    QWidget* vp = p.his->StringGrid1->viewport();
    // Same boundary as StringGrid1MouseMove, so edge+5 falls on the hand side and x=10 on the
    // arrow side.
    const int edge = p.his->StringGrid1->x() + p.his->StringGrid1->width() - p.his->StringGrid1->columnWidth(4) - 30;
    // Sends a move without buttons straight to the viewport, where the history form's event filter
    // sees it.
    auto move = [vp](int x) {
      QMouseEvent e(QEvent::MouseMove, QPointF(x, 20), vp->mapToGlobal(QPointF(x, 20)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
    };
    move(edge + 5);
    QCOMPARE(vp->cursor().shape(), Qt::PointingHandCursor);
    move(10);
    QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
  }

  void deletionAsksAndMovesTheRowsUp() {
    Program p;
    p.Saved({"a", "b", "c"});
    // The third record's details, to check that they move into detail2.txt once row 2 is deleted.
    const std::string third = p.Read("detail3.txt");
    p.ShowHistory();
    p.his->StringGrid1->setCurrentCell(2, 1);
    {
      // Cancel leaves the row and the count unchanged; the question names the current row's record
      // b.
      ui::ModalAnswerer answerer(ui::Answer::Cancel);
      p.his->Button1->click();
      QCOMPARE(answerer.lastCaption(), QStringLiteral("记录删除"));
      QCOMPARE(answerer.lastText(), QStringLiteral("确实要清除指定的历史记录b？"));
    }
    QCOMPARE(p.Cell(2, 1), QStringLiteral("b"));
    QCOMPARE(p.Book().Count(), 3);
    {
      ui::ModalAnswerer answerer(ui::Answer::Ok);
      p.his->Button1->click();
    }
    // After the deletion c moves to row 2 and takes number 2, row 3 goes blank and detail3.txt is
    // gone.
    QCOMPARE(p.Cell(2, 0), QStringLiteral("2"));
    QCOMPARE(p.Cell(2, 1), QStringLiteral("c"));
    QCOMPARE(p.Cell(3, 0), QString());
    QCOMPARE(p.Cell(3, 1), QString());
    QCOMPARE(p.Read("detail2.txt"), third);
    QVERIFY(!fs::exists(p.Temp("detail3.txt")));
    // An empty row: the question, then nothing.
    p.his->StringGrid1->setCurrentCell(5, 1);
    {
      ui::ModalAnswerer answerer(ui::Answer::Ok);
      p.his->Button1->click();
      QCOMPARE(answerer.lastText(), QStringLiteral("确实要清除指定的历史记录？"));
    }
    QCOMPARE(p.Book().Count(), 2);
  }

  void doubleClickBrowsesTheDetails() {
    Program p;
    p.Saved({"牛顿第二定律", "b"});
    // Removing detail2.txt makes the second record's details missing for the second double click.
    fs::remove(p.Temp("detail2.txt"));
    p.ShowHistory();
    auto* detail = p.Window<Tfrmdetail>("frmdetail");
    QVERIFY(detail);
    {
      ui::ModalAnswerer answerer;
      p.DoubleClick(1);
      QCOMPARE(answerer.answered(), 1);  // the detail window, modal
    }
    QCOMPARE(detail->windowTitle(), QStringLiteral("牛顿第二定律"));
    const QStringList lines = detail->Memo1->toPlainText().split('\n');
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QStringLiteral("计算名称：牛顿第二定律"));
    QCOMPARE(lines[3], QStringLiteral("    x=1"));
    {
      ui::ModalAnswerer answerer;
      p.DoubleClick(2);
      QCOMPARE(answerer.lastCaption(), QStringLiteral("历史查询"));
      QCOMPARE(answerer.lastText(), QStringLiteral("该查询的详细信息不存在！"));
    }
    QVERIFY(detail->Memo1->toPlainText().isEmpty());  // cleared first
  }

  void collectingAndTheCollectionWindow() {
    Program p;
    p.Saved({"牛顿第二定律", "b"});
    p.ShowHistory();
    p.his->Button3->click();  // the collect state
    {
      // Cancel at the question collects nothing, so the collection file is absent or empty.
      ui::ModalAnswerer answerer(ui::Answer::Cancel);
      p.DoubleClick(1);
      QCOMPARE(answerer.lastCaption(), QStringLiteral("打印汇集"));
      QCOMPARE(answerer.lastText(), QStringLiteral("将牛顿第二定律 汇集到打印文件中"));
    }
    QCOMPARE(p.Read("prthis.txt"), std::string());
    {
      // Ok: first the question, then the book's closing message.
      ui::ModalAnswerer answerer(ui::Answer::Ok, 2);
      p.DoubleClick(1);
      QCOMPARE(answerer.texts(), (QStringList{"将牛顿第二定律 汇集到打印文件中", "汇集完成"}));
    }
    // The collection is a head built from the name and formula followed by the record's detail
    // file, byte for byte.
    QCOMPARE(p.Read("prthis.txt"), CollectionEntryHead(G("牛顿第二定律"), "y=x") + p.Read("detail1.txt"));

    auto* pt = p.Window<TPtForm>("PtForm");
    QVERIFY(pt);
    // 打 印 opens the collection window, not modal, showing the file from its start: 55 dashes, then
    // the name line.
    p.his->Button4->click();
    QVERIFY(pt->isVisible());
    QVERIFY(!pt->isModal());
    QCOMPARE(pt->windowTitle(), QStringLiteral("汇集文件浏览  "));
    QVERIFY(pt->ptmem->toPlainText().startsWith(QString(55, '-') + QStringLiteral("\n表名：牛顿第二定律\n")));

    // Printing: no printer, then the lines handed to the printer.
    pt->hasPrinter = [] { return false; };
    {
      ui::ModalAnswerer answerer;
      pt->Button1->click();
      QCOMPARE(answerer.lastCaption(), QStringLiteral("打印"));
      QCOMPARE(answerer.lastText(), QStringLiteral("没有打印机"));
    }
    std::vector<std::string> printed;
    pt->hasPrinter = [] { return true; };
    // The stub captures the lines so they can be compared with the collection file split into
    // lines.
    pt->printLines = [&](const std::vector<std::string>& lines) {
      printed = lines;
      return QString();
    };
    pt->Button1->click();
    QCOMPARE(printed, TextLines(p.Read("prthis.txt")));
    // A failing printer's message is shown unchanged.
    pt->printLines = [](const std::vector<std::string>&) { return QStringLiteral("打印机拒绝了作业"); };
    {
      ui::ModalAnswerer answerer;
      pt->Button1->click();
      QCOMPARE(answerer.lastText(), QStringLiteral("打印机拒绝了作业"));
    }

    // Deleting the collection file.
    {
      ui::ModalAnswerer answerer(ui::Answer::Cancel);
      pt->Button3->click();
      QCOMPARE(answerer.lastCaption(), QStringLiteral("打印汇集"));
      QCOMPARE(answerer.lastText(), QStringLiteral("确实要删除打印汇集文件吗？"));
    }
    // Cancel leaves the file in place.
    QVERIFY(fs::exists(p.Temp("prthis.txt")));
    {
      ui::ModalAnswerer answerer(ui::Answer::Ok);
      pt->Button3->click();
    }
    // Ok removes the file and empties the memo.
    QVERIFY(!fs::exists(p.Temp("prthis.txt")));
    QVERIFY(pt->ptmem->toPlainText().isEmpty());
    pt->Button4->click();
    QVERIFY(!pt->isVisible());
    // Without a collection file 打 印 shows nothing.
    p.his->Button4->click();
    QVERIFY(!pt->isVisible());
  }

  void detailWindowSavesItsLines() {
    Program p;
    auto* detail = p.Window<Tfrmdetail>("frmdetail");
    // Files go to a separate temporary folder, and the save dialog is replaced by a stub returning
    // chosen.
    testing::TempFolder out("calvex_saveas");
    detail->Memo1->setPlainText(QStringLiteral("计算名称：甲\n    x=1\n"));
    QString chosen;
    detail->askSaveName = [&] { return chosen; };
    detail->bitbtn1->click();  // no name: nothing
    // A name without a point, so the file written is 结果.txt.
    chosen = QString::fromStdString((out.path() / "结果").string());
    detail->bitbtn1->click();
    const fs::path txt = out.path() / "结果.txt";
    // The memo text ends in a newline, so its three lines include an empty last one, and each line
    // is written followed by CR LF; the expectation is converted with G.
    QCOMPARE(files::ReadFile(txt), G("计算名称：甲\r\n    x=1\r\n\r\n"));
    detail->Memo1->setPlainText(QStringLiteral("新"));
    {
      // No at the overwrite question keeps the old content.
      ui::ModalAnswerer answerer(ui::Answer::No);
      detail->bitbtn1->click();
      QCOMPARE(answerer.lastCaption(), QStringLiteral("警告"));
      QCOMPARE(answerer.lastText(), QStringLiteral("该文件已经存在，要覆盖吗?"));
    }
    QCOMPARE(files::ReadFile(txt), G("计算名称：甲\r\n    x=1\r\n\r\n"));
    {
      ui::ModalAnswerer answerer(ui::Answer::Ok);
      detail->bitbtn1->click();
    }
    // Ok overwrites with the single line 新.
    QCOMPARE(files::ReadFile(txt), G("新\r\n"));
    // A name with an extension is kept as given and gains no .txt.
    chosen = QString::fromStdString((out.path() / "out.log").string());
    detail->bitbtn1->click();
    QVERIFY(fs::exists(out.path() / "out.log"));
    QVERIFY(!fs::exists(out.path() / "out.log.txt"));
    // Layout: the memo takes eight tenths, the buttons 4 pixels below.
    detail->show();
    detail->resize(500, 400);
    QVERIFY(QTest::qWaitForWindowExposed(detail));
    // At 500×400 the memo is 320 high and the buttons sit 4 pixels lower at 324.
    QCOMPARE(detail->Memo1->height(), 320);
    QCOMPARE(detail->bitbtn1->y(), 324);
    detail->bitbtn2->click();
    QVERIFY(!detail->isVisible());
  }

  void damagedHistoryIsReportedAtShowing() {
    Program p;
    p.Saved({"a", "b"});
    std::string bytes = p.Read("history.txt");
    // Overwrites one byte of the stored history; the showing must then report the record it could
    // not read and list only the first one.
    bytes[136 + 4] = 70;
    files::WriteFileAtomic(p.Temp("history.txt"), bytes);
    ui::ModalAnswerer answerer;
    p.ShowHistory();
    // The report comes from a zero timer after the showing, so the test waits for it.
    QTRY_COMPARE(answerer.answered(), 1);
    QCOMPARE(answerer.lastCaption(), QStringLiteral("历史查询"));
    QVERIFY(answerer.lastText().startsWith(QStringLiteral("历史记录文件已损坏，以下记录未能读出：第2条")));
    QCOMPARE(p.Cell(1, 1), QStringLiteral("a"));
    QCOMPARE(p.Cell(2, 1), QString());
    QCOMPARE(p.Read("history.txt"), bytes);  // untouched until a save
  }
};

// Runs every slot of the test class; the result is QTest::qExec's, zero when all pass.
int RunRecordsWindowTest(int argc, char** argv) {
  RecordsWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "records_window_test.moc"
