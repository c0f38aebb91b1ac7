// Values, fields, the cursor and the table: the engine's dataset behaviour
// over the files of table_file.cpp.
#include "platform/paradox/paradox.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/paradox/format.h"
#include "platform/paradox/table_file.h"
#include "platform/paradox/table_impl.h"
#include "platform/text/text.h"

namespace paradox {

using detail::FormatFloat;

// Maps each field type to its display name; a value outside the enumeration falls through the
// switch to "unknown".
const char* TypeName(FieldType t) {
  switch (t) {
    case FieldType::Alpha: return "Alpha";
    case FieldType::Date: return "Date";
    case FieldType::Short: return "Short";
    case FieldType::Long: return "Long";
    case FieldType::Money: return "Money";
    case FieldType::Number: return "Number";
    case FieldType::Logical: return "Logical";
    case FieldType::Memo: return "Memo";
    case FieldType::Binary: return "Binary";
    case FieldType::FmtMemo: return "FmtMemo";
    case FieldType::Ole: return "OLE";
    case FieldType::Graphic: return "Graphic";
    case FieldType::Time: return "Time";
    case FieldType::Timestamp: return "Timestamp";
    case FieldType::AutoInc: return "AutoInc";
    case FieldType::Bcd: return "BCD";
    case FieldType::Bytes: return "Bytes";
  }
  return "unknown";
}

// These five types are kept by DoSetValue in the per-table blobs map instead of the fixed-size
// record buffer, and Matches compares them as text.
bool IsBlobType(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Binary || t == FieldType::FmtMemo ||
         t == FieldType::Ole || t == FieldType::Graphic;
}

// --- DateTime -------------------------------------------------------------------

DateTime DateTime::Now() {
  // timespec_get supplies UTC seconds plus nanoseconds, localtime_r turns the seconds into local
  // calendar fields, and the milliseconds come from the nanoseconds (123456789 ns gives 123 ms).
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  DateTime d;
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar numbers.
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.msec = static_cast<int>(ts.tv_nsec / 1000000);
  return d;
}

DateTime DateTime::Today() {
  DateTime d = Now();
  // Keeps today's local date and zeroes every time part, so ToString prints the date alone.
  d.hour = d.minute = d.second = d.msec = 0;
  return d;
}

std::string DateTime::ToString() const {
  char buf[64];
  // Chooses the format from which parts are nonzero; milliseconds are never printed, so a time of
  // only 500 ms prints "00:00:00", as does an all-zero value.
  const bool hasDate = year || month || day;
  const bool hasTime = hour || minute || second || msec;
  if (hasDate && hasTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
  else if (hasDate)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  return buf;
}

// --- Value ------------------------------------------------------------------------

Value Value::Bytes(std::string data) {
  // Bytes share the string member with String values; only the kind tells them apart, which
  // decides how a blob is read back and matched.
  Value v;
  v.kind_ = Kind::Bytes;
  v.s_ = std::move(data);
  return v;
}

std::string Value::AsString() const {
  switch (kind_) {
    case Kind::Null: return {};
    case Kind::String:
    case Kind::Bytes: return s_;
    case Kind::Int: return std::to_string(i_);
    case Kind::Float: return FormatFloat(f_);
    case Kind::Bool: return i_ ? "True" : "False";
    case Kind::DateTime: return dt_.ToString();
  }
  return {};
}

std::int64_t Value::AsInt() const {
  switch (kind_) {
    case Kind::Null: return 0;
    case Kind::String:
    case Kind::Bytes: return detail::ParseInt(s_);
    case Kind::Int:
    case Kind::Bool: return i_;
    case Kind::Float:
      // Non-finite values and magnitudes beyond what a 64-bit integer holds throw; others round to
      // nearest with halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
      if (!std::isfinite(f_) || std::fabs(f_) > 9.2e18)
        throw Error(FormatFloat(f_) + " is not a valid integer value");
      return std::llround(f_);
    case Kind::DateTime: throw Error("a date and time is not a valid integer value");
  }
  return 0;
}

double Value::AsFloat() const {
  switch (kind_) {
    case Kind::Null: return 0;
    case Kind::String:
    case Kind::Bytes: return detail::ParseFloat(s_);
    case Kind::Int:
    case Kind::Bool: return static_cast<double>(i_);
    case Kind::Float: return f_;
    case Kind::DateTime: {
      // Days since 1899-12-30 with the time as fraction.
      if (!dt_.year) return (dt_.hour * 3600000.0 + dt_.minute * 60000.0 + dt_.second * 1000.0 + dt_.msec) / 86400000.0;
      const double day = static_cast<double>(detail::DayNumber(dt_.year, dt_.month, dt_.day) -
                                             detail::DayNumber(1899, 12, 30));
      return day + (dt_.hour * 3600000.0 + dt_.minute * 60000.0 + dt_.second * 1000.0 + dt_.msec) / 86400000.0;
    }
  }
  return 0;
}

// Text is trimmed and ASCII upper-cased before matching the accepted words, so " yes " is true,
// while "maybe" throws.
bool Value::AsBool() const {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Int:
    case Kind::Bool: return i_ != 0;
    case Kind::Float: return f_ != 0;
    case Kind::String:
    case Kind::Bytes: {
      const std::string u = text::AsciiUpper(text::Trim(s_));
      if (u == "TRUE" || u == "T" || u == "YES" || u == "Y" || u == "1") return true;
      if (u == "FALSE" || u == "F" || u == "NO" || u == "N" || u == "0") return false;
      throw Error("'" + s_ + "' is not a valid boolean value");
    }
    case Kind::DateTime: throw Error("a date and time is not a valid boolean value");
  }
  return false;
}

// Numbers are read as days since 1899-12-30 with the time as fraction, the inverse of AsFloat.
DateTime Value::AsDateTime() const {
  switch (kind_) {
    case Kind::Null: return {};
    case Kind::DateTime: return dt_;
    case Kind::String:
    case Kind::Bytes: return detail::ParseDateTime(s_);
    case Kind::Float:
    case Kind::Int: {
      const double v = AsFloat();
      if (!std::isfinite(v) || v < -693593 || v > 2958465)
        throw Error(FormatFloat(v) + " is not a valid date and time");
      DateTime d;
      // floor keeps the fraction non-negative for negative inputs: -0.25 gives whole -1, so
      // 1899-12-29, and fraction 0.75, so 18:00:00.
      const double whole = std::floor(v);
      detail::CivilFromDayNumber(static_cast<std::int64_t>(whole) + detail::DayNumber(1899, 12, 30),
                                 d.year, d.month, d.day);
      auto ms = static_cast<std::int64_t>(std::llround((v - whole) * 86400000.0));
      // Rounding a fraction very close to 1 can yield a full 86400000 ms; it is held at
      // 23:59:59.999 instead of spilling into the next day.
      if (ms >= 86400000) ms = 86399999;
      d.hour = static_cast<int>(ms / 3600000);
      d.minute = static_cast<int>(ms / 60000 % 60);
      d.second = static_cast<int>(ms / 1000 % 60);
      d.msec = static_cast<int>(ms % 1000);
      return d;
    }
    case Kind::Bool: throw Error("a boolean is not a valid date and time");
  }
  return {};
}

std::string Value::AsBytes() const { return AsString(); }

// --- Field ---------------------------------------------------------------------

const std::string& Field::Name() const { return c_->DoFieldDefs()[i_].name; }
// A Field holds only its cursor and index and reads through the cursor's Do* hooks on each call,
// so it always reflects the cursor's current record or edit buffer.
FieldType Field::Type() const { return c_->DoFieldDefs()[i_].type; }
int Field::Size() const { return c_->DoFieldDefs()[i_].size; }
bool Field::IsNull() const { return c_->DoIsNull(i_); }
std::string Field::AsString() const { return c_->DoGetString(i_); }
// The view points into the cursor's buffer for this field, which the next AsText of the same field
// overwrites.
std::string_view Field::AsText() const { return c_->DoGetText(i_); }
// A conversion error names the field it came from.
template <typename Convert>
auto Field::Converted(Convert convert) const {
  // Only this library's Error is caught and rethrown with the field name prefixed; other
  // exceptions pass through unchanged.
  try {
    return convert(c_->DoGetValue(i_));
  } catch (const Error& e) {
    throw Error("Field '" + Name() + "': " + e.what());
  }
}
std::int64_t Field::AsInt() const { return Converted([](const Value& v) { return v.AsInt(); }); }
double Field::AsFloat() const { return Converted([](const Value& v) { return v.AsFloat(); }); }
bool Field::AsBool() const { return Converted([](const Value& v) { return v.AsBool(); }); }
DateTime Field::AsDateTime() const { return Converted([](const Value& v) { return v.AsDateTime(); }); }
std::string Field::AsBytes() const { return c_->DoGetValue(i_).AsBytes(); }
Value Field::AsValue() const { return c_->DoGetValue(i_); }
void Field::SetString(std::string_view gbk) const { c_->DoSetValue(i_, Value(gbk)); }
void Field::SetInt(std::int64_t v) const { c_->DoSetValue(i_, Value(static_cast<long long>(v))); }
void Field::SetFloat(double v) const { c_->DoSetValue(i_, Value(v)); }
void Field::SetBool(bool v) const { c_->DoSetValue(i_, Value(v)); }
void Field::SetDateTime(const DateTime& v) const { c_->DoSetValue(i_, Value(v)); }
void Field::SetBytes(std::string_view data) const { c_->DoSetValue(i_, Value::Bytes(std::string(data))); }
void Field::SetValue(const Value& v) const { c_->DoSetValue(i_, v); }
// Clearing stores a null Value: a blob field gets an empty pending value and an Alpha or Bytes
// field is zero-filled (see Table::DoSetValue).
void Field::Clear() const { c_->DoSetValue(i_, Value()); }

// --- Cursor ---------------------------------------------------------------------

Cursor::~Cursor() = default;

void Cursor::CheckActive() const {
  if (!Active()) throw Error("Cannot perform this operation on a closed dataset");
}

// eof starts true only on an empty dataset, so a loop of Next until eof visits every record.
void Cursor::ResetPosition() {
  pos_ = 0;
  bof_ = true;
  eof_ = DoRecordCount() == 0;
}

void Cursor::First() {
  CheckActive();
  // Any pending edit or insert is posted or dropped before the position changes.
  DoBeforeMove();
  ResetPosition();
}

void Cursor::Last() {
  CheckActive();
  DoBeforeMove();
  const int n = DoRecordCount();
  // eof is set even though the cursor stands on the last record, so a following Next returns 0;
  // with 5 records pos becomes 4, and bof is true only when empty.
  pos_ = n > 0 ? n - 1 : 0;
  eof_ = true;
  bof_ = n == 0;
}

void Cursor::Next() { MoveBy(1); }
void Cursor::Prior() { MoveBy(-1); }

int Cursor::MoveBy(int d) {
  CheckActive();
  DoBeforeMove();
  const int n = DoRecordCount();
  if (n == 0) {
    pos_ = 0;
    bof_ = eof_ = true;
    return 0;
  }
  // Clamps a position left past the end after rows were removed, before the move is computed.
  if (pos_ >= n) pos_ = n - 1;
  // Next at eof, Prior at bof and a zero step do not move and report 0.
  if (d == 0 || (d > 0 && eof_) || (d < 0 && bof_)) return 0;
  bof_ = eof_ = false;
  long target = static_cast<long>(pos_) + d;
  if (target < 0) target = 0;
  if (target > n - 1) target = n - 1;
  const int moved = static_cast<int>(target - pos_);
  pos_ = static_cast<int>(target);
  // The move is clamped to the first or last record and the reached edge flag set: with 5 records
  // at pos 3, MoveBy(4) targets 7, stops at 4, returns 1 and sets eof; from pos 2, MoveBy(-10)
  // returns -2 and sets bof.
  if (moved != d) (d > 0 ? eof_ : bof_) = true;
  return moved;
}

int Cursor::RecordCount() const {
  CheckActive();
  return DoRecordCount();
}

int Cursor::RecNo() const {
  CheckActive();
  // Record numbers are 1-based and 0 means the dataset is empty.
  return DoRecordCount() == 0 ? 0 : pos_ + 1;
}

void Cursor::SetRecNo(int recNo) {
  CheckActive();
  DoBeforeMove();
  const int n = DoRecordCount();
  if (n == 0) return;
  // Out-of-range numbers are clamped rather than rejected: with 5 records, 0 goes to record 1 and
  // 99 to record 5; on an empty dataset nothing changes.
  if (recNo < 1) recNo = 1;
  if (recNo > n) recNo = n;
  pos_ = recNo - 1;
  bof_ = eof_ = false;
}

int Cursor::FieldCount() const {
  CheckActive();
  return static_cast<int>(DoFieldDefs().size());
}

const std::vector<FieldDef>& Cursor::FieldDefs() const {
  CheckActive();
  return DoFieldDefs();
}

Field Cursor::Fields(int index) {
  CheckActive();
  if (index < 0 || index >= static_cast<int>(DoFieldDefs().size()))
    throw Error("Field index " + std::to_string(index) + " out of range");
  return Field(this, index);
}

int Cursor::FindField(std::string_view name) const {
  // A closed cursor reports "not found" instead of throwing; names compare ASCII
  // case-insensitively and the first match wins.
  if (!Active()) return -1;
  const auto& defs = DoFieldDefs();
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (text::EqualsIgnoreAsciiCase(defs[i].name, name)) return static_cast<int>(i);
  return -1;
}

Field Cursor::FieldByName(std::string_view name) {
  CheckActive();
  const int i = FindField(name);
  if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
  return Field(this, i);
}

bool Cursor::Locate(std::string_view field, const Value& value, LocateOptions opt) {
  return Locate(std::vector<std::string>{std::string(field)}, std::vector<Value>{value}, opt);
}

namespace {
bool Matches(Cursor& c, int f, FieldType type, const Value& want, LocateOptions opt) {
  Field fld = c.Fields(f);
  // Textual types are compared as strings; BCD is counted among them, so it is matched by its
  // text.
  const bool textual = type == FieldType::Alpha || IsBlobType(type) || type == FieldType::Bytes ||
                       type == FieldType::Bcd;
  // A null wanted value, or an empty string sought in a textual field, matches only a null field:
  // Locate("Name", "") finds the first record whose Name is null.
  if (want.IsNull() || (textual && want.kind() == Value::Kind::String && want.AsString().empty()))
    return fld.IsNull();
  if (fld.IsNull()) return false;
  if (textual || want.kind() == Value::Kind::String) {
    if (!textual) {
      // A text searched in a number, date or logical field is compared as
      // that type.
      try {
        switch (type) {
          case FieldType::Date:
          case FieldType::Time:
          case FieldType::Timestamp: return fld.AsDateTime() == want.AsDateTime();
          case FieldType::Logical: return fld.AsBool() == want.AsBool();
          default: return fld.AsFloat() == want.AsFloat();
        }
      } catch (const Error&) {
        // A conversion failure on either side counts as no match, so one unparsable value does not
        // abort the whole search.
        return false;
      }
    }
    std::string have = fld.AsString();
    std::string w = want.AsString();
    if (opt.caseInsensitive) {
      have = text::AsciiUpper(have);
      w = text::AsciiUpper(w);
    }
    // Partial keys are prefix matches: have "SMITHSON" matches w "SMITH", while a field shorter
    // than w never matches.
    if (opt.partialKey) return have.compare(0, w.size(), w) == 0;
    return have == w;
  }
  // A non-text wanted value is compared in the field's type; numbers go through AsFloat, so a
  // Short holding 3 equals Value(3.0), with exact floating-point equality.
  switch (type) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp: return fld.AsDateTime() == want.AsDateTime();
    case FieldType::Logical: return fld.AsBool() == want.AsBool();
    default: return fld.AsFloat() == want.AsFloat();
  }
}
}  // namespace

