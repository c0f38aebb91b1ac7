// The local SQL subset: a tokenizer, a recursive-descent parser into a small
// tree, and its evaluation over one table.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <tuple>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/table_impl.h"
#include "platform/text/text.h"

namespace paradox {

namespace {

// --- tokens ---------------------------------------------------------------------

enum class Tok { End, Ident, QuotedIdent, String, Number, Param, Op };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier/param name, string value, number or operator
  std::size_t pos = 0;
};

// Bytes from 0x80 up count as letters here and in IdentChar, so names may hold double-byte
// characters. IdentChar also takes '.' and '$', so a dotted name such as a.b is one identifier
// token.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '$' || c >= 0x80; }

// Splits the statement into tokens and always ends the list with an End token placed at the text's
// length, so the parser can look one token ahead without a bounds check. Errors report i + 1, a
// 1-based position; for an unterminated string i is still the opening quote.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto err = [&](const std::string& what) {
    return Error("Invalid SQL statement: " + what + " at position " + std::to_string(i + 1));
  };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Spaces, tabs, newlines and every other control byte separate tokens and are dropped.
    if (c <= 32) {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (IdentStart(c)) {
      std::size_t j = i;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j]))) {
        // A lead byte steps over its trail byte too, so a trail byte is never tested as an
        // identifier character on its own.
        j += text::IsLeadByte(static_cast<unsigned char>(s[j])) && j + 1 < s.size() ? 2 : 1;
      }
      t.kind = Tok::Ident;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      // The exponent is taken only when a digit follows the optional sign. For example, 2e+5 is
      // one token, but in 1e the 'e' is not consumed and becomes the start of an identifier.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      t.kind = Tok::Number;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"') {
      const char q = static_cast<char>(c);
      std::string v;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == q) {
          // A doubled quote inside a quoted token stands for one quote. For example, 'it''s' gives
          // it's.
          if (j + 1 < s.size() && s[j + 1] == q) {
            v.push_back(q);
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        // The trail byte of a double-byte character is copied with its lead byte, so a trail byte
        // equal to the quote character does not end the string.
        if (text::IsLeadByte(static_cast<unsigned char>(s[j])) && j + 1 < s.size()) {
          v.append(s.substr(j, 2));
          j += 2;
        } else {
          v.push_back(s[j++]);
        }
      }
      if (!closed) throw err(q == '\'' ? "unterminated string" : "unterminated quoted name");
      // Single quotes make a string value; double quotes make a quoted name, which Parser::Name
      // accepts even when it is a reserved word.
      t.kind = q == '\'' ? Tok::String : Tok::QuotedIdent;
      t.text = std::move(v);
      i = j;
    } else if (c == ':') {
      std::size_t j = i + 1;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j])) && s[j] != '.') ++j;
      if (j == i + 1) throw err("parameter without a name");
      t.kind = Tok::Param;
      t.text = std::string(s.substr(i + 1, j - i - 1));
      i = j;
    } else {
      // The two-character operators come first, so <= is matched whole rather than as < then =.
      static const char* ops[] = {"<>", "<=", ">=", "!=", "||", "=", "<", ">", "(", ")", ",", "*", "+", "-", "/", ";"};
      bool found = false;
      for (const char* op : ops) {
        const std::size_t n = std::strlen(op);
        if (s.compare(i, n, op) == 0) {
          t.kind = Tok::Op;
          t.text = op;
          i += n;
          found = true;
          break;
        }
      }
      if (!found) throw err("unexpected character '" + std::string(1, static_cast<char>(c)) + "'");
    }
    out.push_back(std::move(t));
  }
  // Only one trailing semicolon is dropped. A semicolon anywhere else stays an operator token, and
  // Parse then fails with "unexpected text".
  if (!out.empty() && out.back().kind == Tok::Op && out.back().text == ";") out.pop_back();
  Token end;
  end.pos = s.size();
  out.push_back(end);
  return out;
}

// --- tree --------------------------------------------------------------------------

struct Row {
  const detail::TableFile* tf;
  const char* rec;
};

// SQL three-valued logic: Unknown comes from a comparison involving null and propagates through
// and, or and not.
enum class Tri { False, True, Unknown };

struct Node {
  enum Kind { Literal, Param, Column, Compare, Like, IsNull, And, Or, Not, Neg } kind;
  Value literal;
  std::string name;  // param name or column name
  // Field index filled in by Bind. It stays -1 until Bind runs, so a tree must be bound before it
  // is evaluated against a row.
  int column = -1;
  std::string op;
  bool negate = false;
  // Child nodes: a is the left or only operand, and b is the right one for Compare, Like, And and
  // Or.
  std::unique_ptr<Node> a, b;
  // like of an alpha column with a text literal: the pattern, taken once;
  // for a pattern '%text%' without other wildcards, the text alone.
  bool alphaLike = false;
  std::string pattern;
  bool contains = false;
  std::string inner;
};

// Whether s holds lit starting on a character boundary (what '%lit%'
// matches when lit has no wildcard).
bool ContainsAtBoundary(std::string_view s, std::string_view lit) {
  // boundary walks forward one character at a time and is never reset, so each search result only
  // extends the walk. A hit that starts on the trail byte of a double-byte character is skipped,
  // and the search resumes one byte later.
  std::size_t boundary = 0, from = 0;
  for (;;) {
    const std::size_t p = s.find(lit, from);
    if (p == std::string_view::npos) return false;
    while (boundary < p) boundary += text::CharLengthAt(s, boundary);
    if (boundary == p) return true;
    from = p + 1;
  }
}

