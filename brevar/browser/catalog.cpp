#include "catalog.h"

#include <charconv>
#include <stdexcept>

#include "files/files.h"
#include "text/text.h"

namespace catalog {

int NodeStore::Add(int parent, TTreeRec rec) {
  const int id = static_cast<int>(nodes_.size());
  std::vector<int>& siblings =
      parent == kRoot ? roots_ : nodes_.at(static_cast<std::size_t>(parent)).children;
  const int row = static_cast<int>(siblings.size());
  siblings.push_back(id);
  Node& n = nodes_.emplace_back();
  n.rec = std::move(rec);
  n.parent = parent;
  n.row = row;
  return id;
}

void NodeStore::Remove(int id) {
  const Node& n = node(id);
  std::vector<int>& siblings =
      n.parent == kRoot ? roots_ : nodes_.at(static_cast<std::size_t>(n.parent)).children;
  const auto pos = static_cast<std::size_t>(n.row);
  if (pos >= siblings.size() || siblings[pos] != id) return;  // already removed
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(pos));
  for (std::size_t i = pos; i < siblings.size(); ++i)
    nodes_[static_cast<std::size_t>(siblings[i])].row = static_cast<int>(i);
}

void NodeStore::Clear() {
  nodes_.clear();
  roots_.clear();
}

const std::vector<int>& NodeStore::children(int parent) const {
  return parent == kRoot ? roots_ : node(parent).children;
}

std::size_t NodeStore::CountReachable() const {
  std::size_t count = 0;
  std::vector<int> stack(roots_.begin(), roots_.end());
  while (!stack.empty()) {
    const int id = stack.back();
    stack.pop_back();
    ++count;
    const auto& ch = node(id).children;
    stack.insert(stack.end(), ch.begin(), ch.end());
  }
  return count;
}

std::size_t AddBookSubtree(NodeStore& store, int bookNode, const std::string& key,
                           const RowReader& next, std::size_t expectedRows) {
  // CID -> node; emplace keeps the first node recorded for a CID.
  std::unordered_map<std::string, int> added;
  if (expectedRows) {
    added.reserve(expectedRows);
    store.Reserve(store.size() + expectedRows);
  }
  std::size_t count = 0;
  TreeRow row;
  bool have = next(row);
  while (have) {
    auto found = added.find(row.ParentID);
    if (found == added.end()) {
      const int id = store.Add(bookNode, {row.CID, std::move(row.CName), key, std::move(row.CFrame)});
      added.try_emplace(row.CID, id);
      ++count;
      have = next(row);
      continue;
    }
    const int parent = found->second;
    const std::string parentId = row.ParentID;
    do {
      const int id = store.Add(parent, {row.CID, std::move(row.CName), key, std::move(row.CFrame)});
      added.try_emplace(row.CID, id);
      ++count;
      have = next(row);
    } while (have && row.ParentID == parentId);
  }
  return count;
}

void BuildCatalogueTree(NodeStore& store, const TreeSource& source) {
  TreeRow top;
  while (source.nextTopRow(top)) {
    const int book = store.Add(NodeStore::kRoot, {top.CID, top.CName, top.ParentID, top.CFrame});
    if (!top.CID.empty() && top.CID[0] != '9') {
      RowReader rows = source.openBook(top.CID);
      AddBookSubtree(store, book, top.CID, rows, source.bookRows ? source.bookRows() : 0);
    }
  }
}

std::string BookQuery(const std::string& key) {
  return "select ParentID,CID,CName,Cframe from vt" + key + " order by parentID,CID";
}

std::string TableForKey(const std::string& bookKey) {
  return bookKey == "0" ? std::string("vtree.db") : "vt" + bookKey + ".db";
}

PopupEnable PopupMenuFor(const TTreeRec* sel) {
  PopupEnable e;
  if (!sel) return e;
  if (sel->BookKey == "88") {
    const bool userClass = text::Trim(sel->CFrame).empty();
    e.addClass = e.addData = userClass;
    e.deleteClass = userClass;
    e.deleteData = !userClass;
  } else if (sel->CID == "88" && sel->BookKey == "0") {
    e.addClass = e.addData = true;
  }
  return e;
}

TopicState::TopicState() : TopicTitle(text::G("欢迎使用")) {}

void FillTopicFromRecord(TopicState& state, const CatalogueRecord& rec) {
  if (rec.Ctable) state.TopicTable = *rec.Ctable;
  if (rec.Cimage) state.TopicPicture = *rec.Cimage;
  state.TopicKeyColumns = rec.COrder ? *rec.COrder : 0;
  state.TopicTitle = rec.CName.value_or(std::string());
}

int DisplayKind(std::string_view cframe) {
  // Decimal text with an optional sign; blanks around it are ignored.
  const std::string s = text::Trim(cframe);
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  int value = 0;
  auto [ptr, ec] = std::from_chars(b, e, value, 10);
  if (b == e || ec != std::errc() || ptr != e)
    throw std::invalid_argument("'" + text::GbkToUtf8(cframe) + "' is not a valid integer value");
  return value;
}

TitleFile ParseTitleFile(std::string_view bytes) {
  // Lines end with CR LF, LF or a lone CR.
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size() && lines.size() < 2) {
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n') ++j;
    lines.emplace_back(bytes.substr(i, j - i));
    if (j < bytes.size() && bytes[j] == '\r') ++j;
    if (j < bytes.size() && bytes[j] == '\n') ++j;
    i = j;
  }
  TitleFile t;
  if (!lines.empty()) t.caption = lines[0];
  if (lines.size() > 1) t.designSwitch = lines[1];
  return t;
}

std::optional<HotSpot> CursorHotSpot(std::string_view b) {
  // ICONDIR (reserved 0, type 2, count >= 1), then the first entry whose
  // bytes 4..7 are the hot spot's x and y, little-endian.
  if (b.size() < 6 + 16) return std::nullopt;
  auto u16 = [&](std::size_t off) {
    return static_cast<int>(static_cast<unsigned char>(b[off]) |
                            (static_cast<unsigned char>(b[off + 1]) << 8));
  };
  if (u16(0) != 0 || u16(2) != 2 || u16(4) < 1) return std::nullopt;
  return HotSpot{u16(6 + 4), u16(6 + 6)};
}

std::filesystem::path CoverPicture(
    const std::filesystem::path& appFolder, TopicState& state,
    const std::function<std::optional<std::string>(const std::string& key)>& bookCover) {
  std::string name = text::Trim(state.TopicTable);
  if (name.empty()) {
    if (auto c = bookCover(state.TopicKey)) {
      name = text::Trim(*c);
      state.TopicTable = name;
    }
  }
  const std::filesystem::path cover = files::Resolve(appFolder, "Cover");
  const std::filesystem::path fallback = files::Resolve(cover, "C00.bmp");
  if (name.empty() || !files::IsSafeName(name)) return fallback;
  const std::filesystem::path p = files::ResolveGbk(cover, name + ".bmp");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return fallback;
  return p;
}

}  // namespace catalog
