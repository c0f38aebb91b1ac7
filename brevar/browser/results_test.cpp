// The main window's data query and results on a fixture application
// folder: the query and search dialogs on the shown data table, extraction
// into the result window and saving, the result list with its file. The
// rules behind them are tested without windows in brevar/query.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/paradox/paradox.h"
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
  std::unique_ptr<TfrmMain> window;
  Window() {
    brevar::testing::BuildTopicFolder(f);
    window = brevar::testing::OpenMainWindow(f.app());
    EXPECT_TRUE(window->startupComplete());
  }
};

// Shows a topic of the fixture's book ("plain": 规格, 尺寸|长度, note, k
// with the rows M6 1.5 a x and M8 2 b y).
void Show(TfrmMain& w, int kind, const std::string& table, int keyColumns = 0) {
  w.DBMemo1->clear();
  w.session().topic().TopicKey = "7";
  w.session().topic().TopicTable = table;
  w.session().topic().TopicPicture.clear();
  w.session().topic().TopicKeyColumns = keyColumns;
  w.session().topic().TopicTitle = G("螺纹");
  w.ShowTopic(kind);
}

// Answers the next file dialog with a file, and a box that follows (the
// overwrite question) with Yes; records what it saw.
struct FileAnswer : QObject {
  QString file;
  QStringList filters, boxes;
  QString suffix;
  bool confirmOverwrite = false;
  explicit FileAnswer(const fs::path& p) : file(QString::fromStdString(p.string())) { startTimer(20); }
  void timerEvent(QTimerEvent*) override {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      boxes << box->text();
      box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
    } else if (auto* d = qobject_cast<QFileDialog*>(w)) {
      // Tried on every tick until the dialog takes it: it may still be
      // reading its folder.
      filters = d->nameFilters();
      suffix = d->defaultSuffix();
      confirmOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
      // The user picks the file type first, then the file.
      d->selectNameFilter(file.endsWith(".txt") ? "*.txt (*.txt)" : "*.rst (*.rst)");
      d->selectFile(file);
      // selectFile leaves the name box alone while it has the focus: type
      // the name as the user would.
      if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
      // Outside this timer's event, so that the overwrite question the
      // dialog may ask is answered on a later tick.
      QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    }
  }
};

std::vector<int> SeenRows(TfrmMain& w) {
  std::vector<int> rows;
  for (int r = 0; r < w.session().CDTable()->rowCount(); ++r) rows.push_back(w.session().CDTable()->sourceRow(r));
  return rows;
}

}  // namespace

TEST(QueryWindows, OpenOnlyOnDataTopicsOnTopAndNotModal) {
  Window x;
  TfrmMain& w = *x.window;
  w.ToolButton6->click();
  w.ToolButton7->click();
  w.N16->trigger();
  EXPECT_FALSE(w.frm_find->isVisible());
  EXPECT_FALSE(w.frm_search->isVisible());
  Show(w, 4, "page");  // a page: "数据检索" opens no search dialog
  w.ToolButton7->click();
  EXPECT_FALSE(w.frm_search->isVisible());
  Show(w, 3, "plain");
  w.N15->trigger();
  EXPECT_TRUE(w.frm_find->isVisible());
  w.N16->trigger();
  EXPECT_TRUE(w.frm_search->isVisible());
  for (QDialog* d : std::initializer_list<QDialog*>{w.frm_find, w.frm_search, w.frm_cxjg, w.frmcxls}) {
    EXPECT_FALSE(d->isModal()) << d->objectName().toStdString();
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint) << d->objectName().toStdString();
  }
  EXPECT_FALSE(w.frm_find->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(w.frm_find->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w.frm_find->size(), QSize(450, 123));
  EXPECT_EQ(w.frm_search->size(), QSize(338, 155));
  EXPECT_EQ(w.frm_find->ComboBox2->count(), 6);
  EXPECT_EQ(w.frm_find->ComboBox2->itemText(5), "");
}