// Scans every record from the first in order; on success the cursor stays on the match, otherwise
// the old position is restored and bof and eof are left as they were.
bool Cursor::Locate(const std::vector<std::string>& fields, const std::vector<Value>& values,
                    LocateOptions opt) {
  CheckActive();
  DoBeforeMove();
  if (fields.size() != values.size() || fields.empty())
    throw Error("Locate needs one value per field");
  std::vector<int> idx;
  for (const auto& f : fields) {
    const int i = FindField(f);
    if (i < 0) throw Error("Field '" + f + "' not found");
    idx.push_back(i);
  }
  const int n = DoRecordCount();
  const int saved = pos_;
  const auto& defs = DoFieldDefs();
  for (int r = 0; r < n; ++r) {
    // Matches reads fields through this cursor, so moving pos_ is what makes row r the one being
    // tested.
    pos_ = r;
    bool all = true;
    for (std::size_t k = 0; k < idx.size() && all; ++k)
      all = Matches(*this, idx[k], defs[idx[k]].type, values[k], opt);
    if (all) {
      bof_ = eof_ = false;
      return true;
    }
  }
  pos_ = saved;
  return false;
}

std::string Cursor::DoGetString(int field) const { return DoGetValue(field).AsString(); }

std::string_view Cursor::DoGetText(int field) const {
  // One buffer per field index is created on demand, so text of different fields can be held at
  // the same time.
  if (textBuffers_.size() <= static_cast<std::size_t>(field)) textBuffers_.resize(static_cast<std::size_t>(field) + 1);
  std::string& buffer = textBuffers_[static_cast<std::size_t>(field)];
  buffer = DoGetString(field);
  return buffer;
}

