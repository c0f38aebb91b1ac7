#include "lexdor/meaning.h"

namespace lexdor {
namespace {

constexpr unsigned char kSenseLead = 0xA2;
constexpr char kComma[] = "\xA3\xAC";    // "，"
constexpr char kPercent[] = "\xA3\xA5";  // "％"
constexpr char kCrLf2[] = "\r\n\r\n";

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length of the character at i: 2 for a lead byte with a byte after it.
std::size_t CharLen(std::string_view s, std::size_t i) {
  return (IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

bool IsDoubleAt(std::string_view s, std::size_t i, const char* pair) {
  return i + 1 < s.size() && s[i] == pair[0] && s[i + 1] == pair[1];
}

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool PieceHolds(std::string_view piece, std::string_view query) {
  if (piece == query) return true;
  std::size_t k = piece.find(query);
  if (k == std::string_view::npos) return false;
  std::size_t after = k + query.size();
  if (after >= piece.size() || piece[after] != '(') return false;
  return k == 0 || piece[k - 1] == ')';
}

}  // namespace

std::vector<std::size_t> SenseMarks(std::string_view s) {
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = CharLen(s, i);
    if (len == 2 && static_cast<unsigned char>(s[i]) == kSenseLead) marks.push_back(i);
    i += len;
  }
  return marks;
}

bool MatchMeaning(std::string_view query, std::string_view explanation) {
  std::string t(explanation);
  for (std::size_t i = 0; i < t.size();) {
    std::size_t len = CharLen(t, i);
    if (len == 2 && static_cast<unsigned char>(t[i]) == kSenseLead) {
      // Replaced in place: the text keeps its length.
      t[i] = i == 0 ? ' ' : kComma[0];
      t[i + 1] = i == 0 ? ' ' : kComma[1];
    } else if (t[i] == '=' || (len == 2 && IsDoubleAt(t, i, kPercent))) {
      std::size_t paren = t.find('(');
      if (paren < i) t.resize(paren);
      break;
    }
    i += len;
  }
  std::string s(TrimView(t));
  s += kComma;
  // Pieces end at every "，" past the first byte. Usually the appended "，"
  // ends the last piece and nothing follows it; when it is no cut (it stands
  // at the first byte, or a stray lead byte before it takes its first byte
  // as a trail byte), the last piece runs to the end of the text and is
  // tested as it is.
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = CharLen(s, i);
    if (i > 0 && len == 2 && IsDoubleAt(s, i, kComma)) {
      if (PieceHolds(TrimView(std::string_view(s).substr(pieceStart, i - pieceStart)), query))
        return true;
      pieceStart = i + 2;
    }
    i += len;
  }
  return pieceStart < s.size() && PieceHolds(TrimView(std::string_view(s).substr(pieceStart)), query);
}

std::string SplitTag(std::string_view s) {
  if (s.size() < 2 || s[0] != '(' || s[1] < 'A' || s[1] > 'Z') return std::string(s);
  std::size_t close = s.find(')', 1);
  if (close == std::string_view::npos) return std::string(s);
  // Characters are told apart by reading from the first byte.
  std::size_t p = s.size();
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = CharLen(s, i);
    if (len == 2 && i > close) {
      p = i;
      break;
    }
    i += len;
  }
  if (p > 0 && s[p - 1] == '(') --p;
  std::string out(s.substr(0, p));
  out += kCrLf2;
  out += "    ";
  out += s.substr(p);
  return out;
}

std::string LayoutMeaning(std::string_view explanation) {
  std::string_view t = TrimView(explanation);
  if (t.empty()) return std::string(explanation);
  std::vector<std::size_t> marks = SenseMarks(t);
  if (marks.empty()) return "  " + SplitTag(explanation);
  std::string out;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    std::size_t end = k + 1 < marks.size() ? marks[k + 1] : t.size();
    std::string_view sense = TrimView(t.substr(marks[k], end - marks[k]));
    // The mark keeps both its bytes even when its second byte is one that
    // trimming removes.
    out += "  ";
    out += t.substr(marks[k], 2);
    out += SplitTag(sense.size() > 2 ? sense.substr(2) : std::string_view());
    out += kCrLf2;
  }
  return out;
}

}  // namespace lexdor
