// What the page view asks of the browser engine. The engine lives in a
// module of its own (pageview.so beside the program), which the page view
// loads the first time it shows a page: a program that has shown no page
// has none of the browser engine's libraries loaded.
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtPlugin>
#include <functional>

class QPagedPaintDevice;

namespace web {

class PageEngine {
 public:
  virtual ~PageEngine() = default;

  // Makes the engine's view, a child of parent. onLoadFinished is called
  // with the engine's answer each time a page has finished loading.
  virtual QWidget* CreateView(QWidget* parent, std::function<void(bool ok)> onLoadFinished) = 0;
  // Loads an address (a file:// address for a local file) into a view made
  // by CreateView.
  virtual void Load(QWidget* view, const QUrl& url) = 0;
  // Shows a page made of the given HTML text.
  virtual void SetHtml(QWidget* view, const QString& html) = 0;
  // Finds text in the page of a view (forward or backward from the current
  // match; an empty text clears the marks) and calls done with the number
  // of the current match and the number of matches.
  virtual void FindText(QWidget* view, const QString& text, bool backward,
                        std::function<void(int active, int count)> done) = 0;
  // Prints the page of a view on a printer (a QPrinter, also the print
  // preview's) as the engine lays it out for paper, and calls done with
  // whether it printed.
  virtual void Print(QWidget* view, QPagedPaintDevice* printer, std::function<void(bool ok)> done) = 0;
  // The page of a view as a PDF document on pages of the given layout;
  // done gets its bytes, none when it failed.
  virtual void PrintToPdf(QWidget* view, const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done) = 0;
};

}  // namespace web

#define WEB_PAGE_ENGINE_IID "suite.web.PageEngine/3"
Q_DECLARE_INTERFACE(web::PageEngine, WEB_PAGE_ENGINE_IID)