TEST(QueryWindows, FindDialogFiltersTheGridAndKeepsItsFieldIndex) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "plain");
  auto* d = w.frm_find;
  w.ToolButton6->click();
  ASSERT_EQ(d->ComboBox1->count(), 4);
  EXPECT_EQ(d->ComboBox1->itemText(1), U("尺寸|长度"));
  EXPECT_EQ(d->ComboBox1->currentText(), "");
  EXPECT_EQ(w.querySession().selectedField(), 0);  // nothing chosen: the first field

  // 规格 = M8, quoted for the text field.
  d->ComboBox1->setEditText(U("规格"));
  d->Edit1->setText("M8");
  d->BitBtn3->click();
  EXPECT_EQ(w.session().CDTable()->filter(), G("规格='M8'"));
  EXPECT_EQ(SeenRows(w), std::vector<int>{1});
  EXPECT_EQ(w.dstblView->rowCount(), 1);

  // The number field chosen from the list: not quoted.
  d->ComboBox1->setCurrentIndex(1);
  emit d->ComboBox1->activated(1);
  d->ComboBox2->setCurrentText(">=");
  d->Edit1->setText(" 2 ");
  d->BitBtn3->click();
  EXPECT_EQ(w.session().CDTable()->filter(), G("尺寸|长度>=2"));
  EXPECT_EQ(SeenRows(w), std::vector<int>{1});

  // The empty operator item, and a quote in the value: a warning, the
  // filter stays.
  for (const char* op_value : {"|M8", "=|O'Neil"}) {
    const QStringList parts = QString(op_value).split('|');
    d->ComboBox1->setEditText(U("规格"));  // typed: the quoting stays with 尺寸|长度
    d->ComboBox2->setCurrentText(parts[0]);
    d->Edit1->setText(parts[1]);
    ui::ModalAnswerer ok;
    d->BitBtn3->click();
    EXPECT_EQ(ok.lastCaption(), U("警告"));
    EXPECT_EQ(ok.lastText(), U("输入查询条件有误"));
    EXPECT_EQ(w.session().CDTable()->filter(), G("尺寸|长度>=2"));
  }
  // A typed name that names no field: the index becomes -1.
  d->ComboBox1->setEditText("nothing");
  EXPECT_EQ(w.querySession().selectedField(), -1);
  d->ComboBox1->setCurrentIndex(1);
  emit d->ComboBox1->activated(1);

  // "撤销查询" shows every row; the filter set again, closing removes it.
  d->BitBtn4->click();
  EXPECT_EQ(w.dstblView->rowCount(), 2);
  d->ComboBox2->setCurrentText("<");
  d->Edit1->setText("2");
  d->BitBtn3->click();
  EXPECT_EQ(w.dstblView->rowCount(), 1);
  d->BitBtn5->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(w.dstblView->rowCount(), 2);
  EXPECT_FALSE(w.session().CDTable()->filtered());

  // Shown again, and on another table: the field list is filled anew, the
  // chosen index stays.
  Show(w, 3, "withpic");
  w.ToolButton6->click();
  EXPECT_EQ(d->ComboBox1->itemText(0), U("型号"));
  EXPECT_EQ(w.querySession().selectedField(), 1);
  // The list keeps its names when another table is shown meanwhile; a new
  // data topic comes without filter.
  d->ComboBox1->setCurrentIndex(0);
  emit d->ComboBox1->activated(0);
  d->ComboBox2->setCurrentText("=");
  d->Edit1->setText("6205");
  d->BitBtn3->click();
  EXPECT_EQ(w.dstblView->rowCount(), 1);
  Show(w, 3, "plain");
  EXPECT_EQ(w.dstblView->rowCount(), 2);
  EXPECT_EQ(d->ComboBox1->itemText(0), U("型号"));
  d->BitBtn5->click();
}

