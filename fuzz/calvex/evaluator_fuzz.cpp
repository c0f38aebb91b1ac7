// Tokenizes, lists, binds and evaluates arbitrary text with arbitrary
// values. Input: one flag byte (bit 0: degree mode), the formula up to the
// first NUL byte, then the values of the variable rows separated by NUL.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calvex/core/evaluator.h"

namespace {

class Screen : public calvex::FormulaScreen {
 public:
  std::string formula, result;
  std::string cells[2][calvex::kGridRows];
  std::string FormulaCell() const override { return formula; }
  void SetFormulaCell(const std::string& t) override { formula = t; }
  std::string VariableCell(int c, int r) const override {
    if (c < 0 || c > 1 || r < 0 || r >= calvex::kGridRows) std::abort();
    return cells[c][r];
  }
  void SetVariableCell(int c, int r, const std::string& t) override {
    if (c < 0 || c > 1 || r < 0 || r >= calvex::kGridRows) std::abort();
    cells[c][r] = t;
  }
  std::string ResultField() const override { return result; }
  void SetResultField(const std::string& t) override { result = t; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool degrees = data[0] & 1;
  std::size_t cut = in.find('\0');
  std::string_view formula = in.substr(0, cut);
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  Screen s;
  calvex::Evaluator ev;
  ev.degreeMode = degrees;
  ev.PrepareFormula(s, formula);
  if (ev.variableRowCount < 0 || ev.variableRowCount > static_cast<int>(calvex::kMaxVariables))
    std::abort();
  for (int row = 1; row < calvex::kGridRows && !rest.empty(); ++row) {
    std::size_t z = rest.find('\0');
    s.cells[1][row] = std::string(rest.substr(0, z));
    rest = z == std::string_view::npos ? std::string_view() : rest.substr(z + 1);
  }
  try {
    ev.RunFormula(s);
  } catch (const calvex::ArithmeticError&) {
  }
  if (ev.tokens.size() > calvex::kMaxTokens) std::abort();

  // The number check and conversion agree: what IsNumber takes converts to
  // a finite value or fails with a clear error.
  for (int row = 1; row < calvex::kGridRows; ++row) {
    const std::string& v = s.cells[1][row];
    if (!calvex::IsNumber(v)) continue;
    try {
      double d = calvex::ToNumber(v);
      if (!std::isfinite(d)) std::abort();
      (void)calvex::FormatNumber(d);
    } catch (const calvex::ArithmeticError&) {
    }
  }
  // Any token list the tokenizer makes computes without a crash.
  try {
    auto tokens = calvex::Tokenize(formula);
    (void)calvex::ListNames(tokens);
    calvex::Outcome o = calvex::Compute(tokens, degrees);
    if (o.kind == calvex::Outcome::kValue) (void)calvex::FormatNumber(o.value);
  } catch (const calvex::FormulaError&) {
  } catch (const calvex::ArithmeticError&) {
  }
  return 0;
}
