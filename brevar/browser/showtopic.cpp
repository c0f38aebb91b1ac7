// The main window's display of a topic: ShowTopic with every display kind,
// the data grid DBview over CDTable with its record picture, the page view
// and the lower picture pages. The rules come from topic.h; this file
// applies them to the controls.
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSignalBlocker>
#include <functional>
#include <stdexcept>

#include "files/files.h"
#include "mainform.h"
#include "shell/shell.h"
#include "text/qtext.h"
#include "tables.h"
#include "text/text.h"
#include "topic.h"
#include "ui/ui.h"

#ifndef BREVAR_SECOND_EDITION
#define BREVAR_SECOND_EDITION 0
#endif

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

// Height of the content panel above the record picture.
constexpr int kRecordPictureGridHeight = 400;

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

  BackupFile1.ProcessMessages = [] { QCoreApplication::processEvents(); };
  BackupFile1.ShowErrorMessage = [](const std::string& message) { ui::ShowError(QString::fromStdString(message)); };
}

void TfrmMain::PageControl1Change() {
  const QSignalBlocker block(PageControl1);
  if (PageControl1->tabText(0).isEmpty()) PageControl1->setCurrentIndex(1);
  if (PageControl1->tabText(1).isEmpty()) PageControl1->setCurrentIndex(0);
}

void TfrmMain::ShowRecordPicture() {
  if (dbImageField_ < 0 || !CDTable) {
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
  PageControl->setEnabled(false);
  struct Reenable {
    QWidget* w;
    ~Reenable() { w->setEnabled(true); }
  } reenable{PageControl};
  const std::filesystem::path& app = appFolder_;

  // 1
  topic.WebPageShown = false;
  topic.DataTableShown = false;
  SetContentPanelHeight(0);
  Pan_M->setVisible(true);
  Pan_fz->setVisible(true);
  Pan_pic->setVisible(true);

  // 2: the lower panel.
  splitKeeper_->setProperty("pending", false);
  const bool hasNote = !topic::BlankText(text::FromQ(DBMemo1->toPlainText()));
  const topic::LowerPanel lower = topic::LowerPanelLayout(!topic.TopicPicture.empty(), hasNote);
  Pan_M->setVisible(lower.panelShown);
  Pan_fz->setVisible(lower.noteShown);
  Pan_pic->setVisible(lower.pictureShown);
  if (lower.split) SplitLowerPanel();

  // 3
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setTabText(0, QString());
    PageControl1->setTabText(1, QString());
  }
  Image1->hide();
  DBImage1->hide();

  // 4: the attached picture.
  if (!topic.TopicPicture.empty()) {
    const std::optional<std::filesystem::path> file =
        topic::AttachedPictureFile(BackupFile1, app, topic.TopicKey, topic.TopicPicture);
    if (file) {
      const QSignalBlocker block(PageControl1);
      PageControl1->setTabText(0, U("附图"));
      PageControl1->setCurrentIndex(0);
      Image1->show();
      Image1->setPixmap(LoadPicture(*file));
      files::EmptyFolderFiles(topic::TempFolder(app));
    } else {
      Image1->hide();
    }
  }

  // 5
  topic.TopicPicture.clear();
  Image1->setAlignment(Qt::AlignCenter);
  {
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentIndex(0);
  }

  // 6
  Pan_web->hide();
  Pan_foot->hide();
  img_cover->hide();
  DBview->hide();
  imgPic->hide();
  tblView.Close();
  dbImageField_ = -1;
  DBImage1->clear();

  // 7
  switch (kind) {
    case topic::kCover: ShowCoverPage(); break;
    case topic::kDataTable: ShowDataTable(); break;
    case topic::kWebPage: ShowWebPage(); break;
    case topic::kPicture: ShowPicture(); break;
    default:
      if (topic::IsProgramKind(kind, BREVAR_SECOND_EDITION)) StartTopicProgram(kind);
      break;
  }

  // 8
  topic.TopicPicture.clear();
}

void TfrmMain::ShowCoverPage() {
  TitleBarOn();
  Pan_M->setVisible(false);
  Pan_foot->setVisible(true);
  img_cover->setVisible(true);
  coverFile_ = catalog::CoverPicture(appFolder_, topic, [this](const std::string& key) {
    return catalog::BookCoverName(dbFolder_, key);
  });
  QPixmap pic;
  if (!pic.load(PathQ(coverFile_), "BMP"))
    throw std::runtime_error("Cannot open file \"" + coverFile_.string() + "\"");
  img_cover->setPixmap(pic);
}

