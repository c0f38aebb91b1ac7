// The browser engine behind the page view, built as the module pageview.so
// and loaded by the page view when it shows its first page.
#include <QPrinter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/web/pageengine.h"

namespace web {

class WebEnginePages : public QObject, public PageEngine {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID WEB_PAGE_ENGINE_IID)
  Q_INTERFACES(web::PageEngine)

 public:
  QWidget* CreateView(QWidget* parent, std::function<void(bool ok)> onLoadFinished) override {
    // Pages are documents: the engine draws them in software and the view
    // shows them through Qt Quick's software renderer. No OpenGL context
    // is ever made, so the program needs no graphics device, keeps no
    // software rasteriser in memory, and the other windows keep drawing as
    // plain raster windows.
    static const bool software = [] {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      return true;
    }();
    (void)software;
    auto* view = new QWebEngineView(parent);
    QObject::connect(view, &QWebEngineView::loadFinished, view,
                     [done = std::move(onLoadFinished)](bool ok) { done(ok); });
    return view;
  }

  void Load(QWidget* view, const QUrl& url) override { static_cast<QWebEngineView*>(view)->load(url); }

  void SetHtml(QWidget* view, const QString& html) override { static_cast<QWebEngineView*>(view)->setHtml(html); }

  void FindText(QWidget* view, const QString& text, bool backward,
                std::function<void(int active, int count)> done) override {
    const QWebEnginePage::FindFlags flags = backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
    static_cast<QWebEngineView*>(view)->findText(text, flags, [done = std::move(done)](const QWebEngineFindTextResult& r) {
      if (done) done(r.activeMatch(), r.numberOfMatches());
    });
  }

  void Print(QWidget* view, QPagedPaintDevice* printer, std::function<void(bool ok)> done) override {
    auto* v = static_cast<QWebEngineView*>(view);
    // One answer per job: the connection goes with the first.
    auto* finished = new QMetaObject::Connection;
    *finished = QObject::connect(v, &QWebEngineView::printFinished, v, [finished, done = std::move(done)](bool ok) {
      QObject::disconnect(*finished);
      delete finished;
      if (done) done(ok);
    });
    v->print(static_cast<QPrinter*>(printer));
  }

  void PrintToPdf(QWidget* view, const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done) override {
    static_cast<QWebEngineView*>(view)->page()->printToPdf(
        [done = std::move(done)](const QByteArray& pdf) {
          if (done) done(pdf);
        },
        layout);
  }
};

}  // namespace web

#include "pageengine.moc"