void Cursor::DoSetValue(int, const Value&) {
  // The default for cursors that do not override it: every Set call on their fields throws.
  throw Error("Cannot modify a read-only dataset");
}

// --- Table ----------------------------------------------------------------------


Table::Table() : d_(std::make_unique<Impl>()) {}
// The engine is kept by address, so it must outlive the table.
Table::Table(const Engine& engine) : Table() { d_->engine = &engine; }
Table::~Table() = default;

void Table::SetEngine(const Engine& engine) { d_->engine = &engine; }
const Engine& Table::GetEngine() const { return *d_->engine; }

std::filesystem::path Table::FindFile(const std::filesystem::path& folder, std::string_view gbkName) {
  return detail::TableFile::FindFile(folder, gbkName);
}

bool Table::Exists(const std::filesystem::path& folder, std::string_view gbkName) {
  try {
    // Any exception during the lookup is reported as the table not existing.
    return !FindFile(folder, gbkName).empty();
  } catch (const std::exception&) {
    return false;
  }
}

void Table::Create(const std::filesystem::path& folder, std::string_view gbkName,
                   const std::vector<FieldDef>& defs, std::string_view password) {
  // Without an explicit engine the default engine's settings are used.
  detail::TableFile::Create(Engine::Default(), folder, gbkName, defs, password);
}

