// The page view: shows a local page file (.mht, .htm) or a web address. The
// browser engine is a module (pageview.so beside the program) that the view
// loads the first time a page is shown, so programs that never show a page
// never load the engine's libraries, and until then hold no more memory
// than a program without a page view.
#pragma once

#include <functional>

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class QLabel;
class QPageLayout;
class QPagedPaintDevice;

namespace web {

class PageEngine;

// Must run before the application object is made: the engine refuses to
// run as root without its sandbox off, and must be told to draw without a
// graphics device.
void PrepareApplication();

// True once the browser engine's module has been loaded into this process.
bool EngineLoaded();

// A module file to try when the program's own folder has none (programs
// run inside the build tree). Call before the first page.
void AddEngineModule(const QString& path);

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

  // Shows a page made of the given HTML text (a plain page of the
  // program's own, such as a notice that an address cannot be reached).
  void ShowHtml(const QString& html);

  // The engine's view, or null before the first page (and when the engine's
  // module cannot be loaded).
  QWidget* view() const { return view_; }
  // Finds text in the page shown (see PageEngine::FindText); false when no
  // page has been shown.
  bool FindText(const QString& text, bool backward, std::function<void(int active, int count)> done);
  // Prints the page shown on a printer (a QPrinter, also the print
  // preview's), as the engine lays it out for paper, then calls done with
  // whether it printed; false at once when no page has been shown.
  void Print(QPagedPaintDevice* printer, std::function<void(bool ok)> done);
  // The page shown as a PDF document on pages of `layout`; done gets its
  // bytes, none when it failed or no page has been shown.
  void PrintToPdf(const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done);
  // What was last asked for.
  QString location() const { return location_; }
  // True when the last page asked for was a missing local file.
  bool showingMissingPage() const { return missing_; }

 signals:
  void loadFinished(bool ok);

 private:
  // Makes the engine's view on first use; false when the engine's module
  // cannot be loaded, which the view then says in place of the page.
  bool EnsureView();

  PageEngine* engine_ = nullptr;
  QWidget* view_ = nullptr;
  QLabel* failure_ = nullptr;
  std::unique_ptr<QTemporaryDir> cleanDir_;
  QString location_;
  bool missing_ = false;
  int serial_ = 0;
};

}  // namespace web
