// The main window's copy, export and keyboard on a fixture application
// folder: Ctrl+C and "复制" of the data grid put its cells on the
// clipboard, "导出数据表..." writes the shown table through its save dialog,
// and each key reaches its handler. The rules are tested without windows in
// session_dataout_test.cpp and platform/export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "brevar/browser/mainform.h"
#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "platform/sheet/sheet.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"
#include "brevar/browser/window_testing.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;
using text::G;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct Window {
  HandbookFolder f;
  std::unique_ptr<TfrmMain> w;
  Window() {
    brevar::testing::BuildTopicFolder(f);
    w = brevar::testing::OpenMainWindow(f.app());
    EXPECT_TRUE(w->startupComplete());
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  // Shows a topic of the fixture's book ("plain": 规格, 尺寸|长度, note, k
  // with the rows M6 1.5 a x and M8 2 b y; titles "规格|代号", "尺寸|长度").
  void Show(int kind, const std::string& table) {
    w->DBMemo1->clear();
    w->session().topic().TopicKey = "7";
    w->session().topic().TopicTable = table;
    w->session().topic().TopicTitle = G("螺纹");
    w->ShowTopic(kind);
  }
  // A key pressed with the focus in target, in its active window.
  void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* window = target->window();
    window->raise();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // A dialog over the main window may not take the activation on the
    // offscreen platform: give it as the window manager would.
    if (QApplication::activeWindow() != window) QApplication::setActiveWindow(window);
    target->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), target) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none") << " " << target->objectName().toStdString() << " " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    QTest::keyClick(target, key, mods);
  }
};

// Answers the export's save dialog with a file, recording the name it offered.
struct ExportAnswer : QObject {
  QString file, offered;
  explicit ExportAnswer(const fs::path& p) : file(QString::fromStdString(p.string())) { startTimer(20); }
  void timerEvent(QTimerEvent*) override {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) {
      if (offered.isEmpty()) offered = name->text();
      name->setText(file);
    }
    d->selectFile(file);
    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
  }
};

}  // namespace

TEST(DataOut, CtrlCAndTheMenuCopyTheGridsCellsWithTheirTitles) {
  Window x;
  TfrmMain& w = *x.w;
  x.Show(3, "plain");
  QGuiApplication::clipboard()->clear();
  // Two rows of the first two columns: titles of two levels joined by "/".
  QItemSelectionModel* sel = w.DBview->selectionModel();
  sel->select(QItemSelection(w.dstblView->index(0, 0), w.dstblView->index(1, 1)), QItemSelectionModel::ClearAndSelect);
  x.Key(w.DBview, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), U("规格/代号\t尺寸/长度\nM6\t1.5\nM8\t2\n"));
  // A row chosen by its header, as the user selects it.
  EXPECT_EQ(w.DBview->selectionMode(), QAbstractItemView::ExtendedSelection);
  sel->clearSelection();
  w.DBview->selectRow(1);  // what a click on the row's header does
  x.Key(w.DBview, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), U("规格/代号\t尺寸/长度\tnote\tk\nM8\t2\tb\ty\n"));
  // Nothing selected: the current row, from the grid's menu.
  sel->clearSelection();
  w.DBview->setCurrentIndex(w.dstblView->index(1, 2));
  sel->clearSelection();
  ASSERT_TRUE(w.PopupMenu_data->actions().contains(w.NCopy));
  EXPECT_EQ(w.NCopy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
  w.NCopy->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), U("规格/代号\t尺寸/长度\tnote\tk\nM8\t2\tb\ty\n"));
  // Ctrl+C in the index box stays the box's own.
  w.PageControl->setCurrentWidget(w.Ts_index);
  w.s_index->setText("abc");
  w.s_index->selectAll();
  x.Key(w.s_index, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
}

TEST(DataOut, ExportWritesTheShownTableThroughTheSaveDialog) {
  Window x;
  TfrmMain& w = *x.w;
  testsupport::TempFolder out("dataout_window_test");
  x.Show(4, "page");
  w.NFile->popup(QPoint(0, 0));
  EXPECT_FALSE(w.NExportFile->isEnabled());  // a page: nothing to export
  w.NFile->hide();
  x.Show(3, "plain");
  w.NFile->popup(QPoint(0, 0));
  EXPECT_TRUE(w.NExportFile->isEnabled());
  w.NFile->hide();
  // Only the filtered row, as .xlsx from the menu "文件".
  w.session().CDTable()->setFilter(G("规格='M8'"));
  w.session().CDTable()->setFiltered(true);
  w.dstblView->refresh();
  {
    ExportAnswer answer(out / "m8.xlsx");
    w.NExportFile->trigger();
    EXPECT_EQ(answer.offered, U("螺纹.xlsx"));  // the topic's name
  }
  const sheet::Rows header = {{G("规格"), G("尺寸"), "note", "k"}, {G("代号"), G("长度")}};
  sheet::Rows expected = header;
  expected.push_back({"M8", "2", "b", "y"});
  EXPECT_EQ(sheet::ReadActiveSheet(out / "m8.xlsx"), expected);
  // All rows, as .csv from the grid's menu.
  w.session().CDTable()->setFiltered(false);
  w.dstblView->refresh();
  {
    ExportAnswer answer(out / "all.csv");
    w.NExport->trigger();
  }
  expected = header;
  expected.push_back({"M6", "1.5", "a", "x"});
  expected.push_back({"M8", "2", "b", "y"});
  EXPECT_EQ(sheet::ReadActiveSheet(out / "all.csv"), expected);
}

