/*
 * Converts between calculation records in memory and their byte layouts: the fixed 136-byte
 * history records and the labelled CR LF text blocks. EncodeHistoryRecord builds a record image
 * with PutLe and PutShortText. ParseHistory reads images back with GetLe and keeps each record's
 * whole text areas and padding, so a record that was read and left unchanged is written back byte
 * for byte. FormatCalculationBlock writes the text blocks, and ParseCalculationBlocks reads them
 * back with a line-by-line state machine over TextLines. Both use the labels from L(), and dates
 * pass between OLE day numbers and civil dates through DaysFromCivil and CivilFromDays.
 */
#include "calvex/core/records.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text/text.h"

namespace calvex {

namespace {

// A function-local static, so the line ending is built once and every writer shares it.
const std::string& Crlf() {
  static const std::string s = "\r\n";
  return s;
}

// The GBK labels of the files, converted once.
struct Labels {
  std::string name = text::G("计算名称：");
  std::string formula = text::G("计算公式：");
  std::string input = text::G("输入参数：");
  std::string result = text::G("计算结果：");
  // Twelve dashes, each the double-byte character A1 AA, then the label.
  std::string date = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\xA1\xAA";
    // The label comes after the dashes, so the reader matches the whole dashed prefix with one
    // StartsWith.
    return s + text::G("计算日期：");
  }();
  std::string table = text::G("表名：");
  std::string condition = text::G("条件（计算公式）：");
};

// Built on the first call; the writers and ParseCalculationBlocks then compare against the same
// bytes.
const Labels& L() {
  static const Labels labels;
  return labels;
}

// substr clamps to the string's size, so a string shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Moves January and February to the end of the previous year so that the leap day falls last;
  // the bool subtracts 1 only for those months. Example: 1970-01-01 becomes year 1969, month 1.
  y -= m <= 2;
  // Rounds negative years down, so era counts whole 400-year cycles of 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from March 1. For month 1: (153 * 10 + 2) / 5 = 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the count from 0000-03-01 to 1970-01-01. Traced for 1970-01-01: 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives 1970, 1, 1.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The year within the era; the divisions correct for the 4-, 100- and 400-year leap rules,
  // including the era's last day.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the next civil year, which undoes the shift in DaysFromCivil.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day number of OLE day 0; subtracting it turns a day count from 1970 into the OLE whole part.
std::int64_t OleEpoch() { return DaysFromCivil(1899, 12, 30); }

constexpr double kFirstDay = -693593;   // 0001-01-01
constexpr double kLastDay = 2958465;    // 9999-12-31
constexpr std::int64_t kDayMs = 86400000;

// Appends the low bytes of v, least significant first; the callers write 4-byte numbers and 8-byte
// doubles.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Reads from the highest byte down and shifts left each time, so the byte at position at ends as
// the lowest: 01 00 00 00 gives 1. The caller keeps at + bytes within in.
std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(k)]);
  return v;
}

// A short string of a record: the length byte and 60 bytes of area.
void PutShortText(std::string& out, const std::string& text, const std::string& area) {
  // Text over 60 bytes is cut on a whole GBK character, so the length byte stays at most 60 and
  // the record stays 136 bytes long.
  const std::string t = text.size() > kShortTextBytes ? CutShortText(text) : text;
  out += static_cast<char>(t.size());
  out += t;
  // The bytes after the text come from the area as read while its text is
  // the same; zeros otherwise.
  const bool carried = area.size() == kShortTextBytes && area.compare(0, t.size(), t) == 0;
  for (std::size_t i = t.size(); i < kShortTextBytes; ++i) out += carried ? area[i] : '\0';
}

}  // namespace

// Steps one character at a time with the lengths text::CharLengthAt gives, and stops before the
// first character that would end past byte 60; empty input gives an empty result.
std::string CutShortText(std::string_view gbk) {
  std::size_t end = 0;
  while (end < gbk.size()) {
    const std::size_t len = text::CharLengthAt(gbk, end);
    if (end + len > kShortTextBytes) break;
    end += len;
  }
  return std::string(gbk.substr(0, end));
}

// substr clamps, so input of 60 bytes or fewer comes back whole.
std::string CutShortTextBytes(std::string_view gbk) { return std::string(gbk.substr(0, kShortTextBytes)); }

// ---------------------------------------------------------------- dates

double OleDate(int year, int month, int day, int hour, int minute, int second, int msec) {
  // Whole days from the epoch; dates before it are negative, so 1899-12-29 is -1.
  const double days = static_cast<double>(DaysFromCivil(year, month, day) - OleEpoch());
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kDayMs;
  // Before the epoch the time is subtracted, so the fraction still counts forward from midnight:
  // 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
  return days >= 0 ? days + time : days - time;
}

double OleDateNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0. A leap second 60 is held at 59, and the
  // milliseconds come from the same clock reading.
  return OleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 std::min(local.tm_sec, 59), static_cast<int>(now.tv_nsec / 1000000));
}

// isfinite rejects NaN and infinities first. The upper bound excludes only the day after the last,
// so any time on 9999-12-31 passes.
bool IsSoundOleDate(double date) { return std::isfinite(date) && date >= kFirstDay && date < kLastDay + 1; }

std::string DateTimeText(double date) {
  if (!IsSoundOleDate(date)) return std::string();
  // trunc moves toward zero and fabs takes the size of the fraction, so -1.25 gives day -1 and
  // 21600000 ms, which is 06:00.
  std::int64_t whole = static_cast<std::int64_t>(std::trunc(date));
  std::int64_t ms = std::llround(std::fabs(date - static_cast<double>(whole)) * kDayMs);
  // Example: 45292.99999999999 rounds to 86400000 ms and becomes 45293 at midnight, shown as
  // 2024-1-2. The last day has no next day, so its time is held at 23:59:59.999 instead.
  if (ms >= kDayMs) {
    // Rounded up to the next midnight.
    if (whole < static_cast<std::int64_t>(kLastDay)) {
      ++whole;
      ms = 0;
    } else {
      ms = kDayMs - 1;
    }
  }
  int y = 0, m = 0, d = 0;
  // Adding the epoch turns the OLE whole part back into days from 1970.
  CivilFromDays(whole + OleEpoch(), y, m, d);
  char buf[64];
  // Exact midnight shows the date alone. Any other time shows the hour without a leading zero and
  // the minutes and seconds with two digits.
  if (ms == 0) {
    std::snprintf(buf, sizeof buf, "%d-%d-%d", y, m, d);
  } else {
    // Milliseconds are dropped rather than rounded, so 23:59:59.999 shows 23:59:59.
    const int seconds = static_cast<int>(ms / 1000);
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%02d:%02d", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return buf;
}

// ---------------------------------------------------------------- history records

std::string EncodeHistoryRecord(const HistoryRecord& r) {
  std::string out;
  out.reserve(kHistoryRecordSize);
  // Two's complement, little-endian: -5 becomes fb ff ff ff. The number is written as given and is
  // not checked against a position.
  PutLe(out, static_cast<std::uint32_t>(r.number), 4);
  PutShortText(out, r.name, r.nameArea);
  PutShortText(out, r.formula, r.formulaArea);
  // The padding at offsets 126 and 127 is written as stored: zeros for a new record, the file's
  // own bytes for one that was read.
  out += r.padding[0];
  out += r.padding[1];
  // bit_cast keeps the exact bits of the double, so a date that was read is written back
  // unchanged.
  PutLe(out, std::bit_cast<std::uint64_t>(r.date), 8);
  return out;
}

std::string EncodeHistory(const std::vector<HistoryRecord>& records) {
  std::string out;
  out.reserve(records.size() * kHistoryRecordSize);
  // Records go back to back with no header, in vector order; their numbers must already match
  // their positions for ParseHistory to accept them again.
  for (const HistoryRecord& r : records) out += EncodeHistoryRecord(r);
  return out;
}

HistoryFile ParseHistory(std::string_view bytes) {
  HistoryFile file;
  // Only whole 136-byte records are examined; any remainder is reported once, after the loop.
  const std::size_t whole = bytes.size() / kHistoryRecordSize;
  for (std::size_t i = 0; i < whole; ++i) {
    const int slot = static_cast<int>(i) + 1;
    const std::string_view rec = bytes.substr(i * kHistoryRecordSize, kHistoryRecordSize);
    auto skip = [&](SkipReason reason) { file.skipped.push_back({slot, reason}); };
    // Records past the 39th are skipped without being checked.
    if (slot > kMaxHistoryRecords) {
      skip(SkipReason::kBeyondLimit);
      continue;
    }
    const auto nameLength = static_cast<unsigned char>(rec[4]);
    const auto formulaLength = static_cast<unsigned char>(rec[65]);
    const auto number = static_cast<std::int32_t>(GetLe(rec, 0, 4));
    const double date = std::bit_cast<double>(GetLe(rec, 128, 8));
    // The checks run in this order and only the first failure is reported, so a record with a bad
    // name length and a bad date is listed as kNameLength alone.
    if (nameLength > kShortTextBytes) {
      skip(SkipReason::kNameLength);
    } else if (formulaLength > kShortTextBytes) {
      skip(SkipReason::kFormulaLength);
    } else if (number != slot) {
      skip(SkipReason::kNumber);
    } else if (!IsSoundOleDate(date)) {
      skip(SkipReason::kDate);
    } else {
      HistoryRecord r;
      r.number = number;
      // The whole 60-byte areas are kept so that EncodeHistoryRecord can write back the bytes
      // after each text.
      r.nameArea = std::string(rec.substr(5, kShortTextBytes));
      r.name = r.nameArea.substr(0, nameLength);
      r.formulaArea = std::string(rec.substr(66, kShortTextBytes));
      r.formula = r.formulaArea.substr(0, formulaLength);
      r.padding = {rec[126], rec[127]};
      r.date = date;
      r.slot = slot;
      file.records.push_back(std::move(r));
    }
  }
  // Example: 282 bytes hold two whole records plus 10 bytes, reported as slot 3 incomplete; 135
  // bytes are reported as slot 1.
  if (bytes.size() % kHistoryRecordSize != 0)
    file.skipped.push_back({static_cast<int>(whole) + 1, SkipReason::kIncomplete});
  return file;
}

// ---------------------------------------------------------------- calculation blocks

std::string FormatCalculationBlock(const CalculationBlock& b) {
  const Labels& l = L();
  std::string out;
  out += l.name + b.name + Crlf();
  out += l.formula + b.formula + Crlf();
  out += l.input + Crlf();
  // Bindings past the 40th are left out of the text.
  const std::size_t n = std::min(b.bindings.size(), kMaxBlockBindings);
  for (std::size_t i = 0; i < n; ++i) out += "    " + b.bindings[i].name + "=" + b.bindings[i].value + Crlf();
  out += l.result + b.result + Crlf();
  // An unsound date leaves the label with no date after it.
  out += l.date + DateTimeText(b.date) + Crlf();
  out += std::string(17, ' ') + Crlf();
  return out;
}

std::vector<std::string> TextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  // CR and LF each end a line, and a CR followed directly by LF counts as one ending. So "a\r\rb"
  // and "a\n\rb" both give a, an empty line and b.
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(bytes.substr(start, i - start));
    ++i;
    if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
    start = i;
  }
  // A last line without an ending is kept; a final line break adds no empty line after it.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + Crlf();
  return out;
}

