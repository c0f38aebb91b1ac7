/*
 * Compiles a filter expression into a flat vector of nodes and evaluates it over table rows in
 * three-valued logic. Parser reads the text by recursive descent ("or" below "and" below "not",
 * parentheses and single tests) and appends each node after its children, so a parent's index is
 * always greater than its children's. Filter::Parse then keeps the root index, the ordered tests
 * of a pure "and" chain, and the fields that the nodes read. Matches judges one row through Eval.
 * SelectRows walks every row, using the flat test list when there is one and Child/Eval otherwise.
 * Test decides each leaf: a null value makes comparisons and like unknown, and a row is seen only
 * when the whole condition is true.
 */
#include "platform/dataset/filter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"

namespace dataset {

namespace {

// Boolean counts as numeric, so a logical field compares with numbers, with true and false reading
// as 1 and 0.
bool IsNumericType(FieldType t) {
  return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Boolean;
}

bool IsDateType(FieldType t) {
  return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}

// Accepts only a whole, finite number after trimming: " 12.5 " gives 12.5, while "12abc", "1e400"
// (out of range) and "inf" or "nan" (not finite) are refused.
bool ParseNumber(std::string_view s, double& out) {
  std::string t = text::Trim(s);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && errno == 0 && std::isfinite(out);
}

// Called for every row by the tests below: kept inline.
[[gnu::always_inline]] inline bool NumberOf(const Value& v, double& out) {
  // Numbers and logicals convert directly, and text is parsed as in ParseNumber; a blank or
  // non-numeric string, or a null, gives false, which makes the comparison unknown.
  if (auto* d = std::get_if<double>(&v)) { out = *d; return true; }
  if (auto* i = std::get_if<std::int64_t>(&v)) { out = static_cast<double>(*i); return true; }
  if (auto* b = std::get_if<bool>(&v)) { out = *b ? 1 : 0; return true; }
  if (auto* s = std::get_if<std::string>(&v)) return ParseNumber(*s, out);
  return false;
}

// Every operator is built from == and < alone, so T needs only those two; Ge is !(a < b) and Le is
// !(b < a).
template <typename T>
[[gnu::always_inline]] inline bool Compare(const T& a, const T& b, Filter::Op op) {
  switch (op) {
    case Filter::Op::Eq: return a == b;
    case Filter::Op::Ne: return !(a == b);
    case Filter::Op::Ge: return !(a < b);
    case Filter::Op::Le: return !(b < a);
    case Filter::Op::Gt: return b < a;
    case Filter::Op::Lt: return a < b;
  }
  return false;
}

// Reads digits into n; false when there are none or too many.
bool Digits(std::string_view s, size_t& pos, int& n, size_t maxDigits) {
  // The loop stops after maxDigits digits, and the check below fails if a further digit follows;
  // with maxDigits 4, "2024-" passes with n = 2024, but "20245" fails.
  size_t start = pos;
  n = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < maxDigits) n = n * 10 + (s[pos++] - '0');
  return pos > start && !(pos < s.size() && s[pos] >= '0' && s[pos] <= '9');
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

long long DayNumber(int y, int m, int d) {
  // Days from a fixed origin (civil calendar), for ordering only.
  y -= m <= 2;
  // Shifting January and February into the previous year puts the leap day at the end of a
  // March-based year. Eras are 400-year blocks of 146097 days, and the y - 399 keeps the division
  // flooring for negative years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Day of the March-based year: March 1 gives 0 and January 1 gives (153*10+2)/5 = 306. Worked:
  // 2000-03-01 has era 5, yoe 0 and doy 0, so the result is 5*146097 = 730485.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// Reads y-m-d or y/m/d with the same separator twice, 1 to 4 digits of year and 1 or 2 digits each
// of month and day. Impossible dates such as 2023-02-29 or month 13 are refused, and so is year 0.
bool ReadDate(std::string_view s, size_t& pos, long long& days) {
  int y, m, d;
  if (!Digits(s, pos, y, 4) || pos >= s.size() || (s[pos] != '-' && s[pos] != '/')) return false;
  const char sep = s[pos++];
  if (!Digits(s, pos, m, 2) || pos >= s.size() || s[pos] != sep) return false;
  ++pos;
  if (!Digits(s, pos, d, 2)) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  if (d > kDays[m - 1] + (m == 2 && LeapYear(y) ? 1 : 0)) return false;
  days = DayNumber(y, m, d);
  return true;
}

// Reads h:mm or h:mm:ss, with hours 0-23 and minutes and seconds 0-59; omitted seconds count as 0.
// On failure pos may already have moved.
bool ReadTime(std::string_view s, size_t& pos, long long& seconds) {
  int h, mi, se = 0;
  if (!Digits(s, pos, h, 2) || pos >= s.size() || s[pos] != ':') return false;
  ++pos;
  if (!Digits(s, pos, mi, 2)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!Digits(s, pos, se, 2)) return false;
  }
  if (h > 23 || mi > 59 || se > 59) return false;
  seconds = (h * 60LL + mi) * 60 + se;
  return true;
}

}  // namespace

// Gives a date, a date and a time, or a time alone a single number that orders them: days * 86400
// + seconds. "2024-05-01 08:30" adds 30600 seconds to that day's key, while a bare time keeps days
// at 0 and is just the seconds of its day. Blanks and control bytes at either end are ignored, but
// any other leftover text means no date.
bool DateKey(std::string_view s, double& key) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  s = s.substr(b, e - b);
  size_t pos = 0;
  long long days = 0, seconds = 0;
  if (ReadDate(s, pos, days)) {
    if (pos < s.size()) {
      // The time must be separated from the date by at least one space, so "2024-05-01T08:30" is
      // refused.
      if (s[pos] != ' ') return false;
      while (pos < s.size() && s[pos] == ' ') ++pos;
      if (!ReadTime(s, pos, seconds)) return false;
    }
  } else {
    // A failed date read may have advanced pos, so the time is read again from the start.
    pos = 0;
    if (!ReadTime(s, pos, seconds)) return false;
  }
  if (pos != s.size()) return false;
  key = static_cast<double>(days) * 86400.0 + static_cast<double>(seconds);
  return true;
}