TEST(DataOut, EachKeyReachesItsHandler) {
  Window x;
  TfrmMain& w = *x.w;
  {
    // Alt+Left and Alt+Right: "后退" and "前进", at the ends of an empty walk.
    ui::ModalAnswerer box(ui::Answer::Ok, 2);
    x.Key(w.m_Tree, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(box.lastText(), U("不能后退啦！"));
    x.Key(w.m_Tree, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(box.lastText(), U("不能前进啦！"));
    EXPECT_EQ(box.answered(), 2);
  }
  // Ctrl+F: "数据检索" on a data table.
  x.Show(3, "plain");
  x.Key(w.DBview, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(w.frm_search->isVisible());
  // Esc closes it; in "数据查询" closing also ends the filter.
  x.Key(w.frm_search->Edit1, Qt::Key_Escape);
  EXPECT_FALSE(w.frm_search->isVisible());
  w.ToolButton6Click();
  w.frm_find->ComboBox1->setEditText(U("规格"));
  w.frm_find->Edit1->setText("M8");
  w.frm_find->BitBtn3->click();
  EXPECT_TRUE(w.session().CDTable()->filtered());
  x.Key(w.frm_find->Edit1, Qt::Key_Escape);
  EXPECT_FALSE(w.frm_find->isVisible());
  EXPECT_FALSE(w.session().CDTable()->filtered());
  // Ctrl+L: the index page's text box, from anywhere in the window.
  x.Key(w.DBview, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(w.PageControl->currentWidget(), w.Ts_index);
  EXPECT_TRUE(w.s_index->hasFocus());
  // F1: "帮助" asks the desktop for the help file.
  std::vector<fs::path> opened;
  w.session().OpenDocument = [&](const fs::path& doc) {
    opened.push_back(doc);
    return true;
  };
  x.Key(w.m_Tree, Qt::Key_F1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "help.chm");
  // Ctrl+F on a page: the page's find bar.
  x.Show(4, "page");
  x.Key(w.m_Tree, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(w.FindBar1->isVisible());
  EXPECT_FALSE(w.frm_search->isVisible());
}

TEST(DataOut, KeysAreShownInTheMenusAndToolTips) {
  Window x;
  TfrmMain& w = *x.w;
  // Keys read as the desktop's language names them ("Alt+Left" reads "Alt+左方向" in Chinese).
  auto key = [](const char* k) { return QKeySequence(QString::fromLatin1(k)).toString(QKeySequence::NativeText); };
  EXPECT_EQ(w.ToolButton1->toolTip(), U("后退 (") + key("Alt+Left") + ")");
  EXPECT_EQ(w.ToolButton2->toolTip(), U("前进 (") + key("Alt+Right") + ")");
  EXPECT_EQ(w.ToolButton7->toolTip(), U("数据检索 (Ctrl+F)"));
  EXPECT_EQ(w.ToolButton10->toolTip(), U("帮助 (F1)"));
  EXPECT_EQ(w.N16->text(), U("数据检索\tCtrl+F"));
  EXPECT_EQ(w.N38->shortcut(), QKeySequence(Qt::Key_F1));
  // "导出数据表..." stands before "退出" in the menu "文件".
  const QList<QAction*> items = w.NFile->actions();
  EXPECT_LT(items.indexOf(w.NExportFile), items.indexOf(w.NExit));
}

TEST(DataOut, TheResultListsGridCopiesAsTheDataGridDoes) {
  Window x;
  TfrmMain& w = *x.w;
  brevar::query::QuerySession& q = w.querySession();
  q.SetAppFolder(x.f.app());
  q.SaveResult("first", "r1\r\n", paradox::DateTime{2024, 5, 1});
  q.SaveResult("second", "r2\r\n", paradox::DateTime{2024, 5, 2});
  w.N6->trigger();
  QTableWidget* grid = w.frmcxls->DBGrid1;
  ASSERT_EQ(grid->rowCount(), 2);
  grid->setCurrentCell(1, 0);
  grid->clearSelection();
  QGuiApplication::clipboard()->clear();
  x.Key(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            U("查询主题\t查询条件\t查询日期\nsecond\t") + grid->item(1, 1)->text() + "\t2024-05-02\n");
  // Esc closes the list.
  x.Key(grid, Qt::Key_Escape);
  EXPECT_FALSE(w.frmcxls->isVisible());
}
