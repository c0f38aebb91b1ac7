/*
 * Holds the rules and commands of the user catalogue: new ids, table fields from a sheet grid, the
 * data-source check, and adding or deleting nodes in the vt88 tree table and the vt index table.
 * Adding a data node first copies its files (picture, page, or a new table filled from the grid)
 * into the UserData folders, then inserts one row into vt and one into vt88; Undo removes the
 * files written if any step fails. Deletes remove vt88 rows before vt rows. Add-data and delete
 * commands start with Recover, which drops vt rows of user data ids missing from vt88 and leftover
 * .part files.
 */
#include "brevar/authoring/usercat.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace brevar::authoring {

using text::G;

namespace {

constexpr const char* kUserKey = "88";

// The user root row: CID equal to the user key and BookKey "0".
bool IsUserRoot(const catalog::TTreeRec& r) { return r.CID == kUserKey && r.BookKey == "0"; }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A data id is exactly 10 digits beginning with "99", for example "9910000000".
bool IsDataId(std::string_view cid) { return cid.size() == 10 && cid.starts_with("99") && AllDigits(cid); }

// The part after the last "\" or "/", read by GBK characters (the second
// byte of a character is never a separator).
std::string FileNamePart(std::string_view gbk) {
  // Walks whole GBK characters, so a separator byte inside a double-byte character is never
  // mistaken for "\" or "/". For "a\b\c.xls", start ends at 4 and the result is "c.xls"; a name
  // without separators comes back whole.
  std::size_t start = 0, pos = 0;
  for (std::string_view ch : text::SplitChars(gbk)) {
    pos += ch.size();
    if (ch == "\\" || ch == "/") start = pos;
  }
  return std::string(gbk.substr(start));
}

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

Say Warn(std::string gbk) { return {true, std::move(gbk)}; }

// A failure of one step of a command: the message the reader gets.
struct StepFailed {
  std::string gbk;
};

// Files written by a command so far, removed again when it fails.
class Undo {
 public:
  // Unless Done() was called, every file recorded is removed; errors are ignored so the destructor
  // never throws.
  ~Undo() {
    if (done_) return;
    for (const fs::path& p : files_) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
  void Add(const fs::path& p) { files_.push_back(p); }
  void Done() { done_ = true; }

 private:
  std::vector<fs::path> files_;
  bool done_ = false;
};

// Copies a file beside its target and renames it into place, so that the
// target is either the whole copy or untouched.
void CopyInto(const fs::path& from, const fs::path& to, Undo& undo) {
  std::error_code ec;
  // A missing source file fails the whole command with the path in the message.
  if (!fs::is_regular_file(from, ec))
    throw StepFailed{G("复制文件失败，源文件不存在：") + text::Utf8ToGbk(Utf8(from))};
  // "x.bmp" is first written as "x.bmp.part" in the same folder, so the rename stays within one
  // directory; a leftover .part file is removed later by Recover.
  const fs::path part = to.parent_path() / (to.filename().string() + ".part");
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  // A failed copy or rename removes the partial file and stops the command with the system's error
  // text.
  if (ec) {
    std::error_code ignore;
    fs::remove(part, ignore);
    throw StepFailed{G("复制文件失败：") + text::Utf8ToGbk(Utf8(from)) + " -> " + text::Utf8ToGbk(Utf8(to)) + G("：") +
                     text::Utf8ToGbk(ec.message())};
  }
  // The target is recorded only after it is in place, so Undo never deletes a file this call did
  // not write.
  undo.Add(to);
}

std::string NumberText(unsigned long long v) { return std::to_string(v); }

}  // namespace

std::string DataNodeUnderData() { return G("数据节点下不能填加子数据节点,本次数据节点添加终止"); }
std::string ClassUnderData() { return G("数据节点下不能填加子数据分类节点,本次数据节点添加终止"); }
std::string ClassCancelled() { return G("本次节点创建终止"); }
std::string DataCancelled() { return G("本次数据节点添加终止"); }
std::string ClassCreated() { return G("节点创建成功"); }
std::string DataAdded() { return G("数据节点添加成功"); }
std::string NameMissing() { return G("节点名称不能为空"); }
std::string LinkMissing() { return G("节点链接数据不能为空"); }

// --- Ids ----------------------------------------------------------------------------

std::string NextClassId(const std::vector<catalog::TreeRow>& rows) {
  std::set<std::string> used;
  // Starting at 9 makes the first class id at least "10".
  unsigned long long largest = 9;
  for (const catalog::TreeRow& r : rows) {
    used.insert(r.CID);
    // Only digit-only class ids of at most 18 digits count toward the largest, since 18 digits
    // always fit in unsigned long long; data rows, other ids and longer ids are only marked as
    // used.
    if (!text::Trim(r.CFrame).empty() || IsDataId(r.CID) || !AllDigits(r.CID) || r.CID.size() > 18) continue;
    unsigned long long v = 0;
    std::from_chars(r.CID.data(), r.CID.data() + r.CID.size(), v);
    largest = std::max(largest, v);
  }
  unsigned long long next = largest + 1;
  while (used.count(NumberText(next)) || IsDataId(NumberText(next))) ++next;
  return NumberText(next);
}

std::string NextDataId(const std::vector<catalog::TreeRow>& rows) {
  std::set<std::string> used;
  // Ids are "99" followed by an 8-digit number, so the numbers start above 9999999: with no data
  // rows the first id is "9910000000".
  unsigned long long largest = 9999999;
  for (const catalog::TreeRow& r : rows) {
    used.insert(r.CID);
    if (!IsDataId(r.CID)) continue;
    unsigned long long v = 0;
    // Parses the 8 digits after the "99" prefix; "9912345678" raises largest to 12345678, giving
    // "9912345679" next.
    std::from_chars(r.CID.data() + 2, r.CID.data() + r.CID.size(), v);
    largest = std::max(largest, v);
  }
  for (unsigned long long next = largest + 1; next <= 99999999; ++next) {
    const std::string id = "99" + NumberText(next);
    if (!used.count(id)) return id;
  }
  // Reached only after every number up to 99999999 was tried without a free id.
  throw paradox::Error(G("用户数据节点编号已用完"));
}

// --- The table a grid gives ------------------------------------------------------------

std::vector<paradox::FieldDef> GridFields(const sheet::Rows& grid) {
  std::vector<paradox::FieldDef> defs;
  // Row 0 holds the titles and sets the column count; cells beyond it in longer rows get no field.
  if (grid.empty()) return defs;
  const std::size_t columns = grid[0].size();
  std::size_t width = 0;
  std::set<std::string> names;  // upper-cased
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 1; r < grid.size(); ++r) {
      if (c >= grid[r].size()) continue;
      const std::size_t len = text::Trim(grid[r][c]).size();
      // Lengths are measured after trimming. The row and column are reported 1-based, counting the
      // title row, so a cell grid[2][0] over 255 bytes gives row 3, column 1.
      if (len > 255) throw TooWide{static_cast<int>(r + 1), static_cast<int>(c + 1), len};
      width = std::max(width, len);
    }
    // The title as the field's name; cut to 25 bytes at a whole character,
    // and numbered while it repeats (ignoring case) or is blank.
    auto cut = [](std::string_view s, std::size_t room) {
      std::string out;
      for (std::string_view ch : text::SplitChars(s)) {
        if (out.size() + ch.size() > room) break;
        out.append(ch);
      }
      return out;
    };
    const std::string title = c < grid[0].size() ? grid[0][c] : std::string();
    std::string name = text::Trim(title).empty() ? "F" + std::to_string(c + 1) : cut(title, 25);
    // Names are compared after ASCII upper-casing. A second "Name" or "NAME" becomes "Name_2", and
    // a blank title in column 3 becomes "F3", or "F3_2" if that is taken. The title is re-cut to
    // leave room for the suffix, 23 bytes for "_2".
    for (int k = 2; names.count(text::AsciiUpper(name)); ++k) {
      const std::string suffix = "_" + std::to_string(k);
      name = cut(text::Trim(title).empty() ? "F" + std::to_string(c + 1) : title, 25 - suffix.size()) + suffix;
    }
    names.insert(text::AsciiUpper(name));
    defs.push_back({name, paradox::FieldType::Alpha, static_cast<int>(std::max<std::size_t>(width, 1))});
  }
  return defs;
}

