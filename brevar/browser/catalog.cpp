/*
 * Builds and serves the catalogue tree. NodeStore keeps nodes in fixed-size chunks and packs each
 * node's CID, name and frame into shared text blocks, so node addresses and texts stay put as the
 * store grows. BuildCatalogueTree adds each top row as a root node and, for books whose CID does
 * not start with '9', reads that book's rows through AddBookSubtree. AddBookSubtree uses a
 * CidIndex to hang each row under the first node added with its ParentID. The rest are small rules
 * the browser uses: popup menu enabling, topic fields, display-kind parsing, the title file, a
 * cursor's hot spot and the cover picture.
 */
#include "brevar/browser/catalog.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace catalog {

int NodeStore::Add(int parent, std::string_view cid, std::string_view name, std::string_view bookKey,
                   std::string_view frame) {
  // This reference stays valid across the chunk push below, because nodes live in separately
  // allocated arrays and only the vector of chunk pointers grows.
  std::vector<int>& siblings = parent == kRoot ? roots_ : Ref(parent).children;
  if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Node[]>(kChunk));
  const int id = static_cast<int>(size_);
  Node& n = At(size_);
  // The three texts sit back to back in one allocation: CID at text, name at text+cidLen, frame
  // after that.
  char* t = TextRoom(cid.size() + name.size() + frame.size());
  n.text = t;
  if (!cid.empty()) std::memcpy(t, cid.data(), cid.size());
  if (!name.empty()) std::memcpy(t + cid.size(), name.data(), name.size());
  if (!frame.empty()) std::memcpy(t + cid.size() + name.size(), frame.data(), frame.size());
  n.cidLen = static_cast<std::uint32_t>(cid.size());
  n.nameLen = static_cast<std::uint32_t>(name.size());
  n.frameLen = static_cast<std::uint32_t>(frame.size());
  // The book key is copied only when it differs from the previous node's, so a run of nodes from
  // one book shares one copy.
  if (bookKey != lastBook_) {
    char* k = TextRoom(bookKey.size());
    if (!bookKey.empty()) std::memcpy(k, bookKey.data(), bookKey.size());
    lastBook_ = std::string_view(k, bookKey.size());
  }
  n.book = lastBook_.data();
  n.bookLen = static_cast<std::uint32_t>(lastBook_.size());
  n.parent = parent;
  // The node's index among its siblings, which lets Remove find it without a search.
  n.row = static_cast<int>(siblings.size());
  siblings.push_back(id);
  ++size_;
  return id;
}

// Bump allocation: when a new block is needed, whatever is left of the current one is abandoned,
// and blocks are never freed before Clear.
char* NodeStore::TextRoom(std::size_t n) {
  if (n > textLeft_) {
    // A text longer than a block gets a block of its own.
    const std::size_t size = std::max(n, kTextBlock);
    texts_.push_back(std::make_unique_for_overwrite<char[]>(size));
    textNext_ = texts_.back().get();
    textLeft_ = size;
  }
  char* p = textNext_;
  textNext_ += n;
  textLeft_ -= n;
  return p;
}

TTreeRec NodeStore::Rec(int id) const {
  return {std::string(CID(id)), std::string(CName(id)), std::string(BookKey(id)), std::string(CFrame(id))};
}

void NodeStore::Outside(int id) {
  throw std::out_of_range("catalogue node " + std::to_string(id) + " does not exist");
}

// Remove only detaches the node from its parent's list; the node and its subtree stay in the
// store, unreachable, and ids are not reused. Later siblings are renumbered: for siblings [4,7,9],
// removing 7 leaves [4,9] with 9's row set to 1.
void NodeStore::Remove(int id) {
  const Node& n = node(id);
  std::vector<int>& siblings = n.parent == kRoot ? roots_ : Ref(n.parent).children;
  const auto pos = static_cast<std::size_t>(n.row);
  // This check makes a second Remove of the same id a no-op.
  if (pos >= siblings.size() || siblings[pos] != id) return;  // already removed
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(pos));
  for (std::size_t i = pos; i < siblings.size(); ++i) At(static_cast<std::size_t>(siblings[i])).row = static_cast<int>(i);
}

void NodeStore::Clear() {
  chunks_.clear();
  size_ = 0;
  roots_.clear();
  texts_.clear();
  textNext_ = nullptr;
  textLeft_ = 0;
  lastBook_ = {};
}

const std::vector<int>& NodeStore::children(int parent) const {
  return parent == kRoot ? roots_ : node(parent).children;
}

// Nodes cut off by Remove are not counted, because the walk starts from the roots.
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

namespace {

// CID -> the first node added for that CID, over the nodes of one book.
// Open addressing on node ids; a slot's key is its node's own CID text,
// which stays where it is while the store grows.
class CidIndex {
 public:
  // The capacity is a power of two so that Mask works, and at least twice the expected count. For
  // example, 100 expected rows give 64→128→256 slots.
  CidIndex(const NodeStore& store, std::size_t expected) : store_(store) {
    std::size_t cap = 64;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, Slot{});
  }

