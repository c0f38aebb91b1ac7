// The handbook's main window: tool bar, navigator (catalogue tree, index,
// fuzzy search, bookmarks) and the content area with its title bar, content
// panel and note/picture panel. Start-up, the catalogue tree's handlers and
// the cover page live here; the other commands are connected to handlers
// that their own features fill in.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "catalog.h"
#include "listmodel.h"
#include "dataset/tablemodel.h"
#include "paradox/paradox.h"
#include "store/backup_file.h"
#include "topic.h"
#include "treemodel.h"
#include "web/pageview.h"

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Topic state shared by every selection path and ShowTopic.
  catalog::TopicState topic;

  // Start-up steps, run when the window is first shown.
  void FormShow();
  void FormResize();
  void PageControlChange();
  void FormClose();

  void BuildCatalogueTree();
  void m_TreeClick(const QModelIndex& index);
  void TB_hide_mlClick();
  void PopupMenu_dhPopup();

  // Shows the topic in the topic state with the given display kind: cover,
  // note, data table, web page, picture, or a program started.
  void ShowTopic(int kind);
  // After the user changes the lower picture page: a page without caption
  // cannot stay chosen.
  void PageControl1Change();
  // Layout helpers: the title bar showing TopicTitle; the cover layout.
  void TitleBarOn();
  void CoverLayout();

  // Called after a tree click shows a topic with a display kind; the visit
  // history is kept by the history feature.
  void AddToHistory(const catalog::CatalogueRecord& row);
  // Builds the design-program menu from vt89.DB.
  void Button1Click();

  // Visit history and bookmarks (history.cpp).
  void ToolButton1Click();  // "后退"
  void ToolButton2Click();  // "前进"
  void NAddtoBookClick();   // "加入书签": the current row of the page's list
  // Appends a copy of the row to ibook.db with IPID := bookKey.
  void AddBookmark(const catalog::CatalogueRecord& row, const std::string& bookKey);
  void DBGrid1CellClick(const QModelIndex& index);
  void BitBtn1Click();      // "删除"
  void N45Click();          // "删除" of the bookmark grid's menu
  void BitBtn2Click();      // "清空"
  // Index and fuzzy search (search.cpp).
  void s_indexChange();
  void E_searchChange();
  void DBGrid2CellClick(const QModelIndex& index);
  void DBGrid3CellClick(const QModelIndex& index);
  // The grids' models over Q_Tree, QF_tree and tBook.
  CursorListModel *dsQtree = nullptr, *dsQFTree = nullptr, *dsBook = nullptr;

  const std::filesystem::path& appFolder() const { return appFolder_; }
  const std::filesystem::path& dbFolder() const { return dbFolder_; }
  catalog::NodeStore& nodes() { return nodes_; }
  CatalogueTreeModel* treeModel() const { return model_; }
  // The current row of T_Tree as a record (empty when closed).
  catalog::CatalogueRecord treeRow();
  // The picture file shown by the cover page.
  const std::filesystem::path& coverFile() const { return coverFile_; }
  bool startupComplete() const { return startupComplete_; }

  // Tables and queries of the window (database folder set at start).
  paradox::Table T_Tree, TreeM, T_history, tBook, MenuDsg;
  paradox::Query Query1, Q_Tree, QF_tree;

  // Controls, named as the window's design names them.
  QWidget* CoolBar1;
  QToolBar* ToolBar1;
  QToolButton *ToolButton1, *ToolButton2, *TB_hide_ml, *ToolButton6, *ToolButton7,
      *ToolButton8, *ToolButton10, *ToolButton11;
  QMenu *NFile, *NView, *NDsg, *NHelp;
  QAction *N15, *N16, *N6, *NExit, *N12, *N13, *N4, *N44, *N38, *N40, *NDsgAction;
  QWidget* Panel1;
  QTabWidget* PageControl;
  QWidget *Ts_ml, *Ts_index, *Ts_search, *Ts_bookmark;
  QTreeView* m_Tree;
  QLabel *Label_index, *Label_search;
  QLineEdit *s_index, *E_search;
  QTableView *DBGrid1, *DBGrid2, *DBGrid3;
  QPushButton *BitBtn1, *BitBtn2;
  QSplitter* Splitter1;
  QWidget* Panel3;
  QToolButton* SpeedButton1;
  QWidget* contentArea;
  QWidget* P_title;
  QLabel* itemtitle;
  QWidget* Pan_Dat;
  QLabel *img_cover, *imgPic, *spimg1, *spimg2;
  QTableView* DBview;
  QWidget* Pan_web;
  QWidget* Pan_foot;
  QLabel *Label_board, *Label_rights1, *Label_rights2;
  QPlainTextEdit* Memo1;
  QWidget* Pan_M;
  QSplitter* Splitter3;
  QWidget *Pan_fz, *Pan_pic;
  QPlainTextEdit* DBMemo1;
  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2;
  QLabel *Image1, *DBImage1;
  QMenu *PopupMenu_dh, *PMbookMark, *PCoverMenu;
  // Topic display: the in-memory copy of the shown data table, its model
  // (the grid's data source), the grid's title rows, the page view, the
  // archive reader and the table the copy is read from.
  std::unique_ptr<dataset::MemoryTable> CDTable;
  dataset::TableModel* dstblView = nullptr;
  dataset::MultiLevelHeaderView* DBviewHeader = nullptr;
  web::PageView* WebBrowser = nullptr;
  store::TBackupFile BackupFile1;
  paradox::Table tblView;
  // The field shown by DBImage1, -1 when it is bound to none.
  int dbImageField() const { return dbImageField_; }
  // The last program a program topic asked the shell to start.
  const std::optional<topic::ProgramStart>& lastProgramStart() const { return lastProgramStart_; }
  QAction *NAddNewClass, *NAddData, *N22, *N18, *NAddtoBook, *N45;
  QAction *N36, *N37, *N43, *N48;
  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildToolBar();
  void BuildNavigator();
  void BuildContent();
  // Topic display (showtopic.cpp).
  void BuildTopicDisplay();
  void ShowCoverPage();
  void ShowDataTable();
  void ShowWebPage();
  void ShowPicture();
  void StartTopicProgram(int kind);
  void ShowRecordPicture();
  // A positive height fixes the content panel at the top with the note and
  // pictures below filling the rest; 0 lets the content panel fill.
  void SetContentPanelHeight(int height);
  void SplitLowerPanel();
  void ApplyLowerSplit();
  QObject* splitKeeper_ = nullptr;
  void StartUp();
  // Lists and history (history.cpp, search.cpp).
  void BuildListsAndHistory();
  void RefreshLists();
  void RefreshBookmarks();
  void MoveListTo(paradox::Cursor& cursor, int row);
  void SyncGrid(QTableView* grid, paradox::Cursor& cursor);
  void ShowHistoryRecord(const catalog::CatalogueRecord& rec);
  // Makes the grid's row the list's current row; the note follows.
  void ChooseListRow(QTableView* grid, paradox::Cursor& cursor, const QModelIndex& index);
  void ShowFoundRow(QTableView* grid, paradox::Cursor& list, const QModelIndex& index);
  bool syncingGrid_ = false;
  // Shows the CMemo of the list the user is working in.
  void ShowNote(paradox::Cursor* source);
  void RefreshNote();
  int SelectedNode() const;

  std::filesystem::path appFolder_;
  std::filesystem::path dbFolder_;
  std::filesystem::path coverFile_;
  catalog::NodeStore nodes_;
  CatalogueTreeModel* model_ = nullptr;
  paradox::Cursor* noteSource_ = nullptr;
  bool shownOnce_ = false;
  bool startupComplete_ = false;
  int dbImageField_ = -1;
  std::optional<topic::ProgramStart> lastProgramStart_;
};

// The windows created at start after the main window, shown on demand.
// Windows whose features come later are plain shells with their names and
// captions.
QList<QWidget*> CreateSecondaryWindows(QWidget* owner);
