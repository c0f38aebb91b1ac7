/*
 * Keeps the browser's reading session over the database tables: it opens the folders and tables at
 * start-up, holds one cursor per navigator list, and turns choices in the catalogue tree, the
 * lists, the bookmarks, the history and the full-text hits into TopicChoice values that tell the
 * window what to show. The chosen topic's fields are kept in topic_, which the topic-display
 * methods then read to extract pictures, tables, pages or programs. Writes to the history and
 * bookmark tables go through WriteToDatabase, which turns a disk-full error into DiskFullError,
 * and they are skipped once listsReadOnly_ is set. StartUp sets the folders that every later call
 * opens tables from.
 */
#include "brevar/browser/session.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/files/files.h"
#include "brevar/browser/tables.h"
#include "platform/text/text.h"
#include "brevar/browser/visits.h"

namespace brevar {

namespace {

// Makes row (0-based) the cursor's current record; rows outside are ignored.
void MoveTo(paradox::Cursor& cursor, int row) {
  // Cursor records are numbered from 1, so row 0 is RecNo 1; no move is made when the cursor is
  // already there.
  if (!cursor.Active() || row < 0 || row >= cursor.RecordCount()) return;
  if (cursor.RecNo() != row + 1) cursor.SetRecNo(row + 1);
}

// True only for an open cursor with at least one record; callers check it before they read a
// current row.
bool HasRow(paradox::Cursor& cursor) { return cursor.Active() && !cursor.IsEmpty(); }

// Whether History.DB and ibook.db can be changed: every write goes through
// a file beside the table, so the folder must be writable too. A table
// that is missing counts as writable here; opening it reports it.
bool ListsWritable(const fs::path& dbFolder) {
  if (::access(dbFolder.c_str(), W_OK) != 0) return false;
  for (const char* name : {"History.DB", "ibook.db"}) {
    const fs::path file = paradox::Table::FindFile(dbFolder, name);
    if (!file.empty() && ::access(file.c_str(), W_OK) != 0) return false;
  }
  return true;
}

// Height of the grid above a record picture, in pixels.
constexpr int kRecordPictureGridHeight = 400;

}  // namespace

// Gives each message's text through text::G; None, and any value outside the listed ones, gives an
// empty string.
std::string MessageText(Message m) {
  switch (m) {
    case Message::None: return {};
    case Message::CannotGoBack: return text::G("不能后退啦！");
    case Message::CannotGoForward: return text::G("不能前进啦！");
    case Message::BookmarkAdded: return text::G("添加完毕");
    case Message::BookmarkDeleted: return text::G("删除完成");
    case Message::BookmarksCleared: return text::G("清空完毕");
    case Message::BookmarkGone: return text::G("该书签已不存在，没有删除任何书签");
    case Message::SelectTreeNodeFirst: return text::G("请先选择树节点");
    case Message::ProgramNotInstalled: return text::G("本程序没有安装，请安装后再运行");
    case Message::ListsReadOnly: return text::G("应用程序文件夹只读：访问历史和书签不可用");
    case Message::NothingToPrint: return text::G("没有可打印的内容。");
  }
  return {};
}

// Only these three are warnings; every other message is a plain notice.
bool IsWarning(Message m) {
  return m == Message::SelectTreeNodeFirst || m == Message::ProgramNotInstalled || m == Message::ListsReadOnly;
}

BrowserSession::BrowserSession(bool secondEdition) : secondEdition_(secondEdition) {}

// --- Start-up and close ------------------------------------------------------

StartUpResult BrowserSession::StartUp(const fs::path& appFolder) {
  StartUpResult result;
  try {
    // The steps run in order and an exception skips the rest; fields already set in result, such
    // as dragCursor or notice, stay filled.
    OpenFolders(appFolder);
    result.dragCursor = ReadDragCursor();
    // The visit history never carries over from an earlier run. On
    // read-only media there is none: browsing needs no writes.
    listsReadOnly_ = !ListsWritable(dbFolder_);
    if (listsReadOnly_) {
      result.notice = Message::ListsReadOnly;
    } else {
      try {
        // The emptying goes through WriteToDatabase so that a full disk arrives as DiskFullError;
        // any other error reaches the outer catch and ends start-up.
        WriteToDatabase([&] { EmptyHistory(); });
      } catch (const DiskFullError& e) {
        // The visits of an earlier run stay on disk: the history is off.
        T_history_.Close();
        // From here on, with listsReadOnly_ set, the history and bookmark writes are skipped.
        listsReadOnly_ = true;
        result.diskFull = e.what();
      }
    }
    OpenStartTables();
    ReadTitleFile(result);
    result.bookErrors = BuildCatalogueTree();
    topic_.TopicTitle = text::G("欢迎使用");
    // The first display is the cover, with no visit to record.
    result.show = TopicChoice{topic::kCover, std::nullopt};
  } catch (const std::exception& ex) {
    // A table that is missing or locked: the remaining steps are skipped.
    result.error = ex.what();
  }
  return result;
}

void BrowserSession::OpenFolders(const fs::path& appFolder) {
  appFolder_ = appFolder;
  // Every table below opens from dbFolder_, so this must run before any Open.
  dbFolder_ = files::Resolve(appFolder_, "database");
  slideshow_.SetFolder(files::Resolve(appFolder_, "ad"));
  Query1_.SetDatabase(dbFolder_);
  Q_Tree_.SetDatabase(dbFolder_);
  QF_tree_.SetDatabase(dbFolder_);
}

std::optional<DragCursor> BrowserSession::ReadDragCursor() const {
  const fs::path file = files::Resolve(appFolder_, "hmove.cur");
  std::error_code ec;
  // A missing file, a failed status check (reported in ec, not thrown), an unreadable file or
  // bytes without a hot spot all give nullopt.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  DragCursor cursor;
  try {
    cursor.bytes = files::ReadFile(file);
  } catch (const std::exception&) {
    return std::nullopt;  // an unreadable cursor leaves the default one
  }
  const std::optional<catalog::HotSpot> hot = catalog::CursorHotSpot(cursor.bytes);
  if (!hot) return std::nullopt;
  cursor.hotSpot = *hot;
  return cursor;
}

void BrowserSession::EmptyHistory() {
  T_history_.Open(dbFolder_, "History.DB", true);
  // An empty history is left as it is: a start writes the table only when
  // an earlier run left visits in it.
  if (!T_history_.IsEmpty()) T_history_.EmptyTable();
  T_history_.Close();
}

void BrowserSession::OpenStartTables() {
  // Each table is closed before it is opened, so a second start-up reopens it fresh; First puts
  // each one on its first record.
  tBook_.Close();
  tBook_.Open(dbFolder_, "ibook.db");
  tBook_.First();
  T_Tree_.Close();
  T_Tree_.Open(dbFolder_, "vtree.DB");
  T_Tree_.First();
  // The catalogue tree stays the note source until another page is chosen.
  noteSource_ = NavigatorPage::Catalogue;
}

void BrowserSession::ReadTitleFile(StartUpResult& result) {
  // Caption and design-menu switch, both lines as they are; the switch is
  // "1" without the file.
  const fs::path title = files::Resolve(appFolder_, "title.txt");
  std::string designSwitch = "1";
  if (fs::is_regular_file(title)) {
    const catalog::TitleFile t = catalog::ParseTitleFile(files::ReadFile(title));
    result.caption = t.caption;
    designSwitch = t.designSwitch;
  }
  // The menu is shown only for a switch of exactly "0": the default "1", any other value, or "0 "
  // with a trailing space, hides it.
  result.designMenuShown = designSwitch == "0";
  // Design program names are read only when the menu is shown.
  if (result.designMenuShown) result.designPrograms = DesignProgramNames();
}

std::vector<std::string> BrowserSession::BuildCatalogueTree() {
  return catalog::BuildCatalogueTree(nodes_, dbFolder_, TreeM_, Query1_);
}

std::vector<std::string> BrowserSession::DesignProgramNames() {
  std::vector<std::string> names;
  MenuDsg_.Close();
  MenuDsg_.Open(dbFolder_, "vt89");
  const int name = MenuDsg_.FindField("CName");
  for (MenuDsg_.First(); !MenuDsg_.Eof(); MenuDsg_.Next())
    names.push_back(name >= 0 ? MenuDsg_.Fields(name).AsString() : std::string());
  // The table is closed again here; StartDesignProgram reopens it when it needs it.
  MenuDsg_.Close();
  return names;
}

void BrowserSession::Close() {
  tBook_.Close();
  T_Tree_.Close();
  Q_Tree_.Close();
  QF_tree_.Close();
}

// --- Navigator -----------------------------------------------------------------

void BrowserSession::SwitchNavigatorPage(NavigatorPage page) {
  // Each page opens or keeps its own list and closes the others: the index query is run again on
  // every switch to the index, the fuzzy list keeps its last search, and the bookmark table
  // reopens only if it is closed.
  page_ = page;
  if (page == NavigatorPage::Catalogue) noteSource_ = NavigatorPage::Catalogue;
  if (page == NavigatorPage::FullText) noteSource_ = NavigatorPage::FullText;
  if (page == NavigatorPage::Index) {
    // Closed and given the database and statement again before it reopens, so the index is read
    // afresh.
    Q_Tree_.Close();
    Q_Tree_.SetDatabase(dbFolder_);
    Q_Tree_.SetSql(catalog::kIndexStatement);
    Q_Tree_.Open();
    noteSource_ = NavigatorPage::Index;
  } else {
    Q_Tree_.Close();
  }
  // The fuzzy query is not reopened here: it stays as SearchFuzzy left it, or closed.
  if (page == NavigatorPage::Fuzzy) {
    noteSource_ = NavigatorPage::Fuzzy;
  } else {
    QF_tree_.Close();
  }
  if (page == NavigatorPage::Bookmarks) {
    OpenBookmarksIfClosed();
    noteSource_ = NavigatorPage::Bookmarks;
  } else {
    tBook_.Close();
  }
}

std::string BrowserSession::NoteText() {
  // There is no note until a list has been made the source; a closed or empty source, or one
  // without a CMemo field, also gives an empty note.
  if (!noteSource_) return {};
  paradox::Cursor& source = ListCursor(*noteSource_);
  if (!HasRow(source)) return {};
  const int f = source.FindField("CMemo");
  return f >= 0 ? source.Fields(f).AsString() : std::string();
}

// The catalogue and full-text pages both read the tree table T_Tree_, which ChooseTreeNode and
// ChooseFullTextHit position.
paradox::Cursor& BrowserSession::ListCursor(NavigatorPage list) {
  switch (list) {
    case NavigatorPage::Index: return Q_Tree_;
    case NavigatorPage::Fuzzy: return QF_tree_;
    case NavigatorPage::Bookmarks: return tBook_;
    case NavigatorPage::Catalogue:
    case NavigatorPage::FullText: break;
  }
  return T_Tree_;
}

void BrowserSession::MoveList(NavigatorPage list, int row) { MoveTo(ListCursor(list), row); }

int BrowserSession::ListRow(NavigatorPage list) {
  paradox::Cursor& c = ListCursor(list);
  // The row is 0-based, so record 5 gives row 4; -1 means there is no row, and SyncGrid turns it
  // into a cleared selection.
  return HasRow(c) ? c.RecNo() - 1 : -1;
}

// --- Catalogue tree ------------------------------------------------------------

TopicChoice BrowserSession::ChooseTreeNode(int node) {
  // The topic's key, table and picture are cleared before FillTopicFromRecord runs, so the values
  // of the previous topic are gone by then.
  const catalog::TTreeRec rec = nodes_.Rec(node);
  topic_.TopicKey.clear();
  topic_.TopicTable.clear();
  topic_.TopicPicture.clear();
  topic_.TopicKey = rec.BookKey;
  catalog::LocateNodeRow(T_Tree_, dbFolder_, rec);
  // T_Tree stays on the row: the note and "加入书签" use it.
  if (page_ == NavigatorPage::Catalogue) noteSource_ = NavigatorPage::Catalogue;
  const catalog::CatalogueRecord row = catalog::ReadRecord(T_Tree_);
  catalog::FillTopicFromRecord(topic_, row);
  TopicChoice choice;
  if (!row.CFrame) return choice;  // the cover, no visit
  // Frame "89" topics run a program, whose path comes from EPath and is empty when EPath is
  // missing.
  if (*row.CFrame == "89") topic_.TopicProgramPath = row.EPath.value_or(std::string());
  choice.kind = catalog::DisplayKind(*row.CFrame);
  choice.visit = row;
  return choice;
}

catalog::PopupEnable BrowserSession::PopupMenuFor(int node) const {
  // A negative node means no node is selected; in both cases the bookmark item is turned off when
  // the lists are read-only.
  if (node < 0) {
    catalog::PopupEnable e = catalog::PopupMenuFor(nullptr);
    if (listsReadOnly_) e.bookmark = false;
    return e;
  }
  const catalog::TTreeRec rec = nodes_.Rec(node);
  catalog::PopupEnable e = catalog::PopupMenuFor(&rec);
  if (listsReadOnly_) e.bookmark = false;
  return e;
}

ExpandStep BrowserSession::PressExpandButton(bool nodeSelected) {
  ExpandStep step;
  if (!nodeSelected) {
    step.message = Message::SelectTreeNodeFirst;
    return step;
  }
  // One caption for all nodes: after expanding one node the next press
  // collapses whichever node is then selected.
  step.action = collapseNext_ ? ExpandStep::Action::Collapse : ExpandStep::Action::Expand;
  collapseNext_ = !collapseNext_;
  return step;
}

catalog::CatalogueRecord BrowserSession::TreeRow() {
  // A closed tree table gives an empty record instead of a read from a closed cursor.
  if (!T_Tree_.Active()) return {};
  return catalog::ReadRecord(T_Tree_);
}

// --- Visit history ---------------------------------------------------------------

template <class Write>
auto BrowserSession::WriteToDatabase(Write write) -> decltype(write()) {
  try {
    return write();
  } catch (const paradox::Error& e) {
    if (!store::IsDiskFullText(e.what())) throw;
    throw DiskFullError(store::DiskFullMessage(dbFolder_));
  }
}

void BrowserSession::AddToHistory(const catalog::CatalogueRecord& row) {
  if (listsReadOnly_) return;
  try {
    WriteToDatabase([&] { catalog::AddToHistory(T_history_, dbFolder_, row, topic_.TopicKey); });
  } catch (const DiskFullError&) {
    if (!BackupFile1_.DiskFullSaid()) throw;  // else said once already for this topic
  }
}

void BrowserSession::RecordVisit(const TopicChoice& shown) {
  // Only choices that carry a visit are recorded; a cover carries none.
  if (shown.visit) AddToHistory(*shown.visit);
}

HistoryStep BrowserSession::Back() {
  HistoryStep step;
  if (listsReadOnly_) {
    step.atStart = true;  // nothing recorded, nothing to say again
    return step;
  }
  // When there is no earlier record, atStart is set along with CannotGoBack; otherwise the topic
  // is filled from the record and its kind, or the cover, is returned for display.
  const std::optional<catalog::CatalogueRecord> rec = catalog::HistoryBack(T_history_, dbFolder_);
  if (!rec) {
    step.atStart = true;
    step.message = Message::CannotGoBack;
    return step;
  }
  catalog::FillTopicFromHistory(topic_, *rec);
  step.kind = catalog::KindOrCover(*rec);
  return step;
}

HistoryStep BrowserSession::Forward() {
  HistoryStep step;
  if (listsReadOnly_) {
    // Read-only lists set atEnd without a message, as Back does at the start.
    step.atEnd = true;
    return step;
  }
  const std::optional<catalog::CatalogueRecord> rec = catalog::HistoryForward(T_history_, dbFolder_);
  if (!rec) {
    step.atEnd = true;
    step.message = Message::CannotGoForward;
    return step;
  }
  catalog::FillTopicFromHistory(topic_, *rec);
  step.kind = catalog::KindOrCover(*rec);
  return step;
}

// --- Bookmarks ----------------------------------------------------------------------

void BrowserSession::OpenBookmarksIfClosed() {
  // Opens the table only when it is closed, so an open table keeps its current row.
  if (!tBook_.Active()) tBook_.Open(dbFolder_, "ibook.db");
}

std::string BrowserSession::BookmarkKey(NavigatorPage list, const catalog::CatalogueRecord& row) {
  // The bookmark keeps the book of its own row, which need not be the book
  // of the topic shown last: the tree's row is in the table the tree click
  // opened, an index row names its book in IPID (user rows have none).
  if (list == NavigatorPage::Catalogue || list == NavigatorPage::FullText) {
    // An empty key from the tree table's path falls through to the shown topic's key, as does,
    // say, a fuzzy row without IPID.
    if (const std::string k = catalog::BookKeyOfTable(T_Tree_.Path()); !k.empty()) return k;
  } else if (row.IPID) {
    return *row.IPID;
  }
  return topic_.TopicKey;
}

Message BrowserSession::AddBookmarkFromPage() {
  // On the bookmark page the current row is already a bookmark, so nothing is added and no message
  // is given.
  if (page_ == NavigatorPage::Bookmarks) return Message::None;
  paradox::Cursor& source = ListCursor(page_);
  // A closed or empty list has no current row to keep.
  if (!HasRow(source)) return Message::None;
  const catalog::CatalogueRecord row = catalog::ReadRecord(source);
  return AddBookmark(row, BookmarkKey(page_, row));
}

Message BrowserSession::AddBookmark(const catalog::CatalogueRecord& row, const std::string& bookKey) {
  if (listsReadOnly_) return Message::None;
  OpenBookmarksIfClosed();
  tBook_.Last();
  // A full disk reaches the caller as DiskFullError; BookmarkAdded is returned only after the
  // write succeeds.
  WriteToDatabase([&] { catalog::AppendTopicCopy(tBook_, row, bookKey); });
  return Message::BookmarkAdded;
}

std::optional<TopicChoice> BrowserSession::ChooseBookmark(int row) {
  // A closed or empty bookmark table gives no choice; a row outside the table keeps the current
  // bookmark.
  if (!HasRow(tBook_)) return std::nullopt;
  MoveTo(tBook_, row);
  const catalog::CatalogueRecord rec = catalog::ReadRecord(tBook_);
  catalog::FillTopicFromBookmark(topic_, rec);
  // false: opening a bookmark records no visit in the history.
  return ChooseRow(rec, false);
}

Message BrowserSession::DeleteBookmark(int row) {
  if (listsReadOnly_) return Message::None;
  OpenBookmarksIfClosed();
  // An empty table deletes nothing and gives no message.
  if (tBook_.RecordCount() < 1) return Message::None;
  MoveTo(tBook_, row);
  // The bookmark the reader chose is the one the list showed, which another
  // window may have deleted or moved since: it goes by its content, never by
  // its row number in the table as it is now.
  const catalog::RecordContent chosen = catalog::ReadContent(tBook_);
  // DeleteRecordWithContent gives false when no record matches, and then BookmarkGone is returned
  // instead of deleting some other row.
  if (!WriteToDatabase([&] { return catalog::DeleteRecordWithContent(tBook_, chosen); }))
    return Message::BookmarkGone;
  return Message::BookmarkDeleted;
}

Message BrowserSession::ClearBookmarks() {
  if (listsReadOnly_) return Message::None;
  OpenBookmarksIfClosed();
  // One commit for all the deletions: a failure leaves every bookmark.
  tBook_.BeginBatch();
  try {
    // Each Delete removes the current record, so the loop ends when the table is empty; an empty
    // table deletes nothing, and the empty batch is still committed.
    for (tBook_.First(); !tBook_.IsEmpty();) tBook_.Delete();
    WriteToDatabase([&] { tBook_.CommitBatch(); });
  } catch (...) {
    try {
      tBook_.Refresh();  // drops the deletions not yet written
    } catch (...) {
      // If even the refresh fails, the table is closed, and OpenBookmarksIfClosed reopens it next
      // time.
      tBook_.Close();
    }
    throw;
  }
  return Message::BookmarksCleared;
}

// --- Index and fuzzy search ---------------------------------------------------

std::optional<int> BrowserSession::LocateInIndex(std::string_view typed) {
  if (!Q_Tree_.Active()) return std::nullopt;
  // The typed text is trimmed before it is matched.
  const std::string prefix = text::Trim(typed);
  const int name = Q_Tree_.FindField("CName");
  if (name < 0) return std::nullopt;
  // LocatePrefix gets the row count and a reader for the CName text of row i, and gives the first
  // matching row or a negative value.
  const int row = catalog::LocatePrefix(
      Q_Tree_.RecordCount(), [&](int i) { return catalog::PeekText(Q_Tree_, name, i); }, prefix);
  if (row < 0) return std::nullopt;  // no name begins with it: the row stays
  MoveTo(Q_Tree_, row);
  return row;
}

void BrowserSession::SearchFuzzy(std::string_view typed) {
  // When FuzzyStatement gives no statement, the list is closed and its grid shows no rows.
  const std::string sql = catalog::FuzzyStatement(typed);
  if (sql.empty()) {
    QF_tree_.Close();
    return;
  }
  QF_tree_.SetDatabase(dbFolder_);
  QF_tree_.SetSql(sql);
  // An exception from Open reaches E_searchChange, which still refreshes the grid before it passes
  // the exception on.
  QF_tree_.Open();
}

std::optional<TopicChoice> BrowserSession::ChooseFoundRow(NavigatorPage list, int row) {
  paradox::Cursor& c = ListCursor(list);
  if (!HasRow(c)) return std::nullopt;
  MoveTo(c, row);
  const catalog::CatalogueRecord rec = catalog::ReadRecord(c);
  catalog::FillTopicFromFoundRow(topic_, rec);
  // true: a found row with a frame is recorded as a visit once it is shown.
  return ChooseRow(rec, true);
}

TopicChoice BrowserSession::ChooseRow(const catalog::CatalogueRecord& rec, bool recordsVisit) {
  TopicChoice choice;
  // KindOrCover gives the display kind, or the cover for a record without a frame; only rows with
  // a frame carry a visit.
  choice.kind = catalog::KindOrCover(rec);
  if (recordsVisit && rec.CFrame) choice.visit = rec;
  return choice;
}

// --- Full-text search -----------------------------------------------------------

fs::path BrowserSession::FullTextIndexFile() const { return fulltext::IndexFile(appFolder_); }

bool BrowserSession::OpenFullText() { return fullText_.Open(FullTextIndexFile(), appFolder_); }

void BrowserSession::CloseFullText() { fullText_.Close(); }

fulltext::Results BrowserSession::SearchFullText(std::string_view typedUtf8) {
  // At most fulltext::kShownHits hits are returned.
  return fullText_.Search(typedUtf8, fulltext::kShownHits);
}

std::optional<fulltext::Snippet> BrowserSession::FullTextSnippet(const fulltext::Hit& hit,
                                                                 std::string_view typedUtf8) {
  return fullText_.SnippetOf(hit, typedUtf8);
}

std::optional<FullTextChoice> BrowserSession::ChooseFullTextHit(const fulltext::Hit& hit,
                                                                std::string_view typedUtf8) {
  // A tree record built from the hit's cid and book, with its other members left empty, is what
  // LocateNodeRow searches by.
  const catalog::TTreeRec node{hit.cid, {}, hit.book, {}};
  // When no row is found for the hit there is no choice, and topic_ is left untouched.
  if (!catalog::LocateNodeRow(T_Tree_, dbFolder_, node)) return std::nullopt;
  if (page_ == NavigatorPage::FullText) noteSource_ = NavigatorPage::FullText;
  const catalog::CatalogueRecord row = catalog::ReadRecord(T_Tree_);
  topic_.TopicTable.clear();
  topic_.TopicPicture.clear();
  // Unlike ChooseTreeNode, the key comes from the hit's book rather than from a tree node.
  topic_.TopicKey = hit.book;
  catalog::FillTopicFromRecord(topic_, row);
  FullTextChoice c;
  if (!row.CFrame) return c;  // the cover, no visit
  if (*row.CFrame == "89") topic_.TopicProgramPath = row.EPath.value_or(std::string());
  c.choice.kind = catalog::DisplayKind(*row.CFrame);
  c.choice.visit = row;
  // The snippet is worked out again here, to find the match inside the topic.
  const std::optional<fulltext::Snippet> where = fullText_.SnippetOf(hit, typedUtf8);
  if (!where) return c;
  // Only a hit in the cells of a data-table topic points at a cell, and only a page hit in a
  // web-page topic gives text to find; any other pairing sets neither.
  if (c.choice.kind == topic::kDataTable && where->where == fulltext::Where::Cells) {
    c.tableRow = where->row;
    c.tableColumn = where->column;
  }
  if (c.choice.kind == topic::kWebPage && where->where == fulltext::Where::Page) c.findText = where->match;
  return c;
}

// --- Topic display ------------------------------------------------------------

topic::LowerPanel BrowserSession::BeginTopic(std::string_view note) {
  // Called for each topic shown; it resets the shown flags and lays out the lower panel from
  // whether there is an attached picture and a note that is not blank.
  BackupFile1_.BeginAction();
  topic_.WebPageShown = false;
  topic_.DataTableShown = false;
  return topic::LowerPanelLayout(!topic_.TopicPicture.empty(), !topic::BlankText(note));
}

std::optional<fs::path> BrowserSession::ExtractAttachedPicture() {
  // There is nothing to extract when the topic has no attached picture.
  if (topic_.TopicPicture.empty()) return std::nullopt;
  return topic::AttachedPictureFile(BackupFile1_, appFolder_, topic_.TopicKey, topic_.TopicPicture);
}

// Empties the files of the temporary folder once the picture has been displayed.
void BrowserSession::AttachedPictureShown() { files::EmptyFolderFiles(topic::TempFolder(appFolder_)); }

Content BrowserSession::PrepareContent(int kind) {
  // What the previous topic showed is cleared before the new kind is set: its picture name, the
  // table view and the picture flag.
  topic_.TopicPicture.clear();
  tblView_.Close();
  pictureShown_ = false;
  switch (kind) {
    case topic::kCover: shown_ = Content::Cover; break;
    case topic::kDataTable: shown_ = Content::DataTable; break;
    case topic::kWebPage: shown_ = Content::WebPage; break;
    case topic::kPicture: shown_ = Content::Picture; break;
    // Any other kind is either a program kind for this edition or shows only the note.
    default: shown_ = topic::IsProgramKind(kind, secondEdition_) ? Content::Program : Content::NoteOnly;
  }
  return shown_;
}

fs::path BrowserSession::CoverPicture() {
  // The callback looks up the cover name of the book with the given key in the database.
  coverFile_ = catalog::CoverPicture(appFolder_, topic_, [this](const std::string& key) {
    return catalog::BookCoverName(dbFolder_, key);
  });
  return coverFile_;
}

DataTableView BrowserSession::OpenDataTable(std::string_view note) {
  topic_.DataTableShown = true;
  DataTableView view;
  // With no table name, the view comes back with replaced false, and the previous table stays in
  // CDTable_.
  if (topic_.TopicTable.empty()) return view;
  try {
    const std::optional<topic::TableSource> source =
        topic::DataTableSource(BackupFile1_, appFolder_, topic_.TopicKey, topic_.TopicTable);
    if (!source) return view;

    // A fresh in-memory copy replaces the previous one.
    tblView_.Close();
    tblView_.Open(source->folder, source->name);
    std::unique_ptr<dataset::MemoryTable> table = topic::CopyToMemoryTable(tblView_);
    tblView_.Close();
    // The old table is handed to the caller in view.previous rather than destroyed here.
    view.previous = std::move(CDTable_);
    CDTable_ = std::move(table);
    view.replaced = true;
    // This topic's key columns are kept for printing, matched to the table now shown.
    tableKeyColumns_ = topic_.TopicKeyColumns;
    files::EmptyFolderFiles(topic::TempFolder(appFolder_));

    // The first picture field leaves the grid and is shown beside it.
    view.recordPictureField = topic::FirstGraphicField(*CDTable_);
    if (view.recordPictureField >= 0) {
      CDTable_->field(view.recordPictureField).visible = false;
      view.recordPictureLayout = topic::LowerPanelLayout(true, !topic::BlankText(note));
      view.contentPanelHeight = kRecordPictureGridHeight;
    }
    view.columnWidths = topic::ColumnWidths(*CDTable_);
    titles_.clear();
    // The titles start as the field names, and the title file overwrites them below where it has
    // lines.
    for (const dataset::Field& f : CDTable_->fields()) titles_.push_back(f.name);

    // Line i of the title file is the title of column i. A line beyond the
    // last column ends the display there, and the file stays in tmp\.
    const std::optional<topic::TitleFileResult> titles =
        topic::RestoreTitleFile(BackupFile1_, appFolder_, topic_.TopicKey, topic_.TopicTable);
    if (titles) {
      const std::size_t columns = static_cast<std::size_t>(CDTable_->fieldCount());
      // With 5 columns and 3 lines, titles 0 to 2 are replaced, 3 and 4 keep their field names,
      // and the file is removed; with 7 lines only the first 5 are kept and the file stays.
      const std::size_t kept = std::min(titles->lines.size(), columns);
      view.titles.assign(titles->lines.begin(), titles->lines.begin() + static_cast<std::ptrdiff_t>(kept));
      std::copy(view.titles.begin(), view.titles.end(), titles_.begin());
      if (titles->lines.size() > columns) return view;
      std::error_code ec;
      fs::remove(titles->file, ec);
    }
  } catch (const std::exception&) {
    // Any failure of the table ends its display without a message.
    tblView_.Close();
  }
  return view;
}

std::optional<fs::path> BrowserSession::OpenWebPage() {
  topic_.WebPageShown = true;
  const std::string page = topic::PageName(topic_.TopicTable);
  files::CheckSafeName(page);
  const std::optional<fs::path> file = topic::PageFile(BackupFile1_, appFolder_, topic_.TopicKey, page);
  // TopicTable is cleared once the page has been looked up, so a later OpenDataTable for this
  // topic finds no table.
  topic_.TopicTable.clear();
  return file;
}

std::optional<std::string> BrowserSession::ExtractTopicPicture() {
  const std::optional<fs::path> file =
      topic::TopicPictureFile(BackupFile1_, appFolder_, topic_.TopicKey, topic_.TopicTable);
  std::optional<std::string> bytes;
  if (file) {
    try {
      bytes = files::ReadFile(*file);
    } catch (const std::exception&) {
      // An empty string here, unlike nullopt, which means no file was extracted.
      bytes = std::string();  // a picture that cannot be read shows empty
    }
  }
  // pictureShown_ is true only for a picture that is not empty, and PlanPrint prints a picture
  // only then.
  pictureShown_ = bytes && !bytes->empty();
  files::EmptyFolderFiles(topic::TempFolder(appFolder_));
  return bytes;
}

ProgramOutcome BrowserSession::Start(topic::ProgramStart start) {
  ProgramOutcome outcome;
  outcome.start = std::move(start);
  // Kept as the last start even when it fails.
  lastProgramStart_ = outcome.start;
  try {
    // An empty program name or a missing StartProgram callback counts as not started without any
    // call; an exception from the callback counts as failure too.
    outcome.started = !outcome.start->program.empty() && StartProgram &&
                      StartProgram(outcome.start->program, outcome.start->workingFolder);
  } catch (const std::exception&) {
    outcome.started = false;
  }
  // ProgramNotInstalled is given only for starts that ask for it, as design programs do.
  if (!outcome.started && outcome.start->reportFailure) outcome.message = Message::ProgramNotInstalled;
  return outcome;
}

ProgramOutcome BrowserSession::StartTopicProgram(int kind) {
  std::optional<topic::ProgramStart> start = topic::ProgramFor(kind, topic_, appFolder_, secondEdition_);
  // When the kind has no program, the outcome is a default one with no message.
  if (!start) return {};
  return Start(std::move(*start));
}

void BrowserSession::OwnPageShown() {
  // A page the window shows by itself counts as a web page for printing, with no picture.
  shown_ = Content::WebPage;
  pictureShown_ = false;
}

// --- Printing what is shown ---------------------------------------------------

bool PrintPlan::has(PrintPart p) const { return std::find(parts.begin(), parts.end(), p) != parts.end(); }

namespace {

// The topic's title as the PDF's file name, made as an exported table's
// name is; an empty title gives "brevar".
std::string PdfFileName(const std::string& title) {
  return text::Utf8ToGbk(exporting::FileNameOf(title, "brevar")) + ".pdf";
}

}  // namespace

PrintPlan BrowserSession::PlanPrint(std::string_view noteShown, bool attachedPictureShown) const {
  PrintPlan plan;
  plan.title = topic_.TopicTitle;
  plan.fileName = PdfFileName(topic_.TopicTitle);
  // The note and the attached picture print below the content unless the layout hides them.
  bool lowerPanel = true;
  switch (shown_) {
    case Content::DataTable:
      if (CDTable_) plan.parts.push_back(PrintPart::DataTable);
      break;
    case Content::WebPage:
      plan.parts.push_back(PrintPart::WebPage);
      lowerPanel = false;
      break;
    case Content::Picture:
      if (pictureShown_) plan.parts.push_back(PrintPart::Picture);
      break;
    case Content::Cover:
    case Content::Program:
      // The cover layout hides the note and the pictures below.
      plan.parts.push_back(PrintPart::Cover);
      lowerPanel = false;
      break;
    case Content::NoteOnly: break;
  }
  if (lowerPanel) {
    if (!topic::BlankText(noteShown)) plan.parts.push_back(PrintPart::Note);
    if (attachedPictureShown) plan.parts.push_back(PrintPart::AttachedPicture);
  }
  // For example, a note-only topic with a blank note and no attached picture gives no parts and
  // NothingToPrint.
  if (plan.parts.empty()) plan.message = Message::NothingToPrint;
  return plan;
}

print::TableText BrowserSession::PrintedTable() const {
  print::TableText table;
  if (!CDTable_) return table;
  const dataset::MemoryTable* t = CDTable_.get();
  std::vector<int> columns;
  const std::vector<int> widths = topic::ColumnWidths(*t);
  // Hidden fields, such as the record picture moved beside the grid, are skipped; columns maps
  // each printed column back to its field index.
  for (int c = 0; c < t->fieldCount(); ++c) {
    const dataset::Field& f = t->fields()[static_cast<std::size_t>(c)];
    if (!f.visible) continue;
    columns.push_back(c);
    // With tableKeyColumns_ at 2 and field 1 hidden, only field 0 counts, so keyColumns becomes 1.
    if (c < tableKeyColumns_) ++table.keyColumns;
    table.titles.push_back(static_cast<std::size_t>(c) < titles_.size() ? titles_[static_cast<std::size_t>(c)] : f.name);
    // Titles fall back to the field name, and widths to 6, where those lists are shorter than the
    // fields.
    table.widths.push_back(static_cast<std::size_t>(c) < widths.size() ? widths[static_cast<std::size_t>(c)] : 6);
    table.numeric.push_back(f.type == dataset::FieldType::Integer || f.type == dataset::FieldType::Float);
  }
  table.rows = static_cast<std::size_t>(t->rowCount());
  // Captures the table pointer and a copy of columns; a null cell prints empty, and graphic and
  // binary fields print as a placeholder text.
  table.cell = [t, columns](std::size_t row, std::size_t column) -> std::string {
    const int c = columns.at(column);
    const dataset::Value& v = t->at(static_cast<int>(row), c);
    if (dataset::IsNull(v)) return {};
    switch (t->fields()[static_cast<std::size_t>(c)].type) {
      case dataset::FieldType::Graphic: return text::G("(图形)");
      case dataset::FieldType::Blob: return text::G("(二进制)");
      default: return dataset::ValueText(v);
    }
  };
  return table;
}

ProgramOutcome BrowserSession::StartMenuProgram(MenuProgram which) {
  topic::ProgramStart start;
  if (which == MenuProgram::Calculator) {
    // The calculator starts only while its menu item is shown; otherwise nothing happens.
    if (!CalculatorMenuShown()) return {};
    start.program = "calvex.exe";
    start.workingFolder = files::Resolve(appFolder_, "Gontra");
  } else {
    start.program = "lexdor.exe";
    start.workingFolder = files::Resolve(appFolder_, "\xe5\xad\x97\xe5\x85\xb8");  // 字典
  }
  return Start(std::move(start));
}

ProgramOutcome BrowserSession::StartDesignProgram(std::string_view name) {
  // Opened on first use and left open; the first row whose CName starts with name is started, and
  // when no row matches the outcome is a default one.
  if (!MenuDsg_.Active()) MenuDsg_.Open(dbFolder_, "vt89");
  const int cname = MenuDsg_.FindField("CName");
  const int ctable = MenuDsg_.FindField("CTable");
  const int epath = MenuDsg_.FindField("EPath");
  for (MenuDsg_.First(); !MenuDsg_.Eof(); MenuDsg_.Next()) {
    const std::string rowName = cname >= 0 ? MenuDsg_.Fields(cname).AsString() : std::string();
    // A prefix match: for example, the name "Plan" matches a row named "Planner".
    if (!rowName.starts_with(name)) continue;
    topic::ProgramStart start;
    start.reportFailure = true;
    const std::string program = ctable >= 0 ? MenuDsg_.Fields(ctable).AsString() : std::string();
    const std::string folder = epath >= 0 ? MenuDsg_.Fields(epath).AsString() : std::string();
    // Names from the table with path parts, and folders that climb out of
    // the application folder, give a start that cannot succeed.
    start.workingFolder = appFolder_;
    // A folder containing ".." leaves the program empty and the working folder at the application
    // folder, so Start fails and reports ProgramNotInstalled.
    if (folder.find("..") == std::string::npos) {
      if (!folder.empty()) start.workingFolder = files::ResolveGbk(appFolder_, folder);
      // An unsafe program name likewise leaves the program empty.
      if (files::IsSafeName(program)) start.program = files::GbkToPath(program);
    }
    return Start(std::move(start));
  }
  return {};
}

OnlineSite BrowserSession::Online() const {
  OnlineSite site;
  // A name under the reserved ".example" domain: the sample maker has no
  // site, and the page view must show what happens without one.
  site.address = "http://www.norvane.example/";
  site.timeoutMs = 15000;
  // The fallback page embeds the site address.
  site.unreachablePage =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>手册在线</title></head>"
      "<body style=\"font-family:sans-serif;margin:2em\"><h3>无法连接到手册网站</h3>"
      "<p>" + site.address + " 现在无法访问。请检查网络连接后再试。</p>"
      "<p>手册的全部内容都在本机上，不联网也可以使用。</p></body></html>";
  return site;
}

AboutContent BrowserSession::About() const {
  AboutContent about;
  std::error_code ec;
  const fs::path picture = files::Resolve(appFolder_, "Cover\\about.bmp");
  // A missing picture or text file leaves that field unset; the checks report through ec, so they
  // never throw.
  if (fs::is_regular_file(picture, ec)) about.picture = picture;
  const fs::path text = files::Resolve(appFolder_, "about.txt");
  if (fs::is_regular_file(text, ec)) {
    try {
      about.text = files::ReadFile(text);
    } catch (const std::exception&) {
      // an unreadable file leaves the built-in text
    }
  }
  return about;
}

std::optional<fs::path> BrowserSession::NextSlide() { return slideshow_.Draw(); }

// Each toggle stores the new view state and returns a reference to the stored member.
const viewer::ViewState& BrowserSession::ToggleToolbar() { return view_ = viewer::ToggleToolbar(view_); }
const viewer::ViewState& BrowserSession::ToggleNavigator() { return view_ = viewer::ToggleNavigator(view_); }
const viewer::ViewState& BrowserSession::PressNavigatorStrip() {
  return view_ = viewer::PressNavigatorStrip(view_);
}

fs::path BrowserSession::HelpFile() const { return files::Resolve(appFolder_, "help.chm"); }

fs::path BrowserSession::HelpPage() const {
  const fs::path page = files::Resolve(appFolder_, "help.html");
  std::error_code ec;
  // Gives an empty path when help.html is missing.
  return fs::is_regular_file(page, ec) ? page : fs::path();
}

HelpOutcome BrowserSession::OpenHelp() {
  HelpOutcome outcome;
  try {
    // A missing OpenDocument callback, a false result or an exception all fall back to the HTML
    // page, which can itself be empty.
    outcome.openedByDesktop = OpenDocument && OpenDocument(HelpFile());
  } catch (const std::exception&) {
    outcome.openedByDesktop = false;
  }
  if (!outcome.openedByDesktop) outcome.page = HelpPage();
  return outcome;
}

}  // namespace brevar
