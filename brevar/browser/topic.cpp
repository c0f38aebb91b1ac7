/*
 * Prepares a topic's files and data for display. Picture, page, data-table and title entries are
 * pulled out of per-book packages under bkdata (the ii, mm, dd and hh kinds) into a working
 * folder, then unscrambled under fixed names. Topics with kUserKey read from UserData instead of a
 * package. All calls share the one working folder from TempFolder and its fixed names (ft.jpg,
 * ft.bmp, aaa.db, aaa.mb), so each extraction replaces the previous one's output. The file also
 * converts Paradox field types and rows into an in-memory dataset, decides the lower panel's
 * layout, and chooses the program a topic kind starts.
 */
#include "brevar/browser/topic.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <system_error>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace topic {

namespace {

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Strings shorter than four characters give an empty result. Otherwise the last four characters
// are cut wherever the extension was found, so "gear.bmp" gives "gear".
std::string DropLast4(const std::string& s) { return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string(); }

// The error_code overload keeps a missing file, or a removal that fails, from throwing.
void RemoveIfExists(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Any error while checking the file counts as "not a regular file".
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// The panel shows when either part is present and is split only when both are. For example, a
// picture without a note gives panelShown and pictureShown true, and split false.
LowerPanel LowerPanelLayout(bool hasPicture, bool hasNote) {
  LowerPanel l;
  l.panelShown = hasPicture || hasNote;
  l.noteShown = hasNote;
  l.pictureShown = hasPicture;
  l.split = hasPicture && hasNote;
  return l;
}

bool BlankText(std::string_view gbk) { return text::Trim(gbk).empty(); }

// "gear.jpg" and "gear.bmp" both give "gear"; a name without either extension is kept as it is.
std::string AttachedPictureBase(const std::string& picture) {
  if (Contains(picture, ".jpg") || Contains(picture, ".bmp")) return DropLast4(picture);
  return picture;
}

std::string PageName(const std::string& table) {
  if (Contains(table, ".htm") || Contains(table, ".mht")) return DropLast4(table);
  return table;
}

// "fig" becomes "fig.jpg"; a name already containing ".jpg" is used unchanged.
std::string PictureEntryName(const std::string& table) {
  return Contains(table, ".jpg") ? table : table + ".jpg";
}

// The name is matched on "jpg" without the dot, so the extracted picture's format decides which
// fixed output name is used.
std::string UnscrambledPictureName(const std::string& extractedPath) {
  return Contains(extractedPath, "jpg") ? "ft.jpg" : "ft.bmp";
}

// The folder "tmp" under the application folder is used only when it can be created and the
// process may write to it, which access(W_OK) checks.
fs::path TempFolder(const fs::path& appFolder) {
  fs::path tmp = files::Resolve(appFolder, "tmp");
  if (files::EnsureFolder(tmp) && ::access(tmp.c_str(), W_OK) == 0) return tmp;
  // An application folder on read-only media: the working files go to a
  // folder of this user's own in the system's temporary folder, one per
  // application folder, so that topics are still shown.
  std::error_code ec;
  fs::path own = fs::temp_directory_path(ec);
  // When the system reports no temporary folder, /tmp is used instead.
  if (ec) own = "/tmp";
  // The name is "brevar-", then the user id in decimal, then the hex hash of the application
  // folder path. At most 34 characters are needed, so 64 cannot truncate it.
  char name[64];
  std::snprintf(name, sizeof name, "brevar-%u-%zx", static_cast<unsigned>(::getuid()),
                std::hash<std::string>{}(appFolder.string()));
  own /= name;
  // EnsureFolder's result is not checked; the path is returned either way.
  files::EnsureFolder(own);
  return own;
}

// For example, kind "ii" and key "12" give bkdata\ii12.dat, resolved under the application folder
// with GBK names.
fs::path PackagePath(const fs::path& appFolder, const std::string& kind, const std::string& key) {
  return files::ResolveGbk(appFolder, "bkdata\\" + kind + key + ".dat");
}

std::optional<fs::path> AttachedPictureFile(store::TBackupFile& reader, const fs::path& appFolder,
                                            const std::string& key, const std::string& picture) {
  if (key == kUserKey) {
    if (!files::IsSafeName(picture)) return std::nullopt;
    fs::path f = files::ResolveGbk(appFolder, "UserData\\img\\" + picture + ".bmp");
    return IsFile(f) ? std::optional<fs::path>(f) : std::nullopt;
  }
  const std::string base = AttachedPictureBase(picture);
  if (!files::IsSafeName(base) || !files::IsSafeName(key)) return std::nullopt;
  const fs::path tmp = TempFolder(appFolder);
  const fs::path package = PackagePath(appFolder, "ii", key);
  fs::path extracted = tmp / files::GbkToPath(base + ".jpg");
  std::string extractedName = base + ".jpg";
  reader.RestoreNamedFile(package, extracted);
  // Whether the restore worked is judged only by a file now being present at the path.
  if (!IsFile(extracted)) {
    extracted = tmp / files::GbkToPath(base + ".bmp");
    extractedName = base + ".bmp";
    reader.RestoreNamedFile(package, extracted);
  }
  if (!IsFile(extracted)) return std::nullopt;
  const fs::path out = tmp / UnscrambledPictureName(extractedName);
  store::UnscrambleFile(extracted, out);
  return IsFile(out) ? std::optional<fs::path>(out) : std::nullopt;
}

// The entry is always unscrambled into ft.jpg, whatever its format.
std::optional<fs::path> TopicPictureFile(store::TBackupFile& reader, const fs::path& appFolder,
                                         const std::string& key, const std::string& table) {
  const std::string entry = PictureEntryName(table);
  if (!files::IsSafeName(entry) || !files::IsSafeName(key)) return std::nullopt;
  const fs::path tmp = TempFolder(appFolder);
  const fs::path extracted = tmp / files::GbkToPath(entry);
  reader.RestoreNamedFile(PackagePath(appFolder, "ii", key), extracted);
  const fs::path out = tmp / "ft.jpg";
  store::UnscrambleFile(extracted, out);
  return IsFile(out) ? std::optional<fs::path>(out) : std::nullopt;
}

// A user page's path is returned without checking that the file exists. For package pages, the
// working folder's files are emptied first. The target path is returned even when the restore did
// not produce it.
std::optional<fs::path> PageFile(store::TBackupFile& reader, const fs::path& appFolder,
                                 const std::string& key, const std::string& page) {
  if (!files::IsSafeName(page)) return std::nullopt;
  if (key == kUserKey) return files::ResolveGbk(appFolder, "userData\\txt\\" + page + ".mht");
  if (!files::IsSafeName(key)) return std::nullopt;
  const fs::path tmp = TempFolder(appFolder);
  files::EmptyFolderFiles(tmp);
  const fs::path target = tmp / files::GbkToPath(page + ".mht");
  reader.RestoreNamedFile(PackagePath(appFolder, "mm", key), target);
  return target;
}

std::optional<TableSource> DataTableSource(store::TBackupFile& reader, const fs::path& appFolder,
                                           const std::string& key, const std::string& table) {
  files::CheckSafeName(table);
  // User tables are opened straight from UserData\dat under their own name.
  if (key == kUserKey) return TableSource{files::Resolve(appFolder, "UserData\\dat"), table};
  return DataTableSourceIn(reader, appFolder, TempFolder(appFolder), key, table);
}

// The .db entry is restored from the dd package and unscrambled into aaa.db, and the scrambled
// copy is deleted. The optional .mb memo file is handled the same way into aaa.mb. The result is
// nullopt only when the .db restore fails; the .mb step still runs in that case. Callers open the
// table under the name "aaa" in tmp.
std::optional<TableSource> DataTableSourceIn(store::TBackupFile& reader, const fs::path& appFolder,
                                             const fs::path& tmp, const std::string& key,
                                             const std::string& table) {
  files::CheckSafeName(table);
  if (key == kUserKey) return TableSource{files::Resolve(appFolder, "UserData\\dat"), table};
  files::CheckSafeName(key);
  const fs::path package = PackagePath(appFolder, "dd", key);
  const fs::path db = tmp / files::GbkToPath(table + ".db");
  const bool restored = reader.RestoreNamedFile(package, db);
  // Unscrambling is attempted even when the restore failed; only the later check of restored
  // decides the result.
  store::UnscrambleFile(db, tmp / "aaa.db");
  RemoveIfExists(db);
  const fs::path mb = tmp / files::GbkToPath(table + ".mb");
  reader.RestoreNamedFile(package, mb);
  if (IsFile(mb)) {
    store::UnscrambleFile(mb, tmp / "aaa.mb");
    RemoveIfExists(mb);
  }
  if (!restored) return std::nullopt;
  return TableSource{tmp, "aaa"};
}

// Every Paradox integer kind maps to Integer, every numeric kind to Float, and both memo kinds to
// Memo. A value outside the listed enumerators falls through to Blob.
dataset::FieldType DatasetType(paradox::FieldType type) {
  using P = paradox::FieldType;
  using D = dataset::FieldType;
  switch (type) {
    case P::Alpha: return D::String;
    case P::Short:
    case P::Long:
    case P::AutoInc: return D::Integer;
    case P::Money:
    case P::Number:
    case P::Bcd: return D::Float;
    case P::Logical: return D::Boolean;
    case P::Date: return D::Date;
    case P::Time: return D::Time;
    case P::Timestamp: return D::DateTime;
    case P::Memo:
    case P::FmtMemo: return D::Memo;
    case P::Graphic: return D::Graphic;
    case P::Binary:
    case P::Ole:
    case P::Bytes: return D::Blob;
  }
  return D::Blob;
}

std::vector<dataset::Field> DatasetFields(const std::vector<paradox::FieldDef>& defs) {
  std::vector<dataset::Field> fields;
  fields.reserve(defs.size());
  for (const paradox::FieldDef& d : defs) {
    dataset::Field f;
    f.name = d.name;
    f.type = DatasetType(d.type);
    // An alpha field's size is its width; a blob's size is its leader, not
    // a display width.
    f.size = d.type == paradox::FieldType::Alpha ? d.size : 0;
    fields.push_back(std::move(f));
  }
  return fields;
}

namespace {

// Date-time values are carried as text from ToString; null becomes the empty monostate.
dataset::Value ToDatasetValue(const paradox::Value& v) {
  using K = paradox::Value::Kind;
  switch (v.kind()) {
    case K::Null: return std::monostate{};
    case K::String: return v.AsString();
    case K::Int: return static_cast<std::int64_t>(v.AsInt());
    case K::Float: return v.AsFloat();
    case K::Bool: return v.AsBool();
    case K::DateTime: return v.AsDateTime().ToString();
    case K::Bytes: return v.AsBytes();
  }
  return std::monostate{};
}

}  // namespace

// The memory table gets the cursor's fields even when there are no rows. Rows are copied from
// First to Eof, so the cursor is left at its end. Space is reserved for RecordCount rows before
// the empty check.
std::unique_ptr<dataset::MemoryTable> CopyToMemoryTable(paradox::Cursor& source) {
  std::unique_ptr<dataset::MemoryTable> t = dataset::CreateMemoryTable(DatasetFields(source.FieldDefs()));
  const int n = source.FieldCount();
  t->reserve(static_cast<size_t>(source.RecordCount()));
  if (source.IsEmpty()) return t;
  for (source.First(); !source.Eof(); source.Next()) {
    std::vector<dataset::Value> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(ToDatasetValue(source.Fields(i).AsValue()));
    t->appendRow(std::move(row));
  }
  return t;
}

// CR, LF and CRLF each end one line. "a\r\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}. A
// final line without a terminator is kept, and a trailing terminator adds no empty line.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      // The LF of a CRLF pair is skipped so that the pair ends only one line.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

// The title file <table>.txt comes from the hh package. The result is nullopt on unsafe names, a
// failed restore, or no file left behind; otherwise its lines are split with SplitLines.
std::optional<TitleFileResult> RestoreTitleFile(store::TBackupFile& reader, const fs::path& appFolder,
                                                const std::string& key, const std::string& table) {
  if (!files::IsSafeName(table) || !files::IsSafeName(key)) return std::nullopt;
  const fs::path tmp = TempFolder(appFolder);
  TitleFileResult r;
  r.file = tmp / files::GbkToPath(table + ".txt");
  if (!reader.RestoreNamedFile(PackagePath(appFolder, "hh", key), r.file)) return std::nullopt;
  if (!IsFile(r.file)) return std::nullopt;
  r.lines = SplitLines(files::ReadFile(r.file));
  return r;
}

// Gives one width per field, in field order.
std::vector<int> ColumnWidths(const dataset::MemoryTable& table) {
  std::vector<int> widths;
  for (const dataset::Field& f : table.fields())
    widths.push_back(dataset::GridColumnWidth(f.name, f.displayWidth));
  return widths;
}

// Returns the index of the first Graphic field, or -1 when there is none.
int FirstGraphicField(const dataset::MemoryTable& table) {
  for (int i = 0; i < table.fieldCount(); ++i)
    if (table.fields()[static_cast<size_t>(i)].type == dataset::FieldType::Graphic) return i;
  return -1;
}

// The parts library counts as a program only in the second edition.
bool IsProgramKind(int kind, bool secondEdition) {
  return kind == kProgram || kind == kDesignProgram || kind == kCalculator || kind == kDictionary ||
         (secondEdition && kind == kPartsLibrary);
}

// The calculator, dictionary and parts library have fixed programs and folders. Programs and
// design programs use TopicTable plus ".exe", run in the application folder. A design program with
// a TopicProgramPath runs in that subfolder instead. Only design programs set reportFailure. The
// program stays empty when TopicTable is not a safe name, or when the path contains "..".
std::optional<ProgramStart> ProgramFor(int kind, const catalog::TopicState& state,
                                       const fs::path& appFolder, bool secondEdition) {
  ProgramStart s;
  switch (kind) {
    case kCalculator:
      s.program = "calvex.exe";
      s.workingFolder = files::Resolve(appFolder, "Gontra");
      return s;
    case kDictionary:
      s.program = "lexdor";
      s.workingFolder = files::Resolve(appFolder, "\xe5\xad\x97\xe5\x85\xb8");  // 字典
      return s;
    case kPartsLibrary:
      if (!secondEdition) return std::nullopt;
      s.program = "dorvix.exe";
      s.workingFolder = files::Resolve(appFolder, "Feldmar");
      return s;
    case kProgram:
    case kDesignProgram: {
      s.reportFailure = kind == kDesignProgram;
      const std::string name = state.TopicTable + ".exe";
      s.workingFolder = appFolder;
      if (kind == kDesignProgram && !state.TopicProgramPath.empty()) {
        // The folder is a relative Windows path under the application folder;
        // a path that climbs out of it is not followed.
        if (state.TopicProgramPath.find("..") != std::string::npos) return s;
        s.workingFolder = files::ResolveGbk(appFolder, state.TopicProgramPath);
      }
      if (files::IsSafeName(state.TopicTable)) s.program = files::GbkToPath(name);
      return s;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace topic
