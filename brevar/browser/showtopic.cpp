// The main window's display of a topic: ShowTopic with every display kind,
// the data grid DBview over the session's CDTable with its record picture,
// the page view and the lower picture pages. The session takes each step's
// decisions and extracts the content; this file shows its answers on the
// controls.
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSignalBlocker>
#include <functional>
#include <stdexcept>

#include "brevar/browser/mainform.h"
#include "platform/shell/shell.h"
#include "platform/text/qtext.h"
#include "brevar/browser/topic.h"
#include "platform/ui/ui.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString PathQ(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Loads a picture file; a file that does not decode raises the error that
// the caller shows.
QPixmap LoadPicture(const std::filesystem::path& file) {
  QPixmap pm;
  if (!pm.load(PathQ(file)))
    throw std::runtime_error("Invalid picture file \"" + file.filename().string() + "\"");
  return pm;
}

// Re-applies the half-and-half split of the lower panel when the splitter
// is resized while a split is pending (property "pending").
class SplitKeeper : public QObject {
 public:
  SplitKeeper(QObject* parent, std::function<void()> apply) : QObject(parent), apply_(std::move(apply)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if ((e->type() == QEvent::Resize || e->type() == QEvent::Show) && property("pending").toBool()) apply_();
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> apply_;
};

}  // namespace

void TfrmMain::BuildTopicDisplay() {
  dstblView = new dataset::TableModel(this);
  dstblView->setObjectName("dstblView");
  DBviewHeader = new dataset::MultiLevelHeaderView(DBview);
  DBviewHeader->setObjectName("DBviewHeader");
  DBview->setHorizontalHeader(DBviewHeader);
  DBview->setModel(dstblView);
  DBview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBview->setSelectionMode(QAbstractItemView::SingleSelection);
  DBview->verticalHeader()->setDefaultSectionSize(QFontMetrics(DBview->font()).height() + 6);
  connect(DBview->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { ShowRecordPicture(); });

  WebBrowser = new web::PageView(Pan_web);
  WebBrowser->setObjectName("WebBrowser");
  Pan_web->layout()->addWidget(WebBrowser);

  // The picture of a picture topic sizes itself and sits at the top left of
  // the content panel, where it can be dragged; it is not laid out.
  Pan_Dat->layout()->removeWidget(imgPic);
  imgPic->setScaledContents(false);

  splitKeeper_ = new SplitKeeper(this, [this] { ApplyLowerSplit(); });
  Splitter3->installEventFilter(splitKeeper_);
  Pan_Dat->installEventFilter(splitKeeper_);
  connect(Splitter3, &QSplitter::splitterMoved, this, [this] { splitKeeper_->setProperty("pending", false); });

  // The lower pictures are shown unscaled and centred in their page; a
  // large picture is cut at the page's edges instead of widening the page.
  for (QLabel* l : {Image1, DBImage1}) {
    l->setScaledContents(false);
    l->setMinimumSize(1, 1);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this](int) { ui::Guarded([this] { PageControl1Change(); }); });

  store::TBackupFile& reader = session_.BackupFile1();
  reader.ProcessMessages = [] { QCoreApplication::processEvents(); };
  reader.ShowErrorMessage = [](const std::string& message) { ui::ShowError(QString::fromStdString(message)); };
  session_.StartProgram = [](const std::filesystem::path& program, const std::filesystem::path& folder) {
    return shell::StartProgram(program, folder);
  };
  session_.OpenDocument = [](const std::filesystem::path& document) { return shell::OpenDocument(document); };
}

void TfrmMain::PageControl1Change() {
  const QSignalBlocker block(PageControl1);
  if (PageControl1->tabText(0).isEmpty()) PageControl1->setCurrentIndex(1);
  if (PageControl1->tabText(1).isEmpty()) PageControl1->setCurrentIndex(0);
}

