/*
 * Keeps the reader's visit history, deletes list records by their content, fills the topic state
 * from list records and builds the index and fuzzy-search helpers over Paradox tables.
 * AddToHistory writes a visit through AppendTopicCopy and then closes the table. HistoryBack and
 * HistoryForward reopen the table on its newest record and leave it open, so the cursor's
 * beginning and end marks carry the walk from one call to the next. ReadContent takes a snapshot
 * of a record, and DeleteRecordWithContent scans a refreshed table for an equal one. The Fill
 * functions copy a record into a TopicState, each list with its own rules.
 */
#include "brevar/browser/visits.h"

#include "brevar/browser/tables.h"
#include "platform/text/text.h"

namespace catalog {

namespace {

// A field the table lacks is skipped without error; a null value clears the field instead of
// storing an empty string.
void SetText(paradox::Table& t, const char* name, const std::optional<std::string>& v) {
  const int f = t.FindField(name);
  if (f < 0) return;
  if (v) t.Fields(f).SetString(*v);
  else t.Fields(f).Clear();
}

void OpenIfClosed(paradox::Table& t, const std::filesystem::path& dbFolder, const char* name,
                  bool exclusive) {
  if (!t.Active()) t.Open(dbFolder, name, exclusive);
}

std::optional<CatalogueRecord> Current(paradox::Table& t) {
  return ReadRecord(t);
}

}  // namespace

void AppendTopicCopy(paradox::Table& dest, const CatalogueRecord& source, const std::string& topicKey) {
  dest.Append();
  // Append leaves the table inserting; any throw while filling or posting cancels that insert
  // before rethrowing, so no half-filled pending record stays behind.
  try {
    SetText(dest, "CID", source.CID);
    SetText(dest, "ParentID", source.ParentID);
    SetText(dest, "CName", source.CName);
    SetText(dest, "CFrame", source.CFrame);
    const int order = dest.FindField("COrder");
    if (order >= 0) {
      if (source.COrder) dest.Fields(order).SetInt(*source.COrder);
      else dest.Fields(order).Clear();
    }
    SetText(dest, "Ctable", source.Ctable);
    SetText(dest, "CMemo", source.CMemo);
    SetText(dest, "CImage", source.Cimage);
    // An empty topic key is stored as null, not as an empty string.
    SetText(dest, "IPID", topicKey.empty() ? std::nullopt : std::optional<std::string>(topicKey));
    dest.Post();
  } catch (...) {
    dest.Cancel();
    throw;
  }
}

RecordContent ReadContent(paradox::Cursor& c) {
  RecordContent content;
  if (!c.Active() || c.IsEmpty()) return content;
  const int n = c.FieldCount();
  content.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const paradox::Field f = c.Fields(i);
    if (f.IsNull()) content.emplace_back();
    else content.emplace_back(f.AsBytes());
  }
  return content;
}

bool DeleteRecordWithContent(paradox::Table& table, const RecordContent& content) {
  if (content.empty()) return false;
  // Refresh comes first so rows changed elsewhere are seen; a different field count means no
  // record can match, so nothing is compared.
  table.Refresh();
  if (table.FieldCount() != static_cast<int>(content.size())) return false;
  const int n = table.RecordCount();
  // Record numbers are 1-based, hence rows 1 to n.
  for (int row = 1; row <= n; ++row) {
    table.SetRecNo(row);
    if (ReadContent(table) != content) continue;
    table.Delete();
    return true;
  }
  return false;
}

std::string BookKeyOfTable(const std::filesystem::path& tableFile) {
  const std::string name = text::AsciiLower(tableFile.filename().string());
  if (name == "vtree.db") return "0";
  // Example: vt12.db has size 7, so substr(2, 2) gives "12"; vt.db has size 5 and fails the length
  // test, giving empty.
  if (name.size() > 5 && name.starts_with("vt") && name.ends_with(".db")) return name.substr(2, name.size() - 5);
  return {};
}

void AddToHistory(paradox::Table& history, const std::filesystem::path& dbFolder,
                  const CatalogueRecord& source, const std::string& topicKey) {
  OpenIfClosed(history, dbFolder, "History.DB", true);
  // More than 20 records means the oldest goes first, so after an append at most 21 remain; 21
  // records lose one and gain one.
  if (history.RecordCount() > kHistoryLimit - 1) {
    history.First();
    history.Delete();
  }
  bool same = false;
  if (!history.IsEmpty()) {
    // Only the newest record is compared, so a topic visited again after another one is recorded
    // again.
    history.Last();
    const CatalogueRecord last = ReadRecord(history);
    same = last.CID.value_or("") == source.CID.value_or("") &&
           last.ParentID.value_or("") == source.ParentID.value_or("");
  }
  if (!same) AppendTopicCopy(history, source, topicKey);
  // Closing resets the walk: the next HistoryBack or HistoryForward reopens on the newest record.
  history.Close();
}