void Table::Create(const Engine& engine, const std::filesystem::path& folder, std::string_view gbkName,
                   const std::vector<FieldDef>& defs, std::string_view password) {
  detail::TableFile::Create(engine, folder, gbkName, defs, password);
}

void Table::Open(const std::filesystem::path& folder, std::string_view gbkName, bool exclusive) {
  // Reopening first closes, which drops any unposted edit without writing it, then starts browsing
  // at the first record.
  Close();
  d_->tf.Open(*d_->engine, folder, gbkName, exclusive);
  d_->state = State::Browse;
  ResetPosition();
}

void Table::Close() {
  d_->tf.Close();
  d_->state = State::Inactive;
  // Pending blob values and the edit buffer are discarded, never posted.
  d_->blobs.clear();
  d_->buf.clear();
  pos_ = 0;
  bof_ = eof_ = true;
}

bool Table::Active() const { return d_->tf.IsOpen(); }
Table::State Table::GetState() const { return d_->state; }
const std::filesystem::path& Table::Path() const { return d_->tf.DbPath(); }
int Table::Version() const {
  CheckActive();
  return d_->tf.H().version;
}
bool Table::Encrypted() const {
  CheckActive();
  // A nonzero key in the header marks the table as encrypted.
  return d_->tf.H().key != 0;
}
bool Table::Keyed() const {
  CheckActive();
  // A table counts as keyed when its header file type is 0 or it declares any key fields.
  return d_->tf.H().fileType == 0 || d_->tf.H().keyFields > 0;
}
int Table::CodePage() const {
  CheckActive();
  return d_->tf.H().codePage;
}

