// The catalogue core: tree building from rows, the context-menu rule, the
// display-kind conversion, title.txt, the cursor hot spot, the cover choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "brevar/browser/catalog.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/text/text.h"

using namespace catalog;
namespace fs = std::filesystem;

namespace {

// Wraps a row list as a RowReader: the rows and the read position sit in shared_ptrs, so every
// copy of the returned std::function shares one cursor, and the views it hands out point into
// strings that are never changed or moved while the reader lives.
RowReader Rows(std::vector<TreeRow> rows) {
  auto data = std::make_shared<std::vector<TreeRow>>(std::move(rows));
  auto pos = std::make_shared<std::size_t>(0);
  return [data, pos](TreeRowView& r) {
    if (*pos >= data->size()) return false;
    const TreeRow& row = (*data)[(*pos)++];
    r = {row.ParentID, row.CID, row.CName, row.CFrame};
    return true;
  };
}

// The tree below a node as text: "CID(child child ...)".
std::string Shape(const NodeStore& s, int id) {
  // The root prints no name of its own, so a whole tree reads like "(a c)". A leaf prints no
  // parentheses, and a node with an empty CID prints nothing, as in "1((9) 1)".
  std::string out = id == NodeStore::kRoot ? std::string() : std::string(s.CID(id));
  const auto& ch = s.children(id);
  if (ch.empty()) return out;
  out += "(";
  for (std::size_t i = 0; i < ch.size(); ++i) {
    if (i) out += " ";
    out += Shape(s, ch[i]);
  }
  return out + ")";
}

// A single book node with CID "1" and key "1" takes the rows, and the count AddBookSubtree returns
// must equal the number of rows handed in.
std::string BookShape(std::vector<TreeRow> rows) {
  NodeStore s;
  const int book = s.Add(NodeStore::kRoot, {"1", "book", "0", "0"});
  const std::size_t n = rows.size();
  EXPECT_EQ(AddBookSubtree(s, book, "1", Rows(std::move(rows))), n);
  return Shape(s, book);
}

}  // namespace

