// The result list's "打印" through a private CUPS scheduler with a PDF
// queue: the print dialog, its copies, the lines of the list text on
// numbered pages in the text box's font, checked in the PDF the queue
// wrote; cancelling, an empty list and a printer gone since the dialog.
// Where the scheduler cannot start, the tests say why and are skipped.
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <regex>

#include "platform/files/files.h"
#include "platform/print/print.h"
#include "platform/print/testing/scheduler.h"
#include "platform/print/testing/tools.h"
#include "brevar/query/query.h"
#include "brevar/query/querywindows.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"
#include "platform/ui/modal_script.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;
using text::G;

namespace {

print::testing::PrivateScheduler* cups = nullptr;

using ui::ModalScript;

// The print dialog, answered with a number of copies after `before`.
ModalScript::Step PrintCopies(int copies, std::function<void()> before = {}) {
  return [copies, before](QWidget* w) {
    QVERIFY2(qobject_cast<QPrintDialog*>(w), qPrintable(w->metaObject()->className()));
    auto* spin = w->findChild<QSpinBox*>(QStringLiteral("copies"));
    QVERIFY(spin);
    spin->setValue(copies);
    if (before) before();
    static_cast<QDialog*>(w)->accept();
  };
}

void Reject(QWidget* w) { static_cast<QDialog*>(w)->reject(); }

void Ok(QWidget* w) {
  if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Ok)->click();
}

// List lines that say which they are, as a result text reads: "第007行"
// and a row of a thread table.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    lines.push_back(G("第") + number + G("行  粗牙普通螺纹 M10  螺距 1.5  中径 9.026"));
  }
  return lines;
}

// The line numbers on a page of the PDF, in order.
std::vector<int> LineNumbersOn(const fs::path& pdf, int page) {
  const std::string text = print::testing::PageText(pdf, page);
  const std::regex number("第([0-9]{3})行");
  std::vector<int> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    found.push_back(std::stoi((*it)[1].str()));
  return found;
}

// The result list of a program whose application folder holds cx_jg.rst
// with `lines`, on a printer queue of its own that is the system's default.
struct ListWindow {
  testsupport::TempFolder app{"query_print_test"};
  brevar::query::QuerySession session;
  QWidget top;
  brevar::query::Tfrmcxls* list;
  explicit ListWindow(const std::vector<std::string>& lines) {
    fs::create_directories(app.path() / "database");
    brevar::query::QuerySession::WriteLines(app.path() / "cx_jg.rst", lines);
    session.SetAppFolder(app.path());
    list = new brevar::query::Tfrmcxls(&top, session);
    list->show();
  }
  QPrinter& Printer() { return print::ProgramPrinter(&top, QString()); }
};

}  // namespace

class ListPrintTest : public QObject {
  Q_OBJECT

  bool queue(const std::string& name) {
    if (!cups->running()) return false;
    const std::string added = cups->AddPdfQueue(name);
    if (!added.empty()) qWarning("%s", added.c_str());
    return added.empty() && cups->SetDefault(name).empty();
  }

