// The save button of the main window and its record branch: the window
// tells the session what it shows (mode, page, the choice there), the
// session saves, the window shows its message.
#include <QListWidget>
#include <QTabWidget>
#include <QTreeView>
#include <stdexcept>

#include "calvex/jsform1.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {

// The save button's record branch ("保 存" in the custom-formula code
// decides which branch a press takes).
void TjsForm1::SaveCalculationRecord() {
  Edit6->setFocus();
  const RecordSave saved = session_.SaveCalculationRecord(RecordSourceShown(), screen);
  if (!saved.message.empty()) ui::MessageBox(this, text::ToQ(saved.caption), text::ToQ(saved.message));
  if (!saved.error.empty()) throw std::runtime_error(saved.error);
}

RecordSource TjsForm1::RecordSourceShown() const {
  RecordSource s;
  s.mode = ModeShown();
  QWidget* page = PageControl1->currentWidget();
  if (page == TabSheet1) {
    s.page = RecordSource::kTree;
    const QModelIndex node = TreeView1->currentIndex();
    if (node.isValid()) s.selectedNode = text::FromQ(node.data().toString());
  } else if (page == TabSheet2) {
    s.page = RecordSource::kIndex;
    s.chosenLine = syListBox1->currentRow();
  } else if (page == TabSheet3) {
    s.page = RecordSource::kFuzzy;
    s.chosenLine = mhListBox1->currentRow();
  }
  return s;
}

}  // namespace calvex
