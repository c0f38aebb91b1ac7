// The filter language of the in-memory dataset, parsed once into a
// predicate over rows.
//
//   condition  := or
//   or         := and { "or" and }
//   and        := not { "and" not }
//   not        := "not" not | "(" or ")" | test
//   test       := field op operand | operand op field
//               | field ["not"] "like" 'pattern'
//               | field "is" ["not"] "null"
//   op         := "=" | "<>" | ">=" | "<=" | ">" | "<"
//   field      := a field name as it stands (GBK, ASCII case ignored) or
//                 [a name in square brackets] when it holds blanks
//   operand    := field | 'text' ('' stands for a quote) | number
//               | true | false
//
// Values compare by the field's type: numbers as numbers, dates and times
// as dates and times (a literal must read as one: 2024-05-01, 2024/5/1,
// 12:30, 2024-05-01 12:30:00), text byte by byte. "like" takes % for any
// run of characters and _ for one character (a double-byte character is
// one); it is case-sensitive. Picture and binary fields cannot be tested.
// Comparisons involving a null are unknown, as in SQL: "not" keeps them
// unknown, and a row is seen only when the whole condition is true.
// Anything else is rejected with FilterError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"

namespace dataset {

class Filter {
 public:
  // Parses the text against these fields; throws FilterError. An empty or
  // blank text is an error too (the table treats it as "no filter").
  static Filter Parse(std::string_view text, const std::vector<Field>& fields);

  // True when the row satisfies the condition (unknown counts as not).
  bool Matches(const std::vector<Value>& row) const;
  // Appends to `out` the positions of the rows that satisfy it, in order.
  void SelectRows(const std::vector<std::vector<Value>>& rows, std::vector<int>& out) const;

  enum class Kind : std::uint8_t { And, Or, Not, Compare, Like, IsNull };
  enum class Op : std::uint8_t { Eq, Ne, Ge, Le, Gt, Lt };
  enum class Domain : std::uint8_t { Number, Date, Text };

  struct Node {
    Kind kind = Kind::Compare;
    Op op = Op::Eq;
    Domain domain = Domain::Text;
    bool negate = false;   // not like, is not null
    int left = -1;         // child node (And, Or, Not)
    int right = -1;        // child node (And, Or)
    int field = -1;        // tested field
    int otherField = -1;   // field on the right of a comparison, -1 for a literal
    double number = 0;     // number literal, or date key of a date literal
    std::string text;      // text literal or like pattern
    // A like pattern whose only wildcards are a leading and/or trailing %
    // is matched by a plain search for its literal middle.
    enum class LikeShape : std::uint8_t { General, Exact, Prefix, Suffix, Contains } shape = LikeShape::General;
    std::string literal;
  };

 private:
  enum class Truth : std::uint8_t { False, True, Unknown };
  Truth Eval(int node, const std::vector<Value>& row) const;
  Truth Child(int node, const std::vector<Value>& row) const;
  static Truth Test(const Node& n, const std::vector<Value>& row);  // Compare, Like, IsNull

  std::vector<Node> nodes_;
  int root_ = -1;
  std::vector<int> readFields_;   // the fields the condition reads
  std::vector<int> conjunction_;  // its tests, in order, when only "and" joins them
};

// "like" matching on GBK text: % any run of characters, _ one character.
bool LikeMatches(std::string_view text, std::string_view pattern);

// Reads a date, time or date and time ("2024-05-01", "2024/5/1",
// "12:30[:45]", "2024-05-01 12:30:45") into one ordered key; false when the
// text is none of these or names no real day.
bool DateKey(std::string_view text, double& key);

}  // namespace dataset
