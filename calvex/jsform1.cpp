/*
 * Builds and runs the calculator's main window. The constructor creates every control, binds the
 * variable grid and the result field into a GridScreen, and gives the window its first state and
 * its tree. Most input handlers pass the shown keypad mode and the GridScreen to the session, then
 * apply the InputSide it returns through ShowInputSide. Geometry comes from ComputeLayout on every
 * resize, while the keypad, the tab pages and the help tab are laid out by hand from their
 * container's size. PictureBox shows an image either at its own size or stretched to the control.
 * ProgramWindows::Create builds the main window first, then the secondary windows as its children,
 * and links them to it and to each other.
 */
#include "calvex/jsform1.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

#include "calvex/picture/wh_image.h"
#include "calvex/datagrid.h"
#include "calvex/combination_forms.h"
#include "calvex/forms.h"
#include "calvex/fyhzdy.h"
#include "calvex/records_forms.h"
#include "platform/print/print.h"
#include "platform/shell/shell.h"
#include "platform/text/qtext.h"
#include "platform/ui/treecaptions.h"
#include "platform/ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

const QString kDataAreaCaption = QStringLiteral("数  据  表  区 ");

QFrame* NewPanel(QWidget* parent, const char* name) {
  auto* p = new QFrame(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setFrameShape(QFrame::Panel);
  p->setFrameShadow(QFrame::Raised);
  return p;
}

template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Negative widths or heights from the layout become zero before they reach setGeometry.
void Place(QWidget* w, const Box& b) { w->setGeometry(b.left, b.top, std::max(0, b.width), std::max(0, b.height)); }

// Takes the column before the row, the reverse of QTableWidget's order. It creates an empty item
// when the cell has none, so callers can always set text on the result.
QTableWidgetItem* CellItem(QTableWidget* grid, int column, int row) {
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  return item;
}

}  // namespace

// ---------------------------------------------------------------- PictureBox

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  // The 1-by-1 minimum lets the control be sized down to a single pixel but never to zero.
  setMinimumSize(1, 1);
}

void PictureBox::SetPicture(const QImage& image) {
  image_ = image;
  Refresh();
}

void PictureBox::SetStretch(bool on) {
  stretch_ = on;
  Refresh();
}

void PictureBox::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  // Only a stretched picture depends on the control's size; a picture at its own size keeps the
  // pixmap it was given.
  if (stretch_) Refresh();
}

void PictureBox::Refresh() {
  if (image_.isNull()) {
    clear();
    return;
  }
  // Stretching ignores the picture's proportions and always scales from the stored original, so
  // repeated resizes do not wear the image down.
  QImage shown = stretch_ ? image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          : image_;
  setPixmap(QPixmap::fromImage(shown));
}

// ---------------------------------------------------------------- GridScreen

std::string GridScreen::FormulaCell() const { return VariableCell(1, 0); }
// The formula is the value column of the grid's first row; column 0 of that row holds the caption
// FormulaCreate writes there.
void GridScreen::SetFormulaCell(const std::string& t) { SetVariableCell(1, 0, t); }

std::string GridScreen::VariableCell(int column, int row) const {
  const QTableWidgetItem* item = grid_->item(row, column);
  // A cell that was never set reads as the empty string.
  return item ? text::FromQ(item->text()) : std::string();
}

void GridScreen::SetVariableCell(int column, int row, const std::string& t) {
  CellItem(grid_, column, row)->setText(text::ToQ(t));
}

std::string GridScreen::ResultField() const { return text::FromQ(result_->text()); }
void GridScreen::SetResultField(const std::string& t) { result_->setText(text::ToQ(t)); }

// ---------------------------------------------------------------- TjsForm1

TjsForm1::TjsForm1(const fs::path& folder, QWidget* parent)
    : QWidget(parent), screen(nullptr, nullptr), session_(folder) {
  setObjectName(QStringLiteral("jsForm1"));
  setWindowTitle(QStringLiteral("Zentorix"));
  BuildControls();
  // The screen is bound only now, because BuildControls creates the grid and the field. It must be
  // bound before FormCreate, which writes the formula caption through it.
  screen = GridScreen(StringGrid1, Edit6);
  resize(800, 600);
  // The size is set first because FormCreate's LayoutWindow computes all geometry from the current
  // width and height.
  FormCreate();
  BuildDataOut();
}

TjsForm1::~TjsForm1() = default;

