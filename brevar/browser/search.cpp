// The main window's index (page "索引") and fuzzy search (page "模糊"), the
// list models of the index, fuzzy and bookmark grids, and the wiring of the
// history, bookmark and search commands.
#include <QHeaderView>
#include <QItemSelectionModel>

#include "mainform.h"
#include "tables.h"
#include "text/qtext.h"
#include "text/text.h"
#include "ui/ui.h"
#include "visits.h"

void TfrmMain::BuildListsAndHistory() {
  auto list = [this](QTableView* grid, paradox::Cursor& cursor) {
    auto* m = new CursorListModel(cursor, "CName", grid->property("columnTitle").toString(), this);
    grid->setModel(m);
    // One line of text per row, as a data grid shows its rows.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    // A row chosen in the grid (mouse or keys) becomes the list's current
    // row, and the note follows it.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, &cursor](const QModelIndex& cur) {
              if (syncingGrid_ || !cur.isValid()) return;
              ui::Guarded([&] {
                MoveListTo(cursor, cur.row());
                RefreshNote();
              });
            });
    return m;
  };
  dsQtree = list(DBGrid2, Q_Tree);
  dsQFTree = list(DBGrid3, QF_tree);
  dsBook = list(DBGrid1, tBook);

  auto guarded = [this](auto fn) { return [this, fn] { ui::Guarded([this, fn] { (this->*fn)(); }); }; };
  connect(ToolButton1, &QToolButton::clicked, this, guarded(&TfrmMain::ToolButton1Click));
  connect(ToolButton2, &QToolButton::clicked, this, guarded(&TfrmMain::ToolButton2Click));
  connect(NAddtoBook, &QAction::triggered, this, guarded(&TfrmMain::NAddtoBookClick));
  connect(N45, &QAction::triggered, this, guarded(&TfrmMain::N45Click));
  connect(BitBtn1, &QPushButton::clicked, this, guarded(&TfrmMain::BitBtn1Click));
  connect(BitBtn2, &QPushButton::clicked, this, guarded(&TfrmMain::BitBtn2Click));
  connect(s_index, &QLineEdit::textChanged, this, guarded(&TfrmMain::s_indexChange));
  connect(E_search, &QLineEdit::textChanged, this, guarded(&TfrmMain::E_searchChange));
  connect(DBGrid1, &QTableView::clicked, this,
          [this](const QModelIndex& i) { ui::Guarded([&] { DBGrid1CellClick(i); }); });
  connect(DBGrid2, &QTableView::clicked, this,
          [this](const QModelIndex& i) { ui::Guarded([&] { DBGrid2CellClick(i); }); });
  connect(DBGrid3, &QTableView::clicked, this,
          [this](const QModelIndex& i) { ui::Guarded([&] { DBGrid3CellClick(i); }); });
  // After the page switch has opened or closed the lists.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int) { RefreshLists(); });
}

void TfrmMain::RefreshLists() {
  dsQtree->refresh();
  SyncGrid(DBGrid2, Q_Tree);
  dsQFTree->refresh();
  SyncGrid(DBGrid3, QF_tree);
  dsBook->refresh();
  SyncGrid(DBGrid1, tBook);
}

void TfrmMain::MoveListTo(paradox::Cursor& cursor, int row) {
  if (!cursor.Active() || row < 0 || row >= cursor.RecordCount()) return;
  if (cursor.RecNo() != row + 1) cursor.SetRecNo(row + 1);
}

void TfrmMain::ChooseListRow(QTableView* grid, paradox::Cursor& cursor, const QModelIndex& index) {
  if (index.isValid()) MoveListTo(cursor, index.row());
  SyncGrid(grid, cursor);
  RefreshNote();
}

void TfrmMain::SyncGrid(QTableView* grid, paradox::Cursor& cursor) {
  syncingGrid_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{syncingGrid_};
  if (!cursor.Active() || cursor.IsEmpty() || grid->model()->rowCount() == 0) {
    grid->selectionModel()->clearCurrentIndex();
    grid->clearSelection();
    return;
  }
  const QModelIndex i = grid->model()->index(cursor.RecNo() - 1, 0);
  grid->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->scrollTo(i);
}

void TfrmMain::s_indexChange() {
  if (!Q_Tree.Active()) return;
  const std::string prefix = text::Trim(text::FromQ(s_index->text()));
  const int name = Q_Tree.FindField("CName");
  if (name < 0) return;
  const int row = catalog::LocatePrefix(
      Q_Tree.RecordCount(), [&](int i) { return catalog::PeekText(Q_Tree, name, i); }, prefix);
  if (row < 0) return;  // no name begins with it: the row stays
  ChooseListRow(DBGrid2, Q_Tree, dsQtree->index(row, 0));
}

void TfrmMain::E_searchChange() {
  auto shown = [this] {
    dsQFTree->refresh();
    SyncGrid(DBGrid3, QF_tree);
    RefreshNote();
  };
  try {
    const std::string sql = catalog::FuzzyStatement(text::FromQ(E_search->text()));
    if (sql.empty()) {
      QF_tree.Close();
    } else {
      QF_tree.SetDatabase(dbFolder_);
      QF_tree.SetSql(sql);
      QF_tree.Open();
    }
  } catch (...) {
    shown();  // the list stays closed
    throw;
  }
  shown();
}

void TfrmMain::ShowFoundRow(QTableView* grid, paradox::Cursor& list, const QModelIndex& index) {
  if (!list.Active() || list.IsEmpty()) return;
  ChooseListRow(grid, list, index);
  const catalog::CatalogueRecord rec = catalog::ReadRecord(list);
  catalog::FillTopicFromFoundRow(topic, rec);
  if (rec.CFrame) {
    ShowTopic(catalog::DisplayKind(*rec.CFrame));
    AddToHistory(rec);
  } else {
    ShowTopic(0);
  }
}

void TfrmMain::DBGrid2CellClick(const QModelIndex& index) { ShowFoundRow(DBGrid2, Q_Tree, index); }

void TfrmMain::DBGrid3CellClick(const QModelIndex& index) { ShowFoundRow(DBGrid3, QF_tree, index); }
