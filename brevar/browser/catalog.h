// The catalogue as the browser holds it: a store of tree nodes, each with
// its node record, built from the rows of vtree.DB and of every book's
// catalogue table. Pure data and rules, no windows: the tree view's model
// reads this store, and the main window's handlers call the rules below.
#pragma once

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace catalog {

// The four texts carried by every tree node (GBK).
struct TTreeRec {
  std::string CID;
  std::string CName;
  std::string BookKey;  // "0": the node's row is in vtree.DB, else vt<BookKey>.db
  std::string CFrame;   // display kind as text, empty when null
};

// One row as the tree builder reads it. A null field reads as empty text.
struct TreeRow {
  std::string ParentID;
  std::string CID;
  std::string CName;
  std::string CFrame;
};

// A book row handed out without copies; the texts stay valid until the
// reader is called again.
struct TreeRowView {
  std::string_view ParentID;
  std::string_view CID;
  std::string_view CName;
  std::string_view CFrame;
};

// A full catalogue record as a table cursor holds it; absent fields and
// nulls are empty optionals.
struct CatalogueRecord {
  std::optional<std::string> CID, ParentID, CName, CFrame, Ctable, CMemo, Cimage, EPath, IPID;
  std::optional<int> COrder;
};

// The tree's nodes. Node ids are stable indexes; id -1 stands for the
// invisible root above the top-level nodes. A node's four texts are kept in
// the store's own text blocks (the nodes of one book share their BookKey),
// and nodes live in fixed-size chunks, so adding a node never moves another
// node or a text: the views handed out stay valid until Clear.
class NodeStore {
 public:
  static constexpr int kRoot = -1;

  struct Node {
    int parent = kRoot;
    int row = 0;  // position among the parent's children
    std::vector<int> children;

   private:
    friend class NodeStore;
    const char* text = nullptr;  // CID, CName and CFrame, one after the other
    const char* book = nullptr;  // BookKey
    std::uint32_t cidLen = 0, nameLen = 0, frameLen = 0, bookLen = 0;
  };

  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  // Appends a node as the last child of parent and returns its id.
  int Add(int parent, const TTreeRec& rec) { return Add(parent, rec.CID, rec.CName, rec.BookKey, rec.CFrame); }
  int Add(int parent, std::string_view cid, std::string_view name, std::string_view bookKey,
          std::string_view frame);
  // Removes a node and its whole subtree from its parent's children. Ids of
  // removed nodes stay allocated but are no longer reachable.
  void Remove(int id);
  void Clear();
  // Makes room for n nodes in the chunk table (the chunks themselves are
  // allocated as they fill).
  void Reserve(std::size_t n) { chunks_.reserve((n + kChunk - 1) / kChunk); }

  const Node& node(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= size_) Outside(id);
    return At(static_cast<std::size_t>(id));
  }
  // The node's record texts (GBK).
  std::string_view CID(int id) const { const Node& n = node(id); return {n.text, n.cidLen}; }
  std::string_view CName(int id) const { const Node& n = node(id); return {n.text + n.cidLen, n.nameLen}; }
  std::string_view CFrame(int id) const {
    const Node& n = node(id);
    return {n.text + n.cidLen + n.nameLen, n.frameLen};
  }
  std::string_view BookKey(int id) const { const Node& n = node(id); return {n.book, n.bookLen}; }
  // A copy of the node's record.
  TTreeRec Rec(int id) const;

  const std::vector<int>& children(int parent) const;
  std::size_t size() const { return size_; }
  // Number of nodes reachable from the root.
  std::size_t CountReachable() const;

 private:
  static constexpr std::size_t kChunk = 1024;
  static constexpr std::size_t kTextBlock = 64 * 1024;
  Node& At(std::size_t id) const { return chunks_[id / kChunk][id % kChunk]; }
  Node& Ref(int id) { return const_cast<Node&>(node(id)); }
  [[noreturn]] static void Outside(int id);
  // Room for n bytes of text that never moves.
  char* TextRoom(std::size_t n);

  std::vector<std::unique_ptr<Node[]>> chunks_;
  std::size_t size_ = 0;
  std::vector<int> roots_;
  std::vector<std::unique_ptr<char[]>> texts_;
  char* textNext_ = nullptr;
  std::size_t textLeft_ = 0;
  std::string_view lastBook_;  // BookKey of the node added last, in the text blocks
};