TEST(QueryWindows, SearchDialogMovesTheGridToEachHit) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "plain");
  auto* d = w.frm_search;
  w.ToolButton7->click();
  ASSERT_TRUE(d->isVisible());
  d->Edit1->setText("M");
  d->BitBtn1->click();
  EXPECT_EQ(w.DBview->currentIndex().row(), 0);
  EXPECT_EQ(w.DBview->currentIndex().column(), 0);
  EXPECT_EQ(w.querySession().lastHitColumn(), 0);
  d->Edit1->setText("b");  // "下一个": row 0 after column 0 has no b; row 1, note
  d->BitBtn2->click();
  EXPECT_EQ(w.DBview->currentIndex().row(), 1);
  EXPECT_EQ(w.DBview->currentIndex().column(), 2);
  d->Edit1->setText("y");  // the same record after column 2
  d->BitBtn2->click();
  EXPECT_EQ(w.DBview->currentIndex().row(), 1);
  EXPECT_EQ(w.DBview->currentIndex().column(), 3);
  {
    ui::ModalAnswerer none;
    d->BitBtn2->click();  // nothing more: no message, the last row
    EXPECT_EQ(none.answered(), 0);
    EXPECT_EQ(w.DBview->currentIndex().row(), 1);
  }
  for (const char* t : {"zzz", ""}) {
    w.DBview->setCurrentIndex(w.dstblView->index(0, 0));
    d->Edit1->setText(t);
    ui::ModalAnswerer ok;
    d->BitBtn1->click();
    EXPECT_EQ(ok.lastCaption(), U("提示"));
    EXPECT_EQ(ok.lastText(), U("没有搜索结果"));
    EXPECT_EQ(w.DBview->currentIndex().row(), 1);
  }
  d->BitBtn3->click();
  EXPECT_FALSE(d->isVisible());
}

TEST(QueryWindows, ExtractionSavedTwiceGivesTwoRecords) {
  Window x;
  TfrmMain& w = *x.window;
  Show(w, 3, "plain", 1);
  w.DBview->setCurrentIndex(w.dstblView->index(0, 2));
  w.DBviewDblClick();
  auto* r = w.frm_cxjg;
  ASSERT_TRUE(r->isVisible());
  EXPECT_EQ(r->E_zt->text(), U("螺纹"));
  const QString expected = U("规格") + QString(30, ' ') + "note\n" + QString(50, '-') + "\nM6" + QString(38, ' ') +
                           "a\nM8" + QString(38, ' ') + "b\n" + QString(24, ' ') + "\n";
  EXPECT_EQ(r->Memo1->toPlainText(), expected);
  EXPECT_EQ(w.DBview->currentIndex().row(), 1);  // left on the last record
  EXPECT_TRUE(w.querySession().pendingResult().empty());
  // A second double-click only brings the open window forward.
  w.DBviewDblClick();
  EXPECT_EQ(r->Memo1->toPlainText(), expected);

  r->E_zt->setText(U("螺纹表"));
  for (int i = 0; i < 2; ++i) {
    ui::ModalAnswerer ok;
    r->BitBtn1->click();
    EXPECT_EQ(ok.lastText(), U("保存完毕"));
    EXPECT_EQ(ok.lastCaption(), U("提示"));
  }
  paradox::Table t;
  t.Open(x.f.db(), "cx_jl.db");
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName(G("查询主题")).AsString(), G("螺纹表"));
  EXPECT_EQ(t.FieldByName(G("查询结果")).AsString(), text::FromQ(QString(expected).replace("\n", "\r\n")));
  t.Close();
  r->BitBtn2->click();
  EXPECT_TRUE(r->Memo1->toPlainText().isEmpty());
  r->BitBtn3->click();
  EXPECT_FALSE(r->isVisible());

  // No key columns: the current record, title by title.
  Show(w, 3, "plain", 0);
  w.DBview->setCurrentIndex(w.dstblView->index(1, 0));
  w.DBviewDblClick();
  EXPECT_EQ(r->Memo1->toPlainText(), U("规格|代号:    M8\n尺寸|长度:    2\nnote:    b\nk:    y\n") + QString(24, ' ') + "\n");
  r->BitBtn3->click();
}