void TjsForm1::BuildControls() {
  // Tabs: tree, index, fuzzy search, help.
  Panel5 = Named(new QWidget(this), "Panel5");
  PageControl1 = Named(new QTabWidget(Panel5), "PageControl1");
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  TabSheet3 = Named(new QWidget, "TabSheet3");
  TabSheet4 = Named(new QWidget, "TabSheet4");
  PageControl1->addTab(TabSheet1, QStringLiteral("目录查询"));
  PageControl1->addTab(TabSheet2, QStringLiteral("索引查询"));
  PageControl1->addTab(TabSheet3, QStringLiteral("模糊查询"));
  PageControl1->addTab(TabSheet4, QStringLiteral("帮助"));

  TreeView1 = Named(new QTreeView(TabSheet1), "TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeModel = new QStandardItemModel(this);
  TreeView1->setModel(TreeModel);
  QStyle* st = style();
  // BuildTree indexes this list by each node's image number: 0 is an open folder, 1 a closed
  // folder and 2 a file.
  ImageList1 = {st->standardIcon(QStyle::SP_DirOpenIcon), st->standardIcon(QStyle::SP_DirClosedIcon),
                st->standardIcon(QStyle::SP_FileIcon)};
  TreeView1->setIconSize(QSize(16, 16));
  ui::ShowWholeCaptions(TreeView1);

  syLabel1 = Named(new QLabel(QStringLiteral("请输入公式名:"), TabSheet2), "syLabel1");
  syEdit1 = Named(new QLineEdit(TabSheet2), "syEdit1");
  syLabel2 = Named(new QLabel(QStringLiteral("公式名列表:"), TabSheet2), "syLabel2");
  syListBox1 = Named(new QListWidget(TabSheet2), "syListBox1");
  mhLabel1 = Named(new QLabel(QStringLiteral("请输入公式名中的字:"), TabSheet3), "mhLabel1");
  mhEdit1 = Named(new QLineEdit(TabSheet3), "mhEdit1");
  mhLabel2 = Named(new QLabel(QStringLiteral("查到的公式:"), TabSheet3), "mhLabel2");
  mhListBox1 = Named(new QListWidget(TabSheet3), "mhListBox1");

  HelpTitle = Named(new QLabel(QStringLiteral("Zentorix 常用工程公式计算"), TabSheet4), "HelpTitle");
  QFont titleFont = HelpTitle->font();
  titleFont.setPointSize(titleFont.pointSize() + 4);
  titleFont.setBold(true);
  HelpTitle->setFont(titleFont);
  HelpTitle->setAlignment(Qt::AlignCenter);
  Image2 = Named(new PictureBox(TabSheet4), "Image2");
  // The help picture is stretched to whatever box LayoutHelpTab gives it.
  Image2->SetStretch(true);
  for (const char* line : {"设计单位：Zentorix 开发组", "机械工程常用公式库及计算程序"})
    HelpUnitLines << new QLabel(QString::fromUtf8(line), TabSheet4);
  for (const char* line : {"技术支持：请阅读随程序提供的帮助文件", "点击“帮助”按钮打开帮助"})
    HelpSupportLines << new QLabel(QString::fromUtf8(line), TabSheet4);
  HelpButton = Named(new QPushButton(QStringLiteral("帮助"), TabSheet4), "HelpButton");
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });

  // Data area.
  Panel1 = NewPanel(this, "Panel1");
  Label7 = Named(new QLabel(kDataAreaCaption, Panel1), "Label7");
  Label7->setAlignment(Qt::AlignCenter);
  Panel4 = NewPanel(this, "Panel4");
  DBGrid1 = Named(new QTableView(Panel4), "DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DataSource1 = new DataTableModel(this);
  DataSource1->setObjectName(QStringLiteral("DataSource1"));
  DBGrid1->setModel(DataSource1);
  Image1 = Named(new PictureBox(Panel4), "Image1");
  Image1->setToolTip(QStringLiteral("双击图片即可放大图片"));
  Panel6 = NewPanel(Panel4, "Panel6");
  StringGrid2 = Named(new QTableWidget(3, 2, Panel6), "StringGrid2");
  StringGrid2->horizontalHeader()->hide();
  StringGrid2->verticalHeader()->hide();
  yltp = Named(new QPushButton(QStringLiteral("..."), Panel6), "yltp");
  Button26 = Named(new QPushButton(QStringLiteral("取  消"), Panel6), "Button26");
  Panel7 = NewPanel(this, "Panel7");

  // Formula, variables and result.
  Panel2 = NewPanel(this, "Panel2");
  ScrollBox1 = Named(new QScrollArea(Panel2), "ScrollBox1");
  auto* scrollContent = new QWidget;
  ScrollBox1->setWidget(scrollContent);
  ScrollBox1->setWidgetResizable(false);
  StringGrid1 = Named(new QTableWidget(kGridRows, 2, scrollContent), "StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setColumnWidth(0, 70);
  StringGrid1->setColumnWidth(1, 600);
  Label6 = Named(new QLabel(Panel2), "Label6");
  Edit6 = Named(new QLineEdit(Panel2), "Edit6");

  // Keypad: five rows of keys and the two button groups.
  Panel3 = NewPanel(this, "Panel3");
  struct Key {
    const char* name;
    const char* caption;
  };
  // The keys are listed in the keypad's reading order, and LayoutKeypad places them by their
  // position in this list, so changing the order moves keys on screen.
  const Key keys[] = {
      {"Button1", "＋"},       {"Button2", "－"},       {"Button3", "×"},       {"Button4", "÷"},
      {"Button5", "√￣"},      {"Button6", "sin"},      {"Button7", "cos"},     {"Button8", "tan"},
      {"Button9", "ln"},       {"Button10", "exp"},     {"Button25", "arcsin"}, {"Button16", "arccos"},
      {"Button23", "arctan"},  {"Button11", "x^y"},     {"Button12", "∑"},      {"Button22", "arccot"},
      {"Button13", "清除"},    {"Button17", "〓"},      {"Button27", "查阅"},   {"Button14", "保 存"},
      {"Button18", "返 回"},
  };
  for (const Key& k : keys) {
    auto* b = Named(new QPushButton(QString::fromUtf8(k.caption), Panel3), k.name);
    KeypadKeys << b;
  }
  // The sixth key's object name becomes the lower-case "button6" so that it matches its entry in
  // the handler table below; without that entry the key would get no handler.
  KeypadKeys[5]->setObjectName(QStringLiteral("button6"));
  // Index 18 is the 查阅 key, Button27.
  KeypadKeys[19 - 1]->setToolTip(QStringLiteral("查阅计算记录"));
  AngleGroup = Named(new QGroupBox(Panel3), "AngleGroup");
  Button20 = Named(new QRadioButton(QStringLiteral("角度"), AngleGroup), "button20");
  Button24 = Named(new QRadioButton(QStringLiteral("弧度"), AngleGroup), "button24");
  ModeGroup = Named(new QGroupBox(Panel3), "ModeGroup");
  button15 = Named(new QRadioButton(QStringLiteral("公式"), ModeGroup), "button15");
  button19 = Named(new QRadioButton(QStringLiteral("自定义"), ModeGroup), "button19");
  Edit2 = Named(new QLineEdit(this), "Edit2");
  Edit3 = Named(new QLineEdit(this), "Edit3");
  Edit4 = Named(new QLineEdit(this), "Edit4");
  Edit5 = Named(new QLineEdit(this), "Edit5");
  RadioButton1 = Named(new QRadioButton(QStringLiteral("行"), this), "RadioButton1");
  RadioButton2 = Named(new QRadioButton(QStringLiteral("列"), this), "RadioButton2");
  // These edits and radio buttons are created but kept hidden.
  for (QWidget* hidden : std::initializer_list<QWidget*>{Edit2, Edit3, Edit4, Edit5, RadioButton1, RadioButton2})
    hidden->hide();
  connect(Button20, &QRadioButton::clicked, this, [this] { Button20Click(); });
  connect(Button24, &QRadioButton::clicked, this, [this] { Button24Click(); });
  connect(button15, &QRadioButton::clicked, this, [this] { button15Click(); });
  connect(button19, &QRadioButton::clicked, this, [this] { button19Click(); });
  const std::vector<std::pair<const char*, void (TjsForm1::*)()>> handlers = {
      {"Button1", &TjsForm1::Button1Click},   {"Button2", &TjsForm1::Button2Click},
      {"Button3", &TjsForm1::Button3Click},   {"Button4", &TjsForm1::Button4Click},
      {"Button5", &TjsForm1::Button5Click},   {"button6", &TjsForm1::Button6Click},
      {"Button7", &TjsForm1::Button7Click},   {"Button8", &TjsForm1::Button8Click},
      {"Button9", &TjsForm1::Button9Click},   {"Button10", &TjsForm1::Button10Click},
      {"Button11", &TjsForm1::Button11Click}, {"Button12", &TjsForm1::Button12Click},
      {"Button13", &TjsForm1::Button13Click}, {"Button16", &TjsForm1::Button16Click},
      {"Button17", &TjsForm1::Button17Click}, {"Button18", &TjsForm1::Button18Click},
      {"Button22", &TjsForm1::Button22Click}, {"Button23", &TjsForm1::Button23Click},
      {"Button25", &TjsForm1::Button25Click}, {"Button27", &TjsForm1::Button27Click},
      {"Button14", &TjsForm1::Button14Click}};
  // Handlers are matched to keys by object name, and each of the 21 key names has exactly one
  // entry. The member pointer is captured by value, so each connection still calls its own handler
  // after the table is gone.
  for (const auto& [name, handler] : handlers) {
    for (QPushButton* key : KeypadKeys)
      if (key->objectName() == QLatin1String(name))
        connect(key, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
  }
  connect(Button26, &QPushButton::clicked, this, [this] { Button26Click(); });
  connect(yltp, &QPushButton::clicked, this, [this] { yltpClick(); });
  BuildAuthoringControls();
  // Browsing.
  // A click anywhere in the tree acts on the node then selected.
  TreeView1->viewport()->installEventFilter(this);
  // Collapsing a branch is reported separately, because a click on an expander never reaches
  // TreeView1Click.
  connect(TreeView1, &QTreeView::collapsed, this, [this](const QModelIndex& node) { TreeView1Collapsed(node); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  connect(syEdit1, &QLineEdit::textChanged, this, [this] { syEdit1Change(); });
  connect(mhEdit1, &QLineEdit::textChanged, this, [this] { mhEdit1Change(); });
  connect(syListBox1, &QListWidget::itemClicked, this, [this] { syListBox1Click(); });
  connect(mhListBox1, &QListWidget::itemClicked, this, [this] { mhListBox1Click(); });
  // A line reached with the keyboard is chosen as a clicked one; a line
  // the index box locates is only selected.
  connect(syListBox1, &QListWidget::currentRowChanged, this, [this] {
    if (listKeyNavigation_) syListBox1Click();
  });
  connect(mhListBox1, &QListWidget::currentRowChanged, this, [this] {
    if (listKeyNavigation_) mhListBox1Click();
  });
  connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) { DBGrid1CellClick(i); });
  syListBox1->installEventFilter(this);
  mhListBox1->installEventFilter(this);
  Image1->installEventFilter(this);
  // The tab pages get their size from the tab widget rather than from LayoutWindow, so their
  // resize events are what trigger LayoutTabs.
  for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4}) page->installEventFilter(this);
}

