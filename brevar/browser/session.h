// The handbook browser's program-wide state and the decisions taken on the
// reader's actions, without windows. The session owns the application and
// database folders, the topic state, the catalogue's node store, every
// table and query the browser opens (catalogue, history, bookmarks, index,
// fuzzy search, design programs, the shown data table and its in-memory
// copy) and the archive reader. The main window's handlers read their
// widgets, call one of the methods below and map the answer onto widgets;
// no method shows anything. Errors of the database layer, the archive
// reader and the display-kind conversion are passed on as exceptions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brevar/browser/catalog.h"
#include "platform/dataset/dataset.h"
#include "platform/export/table_out.h"
#include "platform/paradox/paradox.h"
#include "platform/print/layout.h"
#include "brevar/store/backup_file.h"
#include "brevar/browser/topic.h"
#include "brevar/browser/viewers.h"
#include "brevar/fulltext/index.h"

namespace brevar {

namespace fs = std::filesystem;

// The navigator's pages. Every page but the catalogue shows a list over a
// query or table; the note below the content follows the current row of
// the page's list. The full-text page's chosen topic is located in T_Tree,
// as a tree click locates it.
enum class NavigatorPage { Catalogue, Index, Fuzzy, Bookmarks, FullText };

// A write of the browser's own (the visit history, the bookmarks) found the
// disk full; what() says so and names the folder (UTF-8).
class DiskFullError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The messages the browser gives, each in a box with an OK button.
enum class Message {
  None,
  CannotGoBack,         // "不能后退啦！"
  CannotGoForward,      // "不能前进啦！"
  BookmarkAdded,        // "添加完毕"
  BookmarkDeleted,      // "删除完成"
  BookmarksCleared,     // "清空完毕"
  BookmarkGone,         // "该书签已不存在，没有删除任何书签": deleted elsewhere
  SelectTreeNodeFirst,  // "请先选择树节点", a warning
  ProgramNotInstalled,  // "本程序没有安装，请安装后再运行", a warning
  ListsReadOnly,        // "应用程序文件夹只读：访问历史和书签不可用", a warning
  NothingToPrint,       // "没有可打印的内容。"
};
// The message's text (GBK); empty for None.
std::string MessageText(Message m);
// True for a warning (caption "警告"), false for a notice ("提示").
bool IsWarning(Message m);

// A topic chosen from the tree or a list: the display kind it is shown
// with, and the row the visit history records once it is shown (none for a
// row without display kind, a history step or a bookmark).
struct TopicChoice {
  int kind = topic::kCover;
  std::optional<catalog::CatalogueRecord> visit;
};

// The picture-drag cursor read from hmove.cur.
struct DragCursor {
  std::string bytes;
  catalog::HotSpot hotSpot;
};

// What start-up did. A step's answer is present once the step ran; when a
// step fails, error holds its message and the steps after it were skipped.
struct StartUpResult {
  std::optional<DragCursor> dragCursor;     // absent when hmove.cur is missing or no cursor
  std::optional<std::string> caption;       // line 1 of title.txt (GBK)
  bool designMenuShown = false;             // line 2 of title.txt is "0"
  std::vector<std::string> designPrograms;  // the design menu's captions (GBK)
  std::optional<TopicChoice> show;          // the welcome cover, once every step ran
  std::vector<std::string> bookErrors;      // books left empty in the tree, one message each (UTF-8)
  Message notice = Message::None;           // ListsReadOnly: history and bookmarks are off
  std::optional<std::string> diskFull;      // the history could not be emptied: the disk is full (UTF-8)
  std::optional<std::string> error;         // the failed step's message (UTF-8)
};

// One step of "后退" or "前进". At an end of the walk nothing is shown and
// the message says so.
struct HistoryStep {
  bool atStart = false;
  bool atEnd = false;
  int kind = topic::kCover;
  Message message = Message::None;
};

// The expand button of the tree ("展开目录树" / "折叠目录树").
struct ExpandStep {
  enum class Action { None, Expand, Collapse };
  Action action = Action::None;  // on the selected node and all nodes below it
  Message message = Message::None;
};

// A topic chosen from the full-text results: the choice as a tree click
// makes it, and where the hit is to be brought into view once the topic is
// shown: the row and field of a data table's cell, or the text for the find
// bar of a web page.
struct FullTextChoice {
  TopicChoice choice;
  int tableRow = -1;     // data tables: the row to make current, -1: none
  int tableColumn = -1;  // and the field whose cell is selected
  std::string findText;  // web pages: the text to find (UTF-8), empty: none
};

// What the content panel shows for a display kind after the common steps.
enum class Content { NoteOnly, Cover, DataTable, WebPage, Picture, Program };

// A data-table topic's display. Each part is present once the display
// reached it; any failure ends the display silently, and the grid keeps
// what it showed when replaced is false.
struct DataTableView {
  bool replaced = false;                   // CDTable holds the topic's fresh copy
  std::unique_ptr<dataset::MemoryTable> previous;  // the copy it replaced, kept until the grid lets go
  int recordPictureField = -1;             // first picture field, hidden from the grid
  topic::LowerPanel recordPictureLayout;   // the lower panel beside a record picture
  int contentPanelHeight = 0;              // pixels at the top for the grid; 0: it fills
  std::vector<int> columnWidths;           // in characters, one per field
  std::vector<std::string> titles;         // column titles (GBK), line i for column i
};

// A program topic's start.
struct ProgramOutcome {
  std::optional<topic::ProgramStart> start;  // absent when the kind starts nothing
  bool started = false;
  Message message = Message::None;
};

// The programs of the menu bar: "常用公式计算" and "常用英汉词汇".
enum class MenuProgram { Calculator, Dictionary };

// "帮助": the help file taken by the desktop's program for it, or else the
// help page to show in the content area (empty: there is none, and the
// desktop's failure is all the reader sees).
struct HelpOutcome {
  bool openedByDesktop = false;
  fs::path page;
};

// "手册在线": the maker's address, shown as the title and loaded in the
// page view; when it does not answer (no network) within timeoutMs, or
// fails, the page view shows the plain page unreachablePage (UTF-8 HTML).
struct OnlineSite {
  std::string address;  // GBK, also the title bar's text
  std::string unreachablePage;
  int timeoutMs = 0;
};

// The about box's picture and text when the application folder has them;
// absent parts keep the box's built-in picture or text.
struct AboutContent {
  std::optional<fs::path> picture;  // Cover\about.bmp
  std::optional<std::string> text;  // about.txt (GBK)
};

// The parts of the topic on display that "打印" and "导出PDF" print, in
// their order; each part starts on a page of its own.
enum class PrintPart {
  DataTable,        // the grid as shown: its filtered rows, visible columns, titles
  WebPage,          // the page, printed by the page view itself, alone
  Picture,          // the picture of a picture topic, scaled to the page
  Cover,            // the cover picture, scaled to the page
  Note,             // the note below the content, its lines wrapped
  AttachedPicture,  // the attached picture ("附图"), scaled to the page
};

// What printing the topic on display takes.
struct PrintPlan {
  std::vector<PrintPart> parts;  // empty: nothing to print, and message says so
  std::string title;             // the job's name (GBK): the topic's title
  std::string fileName;          // the PDF file "导出PDF" proposes (GBK)
  Message message = Message::None;
  bool has(PrintPart p) const;
};

class BrowserSession {
 public:
  explicit BrowserSession(bool secondEdition = false);
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  // Starts a program in a working folder without waiting; false when it
  // cannot be started. Set by the window (the shell); unset, no program
  // starts.
  std::function<bool(const fs::path& program, const fs::path& workingFolder)> StartProgram;

