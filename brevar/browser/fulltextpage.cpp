// The navigator's page "全文" (fulltextpage.h) and the main window's
// handling of a click on one of its results.
#include "brevar/browser/fulltextpage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "brevar/browser/mainform.h"
#include "platform/ui/ui.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
// Builds the QString from the string's size rather than looking for a terminator, so the whole
// std::string is taken as it is.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// paint and sizeHint each build this document anew from the same option and HTML, so the height a
// row is given matches what is drawn. The text width is at least 40 pixels even when the row's
// rectangle is narrower.
std::unique_ptr<QTextDocument> RowDocument(const QStyleOptionViewItem& option, const QModelIndex& index) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDefaultFont(option.font);
  doc->setDocumentMargin(3);
  doc->setHtml(index.data(FullTextResultModel::kHtmlRole).toString());
  doc->setTextWidth(std::max(40, option.rect.width()));
  return doc;
}

}  // namespace

// --- Results ------------------------------------------------------------------

FullTextResultModel::FullTextResultModel(brevar::BrowserSession& session, QObject* parent)
    : QAbstractListModel(parent), session_(session) {}

// Resetting the model drops every cached snippet: snippets_ gets one unread slot for each new hit,
// so rows of an earlier search never show their old text.
void FullTextResultModel::SetResults(fulltext::Results results, const QString& query) {
  beginResetModel();
  results_ = std::move(results);
  query_ = query;
  snippets_.assign(results_.hits.size(), std::nullopt);
  endResetModel();
}

// An empty result list with an empty query; rowCount becomes 0.
void FullTextResultModel::Clear() { SetResults({}, QString()); }

// Out-of-range rows give nullptr, including -1 from an invalid index, so data() and the click
// handler can pass any index.
const fulltext::Hit* FullTextResultModel::hit(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= results_.hits.size()) return nullptr;
  return &results_.hits[static_cast<std::size_t>(row)];
}

int FullTextResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(results_.hits.size());
}

// The display role gives the topic's name and the tool tip its book; only kHtmlRole reads the
// snippet.
QVariant FullTextResultModel::data(const QModelIndex& index, int role) const {
  const fulltext::Hit* h = hit(index.row());
  if (!h) return {};
  if (role == Qt::DisplayRole) return FromUtf8(h->name);
  if (role == Qt::ToolTipRole) return FromUtf8(h->bookName);
  if (role != kHtmlRole) return {};
  // Two levels of optional: an empty outer one means the snippet has not been read yet, and an
  // empty inner one means the read failed. Each row's snippet is asked of the session at most
  // once.
  auto& cached = snippets_[static_cast<std::size_t>(index.row())];
  if (!cached) {
    try {
      cached = session_.FullTextSnippet(*h, query_.toStdString());
    } catch (const std::exception&) {
      // The failure is cached as well, so a row that cannot be read is not tried again at each
      // paint.
      cached = std::optional<fulltext::Snippet>();  // the row shows without its text
    }
  }
  // Name and book are HTML-escaped, so markup characters in them show as text.
  QString html = "<b>" + FromUtf8(h->name).toHtmlEscaped() + "</b>&nbsp;&nbsp;<span style=\"color:#707070\">" +
                 FromUtf8(h->bookName).toHtmlEscaped() + "</span>";
  // The second line, with the match highlighted between its before and after text, appears only
  // when the snippet was read.
  if (*cached) {
    const fulltext::Snippet& s = **cached;
    html += "<br><span style=\"color:#303030\">" + FromUtf8(s.before).toHtmlEscaped() +
            "<span style=\"background-color:#ffe060;color:#c00000\">" + FromUtf8(s.match).toHtmlEscaped() +
            "</span>" + FromUtf8(s.after).toHtmlEscaped() + "</span>";
  }
  return html;
}