// The library is loaded and its table opened by the session; here the
// window takes its first state and builds its tree.
void TjsForm1::FormCreate() {
  PageControl1->setCurrentWidget(TabSheet1);
  screen.SetVariableCell(0, 0, FormulaCaption());
  // The 角度 radio button starts from the evaluator's degree mode.
  Button20->setChecked(session_.evaluator.degreeMode);
  printerName = print::DefaultPrinterName();
  LayoutWindow();
  Label6->setText(text::ToQ(ResultLabelText(ResultLabel::kEnterNumber)));

  // The custom-formula entry panel over the data area, hidden.
  button19->setChecked(false);
  StringGrid2->setColumnCount(2);
  StringGrid2->setRowCount(3);
  const char* captions[] = {"公  式:", "公式名:", "图像文件名:"};
  // Column 0 holds the three captions. The values go in column 1, and the picture editor fills the
  // one in row 2.
  for (int r = 0; r < 3; ++r) CellItem(StringGrid2, 0, r)->setText(QString::fromUtf8(captions[r]));
  Panel6->hide();
  DBGrid1->hide();

  ShowDefaultPicture();
  BuildTree();
  if (ftupianWindow) ftupianWindow->setWindowTitle(QStringLiteral("Zentorix"));

  // The help tab and its picture.
  const fs::path about = session_.AboutPictureFile();
  QImage aboutImage;
  // A missing or unreadable about picture throws out of the constructor, and that throw also ends
  // ProgramWindows::Create.
  if (!aboutImage.load(QString::fromStdString(about.string()), "BMP"))
    throw std::runtime_error("无法读取图片 " + about.string());
  Image2->SetPicture(aboutImage);
  LayoutHelpTab();
}