void TfrmMain::ShowDataTable() {
  Pan_web->hide();
  DBview->show();
  DBview->setEnabled(true);
  topic.DataTableShown = true;
  TitleBarOn();
  if (topic.TopicTable.empty()) return;
  try {
    const std::filesystem::path& app = appFolder_;
    const std::optional<topic::TableSource> source =
        topic::DataTableSource(BackupFile1, app, topic.TopicKey, topic.TopicTable);
    if (!source) return;

    // 4-5: a fresh in-memory copy replaces the previous one.
    tblView.Close();
    tblView.Open(source->folder, source->name);
    std::unique_ptr<dataset::MemoryTable> table = topic::CopyToMemoryTable(tblView);
    tblView.Close();
    dstblView->setTable(table.get());
    CDTable = std::move(table);
    for (int c = 0; c < dstblView->columnCount(); ++c) DBview->setColumnHidden(c, false);

    // 6
    files::EmptyFolderFiles(topic::TempFolder(app));

    // 7: the first picture field leaves the grid and is shown on "记录图".
    const int graphic = topic::FirstGraphicField(*CDTable);
    if (graphic >= 0) {
      CDTable->field(graphic).visible = false;
      DBview->setColumnHidden(graphic, true);
      SetContentPanelHeight(kRecordPictureGridHeight);
      Pan_M->setVisible(true);
      const bool hasNote = !topic::BlankText(text::FromQ(DBMemo1->toPlainText()));
      Pan_fz->setVisible(hasNote);
      Pan_pic->setVisible(true);
      if (hasNote) SplitLowerPanel();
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

    // 8: column widths in characters of the grid font.
    const int charWidth = std::max(1, QFontMetrics(DBview->font()).averageCharWidth());
    const std::vector<int> widths = topic::ColumnWidths(*CDTable);
    for (size_t c = 0; c < widths.size(); ++c)
      DBview->setColumnWidth(static_cast<int>(c), widths[c] * charWidth + 6);

    // 9: column titles, line i for column i.
    const std::optional<topic::TitleFileResult> titles =
        topic::RestoreTitleFile(BackupFile1, app, topic.TopicKey, topic.TopicTable);
    if (titles) {
      for (size_t i = 0; i < titles->lines.size(); ++i) {
        if (static_cast<int>(i) >= dstblView->columnCount())
          throw topic::SurplusTitleLine("more title lines than columns");
        dstblView->setTitle(static_cast<int>(i), text::ToQ(titles->lines[i]));
      }
      std::error_code ec;
      std::filesystem::remove(titles->file, ec);
    }
    DBviewHeader->updateGeometry();
    DBviewHeader->viewport()->update();
    DBview->updateGeometry();
  } catch (const std::exception&) {
    // Any failure of the table ends its display without a message.
    tblView.Close();
    DBviewHeader->updateGeometry();
    DBviewHeader->viewport()->update();
  }
}

void TfrmMain::ShowWebPage() {
  TitleBarOn();
  Pan_web->setVisible(true);
  DBview->hide();
  WebBrowser->setVisible(true);
  topic.WebPageShown = true;
  const std::string page = topic::PageName(topic.TopicTable);
  files::CheckSafeName(page);
  const std::optional<std::filesystem::path> file = topic::PageFile(BackupFile1, appFolder_, topic.TopicKey, page);
  if (file) WebBrowser->Navigate(PathQ(*file));
  topic.TopicTable.clear();
}

void TfrmMain::ShowPicture() {
  TitleBarOn();
  imgPic->hide();
  imgPic->move(0, 0);
  const std::optional<std::filesystem::path> file =
      topic::TopicPictureFile(BackupFile1, appFolder_, topic.TopicKey, topic.TopicTable);
  if (file) {
    imgPic->show();
    imgPic->raise();
    QPixmap pm;
    if (pm.load(PathQ(*file))) imgPic->setPixmap(pm);
    else imgPic->clear();  // a picture that does not load stays empty
    imgPic->adjustSize();
  }
  files::EmptyFolderFiles(topic::TempFolder(appFolder_));
}

void TfrmMain::StartTopicProgram(int kind) {
  SetContentPanelHeight(0);
  CoverLayout();
  const std::optional<topic::ProgramStart> start =
      topic::ProgramFor(kind, topic, appFolder_, BREVAR_SECOND_EDITION);
  if (!start) return;
  lastProgramStart_ = *start;
  bool started = false;
  try {
    started = !start->program.empty() && shell::StartProgram(start->program, start->workingFolder);
  } catch (const std::exception&) {
    started = false;
  }
  if (!started && start->reportFailure) ui::Warning(this, U("本程序没有安装，请安装后再运行"));
}
