// The calculator's way of taking data out, and its keyboard: "复制" of the
// data area's grid, "复制结果" and "复制计算" of the result field, F1 for
// help, Ctrl+L for the index box, the keypad typed on the keyboard (Enter is 〓), and in the other
// windows Ctrl+P to print and Esc to close. The rules (which cells, which
// text, what a typed key does) are the session's (core/session_dataout.cpp)
// and the key table's (core/keys.h).
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>

#include "calvex/core/keys.h"
#include "calvex/forms.h"
#include "calvex/jsform1.h"
#include "calvex/records_forms.h"
#include "platform/text/qtext.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"

namespace calvex {

namespace {

// Hands the key presses of the widgets it watches to a handler; a press the
// handler takes goes no further.
class KeyWatcher : public QObject {
 public:
  KeyWatcher(QObject* parent, std::function<bool(QObject*, QKeyEvent*)> handler)
      : QObject(parent), handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    return handler_(watched, static_cast<QKeyEvent*>(e));
  }

 private:
  std::function<bool(QObject*, QKeyEvent*)> handler_;
};

void ToClipboard(const std::string& utf8) {
  if (!utf8.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(utf8));
}

}  // namespace

void TjsForm1::BuildDataOut() {
  // The data area's grid: "复制" on Ctrl+C and in its menu.
  NCopyData = ui::KeyAction(DBGrid1, KeyOf(KeyCommand::Copy), Qt::WidgetWithChildrenShortcut, [this] { DBGrid1Copy(); });
  NCopyData->setObjectName(QStringLiteral("NCopyData"));
  NCopyData->setText(QStringLiteral("复制"));
  DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);

  // The result field: its own menu with "复制结果" and "复制计算".
  NCopyResult = new QAction(QStringLiteral("复制结果"), this);
  NCopyResult->setObjectName(QStringLiteral("NCopyResult"));
  connect(NCopyResult, &QAction::triggered, this, [this] { ui::Guarded([this] { CopyResult(); }); });
  NCopyCalculation = ui::KeyAction(this, KeyOf(KeyCommand::CopyCalculation), Qt::WindowShortcut,
                                   [this] { CopyCalculation(); });
  NCopyCalculation->setObjectName(QStringLiteral("NCopyCalculation"));
  NCopyCalculation->setText(QStringLiteral("复制计算"));
  Edit6->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit6, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu* menu = Edit6->createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(NCopyResult);
    menu->addAction(NCopyCalculation);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Edit6->mapToGlobal(pos));
  });
  StringGrid1->addAction(NCopyCalculation);
  StringGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
  Edit6->setToolTip(ui::WithKey(QStringLiteral("复制计算"), KeyOf(KeyCommand::CopyCalculation)));

  // Help.
  ui::KeyAction(this, KeyOf(KeyCommand::Help), Qt::WindowShortcut, [this] { HelpButtonClick(); })
      ->setObjectName(QStringLiteral("KeyHelp"));
  HelpButton->setToolTip(ui::WithKey(QStringLiteral("帮助"), KeyOf(KeyCommand::Help)));

  // The index box: the tab "索引查询" chosen (its change builds the list and
  // focuses the box).
  ui::KeyAction(this, KeyOf(KeyCommand::IndexBox), Qt::WindowShortcut, [this] {
    if (PageControl1->currentWidget() != TabSheet2) PageControl1->setCurrentWidget(TabSheet2);
    syEdit1->setFocus(Qt::ShortcutFocusReason);
  })->setObjectName(QStringLiteral("KeyIndexBox"));
  syEdit1->setToolTip(ui::WithKey(QStringLiteral("索引查询"), KeyOf(KeyCommand::IndexBox)));

  // The keypad on the keyboard: the result field, the keys and the panel.
  auto* watcher = new KeyWatcher(this, [this](QObject* target, QKeyEvent* e) {
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    return KeypadKeyPress(target, e->text(), e->key());
  });
  // Ctrl+C in the result field without a selection is "复制结果".
  auto* copyWatcher = new KeyWatcher(this, [this](QObject*, QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy) && !Edit6->hasSelectedText()) {
      ui::Guarded([this] { CopyResult(); });
      return true;
    }
    return false;
  });
  Edit6->installEventFilter(copyWatcher);
  Edit6->installEventFilter(watcher);
  Panel3->installEventFilter(watcher);
  for (QWidget* w : Panel3->findChildren<QWidget*>()) w->installEventFilter(watcher);
  const std::pair<int, const char*> typed[] = {{kKeyPlus, "＋"}, {kKeyMinus, "－"}, {kKeyTimes, "×"},
                                               {kKeyDivide, "÷"}, {kKeyPower, "x^y"}};
  for (const auto& [key, caption] : typed)
    if (QPushButton* b = this->Key(QString::fromUtf8(caption)))
      b->setToolTip(ui::WithKey(b->text(), TypedCharacterOf(key)));
  if (QPushButton* equals = this->Key(QStringLiteral("〓"))) equals->setToolTip(ui::WithKey(equals->text(), "Enter"));
}