// The text of an alpha field where the record holds it (empty for null).
std::string_view AlphaView(const detail::TableFile& tf, const char* rec, int col) {
  const char* p = rec + tf.H().offsets[col];
  const std::size_t size = static_cast<std::size_t>(tf.Defs()[col].size);
  // With no NUL in the field, the text fills the whole field width.
  const void* nul = std::memchr(p, 0, size);
  return std::string_view(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size);
}

int CompareBytes(std::string_view a, std::string_view b) {
  // memcmp compares only the common prefix, and the empty check keeps memcmp away from a possibly
  // null data pointer. On a tie the shorter text sorts first; for example, "ab" vs "abc" gives -1.
  const int c = a.empty() || b.empty() ? 0 : std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Returns -1, 0 or 1. Two texts compare by bytes. If either side is a date-time, both sides are
// converted to date-times and compared field by field from year down to msec. Otherwise, if either
// side is numeric (Bool included), both are compared as doubles. Any other pairing throws.
int CompareValues(const Value& x, const Value& y) {
  using K = Value::Kind;
  auto numeric = [](const Value& v) { return v.kind() == K::Int || v.kind() == K::Float || v.kind() == K::Bool; };
  auto textual = [](const Value& v) { return v.kind() == K::String || v.kind() == K::Bytes; };
  if (textual(x) && textual(y)) return CompareBytes(x.RawText(), y.RawText());
  if (x.kind() == K::DateTime || y.kind() == K::DateTime) {
    const DateTime a = x.AsDateTime(), b = y.AsDateTime();
    const auto ka = std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.msec);
    const auto kb = std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.msec);
    return ka < kb ? -1 : kb < ka ? 1 : 0;
  }
  if (numeric(x) || numeric(y)) {
    double a, b;
    try {
      a = x.AsFloat();
      b = y.AsFloat();
    } catch (const Error&) {
      // The rethrown message shows both values as text, so a failing comparison such as a number
      // with a non-numeric string can be told apart.
      throw Error("Type mismatch in expression: '" + x.AsString() + "' compared with '" + y.AsString() + "'");
    }
    return a < b ? -1 : a > b ? 1 : 0;
  }
  throw Error("Type mismatch in expression");
}

