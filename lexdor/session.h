// The dictionary's session: the lookup state of the window FrmMain (the
// lookups and their results, the mode, the last query, the found flag, the
// current entry) and which side of the results the list shows, with the
// rules that turn what the user does in the window into lookups and into
// what the list, the two memos and the entry area show. Free of Qt: the
// window reads its controls, calls one of the actions here and puts the
// answer onto its controls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexdor/lookup.h"

namespace lexdor {

// The texts of the two memos for an entry: GBK, CR LF line ends.
struct EntryView {
  bool found = false;   // a found entry: both memos blue; otherwise Memo1 red
  std::string english;  // Memo1: CR LF, two spaces, the English side
  std::string chinese;  // Memo2: CR LF and the laid-out explanation; empty when not found
  bool operator==(const EntryView&) const = default;
};

// What the window changes after an action; Unchanged leaves a control as it is.
struct Display {
  enum class Area { Unchanged, Shown, Hidden };    // the entry area over the picture
  enum class List { Unchanged, Emptied, Filled };  // Filled: with ListCaptions()
  enum class Memos { Unchanged, Emptied, Entry };  // Entry: the texts of entry
  Area area = Area::Unchanged;
  List list = List::Unchanged;
  Memos memos = Memos::Unchanged;
  EntryView entry;
  std::optional<std::string> query;  // the new text of the query box (GBK)
};

// Where the input focus is, as far as the focus rule cares.
enum class Focus { QueryBox, Memo, Other };

class LookupSession {
 public:
  // Shown as the English side of an entry when a lookup finds nothing (UTF-8).
  static const char* const kNotFoundText;
  // The list shows at most this many results.
  static constexpr std::size_t kMaxListItems = 310;

  LookupSession() = default;
  // The session of a window that opens: the word files in the folder "ini"
  // of appFolder, fuzzy mode, no last query, no results, the list on the
  // English side, the found flag clear.
  explicit LookupSession(const std::filesystem::path& appFolder);

  // A key released in the query box, whose text is queryText (GBK). An empty
  // query empties list and memos and hides the entry area; otherwise the
  // entry area shows, and a lookup runs on Enter, or as the user types when
  // the mode is fuzzy, the query begins with an ASCII letter and differs
  // from the last query.
  Display KeyReleased(std::string_view queryText, bool enter);

  // The search button: a lookup on the query box's text; an empty query
  // only empties the list.
  Display SearchClicked(std::string_view queryText);

  // The mode's radio group: item 0 fuzzy, item 1 exact. Runs no lookup.
  void ModeChosen(int item);

  // An item of the list chosen (clicked, or reached with the keys): its
  // position from 0 (-1 when none is selected) and its caption (GBK). The
  // caption becomes the query box's text and the last query; the result at
  // that position becomes the current entry, shown as found.
  Display ItemChosen(int index, std::string_view caption);

  // The list's column header: the list switches between the English and the
  // Chinese side of the results. The memos stay.
  Display ColumnClicked();

  // The focus timer: true when the focus is to move back to the query box.
  static bool FocusReturnsToQuery(Focus focus) { return focus == Focus::Memo; }

  // The window closes: the results are freed.
  void Close() { lookup_.FreeResults(); }

  // The list's captions for the results: the English or the Chinese side
  // (as stored, not laid out) of the first results, at most kMaxListItems.
  std::vector<std::string> ListCaptions() const;
  bool ListShowsChinese() const { return listChinese_; }

  // Ctrl+C and "复制词条": the result at list position index (from 0), or
  // with index -1 the entry on display when it was found, as text (UTF-8):
  // the English term on one line, the Chinese explanation after it (line
  // ends LF). Empty when there is no such entry.
  std::string EntryText(int index) const;

  const WordLookup& Lookup() const { return lookup_; }

 private:
  // Runs the lookup the query calls for and keeps its outcome as the found flag.
  bool RunLookup(const std::string& query);
  // A lookup on query shown: the first result, or the failure.
  void LookUpAndShowFirst(const std::string& query, Display& d);
  // Makes result index the current entry, laid out. Nothing when there is
  // no such result.
  std::optional<EntryView> ShowResultItem(std::size_t index);
  // The memo texts of an entry under the found flag.
  EntryView EntryTexts(std::string_view english, std::string_view chinese) const;

  WordLookup lookup_;
  bool listChinese_ = false;
};

}  // namespace lexdor
