// The calculator session's rules for taking data out (the data area's
// table, the result, a whole calculation) and for the keyboard of the
// keypad.
#include <algorithm>

#include "calvex/core/keys.h"
#include "calvex/core/session.h"
#include "platform/text/text.h"

namespace calvex {

namespace {

// Types whose cells also carry a floating-point value, so a spreadsheet receives a number and not
// only text.
bool IsNumeric(paradox::FieldType t) {
  using F = paradox::FieldType;
  return t == F::Short || t == F::Long || t == F::AutoInc || t == F::Number || t == F::Money || t == F::Bcd;
}

// Fields whose content the grid shows as text.
bool IsText(paradox::FieldType t) {
  using F = paradox::FieldType;
  return t != F::Graphic && t != F::Binary && t != F::Ole && t != F::FmtMemo && t != F::Bytes;
}

}  // namespace

// Builds the whole data area as a table: one title per field, then one row per record from the
// first to the end of the table, with one cell for each field. When no table is open, the result
// has no titles and no rows. A null value, or a type the grid cannot show as text, leaves the cell
// empty.
exporting::OutTable CalculatorSession::DataAreaTable() {
  exporting::OutTable out;
  if (!table2_.Active()) return out;
  const std::vector<paradox::FieldDef> fields = table2_.FieldDefs();
  for (const paradox::FieldDef& f : fields) out.titles.push_back(f.name);
  for (table2_.First(); !table2_.Eof(); table2_.Next()) {
    std::vector<exporting::Cell> row;
    for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
      const paradox::Value v = table2_.Fields(c).AsValue();
      exporting::Cell cell;
      const paradox::FieldType type = fields[static_cast<std::size_t>(c)].type;
      // Every numeric type also passes IsText, so a numeric cell always has both its text and its
      // value; in the test, the Number field m gives "1.25" and 1.25.
      if (!v.IsNull() && IsText(type)) {
        cell.text = v.AsString();
        if (IsNumeric(type)) {
          cell.number = true;
          cell.value = v.AsFloat();
        }
      }
      row.push_back(std::move(cell));
    }
    out.rows.push_back(std::move(row));
  }
  // The loop leaves the table at its end, so the cursor is put back on the first record.
  table2_.First();
  return out;
}

// When the picked table has no titles, the copy is the empty string instead of going to Tsv. This
// happens when no table is open, and also, as the test shows, when the current row is past the
// last record.
std::string CalculatorSession::CopyDataCells(const std::vector<exporting::CellRef>& cells, int currentRow) {
  const exporting::OutTable picked = exporting::Pick(DataAreaTable(), cells, currentRow);
  return picked.titles.empty() ? std::string() : exporting::Tsv(picked);
}

// The result field holds GBK text and is passed through as it stands, so a failure message is
// copied the same as a number.
std::string CalculatorSession::ResultText(const FormulaScreen& screen) {
  return text::GbkToUtf8(screen.ResultField());
}

// Gives nothing only when both the formula cell and the result field are empty. Otherwise it
// writes the formula, then one indented name=value line for each binding of the evaluator, then
// the result. F=m*a with m=50 and a=2 gives four lines ending in F=100.
std::string CalculatorSession::CalculationText(const FormulaScreen& screen) const {
  const std::string formula = screen.FormulaCell();
  const std::string result = screen.ResultField();
  if (formula.empty() && result.empty()) return {};
  std::string out = "计算公式：" + text::GbkToUtf8(formula) + "\n输入参数：\n";
  for (const Binding& b : evaluator.bindings) out += "    " + text::GbkToUtf8(b.name) + "=" + text::GbkToUtf8(b.value) + "\n";
  out += "计算结果：" + text::GbkToUtf8(result) + "\n";
  return out;
}

// Enter in either form is 〓 in every mode, and digits and '.' are typed in every mode, kNone
// included. Only 公式 mode turns operator characters into keys.
TypedKey CalculatorSession::KeyTyped(char typed, KeypadMode shown, std::string_view resultField) {
  if (typed == '\r' || typed == '\n') return {TypedKey::kEquals, 0};
  if ((typed >= '0' && typed <= '9') || typed == '.') return {TypedKey::kType, 0};
  // The cast makes bytes above 127 count as printable, so they are typed too; tab and other
  // control characters give no key.
  if (shown == KeypadMode::kExpression)
    return static_cast<unsigned char>(typed) >= 32 && typed != 127 ? TypedKey{TypedKey::kType, 0} : TypedKey{};
  if (shown != KeypadMode::kNumber) return {};
  // A '-' in an empty field begins a negative number rather than pressing －; after "12" it is the
  // － key.
  if (typed == '-' && resultField.empty()) return {TypedKey::kType, 0};
  // An operator key matches when its one-character typed string equals the character; any other
  // character gives the empty TypedKey.
  for (int key : {kKeyPlus, kKeyMinus, kKeyTimes, kKeyDivide, kKeyPower})
    if (TypedCharacterOf(key) == std::string_view(&typed, 1)) return {TypedKey::kKey, key};
  return {};
}

}  // namespace calvex
