// The main window's index (page "索引") and fuzzy search (page "模糊"), the
// list models of the index, fuzzy and bookmark grids, and the wiring of the
// history, bookmark and search commands.
#include <QHeaderView>
#include <QItemSelectionModel>

#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

using brevar::NavigatorPage;

// Builds one grid's model over the session's cursor for that page, showing the CName field under
// the grid's columnTitle property, and returns it so RefreshLists can refresh the same model
// later.
void TfrmMain::BuildListsAndHistory() {
  auto list = [this](QTableView* grid, NavigatorPage page) {
    auto* m = new CursorListModel(session_.ListCursor(page), "CName", grid->property("columnTitle").toString(), this);
    grid->setModel(m);
    // One line of text per row, as a data grid shows its rows.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The 6 extra pixels leave a margin around that one line, and Fixed mode keeps rows from
    // resizing to their content.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    // A row chosen in the grid (mouse or keys) becomes the list's current
    // row, and the note follows it.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, page](const QModelIndex& cur) {
              // syncingGrid_ is set while SyncGrid moves the selection itself, so that move does
              // not loop back into the session; an invalid index (a cleared selection) moves
              // nothing.
              if (syncingGrid_ || !cur.isValid()) return;
              ui::Guarded([&] {
                session_.MoveList(page, cur.row());
                RefreshNote();
              });
            });
    return m;
  };
  dsQtree = list(DBGrid2, NavigatorPage::Index);
  dsQFTree = list(DBGrid3, NavigatorPage::Fuzzy);
  dsBook = list(DBGrid1, NavigatorPage::Bookmarks);

  // Wraps a member function that takes no arguments so each command runs inside ui::Guarded; the
  // signal's arguments, such as textChanged's string, are dropped, and the handlers read the line
  // edits themselves.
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

// Each model is refreshed from its cursor before its grid is re-selected, because SyncGrid reads
// the model's row count.
void TfrmMain::RefreshLists() {
  dsQtree->refresh();
  SyncGrid(DBGrid2, NavigatorPage::Index);
  dsQFTree->refresh();
  SyncGrid(DBGrid3, NavigatorPage::Fuzzy);
  dsBook->refresh();
  SyncGrid(DBGrid1, NavigatorPage::Bookmarks);
}

void TfrmMain::SyncGrid(QTableView* grid, NavigatorPage list) {
  // Done's destructor clears the flag on every exit, the early return and exceptions included, so
  // a failing call cannot leave grid moves ignored for good.
  syncingGrid_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{syncingGrid_};
  // ListRow gives -1 for a closed or empty cursor; the model's own count is checked as well, so a
  // refresh that lost its rows clears the selection instead of indexing past the end.
  const int row = session_.ListRow(list);
  if (row < 0 || grid->model()->rowCount() == 0) {
    grid->selectionModel()->clearCurrentIndex();
    grid->clearSelection();
    return;
  }
  const QModelIndex i = grid->model()->index(row, 0);
  // Row 2 of the list (record number 3) selects the whole third grid row; setting the current
  // index fires currentRowChanged, which the flag above ignores.
  grid->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->scrollTo(i);
}

void TfrmMain::s_indexChange() {
  // LocateInIndex gives nothing when the index is closed or no name starts with the text, and then
  // the grid and the note stay as they are.
  if (session_.LocateInIndex(text::FromQ(s_index->text()))) {
    SyncGrid(DBGrid2, NavigatorPage::Index);
    RefreshNote();
  }
}

void TfrmMain::E_searchChange() {
  // Used on both paths so that the grid and the note show the list as SearchFuzzy left it, even
  // when it throws.
  auto shown = [this] {
    dsQFTree->refresh();
    SyncGrid(DBGrid3, NavigatorPage::Fuzzy);
    RefreshNote();
  };
  try {
    session_.SearchFuzzy(text::FromQ(E_search->text()));
  } catch (...) {
    shown();  // the list stays closed
    // The failure still reaches the caller, after the grid has been brought up to date.
    throw;
  }
  shown();
}

void TfrmMain::DBGrid2CellClick(const QModelIndex& index) {
  // An invalid index passes -1, which the session's row move ignores, so the choice is read from
  // the cursor's current row.
  const int row = index.isValid() ? index.row() : -1;
  const std::optional<brevar::TopicChoice> choice =
      AfterListMove(DBGrid2, NavigatorPage::Index, [&] { return session_.ChooseFoundRow(NavigatorPage::Index, row); });
  // An empty optional leaves the display unchanged.
  if (choice) ShowChoice(*choice);
}

void TfrmMain::DBGrid3CellClick(const QModelIndex& index) {
  // Works as the index grid does, but reads from the fuzzy-search list.
  const int row = index.isValid() ? index.row() : -1;
  const std::optional<brevar::TopicChoice> choice =
      AfterListMove(DBGrid3, NavigatorPage::Fuzzy, [&] { return session_.ChooseFoundRow(NavigatorPage::Fuzzy, row); });
  if (choice) ShowChoice(*choice);
}
