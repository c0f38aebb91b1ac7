// The session's part for the user's own formulas: the save button's
// choice, the entry panel, storing and deleting formulas with the formula
// list and tree kept aligned with the library table, and the picture
// editor's folder rule. The table and file work is in
// calvex/authoring/custom.
#include <algorithm>
#include <stdexcept>

#include "calvex/core/session.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace fs = std::filesystem;

// RouteSave picks the route, and only the custom-formula route goes further. A result field that
// is blank after trimming gets a message; otherwise the answer asks whether to store the formula.
SaveAnswer CalculatorSession::PressSave(KeypadMode shown, ResultLabel label, const FormulaScreen& screen) const {
  SaveAnswer a;
  switch (RouteSave(shown, label)) {
    case SaveRoute::kNothing:
      return a;
    case SaveRoute::kRecord:
      a.action = SaveAction::kSaveRecord;
      return a;
    case SaveRoute::kOfferCustomFormula:
      break;
  }
  if (text::Trim(screen.ResultField()).empty()) {
    a.action = SaveAction::kMessage;
    a.text = text::G("请填写公式！");
    return a;
  }
  a.action = SaveAction::kAskCustom;
  a.caption = "Zentorix";
  a.text = text::G("您要将这个计算公式保存在公式列表中吗？ ");
  return a;
}

EntryCells CalculatorSession::OpenEntryPanel(const FormulaScreen& screen) const {
  // The formula comes from the screen; the name and picture cells start as placeholders.
  return {screen.FormulaCell(), NamePlaceholder(), PicturePlaceholder()};
}

// The checks run in order: blank name, name already in the library, blank expression. The
// blank-expression outcome carries no message. A blank name returns before the library table is
// opened.
StoreAnswer CalculatorSession::StoreCustomFormula(const EntryCells& cells) {
  StoreAnswer a;
  if (text::Trim(cells.name).empty()) {
    a.outcome = StoreOutcome::kNameEmpty;
    a.message = text::G("请填写公式名!");
    return a;
  }
  OpenLibraryTable();
  // The name as the table will hold it, so that a long name is checked as
  // it would be stored.
  const std::size_t width = ColumnWidth(table1_, 1);
  // A width of 0 leaves the name uncut.
  const std::string name = width ? CutToWidth(cells.name, width) : cells.name;
  if (NameInLibrary(table1_, name)) {
    a.outcome = StoreOutcome::kNameUsed;
    a.message = text::G("该公式名已经存在!");
    return a;
  }
  const std::string picture = PictureOfCell(cells.picture);
  if (text::Trim(cells.expression).empty()) {
    a.outcome = StoreOutcome::kNoExpression;
    return a;
  }
  // The row stores flags.currentFormulaText; cells.expression is only checked for being blank.
  jsnode row{std::string(kCustomFormulaNumber), name, flags.currentFormulaText, picture, std::string()};
  // The returned index is the row's position in the table. The list gets the row at the same
  // position, clamped to its end, so that list and table stay aligned before the tree is rebuilt.
  const int index = InsertBeforeCombinationRoot(table1_, row);
  table1_.First();
  if (index < 0) {
    a.outcome = StoreOutcome::kNoInsertPoint;
    return a;
  }
  std::vector<jsnode>& entries = formulas_.entries;
  entries.insert(entries.begin() + std::min<std::ptrdiff_t>(index, static_cast<std::ptrdiff_t>(entries.size())),
                 row);
  tree_ = BuildFormulaTree(entries);
  a.outcome = StoreOutcome::kStored;
  a.index = index;
  a.name = row.name;
  a.parent = tree_.nodes[static_cast<std::size_t>(index)].parent;
  // A child's position is its place among its parent's children. A root's position is the number
  // of earlier roots: with roots at 0 and 3, a root at index 5 is at position 2.
  if (a.parent >= 0) {
    const std::vector<int>& siblings = tree_.nodes[static_cast<std::size_t>(a.parent)].children;
    a.childPosition = static_cast<int>(std::find(siblings.begin(), siblings.end(), index) - siblings.begin());
  } else {
    a.childPosition = 0;
    for (int i = 0; i < index; ++i) a.childPosition += tree_.nodes[static_cast<std::size_t>(i)].parent < 0;
  }
  // Picture refresh failures are joined with line breaks, and the formula still counts as stored.
  const PictureRefresh refresh = RefreshCompressedPictures(DataFolder());
  for (const std::string& failure : refresh.failures)
    a.pictureFailure += (a.pictureFailure.empty() ? "" : "\n") + failure;
  return a;
}

DeletionTarget CalculatorSession::FindDeletion(std::string_view nodeText) {
  DeletionTarget t;
  const int row = FindDeletableRow(table1_, nodeText);
  // The table cursor is put back to the first record whatever the search found.
  table1_.First();
  if (row < 0) {
    t.refusal = text::G("此公式不能被删除!");
    return t;
  }
  t.found = true;
  t.index = row;
  t.name = std::string(nodeText);
  t.confirmCaption = text::G("确认信息");
  t.confirmText = text::G("真的要删除当前记录吗?");
  return t;
}

DeletionDone CalculatorSession::DeleteFormula(const DeletionTarget& target) {
  std::vector<jsnode>& entries = formulas_.entries;
  // The target must still be valid for both the table and the list, or a logic_error is thrown.
  if (!target.found || target.index < 0 || target.index >= table1_.RecordCount() ||
      target.index >= static_cast<int>(entries.size()))
    throw std::logic_error("no formula to delete");
  // Record numbers count from 1, so the table row is the list index plus 1.
  table1_.SetRecNo(target.index + 1);
  // The row under the cursor must still carry the target's name and a deletable number, or nothing
  // is deleted.
  if (table1_.Fields(1).AsString() != target.name || !IsDeletableNumber(table1_.Fields(0).AsString()))
    throw std::logic_error("the formula to delete has moved");
  DeletionDone d;
  d.index = target.index;
  // Step table files first, the row last: an interrupted deletion leaves
  // the row, and deleting it again completes the job.
  d.stepFilesRefused = RemoveStepTableFiles(appFolder_, target.name).refused;
  table1_.Delete();
  table1_.First();
  const std::size_t i = static_cast<std::size_t>(target.index);
  // Read before the tree is rebuilt, while the node still exists.
  d.hadChildren = i < tree_.nodes.size() && !tree_.nodes[i].children.empty();
  entries.erase(entries.begin() + target.index);
  tree_ = BuildFormulaTree(entries);
  return d;
}

fs::path CalculatorSession::DataFolder() const { return FileOf("\\DATA"); }

PictureTarget CalculatorSession::ChoosePictureFile(const fs::path& chosen) const {
  return PictureTargetOf(DataFolder(), chosen);
}

}  // namespace calvex
