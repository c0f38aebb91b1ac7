// Reads arbitrary bytes as a dictionary word file and runs the meaning test
// and the layout over every explanation in it. The first byte chooses how
// many of the following bytes form the query; the rest is the file.
// Besides surviving any input, the buffer search of the Chinese lookup must
// agree with a plain line-by-line test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lexdor/meaning.h"
#include "lexdor/wordfile.h"

namespace {

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t qlen = std::min<std::size_t>(static_cast<unsigned char>(all[0]) % 17, size - 1);
  std::string_view query = all.substr(1, qlen);
  std::string_view file = all.substr(1 + qlen);

  std::vector<lexdor::WordPair> entries;
  lexdor::ParseWordFile(file, entries);
  for (const auto& e : entries) {
    lexdor::MatchMeaning(query, e.chinese);
    std::string layout = lexdor::LayoutMeaning(e.chinese);
    if (layout.size() > 8 * e.chinese.size() + 8) std::abort();
    lexdor::SplitTag(e.chinese);
    if (e.english.size() && e.english.starts_with(query)) (void)e.english.compare(query);
  }
  lexdor::MatchMeaning(query, file);
  lexdor::LayoutMeaning(file);
  lexdor::SplitTag(file);

  // The collection must hold exactly the lines a plain scan finds.
  std::vector<lexdor::WordView> collected;
  lexdor::CollectMatchingLines(file, query, collected, 1u << 20);
  std::vector<lexdor::WordView> expected;
  lexdor::ForEachLine(file, [&](std::string_view line) {
    if (TrimView(line).find(query) != std::string_view::npos) expected.push_back(lexdor::ParseWordLineView(line));
  });
  if (collected != expected) std::abort();
  return 0;
}