// SQL like with % and _, case-sensitive, a double-byte character counting
// as one.
bool LikeMatch(std::string_view s, std::string_view p) {
  // starP and starS remember the pattern position after the last % and the text position it was
  // matched from. On a mismatch the % takes one more character and matching resumes there. For
  // example, "abc" against "a%c": 'b' fails against 'c', the % takes 'b', and then 'c' matches.
  std::size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '%') {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      const std::size_t pl = text::CharLengthAt(p, pi), sl = text::CharLengthAt(s, si);
      // '_' matches one whole character of the text, one byte or two. Any other pattern character
      // must match a character of the same length byte for byte.
      if ((p[pi] == '_' && pl == 1) || (pl == sl && s.compare(si, sl, p.substr(pi, pl)) == 0)) {
        si += sl;
        pi += pl;
        continue;
      }
    }
    if (starP != std::string_view::npos) {
      starS += text::CharLengthAt(s, starS);
      si = starS;
      pi = starP;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

struct Context {
  // Points at the query's parameter map, which outlives each evaluation. Lookups upper-case the
  // name first to match the stored keys.
  const std::map<std::string, Value>* params;  // keys upper-cased
};

Value Eval(const Node& n, const Row& row, const Context& ctx);

// Evaluates a condition. Test handles the logical and comparison kinds, and Eval handles the value
// kinds; each passes the other's kinds across, so the mutual recursion ends after one hop.
Tri Test(const Node& n, const Row& row, const Context& ctx) {
  switch (n.kind) {
    case Node::And: {
      const Tri a = Test(*n.a, row, ctx);
      // And stops on the first False, even if the other side would be Unknown. Or below likewise
      // stops on the first True.
      if (a == Tri::False) return Tri::False;
      const Tri b = Test(*n.b, row, ctx);
      if (b == Tri::False) return Tri::False;
      return a == Tri::True && b == Tri::True ? Tri::True : Tri::Unknown;
    }
    case Node::Or: {
      const Tri a = Test(*n.a, row, ctx);
      if (a == Tri::True) return Tri::True;
      const Tri b = Test(*n.b, row, ctx);
      if (b == Tri::True) return Tri::True;
      return a == Tri::False && b == Tri::False ? Tri::False : Tri::Unknown;
    }
    case Node::Not: {
      const Tri a = Test(*n.a, row, ctx);
      return a == Tri::Unknown ? a : a == Tri::True ? Tri::False : Tri::True;
    }
    case Node::IsNull: {
      bool isNull;
      // An alpha column counts as null when its first byte is zero, read straight from the record.
      // Other columns use the table's own null test. Without a record, such as for insert values,
      // the operand is evaluated instead.
      if (n.a->kind == Node::Column && row.rec) {
        const int col = n.a->column;
        isNull = row.tf->Defs()[static_cast<std::size_t>(col)].type == FieldType::Alpha
                     ? row.rec[row.tf->H().offsets[static_cast<std::size_t>(col)]] == 0
                     : row.tf->IsNull(row.rec, col);
      } else {
        isNull = Eval(*n.a, row, ctx).IsNull();
      }
      // IS NULL and IS NOT NULL never give Unknown. negate flips the result for IS NOT NULL.
      return isNull != n.negate ? Tri::True : Tri::False;
    }
    case Node::Like: {
      if (n.alphaLike && row.rec) {
        // Read in place: no copy of the row's text or of the pattern.
        const std::string_view v = AlphaView(*row.tf, row.rec, n.a->column);
        if (v.empty()) return Tri::Unknown;  // empty alpha text is null
        const bool m = n.contains ? ContainsAtBoundary(v, n.inner) : LikeMatch(v, n.pattern);
        return m != n.negate ? Tri::True : Tri::False;
      }
      // The general path covers params, literals on the left and non-alpha columns: both sides are
      // converted to text and matched, and a null on either side gives Unknown.
      const Value v = Eval(*n.a, row, ctx), p = Eval(*n.b, row, ctx);
      if (v.IsNull() || p.IsNull()) return Tri::Unknown;
      return LikeMatch(v.AsString(), p.AsString()) != n.negate ? Tri::True : Tri::False;
    }
    case Node::Compare: {
      const Value a = Eval(*n.a, row, ctx), b = Eval(*n.b, row, ctx);
      if (a.IsNull() || b.IsNull()) return Tri::Unknown;
      const int c = CompareValues(a, b);
      // The operator text comes only from the parser's list of comparison operators, so exactly
      // one branch applies.
      bool r = false;
      if (n.op == "=") r = c == 0;
      else if (n.op == "<>" || n.op == "!=") r = c != 0;
      else if (n.op == "<") r = c < 0;
      else if (n.op == "<=") r = c <= 0;
      else if (n.op == ">") r = c > 0;
      else if (n.op == ">=") r = c >= 0;
      return r ? Tri::True : Tri::False;
    }
    // Literal, Param, Column and Neg nodes used directly as a condition are evaluated, and their
    // value converted with AsBool; a null value gives Unknown.
    default: {
      const Value v = Eval(n, row, ctx);
      if (v.IsNull()) return Tri::Unknown;
      return v.AsBool() ? Tri::True : Tri::False;
    }
  }
}

Value Eval(const Node& n, const Row& row, const Context& ctx) {
  switch (n.kind) {
    case Node::Literal: return n.literal;
    case Node::Param: {
      // Names are matched upper-cased, matching the keys SetParam stores, so :id finds a value set
      // as "ID".
      auto it = ctx.params->find(text::AsciiUpper(n.name));
      if (it == ctx.params->end()) throw Error("Parameter '" + n.name + "' has no value");
      // An empty text is null, as in an alpha field.
      if (it->second.kind() == Value::Kind::String && it->second.AsString().empty()) return Value();
      return it->second;
    }
    case Node::Column:
      // Insert values are evaluated with no record, so a column name among them is rejected here.
      if (!row.rec) throw Error("Invalid SQL statement: column '" + n.name + "' cannot be used here");
      return row.tf->Get(row.rec, n.column);
    case Node::Neg: {
      const Value v = Eval(*n.a, row, ctx);
      if (v.IsNull()) return v;
      // Negation keeps an integer an integer; any other kind goes through AsFloat and becomes a
      // float.
      if (v.kind() == Value::Kind::Int) return Value(static_cast<long long>(-v.AsInt()));
      return Value(-v.AsFloat());
    }
    default: {
      const Tri t = Test(n, row, ctx);
      if (t == Tri::Unknown) return Value();
      return Value(t == Tri::True);
    }
  }
}

// --- statements -----------------------------------------------------------------

struct SelectItem {
  // Upper-cased by the parser, so the aggregate names can be compared as plain strings.
  std::string agg;     // "", "MAX", "MIN", "COUNT", "SUM", "AVG"
  std::string column;  // "" for * in count(*)
  // Empty when no AS was given; the result column then keeps its field name, or for an aggregate a
  // generated name.
  std::string alias;
};

struct OrderItem {
  std::string column;
  bool desc = false;
};

struct Statement {
  enum Kind { Select, Insert, Delete, Update } kind = Select;
  std::string table;
  // Set for SELECT *; items is then empty.
  bool star = false;
  std::vector<SelectItem> items;
  std::unique_ptr<Node> where;
  std::vector<OrderItem> order;
  // Parallel to values: targets[i] receives values[i]. Parse checks the counts match for insert,
  // and update pairs them one by one.
  std::vector<std::string> columns;          // insert / update targets
  std::vector<std::unique_ptr<Node>> values;  // insert values / update expressions
};

class Parser {
 public:
  explicit Parser(std::string_view sql) : toks_(Tokenize(sql)) {}

  // Reads one statement from the tokens and requires the End token after it. Clauses must come in
  // the order shown: WHERE before ORDER BY, and ORDER BY only on a select.
  Statement Parse() {
    Statement st;
    if (Keyword("SELECT")) {
      st.kind = Statement::Select;
      ParseSelectList(st);
      Expect("FROM");
      st.table = Name("a table name");
      if (Keyword("WHERE")) st.where = ParseOr();
      if (Keyword("ORDER")) {
        Expect("BY");
        do {
          OrderItem o;
          o.column = Name("a column name");
          if (Keyword("DESC")) o.desc = true;
          else Keyword("ASC");
          st.order.push_back(o);
        } while (Op(","));
      }
    } else if (Keyword("INSERT")) {
      st.kind = Statement::Insert;
      Expect("INTO");
      st.table = Name("a table name");
      ExpectOp("(");
      do st.columns.push_back(Name("a column name"));
      while (Op(","));
      ExpectOp(")");
      Expect("VALUES");
      ExpectOp("(");
      // Insert values are operands only: literals, params, negations or names. Conditions are not
      // allowed here.
      do st.values.push_back(ParseOperand());
      while (Op(","));
      ExpectOp(")");
      if (st.columns.size() != st.values.size())
        throw Error("Invalid SQL statement: " + std::to_string(st.columns.size()) + " columns but " +
                    std::to_string(st.values.size()) + " values");
    } else if (Keyword("DELETE")) {
      st.kind = Statement::Delete;
      Expect("FROM");
      st.table = Name("a table name");
      if (Keyword("WHERE")) st.where = ParseOr();
    } else if (Keyword("UPDATE")) {
      st.kind = Statement::Update;
      st.table = Name("a table name");
      Expect("SET");
      do {
        st.columns.push_back(Name("a column name"));
        ExpectOp("=");
        st.values.push_back(ParseOperand());
      } while (Op(","));
      if (Keyword("WHERE")) st.where = ParseOr();
    } else {
      Fail("expected SELECT, INSERT, DELETE or UPDATE");
    }
    // Anything left after a complete statement, such as a second statement after a semicolon, is
    // an error.
    if (Peek().kind != Tok::End) Fail("unexpected text");
    return st;
  }

 private:
  const Token& Peek() const { return toks_[i_]; }
  // Every parse error names the token where parsing stopped, or "end of statement" at the End
  // token.
  [[noreturn]] void Fail(const std::string& what) const {
    const Token& t = Peek();
    std::string near = t.kind == Tok::End ? "end of statement" : "'" + t.text + "'";
    throw Error("Invalid SQL statement: " + what + " near " + near);
  }
  bool IsKeyword(const Token& t, const char* kw) const {
    return t.kind == Tok::Ident && text::EqualsIgnoreAsciiCase(t.text, kw);
  }
  bool Keyword(const char* kw) {
    if (IsKeyword(Peek(), kw)) {
      ++i_;
      return true;
    }
    return false;
  }
  void Expect(const char* kw) {
    if (!Keyword(kw)) Fail(std::string("expected ") + kw);
  }
  bool Op(const char* op) {
    if (Peek().kind == Tok::Op && Peek().text == op) {
      ++i_;
      return true;
    }
    return false;
  }
  void ExpectOp(const char* op) {
    if (!Op(op)) Fail(std::string("expected '") + op + "'");
  }
  // Reserved words cannot be bare names. Writing them in double quotes, as a quoted name, is the
  // way to use one as a table or column name.
  bool Reserved(const Token& t) const {
    static const char* words[] = {"SELECT", "FROM", "WHERE", "ORDER", "BY", "AND", "OR", "NOT", "LIKE",
                                  "IS", "NULL", "INSERT", "INTO", "VALUES", "DELETE", "UPDATE", "SET",
                                  "AS", "ASC", "DESC"};
    for (const char* w : words)
      if (IsKeyword(t, w)) return true;
    return false;
  }
  std::string Name(const char* what) {
    const Token& t = Peek();
    if (t.kind == Tok::QuotedIdent || (t.kind == Tok::Ident && !Reserved(t))) {
      ++i_;
      return t.text;
    }
    // Fail never returns, so no name is returned on this path.
    Fail(std::string("expected ") + what);
  }

  void ParseSelectList(Statement& st) {
    if (Op("*")) {
      st.star = true;
      return;
    }
    do {
      SelectItem it;
      const Token& t = Peek();
      static const char* aggs[] = {"MAX", "MIN", "COUNT", "SUM", "AVG"};
      bool agg = false;
      // An identifier directly followed by '(' must be an aggregate. Reading toks_[i_ + 1] is in
      // range because the current token is not the final End token.
      if (t.kind == Tok::Ident && toks_[i_ + 1].kind == Tok::Op && toks_[i_ + 1].text == "(") {
        for (const char* a : aggs)
          if (IsKeyword(t, a)) agg = true;
        if (!agg) Fail("unknown function");
        it.agg = text::AsciiUpper(t.text);
        i_ += 2;
        if (Op("*")) {
          // A '*' is allowed inside the parentheses only for count; max(*) and the like are
          // rejected.
          if (it.agg != "COUNT") Fail("'*' only in count(*)");
        } else {
          it.column = Name("a column name");
        }
        ExpectOp(")");
      } else {
        it.column = Name("a column name");
      }
      if (Keyword("AS")) it.alias = Name("a name after AS");
      st.items.push_back(std::move(it));
    } while (Op(","));
  }

  std::unique_ptr<Node> Make(Node::Kind k) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    return n;
  }

  // Precedence runs from OR (lowest) through AND and NOT to predicates, and each level associates
  // to the left. For example, a = 1 OR b = 2 AND c = 3 parses as a = 1 OR (b = 2 AND c = 3).
  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAnd();
    while (Keyword("OR")) {
      auto n = Make(Node::Or);
      n->a = std::move(left);
      n->b = ParseAnd();
      left = std::move(n);
    }
    return left;
  }
  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseNot();
    while (Keyword("AND")) {
      auto n = Make(Node::And);
      n->a = std::move(left);
      n->b = ParseNot();
      left = std::move(n);
    }
    return left;
  }
  std::unique_ptr<Node> ParseNot() {
    if (Keyword("NOT")) {
      auto n = Make(Node::Not);
      // NOT recurses into itself, so NOT NOT x is accepted.
      n->a = ParseNot();
      return n;
    }
    return ParsePredicate();
  }
  std::unique_ptr<Node> ParsePredicate() {
    // A '(' at the start of a predicate is always read as a grouped condition, not as a
    // parenthesized operand.
    if (Op("(")) {
      auto inner = ParseOr();
      ExpectOp(")");
      return inner;
    }
    auto left = ParseOperand();
    const Token& t = Peek();
    if (t.kind == Tok::Op && (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" ||
                              t.text == "<=" || t.text == ">" || t.text == ">=")) {
      auto n = Make(Node::Compare);
      n->op = t.text;
      ++i_;
      n->a = std::move(left);
      n->b = ParseOperand();
      return n;
    }
    bool neg = false;
    // NOT counts as part of NOT LIKE only when LIKE follows; otherwise it is left in place for the
    // error below.
    if (IsKeyword(t, "NOT") && IsKeyword(toks_[i_ + 1], "LIKE")) {
      neg = true;
      ++i_;
    }
    if (Keyword("LIKE")) {
      auto n = Make(Node::Like);
      n->negate = neg;
      n->a = std::move(left);
      n->b = ParseOperand();
      return n;
    }
    if (Keyword("IS")) {
      auto n = Make(Node::IsNull);
      n->negate = Keyword("NOT");
      Expect("NULL");
      n->a = std::move(left);
      return n;
    }
    // Every predicate needs a comparison, LIKE or IS; a bare operand such as a lone column is
    // rejected.
    Fail("expected a comparison");
  }
  std::unique_ptr<Node> ParseOperand() {
    // The token is copied rather than referenced, so it stays usable while i_ advances.
    const Token t = Peek();
    if (t.kind == Tok::String) {
      ++i_;
      auto n = Make(Node::Literal);
      n->literal = Value(t.text);
      return n;
    }
    if (t.kind == Tok::Number) {
      ++i_;
      auto n = Make(Node::Literal);
      // A number with no '.', 'e' or 'E' becomes an integer literal; any other number becomes a
      // float. For example, 10 is an integer and 1e3 is a float.
      if (t.text.find_first_of(".eE") == std::string::npos)
        n->literal = Value(static_cast<long long>(detail::ParseInt(t.text)));
      else
        n->literal = Value(detail::ParseFloat(t.text));
      return n;
    }
    if (t.kind == Tok::Param) {
      ++i_;
      auto n = Make(Node::Param);
      n->name = t.text;
      return n;
    }
    if (t.kind == Tok::Op && t.text == "-") {
      ++i_;
      auto n = Make(Node::Neg);
      n->a = ParseOperand();
      return n;
    }
    if (IsKeyword(t, "NULL")) {
      ++i_;
      // The literal keeps its default Value, which is the null value.
      return Make(Node::Literal);
    }
    if (t.kind == Tok::Op && t.text == "(") {
      ++i_;
      auto inner = ParseOperand();
      ExpectOp(")");
      return inner;
    }
    // Anything else must be a name, and it becomes a column reference that Bind resolves later.
    auto n = Make(Node::Column);
    n->name = Name("a value or column name");
    return n;
  }

  std::vector<Token> toks_;
  std::size_t i_ = 0;
};

