// The main window's visit history ("后退", "前进") and bookmarks (page
// "书签": "加入书签", a click on a bookmark, "删除", "清空").
#include "mainform.h"
#include "tables.h"
#include "text/qtext.h"
#include "ui/ui.h"
#include "visits.h"

namespace {
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

void TfrmMain::AddToHistory(const catalog::CatalogueRecord& row) {
  catalog::AddToHistory(T_history, dbFolder_, row, topic.TopicKey);
}

void TfrmMain::ShowHistoryRecord(const catalog::CatalogueRecord& rec) {
  catalog::FillTopicFromHistory(topic, rec);
  ShowTopic(catalog::KindOrCover(rec));
}

void TfrmMain::ToolButton1Click() {
  const std::optional<catalog::CatalogueRecord> rec = catalog::HistoryBack(T_history, dbFolder_);
  if (!rec) {
    ui::Notice(this, U("不能后退啦！"));
    return;
  }
  ShowHistoryRecord(*rec);
}

void TfrmMain::ToolButton2Click() {
  const std::optional<catalog::CatalogueRecord> rec = catalog::HistoryForward(T_history, dbFolder_);
  if (!rec) {
    ui::Notice(this, U("不能前进啦！"));
    return;
  }
  ShowHistoryRecord(*rec);
}

void TfrmMain::NAddtoBookClick() {
  QWidget* page = PageControl->currentWidget();
  paradox::Cursor* source = page == Ts_ml      ? static_cast<paradox::Cursor*>(&T_Tree)
                            : page == Ts_index ? static_cast<paradox::Cursor*>(&Q_Tree)
                            : page == Ts_search ? static_cast<paradox::Cursor*>(&QF_tree)
                                                : nullptr;
  if (!source) return;  // the page "书签" itself
  // A closed or empty list has no current row to keep.
  if (!source->Active() || source->IsEmpty()) return;
  const catalog::CatalogueRecord row = catalog::ReadRecord(*source);
  // The bookmark keeps the book of its own row, which need not be the book
  // of the topic shown last: the tree's row is in the table the tree click
  // opened, an index row names its book in IPID (user rows have none).
  std::string key = topic.TopicKey;
  if (source == &T_Tree) {
    if (const std::string k = catalog::BookKeyOfTable(T_Tree.Path()); !k.empty()) key = k;
  } else if (row.IPID) {
    key = *row.IPID;
  }
  AddBookmark(row, key);
}

void TfrmMain::AddBookmark(const catalog::CatalogueRecord& row, const std::string& bookKey) {
  if (!tBook.Active()) tBook.Open(dbFolder_, "ibook.db");
  tBook.Last();
  catalog::AppendTopicCopy(tBook, row, bookKey);
  RefreshBookmarks();
  ui::Notice(this, U("添加完毕"));
}

void TfrmMain::DBGrid1CellClick(const QModelIndex& index) {
  if (!tBook.Active() || tBook.IsEmpty()) return;
  ChooseListRow(DBGrid1, tBook, index);
  const catalog::CatalogueRecord rec = catalog::ReadRecord(tBook);
  catalog::FillTopicFromBookmark(topic, rec);
  ShowTopic(catalog::KindOrCover(rec));
}

void TfrmMain::BitBtn1Click() {
  if (!tBook.Active()) tBook.Open(dbFolder_, "ibook.db");
  if (tBook.RecordCount() < 1) return;
  const QModelIndex cur = DBGrid1->currentIndex();
  if (cur.isValid()) MoveListTo(tBook, cur.row());
  tBook.Delete();
  RefreshBookmarks();
  ui::Notice(this, U("删除完成"));
}

void TfrmMain::N45Click() { BitBtn1Click(); }

void TfrmMain::BitBtn2Click() {
  if (!tBook.Active()) tBook.Open(dbFolder_, "ibook.db");
  // One commit for all the deletions: a failure leaves every bookmark.
  tBook.BeginBatch();
  try {
    for (tBook.First(); !tBook.IsEmpty();) tBook.Delete();
    tBook.CommitBatch();
  } catch (...) {
    try {
      tBook.Refresh();  // drops the deletions not yet written
    } catch (...) {
      tBook.Close();
    }
    RefreshBookmarks();
    throw;
  }
  RefreshBookmarks();
  ui::Notice(this, U("清空完毕"));
}

void TfrmMain::RefreshBookmarks() {
  dsBook->refresh();
  SyncGrid(DBGrid1, tBook);
  RefreshNote();
}
