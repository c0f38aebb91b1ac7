#include "lookup.h"

#include "meaning.h"

namespace lexdor {

WordLookup::Bytes& WordLookup::FreeBuffer() {
  if (!buffer_ || buffer_.use_count() > 1) buffer_ = std::make_shared<std::string>();
  return buffer_;
}

WordLookup::Bytes WordLookup::ReadLetterFile(char letter) {
  letterTable_.clear();
  std::filesystem::path file = WordFilePath(wordFolder_, letter);
  if (file.empty()) return nullptr;
  Bytes& buffer = FreeBuffer();
  if (ReadWordFileBytes(file, *buffer) != ReadStatus::Ok) return nullptr;
  return buffer;
}

bool WordLookup::LoadLetterFile(char letter) {
  Bytes bytes = ReadLetterFile(letter);
  if (!bytes) return false;
  ParseWordFileViews(*bytes, letterTable_);
  return true;
}

void WordLookup::SetResults(std::vector<WordView> pairs, std::vector<Bytes> store) {
  pairs_ = std::move(pairs);
  pairBytes_ = std::move(store);
  count_ = pairs_.size();
}

bool WordLookup::FindEnglish(std::string_view query) {
  ++lookups_;
  if (query.empty() || !IsAsciiLetter(query[0])) return false;
  char letter = query[0] >= 'a' ? static_cast<char>(query[0] - 'a' + 'A') : query[0];
  // While the user types on, only the previous results can still match:
  // the file is read (a file gone since finds nothing) but not searched.
  bool narrow = mode_ == Mode::Fuzzy && !lastQuery_.empty() && query.starts_with(lastQuery_);
  std::vector<WordView> found;
  if (narrow) {
    if (!ReadLetterFile(letter)) return false;
    for (std::size_t i = 0; i < count_; ++i)
      if (pairs_[i].english.starts_with(query)) found.push_back(pairs_[i]);
    if (found.empty()) {
      count_ = 0;
      return false;
    }
    SetResults(std::move(found), std::move(pairBytes_));
    return true;
  }
  if (!LoadLetterFile(letter)) return false;
  for (const WordView& v : letterTable_) {
    bool match = mode_ == Mode::Fuzzy ? v.english.starts_with(query) : v.english == query;
    if (match) found.push_back(v);
  }
  if (found.empty()) {
    count_ = 0;
    return false;
  }
  SetResults(std::move(found), {buffer_});
  return true;
}

bool WordLookup::FindChinese(std::string_view query) {
  ++lookups_;
  count_ = 0;
  if (query.empty()) return false;
  std::vector<WordView> collection;
  std::vector<Bytes> store;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::filesystem::path file = WordFilePath(wordFolder_, letter);
    if (file.empty()) continue;
    Bytes& buffer = FreeBuffer();
    ReadStatus st = ReadWordFileBytes(file, *buffer);
    if (st == ReadStatus::Missing) continue;
    if (st == ReadStatus::Error) return false;
    std::size_t before = collection.size();
    bool full = CollectMatchingLines(*buffer, query, collection, kChineseLimit);
    if (collection.size() > before) store.push_back(buffer);  // keep the bytes found
    if (full) break;
  }
  if (collection.empty()) return false;
  if (mode_ == Mode::Exact) {
    std::vector<WordView> passed;
    for (const WordView& v : collection) {
      if (!MatchMeaning(query, v.chinese)) continue;
      passed.push_back(v);
      if (passed.size() == kExactChineseLimit) break;
    }
    if (passed.empty()) return false;
    collection = std::move(passed);
  }
  SetResults(std::move(collection), std::move(store));
  return true;
}

bool WordLookup::RunLookup(std::string_view query) {
  if (query.empty()) return false;
  return IsAsciiLetter(query[0]) ? FindEnglish(query) : FindChinese(query);
}

void WordLookup::FreeResults() {
  pairs_.clear();
  pairs_.shrink_to_fit();
  pairBytes_.clear();
  count_ = 0;
}

}  // namespace lexdor
