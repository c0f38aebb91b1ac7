/*
 * Finds dictionary entries by English term, as prefix or exact match, or by Chinese meaning across
 * the letter files A to Z. Results are a WordResults: shared file buffers ("stores") plus one
 * 64-bit reference per matching line, packing the store index with the line's byte offset. Each
 * reference is parsed back into a WordView only when it is read. AcquireFile reuses bytes whose
 * file stamp still matches, and pairs_/count_ hold the last successful results.
 */
#include "lexdor/lookup.h"

#include <algorithm>

#include "lexdor/meaning.h"

namespace lexdor {

namespace {

// The offset takes the low 56 bits and the store index the bits above: store 2 at offset 100 packs
// to (2 << 56) | 100.
constexpr int kOffsetBits = 56;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

std::uint64_t Pack(std::size_t store, std::uint64_t offset) {
  return (static_cast<std::uint64_t>(store) << kOffsetBits) | offset;
}

}  // namespace

// --- WordResults ---------------------------------------------------------------

WordView WordResults::operator[](std::size_t i) const {
  // The line is re-found on every access by scanning from the stored offset to the first CR, LF or
  // end of buffer. The view points into the store's bytes, so it lives only as long as those bytes
  // are held.
  const std::uint64_t packed = lines_[i];
  const std::string& bytes = stores_[packed >> kOffsetBits]->bytes;
  const std::size_t start = static_cast<std::size_t>(packed & kOffsetMask);
  std::size_t end = start;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return ParseWordLineView(std::string_view(bytes).substr(start, end - start));
}

// line must point into the bytes of stores_[store]; the offset is its distance from their start.
void WordResults::Add(std::size_t store, const char* line) {
  lines_.push_back(Pack(store, static_cast<std::uint64_t>(line - stores_[store]->bytes.data())));
}

// Stores are matched by pointer identity with a linear search, so a buffer added twice gets one
// index.
std::size_t WordResults::StoreIndex(const Bytes& bytes) {
  for (std::size_t i = 0; i < stores_.size(); ++i)
    if (stores_[i] == bytes) return i;
  stores_.push_back(bytes);
  return stores_.size() - 1;
}

// Dropping the stores releases this object's hold on the file buffers, and shrink_to_fit returns
// the reference array's memory.
void WordResults::Clear() {
  lines_.clear();
  lines_.shrink_to_fit();
  stores_.clear();
}

// --- WordLookup ------------------------------------------------------------------

WordLookup::Bytes WordLookup::AcquireFile(const std::filesystem::path& file, ReadStatus& status) {
  FileStamp stamp;
  status = StampWordFile(file, stamp);
  if (status != ReadStatus::Ok) return nullptr;
  // Bytes still held and still the file's: no second copy of a huge file.
  if (buffer_ && buffer_->stamp == stamp) return buffer_;
  // A buffer still referenced by the current results is also reused when its stamp matches.
  for (const Bytes& held : pairs_.stores_)
    if (held->stamp == stamp) return held;
  // A buffer shared with results is replaced, not refilled; refilling it would change the bytes
  // under their stored offsets.
  if (!buffer_ || buffer_.use_count() > 1) buffer_ = std::make_shared<WordBytes>();
  status = ReadWordFileBytes(file, buffer_->bytes, &buffer_->stamp);
  if (status != ReadStatus::Ok) {
    // The stamp is cleared so the partly filled buffer can never match a later stamp.
    buffer_->stamp = {};
    return nullptr;
  }
  return buffer_;
}

WordLookup::Bytes WordLookup::ReadLetterFile(char letter) {
  // letterTable_ is emptied first, so it is empty on every failing path.
  letterTable_.clear();
  std::filesystem::path file = WordFilePath(wordFolder_, letter);
  if (file.empty()) return nullptr;
  ReadStatus status;
  return AcquireFile(file, status);
}

bool WordLookup::LoadLetterFile(char letter) {
  Bytes bytes = ReadLetterFile(letter);
  if (!bytes) return false;
  ParseWordFileViews(bytes->bytes, letterTable_);
  return true;
}

bool WordLookup::FindEnglish(std::string_view query) {
  ++lookups_;
  if (query.empty() || !IsAsciiLetter(query[0])) return false;
  // A lowercase first letter picks the uppercase file: "cat" looks in C.
  char letter = query[0] >= 'a' ? static_cast<char>(query[0] - 'a' + 'A') : query[0];
  // While the user types on, only the previous results can still match:
  // the file is looked at (a file gone since finds nothing) but not
  // searched, and the results are narrowed where they are.
  bool narrow = mode_ == Mode::Fuzzy && !lastQuery_.empty() && query.starts_with(lastQuery_);
  if (narrow) {
    letterTable_.clear();
    const std::filesystem::path file = WordFilePath(wordFolder_, letter);
    FileStamp stamp;
    if (file.empty() || StampWordFile(file, stamp) != ReadStatus::Ok) return false;
    // Flags are set first and the references compacted in place, keeping their order: after "ap"
    // found apple, apply and ape, "app" keeps the first two. The stores are left as they were.
    const std::size_t n = std::min(count_, pairs_.size());
    std::vector<bool> keep(n);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      keep[i] = pairs_[i].english.starts_with(query);
      if (keep[i]) ++kept;
    }
    if (kept == 0) {
      // Nothing kept: count_ reports no results, but pairs_ still holds the previous references.
      count_ = 0;
      return false;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (keep[i]) pairs_.lines_[at++] = pairs_.lines_[i];
    pairs_.lines_.resize(at);
    pairs_.lines_.shrink_to_fit();
    count_ = pairs_.size();
    return true;
  }
  Bytes bytes = ReadLetterFile(letter);
  if (!bytes) return false;
  // The lines are looked at in the file's bytes; only matches are kept.
  WordResults found;
  const std::size_t store = found.StoreIndex(bytes);
  ForEachLine(bytes->bytes, [&](std::string_view line) {
    const WordView v = ParseWordLineView(line);
    const bool match = mode_ == Mode::Fuzzy ? v.english.starts_with(query) : v.english == query;
    // A trimmed line begins where its term's view begins.
    if (match) found.Add(store, v.english.data());
  });
  if (found.empty()) {
    count_ = 0;
    return false;
  }
  pairs_ = std::move(found);
  count_ = pairs_.size();
  return true;
}

bool WordLookup::FindChinese(std::string_view query) {
  ++lookups_;
  // count_ is reset up front, so every early return reports no results.
  count_ = 0;
  if (query.empty()) return false;
  WordResults collection;
  std::vector<WordView> views;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::filesystem::path file = WordFilePath(wordFolder_, letter);
    if (file.empty()) continue;
    ReadStatus st;
    Bytes bytes = AcquireFile(file, st);
    // A missing letter file is skipped, while a read error ends the whole lookup with false.
    if (st == ReadStatus::Missing) continue;
    if (st == ReadStatus::Error) return false;
    views.clear();
    // Each file may add only the room still left under kChineseLimit: with 990 already collected
    // and a limit of 1000, the next file adds at most 10. A full result stops the scan of later
    // letters.
    bool full = CollectMatchingLines(bytes->bytes, query, views, kChineseLimit - collection.size());
    if (!views.empty()) {
      // A file's bytes are kept only when it matched, so buffers without a match are not held by
      // the results.
      const std::size_t store = collection.StoreIndex(bytes);  // keep the bytes found
      for (const WordView& v : views) collection.Add(store, v.english.data());
    }
    if (full) break;
  }
  if (collection.empty()) return false;
  // In Exact mode, only lines whose meaning passes MatchMeaning stay, at most kExactChineseLimit
  // of them. The stores are rebuilt, so only buffers behind a passing line remain referenced.
  if (mode_ == Mode::Exact) {
    WordResults passed;
    for (std::size_t i = 0; i < collection.size(); ++i) {
      if (!MatchMeaning(query, collection[i].chinese)) continue;
      const std::uint64_t packed = collection.lines_[i];
      const std::size_t store = passed.StoreIndex(collection.stores_[packed >> kOffsetBits]);
      passed.lines_.push_back(Pack(store, packed & kOffsetMask));
      if (passed.size() == kExactChineseLimit) break;
    }
    if (passed.empty()) return false;
    collection = std::move(passed);
  }
  pairs_ = std::move(collection);
  count_ = pairs_.size();
  return true;
}

bool WordLookup::RunLookup(std::string_view query) {
  if (query.empty()) return false;
  // The first character picks the search: an ASCII letter the English one, anything else the
  // Chinese one.
  return IsAsciiLetter(query[0]) ? FindEnglish(query) : FindChinese(query);
}

void WordLookup::FreeResults() {
  pairs_.Clear();
  count_ = 0;
}

}  // namespace lexdor