bool TjsForm1::KeypadKeyPress(QObject* target, const QString& text, int key) {
  char typed = 0;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) typed = '\r';
  else if (text.size() == 1 && text[0].unicode() < 128) typed = static_cast<char>(text[0].unicode());
  if (!typed) return false;
  const TypedKey k = CalculatorSession::KeyTyped(typed, ModeShown(), text::FromQ(Edit6->text()));
  switch (k.kind) {
    case TypedKey::kNone: return false;
    case TypedKey::kEquals: ui::Guarded([this] { Button17Click(); }); return true;
    case TypedKey::kKey: ui::Guarded([this, &k] { KeyClick(k.key); }); return true;
    case TypedKey::kType:
      if (target == Edit6) return false;  // the result field types it itself
      if (Edit6->isReadOnly()) return false;
      Edit6->setFocus(Qt::OtherFocusReason);
      Edit6->insert(text);
      return true;
  }
  return false;
}

void TjsForm1::DBGrid1Copy() {
  std::vector<exporting::CellRef> cells;
  if (const QItemSelectionModel* sel = DBGrid1->selectionModel())
    for (const QModelIndex& i : sel->selectedIndexes()) cells.push_back({i.row(), i.column()});
  const QModelIndex current = DBGrid1->currentIndex();
  ToClipboard(session_.CopyDataCells(cells, current.isValid() ? current.row() : -1));
}

void TjsForm1::CopyResult() { ToClipboard(CalculatorSession::ResultText(screen)); }

void TjsForm1::CopyCalculation() { ToClipboard(session_.CalculationText(screen)); }

void AttachWindowKeys(const std::vector<QWidget*>& windows) {
  const std::string_view print = KeyOf(KeyCommand::Print);
  for (QWidget* w : windows) {
    if (auto* t = dynamic_cast<Tfrmshowbmp*>(w)) {
      ui::KeyAction(t, print, Qt::WidgetWithChildrenShortcut, [t] { t->Bitbtn2Click(); })->setObjectName("KeyPrint");
      t->Bitbtn2->setToolTip(ui::WithKey(t->Bitbtn2->text(), print));
    } else if (auto* t = dynamic_cast<Tfrmpreview*>(w)) {
      ui::KeyAction(t, print, Qt::WidgetWithChildrenShortcut, [t] { t->btnprintClick(); })->setObjectName("KeyPrint");
      t->btnprint->setToolTip(ui::WithKey(t->btnprint->text(), print));
    } else if (auto* t = dynamic_cast<TPtForm*>(w)) {
      ui::KeyAction(t, print, Qt::WidgetWithChildrenShortcut, [t] { t->Button1Click(); })->setObjectName("KeyPrint");
      t->Button1->setToolTip(ui::WithKey(t->Button1->text(), print));
    }
    // The small windows close on Esc; the designers and editors of
    // combination formulas keep their own ways of closing.
    if (dynamic_cast<Tfrmshowbmp*>(w) || dynamic_cast<Tfrmpreview*>(w) || dynamic_cast<Tfrmgraphic*>(w) ||
        dynamic_cast<Tfrmhis*>(w) || dynamic_cast<Tfrmdetail*>(w) || dynamic_cast<TPtForm*>(w) ||
        dynamic_cast<TForm2*>(w) || dynamic_cast<Tftupian*>(w) || dynamic_cast<Tfrmmemo*>(w))
      ui::CloseOnEscape(w);
  }
}

}  // namespace calvex
