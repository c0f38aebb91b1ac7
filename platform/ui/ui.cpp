/*
 * Shared window services for the programs. Every message box goes through MessageBox, which maps
 * Buttons and Icon onto QMessageBox and maps its result back; Notice, Warning, Ask and ShowError
 * fix caption, buttons and icon. Exceptions thrown from events (Application::notify) or guarded
 * calls end in ShowError. SetupFonts fills the family lists that font substitution and the two
 * family getters read. ModalAnswerer answers modal windows for tests, and RunBusy runs work on a
 * thread while the event loop keeps painting.
 */
#include "platform/ui/ui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSpacerItem>
#include <QTranslator>
#include <QTimerEvent>
#include <algorithm>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace ui {

Answer MessageBox(QWidget* parent, const QString& caption, const QString& text, Buttons buttons,
                  Icon icon) {
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      // Setting an escape button means Esc or the title bar's close button yields that button's
      // answer.
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  // Wide enough for the window manager to show the caption beside its
  // buttons: a box sized to a short text alone shows "提示" as "...".
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int captionWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption);
    // Adds a new bottom row spanning every column. Its width is the larger of 240 and the caption
    // width plus 180: a 40 px caption gives 240, a 100 px one gives 280.
    grid->addItem(new QSpacerItem(std::max(240, captionWidth + 180), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  int r = box.exec();
  switch (r) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    // Any other result falls back to the set's negative answer: No for YesNo, Cancel for OkCancel,
    // otherwise Ok.
    default:
      return buttons == Buttons::YesNo ? Answer::No
             : buttons == Buttons::OkCancel ? Answer::Cancel
                                            : Answer::Ok;
  }
}

void Notice(QWidget* parent, const QString& text) {
  MessageBox(parent, QStringLiteral("提示"), text, Buttons::Ok, Icon::Information);
}

void Warning(QWidget* parent, const QString& text) {
  MessageBox(parent, QStringLiteral("警告"), text, Buttons::Ok, Icon::Warning);
}

bool Ask(QWidget* parent, const QString& caption, const QString& text) {
  return MessageBox(parent, caption, text, Buttons::YesNo, Icon::Question) == Answer::Yes;
}

void ShowError(const QString& text) {
  QString caption = QApplication::applicationName();
  if (caption.isEmpty()) caption = QStringLiteral("错误");
  // With no active window the box has no parent.
  MessageBox(QApplication::activeWindow(), caption, text, Buttons::Ok, Icon::Error);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The translator is parented to the application but installed only when the file loads;
  // otherwise Qt's own texts stay untranslated.
  auto* translator = new QTranslator(this);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(translator);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    // On an exception the error is shown and the event counts as unhandled (false); the event loop
    // goes on running.
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("未知错误"));
  }
  return false;
}

bool Guarded(const std::function<void()>& fn) {
  try {
    fn();
    // True only when fn returns normally; any exception is shown and yields false.
    return true;
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("未知错误"));
  }
  return false;
}

namespace {
QStringList g_families;
QStringList g_fixedFamilies;  // their monospaced faces

// The application's fonts, first choice first. WenQuanYi Zen Hei draws every
// character of GB 2312 and GBK; WenQuanYi Micro Hei, smaller, has empty
// glyphs for some of them ("℃", "Ⅴ", "Ⅹ", the pinyin vowels with a caron),
// and a font that holds a character is never passed over for the next one,
// so Micro Hei only stands in where Zen Hei is not installed.
struct FontFile {
  const char* file;
  const char* family;
  const char* fixedFamily;  // the collection's monospaced face
};
constexpr FontFile kFontFiles[] = {
    {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei", "WenQuanYi Zen Hei Mono"},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"},
};
}  // namespace