  // The node recorded for cid, or -1.
  int Find(std::string_view cid) const {
    // Linear probing: an empty slot ends the search, and the stored hash is compared before the
    // CID text.
    const std::size_t h = Hash(cid);
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      const Slot& s = slots_[i];
      if (s.id < 0) return -1;
      if (s.hash == static_cast<std::uint32_t>(h) && store_.CID(s.id) == cid) return s.id;
    }
  }

  // Records node id under its CID unless that CID is recorded already.
  void AddFirst(int id) {
    // Doubling keeps the table at most half full, so probing always reaches an empty slot.
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const std::string_view cid = store_.CID(id);
    const std::size_t h = Hash(cid);
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      Slot& s = slots_[i];
      if (s.id < 0) {
        s = Slot{static_cast<std::uint32_t>(h), id};
        ++used_;
        return;
      }
      if (s.hash == static_cast<std::uint32_t>(h) && store_.CID(s.id) == cid) return;
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    int id = -1;
  };
  static std::size_t Hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  std::size_t Mask() const { return slots_.size() - 1; }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      std::size_t i = Hash(store_.CID(s.id)) & Mask();
      while (slots_[i].id >= 0) i = (i + 1) & Mask();
      slots_[i] = s;
    }
  }

  const NodeStore& store_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace

std::size_t AddBookSubtree(NodeStore& store, int bookNode, const std::string& key,
                           const RowReader& next, std::size_t expectedRows) {
  CidIndex added(store, expectedRows);
  if (expectedRows) store.Reserve(store.size() + expectedRows);
  std::size_t count = 0;
  TreeRowView row;
  std::string parentId;
  bool have = next(row);
  // Rows arrive in ParentID,CID order. A row whose ParentID matches no node added so far,
  // including a parent row that sorts later, goes directly under the book node. Because AddFirst
  // keeps the first node per CID, a repeated CID never becomes a parent a second time.
  while (have) {
    // A run of rows with one ParentID shares the parent found for its first row.
    const int found = added.Find(row.ParentID);
    const int parent = found < 0 ? bookNode : found;
    parentId = row.ParentID;
    do {
      added.AddFirst(store.Add(parent, row.CID, row.CName, key, row.CFrame));
      ++count;
      have = next(row);
    } while (have && found >= 0 && row.ParentID == parentId);
  }
  return count;
}

std::vector<std::string> BuildCatalogueTree(NodeStore& store, const TreeSource& source) {
  std::vector<std::string> bookErrors;
  TreeRow top;
  while (source.nextTopRow(top)) {
    const int book = store.Add(NodeStore::kRoot, top.CID, top.CName, top.ParentID, top.CFrame);
    // A top row with an empty CID or a CID starting with '9' keeps its node but gets no subtree.
    if (!top.CID.empty() && top.CID[0] != '9') {
      // One book that cannot be read hides only itself: the later books and
      // the companion programs' entries still come.
      try {
        RowReader rows = source.openBook(top.CID);
        AddBookSubtree(store, book, top.CID, rows, source.bookRows ? source.bookRows() : 0);
      } catch (const std::exception& ex) {
        // Each unreadable book adds its own message to the list returned.
        bookErrors.emplace_back(ex.what());
      }
    }
  }
  return bookErrors;
}

std::string BookQuery(const std::string& key) {
  // The key is joined into the query text as given.
  return "select ParentID,CID,CName,Cframe from vt" + key + " order by parentID,CID";
}

std::string TableForKey(const std::string& bookKey) {
  // Key "0" names the main tree table; every other key names vt<key>.db.
  return bookKey == "0" ? std::string("vtree.db") : "vt" + bookKey + ".db";
}

PopupEnable PopupMenuFor(const TTreeRec* sel) {
  PopupEnable e;
  if (!sel) return e;
  // Inside book "88", a blank CFrame marks a class: classes allow adding and deleting a class,
  // while data nodes allow only "delete data". The user root (CID "88" in book "0") allows adding
  // only.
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
  // A missing table or picture leaves the previous value, while key columns fall back to 0 and the
  // title to empty.
  if (rec.Ctable) state.TopicTable = *rec.Ctable;
  if (rec.Cimage) state.TopicPicture = *rec.Cimage;
  state.TopicKeyColumns = rec.COrder ? *rec.COrder : 0;
  state.TopicTitle = rec.CName.value_or(std::string());
}

// For example, " +4 " gives 4 and "-3" gives -3. An empty string, a lone "+", trailing characters
// such as "4a", or a value outside the int range all throw.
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
  // Only the first two lines are kept. For example, "A\r\nB\rC" gives caption "A" and design
  // switch "B".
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
  // When the topic has no table name, the book's cover name is looked up by TopicKey and stored
  // back into state.TopicTable.
  std::string name = text::Trim(state.TopicTable);
  if (name.empty()) {
    if (auto c = bookCover(state.TopicKey)) {
      name = text::Trim(*c);
      state.TopicTable = name;
    }
  }
  const std::filesystem::path cover = files::Resolve(appFolder, "Cover");
  const std::filesystem::path fallback = files::Resolve(cover, "C00.bmp");
  // A name that fails IsSafeName, or that has no matching regular file, falls back to
  // Cover\C00.bmp.
  if (name.empty() || !files::IsSafeName(name)) return fallback;
  const std::filesystem::path p = files::ResolveGbk(cover, name + ".bmp");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return fallback;
  return p;
}

}  // namespace catalog
