// The navigator's page "全文": full-text search of the handbook. A text box
// searched as the user types (after a short pause), the count of topics
// found, and the list of the first of them with the book and a piece of the
// text around the words. The index is kept up to date by a worker thread
// when the page is entered (fulltext::BuildIndex), with a progress bar and
// a cancel button; the window goes on meanwhile. The searching itself and
// what a click on a result shows are the browser session's.
#pragma once

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "brevar/browser/session.h"
#include "brevar/fulltext/index.h"

// The results of one search: a topic a row, its snippet read when the row
// is first drawn.
class FullTextResultModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The HTML of a row: name, book and snippet with the words marked.
  static constexpr int kHtmlRole = Qt::UserRole + 1;

  FullTextResultModel(brevar::BrowserSession& session, QObject* parent);
  void SetResults(fulltext::Results results, const QString& query);
  void Clear();
  const fulltext::Results& results() const { return results_; }
  const QString& query() const { return query_; }
  const fulltext::Hit* hit(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  brevar::BrowserSession& session_;
  fulltext::Results results_;
  QString query_;
  mutable std::vector<std::optional<std::optional<fulltext::Snippet>>> snippets_;
};

// Draws a result as two lines of rich text.
class FullTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TFullTextPage : public QWidget {
  Q_OBJECT
 public:
  TFullTextPage(brevar::BrowserSession& session, QWidget* parent = nullptr);
  ~TFullTextPage() override;

  // Brings the index up to date in the worker unless it is at work already.
  void EnsureIndex();
  bool building() const { return worker_.joinable(); }
  // Waits for the worker to end (the window closing, tests).
  void WaitForIndex();

  // Handlers: the text changed (restarts the pause), the pause ended (the
  // search runs), the cancel button, a click on a result.
  void E_fulltextChange();
  void Timer_fulltextTimer();
  void Btn_fulltextCancelClick();

  QLabel* Label_fulltext;
  QLineEdit* E_fulltext;
  QProgressBar* ProgressBar_fulltext;
  QPushButton* Btn_fulltextCancel;
  QLabel* Label_fulltextCount;
  QListView* LV_fulltext;
  QTimer* Timer_fulltext;
  FullTextResultModel* dsFullText;

  // Milliseconds of pause after a key before the search runs.
  static constexpr int kPauseMs = 250;

 signals:
  // A result was clicked.
  void hitChosen(const fulltext::Hit& hit, const QString& query);
  // The worker ended (complete or not).
  void indexReady();

 private:
  void ShowProgress(std::size_t done, std::size_t total);
  void BuildEnded(bool ok, bool complete, const QString& error);
  void Search();
  brevar::BrowserSession& session_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::shared_ptr<std::atomic<bool>> alive_;
};
