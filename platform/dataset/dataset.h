// The in-memory dataset behind a shown data table: field definitions, rows
// of values, and a filter expression that selects which rows are seen. The
// filter is a predicate over the rows; the rows themselves are never copied
// or reordered by it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace dataset {

enum class FieldType {
  String,    // alpha text (GBK)
  Integer,   // short, long, autoincrement
  Float,     // number, money, BCD
  Boolean,   // logical
  Date,      // held as text, e.g. "2024-05-01"
  Time,      // held as text
  DateTime,  // held as text
  Memo,      // text blob (GBK)
  Graphic,   // picture blob (bytes)
  Blob,      // any other blob (bytes)
};

bool IsBlobType(FieldType t);

struct Field {
  std::string name;        // GBK; may hold "|" for several title levels
  FieldType type = FieldType::String;
  int size = 0;            // declared size (alpha length), 0 where it has none
  int displayWidth = 0;    // width in characters for the grid
  bool visible = true;
};

// A value: null, text or bytes, integer, float, or logical.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// The display width a field of this type gets when it has none of its own.
int DefaultDisplayWidth(FieldType type, int size);

// Text form of a value, as the grid and the cell search read it. Numbers
// read as printf's "%.15g" writes them.
std::string ValueText(const Value& v);

// The text of a number exactly as printf's "%.15g" writes it in the "C"
// locale, written into `out` (kNumberTextSize bytes at least, no
// terminating zero); returns its length. Numbers of the fixed form (from
// 0.0001 to below 1e15) are rounded in exact integer arithmetic, which is
// several times faster than the library's general formatter; the others go
// through it.
constexpr std::size_t kNumberTextSize = 32;
std::size_t NumberText(double d, char* out);

class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Filter;

class MemoryTable {
 public:
  // An empty table with exactly these fields. Display widths left at 0 get
  // the default for their type.
  explicit MemoryTable(std::vector<Field> fields);

  const std::vector<Field>& fields() const { return fields_; }
  Field& field(int i) { return fields_.at(static_cast<size_t>(i)); }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  // Index of the field with this name, ignoring ASCII case; -1 when none.
  int fieldIndex(const std::string& name) const;

  // Appends a row; missing trailing values are null, surplus ones an error.
  void appendRow(std::vector<Value> values);
  void reserve(size_t rows) { rows_.reserve(rows); }
  int totalRows() const { return static_cast<int>(rows_.size()); }
  const Value& value(int row, int col) const { return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(col)); }

  // Rows seen through the filter (all rows while filtering is off).
  int rowCount() const { return filtered_ ? static_cast<int>(visible_.size()) : totalRows(); }
  // The underlying row of a seen row.
  int sourceRow(int row) const { return filtered_ ? visible_.at(static_cast<size_t>(row)) : row; }
  const Value& at(int row, int col) const { return value(sourceRow(row), col); }

  // Filter text in the language of filter.h (comparisons, like, is null,
  // and / or / not, parentheses). A blank text means no filter. Setting a
  // text that does not parse throws FilterError and leaves the previous
  // filter in force.
  void setFilter(const std::string& expression);
  const std::string& filter() const { return filterText_; }
  void setFiltered(bool on);
  bool filtered() const { return filtered_; }

 private:
  void applyFilter();

  std::vector<Field> fields_;
  std::vector<std::vector<Value>> rows_;
  std::string filterText_;
  std::shared_ptr<const Filter> predicate_;
  bool filtered_ = false;
  std::vector<int> visible_;
};

// Builds an empty table from field definitions. On failure nothing is kept
// and the error is passed on.
std::unique_ptr<MemoryTable> CreateMemoryTable(const std::vector<Field>& fields);

// Column width rule of the data grid: a field whose last title part (after
// the last "|") is at least as long as its display width gets that length
// plus 2; then the width is held between 6 and 60. Lengths are GBK bytes.
int GridColumnWidth(const std::string& fieldName, int displayWidth);

}  // namespace dataset