// Field names match without regard to ASCII case. An unknown name throws, with a message that
// names the table.
int ColumnIndex(const std::vector<FieldDef>& defs, std::string_view name, std::string_view table) {
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (text::EqualsIgnoreAsciiCase(defs[i].name, name)) return static_cast<int>(i);
  throw Error("Invalid field name: '" + std::string(name) + "' is not a field of table '" +
              std::string(table) + "'");
}

// Resolves every column node to its field index and precomputes LIKE fast paths. Children are
// bound first, so n->a->column is already valid when the LIKE check below reads it.
void Bind(Node* n, const std::vector<FieldDef>& defs, std::string_view table) {
  if (!n) return;
  if (n->kind == Node::Column) n->column = ColumnIndex(defs, n->name, table);
  Bind(n->a.get(), defs, table);
  Bind(n->b.get(), defs, table);
  // The fast path applies only to an alpha column LIKE a string literal; Test then matches against
  // the record bytes in place.
  if (n->kind == Node::Like && n->a && n->b && n->a->kind == Node::Column &&
      defs[static_cast<std::size_t>(n->a->column)].type == FieldType::Alpha && n->b->kind == Node::Literal &&
      n->b->literal.kind() == Value::Kind::String) {
    n->alphaLike = true;
    n->pattern = n->b->literal.AsString();
    const std::string& p = n->pattern;
    if (p.size() >= 2 && p.front() == '%' && p.back() == '%') {
      std::size_t i = 1;
      bool plain = true;
      while (i < p.size() - 1 && plain) {
        const std::size_t len = text::CharLengthAt(p, i);
        plain = !(len == 1 && (p[i] == '%' || p[i] == '_'));
        i += len;
      }
      // The scan must end exactly at the last byte for the pattern to count as '%text%'. For
      // example, '%abc%' gives inner "abc", while '%a_c%' keeps the general match. The end check
      // also rejects a double-byte character that runs over the closing '%'.
      if (plain && i == p.size() - 1) {
        n->contains = true;
        n->inner = p.substr(1, p.size() - 2);
      }
    }
  }
}