// Matches by whole characters through text::CharLengthAt, so "_" consumes a double-byte character
// at once and a literal byte never matches half of one. Worked: "M10" against 'M1%' matches M and
// 1 and records the % with starS 2. The pattern is then exhausted, so matching retries with starS
// 3, and it ends with the text used up and pi at the pattern's end: a match.
bool LikeMatches(std::string_view s, std::string_view p) {
  // Greedy matching with one backtrack point for the last %: each % is
  // tried over ever more whole characters of the text.
  size_t si = 0, pi = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '%') {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      if (p[pi] == '_') {
        si += text::CharLengthAt(s, si);
        ++pi;
        continue;
      }
      const size_t n = text::CharLengthAt(p, pi);
      // The length check stops a single-byte pattern character from matching the lead byte of a
      // double-byte text character.
      if (si + n <= s.size() && s.compare(si, n, p.substr(pi, n)) == 0 && text::CharLengthAt(s, si) == n) {
        si += n;
        pi += n;
        continue;
      }
    }
    // On a mismatch, the last % absorbs one more character of the text and matching restarts just
    // after it.
    if (starP == std::string_view::npos) return false;
    starS += text::CharLengthAt(s, starS);
    si = starS;
    pi = starP;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  // Trailing % signs may match nothing; anything else left in the pattern means no match.
  return pi == p.size();
}

namespace {

// Recursive-descent parser over the filter text. It writes nodes into the caller's vector and
// throws FilterError through Fail at the first error.
class Parser {
 public:
  Parser(std::string_view s, const std::vector<Field>& fields, std::vector<Filter::Node>& nodes)
      : s_(s), fields_(fields), nodes_(nodes) {}

  int Parse() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("the expression is empty");
    int root = ParseOr(0);
    SkipBlanks();
    // Text left after a complete expression, such as the 2 in "d>1 2", is an error rather than
    // being ignored.
    if (pos_ < s_.size()) Fail("unexpected text \"" + text::GbkToUtf8(s_.substr(pos_)) + "\"");
    return root;
  }

 private:
  // Deeper nesting than this is refused rather than risking the stack.
  static constexpr int kMaxDepth = 200;

