// The filter parser on arbitrary text: it either rejects the text with
// FilterError or gives a filter that evaluates on every row of a small table
// holding each field type and nulls. A filter accepted by the table must
// give the same rows as the parsed filter applied by hand.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/dataset/filter.h"

namespace {

std::unique_ptr<dataset::MemoryTable> Table() {
  using dataset::FieldType;
  auto t = dataset::CreateMemoryTable({{"\xC3\xFB\xB3\xC6", FieldType::String, 20},  // 名称
                                       {"d", FieldType::Float},
                                       {"n", FieldType::Integer},
                                       {"day", FieldType::Date},
                                       {"ok", FieldType::Boolean},
                                       {"note", FieldType::Memo},
                                       {"pic", FieldType::Graphic},
                                       {"t", FieldType::Time},
                                       {"a b", FieldType::DateTime}});
  t->appendRow({std::string("\xC2\xDD\xCB\xA8M6"), 6.0, std::int64_t{1}, std::string("2024-05-01"), true,
                std::string("fine"), std::string("\x89PNG"), std::string("08:30:00"),
                std::string("2024-05-01 08:30:00")});
  t->appendRow({std::string("abc"), -0.5, std::int64_t{-2}, std::string("not a date"), false,
                std::string("\xFF\x81"), std::monostate{}, std::string("x"), std::string("2024-05-01")});
  t->appendRow({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
  t->appendRow({std::string("%_'"), 1e300, std::int64_t{INT64_MAX}, std::string("2000-02-29"), true,
                std::string("12"), std::string(), std::string("23:59:59"), std::string("1999/1/1 0:0")});
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto table = Table();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const dataset::Filter f = dataset::Filter::Parse(text, table->fields());
    std::vector<int> byHand;
    for (int r = 0; r < table->totalRows(); ++r) {
      std::vector<dataset::Value> row;
      for (int c = 0; c < table->fieldCount(); ++c) row.push_back(table->value(r, c));
      if (f.Matches(row)) byHand.push_back(r);
    }
    auto t = Table();
    t->setFilter(text);
    t->setFiltered(true);
    std::vector<int> seen;
    for (int i = 0; i < t->rowCount(); ++i) seen.push_back(t->sourceRow(i));
    if (seen != byHand) __builtin_trap();
  } catch (const dataset::FilterError&) {
  }
  return 0;
}