void Table::Append() {
  CheckActive();
  // A pending edit is posted or dropped first; the new record starts as a zeroed buffer of the
  // header's record size.
  DoBeforeMove();
  d_->tf.CheckWritable();
  d_->buf.assign(d_->tf.H().recordSize, '\0');
  d_->blobs.clear();
  d_->modified = false;
  // -1 tells Post to append after the last row.
  d_->insertAt = -1;
  d_->state = State::Insert;
}

void Table::Insert() {
  CheckActive();
  DoBeforeMove();
  d_->tf.CheckWritable();
  d_->buf.assign(d_->tf.H().recordSize, '\0');
  d_->blobs.clear();
  d_->modified = false;
  // Inserts before the current row, except on an empty table where it appends.
  d_->insertAt = d_->tf.Rows() == 0 ? -1 : pos_;
  d_->state = State::Insert;
}

void Table::Edit() {
  CheckActive();
  // Calling Edit while already editing keeps the current buffer and changes; on an empty table it
  // starts an Insert instead.
  if (d_->Editing()) return;
  if (d_->tf.Rows() == 0) {
    Insert();
    return;
  }
  d_->tf.CheckWritable();
  // The row's bytes are copied, so changes stay in the buffer until Post; blob fields with no
  // pending value are still read from this copy.
  d_->buf.assign(d_->tf.Row(pos_), d_->tf.H().recordSize);
  d_->blobs.clear();
  d_->modified = false;
  d_->state = State::Edit;
}