// The style draws the row's background, selection and focus with the text cleared, so it does not
// also draw the plain name; the rich text is then drawn over it.
void FullTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  opt.text.clear();
  // The row's text keeps its own colours (grey book, marked hit), so a
  // chosen row is marked in a light colour they stay readable on.
  if (opt.state & QStyle::State_Selected) opt.palette.setColor(QPalette::Highlight, QColor(0xcc, 0xe4, 0xf7));
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
  // Built from the original option, the same one sizeHint uses, so the layout widths agree.
  const std::unique_ptr<QTextDocument> doc = RowDocument(option, index);
  painter->save();
  // The document is laid out from (0,0), so the painter is moved to the row's corner and clipped
  // to the row's size.
  painter->translate(option.rect.topLeft());
  painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
  QAbstractTextDocumentLayout::PaintContext ctx;
  doc->documentLayout()->draw(painter, ctx);
  painter->restore();
}

QSize FullTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const std::unique_ptr<QTextDocument> doc = RowDocument(option, index);
  // Two pixels are added to the height as a gap between rows.
  return {static_cast<int>(doc->idealWidth()), static_cast<int>(doc->size().height()) + 2};
}

// --- The page -------------------------------------------------------------------

TFullTextPage::TFullTextPage(brevar::BrowserSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 6, 4, 4);
  Label_fulltext = new QLabel(U("请键入要在全文中查找的文字："), this);
  Label_fulltext->setObjectName("Label_fulltext");
  E_fulltext = new QLineEdit(this);
  E_fulltext->setObjectName("E_fulltext");
  E_fulltext->setClearButtonEnabled(true);
  auto* bar = new QHBoxLayout;
  ProgressBar_fulltext = new QProgressBar(this);
  ProgressBar_fulltext->setObjectName("ProgressBar_fulltext");
  ProgressBar_fulltext->setFormat(U("正在建立全文索引 %p%"));
  ProgressBar_fulltext->setTextVisible(true);
  Btn_fulltextCancel = new QPushButton(U("取消"), this);
  Btn_fulltextCancel->setObjectName("Btn_fulltextCancel");
  bar->addWidget(ProgressBar_fulltext, 1);
  bar->addWidget(Btn_fulltextCancel);
  Label_fulltextCount = new QLabel(this);
  Label_fulltextCount->setObjectName("Label_fulltextCount");
  Label_fulltextCount->setWordWrap(true);
  LV_fulltext = new QListView(this);
  LV_fulltext->setObjectName("LV_fulltext");
  LV_fulltext->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV_fulltext->setUniformItemSizes(false);
  LV_fulltext->setWordWrap(true);
  LV_fulltext->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  LV_fulltext->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  dsFullText = new FullTextResultModel(session_, this);
  LV_fulltext->setModel(dsFullText);
  LV_fulltext->setItemDelegate(new FullTextDelegate(LV_fulltext));
  v->addWidget(Label_fulltext);
  v->addWidget(E_fulltext);
  v->addLayout(bar);
  v->addWidget(Label_fulltextCount);
  v->addWidget(LV_fulltext, 1);
  // The bar and the button show only once the worker reports progress (ShowProgress) and hide
  // again in BuildEnded.
  ProgressBar_fulltext->hide();
  Btn_fulltextCancel->hide();

  // Every textChanged restarts this single-shot timer, so the search runs 250 ms after the last
  // key and not once for each key.
  Timer_fulltext = new QTimer(this);
  Timer_fulltext->setObjectName("Timer_fulltext");
  Timer_fulltext->setSingleShot(true);
  Timer_fulltext->setInterval(kPauseMs);
  connect(E_fulltext, &QLineEdit::textChanged, this, [this] { E_fulltextChange(); });
  connect(Timer_fulltext, &QTimer::timeout, this, [this] { ui::Guarded([this] { Timer_fulltextTimer(); }); });
  connect(Btn_fulltextCancel, &QPushButton::clicked, this, [this] { Btn_fulltextCancelClick(); });
  // The query sent is the one the list was found with, not what the box holds now.
  connect(LV_fulltext, &QListView::clicked, this, [this](const QModelIndex& i) {
    if (const fulltext::Hit* h = dsFullText->hit(i.row())) emit hitChosen(*h, dsFullText->query());
  });
}

// The worker captures this, so it is asked to stop and joined before the page's members go away.
TFullTextPage::~TFullTextPage() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

