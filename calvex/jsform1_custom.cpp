// The user's own formulas in the main window: the save button's custom
// branch, the entry panel with its picture button, a stored formula's node
// in the tree, and deleting a formula from the tree's popup menu. The
// session decides; the handlers read the widgets and show its answers.
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>

#include "calvex/combination_forms.h"
#include "calvex/forms.h"
#include "calvex/fyhzdy.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {

namespace {

// Each of the entry grid's three rows is 24 px; the grid's height is 3 × 24 plus two frame widths,
// so a 1-px frame gives 74 px.
constexpr int kEntryRowHeight = 24;
// The picture button is a 22-px square, and LayoutEntryPanel narrows the grid by this width so the
// button fits beside the grid's right edge.
constexpr int kYltpSize = 22;

// Returns row's value cell in column 1, creating an empty item when the grid has none yet, so
// callers can read or set its text without checking for null; the grid owns the new item.
QTableWidgetItem* EntryCell(QTableWidget* grid, int row) {
  QTableWidgetItem* item = grid->item(row, 1);
  if (!item) grid->setItem(row, 1, item = new QTableWidgetItem);
  return item;
}

}  // namespace

// Creates the entry panel's caption and save button, makes the title cells of the entry grid's
// column 0 read-only, and builds the tree's popup menu with its two actions, then wires them all
// to their handlers. LayoutEntryPanel positions EntryCaption and Button21, which are created here,
// so this must run before the first layout.
void TjsForm1::BuildAuthoringControls() {
  // The panel covers the picture and the data table beneath it.
  Panel6->setAutoFillBackground(true);
  EntryCaption = new QLabel(QStringLiteral("公式录入参数输入区"), Panel6);
  EntryCaption->setObjectName(QStringLiteral("EntryCaption"));
  Button21 = new QPushButton(QStringLiteral("保存"), Panel6);
  Button21->setObjectName(QStringLiteral("Button21"));
  // The titles of column 0 are fixed; the values of column 1 are typed.
  for (int r = 0; r < 3; ++r) {
    auto* title = new QTableWidgetItem;
    // Only ItemIsEnabled: the titles are neither editable nor selectable, so typing never changes
    // them.
    title->setFlags(Qt::ItemIsEnabled);
    StringGrid2->setItem(r, 0, title);
  }
  // Both scroll bars stay off because the rows are sized so that all three fit exactly in the
  // grid's height.
  StringGrid2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid2->horizontalHeader()->setStretchLastSection(true);
  // Column 0 keeps a fixed 90 px, and the stretched last section gives the value column the rest
  // of the grid's width.
  StringGrid2->setColumnWidth(0, 90);
  yltp->setToolTip(QStringLiteral("图片编辑"));

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N1 = PopupMenu1->addAction(QStringLiteral("删除"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = PopupMenu1->addAction(QStringLiteral("修改"));
  N2->setObjectName(QStringLiteral("N2"));
  // With a custom policy the view emits customContextMenuRequested instead of showing a default
  // menu, and TreeView1ContextPopup answers it.
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);

  connect(Button21, &QPushButton::clicked, this, [this] { Button21Click(); });
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  connect(N2, &QAction::triggered, this, [this] { N2Click(); });
  connect(TreeView1, &QTreeView::customContextMenuRequested, this,
          [this](const QPoint& at) { TreeView1ContextPopup(at); });
}

// The panel fills the data area: its caption, the grid, the picture button
// at the grid's right edge level with its last row, then 保存 and 取  消.
void TjsForm1::LayoutEntryPanel() {
  // Worked example for a 400-px panel with a 1-px grid frame: caption 384 wide, grid at (8, 32)
  // 362 wide and 74 tall, buttons at y 118.
  const int width = Panel6->width();
  // std::max keeps widths at zero rather than negative when the panel is narrower than its
  // margins.
  EntryCaption->setGeometry(8, 6, std::max(0, width - 16), 20);
  // The row heights are set before the grid's height is derived from them.
  for (int r = 0; r < 3; ++r) StringGrid2->setRowHeight(r, kEntryRowHeight);
  StringGrid2->setGeometry(8, 32, std::max(0, width - 16 - kYltpSize),
                           3 * kEntryRowHeight + 2 * StringGrid2->frameWidth());
  // PlaceYltp reads the grid's new geometry, so it must run after the grid's setGeometry.
  PlaceYltp();
  const int top = StringGrid2->y() + StringGrid2->height() + 12;
  Button21->setGeometry(8, top, 80, 26);
  Button26->setGeometry(100, top, 80, 26);
}

void TjsForm1::PlaceYltp() {
  const QRect grid = StringGrid2->geometry();
  // The button's left edge meets the grid's right edge and its bottom lines up with the grid's
  // bottom; a grid at (8, 32, 362, 74) puts the button at (370, 84).
  yltp->setGeometry(grid.x() + grid.width(), grid.y() + grid.height() - 22, kYltpSize, kYltpSize);
}

void TjsForm1::Button14Click() {
  // The session decides what the save press means from the mode, the label shown and the screen;
  // each of the four actions is handled below.
  const SaveAnswer answer = session_.PressSave(ModeShown(), LabelShown(), screen);
  switch (answer.action) {
    case SaveAction::kNothing:
      return;
    case SaveAction::kMessage:
      return ui::Notice(this, text::ToQ(answer.text));
    // Only a Yes opens the entry panel; any other answer saves the calculation as a record
    // instead.
    case SaveAction::kAskCustom:
      if (ui::MessageBox(this, text::ToQ(answer.caption), text::ToQ(answer.text), ui::Buttons::YesNo,
                         ui::Icon::Question) == ui::Answer::Yes)
        return OpenEntryPanel();
      return SaveCalculationRecord();
    case SaveAction::kSaveRecord:
      return SaveCalculationRecord();
  }
}

void TjsForm1::OpenEntryPanel() {
  // The session supplies the three starting cells; the panel is enabled, shown and raised so that
  // it lies above the picture and data table it covers.
  const EntryCells cells = session_.OpenEntryPanel(screen);
  Label7->setText(QString());
  Panel6->setEnabled(true);
  Panel6->show();
  Panel6->raise();
  EntryCell(StringGrid2, 0)->setText(text::ToQ(cells.expression));
  EntryCell(StringGrid2, 1)->setText(text::ToQ(cells.name));
  EntryCell(StringGrid2, 2)->setText(text::ToQ(cells.picture));
  // Placed again because the grid may have moved since the last layout.
  PlaceYltp();
}

void TjsForm1::Button21Click() {
  // The cells are read in the same row order that OpenEntryPanel writes them: expression, name,
  // picture.
  const EntryCells cells{text::FromQ(EntryCell(StringGrid2, 0)->text()),
                         text::FromQ(EntryCell(StringGrid2, 1)->text()),
                         text::FromQ(EntryCell(StringGrid2, 2)->text())};
  const StoreAnswer stored = session_.StoreCustomFormula(cells);
  // When the session keeps the panel open, only its message is shown, so the user can correct the
  // cells and press 保存 again.
  if (stored.PanelStays()) return ui::Notice(this, text::ToQ(stored.message));
  // The panel closes on every other outcome, but only kStored adds a node to the tree.
  Panel6->hide();
  if (stored.outcome != StoreOutcome::kStored) return;
  InsertTreeNode(stored);
  // The picture failure is reported after the node is in the tree; the formula still counts as
  // stored.
  if (!stored.pictureFailure.empty())
    ui::ShowError(QStringLiteral("以下位图未能压缩：\n") + QString::fromStdString(stored.pictureFailure));
}

void TjsForm1::Button26Click() {
  for (int r = 0; r < 3; ++r) EntryCell(StringGrid2, r)->setText(QString());
  Panel6->hide();
}

void TjsForm1::yltpClick() {
  // fyhzdy is held as a base pointer; when it is not a Tfyhzdy the cast yields null and the click
  // does nothing.
  auto* editor = dynamic_cast<Tfyhzdy*>(fyhzdy);
  if (!editor) return;
  editor->PlaceOverMain();
  editor->exec();
}

// The stored formula's node, where the session's tree has it: the last
// child of the custom-formula root in a library laid out as shipped.
void TjsForm1::InsertTreeNode(const StoreAnswer& stored) {
  // The new node is read-only and gets the leaf icon ImageList1[2].
  auto* item = new QStandardItem(text::ToQ(stored.name));
  item->setEditable(false);
  item->setIcon(ImageList1[2]);
  // The parent is looked up before treeItems grows, so stored.parent refers to the list as it was;
  // an index out of range puts the node at top level.
  QStandardItem* parent = stored.parent >= 0 && stored.parent < treeItems.size() ? treeItems[stored.parent]
                                                                                  : TreeModel->invisibleRootItem();
  // childPosition is clamped into [0, rowCount]: position 7 under a parent with 3 children appends
  // at 3, and -1 inserts at 0.
  parent->insertRow(std::max(0, std::min(stored.childPosition, parent->rowCount())), item);
  // The insertion at stored.index keeps node i in treeItems standing for library row i;
  // NumberTreeItems then rewrites every stored position that shifted.
  treeItems.insert(std::min<qsizetype>(stored.index, treeItems.size()), item);
  NumberTreeItems();
  // The invisible root has no valid index to expand, so only a real parent is expanded.
  if (parent != TreeModel->invisibleRootItem()) TreeView1->expand(parent->index());
  ApplyStateImages();
  TreeView1->scrollTo(item->index());
}

// Removes a deleted formula's node from the model and treeItems, or rebuilds the whole tree from
// the session when the node had children or its index is outside treeItems.
void TjsForm1::RemoveTreeNode(const DeletionDone& done) {
  // A node with children of its own: the whole tree again from the
  // session, which has hung them where a restart would.
  if (done.hadChildren || done.index < 0 || done.index >= treeItems.size()) {
    BuildTree();
    return;
  }
  QStandardItem* item = treeItems.takeAt(done.index);
  // The parent and row are read before removeRow, because removeRow deletes the item and the
  // pointer is no longer usable afterwards.
  QStandardItem* parent = item->parent() ? item->parent() : TreeModel->invisibleRootItem();
  parent->removeRow(item->row());
  // Renumbering is needed because every later node moved down one: removing index 4 of 10 turns
  // positions 5–9 into 4–8.
  NumberTreeItems();
  ApplyStateImages();
}

void TjsForm1::NumberTreeItems() {
  // Stores each node's position in treeItems under Qt::UserRole, so the value always matches the
  // list after an insertion or removal.
  for (qsizetype i = 0; i < treeItems.size(); ++i) treeItems[i]->setData(static_cast<int>(i), Qt::UserRole);
}

void TjsForm1::TreeView1ContextPopup(const QPoint& at) {
  // The node under the pointer becomes current so N1 and N2, which act on the current index,
  // affect it; a click on empty space keeps the previous current node.
  const QModelIndex index = TreeView1->indexAt(at);
  if (index.isValid()) TreeView1->setCurrentIndex(index);
  PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(at));
}