void Table::Post() {
  CheckActive();
  if (!d_->Editing()) return;
  auto& tf = d_->tf;
  tf.Prepare();
  if (d_->state == State::Insert) {
    // An append marker, or an insert point past the end because rows vanished meanwhile, appends:
    // insertAt 7 with 5 rows inserts at 5.
    const int at = d_->insertAt < 0 || d_->insertAt > tf.Rows() ? tf.Rows() : d_->insertAt;
    const int row = tf.InsertRow(at, d_->buf, d_->blobs);
    tf.Commit();
    // The cursor moves to the row InsertRow reports, clamped to the last row.
    pos_ = std::min(row, tf.Rows() - 1);
  } else {
    // When the edited row no longer exists this throws and the table stays in Edit state, so the
    // caller can Cancel.
    if (pos_ >= tf.Rows()) throw Error("Record not found: the table was changed meanwhile");
    tf.UpdateRow(pos_, d_->buf, d_->blobs);
    tf.Commit();
  }
  if (pos_ < 0) pos_ = 0;
  // After a successful post both flags are false unless the table is empty.
  bof_ = eof_ = tf.Rows() == 0;
  d_->state = State::Browse;
  d_->blobs.clear();
  d_->modified = false;
}

void Table::Cancel() {
  if (!d_->Editing()) return;
  // Only the state changes; the buffer is left behind but no longer read, because browsing reads
  // the stored row.
  d_->state = State::Browse;
  d_->blobs.clear();
  d_->modified = false;
}

void Table::Delete() {
  CheckActive();
  // Deleting while inserting just drops the unsaved record; in Edit the changes are dropped and
  // then the stored row is deleted.
  if (d_->state == State::Insert) {
    Cancel();
    return;
  }
  Cancel();
  auto& tf = d_->tf;
  if (tf.Rows() == 0) throw Error("Cannot perform this operation on an empty dataset");
  tf.Prepare();
  if (pos_ >= tf.Rows()) pos_ = tf.Rows() - 1;
  tf.DeleteRow(pos_);
  tf.Commit();
  const int n = tf.Rows();
  // The cursor keeps its index, which now holds the following row, or falls back to the new last
  // row: deleting pos 2 of 3 leaves pos 1 of 2.
  if (pos_ >= n) pos_ = n > 0 ? n - 1 : 0;
  bof_ = eof_ = n == 0;
}

