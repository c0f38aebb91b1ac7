// A find bar over a page view: a text box, next and previous, the number
// of matches, and Esc to close. It uses the browser engine's own find,
// which marks every match in the page and scrolls to the active one.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace web {

class PageView;

class FindBar : public QWidget {
  Q_OBJECT
 public:
  FindBar(PageView* page, QWidget* parent = nullptr);

  // Shows the bar with the text box focused and its text selected.
  void Open();
  // Hides the bar and clears the marks in the page.
  void Close();
  // Finds the text of the box, forward or backward from the active match.
  void Find(bool forward);

  // The last answer of the engine: the active match (1-based, 0 when none)
  // and the number of matches.
  int activeMatch() const { return active_; }
  int matchCount() const { return count_; }

  QLineEdit* FindEdit;
  QToolButton *FindPrevious, *FindNext, *FindClose;
  QLabel* FindCount;

 signals:
  // The engine answered a find.
  void found(int activeMatch, int matchCount);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  PageView* page_;
  int active_ = 0;
  int count_ = 0;
};

}  // namespace web
