/*
 * Reads the catalogue's Paradox tables: it builds the catalogue tree from vtree.DB's top rows and
 * a query per book, reads one record's optional fields, finds a node's row in its book table and a
 * book's cover name, and gives the field lists used to create catalogue, history, design-program
 * and query-record tables. The tree building reuses the caller's TreeM and query cursors,
 * reopening each before use, and hands row readers to the overload that takes a TreeSource.
 */
#include "brevar/browser/tables.h"

#include "platform/text/text.h"

namespace catalog {

namespace {

// A negative index, which FindField gives for an absent column, yields empty text instead of
// reading a field.
std::string Text(paradox::Cursor& c, int field) {
  return field < 0 ? std::string() : c.Fields(field).AsString();
}

// An absent column and a null value both give nullopt, so callers can tell an unset field from an
// empty one.
std::optional<std::string> OptText(paradox::Cursor& c, const char* name) {
  const int i = c.FindField(name);
  if (i < 0 || c.Fields(i).IsNull()) return std::nullopt;
  return c.Fields(i).AsString();
}

}  // namespace

// The lambdas capture TreeM, query and dbFolder by reference, so they are only usable during the
// inner BuildCatalogueTree call; afterwards TreeM stays open past its last row.
std::vector<std::string> BuildCatalogueTree(NodeStore& store, const std::filesystem::path& dbFolder,
                        paradox::Table& TreeM, paradox::Query& query) {
  TreeM.Close();
  TreeM.Open(dbFolder, "vtree.DB");
  TreeM.First();
  const int tParent = TreeM.FindField("ParentID"), tCid = TreeM.FindField("CID"),
            tName = TreeM.FindField("CName"), tFrame = TreeM.FindField("CFrame");
  TreeSource source;
  // Each call copies the current top row and advances, returning false once the table is
  // exhausted.
  source.nextTopRow = [&](TreeRow& row) {
    if (TreeM.Eof()) return false;
    row.ParentID = Text(TreeM, tParent);
    row.CID = Text(TreeM, tCid);
    row.CName = Text(TreeM, tName);
    row.CFrame = Text(TreeM, tFrame);
    TreeM.Next();
    return true;
  };
  source.openBook = [&](const std::string& key) -> RowReader {
    query.Close();
    query.SetDatabase(dbFolder);
    query.SetSql(BookQuery(key));
    query.Open();
    query.First();
    // The statement's column order: ParentID, CID, CName, Cframe.
    return [&query](TreeRowView& row) {
      // The reader closes the query itself at the end, so the next openBook starts from a closed
      // query.
      if (query.Eof()) {
        query.Close();
        return false;
      }
      // Each field is read once per row, so each row's texts stay valid until
      // the next row is asked for.
      row.ParentID = query.Fields(0).AsText();
      row.CID = query.Fields(1).AsText();
      row.CName = query.Fields(2).AsText();
      row.CFrame = query.Fields(3).AsText();
      query.Next();
      return true;
    };
  };
  // Counts the rows of whichever book query is open at the time of the call.
  source.bookRows = [&query] { return static_cast<std::size_t>(query.RecordCount()); };
  std::vector<std::string> bookErrors = BuildCatalogueTree(store, source);
  query.Close();  // a failed book leaves it open on nothing
  return bookErrors;
}

CatalogueRecord ReadRecord(paradox::Cursor& c) {
  CatalogueRecord r;
  // An empty table gives a record with every field unset.
  if (c.IsEmpty()) return r;
  r.CID = OptText(c, "CID");
  r.ParentID = OptText(c, "ParentID");
  r.CName = OptText(c, "CName");
  r.CFrame = OptText(c, "CFrame");
  r.Ctable = OptText(c, "Ctable");
  r.CMemo = OptText(c, "CMemo");
  r.Cimage = OptText(c, "Cimage");
  r.EPath = OptText(c, "EPath");
  r.IPID = OptText(c, "IPID");
  const int o = c.FindField("COrder");
  // COrder is the one numeric field read; if it is absent or null, it keeps its default.
  if (o >= 0 && !c.Fields(o).IsNull()) r.COrder = static_cast<int>(c.Fields(o).AsInt());
  return r;
}

// The table is reopened on the book's own table; on success the cursor rests on the row whose CID
// matches rec.CID, ignoring case.
bool LocateNodeRow(paradox::Table& table, const std::filesystem::path& dbFolder,
                   const TTreeRec& rec) {
  table.Close();
  table.Open(dbFolder, TableForKey(rec.BookKey));
  paradox::LocateOptions opt;
  opt.caseInsensitive = true;
  return table.Locate("CID", paradox::Value(rec.CID), opt);
}

std::optional<std::string> BookCoverName(const std::filesystem::path& dbFolder,
                                         const std::string& key) {
  paradox::Table t;
  t.Open(dbFolder, "vtree.DB");
  paradox::LocateOptions opt;
  opt.caseInsensitive = true;
  // Returns nullopt both when no row has the key and when that row's Ctable is absent or null.
  if (!t.Locate("CID", paradox::Value(key), opt)) return std::nullopt;
  return OptText(t, "Ctable");
}

std::vector<paradox::FieldDef> CatalogueFields(bool withEPath, bool withIPID) {
  using paradox::FieldType;
  std::vector<paradox::FieldDef> f = {
      {"CID", FieldType::Alpha, 20},       {"ParentID", FieldType::Alpha, 20},
      {"CName", FieldType::Alpha, 100},    {"CFrame", FieldType::Alpha, 10},
      {"COrder", FieldType::Short, 0},     {"ImageIndex", FieldType::Short, 0},
      {"SelectedIndex", FieldType::Short, 0}, {"StateIndex", FieldType::Short, 0},
      {"Ctable", FieldType::Alpha, 30},    {"CMemo", FieldType::Memo, 240},
      {"Cimage", FieldType::Alpha, 20},
  };
  // The optional fields go after the eleven fixed ones, so their positions depend on both flags:
  // with withIPID alone IPID is at index 11, with both flags EPath is 11 and IPID is 12.
  if (withEPath) f.push_back({"EPath", FieldType::Alpha, 120});
  if (withIPID) f.push_back({"IPID", FieldType::Alpha, 4});
  return f;
}

std::vector<paradox::FieldDef> HistoryFields() {
  using paradox::FieldType;
  return {{"CID", FieldType::Alpha, 20},    {"ParentID", FieldType::Alpha, 20},
          {"CName", FieldType::Alpha, 100}, {"CFrame", FieldType::Alpha, 10},
          {"COrder", FieldType::Short, 0},  {"Ctable", FieldType::Alpha, 30},
          {"CMemo", FieldType::Memo, 240},  {"CImage", FieldType::Alpha, 20},
          {"IPID", FieldType::Alpha, 4}};
}

std::vector<paradox::FieldDef> DesignProgramFields() {
  using paradox::FieldType;
  return {{"CName", FieldType::Alpha, 100}, {"EPath", FieldType::Alpha, 120},
          {"CTable", FieldType::Alpha, 30}};
}

std::vector<paradox::FieldDef> QueryRecordFields() {
  using paradox::FieldType;
  return {{text::G("查询主题"), FieldType::Alpha, 40},
          {text::G("查询条件"), FieldType::Alpha, 40},
          {text::G("查询日期"), FieldType::Date, 0},
          {text::G("查询结果"), FieldType::FmtMemo, 240}};
}

}  // namespace catalog
