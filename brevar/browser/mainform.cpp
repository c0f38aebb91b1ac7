/*
 * Builds the main window's widgets from the constructor: menus, tool bar, the navigator's pages
 * and the content area. Signals are wired to the window's handlers, which hand work to the session
 * object and redraw from its answers. On the first show, FormShow runs the session's start-up and
 * then handles recovery, errors, the read-only state and the first topic, in that order. A page
 * change clears both search edits, switches the session's navigator page and refreshes the note;
 * the full-text page also gets its index ensured. CreateSecondaryWindows returns the main window's
 * own dialogs, or placeholder dialogs where it has none.
 */
#include "brevar/browser/mainform.h"

#include "brevar/browser/fulltextpage.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/treecaptions.h"
#include "platform/ui/ui.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Returns the same widget, so creating and naming fit in one expression.
QWidget* Named(QWidget* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QFont SongFont(int pixelHeight) {
  QFont f(U("宋体"));
  // The size is set in pixels, not points, so the captions have the same height at any screen DPI.
  f.setPixelSize(pixelHeight);
  return f;
}

// The tree's three 16 x 16 images: a closed book, an open book, and the
// (unused) state image.
QIcon TreeImage(int which) {
  QPixmap pm(16, 16);
  // The transparent fill lets only the drawn shapes show over the tree's background.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (which == 0) {
    p.setBrush(QColor(40, 90, 170));
    p.setPen(QColor(20, 40, 90));
    p.drawRect(3, 2, 10, 12);
    p.setPen(Qt::white);
    p.drawLine(5, 5, 11, 5);
  } else if (which == 1) {
    p.setBrush(QColor(250, 240, 200));
    p.setPen(QColor(160, 30, 30));
    p.drawRect(1, 4, 6, 9);
    p.drawRect(8, 4, 6, 9);
    p.drawLine(3, 7, 5, 7);
    p.drawLine(10, 7, 12, 7);
  } else {
    p.setPen(Qt::darkGray);
    p.drawEllipse(4, 4, 8, 8);
  }
  return QIcon(pm);
}

// The two 23 x 48 arrow pictures of the navigator strip.
QPixmap ArrowPicture(bool pointsLeft) {
  QPixmap pm(23, 48);
  // The background is the same grey as Panel3, so the arrow blends into the 11 px strip it sits
  // on.
  pm.fill(QColor(64, 64, 64));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(230, 230, 230));
  p.setPen(Qt::NoPen);
  QPolygon tri;
  // Both triangles span y 14 to 34, centred on the 48 px height; the left one has its point at x
  // 6, the right one at x 17.
  if (pointsLeft)
    tri << QPoint(16, 14) << QPoint(6, 24) << QPoint(16, 34);
  else
    tri << QPoint(7, 14) << QPoint(17, 24) << QPoint(7, 34);
  p.drawPolygon(tri);
  return pm;
}

// The built-in cover picture shown until a cover file is loaded.
QPixmap BuiltInCover() {
  // img_cover stretches its pixmap to the label, so 640 x 480 only sets how finely the title text
  // is drawn.
  QPixmap pm(640, 480);
  pm.fill(QColor(30, 60, 110));
  QPainter p(&pm);
  p.setPen(Qt::white);
  QFont f = SongFont(40);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, U("机械设计电子手册"));
  return pm;
}

// Draws the selected node's caption in its own (red) colour also on the
// selection's background, which is kept light so that red stays readable.
class TreeItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The node's ForegroundRole brush is copied to both Text and HighlightedText, so a selected
    // red node stays red. When the model gives no brush, canConvert fails and the palette set on
    // m_Tree (black on light blue) applies.
    const QVariant fg = index.data(Qt::ForegroundRole);
    if (fg.canConvert<QBrush>()) {
      const QColor c = fg.value<QBrush>().color();
      option->palette.setColor(QPalette::HighlightedText, c);
      option->palette.setColor(QPalette::Text, c);
    }
  }
};