// --- The data source dialog's rules ---------------------------------------------------------

std::optional<Say> ConfirmDataSource(std::string_view nodeName, bool tablePanelVisible, std::string_view workbook,
                                     bool pagePanelVisible, std::string_view pageFile) {
  // The name is checked first, so a blank name is reported even when no source is chosen either.
  if (text::Trim(nodeName).empty()) return Warn(NameMissing());
  // Only the text of the workbook field is checked here, not whether a grid was read.
  if (tablePanelVisible && !text::Trim(workbook).empty()) return std::nullopt;
  if (pagePanelVisible && !text::Trim(pageFile).empty()) return std::nullopt;
  return Warn(LinkMissing());
}

Workbook LoadWorkbook(const fs::path& file, const sheet::Progress& progress) {
  Workbook w;
  const std::string name = text::Utf8ToGbk(Utf8(file));
  try {
    // An empty table after TakeTable is reported as a sheet without a title row.
    sheet::Rows table = sheet::TakeTable(sheet::ReadActiveSheet(file, {}, progress));
    if (table.empty()) {
      w.say = Warn(G("工作表没有标题行（第一行第一格为空）：") + name);
      return w;
    }
    w.grid = std::move(table);
  } catch (const sheet::SheetError& e) {
    w.say = Warn(G("无法读取电子表格 ") + name + G("：") + e.what());
  } catch (const std::bad_alloc&) {
    w.say = Warn(G("无法读取电子表格 ") + name + G("：表格过大"));
  }
  return w;
}

