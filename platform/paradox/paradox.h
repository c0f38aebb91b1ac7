// Paradox tables as the database engine offered them to the programs: our
// own reader and writer of .DB tables and their .MB blob files (levels 3 to 7
// read, level 7 with code page 936 written), the engine's password list and
// encryption (kept in an Engine object that tables and queries are opened
// through), a table cursor with the engine's semantics, and the small local
// SQL subset the programs run. Qt-free.
//
// Text is what is stored: GBK bytes in std::string (table names, field names,
// alpha values, memo text, SQL statements). Folders are std::filesystem
// paths; a table name is GBK and is found ignoring ASCII letter case, with or
// without ".db".
//
// Every failure (missing table, wrong password, damaged file, bad SQL,
// unknown field, bad conversion) throws paradox::Error with a message that
// names what is wrong.
//
// Typical use:
//
//   paradox::Table t;
//   t.Open(folder, "vtree.DB");
//   for (t.First(); !t.Eof(); t.Next())
//     use(t.FieldByName("CName").AsString(), t.FieldByName("corder").AsInt());
//
//   paradox::Engine engine;            // the program's, kept in its session
//   engine.AddPassword("yuri bal kotas");
//   paradox::Table library(engine);
//   library.Open(folder, text::G("工程.db"));
//
//   t.Append();
//   t.FieldByName("CID").SetString("12");
//   t.FieldByName("CMemo").SetString(memoText);
//   t.Post();
//
//   paradox::Query q(engine);
//   q.SetDatabase(folder);
//   q.SetSql("select max(cid) as Ccid from vt88 where Cid<='99'");
//   q.Open();
//   if (!q.Fields(0).IsNull()) next = q.Fields(0).AsInt() + 1;
//
//   q.SetSql("insert into vt88(Cid,parentid,CName) values(:pcid,:pParentid,:pCName)");
//   q.SetParam("pCid", "13"); q.SetParam("pparentid", "0"); q.SetParam("pCname", name);
//   q.ExecSql();
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace paradox {

// Every error of this layer.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field types, with their codes in the table header.
enum class FieldType : std::uint8_t {
  Alpha = 0x01,      // text, size = width in bytes (1..255); empty text is null
  Date = 0x02,
  Short = 0x03,      // 16-bit integer
  Long = 0x04,       // 32-bit integer
  Money = 0x05,      // double
  Number = 0x06,     // double
  Logical = 0x09,
  Memo = 0x0C,       // text blob, size = leader length (1..240)
  Binary = 0x0D,     // byte blob, size = leader length (0..240)
  FmtMemo = 0x0E,    // formatted memo (opaque bytes), size = leader length
  Ole = 0x0F,        // OLE object blob, size = leader length
  Graphic = 0x10,    // picture blob (e.g. a BMP file), size = leader length
  Time = 0x14,
  Timestamp = 0x15,
  AutoInc = 0x16,    // 32-bit integer given by the table on Post
  Bcd = 0x17,        // packed decimal, size = number of decimals (0..32)
  Bytes = 0x18,      // fixed raw bytes, size = width (1..255)
};

// Short name of a type ("Alpha", "Memo", ...), for messages.
const char* TypeName(FieldType t);
// True for the blob types (Memo, Binary, FmtMemo, Ole, Graphic).
bool IsBlobType(FieldType t);

// One field of a table. name is GBK (Chinese names allowed, at most 25 bytes
// when creating). size: see FieldType (a blob's size is its leader, the part
// kept in the record, as in "M240"); fixed-size types have size 0.
struct FieldDef {
  std::string name;
  FieldType type = FieldType::Alpha;
  int size = 0;
};

// Date and time as the tables store them. A Date field has no time part, a
// Time field has year = month = day = 0.
struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;

  static DateTime Now();    // local time
  static DateTime Today();  // local date, time 0
  // "yyyy-mm-dd", "hh:nn:ss" or "yyyy-mm-dd hh:nn:ss" (time only when the
  // date part is 0, date only when the time part is 0).
  std::string ToString() const;
  bool operator==(const DateTime&) const = default;
};