 private slots:
  void printsTheListAsOneJobOfNumberedPagesPerCopy() {
    if (!cups->running()) QSKIP("no private CUPS scheduler");
    QVERIFY(queue("List"));
    // The page the dialog sets up for the queue, in the text box's font.
    ListWindow probe({});
    {
      int copies = 0;
      ModalScript accept({PrintCopies(1)});
      QVERIFY(print::AskPrint(probe.list, probe.Printer(), copies));
    }
    const int perPage = print::TextLayoutFor(probe.Printer(), probe.list->Memo1->font()).linesPerPage;
    QVERIFY(perPage > 10);
    // Two pages: a full one and a rest of five.
    const int count = perPage + 5;
    ListWindow w(NumberedLines(count));
    QCOMPARE(w.list->Memo1->toPlainText().count('\n'), count - 1);
    QCOMPARE(w.Printer().printerName(), QStringLiteral("List"));
    const std::size_t jobsBefore = cups->Jobs().size();
    ModalScript script({PrintCopies(2)});
    w.list->BitBtn12->click();
    QCOMPARE(script.done(), 1u);
    QCOMPARE(print::TextLayoutFor(w.Printer(), w.list->Memo1->font()).linesPerPage, perPage);
    QVERIFY2(cups->WaitUntilIdle(), cups->LogTail().c_str());
    QCOMPARE(cups->Jobs().size(), jobsBefore + 1);
    const fs::path pdf = cups->OutputOf("List");
    QCOMPARE(print::testing::PdfPageCount(pdf), 4);
    std::vector<int> first, rest;
    for (int i = 1; i <= count; ++i) (i <= perPage ? first : rest).push_back(i);
    for (int copy = 0; copy < 2; ++copy) {
      QCOMPARE(LineNumbersOn(pdf, 2 * copy + 1), first);
      QCOMPARE(LineNumbersOn(pdf, 2 * copy + 2), rest);
      const std::string page = print::testing::PageText(pdf, 2 * copy + 2);
      QVERIFY2(page.find(text::GbkToUtf8(G("粗牙普通螺纹 M10"))) != std::string::npos, page.c_str());
      QVERIFY2(page.find(text::GbkToUtf8(print::PageFooter(2, 2))) != std::string::npos, page.c_str());
    }
    QVERIFY(script.seen.size() == 1);  // the dialog only: no message
  }

  void cancellingTheDialogPrintsNothing() {
    if (!cups->running()) QSKIP("no private CUPS scheduler");
    QVERIFY(queue("Cancel"));
    ListWindow w(NumberedLines(3));
    const std::size_t jobsBefore = cups->Jobs().size();
    ModalScript script({Reject, Ok});
    w.list->BitBtn12->click();
    QTest::qWait(150);
    QCOMPARE(script.done(), 1u);
    QCOMPARE(cups->Jobs().size(), jobsBefore);
  }

  void anEmptyListSaysThereIsNothingToPrint() {
    if (!cups->running()) QSKIP("no private CUPS scheduler");
    QVERIFY(queue("Empty"));
    ListWindow w(NumberedLines(3));
    w.list->BitBtn11->click();  // "清空" of the list text
    const std::size_t jobsBefore = cups->Jobs().size();
    ModalScript script({PrintCopies(1), Ok});
    w.list->BitBtn12->click();
    QCOMPARE(script.done(), 2u);
    QCOMPARE(script.seen.at(1), QStringLiteral("提示|没有可打印的内容。"));
    QCOMPARE(cups->Jobs().size(), jobsBefore);
  }

  void aPrinterGoneSinceTheDialogIsReportedAndLeavesNoJob() {
    if (!cups->running()) QSKIP("no private CUPS scheduler");
    QVERIFY(queue("Gone"));
    ListWindow w(NumberedLines(3));
    QCOMPARE(w.Printer().printerName(), QStringLiteral("Gone"));
    const std::size_t jobsBefore = cups->Jobs().size();
    ModalScript script({PrintCopies(1, [] { QCOMPARE(cups->Remove("Gone"), std::string()); }), Ok});
    w.list->BitBtn12->click();
    QCOMPARE(script.done(), 2u);
    QVERIFY2(script.seen.at(1).startsWith(QStringLiteral("警告|")), qPrintable(script.seen.at(1)));
    QVERIFY2(script.seen.at(1).contains(QStringLiteral("已不存在")), qPrintable(script.seen.at(1)));
    QCOMPARE(cups->Jobs().size(), jobsBefore);
  }
};

int main(int argc, char** argv) {
  // The scheduler first: from here on nothing speaks to the system's.
  print::testing::PrivateScheduler scheduler;
  cups = &scheduler;
  ui::Application app(argc, argv);
  ui::SetupFonts();
  if (!scheduler.running()) qWarning("no private CUPS scheduler: %s", scheduler.problem().c_str());
  ListPrintTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "querywindows_print_test.moc"