// --- The commands -------------------------------------------------------------------

namespace {

// Deletes, in one commit, the rows of a catalogue table whose CID is in
// ids; rows of other books in the index (IPID set and not "88") stay.
void DeleteRows(const paradox::Engine& engine, const fs::path& db, const char* table, const std::set<std::string>& ids) {
  // With no ids, the table is not opened at all.
  if (ids.empty()) return;
  paradox::Table t(engine);
  t.Open(db, table);
  const int ipid = t.FindField("IPID");
  const int cid = t.FindField("CID");
  if (cid < 0) return;
  t.BeginBatch();
  bool any = false;
  // Walks from the last record down, so deleting a record does not renumber the records still to
  // be visited.
  for (int r = t.RecordCount(); r >= 1; --r) {
    t.SetRecNo(r);
    if (!ids.count(t.Fields(cid).AsString())) continue;
    if (ipid >= 0) {
      const std::string book = text::Trim(t.Fields(ipid).AsString());
      // Rows whose IPID is blank or the user key are deleted; rows whose IPID names another book
      // stay, even with a matching CID.
      if (!book.empty() && book != kUserKey) continue;
    }
    t.Delete();
    any = true;
  }
  // Commits only when something was deleted.
  if (any) t.CommitBatch();
  t.Close();
}

}  // namespace

std::vector<catalog::TreeRow> UserCatalogue::Vt88Rows() {
  paradox::Query q(s_.TableEngine());
  q.SetDatabase(s_.dbFolder());
  // The four columns are read by position in this select list.
  q.SetSql("select Cid,parentid,CName,Cframe from vt88");
  q.Open();
  std::vector<catalog::TreeRow> rows;
  for (q.First(); !q.Eof(); q.Next())
    rows.push_back({q.Fields(1).AsString(), q.Fields(0).AsString(), q.Fields(2).AsString(), q.Fields(3).AsString()});
  return rows;
}