// A value handed to a field or an SQL parameter, or read from one.
class Value {
 public:
  enum class Kind { Null, String, Int, Float, Bool, DateTime, Bytes };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::string gbk) : kind_(Kind::String), s_(std::move(gbk)) {}
  Value(std::string_view gbk) : kind_(Kind::String), s_(gbk) {}
  Value(const char* gbk) : kind_(Kind::String), s_(gbk) {}
  Value(int v) : kind_(Kind::Int), i_(v) {}
  Value(long v) : kind_(Kind::Int), i_(v) {}
  Value(long long v) : kind_(Kind::Int), i_(v) {}
  Value(double v) : kind_(Kind::Float), f_(v) {}
  Value(bool v) : kind_(Kind::Bool), i_(v ? 1 : 0) {}
  Value(const DateTime& v) : kind_(Kind::DateTime), dt_(v) {}
  static Value Bytes(std::string data);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  // Conversions as a field does them; a text that is not a number throws.
  std::string AsString() const;
  std::int64_t AsInt() const;
  double AsFloat() const;
  bool AsBool() const;
  DateTime AsDateTime() const;
  std::string AsBytes() const;
  // The stored text or bytes of a String or Bytes value, without a copy;
  // empty for the other kinds.
  std::string_view RawText() const { return s_; }

 private:
  Kind kind_ = Kind::Null;
  std::string s_;
  std::int64_t i_ = 0;
  double f_ = 0;
  DateTime dt_;
};

// What the database engine kept for a program: its password list (with raw
// keys) and whether writes wait for the disk. Tables and queries are opened
// through an engine; one made without an engine uses Engine::Default(),
// which has no passwords and waits for the disk, and cannot be changed. So
// nothing of this is shared by the whole process: a program keeps its own
// engine (in its session), and tests and fuzzers each keep theirs.
//
// An engine must outlive the tables and queries that use it. Its methods may
// be called from several threads.
class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of tables and queries made without one: no passwords, writes
  // synced.
  static const Engine& Default();

  // Register a password before opening a table protected by it; a table
  // whose password is not registered does not open. Passwords are bytes
  // (GBK), compared exactly.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  // Removes every password and every raw key.
  void RemoveAllPasswords();
  // Registers a raw 32-bit key as if its password had been given (for
  // tables whose password is unknown but whose key is trusted, e.g. in
  // tests and fuzzers).
  void AddKey(std::uint32_t key);
  // Whether a table encrypted with this key (the checksum of its password)
  // opens through this engine.
  bool KeyRegistered(std::uint32_t key) const;

  // Whether writes wait for the disk (fsync) at each commit. On by default;
  // without it a write survives the death of the process but not a power
  // cut.
  void SetSyncWrites(bool on) { sync_.store(on); }
  bool SyncWrites() const { return sync_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> passwords_;
  std::vector<std::uint32_t> keys_;
  std::atomic<bool> sync_{true};
};

class Cursor;

// A field of the current record of a cursor (a light handle; valid while the
// cursor is open). Reading a blob gives its whole content; a Graphic gives
// the picture without the table's 8-byte picture prefix.
class Field {
 public:
  Field(Cursor* c, int index) : c_(c), i_(index) {}

  int Index() const { return i_; }
  const std::string& Name() const;
  FieldType Type() const;
  int Size() const;

  bool IsNull() const;
  // Alpha: the text without padding; numbers in shortest decimal form
  // ("12", "1.5"); Logical "True"/"False"; dates as DateTime::ToString;
  // blobs: their bytes. Null gives "".
  std::string AsString() const;
  // The same text as AsString, without a copy where the cursor can give one
  // (alpha fields of a query's rows, which do not change while it is open).
  // Valid until this field is read again or the cursor is closed.
  std::string_view AsText() const;
  std::int64_t AsInt() const;      // null gives 0; text is parsed
  double AsFloat() const;          // null gives 0; text is parsed
  bool AsBool() const;
  DateTime AsDateTime() const;     // null gives all zeros
  std::string AsBytes() const;     // raw content: blobs, Bytes, alpha text
  Value AsValue() const;           // typed value, Null when null

