// The page view: shows a local page file (.mht, .htm) or a web address. The
// browser engine is created the first time a page is shown, so programs
// that never show a page never start it.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class QWebEngineView;

namespace web {

// Must run before the application object is made: the engine needs shared
// graphics contexts, and refuses to run as root without its sandbox off.
void PrepareApplication();

class PageView : public QWidget {
  Q_OBJECT
 public:
  explicit PageView(QWidget* parent = nullptr);
  ~PageView() override;

  // Shows a local file path or an address ("http://...", "file:///...").
  // A saved page (.mht, .mhtml) is shown from a cleaned copy; the file on
  // disk stays as it is. A local file that does not exist shows a plain
  // page that says so.
  void Navigate(const QString& pathOrUrl);

  // The engine's view, or null before the first page.
  QWebEngineView* view() const { return view_; }
  // What was last asked for.
  QString location() const { return location_; }
  // True when the last page asked for was a missing local file.
  bool showingMissingPage() const { return missing_; }

 signals:
  void loadFinished(bool ok);

 private:
  void EnsureView();

  QWebEngineView* view_ = nullptr;
  std::unique_ptr<QTemporaryDir> cleanDir_;
  QString location_;
  bool missing_ = false;
  int serial_ = 0;
};

}  // namespace web