  // --- Start-up and close ---------------------------------------------------
  // The start-up steps in order: folders, the drag cursor, the visit history
  // emptied, ibook.db and vtree.DB opened on their first rows, title.txt
  // with the design menu, the catalogue tree, the welcome title.
  StartUpResult StartUp(const fs::path& appFolder);
  // Fills the node store from vtree.DB and the books' tables (TreeM is left
  // open on vtree.DB). A book whose table is missing or cannot be read is
  // left empty and the others are built; its message is returned.
  std::vector<std::string> BuildCatalogueTree();
  // The captions of the design-program menu: CName of every row of vt89.DB
  // in table order.
  std::vector<std::string> DesignProgramNames();
  // True when the database folder, History.DB or ibook.db cannot be written
  // (read-only media, or a disk too full to empty the history at start):
  // browsing goes on, the history records nothing, "后退"
  // and "前进" show nothing and the bookmarks cannot be added or deleted.
  bool ListsReadOnly() const { return listsReadOnly_; }
  // Closes the bookmark, catalogue, index and fuzzy tables.
  void Close();

  // --- Navigator -------------------------------------------------------------
  // The reader picks a page: the index query opens with "索引" and closes
  // with any other page, the fuzzy list closes when its page is left,
  // ibook.db opens with "书签" and closes with any other page; the note
  // follows the page's list.
  void SwitchNavigatorPage(NavigatorPage page);
  NavigatorPage page() const { return page_; }
  // The note of the current row of the list the reader works in (CMemo,
  // GBK); empty when that list is closed or empty.
  std::string NoteText();
  // The cursor behind a page's list (T_Tree for the catalogue).
  paradox::Cursor& ListCursor(NavigatorPage list);
  // Makes row (0-based) the list's current row; rows outside are ignored.
  void MoveList(NavigatorPage list, int row);
  // The list's current row (0-based), -1 when it is closed or empty.
  int ListRow(NavigatorPage list);