void SetupFonts() {
  // Clearing first lets SetupFonts run again without doubling the lists.
  g_families.clear();
  g_fixedFamilies.clear();
  for (const FontFile& font : kFontFiles) {
    const QString file = QString::fromUtf8(font.file);
    const QString wanted = QString::fromUtf8(font.family);
    const QString fixed = QString::fromUtf8(font.fixedFamily);
    // A missing file, or one Qt cannot register, is skipped and the next file is tried.
    if (!QFile::exists(file)) continue;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) continue;
    // A collection holds several families (regular, mono, bitmap): take the
    // ones asked for.
    const QStringList held = QFontDatabase::applicationFontFamilies(id);
    if (held.contains(wanted)) g_families << wanted;
    if (held.contains(fixed)) g_fixedFamilies << fixed;
  }
  // After these fallbacks neither list is empty, so the getters fall back to the application font
  // only before SetupFonts has run.
  if (g_families.isEmpty()) g_families << QApplication::font().family();
  if (g_fixedFamilies.isEmpty()) g_fixedFamilies << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  for (const char* alias : {"宋体", "SimSun", "MS Sans Serif", "Tahoma"}) {
    const QString name = QString::fromUtf8(alias);
    // Removing before inserting keeps repeated setups from piling up substitutes.
    QFont::removeSubstitutions(name);
    QFont::insertSubstitutions(name, g_families);
  }
  for (const char* alias : {"新宋体", "NSimSun"}) {
    const QString name = QString::fromUtf8(alias);
    QFont::removeSubstitutions(name);
    // The fixed-pitch aliases try the monospaced faces first and then the regular families.
    QFont::insertSubstitutions(name, g_fixedFamilies + g_families);
  }
  QFont f;
  f.setFamilies(g_families);
  f.setPointSize(9);
  QApplication::setFont(f);
}

QString ChineseFontFamily() { return g_families.isEmpty() ? QApplication::font().family() : g_families.first(); }

QStringList ApplicationFontFamilies() { return g_families.isEmpty() ? QStringList{QApplication::font().family()} : g_families; }

ModalAnswerer::ModalAnswerer(Answer answer, int count) : answer_(answer), remaining_(count) {
  timerId_ = startTimer(10);
}

ModalAnswerer::~ModalAnswerer() {
  // A timerId_ of 0 means no timer is running, either because startTimer failed or because Poll
  // has already stopped it.
  if (timerId_) killTimer(timerId_);
}

void ModalAnswerer::Poll() {
  // Once count windows have been answered, Poll does nothing more.
  if (remaining_ <= 0) return;
  QWidget* w = QApplication::activeModalWidget();
  if (!w) return;
  auto* box = qobject_cast<QMessageBox*>(w);
  // Each answered window adds one caption and one text, so captions_ and texts_ stay parallel.
  captions_ << w->windowTitle();
  if (box) {
    texts_ << box->text();
    QMessageBox::StandardButton b = QMessageBox::Ok;
    switch (answer_) {
      case Answer::Ok: b = QMessageBox::Ok; break;
      case Answer::Cancel: b = QMessageBox::Cancel; break;
      case Answer::Yes: b = QMessageBox::Yes; break;
      case Answer::No: b = QMessageBox::No; break;
    }
    // A box without the wanted button is rejected instead.
    if (QAbstractButton* btn = box->button(b))
      btn->click();
    else
      box->reject();
  } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
    texts_ << QString();
    // Ok and Yes accept a plain dialog; Cancel and No reject it.
    if (answer_ == Answer::Ok || answer_ == Answer::Yes)
      dlg->accept();
    else
      dlg->reject();
  } else {
    texts_ << QString();
    w->close();
  }
  if (--remaining_ <= 0 && timerId_) {
    killTimer(timerId_);
    timerId_ = 0;
  }
}

int ExecDialog(QDialog* dialog) {
  const int result = dialog->exec();
  // Completer popups are hidden once exec returns.
  for (QCompleter* c : dialog->findChildren<QCompleter*>())
    if (c->popup()) c->popup()->hide();
  return result;
}

void RunBusy(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The worker captures locals by reference; the join below keeps them alive until it finishes.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // The exception is stored here and rethrown on the calling thread after the join.
      failure = std::current_exception();
    }
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(15);
  // The loop is skipped if the work has already finished. It ignores user input while it waits;
  // the timer checks done every 15 ms.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  QGuiApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ui