// --- select: filter, aggregate, project, order -----------------------------------

// The rows, in table order, for which the where clause holds (all without one).
std::vector<int> FilterRows(const detail::TableFile& tf, const Node* where, const Context& ctx) {
  std::vector<int> rows;
  // Row indices are the table's 0-based record positions. Only True keeps a row; False and Unknown
  // both drop it.
  for (int r = 0; r < tf.Rows(); ++r) {
    Row row{&tf, tf.Row(r)};
    if (!where || Test(*where, row, ctx) == Tri::True) rows.push_back(r);
  }
  return rows;
}

// The one result row of a select of aggregates: a column per item.
struct AggregateRow {
  std::vector<FieldDef> defs;
  std::vector<Value> values;
};

// count gives a Long, sum and avg a Number, max and min a value of the
// column's own type; nulls are left out, and an aggregate of no value is
// null (count: 0).
void AddAggregate(const detail::TableFile& tf, const SelectItem& it, std::string_view table,
                  const std::vector<int>& rows, AggregateRow& out) {
  const auto& tdefs = tf.Defs();
  FieldDef def;
  int col = -1;
  if (!it.column.empty()) {
    col = ColumnIndex(tdefs, it.column, table);
    def = tdefs[col];
  }
  // Without an alias the column is named from the aggregate and the field. For example, max(Price)
  // is named "MAX OF Price", and count(*) is named "COUNT OF *".
  def.name = !it.alias.empty() ? it.alias : it.agg + " OF " + (it.column.empty() ? "*" : it.column);
  Value result;
  if (it.agg == "COUNT") {
    long long n = 0;
    for (int r : rows)
      if (col < 0 || !tf.IsNull(tf.Row(r), col)) ++n;
    result = Value(n);
    def.type = FieldType::Long;
    def.size = 0;
  } else if (it.agg == "MAX" || it.agg == "MIN") {
    for (int r : rows) {
      Value v = tf.Get(tf.Row(r), col);
      if (v.IsNull()) continue;
      // The first non-null value seeds the result, and each later value replaces it only when
      // strictly greater for max or strictly smaller for min.
      if (result.IsNull()) {
        result = v;
      } else {
        const int c = CompareValues(v, result);
        if ((it.agg == "MAX" && c > 0) || (it.agg == "MIN" && c < 0)) result = v;
      }
    }
  } else {
    double sum = 0;
    long long n = 0;
    for (int r : rows) {
      Value v = tf.Get(tf.Row(r), col);
      if (v.IsNull()) continue;
      sum += v.AsFloat();
      ++n;
    }
    // Values are summed as doubles. For example, 2, null and 4 give a sum of 6 and an average of
    // 3. With no non-null value the result stays null.
    if (n) result = Value(it.agg == "SUM" ? sum : sum / static_cast<double>(n));
    def.type = FieldType::Number;
    def.size = 0;
  }
  out.defs.push_back(def);
  out.values.push_back(result);
}

