// The main window's user catalogue commands: each handler reads the tree's
// selected node, asks the authoring core, shows the dialog it asks for and
// maps the answer onto the tree and a message box.
#include "brevar/browser/mainform.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

using brevar::authoring::Outcome;
using brevar::authoring::Say;

namespace {

void Show(QWidget* parent, const Say& say) {
  if (say.warning) ui::Warning(parent, text::ToQ(say.text));
  else ui::Notice(parent, text::ToQ(say.text));
}

}  // namespace

void TfrmMain::BuildUserCatalogue() {
  frmDataSelect = new brevar::authoring::TfrmDataSelect(this, [this] { return session_.appFolder(); });
  frmAddNewClass = new brevar::authoring::TfrmAddNewClass(this);
  auto guarded = [this](auto fn) { return [this, fn] { ui::Guarded([this, fn] { (this->*fn)(); }); }; };
  connect(NAddNewClass, &QAction::triggered, this, guarded(&TfrmMain::NAddNewClassClick));
  connect(NAddData, &QAction::triggered, this, guarded(&TfrmMain::NAddDataClick));
  connect(N22, &QAction::triggered, this, guarded(&TfrmMain::N22Click));
  connect(N18, &QAction::triggered, this, guarded(&TfrmMain::N18Click));
}

void TfrmMain::ApplyUserOutcome(const Outcome& o) {
  for (int id : o.removed) model_->removeNode(id);
  if (o.added) {
    const int id = model_->addNode(o.added->parent, o.added->rec);
    m_Tree->expand(model_->indexOf(o.added->parent));
    m_Tree->scrollTo(model_->indexOf(id));
  }
  if (o.say) Show(this, *o.say);
}

void TfrmMain::NAddNewClassClick() {
  // The tree's selected node, also when the menu came from the index grid
  // (the tree then cannot take the focus, and need not).
  const int node = SelectedNode();
  if (m_Tree->isVisible()) m_Tree->setFocus();
  const brevar::authoring::Begin begin = userCatalogue_.BeginAddClass(node);
  if (begin.say) return Show(this, *begin.say);
  if (!begin.ask) return;
  frmAddNewClass->exec();
  ApplyUserOutcome(userCatalogue_.AddClass(node, frmAddNewClass->accepted(), text::FromQ(frmAddNewClass->Ename->text())));
}

void TfrmMain::NAddDataClick() {
  const int node = SelectedNode();
  if (m_Tree->isVisible()) m_Tree->setFocus();
  const brevar::authoring::Begin begin = userCatalogue_.BeginAddData(node);
  if (begin.say) return Show(this, *begin.say);
  if (!begin.ask) return;
  frmDataSelect->exec();
  // A table from a huge sheet takes a while to write: the window keeps
  // drawing meanwhile.
  const brevar::authoring::DataSource source = frmDataSelect->Result();
  brevar::authoring::Outcome outcome;
  ui::RunBusy([&] { outcome = userCatalogue_.AddData(node, source); });
  ApplyUserOutcome(outcome);
}

void TfrmMain::N22Click() {
  const int node = SelectedNode();
  if (m_Tree->isVisible()) m_Tree->setFocus();
  ApplyUserOutcome(userCatalogue_.DeleteClass(node));
}

void TfrmMain::N18Click() {
  const int node = SelectedNode();
  if (m_Tree->isVisible()) m_Tree->setFocus();
  ApplyUserOutcome(userCatalogue_.DeleteData(node));
}
