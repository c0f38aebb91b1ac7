// The handbook's main window: tool bar, navigator (catalogue tree, index,
// fuzzy search, bookmarks) and the content area with its title bar, content
// panel and note/picture panel. The window holds the controls; each handler
// reads its controls, calls the browser session (session.h), which owns the
// program's state and tables and takes every decision, and shows the
// session's answer on the controls.
#pragma once

#include <QAction>
#include <QFileDialog>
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

#include "brevar/authoring/dataselect.h"
#include "brevar/browser/listmodel.h"
#include "brevar/query/querywindows.h"
#include "platform/dataset/tablemodel.h"
#include "brevar/browser/session.h"
#include "brevar/browser/topic.h"
#include "brevar/browser/treemodel.h"
#include "brevar/browser/viewerforms.h"
#include "brevar/browser/printshown.h"
#include "platform/print/print.h"
#include "platform/web/findbar.h"
#include "platform/web/pageview.h"

class TFullTextPage;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  // The second edition has no "常用公式计算" on its menu bar, starts the
  // parts library for display kind 95 and reads the result list from
  // result\cx_jl.db.
  explicit TfrmMain(QWidget* parent = nullptr, bool secondEdition = false);
  ~TfrmMain() override;

  // The program's state, tables and decisions; the handlers below read
  // their widgets, call it and show its answers.
  brevar::BrowserSession& session() { return session_; }

  // Start-up, run when the window is first shown.
  void FormShow();
  void FormResize();
  void PageControlChange();
  void FormClose();

  void m_TreeClick(const QModelIndex& index);
  void TB_hide_mlClick();
  void PopupMenu_dhPopup();
  // The user catalogue (usercatalogue.cpp): "增加新分类", "添加新数据",
  // "删除分类节点", "删除数据节点", on the tree's selected node whichever
  // control opened the menu.
  void NAddNewClassClick();
  void NAddDataClick();
  void N22Click();
  void N18Click();
  brevar::authoring::TfrmDataSelect* frmDataSelect = nullptr;
  brevar::authoring::TfrmAddNewClass* frmAddNewClass = nullptr;

  // Shows the topic in the session's topic state with the given display
  // kind: cover, note, data table, web page, picture, or a program started.
  void ShowTopic(int kind);
  // After the user changes the lower picture page: a page without caption
  // cannot stay chosen.
  void PageControl1Change();
  // Layout helpers: the title bar showing TopicTitle; the cover layout.
  void TitleBarOn();
  void CoverLayout();
  // The content area given to the page view alone, under the title bar
  // showing title (help and the maker's site).
  void OwnPageLayout(const QString& title);

  // Builds the design-program menu from vt89.DB.
  void Button1Click();
  // An item of the design-program menu (tools.cpp).
  void MenuClik(QAction* item);
  void N4Click();   // "常用公式计算"
  void N44Click();  // "常用英汉词汇"
  void ToolButton11Click();  // "手册在线"
  void N40Click();  // "关于"
  void N12Click();  // "工具栏"
  void N13Click();  // "导航器"
  void SpeedButton1Click();
  // Viewers and slideshow (tools.cpp).
  void Image1DblClick();
  void DBImage1DblClick();
  void imgPicDblClick();
  void DBMemo1DblClick();
  void imgPicMouseDown(Qt::MouseButton button, QPoint pos);
  void imgPicMouseMove(QPoint pos);
  void imgPicMouseUp();
  void Timer1Timer();
  void N36Click();  // "快速播放"
  void N37Click();  // "中速播放"
  void N43Click();  // "慢速播放"
  void N48Click();  // "停止" / "启动"
  TfrmImage* frmImage = nullptr;
  TfrmMemo* frmMemo = nullptr;
  Tfrmabout* frmabout = nullptr;
  // "帮助" on the tool bar and in the menu (help.cpp): the help file through
  // the desktop, else the help page in the content area.
  void ToolButton10Click();
  void N38Click() { ToolButton10Click(); }

  // Visit history and bookmarks (history.cpp).
  void ToolButton1Click();  // "后退"
  void ToolButton2Click();  // "前进"
  void NAddtoBookClick();   // "加入书签": the current row of the page's list
  void DBGrid1CellClick(const QModelIndex& index);
  void BitBtn1Click();      // "删除"
  void N45Click();          // "删除" of the bookmark grid's menu
  void BitBtn2Click();      // "清空"
  // Index and fuzzy search (search.cpp).
  void s_indexChange();
  void E_searchChange();
  void DBGrid2CellClick(const QModelIndex& index);
  void DBGrid3CellClick(const QModelIndex& index);
  // Full-text search (fulltextpage.cpp): the navigator's fifth page "全文",
  // and a click on one of its results: the topic shown, a data table's hit
  // cell made current, a page's find bar opened on the words.
  TFullTextPage* Ts_fulltext = nullptr;
  void LV_fulltextClick(const fulltext::Hit& hit, const QString& query);
  // The grids' models over the session's index, fuzzy and bookmark lists.
  CursorListModel *dsQtree = nullptr, *dsQFTree = nullptr, *dsBook = nullptr;

  // Data query and results (results.cpp): the query and search dialogs on
  // the shown data table, extraction into the result window, the result
  // list. The windows are made with the main window and shown on demand.
  void ToolButton6Click();  // "数据查询" (also N15)
  void ToolButton7Click();  // "数据检索"
  void N16Click();          // "数据检索" of the menu
  void ToolButton8Click();  // "查询结果" (also N6)
  void DBviewDblClick();
  brevar::query::QuerySession& querySession() { return query_; }
  brevar::query::Tfrm_find* frm_find = nullptr;
  brevar::query::Tfrm_search* frm_search = nullptr;
  brevar::query::Tfrm_cxjg* frm_cxjg = nullptr;
  brevar::query::Tfrmcxls* frmcxls = nullptr;
  // The find bar over the shown page, opened by "数据检索" while a page is
  // shown (the engine has no find box of its own to send keys to).
  web::FindBar* FindBar1 = nullptr;

  // Taking data out and the keyboard (dataoutform.cpp): "复制" (Ctrl+C) of
  // the data grid and of the result list's grid, "导出数据表..." of the data
  // grid's menu and of the menu "文件", and the shortcuts of the window and
  // of its small windows (keys.h).
  void NCopyClick();    // "复制": the grid's selected cells, or its current row
  void NExportClick();  // "导出数据表...": the shown table to a .xlsx or .csv file
  void IndexBoxKey();   // Ctrl+L: the index page's text box
  void CopyResultList();  // Ctrl+C in the result list's grid
  QMenu* PopupMenu_data = nullptr;
  QAction *NCopy = nullptr, *NExport = nullptr, *NExportFile = nullptr;
  QFileDialog* ExportDialog = nullptr;

  // Printing what is shown (printshown.cpp): "打印..." (Ctrl+P) and
  // "导出PDF..." in "文件", both through the print preview.
  void NPrintClick();
  void NExportPdfClick();
  QAction *NPrint = nullptr, *NExportPdf = nullptr;
  TfrmPrintPreview* frmPrintPreview = nullptr;

  CatalogueTreeModel* treeModel() const { return model_; }
  bool startupComplete() const { return startupComplete_; }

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
  // Topic display: the grid's model over the session's CDTable, the grid's
  // title rows and the page view.
  dataset::TableModel* dstblView = nullptr;
  dataset::MultiLevelHeaderView* DBviewHeader = nullptr;
  web::PageView* WebBrowser = nullptr;
  // The field shown by DBImage1, -1 when it is bound to none.
  int dbImageField() const { return dbImageField_; }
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
  void BuildFullTextPage();
  void BuildContent();
  // Start-up's answers on the widgets.
  void ApplyDragCursor(const std::optional<brevar::DragCursor>& cursor);
  void FillDesignMenu(const std::vector<std::string>& captions);
  // Shows a chosen topic, then records its visit.
  void ShowChoice(const brevar::TopicChoice& choice);
  // A message box with the message's text and caption; nothing for None.
  void Say(brevar::Message message);
  // Topic display (showtopic.cpp).
  void BuildTopicDisplay();
  void ShowLowerPanel(const topic::LowerPanel& lower);
  void ShowAttachedPicture();
  void HideContent();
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
  // Lists and history (history.cpp, search.cpp).
  void BuildListsAndHistory();
  void RefreshLists();
  void RefreshBookmarks();
  // The grid's current row follows its list's current row.
  void SyncGrid(QTableView* grid, brevar::NavigatorPage list);
  // The grid and the note after a session call that moved the list, also
  // when the call failed after the move.
  template <class Call>
  auto AfterListMove(QTableView* grid, brevar::NavigatorPage list, Call call);
  bool syncingGrid_ = false;
  // Shows the note of the list the user is working in.
  void RefreshNote();
  int SelectedNode() const;

  brevar::BrowserSession session_;
  // Printing what is shown (printshown.cpp).
  void BuildPrinting();
  brevar::PrintPlan PlanPrintShown();
  print::Document ShownDocument(print::TableFit fit) const;
  bool PaintShown(QPrinter& printer, print::TableFit fit);
  void PrintShown(print::TableFit fit);
  void ExportShown(print::TableFit fit);
  brevar::PrintPlan printPlan_;
  // The user catalogue (usercatalogue.cpp).
  void BuildUserCatalogue();
  void ApplyUserOutcome(const brevar::authoring::Outcome& outcome);
  brevar::authoring::UserCatalogue userCatalogue_{session_};
  // Data query and results (results.cpp).
  void BuildQueryWindows();
  // Copy, export and the keyboard (dataoutform.cpp).
  void BuildDataOut();
  // Viewers, tools menu, view toggles (tools.cpp).
  void BuildViewersAndTools();
  void ShowViewer(int source);
  void ShowSlideshowState();
  void ShowViewState();
  void ShowUnreachableSite();
  brevar::viewer::DragRule imgPicDrag_;
  QTimer* siteTimer_ = nullptr;
  bool sitePending_ = false;
  brevar::query::QuerySession query_;
  CatalogueTreeModel* model_ = nullptr;
  bool shownOnce_ = false;
  bool startupComplete_ = false;
  int dbImageField_ = -1;
};

// The windows created at start after the main window, shown on demand.
// Windows whose features come later are plain shells with their names and
// captions.
QList<QWidget*> CreateSecondaryWindows(QWidget* owner);

template <class Call>
auto TfrmMain::AfterListMove(QTableView* grid, brevar::NavigatorPage list, Call call) {
  try {
    auto answer = call();
    if (grid) SyncGrid(grid, list);
    RefreshNote();
    return answer;
  } catch (...) {
    if (grid) SyncGrid(grid, list);
    RefreshNote();
    throw;
  }
}