void TjsForm1::ShowDefaultPicture() {
  // The default picture is stretched to fill the data area's image box.
  Image1->SetPicture(LoadWhPicture(session_.DefaultPictureFile()));
  Image1->SetStretch(true);
  Image1->show();
}

// The tree's nodes from the session's tree: node i for row i.
void TjsForm1::BuildTree() {
  const FormulaTree& tree = session_.Tree();
  const std::vector<jsnode>& rows = session_.Formulas().entries;
  TreeModel->clear();
  treeItems.clear();
  // Nodes are visited in index order, and a child is appended to treeItems[parent], so each parent
  // must come before its children in the session's tree. A negative parent makes a top-level node.
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    auto* item = new QStandardItem(text::ToQ(rows[i].name));
    item->setEditable(false);
    // The node's index is stored under Qt::UserRole so that a clicked item can be mapped back to
    // its row.
    item->setData(static_cast<int>(i), Qt::UserRole);
    item->setIcon(ImageList1[tree.nodes[i].image]);
    const int parent = tree.nodes[i].parent;
    if (parent >= 0)
      treeItems[parent]->appendRow(item);
    else
      TreeModel->appendRow(item);
    treeItems << item;
  }
  // A negative root index means the tree has no such branch, and the pointer stays null.
  customRoot = tree.customRoot >= 0 ? treeItems[tree.customRoot] : nullptr;
  combinationRoot = tree.combinationRoot >= 0 ? treeItems[tree.combinationRoot] : nullptr;
}