  // --- Catalogue tree ---------------------------------------------------------
  // A click on a node: T_Tree opened on the node's table and moved to its
  // row (the first row when it has gone), the topic state filled from that
  // row. Throws for a CFrame that is not a number, after the state is filled.
  TopicChoice ChooseTreeNode(int node);
  // The context menu's entries for a node (-1: none selected).
  catalog::PopupEnable PopupMenuFor(int node) const;
  // The expand button pressed; the button alternates between expanding and
  // collapsing whatever node is selected.
  ExpandStep PressExpandButton(bool nodeSelected);
  // The current row of T_Tree (empty when it is closed).
  catalog::CatalogueRecord TreeRow();

  // --- Visit history ------------------------------------------------------------
  // Records a visit to row with the topic's book key. A full disk throws
  // DiskFullError, unless the display of the topic said so already (one
  // message per action); the visit is then not recorded.
  void AddToHistory(const catalog::CatalogueRecord& row);
  // Records the visit a shown choice carries, if any.
  void RecordVisit(const TopicChoice& shown);
  // "后退" and "前进": the topic state filled from the history record.
  HistoryStep Back();
  HistoryStep Forward();

  // --- Bookmarks ------------------------------------------------------------------
  // "加入书签": the current row of the page's list, with the book key of its
  // own table (the tree's row) or of its IPID (an index or fuzzy row;
  // TopicKey when it has none). None when the page is "书签" or its list has
  // no row.
  Message AddBookmarkFromPage();
  // Appends a copy of row to ibook.db with IPID := bookKey.
  Message AddBookmark(const catalog::CatalogueRecord& row, const std::string& bookKey);
  // A click on a bookmark (row -1: the current one); nullopt when there are
  // none. Nothing is recorded in the history.
  std::optional<TopicChoice> ChooseBookmark(int row);
  // "删除": the bookmark at row (-1: the current one), found by its content
  // in ibook.db as it is on disk; BookmarkGone, deleting nothing, when no
  // bookmark has that content any more; None when there is no bookmark.
  Message DeleteBookmark(int row);
  // "清空": every bookmark, in one commit.
  Message ClearBookmarks();