  [[noreturn]] void Fail(const std::string& what) { throw FilterError("bad filter expression: " + what); }

  void SkipBlanks() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= 32) ++pos_;
  }

  static bool WordChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
  }

  // A keyword that stands alone: no letter, digit or Chinese character
  // right after it.
  bool Keyword(const char* word) {
    SkipBlanks();
    const size_t n = std::strlen(word);
    if (pos_ + n > s_.size()) return false;
    if (!text::EqualsIgnoreAsciiCase(s_.substr(pos_, n), word)) return false;
    // Because a word character may not follow, "order" or "andx" is not read as a keyword, and a
    // field named notes stays a field.
    if (pos_ + n < s_.size() && WordChar(static_cast<unsigned char>(s_[pos_ + n]))) return false;
    pos_ += n;
    return true;
  }

  int Add(Filter::Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
  }

  int Join(Filter::Kind kind, int l, int r) {
    Filter::Node n;
    n.kind = kind;
    n.left = l;
    n.right = r;
    return Add(std::move(n));
  }

  // This is the lowest precedence: "a and b or c" groups as (a and b) or c, and chains fold to the
  // left. Depth grows only at "not" and "(", the two constructs that nest.
  int ParseOr(int depth) {
    int left = ParseAnd(depth);
    while (Keyword("or")) left = Join(Filter::Kind::Or, left, ParseAnd(depth));
    return left;
  }

  int ParseAnd(int depth) {
    int left = ParseNot(depth);
    while (Keyword("and")) left = Join(Filter::Kind::And, left, ParseNot(depth));
    return left;
  }

  int ParseNot(int depth) {
    if (depth > kMaxDepth) Fail("the expression is nested too deeply");
    // The operand of not is parsed first, so the Not node is added after it; -1 marks the unused
    // right child.
    if (Keyword("not")) return Join(Filter::Kind::Not, ParseNot(depth + 1), -1);
    SkipBlanks();
    // Parentheses add no node of their own; the inner expression's root stands in their place.
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      int inner = ParseOr(depth + 1);
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ')') Fail("a \"(\" is not closed");
      ++pos_;
      return inner;
    }
    return ParseTest();
  }

  // field >= 0 marks a field operand; otherwise quoted or number says which kind of literal it is.
  struct Operand {
    int field = -1;
    bool quoted = false;  // a 'text' literal
    bool number = false;  // an unquoted number, true or false
    std::string text;     // the literal as written (unquoted)
    double value = 0;
  };

  bool AtOperator() {
    SkipBlanks();
    return pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == '<' || s_[pos_] == '>');
  }

  // Two-character operators come first, so "<>" and ">=" are not read as "<" or ">" followed by
  // junk.
  Filter::Op ParseOperator() {
    SkipBlanks();
    static const struct {
      const char* text;
      Filter::Op op;
    } kOps[] = {{"<>", Filter::Op::Ne}, {">=", Filter::Op::Ge}, {"<=", Filter::Op::Le},
                {"=", Filter::Op::Eq},  {">", Filter::Op::Gt},  {"<", Filter::Op::Lt}};
    for (const auto& k : kOps) {
      const size_t n = std::strlen(k.text);
      if (s_.substr(pos_, n) == k.text) {
        pos_ += n;
        return k.op;
      }
    }
    Fail("a comparison operator is missing before \"" + text::GbkToUtf8(s_.substr(pos_)) + "\"");
  }

  // Starts at the opening quote. A doubled quote inside stands for one quote, so 'O''Neil' yields
  // O'Neil. The loop steps by whole characters, so only a single-byte quote can end the text.
  std::string QuotedText() {
    ++pos_;  // the opening quote
    std::string lit;
    while (true) {
      if (pos_ >= s_.size()) Fail("a quoted text is not closed");
      const size_t n = text::CharLengthAt(s_, pos_);
      if (n == 1 && s_[pos_] == '\'') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
          lit += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        return lit;
      }
      lit.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  int FieldNamed(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (text::EqualsIgnoreAsciiCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
  }

  Operand ParseOperand() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("a value is missing");
    Operand o;
    const char c = s_[pos_];
    if (c == '\'') {
      o.quoted = true;
      o.text = QuotedText();
      return o;
    }
    if (c == '[') {
      // The closing bracket must be a character of its own, not the
      // second byte of a double-byte one.
      size_t end = pos_ + 1;
      while (end < s_.size() && s_[end] != ']') end += text::CharLengthAt(s_, end);
      // A bracketed name may hold blanks or operators, but it must still match a field name
      // exactly, ignoring ASCII case.
      if (end >= s_.size()) Fail("a \"[\" is not closed");
      const std::string_view name = s_.substr(pos_ + 1, end - pos_ - 1);
      o.field = FieldNamed(name);
      if (o.field < 0) Fail("there is no field \"" + text::GbkToUtf8(name) + "\"");
      pos_ = end + 1;
      return o;
    }
    // The longest field name that stands here, followed by an operator, a
    // blank, a bracket or the end.
    int best = -1;
    size_t bestLen = 0;
    // Of several names that match here, the longest wins: with fields d and dia, "dia>1" skips d,
    // whose next character i is no delimiter, and takes dia. Field names are tried before true,
    // false and numbers, so a field named true shadows the keyword.
    for (size_t i = 0; i < fields_.size(); ++i) {
      const std::string& n = fields_[i].name;
      if (n.empty() || n.size() <= bestLen || pos_ + n.size() > s_.size()) continue;
      if (!text::EqualsIgnoreAsciiCase(s_.substr(pos_, n.size()), n)) continue;
      const size_t after = pos_ + n.size();
      if (after < s_.size()) {
        const unsigned char a = static_cast<unsigned char>(s_[after]);
        if (!(a == '=' || a == '<' || a == '>' || a == ')' || a <= 32)) continue;
      }
      best = static_cast<int>(i);
      bestLen = n.size();
    }
    if (best >= 0) {
      o.field = best;
      pos_ += bestLen;
      return o;
    }
    if (Keyword("true")) { o.number = true; o.value = 1; o.text = "True"; return o; }
    if (Keyword("false")) { o.number = true; o.value = 0; o.text = "False"; return o; }
    // A number is taken as digits, points, e or E, and a sign at its start or right after an
    // exponent letter. strtod must then accept all of it and no word character may follow, so
    // "10abc" and "1.2.3" fail.
    const size_t start = pos_;
    while (pos_ < s_.size()) {
      const char d = s_[pos_];
      const bool sign = (d == '-' || d == '+') && (pos_ == start || s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E');
      if ((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || sign) ++pos_;
      else break;
    }
    o.text = std::string(s_.substr(start, pos_ - start));
    const bool ends = pos_ >= s_.size() || !WordChar(static_cast<unsigned char>(s_[pos_]));
    if (o.text.empty() || !ends || !ParseNumber(o.text, o.value)) {
      pos_ = start;
      // For the error message, the bad word runs up to the next operator or blank.
      size_t stop = start;
      while (stop < s_.size() && !(s_[stop] == '=' || s_[stop] == '<' || s_[stop] == '>' ||
                                   static_cast<unsigned char>(s_[stop]) <= 32))
        stop += text::CharLengthAt(s_, stop);
      Fail("\"" + text::GbkToUtf8(s_.substr(start, stop - start)) + "\" is neither a field nor a value");
    }
    o.number = true;
    return o;
  }

  const Field& FieldAt(int i) const { return fields_[static_cast<size_t>(i)]; }

  void CheckTestable(int field) {
    const FieldType t = FieldAt(field).type;
    // Graphic and Blob values cannot be compared or matched. They may still be tested with is
    // null, which ParseTest handles before calling this.
    if (t == FieldType::Graphic || t == FieldType::Blob)
      Fail("field \"" + text::GbkToUtf8(FieldAt(field).name) + "\" cannot be compared");
  }

  // Sorts out patterns a plain search can match: no _, and % only at the
  // ends. A % inside a double-byte character is not a wildcard, so the
  // pattern is walked by characters.
  static void ShapeLike(Filter::Node& n) {
    const std::string& p = n.text;
    size_t b = 0, e = p.size();
    const bool lead = b < e && p[b] == '%';
    if (lead) ++b;
    // Worked: 'M1%' gives Prefix with literal M1, '%ab%' gives Contains ab, and 'ab' gives Exact.
    // 'a%b' or 'a_b' returns here with shape and literal untouched.
    for (size_t i = b; i < e; i += text::CharLengthAt(p, i)) {
      if (p[i] == '_') return;
      if (p[i] == '%') {
        if (i + 1 != e) return;
        e = i;
        break;
      }
    }
    // trail is true only when the loop stopped at a final %, which e now excludes.
    const bool trail = e < p.size();
    n.literal = p.substr(b, e - b);
    using S = Filter::Node::LikeShape;
    n.shape = lead && trail ? S::Contains : lead ? S::Suffix : trail ? S::Prefix : S::Exact;
  }

  // Boolean falls under Number, while String and Memo compare as Text.
  static Filter::Domain DomainOf(FieldType t) {
    if (IsNumericType(t)) return Filter::Domain::Number;
    if (IsDateType(t)) return Filter::Domain::Date;
    return Filter::Domain::Text;
  }

  int ParseTest() {
    Operand a = ParseOperand();
    // A field that is not followed by an operator must begin "is [not] null" or "[not] like".
    if (a.field >= 0 && !AtOperator()) {
      // field [not] like 'pattern' | field is [not] null
      Filter::Node n;
      n.field = a.field;
      // is null is tried before the blob check, so any field, blobs included, may be tested for
      // null.
      if (Keyword("is")) {
        n.kind = Filter::Kind::IsNull;
        n.negate = Keyword("not");
        if (!Keyword("null")) Fail("\"null\" is missing after \"is\"");
        return Add(std::move(n));
      }
      CheckTestable(a.field);
      n.negate = Keyword("not");
      if (!Keyword("like")) Fail("a comparison operator is missing after \"" + text::GbkToUtf8(FieldAt(a.field).name) + "\"");
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '\'') Fail("\"like\" needs a quoted pattern");
      n.kind = Filter::Kind::Like;
      n.text = QuotedText();
      ShapeLike(n);
      return Add(std::move(n));
    }
    Filter::Op op = ParseOperator();
    Operand b = ParseOperand();
    if (a.field < 0 && b.field < 0) Fail("a comparison needs a field");
    if (a.field < 0) {
      // Put the field on the left.
      std::swap(a, b);
      // The operator is mirrored along with the swap, so "10<=d" becomes d>=10; Eq and Ne read the
      // same either way.
      switch (op) {
        case Filter::Op::Ge: op = Filter::Op::Le; break;
        case Filter::Op::Le: op = Filter::Op::Ge; break;
        case Filter::Op::Gt: op = Filter::Op::Lt; break;
        case Filter::Op::Lt: op = Filter::Op::Gt; break;
        default: break;
      }
    }
    CheckTestable(a.field);
    Filter::Node n;
    n.kind = Filter::Kind::Compare;
    n.op = op;
    n.field = a.field;
    n.domain = DomainOf(FieldAt(a.field).type);
    if (b.field >= 0) {
      CheckTestable(b.field);
      n.otherField = b.field;
      const Filter::Domain other = DomainOf(FieldAt(b.field).type);
      // Two fields of different domains, such as a number and a date, fall back to comparing their
      // texts.
      if (other != n.domain) n.domain = Filter::Domain::Text;
      return Add(std::move(n));
    }
    switch (n.domain) {
      case Filter::Domain::Number:
        // An unquoted number or true/false already holds its value. A quoted one must parse whole,
        // so d>='10' works and d>='abc' fails.
        if (b.quoted && !ParseNumber(b.text, b.value)) Fail("\"" + text::GbkToUtf8(b.text) + "\" is not a number");
        n.number = b.value;
        break;
      case Filter::Domain::Date:
        // Dates need a quoted literal. Its key is stored in number, and each row's text is turned
        // into a key the same way when tested.
        if (!b.quoted || !DateKey(b.text, n.number))
          Fail("\"" + text::GbkToUtf8(b.text) + "\" is not a date or time in quotes");
        break;
      case Filter::Domain::Text:
        // A Text field keeps the literal as written, so s=10 compares against the text 10.
        n.text = b.text;
        break;
    }
    return Add(std::move(n));
  }

  std::string_view s_;
  const std::vector<Field>& fields_;
  std::vector<Filter::Node>& nodes_;
  size_t pos_ = 0;
};

// The text a value is compared as; numbers and logicals in their shown form.
std::string_view TextOf(const Value& v, std::string& scratch) {
  // A string is returned in place. Other values are formatted into scratch, which must outlive the
  // returned view.
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  scratch = ValueText(v);
  return scratch;
}

}  // namespace