void TfrmMain::ShowRecordPicture() {
  if (dbImageField_ < 0 || !session_.CDTable()) {
    DBImage1->clear();
    return;
  }
  const int row = DBview->currentIndex().isValid() ? DBview->currentIndex().row() : -1;
  QPixmap pm;
  if (row >= 0 && row < dstblView->rowCount()) pm.loadFromData(dstblView->blob(row, dbImageField_));
  if (!pm.isNull() && DBImage1->width() > 0 && DBImage1->height() > 0 &&
      (pm.width() > DBImage1->width() || pm.height() > DBImage1->height()))
    pm = pm.scaled(DBImage1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  DBImage1->setPixmap(pm);
}

void TfrmMain::SetContentPanelHeight(int height) {
  auto* box = qobject_cast<QBoxLayout*>(Pan_Dat->parentWidget()->layout());
  if (height > 0) {
    // The content panel keeps the top; the note and pictures fill the rest.
    Pan_Dat->setFixedHeight(height);
    Pan_M->setMinimumHeight(150);
    Pan_M->setMaximumHeight(QWIDGETSIZE_MAX);
    if (box) {
      box->setStretchFactor(Pan_Dat, 0);
      box->setStretchFactor(Pan_M, 1);
    }
  } else {
    Pan_Dat->setMinimumHeight(0);
    Pan_Dat->setMaximumHeight(QWIDGETSIZE_MAX);
    Pan_M->setFixedHeight(150);
    if (box) {
      box->setStretchFactor(Pan_Dat, 1);
      box->setStretchFactor(Pan_M, 0);
    }
  }
}

void TfrmMain::ApplyLowerSplit() {
  // The splitter spans the content panel's width.
  const int half = Pan_Dat->width() / 2;
  Splitter3->setSizes({half, std::max(1, Pan_Dat->width() - half)});
}

void TfrmMain::SplitLowerPanel() {
  // Panels just shown are laid out later: the split is applied now and
  // again whenever the splitter gets its size, until the user moves it or
  // the next topic is shown.
  splitKeeper_->setProperty("pending", true);
  ApplyLowerSplit();
}

void TfrmMain::ShowTopic(int kind) {
  // The archive reader lets the user interface run between blocks: no second
  // selection may start meanwhile.
  PageControl->setEnabled(false);
  struct Reenable {
    QWidget* w;
    ~Reenable() { w->setEnabled(true); }
  } reenable{PageControl};

  ShowLowerPanel(session_.BeginTopic(text::FromQ(DBMemo1->toPlainText())));
  ShowAttachedPicture();
  const brevar::Content content = session_.PrepareContent(kind);
  HideContent();
  switch (content) {
    case brevar::Content::Cover: ShowCoverPage(); break;
    case brevar::Content::DataTable: ShowDataTable(); break;
    case brevar::Content::WebPage: ShowWebPage(); break;
    case brevar::Content::Picture: ShowPicture(); break;
    case brevar::Content::Program: StartTopicProgram(kind); break;
    case brevar::Content::NoteOnly: break;
  }
}

void TfrmMain::ShowLowerPanel(const topic::LowerPanel& lower) {
  SetContentPanelHeight(0);
  splitKeeper_->setProperty("pending", false);
  Pan_M->setVisible(lower.panelShown);
  Pan_fz->setVisible(lower.noteShown);
  Pan_pic->setVisible(lower.pictureShown);
  if (lower.split) SplitLowerPanel();
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setTabText(0, QString());
    PageControl1->setTabText(1, QString());
  }
  Image1->hide();
  DBImage1->hide();
}

void TfrmMain::ShowAttachedPicture() {
  if (const std::optional<std::filesystem::path> file = session_.ExtractAttachedPicture()) {
    {
      const QSignalBlocker block(PageControl1);
      PageControl1->setTabText(0, U("附图"));
      PageControl1->setCurrentIndex(0);
    }
    Image1->show();
    Image1->setPixmap(LoadPicture(*file));
    session_.AttachedPictureShown();
  }
  Image1->setAlignment(Qt::AlignCenter);
  const QSignalBlocker block(PageControl1);
  PageControl1->setCurrentIndex(0);
}

