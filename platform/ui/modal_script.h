// Test helper: answers the modal windows of an action as they come up, one
// scripted step each (press a button, fill a dialog), and records
// "caption|text" of each (text only for message boxes). Construct before
// the action that opens them.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

class ModalScript : public QObject {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) { startTimer(20); }
  QStringList seen;  // "caption|text"
  std::size_t done() const { return next_; }

 protected:
  void timerEvent(QTimerEvent*) override {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last_ || next_ >= steps_.size()) return;
    last_ = w;
    auto* box = qobject_cast<QMessageBox*>(w);
    seen << w->windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
    steps_[next_++](w);
  }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_;
};

}  // namespace ui