std::vector<ReadBlock> ParseCalculationBlocks(std::string_view bytes) {
  const Labels& l = L();
  // expect is the line the current block needs next. A block is added only when its date line
  // arrives, so a block cut short is dropped.
  enum Expect { kName, kFormula, kInput, kBindingOrResult, kDate } expect = kName;
  std::vector<ReadBlock> blocks;
  ReadBlock b;
  for (const std::string& line : TextLines(bytes)) {
    const std::string_view s = line;
    // A name line always starts a block, also where one was cut short.
    if (StartsWith(s, l.name)) {
      b = ReadBlock{};
      b.name = line.substr(l.name.size());
      expect = kFormula;
      continue;
    }
    switch (expect) {
      // Outside a block, every line that is not a name line is passed over.
      case kName: break;
      case kFormula:
        if (StartsWith(s, l.formula)) {
          b.formula = line.substr(l.formula.size());
          expect = kInput;
          continue;
        }
        break;
      case kInput:
        // The input line must equal the label exactly, with nothing after it.
        if (s == l.input) {
          expect = kBindingOrResult;
          continue;
        }
        break;
      case kBindingOrResult:
        if (StartsWith(s, l.result)) {
          b.result = line.substr(l.result.size());
          expect = kDate;
          continue;
        }
        // A binding line has four blanks and an '=' at or after its fifth byte. The name ends at
        // the first '=', so a value may contain '=' but a name cannot.
        if (StartsWith(s, "    ") && s.find('=', 4) != std::string_view::npos) {
          const std::size_t eq = s.find('=', 4);
          b.bindings.push_back({line.substr(4, eq - 4), line.substr(eq + 1)});
          continue;
        }
        break;
      case kDate:
        if (StartsWith(s, l.date)) {
          b.dateText = line.substr(l.date.size());
          // The block is moved out and b is reset, so the next block starts empty.
          blocks.push_back(std::move(b));
          b = ReadBlock{};
          expect = kName;
          continue;
        }
        break;
    }
    // Any other line ends a block that is being read.
    expect = kName;
  }
  return blocks;
}

// ---------------------------------------------------------------- collection

std::string CollectionEntryHead(std::string_view name, std::string_view formula) {
  const Labels& l = L();
  // Only the head is built here; the formula is written as given, with no cut to 60 bytes.
  std::string out = std::string(55, '-') + Crlf();
  out += l.table + std::string(name) + Crlf();
  out += l.condition + std::string(formula) + Crlf();
  out += std::string(6, ' ') + Crlf();
  return out;
}

}  // namespace calvex