void TfrmMain::HideContent() {
  Pan_web->hide();
  Pan_foot->hide();
  img_cover->hide();
  DBview->hide();
  imgPic->hide();
  dbImageField_ = -1;
  DBImage1->clear();
}

void TfrmMain::ShowCoverPage() {
  TitleBarOn();
  Pan_M->setVisible(false);
  Pan_foot->setVisible(true);
  img_cover->setVisible(true);
  const std::filesystem::path file = session_.CoverPicture();
  QPixmap pic;
  if (!pic.load(PathQ(file), "BMP")) throw std::runtime_error("Cannot open file \"" + file.string() + "\"");
  img_cover->setPixmap(pic);
}

void TfrmMain::ShowDataTable() {
  Pan_web->hide();
  DBview->show();
  DBview->setEnabled(true);
  TitleBarOn();
  const brevar::DataTableView view = session_.OpenDataTable(text::FromQ(DBMemo1->toPlainText()));
  if (view.replaced) {
    dstblView->setTable(session_.CDTable());
    for (int c = 0; c < dstblView->columnCount(); ++c) DBview->setColumnHidden(c, false);

    const int graphic = view.recordPictureField;
    if (graphic >= 0) {
      DBview->setColumnHidden(graphic, true);
      SetContentPanelHeight(view.contentPanelHeight);
      const topic::LowerPanel& lower = view.recordPictureLayout;
      Pan_M->setVisible(lower.panelShown);
      Pan_fz->setVisible(lower.noteShown);
      Pan_pic->setVisible(lower.pictureShown);
      if (lower.split) SplitLowerPanel();
      const QSignalBlocker block(PageControl1);
      PageControl1->setTabText(1, U("记录图"));
      DBImage1->show();
      PageControl1->setCurrentIndex(1);
      dbImageField_ = graphic;
    }
    if (dstblView->rowCount() > 0) {
      const int first = graphic == 0 && dstblView->columnCount() > 1 ? 1 : 0;
      DBview->setCurrentIndex(dstblView->index(0, first));
    }
    ShowRecordPicture();

    // Widths in characters of the grid font.
    const int charWidth = std::max(1, QFontMetrics(DBview->font()).averageCharWidth());
    for (size_t c = 0; c < view.columnWidths.size(); ++c)
      DBview->setColumnWidth(static_cast<int>(c), view.columnWidths[c] * charWidth + 6);
    for (size_t i = 0; i < view.titles.size(); ++i) dstblView->setTitle(static_cast<int>(i), text::ToQ(view.titles[i]));
  }
  DBviewHeader->updateGeometry();
  DBviewHeader->viewport()->update();
  DBview->updateGeometry();
}

void TfrmMain::ShowWebPage() {
  TitleBarOn();
  Pan_web->setVisible(true);
  DBview->hide();
  WebBrowser->setVisible(true);
  if (const std::optional<std::filesystem::path> file = session_.OpenWebPage()) WebBrowser->Navigate(PathQ(*file));
}

void TfrmMain::ShowPicture() {
  TitleBarOn();
  imgPic->hide();
  imgPic->move(0, 0);
  if (const std::optional<std::string> bytes = session_.ExtractTopicPicture()) {
    imgPic->show();
    imgPic->raise();
    QPixmap pm;
    if (pm.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size())))
      imgPic->setPixmap(pm);
    else
      imgPic->clear();  // a picture that does not load stays empty
    imgPic->adjustSize();
  }
}

void TfrmMain::StartTopicProgram(int kind) {
  SetContentPanelHeight(0);
  CoverLayout();
  Say(session_.StartTopicProgram(kind).message);
}