AggregateRow Aggregate(const detail::TableFile& tf, const Statement& st, const std::vector<int>& rows) {
  AggregateRow out;
  for (const auto& it : st.items) AddAggregate(tf, it, st.table, rows, out);
  return out;
}

// The result columns of a plain select: the table field each one shows, and
// its definition under its alias.
struct Projection {
  std::vector<int> columns;
  std::vector<FieldDef> defs;
};

Projection Project(const std::vector<FieldDef>& tdefs, const Statement& st) {
  Projection p;
  if (st.star) {
    // SELECT * shows every field in table order under its own definition.
    for (std::size_t i = 0; i < tdefs.size(); ++i) p.columns.push_back(static_cast<int>(i));
    p.defs = tdefs;
    return p;
  }
  for (const auto& it : st.items) {
    // Plain items are resolved here, not in Bind, so an unknown select column is reported while
    // the statement is being opened.
    const int col = ColumnIndex(tdefs, it.column, st.table);
    p.columns.push_back(col);
    FieldDef def = tdefs[col];
    if (!it.alias.empty()) def.name = it.alias;
    p.defs.push_back(def);
  }
  return p;
}

// The table field of each order by column: a field of the table by its
// name, or else a result column by its alias.
std::vector<int> OrderKeys(const std::vector<FieldDef>& tdefs, const Projection& p, const Statement& st) {
  std::vector<int> keys;
  for (const auto& o : st.order) {
    int col = -1;
    // A table field of that name wins over an alias. For example, with SELECT Name AS N, ORDER BY
    // N finds no field N and falls back to the alias, giving Name's index.
    for (std::size_t i = 0; i < tdefs.size() && col < 0; ++i)
      if (text::EqualsIgnoreAsciiCase(tdefs[i].name, o.column)) col = static_cast<int>(i);
    if (col < 0)
      for (std::size_t i = 0; i < p.defs.size() && col < 0; ++i)
        if (text::EqualsIgnoreAsciiCase(p.defs[i].name, o.column)) col = p.columns[i];
    // Called only for its error: the name matched neither a field nor an alias, so ColumnIndex
    // throws with the usual message.
    if (col < 0) ColumnIndex(tdefs, o.column, st.table);  // throws
    keys.push_back(col);
  }
  return keys;
}

