#include "dataset.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/text.h"

namespace dataset {

bool IsBlobType(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Graphic || t == FieldType::Blob;
}

int DefaultDisplayWidth(FieldType type, int size) {
  switch (type) {
    case FieldType::String: return size > 0 ? size : 20;
    case FieldType::Integer: return 10;
    case FieldType::Float: return 10;
    case FieldType::Boolean: return 5;
    case FieldType::Date: return 10;
    case FieldType::Time: return 10;
    case FieldType::DateTime: return 18;
    case FieldType::Memo: return 10;
    case FieldType::Graphic: return 10;
    case FieldType::Blob: return 10;
  }
  return 10;
}

std::string ValueText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
  };
  return std::visit(Visitor{}, v);
}

MemoryTable::MemoryTable(std::vector<Field> fields) : fields_(std::move(fields)) {
  for (auto& f : fields_)
    if (f.displayWidth <= 0) f.displayWidth = DefaultDisplayWidth(f.type, f.size);
}

int MemoryTable::fieldIndex(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (text::EqualsIgnoreAsciiCase(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

void MemoryTable::appendRow(std::vector<Value> values) {
  if (values.size() > fields_.size())
    throw std::invalid_argument("row has " + std::to_string(values.size()) + " values for " +
                                std::to_string(fields_.size()) + " fields");
  values.resize(fields_.size());
  rows_.push_back(std::move(values));
  if (filtered_ && predicate_ && predicate_(rows_.back())) visible_.push_back(totalRows() - 1);
  else if (filtered_ && !predicate_) visible_.push_back(totalRows() - 1);
}

std::unique_ptr<MemoryTable> CreateMemoryTable(const std::vector<Field>& fields) {
  return std::make_unique<MemoryTable>(fields);
}

int GridColumnWidth(const std::string& fieldName, int displayWidth) {
  // The last "|" that stands as a character of its own: in GBK 0x7C can
  // also be the second byte of a double-byte character.
  size_t start = 0;
  for (size_t i = 0; i < fieldName.size(); i += text::CharLengthAt(fieldName, i))
    if (fieldName[i] == '|') start = i + 1;
  std::string last = fieldName.substr(start);
  int w = displayWidth;
  int len = static_cast<int>(last.size());
  if (len >= w) w = len + 2;
  if (w < 6) w = 6;
  if (w > 60) w = 60;
  return w;
}

// ---------------------------------------------------------------------------
// Filter expressions

namespace {

using Row = std::vector<Value>;
using Pred = std::function<bool(const Row&)>;

enum class Op { Eq, Ne, Ge, Le, Gt, Lt };

struct Operand {
  int field = -1;     // field index, or -1 for a literal
  bool isText = false;
  std::string text;   // literal text
  double number = 0;  // literal number (when !isText)
};

bool IsNumericType(FieldType t) {
  return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Boolean;
}

bool ParseNumber(const std::string& s, double& out) {
  std::string t = text::Trim(s);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && errno == 0 && std::isfinite(out);
}

bool NumberOf(const Value& v, double& out) {
  if (auto* i = std::get_if<std::int64_t>(&v)) { out = static_cast<double>(*i); return true; }
  if (auto* d = std::get_if<double>(&v)) { out = *d; return true; }
  if (auto* b = std::get_if<bool>(&v)) { out = *b ? 1 : 0; return true; }
  if (auto* s = std::get_if<std::string>(&v)) return ParseNumber(*s, out);
  return false;
}

template <typename T>
bool Compare(const T& a, const T& b, Op op) {
  switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return !(a == b);
    case Op::Ge: return !(a < b);
    case Op::Le: return !(b < a);
    case Op::Gt: return b < a;
    case Op::Lt: return a < b;
  }
  return false;
}

class Parser {
 public:
  Parser(const std::string& s, const std::vector<Field>& fields) : s_(s), fields_(fields) {}

  Pred Parse() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("the expression is empty");
    Pred p = ParseOr();
    SkipBlanks();
    if (pos_ < s_.size()) Fail("unexpected text \"" + text::GbkToUtf8(s_.substr(pos_)) + "\"");
    return p;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw FilterError("bad filter expression: " + what);
  }

  void SkipBlanks() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= 32) ++pos_;
  }

  bool Keyword(const char* word) {
    SkipBlanks();
    size_t n = std::strlen(word);
    if (pos_ + n > s_.size()) return false;
    if (!text::EqualsIgnoreAsciiCase(s_.substr(pos_, n), word)) return false;
    // A keyword must stand alone: blank, bracket or quote after it.
    if (pos_ + n < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_ + n]);
      if (c > 32 && c != '(' && c != '\'') return false;
    }
    pos_ += n;
    return true;
  }

  Pred ParseOr() {
    Pred left = ParseAnd();
    while (Keyword("or")) {
      Pred right = ParseAnd();
      left = [l = std::move(left), r = std::move(right)](const Row& row) { return l(row) || r(row); };
    }
    return left;
  }

  Pred ParseAnd() {
    Pred left = ParseNot();
    while (Keyword("and")) {
      Pred right = ParseNot();
      left = [l = std::move(left), r = std::move(right)](const Row& row) { return l(row) && r(row); };
    }
    return left;
  }

  Pred ParseNot() {
    if (Keyword("not")) {
      Pred inner = ParseNot();
      return [p = std::move(inner)](const Row& row) { return !p(row); };
    }
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      Pred inner = ParseOr();
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ')') Fail("a \"(\" is not closed");
      ++pos_;
      return inner;
    }
    return ParseComparison();
  }

  bool AtOperator() const {
    return pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == '<' || s_[pos_] == '>');
  }

  Op ParseOperator() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("a comparison operator is missing");
    static const struct {
      const char* text;
      Op op;
    } kOps[] = {{"<>", Op::Ne}, {">=", Op::Ge}, {"<=", Op::Le}, {"=", Op::Eq}, {">", Op::Gt}, {"<", Op::Lt}};
    for (const auto& k : kOps) {
      size_t n = std::strlen(k.text);
      if (s_.compare(pos_, n, k.text) == 0) {
        pos_ += n;
        return k.op;
      }
    }
    Fail("a comparison operator is missing before \"" + text::GbkToUtf8(s_.substr(pos_)) + "\"");
  }

  Operand ParseOperand() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("a value is missing");
    Operand o;
    char c = s_[pos_];
    if (c == '\'') {
      ++pos_;
      std::string lit;
      while (true) {
        if (pos_ >= s_.size()) Fail("a quoted text is not closed");
        size_t n = text::CharLengthAt(s_, pos_);
        if (n == 1 && s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            lit += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        lit.append(s_, pos_, n);
        pos_ += n;
      }
      o.isText = true;
      o.text = lit;
      return o;
    }
    if (c == '[') {
      size_t end = s_.find(']', pos_ + 1);
      if (end == std::string::npos) Fail("a \"[\" is not closed");
      std::string name = s_.substr(pos_ + 1, end - pos_ - 1);
      o.field = FieldNamed(name);
      if (o.field < 0) Fail("there is no field \"" + text::GbkToUtf8(name) + "\"");
      pos_ = end + 1;
      return o;
    }
    // The longest field name that stands here, followed by an operator, a
    // blank, a bracket or the end.
    int best = -1;
    size_t bestLen = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const std::string& n = fields_[i].name;
      if (n.empty() || n.size() <= bestLen || pos_ + n.size() > s_.size()) continue;
      if (!text::EqualsIgnoreAsciiCase(s_.substr(pos_, n.size()), n)) continue;
      size_t after = pos_ + n.size();
      if (after < s_.size()) {
        char a = s_[after];
        if (!(a == '=' || a == '<' || a == '>' || a == ')' || static_cast<unsigned char>(a) <= 32)) continue;
      }
      best = static_cast<int>(i);
      bestLen = n.size();
    }
    if (best >= 0) {
      o.field = best;
      pos_ += bestLen;
      return o;
    }
    // A number, or the words true / false.
    if (Keyword("true")) { o.number = 1; return o; }
    if (Keyword("false")) { o.number = 0; return o; }
    size_t start = pos_;
    while (pos_ < s_.size()) {
      char d = s_[pos_];
      if ((d >= '0' && d <= '9') || d == '.' || d == '-' || d == '+' || d == 'e' || d == 'E') ++pos_;
      else break;
    }
    std::string num = s_.substr(start, pos_ - start);
    if (num.empty() || !ParseNumber(num, o.number)) {
      pos_ = start;
      size_t stop = start;
      while (stop < s_.size() && !(s_[stop] == '=' || s_[stop] == '<' || s_[stop] == '>' ||
                                   static_cast<unsigned char>(s_[stop]) <= 32))
        stop += text::CharLengthAt(s_, stop);
      Fail("\"" + text::GbkToUtf8(s_.substr(start, stop - start)) + "\" is neither a field nor a value");
    }
    return o;
  }

  int FieldNamed(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (text::EqualsIgnoreAsciiCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
  }

  Pred ParseComparison() {
    Operand a = ParseOperand();
    Op op = ParseOperator();
    Operand b = ParseOperand();
    if (a.field < 0 && b.field < 0) Fail("a comparison needs a field");
    // Put the field on the left.
    if (a.field < 0) {
      std::swap(a, b);
      switch (op) {
        case Op::Ge: op = Op::Le; break;
        case Op::Le: op = Op::Ge; break;
        case Op::Gt: op = Op::Lt; break;
        case Op::Lt: op = Op::Gt; break;
        default: break;
      }
    }
    const int fa = a.field;
    const bool numeric = IsNumericType(fields_[static_cast<size_t>(fa)].type);
    if (fields_[static_cast<size_t>(fa)].type == FieldType::Graphic ||
        fields_[static_cast<size_t>(fa)].type == FieldType::Blob)
      Fail("field \"" + text::GbkToUtf8(fields_[static_cast<size_t>(fa)].name) + "\" cannot be compared");
    if (b.field >= 0) {
      const int fb = b.field;
      return [fa, fb, op, numeric](const Row& row) {
        const Value& x = row[static_cast<size_t>(fa)];
        const Value& y = row[static_cast<size_t>(fb)];
        if (IsNull(x) || IsNull(y)) return false;
        double dx, dy;
        if (numeric && NumberOf(x, dx) && NumberOf(y, dy)) return Compare(dx, dy, op);
        return Compare(ValueText(x), ValueText(y), op);
      };
    }
    if (numeric) {
      double lit = b.number;
      if (b.isText && !ParseNumber(b.text, lit))
        Fail("\"" + text::GbkToUtf8(b.text) + "\" is not a number");
      return [fa, op, lit](const Row& row) {
        double x;
        const Value& v = row[static_cast<size_t>(fa)];
        if (IsNull(v) || !NumberOf(v, x)) return false;
        return Compare(x, lit, op);
      };
    }
    std::string lit = b.isText ? b.text : ValueText(Value(b.number));
    return [fa, op, lit](const Row& row) {
      const Value& v = row[static_cast<size_t>(fa)];
      if (IsNull(v)) return false;
      return Compare(ValueText(v), lit, op);
    };
  }

  const std::string& s_;
  const std::vector<Field>& fields_;
  size_t pos_ = 0;
};

}  // namespace

void MemoryTable::setFilter(const std::string& expression) {
  Pred p;
  if (!text::Trim(expression).empty()) p = Parser(expression, fields_).Parse();
  predicate_ = std::move(p);
  filterText_ = expression;
  if (filtered_) applyFilter();
}

void MemoryTable::setFiltered(bool on) {
  filtered_ = on;
  if (on) applyFilter();
  else visible_.clear();
}

void MemoryTable::applyFilter() {
  visible_.clear();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!predicate_ || predicate_(rows_[i])) visible_.push_back(static_cast<int>(i));
}

}  // namespace dataset