void TjsForm1::LayoutWindow() {
  const MainLayout L = ComputeLayout(width(), height());
  Place(Panel5, L.Panel5);
  PageControl1->setGeometry(0, 0, L.Panel5.width, L.Panel5.height);
  Place(Panel1, L.Panel1);
  Label7->setGeometry(0, 0, L.Panel1.width, L.Panel1.height);
  Place(Panel4, L.Panel4);
  Place(DBGrid1, L.DBGrid1);
  Place(Image1, L.Image1);
  Place(Panel6, L.Panel6);
  // The entry panel's controls are placed right after Panel6, because they take their size from
  // it.
  LayoutEntryPanel();
  Place(Panel7, L.Panel7);
  // Panel7 gets its geometry on every layout but is hidden each time.
  Panel7->hide();
  Place(Panel2, L.Panel2);
  Place(ScrollBox1, L.ScrollBox1);
  // The scroll content is made large enough to reach the grid's right and bottom edges, so the box
  // can scroll to all of it. SetVariableGridWidth then narrows it to the grid's final width.
  ScrollBox1->widget()->resize(std::max(0, L.StringGrid1.left + L.StringGrid1.width),
                               std::max(0, L.StringGrid1.top + L.StringGrid1.height));
  Place(StringGrid1, L.StringGrid1);
  SetVariableGridWidth(L.StringGrid1.width);
  Place(Label6, L.Label6);
  Place(Edit6, L.Edit6);
  Place(Panel3, L.Panel3);
  LayoutKeypad();

  LayoutTabs();
}

// The variable grid is at most as wide as its scroll box leaves it (the
// layout's width of the grid), so that the name column never scrolls out
// of view while values are typed: the value column gives up what the box
// lacks.
void TjsForm1::SetVariableGridWidth(int width) {
  const int room = std::max(0, ScrollBox1->width() - 24);
  // With a 400-pixel scroll box and a layout width of 500, room is 376 and the grid becomes 376
  // wide.
  const int w = std::min(width, room);
  StringGrid1->resize(w, StringGrid1->height());
  const int frame = 2 * StringGrid1->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a 1-pixel frame and a 17-pixel scroll bar, the value column gets 376 − 70 − 19 = 287. It
  // is always kept between 40 and 600.
  StringGrid1->setColumnWidth(1, std::clamp(w - 70 - frame, 40, 600));
  ScrollBox1->widget()->resize(StringGrid1->x() + w, ScrollBox1->widget()->height());
}

void TjsForm1::LayoutTabs() {
  // The layout is recomputed here because LayoutTabs also runs on its own, from the tab pages'
  // resize events.
  const MainLayout L = ComputeLayout(width(), height());
  // The tree takes its place inside the tab page, within the page's bounds.
  const QSize page = TabSheet1->size();
  // The tree is clipped to the page, so a layout larger than the tab never spills past it.
  TreeView1->setGeometry(L.TreeView1.left, L.TreeView1.top,
                         std::max(0, std::min(L.TreeView1.width, page.width() - L.TreeView1.left)),
                         std::max(0, std::min(L.TreeView1.height, page.height() - L.TreeView1.top)));
  // Index and fuzzy tabs: label, edit, label, list, one pixel apart.
  for (auto [tab, l1, edit, l2, list] :
       {std::tuple{TabSheet2, syLabel1, syEdit1, syLabel2, syListBox1},
        std::tuple{TabSheet3, mhLabel1, mhEdit1, mhLabel2, mhListBox1}}) {
    // Each control sits 2 pixels from the left and is 4 pixels narrower than the tab. The list
    // takes whatever height is left, never less than zero.
    const int w = std::max(0, tab->width() - 4);
    int top = 0;
    for (QWidget* c : {static_cast<QWidget*>(l1), static_cast<QWidget*>(edit), static_cast<QWidget*>(l2)}) {
      const int h = c->sizeHint().height();
      c->setGeometry(2, top, w, h);
      top += h + 1;
    }
    list->setGeometry(2, top, w, std::max(0, tab->height() - top));
  }
  LayoutHelpTab();
}