Filter Filter::Parse(std::string_view text, const std::vector<Field>& fields) {
  Filter f;
  // Parse throws FilterError before f is returned, so a bad expression never yields a Filter.
  f.root_ = Parser(text, fields, f.nodes_).Parse();
  // A condition of tests joined only by "and", as most are, is kept as
  // the list of its tests in order, for SelectRows.
  std::vector<int> pending{f.root_};
  // The right child is pushed before the left, so tests come out in written order: "a and (b and
  // c)" gives [a, b, c]. An Or or Not anywhere in the chain empties the list and stops the walk,
  // and SelectRows then evaluates the whole tree. A single test at the root makes a list of one.
  while (!pending.empty()) {
    const int index = pending.back();
    pending.pop_back();
    const Node& n = f.nodes_[static_cast<size_t>(index)];
    if (n.kind == Kind::And) {
      pending.push_back(n.right);
      pending.push_back(n.left);
    } else if (n.kind == Kind::Or || n.kind == Kind::Not) {
      f.conjunction_.clear();
      break;
    } else {
      f.conjunction_.push_back(index);
    }
  }
  // Collects the distinct fields the nodes read, for the prefetch in SelectRows; -1 entries (no
  // field) are skipped.
  for (const Node& n : f.nodes_)
    for (const int field : {n.field, n.otherField})
      if (field >= 0 && std::find(f.readFields_.begin(), f.readFields_.end(), field) == f.readFields_.end())
        f.readFields_.push_back(field);
  return f;
}