// The built-in picture of the attached-picture page: a gear outline.
QPixmap DefaultAttachedPicture() {
  QPixmap pm(96, 96);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(90, 100, 120), 2));
  QPolygonF teeth;
  // 48 points, 7.5 degrees apart. Points with i % 4 equal to 1 or 2 sit at radius 40 and the rest
  // at 33, which gives 12 teeth, each two points wide.
  for (int i = 0; i < 48; ++i) {
    const double a = 2 * 3.14159265358979 * i / 48;
    const double r = (i % 4 == 1 || i % 4 == 2) ? 40 : 33;
    teeth << QPointF(48 + r * std::cos(a), 48 + r * std::sin(a));
  }
  p.setBrush(QColor(200, 205, 215));
  p.drawPolygon(teeth);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(48, 48), 10, 10);
  return pm;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent, bool secondEdition)
    : QMainWindow(parent), session_(secondEdition), query_(secondEdition) {
  setObjectName("frmMain");
  setWindowTitle(U("Norvane（软件版）2008"));
  QFont f(U("MS Sans Serif"));
  setFont(f);
  resize(1022, 740);
  BuildLayout();
  BuildTopicDisplay();
  BuildListsAndHistory();
  BuildQueryWindows();
  BuildViewersAndTools();
  BuildUserCatalogue();
  BuildDataOut();
  BuildPrinting();
  // Centres the window by its design size, for example a 1920 x 1040 available area gives
  // (960,520) - (511,370) = (449,150).
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() {
  // The grid's model outlives the member CDTable (child objects go with the
  // base class); it must not read the table once that is gone.
  if (dstblView) dstblView->setTable(nullptr);
}

void TfrmMain::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName("frmMainClient");
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  setCentralWidget(central);

  // BuildToolBar creates CoolBar1, so it must run before CoolBar1 is added to the layout.
  BuildMenus();
  BuildToolBar();
  v->addWidget(CoolBar1);

  Splitter1 = new QSplitter(Qt::Horizontal, central);
  Splitter1->setObjectName("Splitter1");
  // Neither pane can be dragged to zero width; the navigator also keeps Panel1's 120 px minimum.
  Splitter1->setChildrenCollapsible(false);
  v->addWidget(Splitter1, 1);
  BuildNavigator();
  BuildContent();
  Splitter1->addWidget(Panel1);
  Splitter1->addWidget(contentArea);
  // Extra width from resizing goes to the content area. The design split is 329 for the navigator
  // and the rest of the 1022 px window for the content.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({329, 1022 - 329});

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // The interval is set here but the timer is not started in this file.
  Timer1->setInterval(1000);
}

void TfrmMain::BuildMenus() {
  QMenuBar* mb = menuBar();
  mb->setObjectName("MainMenu1");
  NFile = mb->addMenu(U("文件"));
  NFile->setObjectName("NFile");
  N15 = NFile->addAction(U("数据查询"));
  N15->setObjectName("N15");
  N16 = NFile->addAction(U("数据检索"));
  N16->setObjectName("N16");
  N6 = NFile->addAction(U("查询结果"));
  N6->setObjectName("N6");
  NFile->addSeparator();
  NExit = NFile->addAction(U("退出"));
  NExit->setObjectName("NExit");
  // Closing goes through closeEvent, which runs FormClose and so the session's Close.
  connect(NExit, &QAction::triggered, this, &QWidget::close);

  NView = mb->addMenu(U("视图"));
  NView->setObjectName("NView");
  N12 = NView->addAction(U("工具栏"));
  N12->setObjectName("N12");
  N12->setCheckable(true);
  N12->setChecked(true);
  N13 = NView->addAction(U("导航器"));
  N13->setObjectName("N13");
  N13->setCheckable(true);
  N13->setChecked(true);

  // N4 sits directly on the menu bar as an action, not as a menu.
  N4 = mb->addAction(U("常用公式计算"));
  N4->setObjectName("N4");
  N44 = mb->addAction(U("常用英汉词汇"));
  N44->setObjectName("N44");
  NDsg = new QMenu(U("常用设计计算程序"), this);
  NDsg->setObjectName("NDsg");
  NDsgAction = mb->addMenu(NDsg);
  NDsgAction->setObjectName("NDsgAction");
  // Hidden until FormShow applies the start-up result's designMenuShown.
  NDsgAction->setVisible(false);
  NHelp = mb->addMenu(U("帮助"));
  NHelp->setObjectName("NHelp");
  N38 = NHelp->addAction(U("帮助"));
  N38->setObjectName("N38");
  // Runs the handler inside ui::Guarded, like the tree click and page change below.
  connect(N38, &QAction::triggered, this, [this] { ui::Guarded([this] { N38Click(); }); });
  N40 = NHelp->addAction(U("关于"));
  N40->setObjectName("N40");
}

