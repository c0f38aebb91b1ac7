// Combination formulas in the windows: the designer's grid, drop-down and
// 保存 reach the session and the new node the tree; 修改 opens the change
// window whose 确定 renames the node in place and whose 取消 puts the step
// table back; the combination-formula window's step buttons, 计算 and
// 保存. The rules themselves are tested on the session.
#include <QComboBox>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "calvex/combination_forms.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;

namespace {

// Collects every item of the model in preorder, each child listed before its own children,
// starting under the invisible root so the root itself is never included; std::function is used
// because a lambda cannot call itself by name.
QList<QStandardItem*> Preorder(QStandardItemModel* model) {
  QList<QStandardItem*> items;
  std::function<void(QStandardItem*)> walk = [&](QStandardItem* parent) {
    for (int r = 0; r < parent->rowCount(); ++r) {
      items << parent->child(r);
      walk(parent->child(r));
    }
  };
  walk(model->invisibleRootItem());
  return items;
}

// Acts on the modal windows as they appear: message boxes are answered
// with OK (their texts kept), the change window is handed to `change`.
class ModalScript : public QObject {
 public:
  // The timer fires every 10 milliseconds, and it keeps firing inside the nested event loop of any
  // modal window, so the script can act on dialogs while the test is blocked in their exec().
  explicit ModalScript(std::function<void(Tf_xgb*)> change) : change_(std::move(change)) { timer_ = startTimer(10); }
  ~ModalScript() override { killTimer(timer_); }
  QStringList texts;

 protected:
  void timerEvent(QTimerEvent*) override {
    // Only the topmost modal widget is handled on each tick; a message box opened over the change
    // window is answered on a later tick, before the change window is seen again.
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      texts << box->text();
      // A box without an OK button is rejected instead, so every box closes and the test never
      // hangs on one.
      if (QAbstractButton* b = box->button(QMessageBox::Ok)) b->click();
      else box->reject();
    } else if (auto* xgb = dynamic_cast<Tf_xgb*>(w)) {
      // The action is moved out and cleared before it runs, so it runs at most once even though
      // the change window stays the active modal widget for many later ticks while the action's
      // own clicks run.
      if (change_) {
        auto act = std::move(change_);
        change_ = nullptr;
        act(xgb);
      }
    }
  }

 private:
  std::function<void(Tf_xgb*)> change_;
  int timer_ = 0;
};

}  // namespace

class CombinationWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<testing::CustomFolder> f;
  std::unique_ptr<ProgramWindows> w;
  TjsForm1* form = nullptr;

  // The first item in preorder with that text, or null; with duplicate names the one nearest the
  // top of the tree wins.
  QStandardItem* Node(const QString& name) {
    for (QStandardItem* item : Preorder(form->TreeModel))
      if (item->text() == name) return item;
    return nullptr;
  }

 private slots:
  void init() {
    f = std::make_unique<testing::CustomFolder>();
    w = std::make_unique<ProgramWindows>(ProgramWindows::Create(f->path()));
    form = w->jsForm1.get();
    form->Session().SetSyncWrites(false);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }
  void cleanup() {
    // The windows go before the folder they were created over.
    w.reset();
    f.reset();
  }

  void theDesignerSavesAndTheTreeShowsTheNewFormula() {
    auto* designer = dynamic_cast<Tfzhgssj*>(form->fzhgssj);
    QVERIFY(designer);
    // Set before show, so this activation starts a new design with the working table emptied,
    // which is why the grid then has no rows.
    designer->prepareNext = true;
    designer->show();
    QCOMPARE(designer->windowTitle(), QStringLiteral("组合公式设计"));
    QCOMPARE(designer->DBGrid1->rowCount(), 0);  // the working table emptied
    designer->BitBtn2->click();
    QCOMPARE(designer->DBGrid1->rowCount(), 1);
    auto* combo = qobject_cast<QComboBox*>(designer->DBGrid1->cellWidget(0, 0));
    QVERIFY(combo);
    QVERIFY(combo->findText(QStringLiteral("牛顿第二定律")) >= 0);
    combo->setCurrentText(QStringLiteral("牛顿第二定律"));
    // setCurrentText alone does not emit textActivated, which Qt sends only for a user's choice,
    // so the signal is sent by hand to reach the grid's handler.
    emit combo->textActivated(QStringLiteral("牛顿第二定律"));
    QCOMPARE(designer->DBGrid1->item(0, 1)->text(), QStringLiteral("F=m*a"));
    {
      ui::ModalAnswerer ok;
      // Each ModalAnswerer lives in its own block so it answers only the box raised by that
      // block's click.
      designer->btnbaocun->click();  // no name
      QCOMPARE(ok.lastText(), QStringLiteral("请填写组合计算名称!"));
    }
    {
      ui::ModalAnswerer ok;
      designer->Edit1->setText(QStringLiteral("zh"));
      designer->btnbaocun->click();
      QCOMPARE(ok.lastText(), QStringLiteral("该公式名已经存在!"));
      // A refused duplicate name also empties the name field.
      QVERIFY(designer->Edit1->text().isEmpty());
    }
    designer->Edit1->setText(QStringLiteral("新组合"));
    designer->btnbaocun->click();
    QVERIFY(!designer->isVisible());
    QStandardItem* node = Node(QStringLiteral("新组合"));
    QVERIFY(node);
    QCOMPARE(node->parent(), form->combinationRoot);
    // The new node is appended as the last child of the combination group, and treeItems keeps
    // exactly one item per library entry.
    QCOMPARE(node->row(), form->combinationRoot->rowCount() - 1);
    QCOMPARE(form->treeItems.size(), static_cast<qsizetype>(form->Session().Formulas().entries.size()));
  }

  void changeRenamesTheNodeInPlaceAndCancelPutsTheTableBack() {
    const fs::path user = files::Resolve(f->path(), "user");
    QStandardItem* node = Node(QStringLiteral("轴组合"));
    QVERIFY(node);
    const int index = form->treeItems.indexOf(node);
    // The step table's bytes before the change, so cancelling can be checked as a byte-for-byte
    // restore.
    const std::string before = files::ReadFile(files::Resolve(user, "轴组合.db"));
    form->TreeView1->setCurrentIndex(node->index());
    {
      // The same script first answers the confirmation box that 修改 raises, recording its text, and
      // then acts on the change window once it is the modal widget.
      ModalScript script([](Tf_xgb* x) {
        QCOMPARE(x->windowTitle(), QStringLiteral("修改组合公式"));
        QCOMPARE(x->Editxg->text(), QStringLiteral("轴组合"));
        QCOMPARE(x->DBGrid1->rowCount(), 1);
        // A step is appended and then 取消 is clicked, so the file must come back unchanged even
        // though the table was edited.
        x->BitBtn2->click();
        x->bt_qx->click();
      });
      form->N2->trigger();
      QCOMPARE(script.texts.value(0), QStringLiteral("真的要修改当前记录吗?"));
    }
    QCOMPARE(files::ReadFile(files::Resolve(user, "轴组合.db")), before);
    {
      ModalScript script([](Tf_xgb* x) {
        x->Editxg->setText(QStringLiteral("传动轴"));
        x->bt_qd->click();
      });
      form->N2->trigger();
    }
    // 确定 with a new name keeps the node at the same index and in the same item, only relabelled,
    // and writes the step table under the new name.
    QCOMPARE(form->treeItems.indexOf(node), index);
    QCOMPARE(node->text(), QStringLiteral("传动轴"));
    QVERIFY(fs::exists(files::Resolve(user, "传动轴.db")));
    // Outside the combination group 修改 is refused.
    form->TreeView1->setCurrentIndex(Node(QStringLiteral("牛顿第二定律"))->index());
    ui::ModalAnswerer ok;
    form->N2->trigger();
    QCOMPARE(ok.lastText(), QStringLiteral("此公式不能被修改!"));
  }

  void theCombinationWindowComputesAndSaves() {
    auto* window = dynamic_cast<Tfzhgs*>(form->fzhgs);
    QVERIFY(window);
    // Two steps: name, formula, no picture and a remark on the first step only.
    testing::WriteStepTable(f->path(), "两步", {{"面积", "A=a*b", {}, "先求面积"}, {"周长", "L=2*(a+c)", {}, {}}});
    form->Session().flags.currentCombinationName = text::G("两步");
    QVERIFY(window->Prepare());
    window->show();
    auto* b0 = window->findChild<QPushButton*>(QStringLiteral("buttonft0"));
    auto* b1 = window->findChild<QPushButton*>(QStringLiteral("buttonft1"));
    QVERIFY(b0 && b1);
    // Only the first step button is enabled until that step has been computed.
    QVERIFY(b0->isEnabled());
    QVERIFY(!b1->isEnabled());
    QCOMPARE(window->sggongshi->item(0, 1)->text(), QStringLiteral("A=a*b"));
    // Row 0 holds the formula and the rows below it the variables, a then b; the result goes in
    // the row after them.
    QCOMPARE(window->sggongshi->item(1, 0)->text(), QStringLiteral("a"));
    QVERIFY(window->DBMemo1->isVisibleTo(window));
    {
      ui::ModalAnswerer ok;
      window->Button1->click();
      QCOMPARE(ok.lastText(), QStringLiteral("输入正确的变量值!"));
    }
    window->sggongshi->item(1, 1)->setText(QStringLiteral("2"));
    window->sggongshi->item(2, 1)->setText(QStringLiteral("3"));
    window->Button1->click();
    QCOMPARE(window->sggongshi->item(3, 0)->text(), QStringLiteral("A="));
    // With a=2 and b=3, A=a*b gives 6, shown as "A=" and "6".
    QCOMPARE(window->sggongshi->item(3, 1)->text(), QStringLiteral("6"));
    QVERIFY(!window->Button1->isEnabled());
    QVERIFY(b1->isEnabled());
    b1->click();
    // The variable a is shared by both steps and keeps the value typed for the first step.
    QCOMPARE(window->sggongshi->item(1, 1)->text(), QStringLiteral("2"));  // a remembered
    // The second step has no remark, so the remark area is hidden.
    QVERIFY(!window->DBMemo1->isVisibleTo(window));
    window->sggongshi->item(2, 1)->setText(QStringLiteral("1"));
    window->Button1->click();
    // L=2*(a+c) with a=2 and c=1 gives 2*3 = 6.
    QCOMPARE(window->sggongshi->item(3, 1)->text(), QStringLiteral("6"));
    {
      ui::ModalAnswerer ok(ui::Answer::Ok, 2);
      window->Button4->click();
    }
    RecordBook& records = form->Session().Records();
    records.ShowHistory();
    QVERIFY(records.Count() >= 1);
    // Row(Count()) is the last record, the 周长 step saved just now.
    QCOMPARE(text::ToQ(records.Row(records.Count()).name), QStringLiteral("周长"));
    window->Button2->click();
    QVERIFY(!window->isVisible());
    // 返回 hides the window and also removes its step buttons.
    QVERIFY(window->findChildren<QPushButton*>(QStringLiteral("buttonft0")).isEmpty());
  }
};

// Runs the test object under QTest with the command-line arguments; qExec returns 0 when every
// test passes.
int RunCombinationWindowTest(int argc, char** argv) {
  CombinationWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "combination_window_test.moc"