// Sorts rows by the keys (table fields), stably, nulls first; desc[k]
// reverses key k.
//
// Alpha keys are compared in place, as the bytes up to their first NUL (an
// empty alpha field is null and sorts first either way); other keys are
// read once per row. Each alpha key also gets its first eight bytes as one
// big-endian number (zero after the text, as an alpha value holds no NUL),
// so most comparisons are one integer comparison. The bytes are compared in
// full only when two prefixes agree and reach the eighth byte.
void OrderRows(const detail::TableFile& tf, const std::vector<int>& keys, const std::vector<OrderItem>& order,
               std::vector<int>& rows) {
  const auto& tdefs = tf.Defs();
  std::vector<char> inPlace(keys.size());
  // Each non-alpha key gets a slot, its index within a row's block of cached values. Alpha keys
  // get no slot and stay -1.
  std::vector<int> slot(keys.size(), -1);
  int slots = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    inPlace[k] = tdefs[keys[k]].type == FieldType::Alpha;
    if (!inPlace[k]) slot[k] = slots++;
  }
  // The cache is indexed by table row number times slots plus slot, so it is sized for the whole
  // table, even though only the filtered rows are filled.
  std::vector<Value> vals(slots ? static_cast<std::size_t>(tf.Rows()) * slots : 0);
  if (slots)
    for (int r : rows)
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (!inPlace[k]) vals[static_cast<std::size_t>(r) * slots + slot[k]] = tf.Get(tf.Row(r), keys[k]);
  const auto& offsets = tf.H().offsets;
  std::vector<std::vector<std::uint64_t>> prefix(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!inPlace[k]) continue;
    const int col = keys[k];
    // Fields narrower than eight bytes use only their own width, so the prefix never reads past
    // the field.
    const int n = std::min(8, tdefs[col].size);
    prefix[k].resize(static_cast<std::size_t>(tf.Rows()));
    for (int r : rows) {
      const auto* p = reinterpret_cast<const unsigned char*>(tf.Row(r) + offsets[col]);
      std::uint64_t x = 0;
      // Bytes are packed from the top down and stop at the first NUL. For example, "AB" gives
      // 0x4142000000000000, so integer order matches byte order.
      for (int b = 0; b < n && p[b]; ++b) x |= static_cast<std::uint64_t>(p[b]) << (56 - 8 * b);
      prefix[k][static_cast<std::size_t>(r)] = x;
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [&](int x, int y) {
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      int c;
      if (inPlace[k]) {
        const std::uint64_t px = prefix[k][ux], py = prefix[k][uy];
        if (px != py) c = px < py ? -1 : 1;
        else if ((px & 0xFF) == 0) c = 0;  // both shorter than eight bytes
        else c = CompareBytes(tf.AlphaText(tf.Row(x), keys[k]), tf.AlphaText(tf.Row(y), keys[k]));
      } else {
        const Value& a = vals[ux * slots + slot[k]];
        const Value& b = vals[uy * slots + slot[k]];
        // Non-alpha nulls compare below any value before desc is applied.
        if (a.IsNull() || b.IsNull()) c = a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
        else c = CompareValues(a, b);
      }
      if (order[k].desc) c = -c;
      // The first key that differs decides the order. Rows equal on all keys keep their table
      // order through stable_sort.
      if (c != 0) return c < 0;
    }
    return false;
  });
}

}  // namespace

// --- Query -------------------------------------------------------------------------

struct Query::Impl {
  std::filesystem::path folder;
  std::string sql;
  std::map<std::string, Value> params;  // upper-cased names
  bool active = false;
  // A select opens this table, and its rows stay in place while the query is active; the result
  // rows and DoGetText read from it directly.
  Table table;                // the table a select reads
  // Table record indices of the result, in result order; pos_ indexes into this list.
  std::vector<int> rows;      // result rows of a plain select
  std::vector<int> columns;   // result columns (table field indices)
  std::vector<FieldDef> defs;
  // When set, the result is the single row in aggRow described by defs, and rows and columns are
  // unused.
  bool aggregate = false;
  std::vector<Value> aggRow;
  const detail::TableFile& tf() const { return table.d_->tf; }
};

Query::Query() : d_(std::make_unique<Impl>()) {}
Query::Query(const Engine& engine) : Query() { d_->table.SetEngine(engine); }
Query::~Query() = default;

void Query::SetEngine(const Engine& engine) {
  // Switching engine, database or SQL closes any open result first, so a result never outlives the
  // settings it was read with.
  Close();
  d_->table.SetEngine(engine);
}

const Engine& Query::GetEngine() const { return d_->table.GetEngine(); }

void Query::SetDatabase(const std::filesystem::path& folder) {
  Close();
  d_->folder = folder;
}

void Query::SetSql(std::string_view gbkSql) {
  Close();
  // Parameters are kept, so the same values can serve the next statement until ClearParams.
  d_->sql = std::string(gbkSql);
}

const std::string& Query::Sql() const { return d_->sql; }

void Query::SetParam(std::string_view name, const Value& v) {
  std::string n(name);
  // An optional leading ':' is dropped and the name upper-cased, so ":id", "id" and "ID" all set
  // the same parameter that :Id in the SQL reads.
  if (!n.empty() && n[0] == ':') n.erase(0, 1);
  d_->params[text::AsciiUpper(n)] = v;
}

void Query::ClearParams() { d_->params.clear(); }

void Query::Close() {
  d_->active = false;
  // The rows read stay with the released table, so that the next select on
  // the same unchanged table (a search re-run on every keystroke) need not
  // read its files again.
  d_->table.d_->tf.Release();
  d_->table.d_->state = Table::State::Inactive;
  d_->rows.clear();
  d_->columns.clear();
  d_->defs.clear();
  d_->aggRow.clear();
  d_->aggregate = false;
  // The position is reset and both bof_ and eof_ are set, as for an empty result, until Open fills
  // a new result.
  pos_ = 0;
  bof_ = eof_ = true;
}

bool Query::Active() const { return d_->active; }

Cursor& Query::Open() {
  Close();
  // The SQL is parsed again on every Open, so parse errors surface here, not in SetSql.
  Statement st = Parser(d_->sql).Parse();
  if (st.kind != Statement::Select)
    throw Error("Query: Open runs a select statement; use ExecSql for insert, delete and update");
  d_->table.d_->tf.Open(d_->table.GetEngine(), d_->folder, st.table, false);
  d_->table.d_->state = Table::State::Browse;
  const detail::TableFile& tf = d_->tf();
  const auto& tdefs = tf.Defs();
  // Columns must be bound before FilterRows, because Test reads field indices from the tree.
  Bind(st.where.get(), tdefs, st.table);
  std::vector<int> rows = FilterRows(tf, st.where.get(), Context{&d_->params});
  bool anyAgg = false, anyPlain = false;
  // Each item marks whether it is an aggregate or a plain column; a select with both kinds is
  // rejected, since there is no group by.
  for (const auto& it : st.items) (it.agg.empty() ? anyPlain : anyAgg) = true;
  if (anyAgg && anyPlain) throw Error("Invalid SQL statement: aggregates mixed with plain columns need group by");
  if (anyAgg) {
    AggregateRow result = Aggregate(tf, st, rows);
    d_->aggregate = true;
    d_->defs = std::move(result.defs);
    d_->aggRow = std::move(result.values);
  } else {
    Projection p = Project(tdefs, st);
    // ORDER BY is applied only to a plain select; an aggregate select has one row, so its order
    // clause is never used.
    if (!st.order.empty()) OrderRows(tf, OrderKeys(tdefs, p, st), st.order, rows);
    d_->columns = std::move(p.columns);
    d_->defs = std::move(p.defs);
    d_->rows = std::move(rows);
  }
  d_->active = true;
  ResetPosition();
  return *this;
}