void TfrmMain::BuildToolBar() {
  CoolBar1 = new QWidget(this);
  CoolBar1->setObjectName("CoolBar1");
  CoolBar1->setFixedHeight(49);
  auto* h = new QHBoxLayout(CoolBar1);
  h->setContentsMargins(2, 0, 2, 0);
  ToolBar1 = new QToolBar(CoolBar1);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setFont(SongFont(15));
  ToolBar1->setIconSize(QSize(16, 16));
  h->addWidget(ToolBar1);
  h->addStretch(1);

  QStyle* st = style();
  // Each tool button is 82 x 38 with its text under a standard style icon; the separators get
  // object names too, so they can be found by name like the buttons.
  auto button = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(U(caption));
    b->setIcon(st->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(82, 38);
    ToolBar1->addWidget(b);
    return b;
  };
  auto separator = [&](const char* name) {
    QAction* a = ToolBar1->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
  };
  ToolButton1 = button("ToolButton1", "后退", QStyle::SP_ArrowBack);
  ToolButton2 = button("ToolButton2", "前进", QStyle::SP_ArrowForward);
  separator("ToolButton3");
  TB_hide_ml = button("TB_hide_ml", "展开目录树", QStyle::SP_FileDialogDetailedView);
  separator("ToolButton4");
  ToolButton6 = button("ToolButton6", "数据查询", QStyle::SP_FileDialogContentsView);
  ToolButton7 = button("ToolButton7", "数据检索", QStyle::SP_FileDialogInfoView);
  ToolButton8 = button("ToolButton8", "查询结果", QStyle::SP_FileDialogListView);
  separator("ToolButton9");
  ToolButton10 = button("ToolButton10", "帮助", QStyle::SP_DialogHelpButton);
  ToolButton11 = button("ToolButton11", "手册在线", QStyle::SP_DriveNetIcon);
  // Only the expand button and help are connected in this function.
  connect(TB_hide_ml, &QToolButton::clicked, this, [this] { ui::Guarded([this] { TB_hide_mlClick(); }); });
  connect(ToolButton10, &QToolButton::clicked, this, [this] { ui::Guarded([this] { ToolButton10Click(); }); });
}