// Hands out the next row of a book's catalogue query; false at the end.
using RowReader = std::function<bool(TreeRowView&)>;

// Adds all rows of one book under its book node. The rows come ordered by
// ParentID then CID; a row's parent is the first node added so far whose
// CID equals its ParentID, and a run of consecutive rows with one ParentID
// shares that parent without another lookup. A row whose parent has not
// been met hangs directly under the book node. Returns the rows added.
// expectedRows, when known, sizes the lookup and the store in advance.
std::size_t AddBookSubtree(NodeStore& store, int bookNode, const std::string& key,
                           const RowReader& next, std::size_t expectedRows = 0);

// Supplies the top-level rows (vtree.DB in table order) and opens the row
// reader of one book's catalogue table by key. Opening a missing table
// throws; that book's node then stays empty and the build goes on.
struct TreeSource {
  std::function<bool(TreeRow&)> nextTopRow;
  std::function<RowReader(const std::string& key)> openBook;
  // Optional: the number of rows of the book opened last.
  std::function<std::size_t()> bookRows;
};

// Fills the store: one top-level node per row of vtree.DB, each book's
// subtree under it. A top-level row whose CID is empty or begins with "9"
// gets no subtree. A book whose table cannot be read (missing, locked,
// damaged) keeps the nodes read from it so far, usually none, and the
// build goes on with the next row; the books' errors are returned in
// order, one per book. Errors of vtree.DB itself propagate.
std::vector<std::string> BuildCatalogueTree(NodeStore& store, const TreeSource& source);

// The statement the builder runs for one book.
std::string BookQuery(const std::string& key);

// Table that holds a node's own row: "vtree.db" for key "0", else vt<key>.db.
std::string TableForKey(const std::string& bookKey);

// Which entries of the navigator's context menu are enabled for a node.
struct PopupEnable {
  bool addClass = false;    // "增加新分类"
  bool addData = false;     // "添加新数据"
  bool deleteClass = false; // "删除分类节点"
  bool deleteData = false;  // "删除数据节点"
  bool bookmark = true;     // "加入书签"
};
PopupEnable PopupMenuFor(const TTreeRec* selected);

// The topic the main window is showing or about to show.
struct TopicState {
  std::string TopicKey;
  std::string TopicTable;
  std::string TopicPicture;
  std::string TopicTitle;  // starts as "欢迎使用"
  std::string TopicProgramPath;
  int TopicKeyColumns = 0;
  bool DataTableShown = false;
  bool WebPageShown = false;
  TopicState();
};

// Fills the topic state from a located catalogue record, as a tree click
// does after setting TopicKey (Ctable, Cimage, COrder, CName).
void FillTopicFromRecord(TopicState& state, const CatalogueRecord& rec);

// The cover page's picture. The cover name is TopicTable trimmed; when that
// is empty, bookCover(TopicKey) gives the Ctable of the vtree.DB row whose
// CID equals the key ignoring case (nullopt when there is no such row or
// its Ctable is null), trimmed, and TopicTable takes it. The picture is
// Cover\<name>.bmp, or Cover\C00.bmp when the name is empty, unsafe or its
// file is missing.
std::filesystem::path CoverPicture(
    const std::filesystem::path& appFolder, TopicState& state,
    const std::function<std::optional<std::string>(const std::string& key)>& bookCover);

// Reads CFrame as a display kind; throws std::invalid_argument with the
// conversion message for text that is not a decimal integer.
int DisplayKind(std::string_view cframe);

// title.txt: line 1 the main window's caption, line 2 the design-menu
// switch. Lines are taken untrimmed (only the line break is removed).
struct TitleFile {
  std::optional<std::string> caption;  // absent for an empty file
  std::string designSwitch;            // empty when there is no second line
  bool ShowsDesignMenu() const { return designSwitch == "0"; }
};
TitleFile ParseTitleFile(std::string_view bytes);

// The hot spot stored in a Windows cursor file; nullopt when the bytes are
// not a cursor file.
struct HotSpot {
  int x = 0;
  int y = 0;
};
std::optional<HotSpot> CursorHotSpot(std::string_view bytes);

}  // namespace catalog
