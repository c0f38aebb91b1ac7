// The formats of the calculation records in the folder temp of the
// application folder, without files or windows:
//   history.txt      136-byte history records back to back, no header
//   detail<n>.txt    the calculation blocks saved under record n's name
//   daterecord.txt   every calculation block again (a log nobody reads)
//   prthis.txt       the collection of records gathered for printing
// Text is GBK bytes; text files have lines ending in CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calvex/core/evaluator.h"

namespace calvex {

inline constexpr std::size_t kHistoryRecordSize = 136;
inline constexpr int kMaxHistoryRecords = 39;
// The longest name or formula a history record holds.
inline constexpr std::size_t kShortTextBytes = 60;
// The most variable lines a calculation block lists.
inline constexpr std::size_t kMaxBlockBindings = 40;

// The first kShortTextBytes bytes of a GBK text, cut before a double-byte
// character that would not fit whole.
std::string CutShortText(std::string_view gbk);
// The first kShortTextBytes bytes whatever they split: how names were cut
// in files written before the cut kept whole characters.
std::string CutShortTextBytes(std::string_view gbk);

// ---------------------------------------------------------------- dates

// Dates are OLE dates: days since 30 December 1899, the fraction the time of
// day, in local time. Before that day the whole part counts back and the
// fraction still counts forward from midnight (-1.25 is 29 December 1899,
// 06:00).
double OleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
// The local date and time now.
double OleDateNow();
// Whether a date is a number of the years 1 to 9999.
bool IsSoundOleDate(double date);

// A date as the records show it: the short date "yyyy-M-d", a blank and
// the long time "H:mm:ss"; the time is left out at exactly midnight (to the
// millisecond). "" for a date that is not sound.
std::string DateTimeText(double date);

// ---------------------------------------------------------------- history records

// One history record:
//   offset 0    4  the record number, signed little-endian: its 1-based position
//   offset 4   61  the name: a length byte (0 to 60), then 60 bytes of text
//   offset 65  61  the formula, as the name
//   offset 126  2  padding
//   offset 128  8  the date of the last save under the name (an OLE date double)
struct HistoryRecord {
  std::int32_t number = 0;
  std::string name;     // at most 60 bytes
  std::string formula;  // at most 60 bytes
  double date = 0;
  // Bytes a record read from a file carries over when it is written again:
  // the padding, and the 60-byte text areas whose bytes after the text are
  // kept while the text is unchanged. A new record has none (zeros).
  std::array<char, 2> padding{};
  std::string nameArea, formulaArea;
  // The 1-based position of the record in the file it was read from; 0 for
  // a new record.
  int slot = 0;
};

// The 136 bytes of a record.
std::string EncodeHistoryRecord(const HistoryRecord& record);
std::string EncodeHistory(const std::vector<HistoryRecord>& records);

// Why a record of a history file could not be read.
enum class SkipReason {
  kIncomplete,     // the file ends inside it
  kNameLength,     // its name's length byte is over 60
  kFormulaLength,  // its formula's length byte is over 60
  kNumber,         // its number is not its position
  kDate,           // its date is not a number of the years 1 to 9999
  kBeyondLimit,    // it lies past the 39th record
};
struct SkippedRecord {
  int slot = 0;  // its 1-based position in the file
  SkipReason reason = SkipReason::kIncomplete;
  bool operator==(const SkippedRecord&) const = default;
};

// A history file as read: every sound record in file order, and the
// records that were skipped.
struct HistoryFile {
  std::vector<HistoryRecord> records;
  std::vector<SkippedRecord> skipped;
  bool Damaged() const { return !skipped.empty(); }
};

// Reads any bytes; never fails.
HistoryFile ParseHistory(std::string_view bytes);

// ---------------------------------------------------------------- calculation blocks

// One saved calculation.
struct CalculationBlock {
  std::string name;     // the calculation name, at most 60 bytes
  std::string formula;  // the formula as the file takes it
  std::vector<Binding> bindings;  // the values of the last computation
  std::string result;   // the result field
  double date = 0;      // the save time
};

// The block's lines, each ending in CR LF:
//   "计算名称：" name / "计算公式：" formula / "输入参数：" /
//   "    " name "=" value, one per binding (at most 40) /
//   "计算结果：" result / twelve "—" "计算日期：" date text / 17 blanks
std::string FormatCalculationBlock(const CalculationBlock& block);

// The lines of a text file as a memo loads them: split at CR LF, LF or a
// lone CR; a last line without an ending counts, an empty file has none.
std::vector<std::string> TextLines(std::string_view bytes);
// Lines written back: each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// A calculation block read back from a detail file.
struct ReadBlock {
  std::string name, formula;
  std::vector<Binding> bindings;
  std::string result;
  std::string dateText;
  bool operator==(const ReadBlock&) const = default;
};

// The blocks of a detail or date record file: every block that begins with
// a name line and runs through its date line; other lines are passed over.
std::vector<ReadBlock> ParseCalculationBlocks(std::string_view bytes);

// ---------------------------------------------------------------- collection

// The lines before a record's detail lines in the collection file: 55
// hyphens, "表名：" name, "条件（计算公式）：" formula, six blanks; each
// ending in CR LF.
std::string CollectionEntryHead(std::string_view name, std::string_view formula);

}  // namespace calvex