void TjsForm1::N1Click() {
  // itemFromIndex yields null for an invalid current index, and then the delete does nothing.
  QStandardItem* item = TreeModel->itemFromIndex(TreeView1->currentIndex());
  if (!item) return;
  // The session finds the formula by the node's text, not by its position.
  const DeletionTarget target = session_.FindDeletion(text::FromQ(item->text()));
  if (!target.found) return ui::Warning(this, text::ToQ(target.refusal));
  if (ui::MessageBox(this, text::ToQ(target.confirmCaption), text::ToQ(target.confirmText), ui::Buttons::OkCancel,
                     ui::Icon::Question) != ui::Answer::Ok)
    return;
  // After the node goes, the data area is put back to its default look: default picture,
  // stretched, data grid hidden, label reset.
  RemoveTreeNode(session_.DeleteFormula(target));
  ShowDefaultPicture();
  SetPictureStretch(true);
  DBGrid1->hide();
  Label7->setText(QStringLiteral("数  据  表  区"));
}

// ---------------------------------------------------------------- combination formulas

void TjsForm1::AddCombinationNode(const LibraryPlace& place) {
  // Wraps a library place in a StoreAnswer so combination formulas reuse InsertTreeNode; only the
  // fields InsertTreeNode reads are filled.
  StoreAnswer stored;
  stored.outcome = StoreOutcome::kStored;
  stored.index = place.index;
  stored.parent = place.parent;
  stored.childPosition = place.childPosition;
  stored.name = place.name;
  InsertTreeNode(stored);
}