  // Setting needs the table in Edit or Insert state. Text set into a number
  // or date field is parsed; alpha text longer than the field is cut at a
  // whole character; an empty alpha text is null.
  void SetString(std::string_view gbk) const;
  void SetInt(std::int64_t v) const;
  void SetFloat(double v) const;
  void SetBool(bool v) const;
  void SetDateTime(const DateTime& v) const;
  void SetBytes(std::string_view data) const;  // Graphic: the picture itself
  void SetValue(const Value& v) const;
  void Clear() const;                          // set null

 private:
  template <typename Convert>
  auto Converted(Convert convert) const;

  Cursor* c_;
  int i_;
};

struct LocateOptions {
  bool caseInsensitive = false;  // ASCII letters compared ignoring case
  bool partialKey = false;       // the field's text begins with the value
};

// A position in a sequence of records with the engine's semantics:
// - after Open and First the cursor is on the first record with the
//   beginning mark set (Bof); Last puts it on the last record with the end
//   mark set (Eof);
// - Next from the last record, or Prior from the first, does not move: it
//   sets the end (beginning) mark and stays on that record; a step in the
//   other direction clears the mark;
// - an empty cursor has both marks set.
class Cursor {
 public:
  virtual ~Cursor();
  Cursor() = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  virtual bool Active() const = 0;

  void First();
  void Last();
  void Next();
  void Prior();
  // Moves by n records (negative: back); returns how far it moved.
  int MoveBy(int n);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;
  // 1-based number of the current record; 0 when empty.
  int RecNo() const;
  void SetRecNo(int recNo);

  int FieldCount() const;
  const std::vector<FieldDef>& FieldDefs() const;
  // By position (0-based); throws when out of range.
  Field Fields(int index);
  // By name ignoring ASCII letter case; throws "Field 'x' not found".
  Field FieldByName(std::string_view name);
  // -1 when there is no such field.
  int FindField(std::string_view name) const;

  // Moves to the first record (from the start) whose field equals value and
  // returns true; returns false and stays when there is none. Text is
  // compared byte-wise (ASCII case folded with caseInsensitive).
  bool Locate(std::string_view field, const Value& value, LocateOptions opt = {});
  bool Locate(const std::vector<std::string>& fields, const std::vector<Value>& values,
              LocateOptions opt = {});

 protected:
  friend class Field;
  // Hooks for the concrete cursors.
  virtual int DoRecordCount() const = 0;
  virtual const std::vector<FieldDef>& DoFieldDefs() const = 0;
  // Field access on the current record (pos_); editing buffer when editing.
  virtual bool DoIsNull(int field) const = 0;
  virtual Value DoGetValue(int field) const = 0;
  virtual std::string DoGetString(int field) const;
  // Default: DoGetString kept in a buffer of the field's own.
  virtual std::string_view DoGetText(int field) const;
  virtual void DoSetValue(int field, const Value& v);
  // Called before the cursor moves (a table posts a pending edit).
  virtual void DoBeforeMove() {}
  void CheckActive() const;
  void ResetPosition();  // first record, beginning mark set
  int pos_ = 0;
  bool bof_ = true;
  bool eof_ = true;

 private:
  mutable std::vector<std::string> textBuffers_;  // for DoGetText
};

// A Paradox table, opened by folder and name.
class Table : public Cursor {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  // Opens through Engine::Default().
  Table();
  // Opens through engine, which must outlive the table.
  explicit Table(const Engine& engine);
  explicit Table(const Engine&&) = delete;
  ~Table() override;

  // The engine of the next Open. An open table keeps the engine it was
  // opened with (its writes use that engine's sync switch, its password
  // checks that engine's keys) until it is opened again.
  void SetEngine(const Engine& engine);
  void SetEngine(const Engine&&) = delete;
  const Engine& GetEngine() const;

  // The .db file of the table name in folder (found ignoring case, ".db"
  // added when missing); empty when there is none.
  static std::filesystem::path FindFile(const std::filesystem::path& folder,
                                        std::string_view gbkName);
  static bool Exists(const std::filesystem::path& folder, std::string_view gbkName);