TEST(CatalogueTree, BookSubtreeShapes) {
  struct Case {
    const char* what;
    std::vector<TreeRow> rows;  // already in ParentID, CID order
    const char* shape;
  };
  // Example for the loop case: row B names parent A, which has not been added yet, so B hangs
  // under the book. Row A then finds B, so the shape is "1(B(A))". The same rule puts row 21 of
  // the third case under the book, because its parent 3 only comes later.
  const std::vector<Case> cases = {
      {"chapters, sections and topics",
       {{"0", "101", "c1", ""}, {"0", "102", "c2", ""}, {"101", "10101", "s", ""},
        {"10101", "1010101", "t1", "3"}, {"10101", "1010102", "t2", "1"}, {"102", "10201", "s2", ""}},
       "1(101(10101(1010101 1010102)) 102(10201))"},
      {"unknown parents hang under the book",
       {{"0", "11", "", ""}, {"77", "12", "", ""}, {"77", "13", "", ""}},
       "1(11 12 13)"},
      {"a parent that comes later: the row hangs under the book, nothing lost",
       {{"0", "2", "", ""}, {"3", "21", "", ""}, {"x", "3", "", ""}},
       "1(2 21 3)"},
      {"a loop of ParentIDs",
       {{"A", "B", "", ""}, {"B", "A", "", ""}},
       "1(B(A))"},
      {"a row that is its own parent, then its children in the same run",
       {{"X", "X", "", ""}, {"X", "Y", "", ""}, {"X", "Z", "", ""}},
       "1(X(Y Z))"},
      {"duplicate CIDs: the first node recorded is the parent",
       {{"0", "5", "first", ""}, {"0", "5", "second", ""}, {"5", "51", "", ""}},
       "1(5(51) 5)"},
      {"empty names and identifiers",
       {{"", "", "", ""}, {"", "9", "", ""}, {"0", "1", "", ""}},
       "1((9) 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(BookShape(c.rows), c.shape) << c.what;
}

// The "9" entry and the empty-CID row both become top-level nodes with no subtree. openBook is
// never asked for them, even though the books map holds rows under key "97".
TEST(CatalogueTree, NodeRecordsAndTopLevelRules) {
  // vtree.DB: two books, the user root, a "9" entry whose table exists, and
  // a row with an empty CID.
  std::vector<TreeRow> top = {{"0", "1", "A", "0"}, {"0", "88", "U", ""}, {"0", "97", "F", "97"},
                              {"0", "", "E", ""}, {"0", "2", "B", "0"}};
  std::map<std::string, std::vector<TreeRow>> books = {
      {"1", {{"0", "101", "c", ""}, {"101", "10101", "t", "3"}}},
      {"88", {{"0", "13", "my class", ""}}},
      {"97", {{"0", "x", "never read", ""}}},
      {"2", {{"0", "201", "d", "0"}}}};
  std::vector<std::string> opened;
  auto pos = std::make_shared<std::size_t>(0);
  TreeSource src;
  src.nextTopRow = [&](TreeRow& r) {
    if (*pos >= top.size()) return false;
    r = top[(*pos)++];
    return true;
  };
  src.openBook = [&](const std::string& key) {
    opened.push_back(key);
    return Rows(books.at(key));
  };
  NodeStore s;
  BuildCatalogueTree(s, src);
  // The two spaces between 97 and 2 hold the top-level node whose CID is empty.
  EXPECT_EQ(Shape(s, NodeStore::kRoot), "(1(101(10101)) 88(13) 97  2(201))");
  EXPECT_EQ(opened, (std::vector<std::string>{"1", "88", "2"}));
  const auto& roots = s.children(NodeStore::kRoot);
  // Top-level nodes carry BookKey "0" and keep their own CFrame. Nodes read from a book carry that
  // book's key, as the "88" check below shows.
  const TTreeRec book = s.Rec(roots[0]);
  EXPECT_EQ(book.BookKey, "0");
  EXPECT_EQ(book.CFrame, "0");
  const TTreeRec topic = s.Rec(s.node(s.node(roots[0]).children[0]).children[0]);
  EXPECT_EQ(topic.CID, "10101");
  EXPECT_EQ(topic.CName, "t");
  EXPECT_EQ(topic.BookKey, "1");
  EXPECT_EQ(topic.CFrame, "3");
  EXPECT_EQ(s.BookKey(s.node(roots[1]).children[0]), "88");
}

// Errors come back in book order, one per failing book. Books 2 and 4 stay leaves, and the books
// after them are still built.
TEST(CatalogueTree, MissingBookStaysEmptyAndTheOthersAreBuilt) {
  std::vector<TreeRow> top = {{"0", "1", "A", ""}, {"0", "2", "B", ""}, {"0", "3", "C", ""},
                              {"0", "4", "D", ""}, {"0", "97", "E", "97"}};
  auto pos = std::make_shared<std::size_t>(0);
  TreeSource src;
  src.nextTopRow = [&](TreeRow& r) {
    if (*pos >= top.size()) return false;
    r = top[(*pos)++];
    return true;
  };
  src.openBook = [&](const std::string& key) -> RowReader {
    if (key == "2") throw std::runtime_error("Table does not exist: vt2");
    if (key == "4") throw std::runtime_error("Table is locked: vt4");
    // Each book that opens gives one row whose CID is its key followed by "1", so the shape shows
    // 11 and 31.
    return Rows({{"0", key + "1", "", ""}});
  };
  NodeStore s;
  EXPECT_EQ(BuildCatalogueTree(s, src),
            (std::vector<std::string>{"Table does not exist: vt2", "Table is locked: vt4"}));
  EXPECT_EQ(Shape(s, NodeStore::kRoot), "(1(11) 2 3(31) 4 97)");
}

// 100 chapters plus 100 × 999 topics make 100,000 rows. CountReachable also counts the book node,
// hence the +1. Each chapter's topics form one run with the same ParentID.
TEST(CatalogueTree, HundredThousandRowsAllPlaced) {
  std::vector<TreeRow> rows;
  for (int c = 0; c < 100; ++c) rows.push_back({"0", "c" + std::to_string(1000 + c), "", ""});
  for (int c = 0; c < 100; ++c)
    for (int t = 0; t < 999; ++t)
      rows.push_back({"c" + std::to_string(1000 + c), "t" + std::to_string(c * 1000 + t), "", "1"});
  NodeStore s;
  const int book = s.Add(NodeStore::kRoot, {"1", "", "0", ""});
  EXPECT_EQ(AddBookSubtree(s, book, "1", Rows(rows)), rows.size());
  EXPECT_EQ(s.CountReachable(), rows.size() + 1);
  EXPECT_EQ(s.children(book).size(), 100u);
  EXPECT_EQ(s.children(s.children(book)[42]).size(), 999u);
}

// Every node keeps its own texts while thousands of others are added after
// it, books alternate, and a name is longer than a text block.
TEST(CatalogueTree, NodeTextsStayWithTheirNodes) {
  NodeStore s;
  std::vector<TTreeRec> want;
  std::vector<std::string_view> firstViews;
  const std::string longName(100000, 'x');
  // Ids are handed out in order from 0. The first ten nodes go to the root and each later node i
  // goes under node i % 10, so node 3 gets 13, 23, …, 4993, which is 499 children. BookKey cycles
  // through "0", "12" and "", so consecutive nodes seldom share a key. Node 2500's 100,000-byte
  // name is larger than one 64 KiB text block.
  for (int i = 0; i < 5000; ++i) {
    TTreeRec r{"c" + std::to_string(i), i == 2500 ? longName : text::G("螺纹") + std::to_string(i),
               i % 3 == 0 ? "0" : (i % 2 ? "12" : ""), i % 7 ? std::to_string(i % 10) : ""};
    const int id = s.Add(i < 10 ? NodeStore::kRoot : i % 10, r);
    ASSERT_EQ(id, i);
    want.push_back(r);
    firstViews.push_back(s.CName(id));
  }
  for (int i = 0; i < 5000; ++i) {
    const TTreeRec got = s.Rec(i);
    EXPECT_EQ(got.CID, want[i].CID);
    EXPECT_EQ(got.CName, want[i].CName);
    EXPECT_EQ(got.BookKey, want[i].BookKey) << i;
    EXPECT_EQ(got.CFrame, want[i].CFrame);
    // Each view was taken right after its own Add, so it shows that the later 4999 adds moved no
    // text.
    EXPECT_EQ(firstViews[i], want[i].CName);  // a view taken at once is still good
  }
  EXPECT_EQ(s.children(3).size(), 499u);
  // Id 5000 equals size(), one past the last node, so node() throws std::out_of_range.
  EXPECT_THROW(s.node(5000), std::out_of_range);
  s.Clear();
  EXPECT_EQ(s.size(), 0u);
  // After Clear the ids start again at 0, and the new node's BookKey is its own, not the one
  // recorded before the Clear.
  EXPECT_EQ(s.Add(NodeStore::kRoot, {"1", "a", "0", ""}), 0);
  EXPECT_EQ(s.Rec(0).BookKey, "0");
}

// Removing b takes its child b1 with it. c's row drops from 2 to 1, so each row still matches its
// position among the root's children, and a keeps row 0.
TEST(CatalogueTree, RemoveKeepsSiblingPositions) {
  NodeStore s;
  const int a = s.Add(NodeStore::kRoot, {"a", "", "0", ""});
  const int b = s.Add(NodeStore::kRoot, {"b", "", "0", ""});
  const int c = s.Add(NodeStore::kRoot, {"c", "", "0", ""});
  s.Add(b, {"b1", "", "0", ""});
  s.Remove(b);
  s.Remove(b);  // a second removal changes nothing
  EXPECT_EQ(Shape(s, NodeStore::kRoot), "(a c)");
  EXPECT_EQ(s.node(c).row, 1);
  EXPECT_EQ(s.node(a).row, 0);
}

// In book 88, a node whose CFrame is empty or only spaces enables adding and class deletion, while
// a node with CFrame "3" enables only data deletion. The top-level node 88 (key "0") enables
// adding only. CID 88 in another book, a top-level book and a chapter of book 1 enable nothing.
TEST(CatalogueRules, PopupMenuEnableTable) {
  struct Case {
    TTreeRec rec;
    bool add, delClass, delData;
  };
  const std::vector<Case> cases = {
      {{"13", "my class", "88", ""}, true, true, false},
      {{"13", "my class", "88", "  "}, true, true, false},
      {{"9900000001", "my data", "88", "3"}, false, false, true},
      {{"88", "user root", "0", ""}, true, false, false},
      {{"88", "other book's 88", "5", ""}, false, false, false},
      {{"1", "a book", "0", "0"}, false, false, false},
      {{"101", "a chapter", "1", ""}, false, false, false},
  };
  for (const Case& c : cases) {
    const PopupEnable e = PopupMenuFor(&c.rec);
    EXPECT_EQ(e.addClass, c.add) << c.rec.CName;
    EXPECT_EQ(e.addData, c.add) << c.rec.CName;
    EXPECT_EQ(e.deleteClass, c.delClass) << c.rec.CName;
    EXPECT_EQ(e.deleteData, c.delData) << c.rec.CName;
    EXPECT_TRUE(e.bookmark);
  }
  // With no selection nothing but the bookmark entry is enabled.
  const PopupEnable none = PopupMenuFor(nullptr);
  EXPECT_FALSE(none.addClass || none.deleteClass || none.deleteData);
  EXPECT_TRUE(none.bookmark);
}

TEST(CatalogueRules, DisplayKind) {
  EXPECT_EQ(DisplayKind("0"), 0);
  EXPECT_EQ(DisplayKind("3"), 3);
  EXPECT_EQ(DisplayKind("89"), 89);
  EXPECT_EQ(DisplayKind(" 6"), 6);
  EXPECT_EQ(DisplayKind("-1"), -1);
  // A leading space and a minus sign are accepted. Trailing text, a decimal point, a doubled sign
  // and 99999999999, which does not fit an int, all throw.
  for (const char* bad : {"", "abc", "3a", "1.5", "99999999999", "--1"})
    EXPECT_THROW(DisplayKind(bad), std::invalid_argument) << bad;
  // The message quotes the text exactly as it was given.
  try {
    DisplayKind("x1");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

TEST(CatalogueRules, TitleFile) {
  struct Case {
    std::string bytes;
    std::optional<std::string> caption;
    std::string sw;
    bool menu;
  };
  // Only a second line that is exactly "0" shows the design menu. Both "\r\n" and "\n" end a line
  // and spaces are kept. An empty file has no caption, but "\r\n0" gives an empty one.
  const std::vector<Case> cases = {
      {"Handbook\r\n0\r\n", "Handbook", "0", true},
      {"Handbook\n0", "Handbook", "0", true},
      {"Handbook\r\n 0\r\n", "Handbook", " 0", false},
      {"Handbook\r\n0 \r\n", "Handbook", "0 ", false},
      {" Handbook \r\n1\r\n", " Handbook ", "1", false},
      {"Handbook\r\n", "Handbook", "", false},
      {"Handbook", "Handbook", "", false},
      {"\r\n0", "", "0", true},
      {"", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    const TitleFile t = ParseTitleFile(c.bytes);
    EXPECT_EQ(t.caption, c.caption) << c.bytes;
    EXPECT_EQ(t.designSwitch, c.sw) << c.bytes;
    EXPECT_EQ(t.ShowsDesignMenu(), c.menu) << c.bytes;
  }
}

TEST(CatalogueRules, CursorHotSpot) {
  // The cursor file is a 6-byte header, whose type at offset 2 is 2 and entry count at offset 4 is
  // 1, followed by one 16-byte entry whose hot spot x and y are little-endian 16-bit words at
  // offsets 10 and 12.
  std::string cur(6 + 16, '\0');
  cur[2] = 2;
  cur[4] = 1;
  cur[10] = 15;
  cur[12] = 7;
  cur[13] = 1;
  auto h = CursorHotSpot(cur);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->x, 15);
  // y is 7 + 1 × 256 = 263.
  EXPECT_EQ(h->y, 263);
  std::string icon = cur;
  // Type 1 marks an icon file, so there is no hot spot.
  icon[2] = 1;
  EXPECT_FALSE(CursorHotSpot(icon));
  std::string none = cur;
  none[4] = 0;
  EXPECT_FALSE(CursorHotSpot(none));
  // 21 bytes is one short of the header plus one entry.
  EXPECT_FALSE(CursorHotSpot(cur.substr(0, 21)));
  EXPECT_FALSE(CursorHotSpot(""));
}

TEST(CatalogueRules, CoverPictureChoice) {
  const testsupport::TempFolder folder("cover_test");
  const fs::path app = folder.path();
  fs::create_directories(app / "Cover");
  for (const char* f : {"C00.bmp", "C01.bmp", "steel.bmp"}) std::ofstream(app / "Cover" / f) << "x";
  std::map<std::string, std::optional<std::string>> vtree = {
      {"1", std::string(" C01 ")}, {"2", std::nullopt}, {"3", std::string("nofile")}};
  auto lookup = [&](const std::string& key) -> std::optional<std::string> {
    auto it = vtree.find(key);
    return it == vtree.end() ? std::nullopt : it->second;
  };
  struct Case {
    const char* table;
    const char* key;
    const char* file;
    const char* tableAfter;
  };
  // A non-empty table name is trimmed only for the lookup, and TopicTable keeps its spaces. The
  // padded " STEEL " still finds steel.bmp. A blank table takes key 1's trimmed " C01 " as "C01".
  // Key 3 sets TopicTable to "nofile" even though the picture falls back to C00. A name containing
  // ".." falls back as well.
  const std::vector<Case> cases = {
      {"steel", "1", "steel.bmp", "steel"},
      {" STEEL ", "1", "steel.bmp", " STEEL "},
      {"missing", "1", "C00.bmp", "missing"},
      {"", "1", "C01.bmp", "C01"},
      {"  ", "1", "C01.bmp", "C01"},
      {"", "2", "C00.bmp", ""},
      {"", "3", "C00.bmp", "nofile"},
      {"", "", "C00.bmp", ""},
      {"../Cover/C01", "1", "C00.bmp", "../Cover/C01"},
  };
  for (const Case& c : cases) {
    TopicState st;
    st.TopicTable = c.table;
    st.TopicKey = c.key;
    EXPECT_EQ(CoverPicture(app, st, lookup).filename(), c.file) << c.table << "/" << c.key;
    EXPECT_EQ(st.TopicTable, c.tableAfter) << c.table << "/" << c.key;
  }
}

// A record without COrder sets TopicKeyColumns back to 0, and one without Cimage empties
// TopicPicture. The second fill shows that both are taken when present.
TEST(CatalogueRules, TopicFromRecord) {
  TopicState st;
  EXPECT_EQ(st.TopicTitle, text::G("欢迎使用"));
  st.TopicKeyColumns = 5;
  CatalogueRecord r;
  r.CName = "name";
  r.Ctable = "gbt700";
  FillTopicFromRecord(st, r);
  EXPECT_EQ(st.TopicTable, "gbt700");
  EXPECT_EQ(st.TopicPicture, "");
  EXPECT_EQ(st.TopicKeyColumns, 0);
  EXPECT_EQ(st.TopicTitle, "name");
  r.COrder = 2;
  r.Cimage = "pic";
  FillTopicFromRecord(st, r);
  EXPECT_EQ(st.TopicKeyColumns, 2);
  EXPECT_EQ(st.TopicPicture, "pic");
}
