// The user's own formulas in the main window: the save button's question
// and the entry panel, 保存 and 取  消 on it, the picture button and the
// picture editor with its file dialogs, and 删除 in the tree's popup menu
// reach the session, and its answers the widgets and the tree. The rules
// themselves are tested on the session.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <filesystem>

#include "calvex/forms.h"
#include "calvex/fyhzdy.h"
#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using namespace calvex;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

QString Cell(QTableWidget* g, int col, int row) {
  auto* item = g->item(row, col);
  return item ? item->text() : QString();
}

// The tree's items in display order: item i is tree node i.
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

// Answers the modal windows that appear, one step each, in order: a file
// dialog is given the file name of its step and accepted, a message box
// is answered and its caption and text are kept.
class DialogScript : public QObject {
 public:
  struct Step {
    QString file;  // for a file dialog
    ui::Answer answer = ui::Answer::Ok;
  };
  explicit DialogScript(QList<Step> steps) : steps_(std::move(steps)) { timer_ = startTimer(10); }
  ~DialogScript() override { killTimer(timer_); }
  int done() const { return done_; }
  QStringList captions, texts;

 protected:
  void timerEvent(QTimerEvent*) override {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    // A window beyond the script is closed and counted, so that the test
    // fails instead of waiting.
    captions << w->windowTitle();
    if (done_++ >= steps_.size()) {
      texts << QString();
      if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
      else
        w->close();
      return;
    }
    const Step& step = steps_[done_ - 1];
    if (auto* files = qobject_cast<QFileDialog*>(w)) {
      texts << QString();
      // Typed into the name box, as a user would.
      if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(step.file);
      static_cast<QDialog*>(files)->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      texts << box->text();
      const auto button = step.answer == ui::Answer::Ok    ? QMessageBox::Ok
                          : step.answer == ui::Answer::Yes ? QMessageBox::Yes
                          : step.answer == ui::Answer::No  ? QMessageBox::No
                                                           : QMessageBox::Cancel;
      if (QAbstractButton* b = box->button(button))
        b->click();
      else
        box->reject();
    } else {
      texts << QString();
      w->close();
    }
  }

 private:
  QList<Step> steps_;
  int done_ = 0;
  int timer_ = 0;
};

}  // namespace

class CustomFormulaTest : public QObject {
  Q_OBJECT
  std::unique_ptr<testing::CustomFolder> f;
  std::unique_ptr<ProgramWindows> w;
  TjsForm1* form = nullptr;
  Tfyhzdy* editor = nullptr;

  fs::path Data() const { return form->Session().DataFolder(); }

  // 自定义 mode: the expression typed, its variables listed and given
  // their values, and computed.
  void Compute(const QString& expression, const QStringList& values) {
    form->button19->click();
    form->Edit6->setText(expression);
    form->Key(QStringLiteral("〓"))->click();
    for (int i = 0; i < values.size(); ++i) form->StringGrid1->setItem(i + 1, 1, new QTableWidgetItem(values[i]));
    form->Key(QStringLiteral("〓"))->click();
  }

  // 保 存 answered with Yes: the entry panel open.
  void OpenPanel(const QString& expression, const QStringList& values) {
    Compute(expression, values);
    ui::ModalAnswerer yes(ui::Answer::Yes);
    form->Key(QStringLiteral("保 存"))->click();
    QCOMPARE(yes.answered(), 1);
    QVERIFY(form->Panel6->isVisible());
  }

  void ExpectTreeAligned() {
    const QList<QStandardItem*> items = Preorder(form->TreeModel);
    const std::vector<jsnode>& list = form->Session().Formulas().entries;
    QCOMPARE(items.size(), static_cast<qsizetype>(list.size()));
    QCOMPARE(form->treeItems, items);
    for (qsizetype i = 0; i < items.size(); ++i) QCOMPARE(items[i]->text(), text::ToQ(list[i].name));
  }

  QStandardItem* Node(const char* name) {
    for (QStandardItem* item : Preorder(form->TreeModel))
      if (item->text() == QString::fromUtf8(name)) return item;
    return nullptr;
  }

