// The user catalogue's handlers and dialogs on the main window: a class
// named in "子类名称", a data table node from a workbook picked in
// "选择数据源" and shown at once, a page node, the dialog's own messages and
// its reset on opening, and a class deleted from the tree. The rules behind
// them are tested without windows in brevar/authoring.
#include <gtest/gtest.h>

#include <QTest>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <memory>

#include "brevar/testsupport/browser_fixtures.h"
#include "platform/files/files.h"
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using brevar::testing::HandbookFolder;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct UserFixture {
  HandbookFolder f;
  brevar::testing::TempFolder picked{"usercat_pick"};
  UserFixture() {
    brevar::testing::BuildStartUpFolder(f);
    for (const char* sub : {"img", "txt", "dat"}) fs::create_directories(f.app() / "UserData" / sub);
    files::SetAppFolder(f.app());
    std::ofstream(picked / "b.csv", std::ios::binary) << "规格,d\r\nM10,10\r\nM12,12\r\n";
    std::ofstream(picked / "p.mht", std::ios::binary) << "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>x</p>";
  }
};

std::string Shape(QAbstractItemModel* m, const QModelIndex& parent) {
  std::string out;
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    if (r) out += " ";
    out += i.data().toString().toStdString();
    if (m->rowCount(i)) out += "(" + Shape(m, i) + ")";
  }
  return out;
}

QModelIndex Find(TfrmMain& w, const char* caption) {
  const QModelIndexList l = w.treeModel()->match(w.treeModel()->index(0, 0), Qt::DisplayRole, U(caption), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
  return l.isEmpty() ? QModelIndex() : l.first();
}

// Answers message boxes with OK as they appear, and records their
// captions and texts; other modal windows (the dialogs under test) are
// left alone.
class Boxes : public QObject {
 public:
  Boxes() { startTimer(5); }
  QStringList captions, texts;
  QString lastText() const { return texts.isEmpty() ? QString() : texts.last(); }
  QString lastCaption() const { return captions.isEmpty() ? QString() : captions.last(); }

 protected:
  void timerEvent(QTimerEvent*) override {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    captions << box->windowTitle();
    texts << box->text();
    box->button(QMessageBox::Ok)->click();
  }
};

// Runs fn once the dialog is the active modal window.
void WhenShown(QDialog* d, std::function<void()> fn) {
  auto* poll = new QTimer(d);
  QObject::connect(poll, &QTimer::timeout, d, [d, fn, poll] {
    if (!d->isVisible() || QApplication::activeModalWidget() != d) return;
    poll->stop();
    poll->deleteLater();
    fn();
  });
  poll->start(10);
}

}  // namespace