// Only a true condition counts; a false or unknown one leaves the row out.
bool Filter::Matches(const std::vector<Value>& row) const { return Eval(root_, row) == Truth::True; }

void Filter::SelectRows(const std::vector<std::vector<Value>>& rows, std::vector<int>& out) const {
  // Each row's values are an allocation of their own, which the processor
  // cannot guess: fetch a few rows ahead while this one is tested.
  // Only the values the condition reads are fetched: a value may straddle
  // two cache lines, so its first and its last byte.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = rows.size();
  // Rows are appended to out in ascending order; out is not cleared here.
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* next = reinterpret_cast<const char*>(rows[i + kAhead].data());
      for (const int f : readFields_) {
        __builtin_prefetch(next + static_cast<std::size_t>(f) * sizeof(Value));
        // This second prefetch is the last byte of the same Value, not the start of the next
        // field.
        __builtin_prefetch(next + static_cast<std::size_t>(f + 1) * sizeof(Value) - 1);
      }
    }
    const std::vector<Value>& row = rows[i];
    if (conjunction_.empty()) {
      if (Child(root_, row) == Truth::True) out.push_back(static_cast<int>(i));
      continue;
    }
    // Tests joined by "and": a row is seen only when each is true, so the
    // first that is false or unknown decides.
    bool seen = true;
    // This gives the same answer as Eval's And would, since any test that is not true keeps the
    // whole chain from being true.
    for (const int t : conjunction_)
      if (Test(nodes_[static_cast<size_t>(t)], row) != Truth::True) {
        seen = false;
        break;
      }
    if (seen) out.push_back(static_cast<int>(i));
  }
}