TEST(QueryWindows, ResultListImportsSavesAndDeletes) {
  Window x;
  TfrmMain& w = *x.window;
  brevar::query::QuerySession& q = w.querySession();
  q.SetAppFolder(x.f.app());
  q.SaveResult("first", "r1\r\n", paradox::DateTime{2024, 5, 1});
  q.SaveResult("second", "r2a\r\nr2b\r\n", paradox::DateTime{2024, 5, 2});
  files::WriteFileAtomic(x.f.app() / "cx_jg.rst", "old\r\n\xFF\xFF\r\n");
  auto* l = w.frmcxls;
  w.N6->trigger();
  ASSERT_TRUE(l->isVisible());
  EXPECT_EQ(l->DBGrid1->rowCount(), 2);
  EXPECT_EQ(l->DBGrid1->item(1, 0)->text(), "second");
  EXPECT_EQ(l->DBGrid1->item(1, 2)->text(), "2024-05-02");
  EXPECT_EQ(l->DBMemo1->toPlainText(), "r1\n");
  EXPECT_TRUE(l->Memo1->toPlainText().startsWith("old\n"));  // invalid bytes replaced, no crash

  // "导入" twice: two framed blocks.
  l->BitBtn11->click();
  EXPECT_TRUE(l->Memo1->toPlainText().isEmpty());
  l->BitBtn2->click();
  l->DBGrid1->setCurrentCell(1, 0);
  l->BitBtn2->click();
  const QString rule(43, '-');
  const QString blocks = "    \n" + rule + "\nr1\n" + rule + "\n    \n" + rule + "\nr2a\nr2b\n" + rule;
  EXPECT_EQ(l->Memo1->toPlainText(), blocks);
  l->BitBtn9->click();
  EXPECT_EQ(files::ReadFile(x.f.app() / "cx_jg.rst"), text::FromQ(QString(blocks).replace("\n", "\r\n")) + "\r\n");

  // "打开" another file, then "保存": written to cx_jg.rst.
  EXPECT_EQ(l->OpenDialog1->nameFilters(), (QStringList{"*.rst (*.rst)", "*.txt (*.txt)"}));
  EXPECT_EQ(l->OpenDialog1->directory().absolutePath().toStdString(), x.f.app().string());
  files::WriteFileAtomic(x.f.app() / "other.txt", G("别的\r\n文本\r\n"));
  {
    FileAnswer pick(x.f.app() / "other.txt");
    l->BitBtn1->click();
  }
  EXPECT_EQ(l->Memo1->toPlainText(), U("别的\n文本"));
  l->BitBtn9->click();
  EXPECT_EQ(files::ReadFile(x.f.app() / "cx_jg.rst"), G("别的\r\n文本\r\n"));
  // "另存为" over an existing file asks first.
  {
    FileAnswer pick(x.f.app() / "other.txt");
    l->Memo1->setPlainText("new");
    l->BitBtn10->click();
    EXPECT_EQ(pick.filters, (QStringList{"*.rst (*.rst)", "*.txt (*.txt)"}));
    EXPECT_EQ(pick.suffix, "rst");
    EXPECT_TRUE(pick.confirmOverwrite);
    EXPECT_EQ(pick.boxes.size(), 1);
  }
  EXPECT_EQ(files::ReadFile(x.f.app() / "other.txt"), "new\r\n");
  EXPECT_EQ(files::ReadFile(x.f.app() / "cx_jg.rst"), G("别的\r\n文本\r\n"));

  // "删除": No keeps the record; Yes deletes it.
  l->DBGrid1->setCurrentCell(0, 0);
  {
    ui::ModalAnswerer no(ui::Answer::No);
    l->BitBtn3->click();
    EXPECT_EQ(no.lastText(), U("确认删除吗?"));
  }
  EXPECT_EQ(l->DBGrid1->rowCount(), 2);
  {
    ui::ModalAnswerer yes(ui::Answer::Yes, 2);
    l->BitBtn3->click();
    EXPECT_EQ(yes.texts(), (QStringList{U("确认删除吗?"), U("已删除所选中的记录")}));
  }
  EXPECT_EQ(l->DBGrid1->rowCount(), 1);
  EXPECT_EQ(l->DBGrid1->item(0, 0)->text(), "second");
  // "清空": asked also when empty; "删除" on an empty table asks nothing.
  for (int i = 0; i < 2; ++i) {
    ui::ModalAnswerer yes(ui::Answer::Yes, 2);
    l->BitBtn4->click();
    EXPECT_EQ(yes.texts(), (QStringList{U("确认清空吗?"), U("已清空所有记录")}));
  }
  EXPECT_EQ(l->DBGrid1->rowCount(), 0);
  {
    ui::ModalAnswerer none;
    l->BitBtn3->click();
    EXPECT_EQ(none.answered(), 0);
  }
  // Closing discards the unsaved text; the next opening reads the file.
  l->Memo1->setPlainText("unsaved");
  l->BitBtn13->click();
  EXPECT_FALSE(l->isVisible());
  w.ToolButton8->click();
  EXPECT_EQ(l->Memo1->toPlainText(), U("别的\n文本"));
  l->BitBtn13->click();
}