void UserCatalogue::Step(std::string_view step) {
  // An optional callback, called after each stage of a command with that stage's name ("files",
  // "vt", "vt88"), so the caller can observe the stages.
  if (AfterStep) AfterStep(step);
}

int UserCatalogue::Recover() {
  // A vt row whose data id is in vt88 is complete; any other user data row in vt is left from an
  // interrupted add or delete.
  const std::vector<catalog::TreeRow> rows = Vt88Rows();
  std::set<std::string> nodes;
  for (const catalog::TreeRow& r : rows) nodes.insert(r.CID);
  // Index rows of user data nodes that vt88 does not hold.
  std::set<std::string> stray;
  {
    paradox::Table vt(s_.TableEngine());
    vt.Open(s_.dbFolder(), "vt");
    const int cid = vt.FindField("CID"), ipid = vt.FindField("IPID");
    if (cid >= 0)
      for (vt.First(); !vt.Eof(); vt.Next()) {
        const std::string id = vt.Fields(cid).AsString();
        if (!IsDataId(id) || nodes.count(id)) continue;
        if (ipid >= 0) {
          const std::string book = text::Trim(vt.Fields(ipid).AsString());
          if (!book.empty() && book != kUserKey) continue;
        }
        stray.insert(id);
      }
  }
  DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt", stray);
  // Partial copies left by CopyInto are removed from the img and txt folders; a folder that cannot
  // be listed is skipped through the error code.
  for (const char* sub : {"img", "txt"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(UserFolder(sub), ec))
      if (e.path().extension() == ".part") fs::remove(e.path(), ec);
  }
  // Returns how many stray vt rows were removed.
  return static_cast<int>(stray.size());
}

fs::path UserCatalogue::UserFolder(const char* sub) const {
  return files::Resolve(s_.appFolder(), std::string("UserData\\") + sub);
}

Begin UserCatalogue::BeginAddClass(int node) const {
  Begin b;
  // No node selected gives an empty Begin.
  if (node < 0) return b;
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  // A row with a nonblank CFrame is a data node, and no class can be created below it.
  if (!text::Trim(rec.CFrame).empty()) {
    b.say = Warn(ClassUnderData());
    return b;
  }
  // Only the user root or a node of the user book leads to asking for a name.
  b.ask = IsUserRoot(rec) || rec.BookKey == kUserKey;
  return b;
}

Outcome UserCatalogue::AddClass(int node, bool accepted, const std::string& name) {
  Outcome o;
  // A rejected dialog or a blank name ends the command without writing.
  if (!accepted || text::Trim(name).empty()) {
    o.say = Warn(ClassCancelled());
    return o;
  }
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  try {
    const std::string id = NextClassId(Vt88Rows());
    paradox::Query& q = s_.Query1();
    q.Close();
    q.SetDatabase(s_.dbFolder());
    q.SetSql("insert into vt88(Cid,parentid,CName) values(:pcid,:pParentid,:pCName)");
    q.ClearParams();
    q.SetParam("pCid", id);
    // Children of the user root get parent id "0"; other classes hang under their parent's CID.
    q.SetParam("pparentid", IsUserRoot(rec) ? std::string("0") : rec.CID);
    q.SetParam("pCname", name);
    q.ExecSql();
    // The new class is reported with an empty frame, which marks a class rather than a data node.
    o.added = Added{node, {id, name, kUserKey, ""}};
    o.say = Say{false, ClassCreated()};
  } catch (const std::exception& e) {
    o.say = Warn(G("节点创建失败：") + e.what());
  }
  return o;
}