void TfrmMain::BuildNavigator() {
  Panel1 = Named(new QWidget(this), "Panel1");
  Panel1->resize(329, Panel1->height());
  Panel1->setMinimumWidth(120);
  auto* pv = new QVBoxLayout(Panel1);
  pv->setContentsMargins(0, 0, 0, 0);
  PageControl = new QTabWidget(Panel1);
  PageControl->setObjectName("PageControl");
  PageControl->setFont(SongFont(12));
  pv->addWidget(PageControl);

  // One popup serves the tree, the index grid and the page tabs. aboutToShow re-reads its enable
  // states from the session for the current tree node each time it opens.
  PopupMenu_dh = new QMenu(this);
  PopupMenu_dh->setObjectName("PopupMenu_dh");
  NAddNewClass = PopupMenu_dh->addAction(U("增加新分类"));
  NAddNewClass->setObjectName("NAddNewClass");
  NAddData = PopupMenu_dh->addAction(U("添加新数据"));
  NAddData->setObjectName("NAddData");
  PopupMenu_dh->addSeparator();
  N22 = PopupMenu_dh->addAction(U("删除分类节点"));
  N22->setObjectName("N22");
  N18 = PopupMenu_dh->addAction(U("删除数据节点"));
  N18->setObjectName("N18");
  PopupMenu_dh->addSeparator();
  NAddtoBook = PopupMenu_dh->addAction(U("加入书签"));
  NAddtoBook->setObjectName("NAddtoBook");
  connect(PopupMenu_dh, &QMenu::aboutToShow, this, [this] { PopupMenu_dhPopup(); });
  auto attachPopup = [this](QWidget* w) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position is mapped from the widget that asked, so the menu opens where the click
    // was.
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& pos) { PopupMenu_dh->popup(w->mapToGlobal(pos)); });
  };

  // 目录
  Ts_ml = Named(new QWidget, "Ts_ml");
  auto* mv = new QVBoxLayout(Ts_ml);
  mv->setContentsMargins(0, 0, 0, 0);
  m_Tree = new QTreeView(Ts_ml);
  m_Tree->setObjectName("m_Tree");
  m_Tree->setFont(SongFont(14));
  m_Tree->setHeaderHidden(true);
  m_Tree->setIndentation(19);
  m_Tree->setIconSize(QSize(16, 16));
  m_Tree->setUniformRowHeights(true);
  m_Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_Tree->setItemDelegate(new TreeItemDelegate(m_Tree));
  ui::ShowWholeCaptions(m_Tree);
  // A light highlight with black text. The delegate then puts the node's own colour over the text.
  QPalette treePalette = m_Tree->palette();
  treePalette.setColor(QPalette::Highlight, QColor(204, 224, 250));
  treePalette.setColor(QPalette::HighlightedText, Qt::black);
  m_Tree->setPalette(treePalette);
  model_ = new CatalogueTreeModel(session_.nodes(), this);
  model_->setImages(TreeImage(0), TreeImage(1), TreeImage(2));
  m_Tree->setModel(model_);
  connect(m_Tree, &QTreeView::clicked, this,
          [this](const QModelIndex& i) { ui::Guarded([&] { m_TreeClick(i); }); });
  // Keeps the model's selected node in step when the current index moves by keys too, not only by
  // clicks.
  connect(m_Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& cur) { model_->setSelectedNode(model_->nodeId(cur)); });
  attachPopup(m_Tree);
  mv->addWidget(m_Tree);
  PageControl->addTab(Ts_ml, U("目录"));

  // 索引 and 模糊: a label, an edit box and a result grid placed below it.
  auto searchPage = [&](const char* page, const char* edit, const char* grid, const char* title,
                        QLabel*& label, QLineEdit*& e, QTableView*& g) {
    QWidget* w = Named(new QWidget, page);
    label = new QLabel(U("请键入要查找的关键词："), w);
    label->setObjectName(QString::fromLatin1(page) + "_Label");
    label->move(8, 8);
    label->adjustSize();
    e = new QLineEdit(w);
    e->setObjectName(QString::fromLatin1(edit));
    e->setGeometry(8, 30, 300, 22);
    g = new QTableView(w);
    g->setObjectName(QString::fromLatin1(grid));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setToolTip(QString());
    g->setProperty("columnTitle", U(title));
    // The filter sends this page's Resize events to eventFilter, which calls FormResize.
    w->installEventFilter(this);
    return w;
  };
  Ts_index = searchPage("Ts_index", "s_index", "DBGrid2", "索引结果", Label_index, s_index, DBGrid2);
  // Only the index grid shares the navigator popup; the fuzzy grid gets none.
  attachPopup(DBGrid2);
  PageControl->addTab(Ts_index, U("索引"));
  Ts_search = searchPage("Ts_search", "E_search", "DBGrid3", "查找结果", Label_search, E_search, DBGrid3);
  PageControl->addTab(Ts_search, U("模糊"));

  // 书签
  Ts_bookmark = Named(new QWidget, "Ts_bookmark");
  auto* bv = new QVBoxLayout(Ts_bookmark);
  bv->setContentsMargins(0, 0, 0, 0);
  DBGrid1 = new QTableView(Ts_bookmark);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  DBGrid1->setProperty("columnTitle", U("名       称"));
  PMbookMark = new QMenu(this);
  PMbookMark->setObjectName("PMbookMark");
  N45 = PMbookMark->addAction(U("删除"));
  N45->setObjectName("N45");
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The bookmark grid has its own menu, whose single entry N45 deletes the current bookmark.
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PMbookMark->popup(DBGrid1->mapToGlobal(pos)); });
  bv->addWidget(DBGrid1, 1);
  auto* bh = new QHBoxLayout;
  BitBtn1 = new QPushButton(U("删除"), Ts_bookmark);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(U("清空"), Ts_bookmark);
  BitBtn2->setObjectName("BitBtn2");
  bh->addWidget(BitBtn1);
  bh->addWidget(BitBtn2);
  bv->addLayout(bh);
  PageControl->addTab(Ts_bookmark, U("书签"));
  // The full-text page is added as the fifth tab. PageControlChange tells pages apart by widget,
  // not by index.
  BuildFullTextPage();

  attachPopup(PageControl);
  // Connected only after every tab is added, because adding the first tab already changes the
  // current page. Connecting earlier would call PageControlChange during construction, before
  // start-up.
  connect(PageControl, &QTabWidget::currentChanged, this,
          [this](int) { ui::Guarded([this] { PageControlChange(); }); });
}