TEST(QueryWindows, FindBarFindsAWordInThePage) {
  Window x;
  TfrmMain& w = *x.window;
  const std::string page =
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"----=_P\"; type=\"text/html\"\r\n\r\n"
      "------=_P\r\nContent-Type: text/html; charset=\"gbk\"\r\n"
      "Content-Location: file:///C:/Book/find.htm\r\n\r\n"
      "<html><body><p>" + G("六角头螺栓") + "</p><p>bolt</p><p>" + G("螺栓") + " again</p></body></html>\r\n\r\n"
      "------=_P--\r\n";
  files::WriteFileAtomic(x.f.app() / "UserData" / "txt" / "find.mht", page);
  QSignalSpy loaded(w.WebBrowser, &web::PageView::loadFinished);
  w.session().topic().TopicKey = "88";
  w.session().topic().TopicTable = "find";
  w.session().topic().TopicPicture.clear();
  w.ShowTopic(4);
  ASSERT_TRUE(loaded.wait(20000));
  EXPECT_FALSE(w.FindBar1->isVisible());
  w.N16->trigger();  // the menu's "数据检索" does nothing on a page
  EXPECT_FALSE(w.FindBar1->isVisible());
  EXPECT_FALSE(w.frm_search->isVisible());
  w.ToolButton7->click();
  ASSERT_TRUE(w.FindBar1->isVisible());
  EXPECT_FALSE(w.frm_search->isVisible());
  // The bar is one line over the page, which keeps the rest of the height.
  QCoreApplication::processEvents();
  EXPECT_LE(w.FindBar1->height(), w.FindBar1->sizeHint().height());
  EXPECT_GE(w.WebBrowser->height(), w.Pan_web->height() - w.FindBar1->height() - 20);

  QSignalSpy found(w.FindBar1, &web::FindBar::found);
  w.FindBar1->FindEdit->setText(U("螺栓"));  // finds as it is typed
  ASSERT_TRUE(found.wait(10000));
  EXPECT_EQ(w.FindBar1->matchCount(), 2);
  EXPECT_EQ(w.FindBar1->activeMatch(), 1);
  EXPECT_EQ(w.FindBar1->FindCount->text(), "1/2");
  w.FindBar1->FindNext->click();
  ASSERT_TRUE(found.wait(10000));
  EXPECT_EQ(w.FindBar1->activeMatch(), 2);
  w.FindBar1->FindPrevious->click();
  ASSERT_TRUE(found.wait(10000));
  EXPECT_EQ(w.FindBar1->activeMatch(), 1);
  w.FindBar1->FindEdit->setText("nowhere");
  ASSERT_TRUE(found.wait(10000));
  EXPECT_EQ(w.FindBar1->matchCount(), 0);
  QTest::keyClick(w.FindBar1->FindEdit, Qt::Key_Escape);
  EXPECT_FALSE(w.FindBar1->isVisible());
}