// A child of "and", "or" or "not": a test is evaluated in place, saving a
// call for every row.
inline Filter::Truth Filter::Child(int index, const std::vector<Value>& row) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  return n.kind == Kind::And || n.kind == Kind::Or || n.kind == Kind::Not ? Eval(index, row) : Test(n, row);
}

// Kleene logic: And is false if either side is false, Or is true if either side is true, and Not
// leaves unknown as unknown. Worked: for a row with n = 4 and a null d, "not (n>=2 and d<100)" has
// a true left test and an unknown right one. The And is therefore unknown, the Not stays unknown,
// and the row is not seen.
Filter::Truth Filter::Eval(int index, const std::vector<Value>& row) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  switch (n.kind) {
    case Kind::And: {
      const Truth l = Child(n.left, row);
      if (l == Truth::False) return Truth::False;
      const Truth r = Child(n.right, row);
      if (r == Truth::False) return Truth::False;
      return l == Truth::True && r == Truth::True ? Truth::True : Truth::Unknown;
    }
    case Kind::Or: {
      const Truth l = Child(n.left, row);
      if (l == Truth::True) return Truth::True;
      const Truth r = Child(n.right, row);
      if (r == Truth::True) return Truth::True;
      return l == Truth::False && r == Truth::False ? Truth::False : Truth::Unknown;
    }
    case Kind::Not: {
      const Truth t = Child(n.left, row);
      return t == Truth::Unknown ? t : (t == Truth::True ? Truth::False : Truth::True);
    }
    default:
      return Test(n, row);
  }
}

