/*
 * Builds the find bar's row and routes every way of searching into Find: typing, Enter, the two
 * buttons, F3 and Shift+F3. Find asks the page view to search, and the page's answer arrives
 * through the shown callback. That callback stores the active match and the count, writes
 * "active/count" or "无匹配", and emits found. Close, an empty text and a refused search all clear
 * the page's marks with an empty FindText and reset both numbers to zero. The bar starts hidden
 * until Open shows it.
 */
#include "platform/web/findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "platform/web/pageview.h"

namespace web {

FindBar::FindBar(PageView* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName("FindBar");
  // One line over the page: the page keeps the rest of the height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 2, 4, 2);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName("FindEdit");
  FindEdit->setClearButtonEnabled(true);
  FindEdit->setMaximumWidth(260);
  auto tool = [this](const char* name, const QString& text) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setAutoRaise(true);
    return b;
  };
  FindPrevious = tool("FindPrevious", QString::fromUtf8("上一个"));
  FindNext = tool("FindNext", QString::fromUtf8("下一个"));
  FindCount = new QLabel(this);
  FindCount->setObjectName("FindCount");
  FindCount->setMinimumWidth(80);
  FindClose = tool("FindClose", QString::fromUtf8("关闭"));
  h->addWidget(FindEdit);
  h->addWidget(FindPrevious);
  h->addWidget(FindNext);
  h->addWidget(FindCount);
  h->addStretch(1);
  h->addWidget(FindClose);
  connect(FindEdit, &QLineEdit::returnPressed, this, [this] { Find(true); });
  // A search runs on every edit, and Enter or "下一个" moves forward from the active match.
  connect(FindEdit, &QLineEdit::textChanged, this, [this] { Find(true); });
  connect(FindNext, &QToolButton::clicked, this, [this] { Find(true); });
  connect(FindPrevious, &QToolButton::clicked, this, [this] { Find(false); });
  connect(FindClose, &QToolButton::clicked, this, [this] { Close(); });
  hide();
}

void FindBar::Open() {
  show();
  raise();
  FindEdit->setFocus();
  FindEdit->selectAll();
}

void FindBar::Close() {
  hide();
  // An empty text with no callback clears the marks in the page; Close emits no found signal.
  page_->FindText(QString(), false, nullptr);
  active_ = count_ = 0;
  FindCount->clear();
}

void FindBar::Find(bool forward) {
  const QString t = FindEdit->text();
  // The answer may come later from the engine. For example, active 2 and count 5 shows "2/5",
  // while a count of 0 shows "无匹配".
  const auto shown = [this](int active, int count) {
    active_ = active;
    count_ = count;
    FindCount->setText(count_ ? QString("%1/%2").arg(active_).arg(count_) : QString::fromUtf8("无匹配"));
    emit found(active_, count_);
  };
  // The page takes a backward flag, hence !forward. When the text is empty or FindText returns
  // false, found(0, 0) still tells listeners there are no matches.
  if (t.isEmpty() || !page_->FindText(t, !forward, shown)) {
    page_->FindText(QString(), false, nullptr);
    active_ = count_ = 0;
    FindCount->clear();
    emit found(0, 0);
  }
}

void FindBar::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  if (e->key() == Qt::Key_F3) {
    // Shift+F3 searches backward and plain F3 forward; any other key goes on to QWidget.
    Find(!(e->modifiers() & Qt::ShiftModifier));
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace web