int Query::ExecSql() {
  Close();
  Statement st = Parser(d_->sql).Parse();
  // A select run through ExecSql returns its row count and leaves the query closed.
  if (st.kind == Statement::Select) {
    Open();
    const int n = RecordCount();
    Close();
    return n;
  }
  // Changes go through a separate Table, opened on the statement's table, not through the browse
  // table that Open uses.
  Table t(d_->table.GetEngine());
  t.Open(d_->folder, st.table);
  detail::TableFile& tf = t.d_->tf;
  const auto& defs = tf.Defs();
  Context ctx{&d_->params};
  std::vector<int> targets;
  // Target fields, values and the where clause are all resolved, and writability checked, before
  // any change is made, so a bad name fails with the table untouched.
  for (const auto& c : st.columns) targets.push_back(ColumnIndex(defs, c, st.table));
  for (auto& v : st.values) Bind(v.get(), defs, st.table);
  Bind(st.where.get(), defs, st.table);
  tf.CheckWritable();
  if (st.kind == Statement::Insert) {
    std::vector<Value> vals;
    // All values are evaluated before Append, so a missing parameter throws before a new record is
    // started.
    for (auto& v : st.values) vals.push_back(Eval(*v, Row{&tf, nullptr}, ctx));
    t.Append();
    for (std::size_t i = 0; i < targets.size(); ++i) t.Fields(targets[i]).SetValue(vals[i]);
    t.Post();
    return 1;
  }
  std::vector<int> hits;
  // Matching rows are collected before any change, so an update cannot alter which rows the where
  // clause selects.
  for (int r = 0; r < tf.Rows(); ++r)
    if (!st.where || Test(*st.where, Row{&tf, tf.Row(r)}, ctx) == Tri::True) hits.push_back(r);
  if (hits.empty()) return 0;
  // One commit for the whole statement.
  tf.BeginBatch();
  try {
    if (st.kind == Statement::Delete) {
      // Rows are deleted from the highest index down, so each deletion leaves the lower indices
      // still to be deleted in place.
      for (auto it = hits.rbegin(); it != hits.rend(); ++it) tf.DeleteRow(*it);
    } else {
      for (int r : hits) {
        std::vector<Value> vals;
        // New values are computed from the row before it is edited. For example, SET n = -n reads
        // the old n.
        for (auto& v : st.values) vals.push_back(Eval(*v, Row{&tf, tf.Row(r)}, ctx));
        // Record numbers are 1-based, while row indices are 0-based.
        t.SetRecNo(r + 1);
        t.Edit();
        for (std::size_t i = 0; i < targets.size(); ++i) t.Fields(targets[i]).SetValue(vals[i]);
        t.Post();
      }
    }
    tf.EndBatch();
  } catch (...) {
    // On any failure the table is reloaded before the error is rethrown.
    tf.Reload();
    throw;
  }
  return static_cast<int>(hits.size());
}

int Query::DoRecordCount() const {
  // An aggregate select always has exactly one row, even when no rows matched.
  return d_->aggregate ? 1 : static_cast<int>(d_->rows.size());
}

const std::vector<FieldDef>& Query::DoFieldDefs() const { return d_->defs; }

bool Query::DoIsNull(int field) const {
  CheckActive();
  if (d_->aggregate) return d_->aggRow[field].IsNull();
  // An empty plain result reads as null, which is the same answer as the text accessors give.
  if (d_->rows.empty()) return true;
  const auto& tf = d_->tf();
  return tf.IsNull(tf.Row(d_->rows[pos_]), d_->columns[field]);
}

Value Query::DoGetValue(int field) const {
  CheckActive();
  if (d_->aggregate) return d_->aggRow[field];
  if (d_->rows.empty()) return Value();
  const auto& tf = d_->tf();
  return tf.Get(tf.Row(d_->rows[pos_]), d_->columns[field]);
}

std::string Query::DoGetString(int field) const {
  CheckActive();
  if (d_->aggregate) return d_->aggRow[field].AsString();
  if (d_->rows.empty()) return {};
  const auto& tf = d_->tf();
  return tf.GetString(tf.Row(d_->rows[pos_]), d_->columns[field]);
}

std::string_view Query::DoGetText(int field) const {
  CheckActive();
  if (!d_->aggregate && !d_->rows.empty()) {
    const auto& tf = d_->tf();
    const char* rec = tf.Row(d_->rows[pos_]);
    const int col = d_->columns[field];
    // The rows of a select do not change while it is open, so alpha text
    // is handed out in place.
    if (tf.Defs()[col].type == FieldType::Alpha) return tf.AlphaText(rec, col);
  }
  // Aggregate results, empty results and non-alpha fields use the base cursor's text conversion.
  return Cursor::DoGetText(field);
}

}  // namespace paradox