void Table::EmptyTable() {
  CheckActive();
  Cancel();
  d_->tf.Prepare();
  d_->tf.Empty();
  d_->tf.Commit();
  ResetPosition();
}

void Table::BeginBatch() {
  CheckActive();
  d_->tf.BeginBatch();
}

void Table::CommitBatch() {
  CheckActive();
  // Any pending edit is posted or dropped before the batch ends, and the position is clamped to
  // the rows that remain.
  DoBeforeMove();
  d_->tf.EndBatch();
  const int n = d_->tf.Rows();
  if (pos_ >= n) pos_ = n > 0 ? n - 1 : 0;
}

void Table::Refresh() {
  CheckActive();
  Cancel();
  // Discards any pending edit and rereads the files; the position is kept when still valid,
  // otherwise clamped.
  d_->tf.Reload();
  const int n = d_->tf.Rows();
  if (pos_ >= n) pos_ = n > 0 ? n - 1 : 0;
  if (n == 0) bof_ = eof_ = true;
}

int Table::DoRecordCount() const { return d_->tf.Rows(); }
const std::vector<FieldDef>& Table::DoFieldDefs() const { return d_->tf.Defs(); }

namespace {
// While editing or inserting, reads come from the buffer; while browsing, from the stored row, or
// null when the position holds no row.
const char* CurrentRecord(const Table::State st, const std::string& buf, const detail::TableFile& tf,
                          int pos) {
  if (st == Table::State::Edit || st == Table::State::Insert) return buf.data();
  if (pos < 0 || pos >= tf.Rows()) return nullptr;
  return tf.Row(pos);
}
}  // namespace

bool Table::DoIsNull(int field) const {
  CheckActive();
  if (d_->Editing()) {
    // A pending blob value decides nullness: an empty pending value counts as null.
    auto it = d_->blobs.find(field);
    if (it != d_->blobs.end()) return it->second.empty();
  }
  const char* rec = CurrentRecord(d_->state, d_->buf, d_->tf, pos_);
  return rec ? d_->tf.IsNull(rec, field) : true;
}

Value Table::DoGetValue(int field) const {
  CheckActive();
  if (d_->Editing()) {
    auto it = d_->blobs.find(field);
    if (it != d_->blobs.end()) {
      if (it->second.empty()) return Value();
      const FieldType t = d_->tf.Defs()[field].type;
      // Pending Memo and FmtMemo values come back as strings, other blob types as bytes; empty
      // means null.
      return (t == FieldType::Memo || t == FieldType::FmtMemo) ? Value(it->second) : Value::Bytes(it->second);
    }
  }
  const char* rec = CurrentRecord(d_->state, d_->buf, d_->tf, pos_);
  return rec ? d_->tf.Get(rec, field) : Value();
}

std::string Table::DoGetString(int field) const {
  CheckActive();
  if (d_->Editing()) {
    auto it = d_->blobs.find(field);
    // Pending blob content is returned as its raw stored bytes.
    if (it != d_->blobs.end()) return it->second;
  }
  const char* rec = CurrentRecord(d_->state, d_->buf, d_->tf, pos_);
  return rec ? d_->tf.GetString(rec, field) : std::string();
}

