// The main window's visit history ("后退", "前进") and bookmarks (page
// "书签": "加入书签", a click on a bookmark, "删除", "清空").
#include "brevar/browser/mainform.h"
#include "platform/ui/ui.h"

using brevar::NavigatorPage;

// Back asks the session for the previous visit. At the start of the history only the session's
// message is shown. Otherwise the step's display kind goes to ShowTopic rather than ShowChoice, so
// walking back is not passed to RecordVisit.
void TfrmMain::ToolButton1Click() {
  const brevar::HistoryStep step = session_.Back();
  if (step.atStart) return Say(step.message);
  ShowTopic(step.kind);
}

// The same as Back, in the other direction: atEnd stops the walk with the session's message, and
// the shown step is not passed to RecordVisit.
void TfrmMain::ToolButton2Click() {
  const brevar::HistoryStep step = session_.Forward();
  if (step.atEnd) return Say(step.message);
  ShowTopic(step.kind);
}

void TfrmMain::NAddtoBookClick() {
  // Message::None means nothing was added (for example on the bookmark page), so the grid is left
  // as it is and no box appears.
  const brevar::Message added = session_.AddBookmarkFromPage();
  if (added == brevar::Message::None) return;
  RefreshBookmarks();
  Say(added);
}

void TfrmMain::DBGrid1CellClick(const QModelIndex& index) {
  // An invalid index reaches the session as row -1. ShowChoice runs only when AfterListMove hands
  // back a choice.
  const int row = index.isValid() ? index.row() : -1;
  const std::optional<brevar::TopicChoice> choice =
      AfterListMove(DBGrid1, NavigatorPage::Bookmarks, [&] { return session_.ChooseBookmark(row); });
  if (choice) ShowChoice(*choice);
}

void TfrmMain::BitBtn1Click() {
  const QModelIndex cur = DBGrid1->currentIndex();
  // With no current row the session gets -1. Message::None skips both the refresh and the box.
  const brevar::Message deleted = session_.DeleteBookmark(cur.isValid() ? cur.row() : -1);
  if (deleted == brevar::Message::None) return;
  RefreshBookmarks();
  Say(deleted);
}

// The context menu's delete runs the same path as the button, on the grid's current row.
void TfrmMain::N45Click() { BitBtn1Click(); }

void TfrmMain::BitBtn2Click() {
  brevar::Message cleared = brevar::Message::None;
  try {
    // The grid is refreshed whether clearing returns or throws, so a failed clear still leaves the
    // grid matched to the table. The exception is then rethrown unchanged.
    cleared = session_.ClearBookmarks();
  } catch (...) {
    RefreshBookmarks();
    throw;
  }
  RefreshBookmarks();
  Say(cleared);
}

// The rows are re-read first, then the grid's current row is synced, and only then the note,
// because the note follows the current row.
void TfrmMain::RefreshBookmarks() {
  dsBook->refresh();
  SyncGrid(DBGrid1, NavigatorPage::Bookmarks);
  RefreshNote();
}