  // --- Index and fuzzy search ---------------------------------------------------
  // The index's prefix locate: moves the index to the first name in name
  // order that begins with the typed text trimmed; nullopt (the row stays)
  // when none does or the index is closed.
  std::optional<int> LocateInIndex(std::string_view typed);
  // The fuzzy list for the typed text: closed when it is blank after
  // trimming, otherwise rows with content whose name contains it.
  void SearchFuzzy(std::string_view typed);
  // A click on a row of the index or the fuzzy list (row -1: the current
  // one); nullopt when the list has no row.
  std::optional<TopicChoice> ChooseFoundRow(NavigatorPage list, int row);

  // --- Full-text search ----------------------------------------------------------
  // The index file of the application folder (fulltext::IndexFile).
  fs::path FullTextIndexFile() const;
  // Opens the index for searching; false when it is missing, damaged or
  // foreign. The index is built apart (fulltext::BuildIndex, in a worker of
  // the window's); the searcher is closed while it is built.
  bool OpenFullText();
  void CloseFullText();
  bool FullTextOpen() const { return fullText_.IsOpen(); }
  // The topics that hold the typed words (UTF-8); none while the index is
  // closed. fulltext::IndexDamaged passes on when the file proves damaged.
  fulltext::Results SearchFullText(std::string_view typedUtf8);
  std::optional<fulltext::Snippet> FullTextSnippet(const fulltext::Hit& hit, std::string_view typedUtf8);
  // A click on a result: the topic's row located in its book's table
  // (T_Tree) and the topic state filled from it, as a tree click does; the
  // visit is recorded once shown. For a data table whose cell holds the
  // words, that cell; for a web page whose text holds them, the text to
  // find. nullopt when the topic is no longer in the catalogue.
  std::optional<FullTextChoice> ChooseFullTextHit(const fulltext::Hit& hit, std::string_view typedUtf8);

  // --- Topic display, step by step -----------------------------------------------
  // Resets the display flags and lays out the lower panel for the topic's
  // attached picture and the note (GBK) on display.
  topic::LowerPanel BeginTopic(std::string_view note);
  // The topic's attached picture extracted for display; nullopt when it has
  // none or the file is missing. Archive errors are passed on.
  std::optional<fs::path> ExtractAttachedPicture();
  // The attached picture is on display: its working files go.
  void AttachedPictureShown();
  // Consumes TopicPicture, closes tblView and says what the display kind
  // shows.
  Content PrepareContent(int kind);
  // The cover page's picture (TopicTable may take the book's cover name).
  fs::path CoverPicture();
  // A data-table topic: DataTableShown set; the table extracted (or found
  // in UserData\dat) and copied into CDTable, with its record picture,
  // column widths and titles.
  DataTableView OpenDataTable(std::string_view note);
  // A web-page topic: WebPageShown set; the page file to navigate to, or
  // nullopt. Throws for a page name with path parts. Clears TopicTable.
  std::optional<fs::path> OpenWebPage();
  // A picture topic: the picture's bytes (empty when the file cannot be
  // read), or nullopt when nothing was extracted; tmp\ is emptied.
  std::optional<std::string> ExtractTopicPicture();
  // A program topic: the program started in its folder.
  ProgramOutcome StartTopicProgram(int kind);
  // The page view shows a page of the program's own (help, the maker's
  // site) in place of the topic.
  void OwnPageShown();