void TjsForm1::N2Click() {
  QStandardItem* item = TreeModel->itemFromIndex(TreeView1->currentIndex());
  if (!item) return;
  const ChangeTarget target = session_.FindChange(text::FromQ(item->text()));
  if (!target.found) return ui::Warning(this, text::ToQ(target.refusal));
  if (ui::MessageBox(this, text::ToQ(target.confirmCaption), text::ToQ(target.confirmText), ui::Buttons::OkCancel,
                     ui::Icon::Question) != ui::Answer::Ok)
    return;
  // When the session cannot start the change it only reports why, and no window opens.
  const ChangeStart start = session_.BeginChange(target);
  if (!start.opened) return ui::Notice(this, text::ToQ(start.message));
  ShowDefaultPicture();
  SetPictureStretch(true);
  Label7->setText(QStringLiteral("数  据  表  区"));
  auto* window = dynamic_cast<Tf_xgb*>(f_xgb);
  if (!window) return;
  window->Start(start);
  // exec is modal, so CloseChange runs only after the window closes, however it was closed.
  window->exec();
  // Closed by 确定, 取消 or its system button: the session keeps or puts back.
  const ChangeEnd end = session_.CloseChange();
  // Only a confirmed rename with an index inside treeItems changes a node, and only its text; no
  // positions move.
  if (window->confirmed.renamed && window->confirmed.index >= 0 && window->confirmed.index < treeItems.size())
    treeItems[window->confirmed.index]->setText(text::ToQ(window->confirmed.newName));
  if (!end.message.empty()) ui::Notice(this, text::ToQ(end.message));
}

// Clears the result field and formula cell, then both columns of variable rows 1 to kGridRows−1;
// row 0 is not in the loop because it holds the formula.
void TjsForm1::EndCombination() {
  screen.SetResultField("");
  screen.SetFormulaCell("");
  for (int r = 1; r < kGridRows; ++r) {
    screen.SetVariableCell(0, r, "");
    screen.SetVariableCell(1, r, "");
  }
  button15Click();
}

}  // namespace calvex