Begin UserCatalogue::BeginAddData(int node) const {
  Begin b;
  if (node < 0) return b;
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  if (!text::Trim(rec.CFrame).empty()) {
    b.say = Warn(DataNodeUnderData());
    return b;
  }
  b.ask = IsUserRoot(rec) || rec.BookKey == kUserKey;
  return b;
}

Outcome UserCatalogue::AddData(int node, const DataSource& src) {
  Outcome o;
  // A cancelled dialog writes nothing, also no copy of a chosen picture.
  if (!src.confirmed) {
    o.say = Warn(DataCancelled());
    return o;
  }
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  // Only the part after the last path separator is kept, so a name such as "D:\x\a.xls" is stored
  // as "a.xls".
  const std::string nodeName = FileNamePart(src.nodeName);
  if (text::Trim(nodeName).empty()) {
    o.say = Warn(NameMissing());
    return o;
  }
  const bool picture = !text::Trim(Utf8(src.pictureFile.filename())).empty();
  const bool page = src.webPage && !text::Trim(Utf8(src.pageFile.filename())).empty();
  // A table source needs a read grid; the page source is checked by the dialog.
  if (!src.webPage && src.grid.empty()) {
    o.say = Warn(LinkMissing());
    return o;
  }
  Undo undo;
  paradox::Query& q = s_.Query1();
  std::string id;
  bool inVt = false;
  try {
    // Recover first removes vt rows whose id is missing from vt88; the new id is chosen from vt88
    // alone, so it cannot collide with such a leftover row.
    Recover();
    id = NextDataId(Vt88Rows());
    files::CheckSafeName(id);
    auto folder = [&](const char* sub) {
      const fs::path f = UserFolder(sub);
      std::error_code ec;
      if (!fs::is_directory(f, ec))
        throw StepFailed{G("文件夹不存在：") + text::Utf8ToGbk(Utf8(f))};
      return f;
    };
    // Files are named after the id: the picture as id.bmp in img, the page as id.mht in txt, and
    // the table as id in dat.
    if (picture) CopyInto(src.pictureFile, folder("img") / (id + ".bmp"), undo);
    if (src.webPage) {
      if (page) CopyInto(src.pageFile, folder("txt") / (id + ".mht"), undo);
    } else {
      const fs::path dat = folder("dat");
      std::vector<paradox::FieldDef> defs;
      try {
        defs = GridFields(src.grid);
      } catch (const TooWide& w) {
        throw StepFailed{G("第 ") + std::to_string(w.row) + G(" 行第 ") + std::to_string(w.column) + G(" 列的内容有 ") +
                         std::to_string(w.bytes) + G(" 字节，超过数据表字段的 255 字节上限，本次数据节点添加终止")};
      }
      // Both table files are recorded before Create, so a failed create or fill removes whatever
      // was written.
      undo.Add(dat / (id + ".db"));
      undo.Add(dat / (id + ".mb"));
      paradox::Table::Create(s_.TableEngine(), dat, id, defs);
      paradox::Table t(s_.TableEngine());
      t.Open(dat, id);
      t.BeginBatch();
      // Row 0 only named the fields; each further grid row becomes one record. Empty cells stay
      // unset, and cells beyond the field count are dropped.
      for (std::size_t r = 1; r < src.grid.size(); ++r) {
        t.Append();
        for (std::size_t c = 0; c < defs.size() && c < src.grid[r].size(); ++c)
          if (!src.grid[r][c].empty()) t.Fields(static_cast<int>(c)).SetString(src.grid[r][c]);
        t.Post();
      }
      t.CommitBatch();
      t.Close();
    }
    Step("files");
    // The frame marks the node kind: "4" for a page and "3" for a table; it is stored in both
    // tables and returned with the new node.
    const std::string frame = src.webPage ? "4" : "3";
    // vt is written before vt88, so a node in vt88 always has its vt row; a vt row left without
    // its vt88 row is removed below or by the next Recover.
    for (const char* table : {"vt", "vt88"}) {
      q.Close();
      q.SetDatabase(s_.dbFolder());
      q.SetSql(std::string("insert into ") + table +
               "(Cid,parentid,CName,Cframe,Ctable,Cmemo,Cimage) "
               "values(:pcid,:pParentid,:pCName,:PCframe,:PCtable,:PCmemo,:PCimage)");
      q.ClearParams();
      q.SetParam("pCid", id);
      q.SetParam("pparentid", IsUserRoot(rec) ? std::string("0") : rec.CID);
      q.SetParam("pCname", nodeName);
      q.SetParam("pCframe", frame);
      q.SetParam("pCtable", id);
      q.SetParam("pCMemo", src.note);
      q.SetParam("pCimage", picture ? id : std::string());
      q.ExecSql();
      // Set after the first insert, so a failure in the vt88 insert or in a Step callback is known
      // to have left a vt row.
      inVt = true;
      Step(table);
    }
    // From here the files stay; on any earlier exception Undo's destructor removes them when the
    // function returns.
    undo.Done();
    o.added = Added{node, {id, nodeName, kUserKey, frame}};
    o.say = Say{false, DataAdded()};
  } catch (const StepFailed& f) {
    o.say = Warn(f.gbk);
  } catch (const std::exception& e) {
    o.say = Warn(G("数据节点添加失败：") + e.what());
  }
  if (!o.added && inVt) {
    // The vt88 insert failed after the vt one: take that row back.
    try {
      // A failure of this delete is swallowed, because the next Recover removes the same stray
      // row.
      DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt", {id});
    } catch (const std::exception&) {
    }
  }
  return o;
}