void TjsForm1::LayoutKeypad() {
  // u is a 26th of the panel's width and v a 21st of its height less 25. With a 260-by-235 panel
  // both are 10: the first key sits at (10, 10) and is 40 by 30, and the bottom row's keys sit at
  // top 170.
  const double u = Panel3->width() / 26.0;
  const double v = (Panel3->height() - 25) / 21.0;
  auto px = [](double x) { return static_cast<int>(x); };
  const int lefts[] = {1, 6, 11, 16, 21};
  // Row order of KeypadKeys: rows 1-3 full, row 4 from column 3, row 5 from
  // column 3.
  int k = 0;
  for (int row = 0; row < 5; ++row) {
    // Rows 3 and 4 start at column 2, which leaves their left part to the two button groups. The
    // loop therefore needs exactly 15 + 3 + 3 = 21 keys in KeypadKeys.
    for (int col = (row >= 3 ? 2 : 0); col < 5; ++col) {
      KeypadKeys[k++]->setGeometry(px(lefts[col] * u), px((1 + 4 * row) * v), px(4 * u), px(3 * v));
    }
  }
  // With v = 10 the groups start at 124 and 164, beside the keys at 130 and 170, and they span u
  // to 10u.
  AngleGroup->setGeometry(px(u), px(12 * v + 4), px(9 * u), px(3 * v));
  ModeGroup->setGeometry(px(u), px(16 * v + 4), px(9 * u), px(3 * v));
  const int bh = std::max(0, px(3 * v) - 4);
  // The second button starts at 5u - 2; when its caption needs more room
  // than the group has right of that, it starts further left, taking it
  // from the first button, so that no caption is cut.
  const auto placePair = [&](QRadioButton* first, QRadioButton* second, QGroupBox* group) {
    const int secondWidth = std::max(px(4 * u), second->sizeHint().width());
    // With u = 10 and a 90-pixel group, a 30-pixel first caption and a 50-pixel second caption
    // give secondWidth 50 and secondLeft max(34, min(48, 38)) = 38. The first button gets 34
    // pixels and the second 50.
    const int secondLeft =
        std::max(first->sizeHint().width() + 4, std::min(px(5 * u - 2), group->width() - 2 - secondWidth));
    first->setGeometry(2, 2, std::max(0, std::min(px(5 * u - 4), secondLeft - 4)), bh);
    second->setGeometry(secondLeft, 2, std::max(0, std::min(secondWidth, group->width() - 2 - secondLeft)), bh);
  };
  placePair(Button20, Button24, AngleGroup);
  placePair(button15, button19, ModeGroup);
}

void TjsForm1::LayoutHelpTab() {
  const int w = TabSheet4->width(), h = TabSheet4->height();
  const QSize bs = HelpButton->sizeHint();
  HelpButton->setGeometry(w - 10 - bs.width(), h - 10 - bs.height(), bs.width(), bs.height());
  // Text lines upward from the button, 20 pixels apart: support lines
  // first, then the design-unit lines.
  int top = HelpButton->y();
  // With the button at y 300, the support lines land at 280 and 260, the unit lines at 240 and
  // 220, and top ends at 220.
  QList<QLabel*> lines = HelpSupportLines;
  lines += HelpUnitLines;
  for (QLabel* l : lines) {
    top -= 20;
    l->setGeometry(10, top, std::max(0, w - 20), 18);
  }
  HelpTitle->setGeometry(0, 10, w, HelpTitle->sizeHint().height());
  const int picTop = HelpTitle->y() + HelpTitle->height() + 10;
  const QImage& pic = Image2->Picture();
  // The picture gets the height between the title and the highest text line, less a 10-pixel gap.
  int picHeight = std::max(0, top - 10 - picTop);
  int picWidth = HelpPictureWidth(picHeight, pic.width(), pic.height());
  if (picWidth > w) {
    // Too wide for the tab: as wide as the tab and as high as its
    // proportions give, never squeezed.
    picWidth = w;
    picHeight = static_cast<int>(static_cast<long long>(w) * pic.height() / pic.width());
  }
  Image2->setGeometry((w - picWidth) / 2, picTop, picWidth, picHeight);
}

bool TjsForm1::OnTreeExpander(const QPoint& at) const {
  const QModelIndex node = TreeView1->indexAt(at);
  if (!node.isValid() || !TreeModel->hasChildren(node)) return false;
  // The expander is the indentation-wide strip just left of the node's text rectangle. Nodes
  // without children have none, so a click there counts as a click on the node.
  const int textLeft = TreeView1->visualRect(node).left();
  return at.x() < textLeft && at.x() >= textLeft - TreeView1->indentation();
}

// A tree click is acted on in a zero-delay timer, after the tree view's own release handling has
// updated the selection. A key press in either list sets listKeyNavigation_ only until the event
// loop next runs, so only the row changes that press causes count as clicks.
bool TjsForm1::eventFilter(QObject* watched, QEvent* e) {
  // A click on a node's expander only opens or closes its branch; any
  // other click in the tree acts on the node then selected.
  if (e->type() == QEvent::MouseButtonRelease && watched == TreeView1->viewport() &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
      !OnTreeExpander(static_cast<QMouseEvent*>(e)->position().toPoint()))
    QTimer::singleShot(0, this, [this] { TreeView1Click(); });
  if (e->type() == QEvent::KeyPress && (watched == syListBox1 || watched == mhListBox1)) {
    listKeyNavigation_ = true;
    QTimer::singleShot(0, this, [this] { listKeyNavigation_ = false; });
  }
  if (e->type() == QEvent::FocusIn && watched == syListBox1) syListBox1Enter();
  if (e->type() == QEvent::FocusIn && watched == mhListBox1) mhListBox1Enter();
  if (e->type() == QEvent::MouseButtonDblClick && watched == Image1) {
    Image1DblClick();
    // Returning true consumes the double click, so the picture box never receives it.
    return true;
  }
  if (e->type() == QEvent::Resize &&
      (watched == TabSheet1 || watched == TabSheet2 || watched == TabSheet3 || watched == TabSheet4))
    LayoutTabs();
  return QWidget::eventFilter(watched, e);
}