void TfrmMain::BuildContent() {
  contentArea = Named(new QWidget(this), "contentHost");
  auto* ch = new QHBoxLayout(contentArea);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(0);

  Panel3 = Named(new QWidget(contentArea), "Panel3");
  // An 11 px dark strip that holds SpeedButton1 centred between two stretches.
  Panel3->setFixedWidth(11);
  Panel3->setAutoFillBackground(true);
  QPalette pal = Panel3->palette();
  pal.setColor(QPalette::Window, QColor(64, 64, 64));
  Panel3->setPalette(pal);
  auto* p3 = new QVBoxLayout(Panel3);
  p3->setContentsMargins(0, 0, 0, 0);
  SpeedButton1 = new QToolButton(Panel3);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFixedSize(11, 81);
  SpeedButton1->setIconSize(QSize(11, 48));
  p3->addStretch(1);
  p3->addWidget(SpeedButton1);
  p3->addStretch(1);
  ch->addWidget(Panel3);

  auto* content = Named(new QWidget(contentArea), "contentArea");
  auto* cv = new QVBoxLayout(content);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(0);
  ch->addWidget(content, 1);

  P_title = Named(new QWidget(content), "P_title");
  P_title->setFixedHeight(32);
  auto* th = new QHBoxLayout(P_title);
  th->setContentsMargins(8, 0, 8, 0);
  itemtitle = new QLabel(P_title);
  itemtitle->setObjectName("itemtitle");
  itemtitle->setFont(SongFont(15));
  itemtitle->setStyleSheet("color: blue;");
  th->addWidget(itemtitle);
  cv->addWidget(P_title);

  Pan_Dat = Named(new QWidget(content), "Pan_Dat");
  auto* dv = new QVBoxLayout(Pan_Dat);
  dv->setContentsMargins(0, 0, 0, 0);
  dv->setSpacing(0);
  // Pan_Dat takes all the stretch; the title bar (32 px) and Pan_M (150 px) have fixed heights.
  cv->addWidget(Pan_Dat, 1);

  img_cover = new QLabel(Pan_Dat);
  img_cover->setObjectName("img_cover");
  img_cover->setScaledContents(true);
  img_cover->setMinimumSize(1, 1);
  // The Ignored policy stops the cover's 640 x 480 pixmap from forcing a minimum size on the
  // content area; with scaled contents it fills whatever space it gets.
  img_cover->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  img_cover->setPixmap(BuiltInCover());
  img_cover->hide();
  PCoverMenu = new QMenu(this);
  PCoverMenu->setObjectName("PCoverMenu");
  N36 = PCoverMenu->addAction(U("快速播放"));
  N36->setObjectName("N36");
  N37 = PCoverMenu->addAction(U("中速播放"));
  N37->setObjectName("N37");
  N43 = PCoverMenu->addAction(U("慢速播放"));
  N43->setObjectName("N43");
  // The group makes the three speeds exclusive, with the middle one checked at the start.
  auto* speeds = new QActionGroup(this);
  for (QAction* a : {N36, N37, N43}) {
    a->setCheckable(true);
    speeds->addAction(a);
  }
  N37->setChecked(true);
  PCoverMenu->addSeparator();
  N48 = PCoverMenu->addAction(U("停止"));
  N48->setObjectName("N48");
  img_cover->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(img_cover, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PCoverMenu->popup(img_cover->mapToGlobal(pos)); });
  dv->addWidget(img_cover, 1);

  imgPic = new QLabel(Pan_Dat);
  imgPic->setObjectName("imgPic");
  imgPic->setToolTip(U("可拖动查看图像"));
  imgPic->hide();
  // The cover, picture, data grid and web panel share Pan_Dat, each with stretch 1 and all hidden.
  // Layouts such as CoverLayout and OwnPageLayout choose which one shows.
  dv->addWidget(imgPic, 1);

  DBview = new QTableView(Pan_Dat);
  DBview->setObjectName("DBview");
  DBview->setFont(SongFont(14));
  DBview->setToolTip(U("双击可提取数据"));
  DBview->hide();
  dv->addWidget(DBview, 1);

  Pan_web = Named(new QWidget(Pan_Dat), "Pan_web");
  auto* wv = new QVBoxLayout(Pan_web);
  wv->setContentsMargins(0, 0, 0, 0);
  Pan_web->hide();
  dv->addWidget(Pan_web, 1);

  Pan_foot = Named(new QWidget(Pan_Dat), "Pan_foot");
  Pan_foot->setFixedHeight(33);
  auto* fh = new QHBoxLayout(Pan_foot);
  fh->setContentsMargins(8, 0, 8, 0);
  auto blueLabel = [&](const char* name, const char* caption) {
    auto* l = new QLabel(U(caption), Pan_foot);
    l->setObjectName(QString::fromLatin1(name));
    l->setStyleSheet("color: blue;");
    return l;
  };
  Label_board = blueLabel("Label_board", "Mirabel");
  Label_rights1 = blueLabel("Label_rights1", "版权所有 翻印必究");
  Label_rights2 = blueLabel("Label_rights2", "本手册数据仅供设计参考，使用时请以现行标准为准");
  fh->addWidget(Label_board);
  fh->addStretch(1);
  fh->addWidget(Label_rights1);
  fh->addStretch(1);
  fh->addWidget(Label_rights2);
  Pan_foot->hide();
  dv->addWidget(Pan_foot);

  // Memo1 and the two arrow labels are not added to any layout and stay hidden. The labels hold
  // the arrow pictures, and SpeedButton1 starts with the left-pointing one.
  Memo1 = new QPlainTextEdit(Pan_Dat);
  Memo1->setObjectName("Memo1");
  Memo1->hide();
  spimg1 = new QLabel(Pan_Dat);
  spimg1->setObjectName("spimg1");
  spimg1->setPixmap(ArrowPicture(true));
  spimg1->hide();
  spimg2 = new QLabel(Pan_Dat);
  spimg2->setObjectName("spimg2");
  spimg2->setPixmap(ArrowPicture(false));
  spimg2->hide();
  SpeedButton1->setIcon(QIcon(spimg1->pixmap()));

  Pan_M = Named(new QWidget(content), "Pan_M");
  // The note pane on the left and the picture tabs on the right, split 312 to 400.
  Pan_M->setFixedHeight(150);
  auto* mh = new QHBoxLayout(Pan_M);
  mh->setContentsMargins(0, 0, 0, 0);
  Splitter3 = new QSplitter(Qt::Horizontal, Pan_M);
  Splitter3->setObjectName("Splitter3");
  mh->addWidget(Splitter3);
  Pan_fz = Named(new QWidget, "Pan_fz");
  auto* fzv = new QVBoxLayout(Pan_fz);
  fzv->setContentsMargins(0, 0, 0, 0);
  DBMemo1 = new QPlainTextEdit(Pan_fz);
  DBMemo1->setObjectName("DBMemo1");
  DBMemo1->setReadOnly(true);
  DBMemo1->viewport()->setCursor(Qt::PointingHandCursor);
  DBMemo1->setToolTip(U("双击单独显示备注"));
  fzv->addWidget(DBMemo1);
  Pan_pic = Named(new QWidget, "Pan_pic");
  auto* pcv = new QVBoxLayout(Pan_pic);
  pcv->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(Pan_pic);
  PageControl1->setObjectName("PageControl1");
  pcv->addWidget(PageControl1);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  auto* t1 = new QVBoxLayout(TabSheet1);
  t1->setContentsMargins(0, 0, 0, 0);
  Image1 = new QLabel(TabSheet1);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setToolTip(U("双击放大显示图像"));
  Image1->setPixmap(DefaultAttachedPicture());
  t1->addWidget(Image1);
  PageControl1->addTab(TabSheet1, U("附图"));
  TabSheet2 = Named(new QWidget, "TabSheet2");
  auto* t2 = new QVBoxLayout(TabSheet2);
  t2->setContentsMargins(0, 0, 0, 0);
  DBImage1 = new QLabel(TabSheet2);
  DBImage1->setObjectName("DBImage1");
  DBImage1->setAlignment(Qt::AlignCenter);
  DBImage1->setToolTip(U("双击放大显示图像"));
  t2->addWidget(DBImage1);
  PageControl1->addTab(TabSheet2, U("记录图"));
  Splitter3->addWidget(Pan_fz);
  Splitter3->addWidget(Pan_pic);
  Splitter3->setSizes({312, 400});
  cv->addWidget(Pan_M);
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Start-up runs on the first show only. Later shows, such as the raise a second start asks for,
  // do not repeat it.
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  // FormClose runs before the base handler, whether or not the close is then accepted.
  FormClose();
  QMainWindow::closeEvent(e);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e) {
  // Only Resize on the two search pages is handled; every event is still passed on to the base
  // class.
  if (e->type() == QEvent::Resize && (watched == Ts_index || watched == Ts_search)) FormResize();
  return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::FormShow() {
  // The reset brackets StartUp because StartUp changes the nodes the tree model reads from, so the
  // views cannot keep indexes into the old nodes.
  model_->beginReset();
  const brevar::StartUpResult start = session_.StartUp(files::AppFolder());
  model_->endReset();
  // The cursor, caption, design menu and note are applied before the error check, so they take
  // effect even when start-up reports an error.
  ApplyDragCursor(start.dragCursor);
  if (start.caption) setWindowTitle(text::ToQ(*start.caption));
  NDsgAction->setVisible(start.designMenuShown);
  FillDesignMenu(start.designPrograms);
  RefreshNote();
  // A table that is missing or locked: the engine's message, the remaining
  // steps skipped, the window still shown.
  if (start.error) return ui::ShowError(QString::fromStdString(*start.error));
  // What a user catalogue command killed midway left is finished first; on
  // read-only media there is nothing it could have left.
  try {
    // Any exception from recovery is swallowed, and start-up goes on.
    userCatalogue_.Recover();
  } catch (const std::exception&) {
  }
  // A book that cannot be read: its message once, its node empty.
  for (const std::string& bookError : start.bookErrors) ui::ShowError(QString::fromStdString(bookError));
  // Read-only media: history and bookmarks off, said once.
  for (QWidget* w : std::initializer_list<QWidget*>{ToolButton1, ToolButton2, BitBtn1, BitBtn2})
    w->setEnabled(!session_.ListsReadOnly());
  N45->setEnabled(!session_.ListsReadOnly());
  Say(start.notice);
  if (start.diskFull) ui::ShowError(QString::fromStdString(*start.diskFull));
  // With no topic to show, startupComplete_ stays false.
  if (!start.show) return;
  try {
    ShowChoice(*start.show);
    // Set only after the first topic shows without throwing.
    startupComplete_ = true;
  } catch (const std::exception& ex) {
    ui::ShowError(QString::fromUtf8(ex.what()));
  }
}

void TfrmMain::ApplyDragCursor(const std::optional<brevar::DragCursor>& cursor) {
  // When MakeDragCursor gives no cursor, both cursors stay as they were.
  const std::optional<QCursor> c = MakeDragCursor(cursor);
  if (!c) return;
  setCursor(*c);
  imgPic->setCursor(*c);
}

// Appends the session's program names to the design menu.
void TfrmMain::Button1Click() { FillDesignMenu(session_.DesignProgramNames()); }

void TfrmMain::FillDesignMenu(const std::vector<std::string>& captions) {
  for (const std::string& caption : captions) {
    // The caption shows the name as it is ("&" is no mnemonic); the item
    // keeps the name it was made from, which MenuClik looks up.
    QAction* a = NDsg->addAction(text::ToQ(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    // Named by the action count after adding, so the first item becomes NDsgItem1.
    a->setObjectName(QString("NDsgItem%1").arg(NDsg->actions().size()));
    // The data keeps the caption's stored bytes, not the converted text, so MenuClik can look the
    // name up exactly as the session gave it.
    a->setData(QByteArray(caption.data(), static_cast<qsizetype>(caption.size())));
    connect(a, &QAction::triggered, this, [this, a] { ui::Guarded([this, a] { MenuClik(a); }); });
  }
}

void TfrmMain::FormResize() {
  auto place = [](QWidget* page, QLineEdit* edit, QTableView* grid) {
    // The grid starts 10 px below the edit. With the edit at y 30 and 22 px high, its bottom is
    // 51, so the grid top is 62; the grid's height is the page height minus 62, never below 0.
    const int top = edit->geometry().bottom() + 1 + 10;
    grid->setGeometry(0, top, page->width(), std::max(0, page->height() - top));
  };
  place(Ts_index, s_index, DBGrid2);
  place(Ts_search, E_search, DBGrid3);
}

void TfrmMain::PageControlChange() {
  // Both edits are cleared on every page change, so a search page always comes back empty.
  s_index->clear();
  E_search->clear();
  QWidget* page = PageControl->currentWidget();
  const brevar::NavigatorPage chosen = page == Ts_index    ? brevar::NavigatorPage::Index
                                       : page == Ts_search   ? brevar::NavigatorPage::Fuzzy
                                       : page == Ts_bookmark ? brevar::NavigatorPage::Bookmarks
                                       : page == Ts_fulltext ? brevar::NavigatorPage::FullText
                                                             : brevar::NavigatorPage::Catalogue;
  // The note is refreshed whether the switch returns or throws, and the exception is rethrown.
  try {
    session_.SwitchNavigatorPage(chosen);
  } catch (...) {
    RefreshNote();
    throw;
  }
  RefreshNote();
  // The index is ensured only after the session has switched to the full-text page.
  if (chosen == brevar::NavigatorPage::FullText) Ts_fulltext->EnsureIndex();
}

void TfrmMain::FormClose() { session_.Close(); }

void TfrmMain::RefreshNote() {
  DBMemo1->setPlainText(text::ToQ(session_.NoteText()));
  // The note window follows the same row.
  if (frmMemo && frmMemo->isVisible()) frmMemo->FormShow();
}

void TfrmMain::Say(brevar::Message message) {
  // Message::None shows nothing. Warnings and notices use different boxes.
  if (message == brevar::Message::None) return;
  const QString text = text::ToQ(brevar::MessageText(message));
  if (brevar::IsWarning(message)) ui::Warning(this, text);
  else ui::Notice(this, text);
}

void TfrmMain::ShowChoice(const brevar::TopicChoice& choice) {
  // ShowTopic comes first, so a topic that throws while showing is never passed to RecordVisit.
  ShowTopic(choice.kind);
  session_.RecordVisit(choice);
}

int TfrmMain::SelectedNode() const {
  return model_->nodeId(m_Tree->currentIndex());
}

void TfrmMain::m_TreeClick(const QModelIndex& index) {
  const int id = model_->nodeId(index);
  // A negative id means the index is no node.
  if (id < 0) return;  // a click on empty tree space
  m_Tree->setFocus();
  // setCurrentIndex also triggers currentChanged, which sets the model's selected node; it is set
  // again directly here.
  m_Tree->setCurrentIndex(index);
  model_->setSelectedNode(id);
  // The catalogue has no list grid, so AfterListMove gets nullptr.
  ShowChoice(AfterListMove(nullptr, brevar::NavigatorPage::Catalogue, [&] { return session_.ChooseTreeNode(id); }));
}

void TfrmMain::TB_hide_mlClick() {
  const QModelIndex sel = m_Tree->currentIndex();
  // The session is told whether any node is selected; its message, if there is one, is shown
  // before any change.
  const brevar::ExpandStep step = session_.PressExpandButton(sel.isValid());
  Say(step.message);
  if (step.action == brevar::ExpandStep::Action::Collapse) {
    // Collapse the node and every node below it.
    std::vector<QModelIndex> stack{sel};
    while (!stack.empty()) {
      const QModelIndex i = stack.back();
      stack.pop_back();
      if (!m_Tree->isExpanded(i)) continue;
      m_Tree->collapse(i);
      for (int r = 0, n = model_->rowCount(i); r < n; ++r) stack.push_back(model_->index(r, 0, i));
    }
    TB_hide_ml->setText(U("展开目录树"));
  } else if (step.action == brevar::ExpandStep::Action::Expand) {
    // Expands the selected node and every node below it, then the button offers the opposite
    // action.
    m_Tree->expandRecursively(sel);
    TB_hide_ml->setText(U("折叠目录树"));
  }
}

void TfrmMain::PopupMenu_dhPopup() {
  // The enable states come from the session for the current node, or for -1 when nothing is
  // current.
  const catalog::PopupEnable e = session_.PopupMenuFor(SelectedNode());
  NAddNewClass->setEnabled(e.addClass);
  NAddData->setEnabled(e.addData);
  N22->setEnabled(e.deleteClass);
  N18->setEnabled(e.deleteData);
  NAddtoBook->setEnabled(e.bookmark);
}

void TfrmMain::TitleBarOn() {
  P_title->setVisible(true);
  itemtitle->setText(text::ToQ(session_.topic().TopicTitle));
}

void TfrmMain::CoverLayout() {
  // The cover hides the title bar, the note panel and the picture; only img_cover is shown.
  P_title->setVisible(false);
  Pan_M->setVisible(false);
  imgPic->setVisible(false);
  img_cover->setVisible(true);
}

namespace {

// A window whose feature comes later: its name, class and caption and its
// design size, shown on demand.
QWidget* Shell(QWidget* owner, const char* name, const char* className, const char* caption,
               int w, int h) {
  // A placeholder dialog that records the class it stands for in the formClass property.
  auto* d = new QDialog(owner);
  d->setObjectName(QString::fromLatin1(name));
  d->setProperty("formClass", QString::fromLatin1(className));
  d->setWindowTitle(QString::fromUtf8(caption));
  d->resize(w, h);
  return d;
}

}  // namespace

QList<QWidget*> CreateSecondaryWindows(QWidget* owner) {
  // The main window makes the query, result and viewer windows itself.
  auto* main = qobject_cast<TfrmMain*>(owner);
  auto made = [&](QWidget* w, const char* name, const char* className, const char* caption, int width,
                  int height) { return w ? w : Shell(owner, name, className, caption, width, height); };
  return {
      made(main ? main->frm_cxjg : nullptr, "frm_cxjg", "Tfrm_cxjg", "查询结果", 686, 590),
      made(main ? main->frmcxls : nullptr, "frmcxls", "Tfrmcxls", "查询结果", 976, 618),
      made(main ? main->frm_find : nullptr, "frm_find", "Tfrm_find", "数据查询", 450, 123),
      made(main ? main->frm_search : nullptr, "frm_search", "Tfrm_search", "数据搜索", 338, 155),
      made(main ? main->frmImage : nullptr, "frmImage", "TfrmImage", "图形浏览", 696, 472),
      made(main ? main->frmMemo : nullptr, "frmMemo", "TfrmMemo", "备注", 696, 480),
      made(main ? main->frmabout : nullptr, "frmabout", "Tfrmabout", "关于", 507, 309),
      made(main ? main->frmDataSelect : nullptr, "frmDataSelect", "TfrmDataSelect", "选择数据源", 924, 714),
      made(main ? main->frmAddNewClass : nullptr, "frmAddNewClass", "TfrmAddNewClass", "子类名称", 320, 120),
  };
}
