// Placeholder bodies while the reader and writer are being built: every
// operation reports that it is not available yet.
#include "paradox/paradox.h"

namespace paradox {

namespace {
[[noreturn]] void NotYet(const char* what) {
  throw Error(std::string("Paradox tables: ") + what + " is not implemented yet");
}
}  // namespace

const char* TypeName(FieldType) { return "?"; }
bool IsBlobType(FieldType t) {
  return t == FieldType::Memo || t == FieldType::Binary || t == FieldType::FmtMemo ||
         t == FieldType::Ole || t == FieldType::Graphic;
}
DateTime DateTime::Now() { NotYet("DateTime::Now"); }
DateTime DateTime::Today() { NotYet("DateTime::Today"); }
std::string DateTime::ToString() const { NotYet("DateTime::ToString"); }
Value Value::Bytes(std::string data) {
  Value v;
  v.kind_ = Kind::Bytes;
  v.s_ = std::move(data);
  return v;
}
std::string Value::AsString() const { NotYet("Value"); }
std::int64_t Value::AsInt() const { NotYet("Value"); }
double Value::AsFloat() const { NotYet("Value"); }
bool Value::AsBool() const { NotYet("Value"); }
DateTime Value::AsDateTime() const { NotYet("Value"); }
std::string Value::AsBytes() const { NotYet("Value"); }
void AddPassword(std::string_view) {}
void RemovePassword(std::string_view) {}
void RemoveAllPasswords() {}
void SetSyncWrites(bool) {}

const std::string& Field::Name() const { NotYet("Field"); }
FieldType Field::Type() const { NotYet("Field"); }
int Field::Size() const { NotYet("Field"); }
bool Field::IsNull() const { NotYet("Field"); }
std::string Field::AsString() const { NotYet("Field"); }
std::int64_t Field::AsInt() const { NotYet("Field"); }
double Field::AsFloat() const { NotYet("Field"); }
bool Field::AsBool() const { NotYet("Field"); }
DateTime Field::AsDateTime() const { NotYet("Field"); }
std::string Field::AsBytes() const { NotYet("Field"); }
Value Field::AsValue() const { NotYet("Field"); }
void Field::SetString(std::string_view) const { NotYet("Field"); }
void Field::SetInt(std::int64_t) const { NotYet("Field"); }
void Field::SetFloat(double) const { NotYet("Field"); }
void Field::SetBool(bool) const { NotYet("Field"); }
void Field::SetDateTime(const DateTime&) const { NotYet("Field"); }
void Field::SetBytes(std::string_view) const { NotYet("Field"); }
void Field::SetValue(const Value&) const { NotYet("Field"); }
void Field::Clear() const { NotYet("Field"); }

Cursor::~Cursor() = default;
void Cursor::First() { NotYet("Cursor"); }
void Cursor::Last() { NotYet("Cursor"); }
void Cursor::Next() { NotYet("Cursor"); }
void Cursor::Prior() { NotYet("Cursor"); }
int Cursor::MoveBy(int) { NotYet("Cursor"); }
int Cursor::RecordCount() const { NotYet("Cursor"); }
int Cursor::RecNo() const { NotYet("Cursor"); }
void Cursor::SetRecNo(int) { NotYet("Cursor"); }
int Cursor::FieldCount() const { NotYet("Cursor"); }
const std::vector<FieldDef>& Cursor::FieldDefs() const { NotYet("Cursor"); }
Field Cursor::Fields(int) { NotYet("Cursor"); }
Field Cursor::FieldByName(std::string_view) { NotYet("Cursor"); }
int Cursor::FindField(std::string_view) const { NotYet("Cursor"); }
bool Cursor::Locate(std::string_view, const Value&, LocateOptions) { NotYet("Cursor"); }
bool Cursor::Locate(const std::vector<std::string>&, const std::vector<Value>&, LocateOptions) {
  NotYet("Cursor");
}
std::string Cursor::DoGetString(int) const { NotYet("Cursor"); }
void Cursor::DoSetValue(int, const Value&) { NotYet("Cursor"); }
void Cursor::CheckActive() const { NotYet("Cursor"); }
void Cursor::ResetPosition() { NotYet("Cursor"); }

struct Table::Impl {};
Table::Table() = default;
Table::~Table() = default;
std::filesystem::path Table::FindFile(const std::filesystem::path&, std::string_view) {
  NotYet("Table");
}
bool Table::Exists(const std::filesystem::path&, std::string_view) { NotYet("Table"); }
void Table::Create(const std::filesystem::path&, std::string_view, const std::vector<FieldDef>&,
                   std::string_view) {
  NotYet("Table::Create");
}
void Table::Open(const std::filesystem::path&, std::string_view, bool) { NotYet("Table::Open"); }
void Table::Close() {}
bool Table::Active() const { return false; }
Table::State Table::GetState() const { return State::Inactive; }
const std::filesystem::path& Table::Path() const { NotYet("Table"); }
int Table::Version() const { NotYet("Table"); }
bool Table::Encrypted() const { NotYet("Table"); }
bool Table::Keyed() const { NotYet("Table"); }
int Table::CodePage() const { NotYet("Table"); }
void Table::Append() { NotYet("Table"); }
void Table::Insert() { NotYet("Table"); }
void Table::Edit() { NotYet("Table"); }
void Table::Post() { NotYet("Table"); }
void Table::Cancel() { NotYet("Table"); }
void Table::Delete() { NotYet("Table"); }
void Table::EmptyTable() { NotYet("Table"); }
void Table::BeginBatch() { NotYet("Table"); }
void Table::CommitBatch() { NotYet("Table"); }
void Table::Refresh() { NotYet("Table"); }
int Table::DoRecordCount() const { NotYet("Table"); }
const std::vector<FieldDef>& Table::DoFieldDefs() const { NotYet("Table"); }
bool Table::DoIsNull(int) const { NotYet("Table"); }
Value Table::DoGetValue(int) const { NotYet("Table"); }
std::string Table::DoGetString(int) const { NotYet("Table"); }
void Table::DoSetValue(int, const Value&) { NotYet("Table"); }
void Table::DoBeforeMove() {}

struct Query::Impl {};
Query::Query() = default;
Query::~Query() = default;
void Query::SetDatabase(const std::filesystem::path&) {}
void Query::SetSql(std::string_view) { NotYet("Query"); }
const std::string& Query::Sql() const { NotYet("Query"); }
void Query::SetParam(std::string_view, const Value&) { NotYet("Query"); }
void Query::ClearParams() {}
Cursor& Query::Open() { NotYet("Query::Open"); }
void Query::Close() {}
bool Query::Active() const { return false; }
int Query::ExecSql() { NotYet("Query::ExecSql"); }
int Query::DoRecordCount() const { NotYet("Query"); }
const std::vector<FieldDef>& Query::DoFieldDefs() const { NotYet("Query"); }
bool Query::DoIsNull(int) const { NotYet("Query"); }
Value Query::DoGetValue(int) const { NotYet("Query"); }
std::string Query::DoGetString(int) const { NotYet("Query"); }

}  // namespace paradox