  void RightClick(QStandardItem* item) {
    form->TreeView1->expandAll();
    const QPoint at = form->TreeView1->visualRect(item->index()).center();
    form->TreeView1ContextPopup(at);
    QVERIFY(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
    QCOMPARE(form->TreeModel->itemFromIndex(form->TreeView1->currentIndex()), item);
  }

 private slots:
  void init() {
    f = std::make_unique<testing::CustomFolder>();
    w = std::make_unique<ProgramWindows>(ProgramWindows::Create(f->path()));
    form = w->jsForm1.get();
    editor = dynamic_cast<Tfyhzdy*>(form->fyhzdy);
    QVERIFY(editor);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }
  void cleanup() {
    w.reset();
    f.reset();
  }

  void saveButtonAsksAndOpensTheEntryPanel() {
    Compute("a*b", {"2", "3"});
    QCOMPARE(form->Edit6->text(), QStringLiteral("6"));
    form->Label7->setText(QStringLiteral("x"));
    ui::ModalAnswerer yes(ui::Answer::Yes);
    form->Key(QStringLiteral("保 存"))->click();
    QCOMPARE(yes.answered(), 1);
    QCOMPARE(yes.lastCaption(), QStringLiteral("Zentorix"));
    QCOMPARE(yes.lastText(), QStringLiteral("您要将这个计算公式保存在公式列表中吗？ "));
    QVERIFY(form->Panel6->isVisible());
    QVERIFY(form->Panel6->isEnabled());
    QCOMPARE(form->Label7->text(), QString());
    QCOMPARE(Cell(form->StringGrid2, 1, 0), QStringLiteral("a*b"));
    QCOMPARE(Cell(form->StringGrid2, 1, 1), QStringLiteral("必填！填写在公式列表中显示的名称"));
    QCOMPARE(Cell(form->StringGrid2, 1, 2), QStringLiteral("*.bmp文件"));
    QCOMPARE(Cell(form->StringGrid2, 0, 2), QStringLiteral("图像文件名:"));
    QCOMPARE(form->EntryCaption->text(), QStringLiteral("公式录入参数输入区"));
    QCOMPARE(form->Button21->text(), QStringLiteral("保存"));
    // The panel hides the picture beneath it.
    const QImage shown = form->Panel4->grab().toImage();
    const QPoint blank = form->Panel6->mapTo(form->Panel4, QPoint(form->Panel6->width() / 2, form->Panel6->height() - 10));
    QVERIFY(form->Image1->geometry().contains(blank));
    QVERIFY(shown.pixelColor(blank) != QColor(0xC8, 0x78, 0x28));
    // The picture button at the grid's right edge, level with its last row.
    const QRect grid = form->StringGrid2->geometry();
    QCOMPARE(form->yltp->x(), grid.x() + grid.width());
    QCOMPARE(form->yltp->y(), grid.y() + grid.height() - 22);
    QCOMPARE(form->StringGrid2->rowViewportPosition(2) + form->StringGrid2->rowHeight(2) +
                 2 * form->StringGrid2->frameWidth(),
             grid.height());
  }

  void saveButtonOtherwise() {
    {  // No: a calculation record instead, the panel stays closed.
      Compute("a+b", {"1", "2"});
      ui::ModalAnswerer no(ui::Answer::No, 2);
      form->Key(QStringLiteral("保 存"))->click();
      QCOMPARE(no.answered(), 2);
      QCOMPARE(no.lastText(), QStringLiteral("本次计算已经保存在历史查询的记录中！"));
      QVERIFY(form->Panel6->isHidden());
    }
    {  // A blank result field.
      form->button19->click();
      ui::ModalAnswerer ok;
      form->Key(QStringLiteral("保 存"))->click();
      QCOMPARE(ok.lastText(), QStringLiteral("请填写公式！"));
      QVERIFY(form->Panel6->isHidden());
    }
    {  // No calculation yet: nothing at all.
      form->button15->click();
      form->Edit6->setText(QStringLiteral("12"));
      ui::ModalAnswerer none;
      form->Key(QStringLiteral("保 存"))->click();
      QTest::qWait(50);
      QCOMPARE(none.answered(), 0);
      QVERIFY(form->Panel6->isHidden());
    }
  }

  void storingAddsTheNodeUnderTheCustomRoot() {
    OpenPanel("m*g*h", {"2", "9.8", "3"});
    form->StringGrid2->item(1, 1)->setText(QStringLiteral("势能"));
    form->Button21->click();
    QVERIFY(form->Panel6->isHidden());
    QStandardItem* root = form->customRoot;
    QVERIFY(root);
    QCOMPARE(root->rowCount(), 2);
    QCOMPARE(root->child(1)->text(), QStringLiteral("势能"));
    QVERIFY(form->TreeView1->isExpanded(root->index()));
    ExpectTreeAligned();

    // A name of the library: the panel stays.
    OpenPanel("m*g", {"2", "9.8"});
    form->StringGrid2->item(1, 1)->setText(QStringLiteral("牛顿第二定律"));
    {
      ui::ModalAnswerer ok;
      form->Button21->click();
      QCOMPARE(ok.lastText(), QStringLiteral("该公式名已经存在!"));
    }
    QVERIFY(form->Panel6->isVisible());
    form->StringGrid2->item(1, 1)->setText(QString());
    {
      ui::ModalAnswerer ok;
      form->Button21->click();
      QCOMPARE(ok.lastText(), QStringLiteral("请填写公式名!"));
    }
    // An empty expression cell: the panel closes, nothing is stored.
    form->StringGrid2->item(1, 1)->setText(QStringLiteral("重量"));
    form->StringGrid2->item(0, 1)->setText(QString());
    form->Button21->click();
    QVERIFY(form->Panel6->isHidden());
    QVERIFY(!Node("重量"));
    // Then the name stored, and the tree still aligned with the list.
    OpenPanel("m*g", {"2", "9.8"});
    form->StringGrid2->item(1, 1)->setText(QStringLiteral("重量"));
    form->Button21->click();
    QCOMPARE(root->rowCount(), 3);
    QCOMPARE(root->child(2)->text(), QStringLiteral("重量"));
    ExpectTreeAligned();
    // Clicking the new node chooses its row.
    form->TreeView1->setCurrentIndex(root->child(2)->index());
    form->TreeView1Click();
    QCOMPARE(Cell(form->StringGrid1, 1, 0), QStringLiteral("m*g"));
  }

  void pictureButtonOpensTheEditorOverTheMainWindow() {
    OpenPanel("a+b", {"1", "2"});
    ui::ModalAnswerer close(ui::Answer::Cancel);
    form->yltp->click();
    QCOMPARE(close.answered(), 1);
    QCOMPARE(close.lastCaption(), QStringLiteral("图片编辑"));
    const QRect main = form->frameGeometry();
    QCOMPARE(editor->pos(), QPoint(main.left() + form->Panel5->x(), main.top() + (main.height() - form->height()) - 5));
    QCOMPARE(editor->width(), form->Panel5->width() + 10);
    QCOMPARE(editor->height(), form->Panel5->height());
  }

  void pictureEditorControls() {
    const QStringList captions = {"载入", "另存为", "清除", "确定", "取消"};
    const QStringList names = {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5"};
    for (int i = 0; i < names.size(); ++i)
      QCOMPARE(editor->findChild<QPushButton*>(names[i])->text(), captions[i]);
    QCOMPARE(editor->CheckBox1->text(), QStringLiteral("拉伸图片"));
    QCOMPARE(editor->CheckBox2->text(), QStringLiteral("快速绘制"));
    QVERIFY(!editor->CheckBox1->isChecked());
    QVERIFY(editor->CheckBox2->isChecked());
    QCOMPARE(editor->OpenDialog1->nameFilters(), QStringList{"*.bmp (*.bmp)"});
    QCOMPARE(editor->SaveDialog1->nameFilters(), QStringList{"*.bmp (*.bmp)"});
    editor->show();

    {  // 确定 with no picture does nothing.
      ui::ModalAnswerer none;
      editor->BitBtn4->click();
      QTest::qWait(50);
      QCOMPARE(none.answered(), 0);
    }
    {  // 载入
      DialogScript script({{Q(Data() / "齿轮.bmp")}});
      editor->BitBtn1->click();
      QCOMPARE(script.done(), 1);
      QCOMPARE(editor->Image1->Picture().size(), QSize(30, 20));
      QCOMPARE(editor->Image1->size(), QSize(30, 20));
    }
    editor->CheckBox1->click();
    QVERIFY(editor->Image1->Stretch());
    editor->CheckBox2->click();  // unchecked: stretched
    QVERIFY(editor->Image1->Stretch());
    editor->CheckBox2->click();  // checked again: not stretched
    QVERIFY(!editor->Image1->Stretch());
    {  // 另存为: the name with ".bmp" appended.
      DialogScript script({{Q(f->path() / "html" / "copy")}});
      editor->BitBtn2->click();
      QCOMPARE(script.done(), 1);
      QImage saved;
      QVERIFY(saved.load(Q(f->path() / "html" / "copy.bmp"), "BMP"));
      QCOMPARE(saved.size(), QSize(30, 20));
    }
    {  // 确定 outside the DATA folder: the editor stays.
      DialogScript script({{Q(f->path() / "html" / "outside")}, {}});
      editor->BitBtn4->click();
      QCOMPARE(script.done(), 2);
      QCOMPARE(script.texts.last(), QStringLiteral("请将图片存放到DATA文件夹！"));
      QVERIFY(editor->isVisible());
      QVERIFY(!fs::exists(f->path() / "html" / "outside.bmp"));
    }
    OpenPanel("a+b", {"1", "2"});
    editor->show();
    {  // 确定 in the DATA folder, which the dialog opens on.
      DialogScript script({{QStringLiteral("新图")}});
      editor->BitBtn4->click();
      QCOMPARE(script.done(), 1);
      QCOMPARE(fs::path(editor->SaveDialog1->directory().absolutePath().toStdString()), Data());
      QVERIFY(fs::exists(Data() / "新图.bmp"));
      QCOMPARE(Cell(form->StringGrid2, 1, 2), QStringLiteral("新图.bmp"));
      QVERIFY(!editor->isVisible());
    }
    // Stored with that picture, the node shows it from its compressed copy.
    form->StringGrid2->item(1, 1)->setText(QStringLiteral("带图公式"));
    form->Button21->click();
    QVERIFY(fs::exists(Data() / "新图.bmp.wh"));
    QStandardItem* node = Node("带图公式");
    QVERIFY(node);
    form->TreeView1->setCurrentIndex(node->index());
    form->TreeView1Click();
    QCOMPARE(form->Image1->Picture().size(), QSize(30, 20));
    {  // 清除
      editor->BitBtn3->click();
      QVERIFY(editor->Image1->Picture().isNull());
    }
  }

  void popupMenuDeletes() {
    QCOMPARE(form->N1->text(), QStringLiteral("删除"));
    for (const char* name : {"力学", "牛顿第二定律", "自定义公式", "组合公式", "新建组合公式"}) {
      RightClick(Node(name));
      ui::ModalAnswerer ok;
      form->N1->trigger();
      QCOMPARE(ok.answered(), 1);
      QCOMPARE(ok.lastCaption(), QStringLiteral("警告"));
      QCOMPARE(ok.lastText(), QStringLiteral("此公式不能被删除!"));
      QVERIFY(Node(name));
    }
    {  // Cancel keeps it.
      RightClick(Node("我的动能"));
      ui::ModalAnswerer cancel(ui::Answer::Cancel);
      form->N1->trigger();
      QCOMPARE(cancel.lastCaption(), QStringLiteral("确认信息"));
      QCOMPARE(cancel.lastText(), QStringLiteral("真的要删除当前记录吗?"));
      QVERIFY(Node("我的动能"));
    }
    const fs::path user = files::Resolve(f->path(), "\\user");
    QVERIFY(fs::exists(files::Resolve(user, "轴组合.db")));
    form->Label7->setText(QStringLiteral("x"));
    for (const char* name : {"轴组合", "我的动能"}) {
      RightClick(Node(name));
      ui::ModalAnswerer ok;
      form->N1->trigger();
      QCOMPARE(ok.answered(), 1);
      QVERIFY(!Node(name));
      ExpectTreeAligned();
    }
    QVERIFY(!fs::exists(files::Resolve(user, "轴组合.db")));
    QVERIFY(!fs::exists(files::Resolve(user, "轴组合.MB")));
    QCOMPARE(form->Label7->text(), QStringLiteral("数  据  表  区"));
    QVERIFY(form->Image1->Stretch());
    QCOMPARE(form->Image1->Picture().size(), QSize(64, 40));  // the default picture
    QCOMPARE(form->customRoot->rowCount(), 0);
  }
};

int RunCustomFormulaTest(int argc, char** argv) {
  CustomFormulaTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "custom_window_test.moc"