Outcome UserCatalogue::DeleteClass(int node) {
  Outcome o;
  if (node < 0) return o;
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  // Only nodes of the user book can be deleted; for others, an empty Outcome is returned.
  if (rec.BookKey != kUserKey) return o;
  try {
    Recover();
    const std::vector<catalog::TreeRow> rows = Vt88Rows();
    // The class and everything below it, as vt88 links the rows.
    std::set<std::string> subtree{rec.CID}, data;
    // Grows the set until a full pass adds nothing, so descendants are found whatever order vt88
    // lists them in. Class 10 with child 11 and data node 9910000000 under 11 yields all three.
    for (bool grew = true; grew;) {
      grew = false;
      for (const catalog::TreeRow& r : rows) {
        if (subtree.count(r.ParentID) && !subtree.count(r.CID)) {
          subtree.insert(r.CID);
          grew = true;
        }
      }
    }
    // Only rows with a frame, the data nodes, also have a vt row to remove.
    for (const catalog::TreeRow& r : rows)
      if (subtree.count(r.CID) && !text::Trim(r.CFrame).empty()) data.insert(r.CID);
    // vt88 goes first; if the vt delete then fails, the next Recover finds those vt rows missing
    // from vt88 and removes them.
    DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt88", subtree);
    Step("vt88");
    DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt", data);
    // The tree node index is returned, so the caller can remove the node and its branch from the
    // view.
    o.removed.push_back(node);
  } catch (const std::exception& e) {
    o.say = Warn(G("删除分类节点失败：") + e.what());
  }
  return o;
}

Outcome UserCatalogue::DeleteData(int node) {
  Outcome o;
  if (node < 0) return o;
  const catalog::TTreeRec rec = s_.nodes().Rec(node);
  if (rec.BookKey != kUserKey) return o;
  try {
    Recover();
    // Same order as DeleteClass: the vt88 row first, then the vt row, which Recover can finish
    // later if this step fails.
    DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt88", {rec.CID});
    Step("vt88");
    DeleteRows(s_.TableEngine(), s_.dbFolder(), "vt", {rec.CID});
    o.removed.push_back(node);
  } catch (const std::exception& e) {
    o.say = Warn(G("删除数据节点失败：") + e.what());
  }
  return o;
}

}  // namespace brevar::authoring
