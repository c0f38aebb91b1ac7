#include "pageview.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <unistd.h>

#include "mhtml.h"

namespace web {

void PrepareApplication() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Pages are documents, not animations: software drawing is enough and
  // works on machines without a graphics device.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

PageView::PageView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

PageView::~PageView() = default;

void PageView::EnsureView() {
  if (view_) return;
  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("WebBrowser1"));
  layout()->addWidget(view_);
  connect(view_, &QWebEngineView::loadFinished, this, &PageView::loadFinished);
}

void PageView::Navigate(const QString& pathOrUrl) {
  EnsureView();
  location_ = pathOrUrl;
  missing_ = false;
  QUrl url(pathOrUrl);
  const bool isAddress = url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file");
  if (isAddress) {
    view_->load(url);
    return;
  }
  QString path = url.scheme() == QLatin1String("file") ? url.toLocalFile() : pathOrUrl;
  QFileInfo info(path);
  if (!info.isFile()) {
    missing_ = true;
    QString html = QStringLiteral(
                       "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:sans-serif\">"
                       "<h3>页面文件不存在</h3><p>%1</p></body></html>")
                       .arg(path.toHtmlEscaped());
    view_->setHtml(html);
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
          view_->load(QUrl::fromLocalFile(copy));
          return;
        }
      }
    }
  }
  view_->load(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace web