  // Creates an unkeyed level-7 table with code page 936 (replacing a table of
  // that name), with its .mb when it has blob fields; encrypted when a
  // password is given (add it to the engine that opens the table). The
  // table is not opened. Field names must be non-empty, at most 25 bytes,
  // unique ignoring case. Creating is crash-safe like every write, and
  // waits for the disk as the engine says (the first form: it waits).
  static void Create(const std::filesystem::path& folder, std::string_view gbkName,
                     const std::vector<FieldDef>& defs, std::string_view password = {});
  static void Create(const Engine& engine, const std::filesystem::path& folder,
                     std::string_view gbkName, const std::vector<FieldDef>& defs,
                     std::string_view password = {});

  // Opens the table on its first record. Exclusive fails when the table is
  // open elsewhere, and keeps others out while it is open. Throws when the
  // table is missing, damaged or protected by a password that the table's
  // engine does not have.
  void Open(const std::filesystem::path& folder, std::string_view gbkName,
            bool exclusive = false);
  void Close();  // discards an unposted edit
  bool Active() const override;
  State GetState() const;
  const std::filesystem::path& Path() const;

  // What the header says.
  int Version() const;         // 3 (3.0), 4 (3.5), 9 (4.x), 11 (5.x), 12 (7.x) ...
  bool Encrypted() const;
  bool Keyed() const;
  int CodePage() const;        // 0 when the header names none

  // Editing. Append starts a new record that Post adds at the end; Insert
  // one that Post puts before the current record; Edit changes the current
  // record. Post writes to disk crash-safely (see Batch); Cancel discards.
  // Moving the cursor while editing posts first. Keyed tables and tables with
  // secondary indexes are read only (their indexes would go stale).
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();      // the current record; the cursor goes to the next one
  void EmptyTable();  // deletes every record and blob

  // Groups many posts into one commit (e.g. filling a new table): between
  // BeginBatch and CommitBatch changes stay in memory; CommitBatch writes
  // them at once. Close without CommitBatch discards them.
  void BeginBatch();
  void CommitBatch();

  // Reads the table again from disk (after another writer changed it).
  void Refresh();

 protected:
  int DoRecordCount() const override;
  const std::vector<FieldDef>& DoFieldDefs() const override;
  bool DoIsNull(int field) const override;
  Value DoGetValue(int field) const override;
  std::string DoGetString(int field) const override;
  void DoSetValue(int field, const Value& v) override;
  void DoBeforeMove() override;

 private:
  friend class Query;
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The local SQL subset, over the tables of one folder (the database):
//   select * | col[, col...] | max(col) [as name] from table
//          [where cond] [order by col [asc|desc][, ...]]
//   insert into table(col, ...) values(expr, ...)
//   delete from table [where cond]
//   update table set col = expr[, ...] [where cond]
// cond: comparisons (= <> < > <= >=), like with % and _, is [not] null,
// and, or, not, parentheses. Operands: columns, 'text' ('' is a quote),
// numbers, :params. Text compares byte-wise; like is case-sensitive; null
// (and empty text) never compares true. Keywords, table, column and
// parameter names ignore ASCII case. Select gives a read-only cursor over a
// snapshot of the rows; order by is stable and puts nulls first.
class Query : public Cursor {
 public:
  // Opens its tables through Engine::Default().
  Query();
  // Opens its tables through engine, which must outlive the query.
  explicit Query(const Engine& engine);
  explicit Query(const Engine&&) = delete;
  ~Query() override;

  // The engine of the tables the query opens from now on; closes the query.
  void SetEngine(const Engine& engine);
  void SetEngine(const Engine&&) = delete;
  const Engine& GetEngine() const;

  void SetDatabase(const std::filesystem::path& folder);
  void SetSql(std::string_view gbkSql);  // closes the query
  const std::string& Sql() const;
  // Named parameter, matched ignoring case (":pCid" is set by "pcid").
  void SetParam(std::string_view name, const Value& v);
  void ClearParams();

  // Runs a select; the query is then a cursor on its first result row.
  Cursor& Open();
  void Close();
  bool Active() const override;
  // Runs insert, delete or update; returns the number of rows affected.
  int ExecSql();

 protected:
  int DoRecordCount() const override;
  const std::vector<FieldDef>& DoFieldDefs() const override;
  bool DoIsNull(int field) const override;
  Value DoGetValue(int field) const override;
  std::string DoGetString(int field) const override;
  std::string_view DoGetText(int field) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace paradox