  // --- Printing what is shown ---------------------------------------------------
  // What the topic on display prints: the data table, web page, picture or
  // cover the content panel shows, then the note and the attached picture
  // the lower panel shows (the window says whether the note's text, GBK, is
  // on display and whether an attached picture is); a web page prints
  // alone, as the page view lays it out. Nothing for a data-table topic
  // whose table could not be read before any other, for an empty picture
  // and for a note of blanks.
  PrintPlan PlanPrint(std::string_view noteShown, bool attachedPictureShown) const;
  // The data table as the grid shows it: the rows the filter lets through,
  // the columns not hidden, their titles and widths in characters, and its
  // topic's key columns (TopicKeyColumns when the table was shown) among
  // them. No columns before the first table.
  print::TableText PrintedTable() const;

  // Help: the help file "help.chm", opened by the desktop's program for it;
  // when no program takes it, the help page "help.html" beside it, shown in
  // the content area (empty when it is missing).
  fs::path HelpFile() const;
  fs::path HelpPage() const;
  // "帮助" on the tool bar and in the menu: the help file through
  // OpenDocument, else the help page.
  HelpOutcome OpenHelp();
  // Opens a document with the desktop's program for its type; false when
  // none takes it. Set by the window (the shell); unset, nothing opens.
  std::function<bool(const fs::path& document)> OpenDocument;

  // --- Tools menu, about box, slideshow, view ---------------------------------------
  // Whether this build is the second edition: no "常用公式计算" on the menu
  // bar, display kind 95 starts the parts library "dorvix" in Feldmar, and
  // the result list reads result\cx_jl.db.
  bool secondEdition() const { return secondEdition_; }
  bool CalculatorMenuShown() const { return !secondEdition_; }
  // "常用公式计算" (first edition only) and "常用英汉词汇": the program
  // started in its folder; no message when it cannot start.
  ProgramOutcome StartMenuProgram(MenuProgram which);
  // An item of "常用设计计算程序", found by the CName (GBK) its caption was
  // made from: the first row of vt89.DB whose CName begins with it, its
  // CTable started in its EPath (relative paths under the application
  // folder). ProgramNotInstalled when it cannot start; nothing when no row
  // matches. vt89.DB stays open afterwards.
  ProgramOutcome StartDesignProgram(std::string_view name);
  // "手册在线".
  OnlineSite Online() const;
  // The about box's files.
  AboutContent About() const;
  // The drag cursor hmove.cur, read again (the picture viewer loads it each
  // time it opens); nullopt when it is missing or no cursor.
  std::optional<DragCursor> ReadDragCursor() const;
  // The cover slideshow's menu and draw (pictures in ad\).
  viewer::Slideshow& slideshow() { return slideshow_; }
  // A tick of Timer1: the next picture for the cover, nullopt when ad\ has
  // none (the cover stays as it is).
  std::optional<fs::path> NextSlide();
  // "视图": "工具栏", "导航器" and the narrow strip's button.
  const viewer::ViewState& view() const { return view_; }
  const viewer::ViewState& ToggleToolbar();
  const viewer::ViewState& ToggleNavigator();
  const viewer::ViewState& PressNavigatorStrip();

  // --- Taking the shown table out (dataout.cpp) -------------------------------------
  // The shown data table as its grid shows it: the rows seen through the
  // filter (all rows when none is in force), the visible fields with their
  // titles. fields, when given, receives the field of each column.
  exporting::OutTable ShownTable(std::vector<int>* fields = nullptr) const;
  // Ctrl+C and "复制" on the grid: the selected cells (rows as the grid
  // shows them, columns as fields), or without any the current row, as
  // clipboard text (UTF-8) with the column titles. Empty when no table is
  // shown.
  std::string CopyCells(const std::vector<exporting::CellRef>& cells, int currentRow) const;
  // "导出": offered while a data table is shown; the file name it is
  // offered under (the topic's name, UTF-8, no extension); the write, as
  // .xlsx or .csv by the name's ending. Throws exporting::ExportError.
  bool CanExport() const { return topic_.DataTableShown && CDTable_ != nullptr; }
  std::string ExportFileName() const;
  void ExportShownTable(const fs::path& file) const;
  // The titles of the shown table's fields (GBK), one per field: the title
  // file's line, or the field's name.
  const std::vector<std::string>& Titles() const { return titles_; }