// Encodes the value into the edit buffer at the field's offset; nothing reaches the files until
// Post.
void Table::DoSetValue(int field, const Value& v) {
  CheckActive();
  if (!d_->Editing()) throw Error("Dataset not in edit or insert mode");
  const FieldDef& def = d_->tf.Defs()[field];
  char* p = d_->buf.data() + d_->tf.H().offsets[field];
  const int n = detail::StoredSize(def);
  // Every conversion error is rethrown with the field's name prefixed.
  auto fail = [&](const Error& e) { return Error("Field '" + def.name + "': " + e.what()); };
  try {
    if (IsBlobType(def.type)) {
      // A null blob becomes an empty pending value, which DoIsNull and DoGetValue then report as
      // null.
      d_->blobs[field] = v.IsNull() ? std::string() : v.AsBytes();
      d_->modified = true;
      return;
    }
    // Fixed-size fields are encoded into this zeroed scratch and then n bytes copied, so a null
    // value of these types writes n zero bytes.
    char tmp[32] = {};
    if (!v.IsNull()) {
      switch (def.type) {
        case FieldType::Alpha:
        case FieldType::Bytes: {
          const std::string s = v.AsBytes();
          // Alpha text is cut by CutText to the field size and Bytes are truncated to it; the rest
          // of the slot is zero-filled.
          std::string_view cut = def.type == FieldType::Alpha
                                     ? detail::CutText(s, static_cast<std::size_t>(def.size))
                                     : std::string_view(s).substr(0, def.size);
          std::memset(p, 0, n);
          std::memcpy(p, cut.data(), cut.size());
          d_->modified = true;
          return;
        }
        // Short is stored in 2 bytes, Long and AutoInc in 4.
        case FieldType::Short: detail::PutInt(tmp, 2, v.AsInt()); break;
        case FieldType::Long:
        case FieldType::AutoInc: detail::PutInt(tmp, 4, v.AsInt()); break;
        case FieldType::Money:
        case FieldType::Number: {
          const double x = v.AsFloat();
          // NaN and infinities are rejected, since they cannot be stored as a valid number.
          if (!std::isfinite(x)) throw Error(FormatFloat(x) + " is not a valid number");
          detail::PutDouble(tmp, x);
          break;
        }
        // True is stored as 0x81 and false as 0x80.
        case FieldType::Logical: tmp[0] = static_cast<char>(v.AsBool() ? 0x81 : 0x80); break;
        case FieldType::Date: {
          const DateTime dt = v.AsDateTime();
          if (!detail::ValidDate(dt.year, dt.month, dt.day))
            throw Error("'" + dt.ToString() + "' is not a valid date");
          // A Date is stored as its day number, after the calendar date is checked.
          detail::PutInt(tmp, 4, detail::DayNumber(dt.year, dt.month, dt.day));
          break;
        }
        case FieldType::Time: {
          const DateTime dt = v.AsDateTime();
          // Milliseconds since midnight: 13:45:30.250 gives ((13*60+45)*60+30)*1000+250 =
          // 49530250.
          detail::PutInt(tmp, 4, ((dt.hour * 60LL + dt.minute) * 60 + dt.second) * 1000 + dt.msec);
          break;
        }
        case FieldType::Timestamp: {
          const DateTime dt = v.AsDateTime();
          if (!detail::ValidDate(dt.year, dt.month, dt.day))
            throw Error("'" + dt.ToString() + "' is not a valid date");
          // A Timestamp is the day number times 86400000 plus the time in milliseconds, kept as a
          // double.
          const double ms = static_cast<double>(detail::DayNumber(dt.year, dt.month, dt.day)) * 86400000.0 +
                            ((dt.hour * 60.0 + dt.minute) * 60 + dt.second) * 1000 + dt.msec;
          detail::PutDouble(tmp, ms);
          break;
        }
        case FieldType::Bcd: {
          std::string s = v.kind() == Value::Kind::Float ? FormatFloat(v.AsFloat()) : v.AsString();
          // Text with an exponent (such as "1e-07") is rewritten in fixed notation with the field
          // size as decimal places, e.g. "0.0000" for size 4, before packing.
          if (s.find_first_of("eE") != std::string::npos) {
            char b[80];
            std::snprintf(b, sizeof b, "%.*f", def.size, v.AsFloat());
            s = b;
          }
          detail::PutBcd(tmp, def.size, s);
          break;
        }
        default: break;
      }
    } else if (def.type == FieldType::Alpha || def.type == FieldType::Bytes) {
      std::memset(p, 0, n);
      d_->modified = true;
      return;
    }
    std::memcpy(p, tmp, n);
    d_->modified = true;
  } catch (const Error& e) {
    throw fail(e);
  }
}

void Table::DoBeforeMove() {
  if (!d_->Editing()) return;
  // Moving or starting a new record while editing posts a modified buffer and silently drops an
  // unmodified one; if Post throws, the move does not happen.
  if (d_->modified)
    Post();
  else
    Cancel();
}

}  // namespace paradox