void TjsForm1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TjsForm1::FormShow() {
  const ShowAnswer shown = session_.ShowWindow(ModeShown(), screen);
  // On the first show the window is reset to number mode, the entry panel and data grid are
  // hidden, and the default picture comes back.
  if (shown.first) {
    Edit6->setFocus();
    button15->setChecked(true);
    button15Click();
    Panel6->hide();
    DBGrid1->hide();
    ShowDefaultPicture();
    // The cast gives null while no enlarged-picture window is attached, and the step is then
    // skipped.
    if (auto* f = dynamic_cast<Tftupian*>(ftupianWindow)) f->Image1->SetStretch(true);
  }
  ShowInputSide(shown.side);
}

void TjsForm1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FormResize();
}

void TjsForm1::FormResize() {
  LayoutWindow();
  const InputSide side = session_.ResizeWindow(screen);
  // The degree radio button is set again from the evaluator after the session has handled the
  // resize.
  Button20->setChecked(session_.evaluator.degreeMode);
  ShowInputSide(side);
}

void TjsForm1::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

void TjsForm1::FormClose() { session_.CloseDataTable(); }

void TjsForm1::HelpButtonClick() {
  const std::vector<fs::path> documents = session_.HelpDocuments();
  // Documents are tried in the session's order, stopping at the first one the desktop opens. If
  // none opens, the session's own help page is shown in the page window, but only when such a page
  // exists and that window has been attached; otherwise the notice names the first document.
  for (const fs::path& d : documents)
    if (shell::OpenDocument(d)) return;
  // No program of the desktop takes the help: its page in the program's
  // own page window.
  if (const fs::path page = session_.HelpPage(); !page.empty() && Form2)
    return Form2->ShowPage(page, QStringLiteral("帮助"));
  ui::Notice(this, QStringLiteral("无法打开帮助文件：") + QString::fromStdString(documents.front().string()));
}

KeypadMode TjsForm1::ModeShown() const {
  // When both mode buttons are checked, the expression mode wins; when neither is checked, the
  // result is kNone.
  if (button19->isChecked()) return KeypadMode::kExpression;
  return button15->isChecked() ? KeypadMode::kNumber : KeypadMode::kNone;
}

// The label is read back from its shown text, so the text that ShowInputSide sets is the state
// ResultLabelOf decodes.
ResultLabel TjsForm1::LabelShown() const { return ResultLabelOf(text::FromQ(Label6->text())); }

void TjsForm1::ShowInputSide(const InputSide& side) {
  // Each part of the side is optional and applied only when it is set. kNone leaves both mode
  // buttons as they are.
  if (side.treeTab) PageControl1->setCurrentWidget(TabSheet1);
  if (side.resultReadOnly) Edit6->setReadOnly(*side.resultReadOnly);
  if (side.mode == KeypadMode::kNumber) {
    button15->setChecked(true);
    button19->setChecked(false);
  } else if (side.mode == KeypadMode::kExpression) {
    button19->setChecked(true);
    button15->setChecked(false);
  }
  if (side.focusResult) Edit6->setFocus();
  if (side.label) Label6->setText(text::ToQ(ResultLabelText(*side.label)));
}

void TjsForm1::button15Click() { ShowInputSide(session_.SelectNumberMode()); }

void TjsForm1::button19Click() { ShowInputSide(session_.SelectExpressionMode(screen)); }

// Finds a key by its shown caption; returns nullptr when no key has it.
QPushButton* TjsForm1::Key(const QString& caption) const {
  for (QPushButton* k : KeypadKeys)
    if (k->text() == caption) return k;
  return nullptr;
}

void TjsForm1::KeyClick(int key) {
  session_.PressKey(key, ModeShown(), screen);
  // Focus goes back to the result field after each key, so typing continues there.
  Edit6->setFocus();
}

void TjsForm1::Button17Click() {
  const EqualsAnswer answer = session_.PressEquals(ModeShown(), LabelShown(), screen);
  // The side is applied before a failure is rethrown, so the screen shows the session's state even
  // when evaluation fails.
  ShowInputSide(answer.side);
  if (answer.failure) throw *answer.failure;
}

void TjsForm1::Button13Click() { ShowInputSide(session_.Clear(ModeShown(), screen)); }

