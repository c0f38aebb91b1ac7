// The reader's lists of topics, without windows: the visit history
// (History.DB, walked back and forward with the cursor's beginning and end
// marks), the bookmarks (ibook.db), and the rules of the index and the fuzzy
// search over vt.db. The main window's handlers call these and then show
// the topic.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevar/browser/catalog.h"
#include "platform/paradox/paradox.h"

namespace catalog {

// The history keeps at most this many visits.
constexpr int kHistoryLimit = 21;

// Appends to dest a copy of a catalogue record's CID, ParentID, CName,
// CFrame, COrder, Ctable, CMemo and CImage, with IPID set to the topic's
// book key, and posts it. Fields dest does not have are skipped.
void AppendTopicCopy(paradox::Table& dest, const CatalogueRecord& source,
                     const std::string& topicKey);

// The book key carried by the file name of a catalogue table: "0" for
// vtree.db, <key> for vt<key>.db (letter case ignored); empty for any other
// name.
std::string BookKeyOfTable(const std::filesystem::path& tableFile);

// Every field of a record as stored: nullopt for a null, else its bytes.
using RecordContent = std::vector<std::optional<std::string>>;
// The content of a cursor's current record; empty for a closed or empty
// cursor.
RecordContent ReadContent(paradox::Cursor& c);
// Deletes the record a reader chose from a list, identified by its content:
// the table is read again from disk (another window may have changed it),
// then the first record whose every field equals content is deleted and
// the cursor stays where the deletion left it. Returns false, deleting
// nothing, when no record has that content any more. Records with equal
// content cannot be told apart, so deleting any one of them is the same.
bool DeleteRecordWithContent(paradox::Table& table, const RecordContent& content);

// Records a visit in History.DB (opened exclusively on history when it is
// closed): a table of more than 20 records first loses its oldest one; then
// the visit is appended unless the newest record has the same CID and
// ParentID. The table is closed afterwards, so that the next walk starts at
// the newest record again.
void AddToHistory(paradox::Table& history, const std::filesystem::path& dbFolder,
                  const CatalogueRecord& source, const std::string& topicKey);

// One step of the walk through the history. Back: a closed table is opened
// on its newest record; at the beginning mark there is nothing to show,
// otherwise the cursor steps back (staying on the oldest record and setting
// the mark there) and the record under it is shown. Forward: a closed table
// is opened past its newest record (end mark set); at the end mark there is
// nothing to show, otherwise the cursor steps forward. The table stays open
// between steps. nullopt: the walk is at its end, report it.
std::optional<CatalogueRecord> HistoryBack(paradox::Table& history,
                                           const std::filesystem::path& dbFolder);
std::optional<CatalogueRecord> HistoryForward(paradox::Table& history,
                                              const std::filesystem::path& dbFolder);

// How each list fills the topic state from its record before the topic is
// shown.
// A history record: TopicTable := Ctable (empty when null); TopicPicture :=
// Cimage and TopicKey := IPID when they are not null; TopicTitle := CName.
// TopicKeyColumns and TopicProgramPath are kept.
void FillTopicFromHistory(TopicState& state, const CatalogueRecord& rec);
// A bookmark: TopicTable and TopicPicture cleared, then taken from Ctable
// and Cimage when not null; TopicKeyColumns := COrder or 0; TopicKey := IPID
// when not null; TopicTitle := CName only when CFrame is not null.
void FillTopicFromBookmark(TopicState& state, const CatalogueRecord& rec);
// A row of the index or the fuzzy list: as a bookmark, but TopicTitle :=
// CName always.
void FillTopicFromFoundRow(TopicState& state, const CatalogueRecord& rec);

// The display kind a history record or a bookmark is shown with: CFrame as
// an integer, or 0 when it is null (throws for text that is not a number).
int KindOrCover(const CatalogueRecord& rec);

// The index's statement over vt.db.
inline constexpr const char* kIndexStatement = "select * from vt  order by cname";

// The fuzzy search's statement for a search text (GBK): the text trimmed,
// each quote doubled so that it stays inside the SQL string. The wildcards
// % and _ of like keep their meaning. Empty for a text that is empty after
// trimming (the list is then closed instead).
std::string FuzzyStatement(std::string_view searchText);

// The text of a field (by position) in a row (0-based) of a cursor, read
// without moving it: the cursor ends on the same record with the same
// beginning and end marks. Empty outside the rows, for a closed cursor and
// for a table with an edit under way (which a move would post).
std::string PeekText(paradox::Cursor& c, int field, int row);

// The index's prefix locate: the first of n names sorted byte-wise (as the
// index statement orders them, nulls reading as empty text first) that
// begins with prefix, found by binary search; -1 when none does. nameAt(i)
// gives the i-th name.
int LocatePrefix(int n, const std::function<std::string(int)>& nameAt, std::string_view prefix);

}  // namespace catalog
