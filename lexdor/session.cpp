/*
 * The window's actions become lookups and answers here, all through one WordLookup that keeps the
 * results, the found flag, the last query, the mode and the current entry. A typed key or the
 * search button trims the query, runs the lookup, records the outcome as the found flag, lays out
 * the first result's explanation with LayoutMeaning, stores it as the current entry and builds the
 * memo texts with EntryTexts. Because EntryTexts reads the found flag rather than taking it as a
 * parameter, every path sets that flag before building an EntryView. The list's captions and
 * copied entries are read back from the same results, bounded by the list limit.
 */
#include "lexdor/session.h"

#include <algorithm>

#include "platform/files/files.h"
#include "lexdor/meaning.h"
#include "platform/text/text.h"

namespace lexdor {

const char* const LookupSession::kNotFoundText = "对不起，无法查到你所要的单词！";

// The word files are looked up in the "ini" folder under the application folder.
LookupSession::LookupSession(const std::filesystem::path& appFolder)
    : lookup_(files::Resolve(appFolder, "ini\\")) {}

bool LookupSession::RunLookup(const std::string& query) {
  const bool found = lookup_.RunLookup(query);
  lookup_.SetFound(found);
  return found;
}

// The found flag is read at call time. For example, "gear" gives Memo1 "\r\n  gear", and Memo2 is
// filled only when the flag is set.
EntryView LookupSession::EntryTexts(std::string_view english, std::string_view chinese) const {
  EntryView v;
  v.found = lookup_.Found();
  v.english = "\r\n  " + std::string(english);
  if (v.found) v.chinese = "\r\n" + std::string(chinese);
  return v;
}

// The English side is copied as stored and the Chinese side is laid out. The current entry
// therefore holds the layout, which is what EntryText(-1) later copies.
std::optional<EntryView> LookupSession::ShowResultItem(std::size_t index) {
  const auto& pairs = lookup_.Pairs();
  if (index >= pairs.size()) return std::nullopt;
  WordPair entry{std::string(pairs[index].english), LayoutMeaning(pairs[index].chinese)};
  lookup_.SetCurrent(entry);
  return EntryTexts(entry.english, entry.chinese);
}

void LookupSession::LookUpAndShowFirst(const std::string& query, Display& d) {
  const bool found = RunLookup(query);
  lookup_.SetLastQuery(query);
  d.memos = Display::Memos::Entry;
  if (found) {
    d.list = Display::List::Filled;
    d.entry = *ShowResultItem(0);
  } else {
    // The failure is shown; the current entry and the list stay.
    lookup_.SetFound(false);
    d.entry = EntryTexts(text::G(kNotFoundText), {});
  }
}

Display LookupSession::KeyReleased(std::string_view queryText, bool enter) {
  Display d;
  // Every key release clears the flag, even one that runs no lookup, so EntryText(-1) returns
  // empty after such a key.
  lookup_.SetFound(false);
  const std::string q = text::Trim(queryText);
  if (q.empty()) {
    d.area = Display::Area::Hidden;
    d.list = Display::List::Emptied;
    d.memos = Display::Memos::Emptied;
    lookup_.SetLastQuery({});
    return d;
  }
  d.area = Display::Area::Shown;
  // Chinese text and exact mode are looked up on Enter only; English text
  // in fuzzy mode at every key that changes it.
  const bool asYouType = lookup_.GetMode() == Mode::Fuzzy && WordLookup::IsAsciiLetter(q[0]) &&
                         q != lookup_.LastQuery();
  if (!enter && !asYouType) return d;
  // If the lookup throws, the area stays Shown and the last query is not updated, because
  // SetLastQuery only runs after RunLookup returns.
  try {
    LookUpAndShowFirst(q, d);
  } catch (...) {
    // A lookup that fails shows nothing further.
    d.list = Display::List::Unchanged;
    d.memos = Display::Memos::Unchanged;
  }
  return d;
}

// Unlike KeyReleased, an empty query here leaves the found flag, the memos and the area alone. A
// failed lookup also stores the not-found text as the current entry.
Display LookupSession::SearchClicked(std::string_view queryText) {
  Display d;
  const std::string q = text::Trim(queryText);
  if (q.empty()) {
    d.list = Display::List::Emptied;
    return d;
  }
  d.area = Display::Area::Shown;
  try {
    WordPair current;
    if (RunLookup(q)) {
      d.list = Display::List::Filled;
      current = {std::string(lookup_.Pairs().front().english), std::string(lookup_.Pairs().front().chinese)};
    } else {
      current = {text::G(kNotFoundText), std::string()};
    }
    // Both branches are laid out. An empty explanation is blank, so LayoutMeaning returns it
    // unchanged.
    current.chinese = LayoutMeaning(current.chinese);
    lookup_.SetCurrent(current);
    d.memos = Display::Memos::Entry;
    d.entry = EntryTexts(current.english, current.chinese);
    lookup_.SetLastQuery(q);
  } catch (...) {
    // A lookup that fails shows nothing further.
    d.list = Display::List::Unchanged;
    d.memos = Display::Memos::Unchanged;
  }
  return d;
}

// Any item other than 1 selects fuzzy, including -1.
void LookupSession::ModeChosen(int item) { lookup_.SetMode(item == 1 ? Mode::Exact : Mode::Fuzzy); }

Display LookupSession::ItemChosen(int index, std::string_view caption) {
  Display d;
  if (index < 0) return d;
  // The flag is set before ShowResultItem so that the entry shows as found. It is also set for an
  // index beyond the results, which leaves the previous current entry marked as found.
  lookup_.SetFound(true);
  d.area = Display::Area::Shown;
  // The list keeps its items after a lookup that found nothing, and so do
  // the results behind them: the chosen one is shown.
  if (std::optional<EntryView> entry = ShowResultItem(static_cast<std::size_t>(index))) {
    d.memos = Display::Memos::Entry;
    d.entry = std::move(*entry);
  }
  d.query = std::string(caption);
  lookup_.SetLastQuery(std::string(caption));
  return d;
}

Display LookupSession::ColumnClicked() {
  // Only the side is flipped; Filled makes the window read ListCaptions again from the other side.
  listChinese_ = !listChinese_;
  Display d;
  d.list = Display::List::Filled;
  return d;
}

std::vector<std::string> LookupSession::ListCaptions() const {
  const auto& pairs = lookup_.Pairs();
  // With 400 results, n is min(400, 400, 310) = 310.
  const std::size_t n = std::min({lookup_.Count(), pairs.size(), kMaxListItems});
  std::vector<std::string> captions;
  captions.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    captions.emplace_back(listChinese_ ? pairs[i].chinese : pairs[i].english);
  return captions;
}

std::string LookupSession::EntryText(int index) const {
  std::string english, chinese;
  if (index >= 0) {
    const std::size_t i = static_cast<std::size_t>(index);
    // Only positions the list shows can be copied, using the stored text, not the laid-out text.
    if (i >= std::min(lookup_.Count(), kMaxListItems) || i >= lookup_.Pairs().size()) return {};
    const WordView entry = lookup_.Pairs()[i];
    english = entry.english;
    chinese = entry.chinese;
  } else {
    if (!lookup_.Found()) return {};
    english = lookup_.Current().english;
    chinese = lookup_.Current().chinese;
  }
  // The laid-out explanation of the entry on display keeps its line breaks, as LF.
  std::string lines;
  // Trimming drops the leading CR LF and spaces, and removing CR turns CR LF into LF. For example,
  // "  ①齿轮\r\n\r\n  ②…" becomes "①齿轮\n\n  ②…".
  for (char ch : text::GbkToUtf8(text::Trim(chinese)))
    if (ch != '\r') lines += ch;
  return text::GbkToUtf8(text::Trim(english)) + "\n" + lines + "\n";
}

}  // namespace lexdor
