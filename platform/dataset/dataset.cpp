#include "dataset.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataset/filter.h"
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
  if (filtered_ && predicate_ && predicate_->Matches(rows_.back())) visible_.push_back(totalRows() - 1);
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

void MemoryTable::setFilter(const std::string& expression) {
  std::shared_ptr<const Filter> p;
  if (!text::Trim(expression).empty()) p = std::make_shared<const Filter>(Filter::Parse(expression, fields_));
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
    if (!predicate_ || predicate_->Matches(rows_[i])) visible_.push_back(static_cast<int>(i));
}

}  // namespace dataset