void TjsForm1::Button18Click() { close(); }

void TjsForm1::Button27Click() { ShowModalCentred(frmhis); }

void TjsForm1::Button20Click() { session_.SetDegreeMode(true); }
void TjsForm1::Button24Click() { session_.SetDegreeMode(false); }

void ShowAlreadyRunning() {
  ui::MessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("Zentorix已经打开。"), ui::Buttons::Ok,
                 ui::Icon::Information);
}

// ---------------------------------------------------------------- start-up

ProgramWindows ProgramWindows::Create(const fs::path& appFolder) {
  ProgramWindows w;
  // The main window is built first. If its constructor throws, Create ends before any other window
  // exists.
  w.jsForm1 = std::make_unique<TjsForm1>(appFolder);
  QWidget* main = w.jsForm1.get();
  TjsForm1* f = w.jsForm1.get();
  // Each window gets the main window as its parent, so Qt deletes them together with it. main and
  // f are the same object, typed as each constructor needs.
  w.others = {new Tfrmshowbmp(main), new Tfrmpreview(main), new Tfrmgraphic(main),
              new Tfrmhis(main),     new Tfrmdetail(main),  new TPtForm(main),
              new TForm2(w.jsForm1.get()), new Tfzhgssj(f),    new Tmemo(f),
              new Tloadpicture(f), new Tfzhgs(f),     new Tftupian(main),
              new Tfyhzdy(w.jsForm1.get()), new Tf_xgtp(f),     new Tf_xgb(f),
              new Tf_xgbzh(f),    new Tfrmmemo(main)};
  for (QWidget* other : w.others) {
    const QString name = other->objectName();
    // Windows of known types are found with dynamic_cast; the others are found only by object name
    // and then cast to QDialog.
    if (auto* t = dynamic_cast<Tftupian*>(other)) {
      f->ftupianWindow = t;
      t->setWindowTitle(QStringLiteral("Zentorix"));
      // The enlarged window starts with the main window's current picture. Later activations
      // reload the picture through pictureFile, whose lambda keeps the main window's pointer; the
      // main window outlives its child.
      t->Image1->SetPicture(f->Image1->Picture());
      t->Image1->SetStretch(true);
      t->pictureFile = [f] { return f->Session().CurrentPictureFile(); };
    }
    if (auto* t = dynamic_cast<TForm2*>(other)) f->Form2 = t;
    if (auto* t = dynamic_cast<Tfrmgraphic*>(other)) f->frmgraphic = t;
    if (auto* t = dynamic_cast<Tfrmshowbmp*>(other)) f->frmshowbmp = t;
    if (auto* t = dynamic_cast<Tfrmmemo*>(other)) f->frmmemo = t;
    if (name == QLatin1String("fzhgs")) f->fzhgs = static_cast<QDialog*>(other);
    if (name == QLatin1String("fzhgssj")) f->fzhgssj = static_cast<QDialog*>(other);
    if (name == QLatin1String("frmhis")) f->frmhis = static_cast<QDialog*>(other);
    if (name == QLatin1String("fyhzdy")) f->fyhzdy = static_cast<QDialog*>(other);
    if (name == QLatin1String("f_xgb")) f->f_xgb = static_cast<QDialog*>(other);
  }
  // The step editors of the designer and of the change window.
  auto find = [&](const char* name) {
    // Returns the first window with that object name, or null when there is none.
    for (QWidget* other : w.others)
      if (other->objectName() == QLatin1String(name)) return other;
    return static_cast<QWidget*>(nullptr);
  };
  // The designer, fzhgssj, takes loadpicture and memo as its editors. The change window, f_xgb,
  // takes f_xgtp and f_xgbzh. A window that is missing or of another type gives null and is
  // skipped.
  if (auto* designer = dynamic_cast<StepGridWindow*>(find("fzhgssj"))) {
    designer->pictureEditor = dynamic_cast<StepPictureEditor*>(find("loadpicture"));
    designer->remarkEditor = dynamic_cast<StepRemarkEditor*>(find("memo"));
  }
  if (auto* change = dynamic_cast<StepGridWindow*>(find("f_xgb"))) {
    change->pictureEditor = dynamic_cast<StepPictureEditor*>(find("f_xgtp"));
    change->remarkEditor = dynamic_cast<StepRemarkEditor*>(find("f_xgbzh"));
  }
  for (const char* owner : {"fzhgssj", "f_xgb"}) {
    auto* grid = dynamic_cast<StepGridWindow*>(find(owner));
    if (!grid) continue;
    // These back links let each editor reach the step grid it edits.
    if (grid->pictureEditor) grid->pictureEditor->grid = grid;
    if (grid->remarkEditor) grid->remarkEditor->grid = grid;
  }
  AttachWindowKeys(w.others);
  return w;
}

}  // namespace calvex