// After the join, the queued ShowProgress and BuildEnded calls posted to this page are delivered
// at once, so the page shows the ended build when this returns. BuildEnded's own join then finds
// nothing left to join.
void TFullTextPage::WaitForIndex() {
  if (worker_.joinable()) worker_.join();
  QCoreApplication::sendPostedEvents(this);
}

void TFullTextPage::E_fulltextChange() { Timer_fulltext->start(); }

void TFullTextPage::Timer_fulltextTimer() { Search(); }

// Only the flag is set; the worker sees it through BuildIndex. The button is disabled so it cannot
// be pressed again, and it hides when BuildEnded arrives.
void TFullTextPage::Btn_fulltextCancelClick() {
  cancel_ = true;
  Btn_fulltextCancel->setEnabled(false);
}

// worker_ stays joinable until BuildEnded joins it on the GUI thread. building() is therefore true
// from here until then, even after the thread's function has returned.
void TFullTextPage::EnsureIndex() {
  if (worker_.joinable()) return;
  cancel_ = false;
  Btn_fulltextCancel->setEnabled(true);
  // Both paths are read here on the GUI thread and copied into the worker, which then touches only
  // cancel_ and this page's queued calls.
  const std::filesystem::path app = session_.appFolder();
  const std::filesystem::path file = session_.FullTextIndexFile();
  worker_ = std::thread([this, app, file] {
    // Progress is posted only when the whole percent changes, about 101 posts at most. With total
    // 2000, done 10 gives 0% (already posted, skipped) and done 20 gives 1%.
    int shownPercent = -1;
    auto progress = [&](const fulltext::BuildProgress& p) {
      const int percent = p.total ? static_cast<int>(p.done * 100 / p.total) : 100;
      if (percent == shownPercent) return;
      shownPercent = percent;
      const std::size_t done = p.done, total = p.total;
      // The call is queued to the page, so ShowProgress runs on the GUI thread with the copied
      // counts.
      QMetaObject::invokeMethod(this, [this, done, total] { ShowProgress(done, total); }, Qt::QueuedConnection);
    };
    bool ok = true, complete = false;
    QString error;
    try {
      complete = fulltext::BuildIndex(app, progress, &cancel_, file).complete;
    } catch (const std::exception& e) {
      ok = false;
      // A failed build keeps its message for the label, and BuildEnded is still posted.
      error = QString::fromLocal8Bit(e.what());
    }
    // Exactly one BuildEnded is posted, as the worker's last step.
    QMetaObject::invokeMethod(
        this, [this, ok, complete, error] { BuildEnded(ok, complete, error); }, Qt::QueuedConnection);
  });
}

void TFullTextPage::ShowProgress(std::size_t done, std::size_t total) {
  ProgressBar_fulltext->setRange(0, 100);
  ProgressBar_fulltext->setValue(total ? static_cast<int>(done * 100 / total) : 100);
  ProgressBar_fulltext->show();
  Btn_fulltextCancel->show();
}

void TFullTextPage::BuildEnded(bool ok, bool complete, const QString& error) {
  // The worker has already posted this as its last step, so the join returns quickly; afterwards
  // building() is false.
  if (worker_.joinable()) worker_.join();
  ProgressBar_fulltext->hide();
  Btn_fulltextCancel->hide();
  // The session's handle on the index is closed and reopened so that searches read the file the
  // worker wrote.
  session_.CloseFullText();  // read the index as the worker left it
  session_.OpenFullText();
  // When the build succeeded and completed, no message is set here; the search below rewrites the
  // count.
  if (!ok) Label_fulltextCount->setText(U("全文索引无法建立：") + error);
  else if (!complete) Label_fulltextCount->setText(U("全文索引未建完，只能查到已建的部分。"));
  // No search after a failure: with the index still not open, Search would start the worker again.
  if (ok && !E_fulltext->text().trimmed().isEmpty()) Search();
  emit indexReady();
}