[[gnu::always_inline]] inline Filter::Truth Filter::Test(const Node& n, const std::vector<Value>& row) {
  switch (n.kind) {
    // Branch nodes are not tests; reaching Test with one falls through to unknown.
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
      break;
    // is null is two-valued and never unknown.
    case Kind::IsNull: {
      const bool isNull = IsNull(row[static_cast<size_t>(n.field)]);
      return isNull != n.negate ? Truth::True : Truth::False;
    }
    case Kind::Like: {
      const Value& v = row[static_cast<size_t>(n.field)];
      // A null value makes like unknown before negate is applied, so not like on a null is unknown
      // too.
      if (IsNull(v)) return Truth::Unknown;
      std::string scratch;
      const std::string_view t = TextOf(v, scratch);
      const std::string_view lit = n.literal;
      bool match = false;
      switch (n.shape) {
        case Node::LikeShape::General: match = LikeMatches(t, n.text); break;
        case Node::LikeShape::Exact: match = t == lit; break;
        case Node::LikeShape::Prefix: match = t.substr(0, lit.size()) == lit; break;
        case Node::LikeShape::Suffix:
          // Suffix and Contains reject a match that starts on the second byte of a double-byte
          // character; Contains then searches again one byte further on.
          match = t.size() >= lit.size() && t.substr(t.size() - lit.size()) == lit &&
                  !text::IsTrailPosition(t, t.size() - lit.size());
          break;
        case Node::LikeShape::Contains:
          for (size_t at = t.find(lit); at != std::string_view::npos; at = t.find(lit, at + 1))
            if (!text::IsTrailPosition(t, at)) {
              match = true;
              break;
            }
          break;
      }
      return match != n.negate ? Truth::True : Truth::False;
    }
    case Kind::Compare: {
      const Value& x = row[static_cast<size_t>(n.field)];
      // A null on either side makes the comparison unknown, whatever the operator.
      if (IsNull(x)) return Truth::Unknown;
      const Value* y = n.otherField >= 0 ? &row[static_cast<size_t>(n.otherField)] : nullptr;
      if (y && IsNull(*y)) return Truth::Unknown;
      bool result = false;
      switch (n.domain) {
        case Domain::Number: {
          double dx, dy = n.number;
          // Text that does not parse as a number makes the comparison unknown rather than false.
          if (!NumberOf(x, dx) || (y && !NumberOf(*y, dy))) return Truth::Unknown;
          result = Compare(dx, dy, n.op);
          break;
        }
        case Domain::Date: {
          std::string sx, sy;
          double kx, ky = n.number;
          if (!DateKey(TextOf(x, sx), kx) || (y && !DateKey(TextOf(*y, sy), ky))) return Truth::Unknown;
          result = Compare(kx, ky, n.op);
          break;
        }
        case Domain::Text: {
          std::string sx, sy;
          const std::string_view tx = TextOf(x, sx);
          const std::string_view ty = y ? TextOf(*y, sy) : std::string_view(n.text);
          // Comparison is byte-wise, so "M6" > "M10" because '6' sorts after '1'.
          result = Compare(tx, ty, n.op);
          break;
        }
      }
      return result ? Truth::True : Truth::False;
    }
  }
  return Truth::Unknown;
}

}  // namespace dataset
