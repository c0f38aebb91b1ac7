#include "lookup.h"

#include "meaning.h"

namespace lexdor {

bool WordLookup::LoadLetterFile(char letter) {
  letterTable_.clear();
  std::filesystem::path file = WordFilePath(wordFolder_, letter);
  if (file.empty()) return false;
  if (ReadWordFileBytes(file, buffer_) != ReadStatus::Ok) return false;
  ParseWordFile(buffer_, letterTable_);
  return true;
}

bool WordLookup::FindEnglish(std::string_view query) {
  ++lookups_;
  if (query.empty() || !IsAsciiLetter(query[0])) return false;
  char letter = query[0] >= 'a' ? static_cast<char>(query[0] - 'a' + 'A') : query[0];
  if (!LoadLetterFile(letter)) return false;

  std::vector<WordPair> found;
  if (mode_ == Mode::Fuzzy) {
    // While the user types on, only the previous results can still match.
    bool narrow = !lastQuery_.empty() && query.starts_with(lastQuery_);
    const std::vector<WordPair>& candidates = narrow ? pairs_ : letterTable_;
    std::size_t n = narrow ? count_ : candidates.size();
    for (std::size_t i = 0; i < n; ++i)
      if (std::string_view(candidates[i].english).starts_with(query)) found.push_back(candidates[i]);
  } else {
    for (const WordPair& p : letterTable_)
      if (p.english == query) found.push_back(p);
  }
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
  count_ = 0;
  if (query.empty()) return false;
  std::vector<WordPair> collection;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::filesystem::path file = WordFilePath(wordFolder_, letter);
    if (file.empty()) continue;
    ReadStatus st = ReadWordFileBytes(file, buffer_);
    if (st == ReadStatus::Missing) continue;
    if (st == ReadStatus::Error) return false;
    if (CollectMatchingLines(buffer_, query, collection, kChineseLimit)) break;
  }
  if (collection.empty()) return false;
  if (mode_ == Mode::Exact) {
    std::vector<WordPair> passed;
    for (WordPair& p : collection) {
      if (!MatchMeaning(query, p.chinese)) continue;
      passed.push_back(std::move(p));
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
  return IsAsciiLetter(query[0]) ? FindEnglish(query) : FindChinese(query);
}

void WordLookup::FreeResults() {
  pairs_.clear();
  pairs_.shrink_to_fit();
  count_ = 0;
}

}  // namespace lexdor