void TFullTextPage::Search() {
  const QString q = E_fulltext->text().trimmed();
  // Blank or spaces-only input clears the list and the count.
  if (q.isEmpty()) {
    dsFullText->Clear();
    Label_fulltextCount->clear();
    return;
  }
  // Without an open index a build is started unless one is running. The search then reruns from
  // BuildEnded when the box is not blank.
  if (!session_.FullTextOpen()) {
    dsFullText->Clear();
    Label_fulltextCount->setText(building() ? U("正在建立全文索引，请稍候……") : U("全文索引尚未建立。"));
    if (!building()) EnsureIndex();
    return;
  }
  fulltext::Results r;
  try {
    r = session_.SearchFullText(q.toStdString());
  } catch (const fulltext::IndexDamaged&) {
    // A damaged file is never trusted: it is made anew.
    session_.CloseFullText();
    dsFullText->Clear();
    Label_fulltextCount->setText(U("全文索引已损坏，正在重建……"));
    EnsureIndex();
    return;
  }
  // The counts are taken before the results are moved into the model. Total 350 with 100 hits
  // shown gives "共找到 350 个主题，列出前 100 个。".
  const std::size_t total = r.total, shown = r.hits.size();
  dsFullText->SetResults(std::move(r), q);
  if (total == 0) Label_fulltextCount->setText(U("没有找到。"));
  else if (total > shown) Label_fulltextCount->setText(U("共找到 %1 个主题，列出前 %2 个。").arg(total).arg(shown));
  else Label_fulltextCount->setText(U("共找到 %1 个主题。").arg(total));
  LV_fulltext->scrollToTop();
}

// --- The main window ------------------------------------------------------------------

void TfrmMain::BuildFullTextPage() {
  Ts_fulltext = new TFullTextPage(session_);
  Ts_fulltext->setObjectName("Ts_fulltext");
  PageControl->addTab(Ts_fulltext, U("全文"));
  connect(Ts_fulltext, &TFullTextPage::hitChosen, this,
          [this](const fulltext::Hit& h, const QString& q) { ui::Guarded([&] { LV_fulltextClick(h, q); }); });
}

void TfrmMain::LV_fulltextClick(const fulltext::Hit& hit, const QString& query) {
  const std::optional<brevar::FullTextChoice> c = AfterListMove(
      nullptr, brevar::NavigatorPage::FullText, [&] { return session_.ChooseFullTextHit(hit, query.toStdString()); });
  // The choice is made through AfterListMove for the full-text page; an empty answer leaves the
  // window as it is.
  if (!c) return;  // the topic left the catalogue; the index follows on the next visit of the page
  ShowChoice(c->choice);
  // tableRow below 0 means the hit has no cell. The cell is checked as well in case the row or
  // column lies outside the shown model.
  if (c->tableRow >= 0 && session_.topic().DataTableShown && dstblView) {
    const QModelIndex cell = dstblView->index(c->tableRow, c->tableColumn);
    if (cell.isValid()) {
      DBview->setCurrentIndex(cell);
      // Only that cell is selected, so NCopyClick copies just it.
      DBview->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
      DBview->scrollTo(cell, QAbstractItemView::PositionAtCenter);
    }
  }
  if (!c->findText.empty() && session_.topic().WebPageShown && FindBar1) {
    FindBar1->Open();
    FindBar1->FindEdit->setText(QString::fromStdString(c->findText));
    // Found again once the page has loaded; the engine may not find in a
    // page it has only just laid out, so a find without matches is tried
    // again a few times.
    const QString text = FindBar1->FindEdit->text();
    // The connection ends after the first loadFinished, and it goes with FindBar1 if the bar is
    // destroyed.
    connect(
        WebBrowser, &web::PageView::loadFinished, FindBar1,
        [this, text](bool) {
          // Five retries, 100 to 1500 ms after the load. Each runs only while the bar is visible,
          // the text is unchanged and nothing has been found yet, so once one finds, the later
          // ones do nothing.
          for (const int ms : {100, 300, 600, 1000, 1500})
            QTimer::singleShot(ms, FindBar1, [this, text] {
              if (FindBar1->isVisible() && FindBar1->FindEdit->text() == text && FindBar1->matchCount() == 0)
                FindBar1->Find(true);
            });
        },
        Qt::SingleShotConnection);
  }
}