std::optional<CatalogueRecord> HistoryBack(paradox::Table& history, const std::filesystem::path& dbFolder) {
  if (!history.Active()) {
    history.Open(dbFolder, "History.DB", true);
    history.Last();
  }
  // The marks last while the table stays open: Prior on the oldest record stays there and sets the
  // beginning mark, so the oldest is shown twice before nullopt.
  if (history.Bof()) return std::nullopt;
  history.Prior();
  return Current(history);
}

std::optional<CatalogueRecord> HistoryForward(paradox::Table& history, const std::filesystem::path& dbFolder) {
  if (!history.Active()) {
    history.Open(dbFolder, "History.DB", true);
    // Last then Next leaves the cursor on the newest record with the end mark set, so a fresh
    // forward walk ends at once.
    history.Last();
    history.Next();
  }
  if (history.Eof()) return std::nullopt;
  history.Next();
  return Current(history);
}

void FillTopicFromHistory(TopicState& state, const CatalogueRecord& rec) {
  state.TopicTable = rec.Ctable.value_or(std::string());
  if (rec.Cimage) state.TopicPicture = *rec.Cimage;
  if (rec.IPID) state.TopicKey = *rec.IPID;
  state.TopicTitle = rec.CName.value_or(std::string());
}

namespace {

void FillCommon(TopicState& state, const CatalogueRecord& rec) {
  // Cleared first so a null Ctable or Cimage leaves them empty, whereas the history fill keeps the
  // old picture.
  state.TopicTable.clear();
  state.TopicPicture.clear();
  if (rec.Ctable) state.TopicTable = *rec.Ctable;
  if (rec.Cimage) state.TopicPicture = *rec.Cimage;
  state.TopicKeyColumns = rec.COrder.value_or(0);
  if (rec.IPID) state.TopicKey = *rec.IPID;
}

}  // namespace

void FillTopicFromBookmark(TopicState& state, const CatalogueRecord& rec) {
  FillCommon(state, rec);
  // With CFrame null the old title is kept.
  if (rec.CFrame) state.TopicTitle = rec.CName.value_or(std::string());
}

void FillTopicFromFoundRow(TopicState& state, const CatalogueRecord& rec) {
  FillCommon(state, rec);
  state.TopicTitle = rec.CName.value_or(std::string());
}

int KindOrCover(const CatalogueRecord& rec) {
  // A null CFrame gives 0 without calling DisplayKind.
  return rec.CFrame ? DisplayKind(*rec.CFrame) : 0;
}

std::string FuzzyStatement(std::string_view searchText) {
  const std::string t = text::Trim(searchText);
  if (t.empty()) return {};
  std::string quoted;
  quoted.reserve(t.size() + 4);
  // Each quote is doubled, so O'Ring becomes O''Ring; % and _ pass through unchanged.
  for (char c : t) {
    quoted += c;
    if (c == '\'') quoted += '\'';  // GBK trail bytes never take the quote's value
  }
  return "select * from vt where ctable is not null and cname like '%" + quoted + "%'";
}

std::string PeekText(paradox::Cursor& c, int field, int row) {
  if (!c.Active() || field < 0 || field >= c.FieldCount() || row < 0 || row >= c.RecordCount()) return {};
  if (auto* t = dynamic_cast<paradox::Table*>(&c); t && t->GetState() != paradox::Table::State::Browse)
    return {};
  const int saved = c.RecNo();
  // Row r is record r + 1; when the cursor is already there the field is read without moving,
  // which keeps its marks.
  if (saved == row + 1) return c.Fields(field).AsString();
  // The marks are taken before the move, because SetRecNo would clear them.
  const bool bof = c.Bof(), eof = c.Eof();
  c.SetRecNo(row + 1);
  std::string s = c.Fields(field).AsString();
  // A mark only stands on the first (beginning) or the last (end) record.
  if (bof) c.First();
  else if (eof) c.Last();
  else c.SetRecNo(saved);
  return s;
}

int LocatePrefix(int n, const std::function<std::string(int)>& nameAt, std::string_view prefix) {
  int lo = 0, hi = n;
  // Lower-bound binary search: lo ends on the first name not less than prefix, the only place a
  // name beginning with prefix can start, since names are sorted byte-wise.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (std::string_view(nameAt(mid)) < prefix) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= n) return -1;
  const std::string found = nameAt(lo);
  // Example over Q235, Q235A, Q275, q345: prefix Q3 lands on q345 (Q sorts before q), which does
  // not begin with Q3, so -1.
  return found.compare(0, prefix.size(), prefix) == 0 && found.size() >= prefix.size() ? lo : -1;
}

}  // namespace catalog