TEST(UserCatalogueWindow, ClassAndTableNodeAddedShownAndDeleted) {
  UserFixture x;
  TfrmMain w;
  w.show();
  ASSERT_TRUE(w.startupComplete());
  const QModelIndex root = Find(w, "用户自定义数据");
  ASSERT_TRUE(root.isValid());

  // The menu's entries follow the tree's selected node.
  w.m_Tree->setCurrentIndex(root);
  w.PopupMenu_dhPopup();
  EXPECT_TRUE(w.NAddNewClass->isEnabled());
  EXPECT_FALSE(w.N22->isEnabled());

  Boxes boxes;
  WhenShown(w.frmAddNewClass, [&] {
    EXPECT_TRUE(w.frmAddNewClass->Ename->text().isEmpty());
    w.frmAddNewClass->Ename->setText(U("标准件"));
    w.frmAddNewClass->BitBtn1->click();
  });
  w.NAddNewClassClick();
  EXPECT_EQ(boxes.lastCaption(), U("提示"));
  EXPECT_EQ(boxes.lastText(), U("节点创建成功"));
  EXPECT_EQ(Shape(w.treeModel(), root), "我的分类(我的数据) 标准件");

  // A data table node under the new class, from a workbook picked in the
  // dialog; the menu was opened from the index grid, the tree's selection
  // counts.
  w.m_Tree->setCurrentIndex(Find(w, "标准件"));
  w.PageControl->setCurrentIndex(1);
  auto* d = w.frmDataSelect;
  d->PickFile = [&](int dialog, const QString& filter) {
    EXPECT_EQ(dialog, 3);
    EXPECT_TRUE(filter.contains("*.xlsx") && filter.contains("*.ods") && filter.contains("*.csv"));
    return QString::fromStdU16String((x.picked / "b.csv").u16string());
  };
  WhenShown(d, [&] {
    EXPECT_FALSE(d->Pword->isVisible());
    EXPECT_FALSE(d->Pdb->isVisible());
    d->RadioButton2->click();
    EXPECT_TRUE(d->Pdb->isVisible());
    d->BitBtn5->click();
    EXPECT_EQ(d->EName->text(), "b.csv");
    EXPECT_EQ(d->gridModel->rowCount(), 3);
    EXPECT_EQ(d->gridModel->columnCount(), 2);
    EXPECT_EQ(d->gridModel->index(1, 0).data().toString(), "M10");
    d->EName->setText(U("螺栓规格"));
    d->BitBtn3->click();
  });
  w.NAddDataClick();
  EXPECT_EQ(boxes.lastText(), U("数据节点添加成功"));
  EXPECT_EQ(Shape(w.treeModel(), root), "我的分类(我的数据) 标准件(螺栓规格)");

  // Shown at once from UserData\dat.
  w.PageControl->setCurrentIndex(0);
  const QModelIndex node = Find(w, "螺栓规格");
  w.m_TreeClick(node);
  EXPECT_TRUE(w.DBview->isVisibleTo(&w));
  ASSERT_NE(w.session().CDTable(), nullptr);
  EXPECT_EQ(w.session().CDTable()->rowCount(), 2);

  // The class with its data node goes.
  w.m_Tree->setCurrentIndex(Find(w, "标准件"));
  w.N22Click();
  EXPECT_EQ(Shape(w.treeModel(), root), "我的分类(我的数据)");
  EXPECT_EQ(x.f.Column("vt88.db", "CID"), "13;9900000001;");
}

TEST(UserCatalogueWindow, DataSourceDialogMessagesAndReset) {
  UserFixture x;
  TfrmMain w;
  w.show();
  const QModelIndex cls = Find(w, "我的分类");
  w.m_Tree->setCurrentIndex(cls);
  auto* d = w.frmDataSelect;
  d->PickFile = [&](int dialog, const QString&) {
    return QString::fromStdU16String((x.picked / (dialog == 1 ? "p.mht" : "missing.xlsx")).u16string());
  };
  Boxes inner;
  WhenShown(d, [&] {
    d->EName->clear();
    d->BitBtn3->click();  // no name
    d->EName->setText("n");
    d->BitBtn3->click();  // no kind
    d->RadioButton2->click();
    d->BitBtn5->click();  // a workbook that does not open
    d->RadioButton1->click();
    d->BitBtn1->click();  // a page, then close
    EXPECT_EQ(d->EName->text(), "p.mht");
    d->Memo1->setPlainText(U("附注"));
    d->BitBtn4->click();
  });
  w.NAddDataClick();
  EXPECT_EQ(inner.texts, (QStringList{U("节点名称不能为空"), U("节点链接数据不能为空"), inner.texts.value(2),
                                       U("本次数据节点添加终止")}));
  EXPECT_TRUE(inner.texts.value(2).contains("missing.xlsx")) << inner.texts.value(2).toStdString();
  EXPECT_EQ(inner.captions.value(3), U("警告"));
  EXPECT_FALSE(d->confirmed());
  EXPECT_EQ(x.f.RecordCount("vt88.db"), 2);

  // Opening again resets every field.
  WhenShown(d, [&] {
    EXPECT_TRUE(d->EName->text().isEmpty());
    EXPECT_TRUE(d->EFile->text().isEmpty());
    EXPECT_TRUE(d->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(d->RadioButton1->isChecked());
    EXPECT_FALSE(d->RadioButton2->isChecked());
    d->reject();
  });
  w.NAddDataClick();
}
