// Builds the dictionary's word files from the readable vocabulary: one line
// per entry in UTF-8, "English term<TAB>Chinese explanation". Writes
// <out>/A.txt to <out>/Z.txt in GBK with CR LF line ends, the entries of
// each initial letter (either case) sorted by the bytes of the English term
// so that entries sharing a beginning stand together.
//
//   lexdor_wordfiles VOCABULARY.tsv OUTPUT-FOLDER
//
// Stops with a message naming the line when an entry is malformed or does
// not encode to GBK; nothing is written then.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

struct Entry {
  std::string english;  // GBK (ASCII)
  std::string chinese;  // GBK
};

std::string ToGbkStrict(const std::string& utf8, int lineNo) {
  std::string gbk = text::Utf8ToGbk(utf8);
  if (text::GbkToUtf8(gbk) != utf8)
    throw std::runtime_error("line " + std::to_string(lineNo) + ": \"" + utf8 +
                             "\" does not encode to GBK");
  return gbk;
}

int Run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lexdor_wordfiles VOCABULARY.tsv OUTPUT-FOLDER\n");
    return 2;
  }
  std::string source = files::ReadFile(argv[1]);
  std::array<std::vector<Entry>, 26> letters;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t end = source.find('\n', pos);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::Trim(line).empty()) continue;
    auto fail = [&](const std::string& why) {
      throw std::runtime_error("line " + std::to_string(lineNo) + ": " + why);
    };
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos)
      fail("expected the English term, one TAB and the Chinese explanation");
    std::string english = text::Trim(line.substr(0, tab));
    std::string chinese = text::Trim(line.substr(tab + 1));
    if (english.empty() || chinese.empty()) fail("empty term or explanation");
    if (line.find("&&") != std::string::npos) fail("\"&&\" separates term and explanation in the word files");
    char first = english[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
      fail("the English term must begin with an ASCII letter");
    for (unsigned char c : english)
      if (c >= 0x80) fail("the English term must be ASCII");
    int letter = (first >= 'a' ? first - 'a' : first - 'A');
    letters[letter].push_back({english, ToGbkStrict(chinese, lineNo)});
  }

  std::vector<std::pair<std::filesystem::path, std::string>> outputs;
  for (int l = 0; l < 26; ++l) {
    auto& list = letters[l];
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.english < b.english; });
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i].english == list[i - 1].english)
        throw std::runtime_error("the term \"" + list[i].english + "\" appears twice");
    if (list.size() > 10000)
      std::fprintf(stderr, "lexdor_wordfiles: note: letter %c has %zu entries\n", 'A' + l, list.size());
    std::string out;
    for (const Entry& e : list) {
      out += e.english;
      out += "&&";
      out += e.chinese;
      out += "\r\n";
    }
    outputs.emplace_back(std::filesystem::path(argv[2]) / (std::string(1, char('A' + l)) + ".txt"),
                         std::move(out));
  }
  if (!files::EnsureFolder(argv[2])) throw std::runtime_error(std::string("cannot create ") + argv[2]);
  for (const auto& [path, data] : outputs) files::WriteFileAtomic(path, data);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lexdor_wordfiles: %s\n", e.what());
    return 1;
  }
}