  // --- State ----------------------------------------------------------------------
  const fs::path& appFolder() const { return appFolder_; }
  const fs::path& dbFolder() const { return dbFolder_; }
  catalog::TopicState& topic() { return topic_; }
  const catalog::TopicState& topic() const { return topic_; }
  catalog::NodeStore& nodes() { return nodes_; }
  // The in-memory copy of the shown data table; null before the first.
  dataset::MemoryTable* CDTable() const { return CDTable_.get(); }
  // The picture file the cover page showed last.
  const fs::path& coverFile() const { return coverFile_; }
  // The last program a program topic asked to start.
  const std::optional<topic::ProgramStart>& lastProgramStart() const { return lastProgramStart_; }

  // The tables and queries, named as the browser's design names them.
  // The engine of the session's tables (tests turn waiting for the disk off).
  paradox::Engine& TableEngine() { return engine_; }
  paradox::Table& T_Tree() { return T_Tree_; }
  paradox::Table& TreeM() { return TreeM_; }
  paradox::Table& T_history() { return T_history_; }
  paradox::Table& tBook() { return tBook_; }
  paradox::Table& MenuDsg() { return MenuDsg_; }
  paradox::Table& tblView() { return tblView_; }
  paradox::Query& Query1() { return Query1_; }
  paradox::Query& Q_Tree() { return Q_Tree_; }
  paradox::Query& QF_tree() { return QF_tree_; }
  store::TBackupFile& BackupFile1() { return BackupFile1_; }

 private:
  void OpenFolders(const fs::path& appFolder);
  // Starts a program; the outcome says whether it started, with the
  // message when a failure is reported.
  ProgramOutcome Start(topic::ProgramStart start);
  void EmptyHistory();
  void OpenStartTables();
  void ReadTitleFile(StartUpResult& result);
  void OpenBookmarksIfClosed();
  // Runs a write to the database folder; a full disk becomes DiskFullError
  // naming that folder.
  template <class Write>
  auto WriteToDatabase(Write write) -> decltype(write());
  // The choice of a row that filled the topic state: the kind from CFrame
  // (the cover without one), and the visit when recordsVisit and the row
  // has CFrame.
  TopicChoice ChooseRow(const catalog::CatalogueRecord& rec, bool recordsVisit);
  // The book key a bookmark of the list's current row takes.
  std::string BookmarkKey(NavigatorPage list, const catalog::CatalogueRecord& row);

  bool secondEdition_;
  fs::path appFolder_;
  fs::path dbFolder_;
  catalog::TopicState topic_;
  catalog::NodeStore nodes_;
  NavigatorPage page_ = NavigatorPage::Catalogue;
  std::optional<NavigatorPage> noteSource_;
  bool collapseNext_ = false;
  bool listsReadOnly_ = false;
  fs::path coverFile_;
  std::optional<topic::ProgramStart> lastProgramStart_;
  viewer::Slideshow slideshow_;
  viewer::ViewState view_;

  // The engine every table of the session is opened through: its password
  // list and whether writes wait for the disk.
  paradox::Engine engine_;
  paradox::Table T_Tree_{engine_}, TreeM_{engine_}, T_history_{engine_}, tBook_{engine_},
      MenuDsg_{engine_}, tblView_{engine_};
  paradox::Query Query1_{engine_}, Q_Tree_{engine_}, QF_tree_{engine_};
  std::unique_ptr<dataset::MemoryTable> CDTable_;
  std::vector<std::string> titles_;
  // The content panel's part of the topic on display, as printing reads it.
  int tableKeyColumns_ = 0;  // TopicKeyColumns of the table's topic
  Content shown_ = Content::Cover;
  bool pictureShown_ = false;
  store::TBackupFile BackupFile1_;
  fulltext::Searcher fullText_;
};

}  // namespace brevar
