#include "platform/web/pageview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

#include "platform/web/mhtml.h"
#include "platform/web/pageengine.h"

QT_BEGIN_NAMESPACE
// Qt's global share context, which the browser engine reads when it starts
// (exported by Qt GUI for the engine's use).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace web {

void PrepareApplication() {
  // No shared OpenGL contexts are asked for: they would make a context at
  // start, in every program, whether it ever shows a page or not. The
  // engine's module draws pages in software instead.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Pages are documents, not animations: software drawing is enough and
  // works on machines without a graphics device.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

namespace {

// The module's file name, beside the program.
constexpr char kModuleFile[] = "pageview.so";

struct Engine {
  PageEngine* engine = nullptr;
  QString error;
  bool tried = false;
  QStringList extraModules;
};

Engine& TheEngine() {
  static Engine e;
  return e;
}

// Loads the engine's module once per process: from the program's own
// folder, or from a file named by AddEngineModule. A loaded engine stays
// loaded until the process ends.
PageEngine* LoadEngine() {
  Engine& e = TheEngine();
  if (e.tried) return e.engine;
  e.tried = true;
  // The engine expects a global share context and would otherwise warn, or
  // fail, when it is loaded after the application object. It gets one that
  // is never created: pages are drawn in software (see the module), so no
  // OpenGL driver is ever loaded for them, and the engine takes the path
  // of a machine without OpenGL.
  if (!QOpenGLContext::globalShareContext())
    qt_gl_set_global_share_context(new QOpenGLContext(QCoreApplication::instance()));
  QStringList candidates{QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kModuleFile))};
  candidates << e.extraModules;
  for (const QString& path : candidates) {
    if (!QFileInfo(path).isFile()) continue;
    auto* loader = new QPluginLoader(path, QCoreApplication::instance());
    if (auto* engine = qobject_cast<PageEngine*>(loader->instance())) {
      e.engine = engine;
      return engine;
    }
    e.error = loader->errorString();
    delete loader;
  }
  if (e.error.isEmpty()) e.error = QStringLiteral("%1 不存在").arg(candidates.first());
  return nullptr;
}

}  // namespace

bool EngineLoaded() { return TheEngine().engine != nullptr; }

void AddEngineModule(const QString& path) { TheEngine().extraModules << path; }

PageView::PageView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

PageView::~PageView() = default;

bool PageView::EnsureView() {
  if (view_) return true;
  engine_ = LoadEngine();
  if (!engine_) {
    if (!failure_) {
      failure_ = new QLabel(this);
      failure_->setObjectName(QStringLiteral("PageEngineMissing"));
      failure_->setAlignment(Qt::AlignCenter);
      failure_->setWordWrap(true);
      layout()->addWidget(failure_);
    }
    failure_->setText(QStringLiteral("无法显示网页：%1").arg(TheEngine().error));
    return false;
  }
  view_ = engine_->CreateView(this, [this](bool ok) { emit loadFinished(ok); });
  view_->setObjectName(QStringLiteral("WebBrowser1"));
  layout()->addWidget(view_);
  return true;
}

void PageView::Navigate(const QString& pathOrUrl) {
  location_ = pathOrUrl;
  const QUrl url(pathOrUrl);
  const bool isAddress = url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file");
  const QString path = url.scheme() == QLatin1String("file") ? url.toLocalFile() : pathOrUrl;
  const QFileInfo info(path);
  missing_ = !isAddress && !info.isFile();
  if (!EnsureView()) {
    // Those who wait for the page hear that it did not load.
    QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    return;
  }
  if (isAddress) {
    engine_->Load(view_, url);
    return;
  }
  if (missing_) {
    QString html = QStringLiteral(
                       "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:sans-serif\">"
                       "<h3>页面文件不存在</h3><p>%1</p></body></html>")
                       .arg(path.toHtmlEscaped());
    engine_->SetHtml(view_, html);
    return;
  }
  const QString suffix = info.suffix().toLower();
  if (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml")) {
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
      QByteArray raw = in.readAll();
      std::string cleaned = CleanMhtml(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
      if (!cleanDir_) cleanDir_ = std::make_unique<QTemporaryDir>();
      if (cleanDir_->isValid()) {
        // A new name for every page: the engine caches by address.
        QString copy = cleanDir_->filePath(QStringLiteral("page%1.mht").arg(++serial_));
        QFile out(copy);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            out.write(cleaned.data(), static_cast<qint64>(cleaned.size())) == static_cast<qint64>(cleaned.size())) {
          out.close();
          QFile::remove(cleanDir_->filePath(QStringLiteral("page%1.mht").arg(serial_ - 2)));
          engine_->Load(view_, QUrl::fromLocalFile(copy));
          return;
        }
      }
    }
  }
  engine_->Load(view_, QUrl::fromLocalFile(info.absoluteFilePath()));
}

void PageView::ShowHtml(const QString& html) {
  location_.clear();
  missing_ = false;
  if (!EnsureView()) return;
  engine_->SetHtml(view_, html);
}

void PageView::Print(QPagedPaintDevice* printer, std::function<void(bool ok)> done) {
  if (!engine_ || !view_) {
    if (done) done(false);
    return;
  }
  engine_->Print(view_, printer, std::move(done));
}

void PageView::PrintToPdf(const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done) {
  if (!engine_ || !view_) {
    if (done) done(QByteArray());
    return;
  }
  engine_->PrintToPdf(view_, layout, std::move(done));
}

bool PageView::FindText(const QString& text, bool backward, std::function<void(int active, int count)> done) {
  if (!engine_ || !view_) return false;
  engine_->FindText(view_, text, backward, std::move(done));
  return true;
}

}  // namespace web
