#include "platform/dataset/dataset.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dataset/filter.h"
#include "platform/text/text.h"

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

namespace {

// 10^k for k = 0 to 19, the powers a uint64 holds.
constexpr std::uint64_t kPow10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

// The library's formatter, for what the fixed form does not cover (zero,
// tiny, huge and non-finite numbers, which "%.15g" writes with an exponent
// or as words).
std::size_t GeneralNumberText(double d, char* out) {
  const auto r = std::to_chars(out, out + kNumberTextSize, d, std::chars_format::general, 15);
  return static_cast<std::size_t>(r.ptr - out);
}

// Writes v (below 10^8) as exactly eight digits.
void WriteEightDigits(std::uint32_t v, char* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const std::uint32_t high = v / 10000, low = v % 10000;
  std::memcpy(out, kPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

}  // namespace

std::size_t NumberText(double d, char* out) {
  // "%.15g" writes a number of decimal exponent X (after rounding to 15
  // significant digits) as fixed-point text when -4 <= X < 15, with the
  // trailing zeros of the fraction and a bare point removed. Here the 15
  // digits are found as the integer q = round(|d| * 10^(14 - X)), computed
  // exactly: |d| = m * 2^e with a 53-bit m, so |d| * 10^k = m * 10^k / 2^-e,
  // and m * 10^k (k <= 19) fits in 128 bits. Ties round to even, as printf
  // does in the default rounding mode.
  const double a = std::fabs(d);
  if (!(a >= 1e-4 && a < 1e15)) return GeneralNumberText(d, out);
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // a is positive and normal here
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;    // a = m / 2^shift; 3 <= shift <= 66 in this range
  const int e2 = biased - 1023;       // 2^e2 <= a < 2^(e2 + 1)
  int x = (e2 * 78913) >> 18;         // floor(e2 * log10(2)): X or X - 1
  using U128 = unsigned __int128;
  auto scaled = [&](int k, U128& rest) {
    const U128 p = static_cast<U128>(m) * kPow10[k];
    rest = p & ((U128{1} << shift) - 1);
    return p >> shift;
  };
  U128 rest;
  U128 q = scaled(14 - x, rest);
  if (q >= kPow10[15]) {
    if (x >= 14) return GeneralNumberText(d, out);
    q = scaled(14 - ++x, rest);
  }
  if (x < -4 || x > 14 || q < kPow10[14] || q >= kPow10[15]) return GeneralNumberText(d, out);
  const U128 half = U128{1} << (shift - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  if (q == kPow10[15]) {
    q = kPow10[14];
    ++x;
  }
  if (x > 14) return GeneralNumberText(d, out);  // rounded up to 1e15: the exponent form

  // The 15 digits, as 16 with a leading zero, two at a time.
  char sixteen[16];
  const std::uint64_t v = static_cast<std::uint64_t>(q);
  WriteEightDigits(static_cast<std::uint32_t>(v / 100000000), sixteen);
  WriteEightDigits(static_cast<std::uint32_t>(v % 100000000), sixteen + 8);
  const char* digits = sixteen + 1;
  // The last significant digit, after the trailing zeros counted in steps.
  int zeros = 0;
  std::uint64_t rest10 = v;
  if (rest10 % 100000000 == 0) rest10 /= 100000000, zeros += 8;
  if (rest10 % 10000 == 0) rest10 /= 10000, zeros += 4;
  if (rest10 % 100 == 0) rest10 /= 100, zeros += 2;
  if (rest10 % 10 == 0) zeros += 1;
  const int last = 14 - zeros;
  char* p = out;
  if (std::signbit(d)) *p++ = '-';
  if (x >= 0) {
    std::memcpy(p, digits, static_cast<std::size_t>(x + 1));
    p += x + 1;
    if (last > x) {
      *p++ = '.';
      std::memcpy(p, digits + x + 1, static_cast<std::size_t>(last - x));
      p += last - x;
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = -1; i > x; --i) *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(last + 1));
    p += last + 1;
  }
  return static_cast<std::size_t>(p - out);
}

std::string ValueText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[kNumberTextSize];
      return std::string(buf, NumberText(d, buf));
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
  if (predicate_) {
    predicate_->SelectRows(rows_, visible_);
    return;
  }
  visible_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) visible_[i] = static_cast<int>(i);
}

}  // namespace dataset
