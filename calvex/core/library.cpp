/*
 * Loads the formula library table into memory and derives structure from it. ReadFormulaList
 * copies the first five columns of each row, and NumberGroups and NumberLevel turn a row's number
 * into a depth. BuildFormulaTree links the rows into a tree in one pass, using the newest node of
 * each level as the parent. LoadFormulaList opens the table through the single engine that
 * LibraryEngine returns. ComputeLayout and HelpPictureWidth are plain pixel arithmetic from window
 * and picture sizes.
 */
#include "calvex/core/library.h"

#include <cmath>

#include "platform/paradox/paradox.h"
#include "platform/text/text.h"

namespace calvex {

std::string LibraryTableName() { return text::G("工程.db"); }

const paradox::Engine& LibraryEngine() {
  // The derived type adds the password in its constructor, so the static engine is set up once, on
  // first call, before any caller receives it.
  struct WithLibraryPassword : paradox::Engine {
    WithLibraryPassword() { AddPassword(kLibraryPassword); }
  };
  static const WithLibraryPassword engine;
  return engine;
}

FormulaList ReadFormulaList(paradox::Cursor& t) {
  if (t.FieldCount() < 5)
    throw paradox::Error("公式库表“工程.db”的列数不足5列");
  FormulaList list;
  // Reserves 100 entries beyond the current row count for rows added later.
  list.entries.reserve(static_cast<std::size_t>(t.RecordCount()) + 100);
  for (t.First(); !t.Eof(); t.Next()) {
    jsnode n;
    std::string* cells[] = {&n.number, &n.name, &n.formula, &n.file, &n.fifth};
    for (int c = 0; c < 5; ++c) *cells[c] = t.Fields(c).AsString();
    list.entries.push_back(std::move(n));
  }
  // Rewinds so the caller finds the cursor on the first row.
  t.First();
  return list;
}

FormulaList LoadFormulaList(const std::filesystem::path& dataFolder) {
  paradox::Table t(LibraryEngine());
  t.Open(dataFolder, LibraryTableName());
  FormulaList list = ReadFormulaList(t);
  t.Close();
  return list;
}

std::vector<std::string> NumberGroups(std::string_view n) {
  std::vector<std::string> groups;
  // Always yields four entries, so NumberLevel can index groups 1 to 3. substr clamps its length,
  // so a trailing partial group such as "0" is kept as one character.
  for (std::size_t start : {0u, 3u, 6u, 9u}) {
    if (start >= n.size())
      groups.emplace_back();
    else
      groups.emplace_back(n.substr(start, 2));
  }
  return groups;
}

int NumberLevel(std::string_view number) {
  auto g = NumberGroups(number);
  if (g[1] == "00" && g[2] == "00" && g[3] == "00") return 1;
  if (g[2] == "00" && g[3] == "00") return 2;
  if (g[3] == "00") return 3;
  return 4;
}

FormulaTree BuildFormulaTree(const std::vector<jsnode>& rows) {
  FormulaTree tree;
  tree.nodes.resize(rows.size());
  // Index 0 is unused. last[level-1] is -1 until that level appears, which makes the row
  // top-level, and it is not reset when a shallower row appears.
  int last[5] = {-1, -1, -1, -1, -1};  // the last node of each level
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TreeNode& node = tree.nodes[i];
    const int level = NumberLevel(rows[i].number);
    const int parent = level > 1 ? last[level - 1] : -1;
    node.level = level;
    node.parent = parent;
    node.image = level == 1 ? 1 : level == 4 ? 2 : 0;
    if (parent >= 0) tree.nodes[parent].children.push_back(static_cast<int>(i));
    last[level] = static_cast<int>(i);
    if (level == 1) {
      const std::string group = NumberGroups(rows[i].number)[0];
      if (group == "97") tree.customRoot = static_cast<int>(i);
      if (group == "98") tree.combinationRoot = static_cast<int>(i);
    }
  }
  // Starts at 1, so node 0 keeps its creation image. The rest become 1 with children or 2 without,
  // since all start collapsed.
  for (std::size_t i = 1; i < tree.nodes.size(); ++i)
    tree.nodes[i].image = StateImage(!tree.nodes[i].children.empty(), false);
  return tree;
}

MainLayout ComputeLayout(int W, int H) {
  auto trunc = [](long double v) { return static_cast<int>(std::trunc(v)); };
  MainLayout L;
  // For 800×600: integer 800/24 is 33, times 8 gives 264, and 600/10×6 gives 360.
  L.Panel5 = {2, 0, (W / 24) * 8, trunc(H / 10.0L * 6)};
  L.TreeView1 = {2, 1, L.Panel5.width - 4, L.Panel5.height - 2};
  const int right = L.Panel5.width + 2;
  L.Panel1 = {right, 0, W - right - 2, trunc(H / 24.0L)};
  L.Panel4 = {right, L.Panel1.height, W - right - 2, L.Panel5.height - L.Panel1.height - 2};
  L.DBGrid1 = {0, 0, L.Panel4.width - 2, L.Panel4.height - 2};
  L.Image1 = {0, 0, L.Panel4.width - 6, L.Panel4.height - 6};
  L.Panel6 = {0, 0, L.Panel4.width, L.Panel4.height};
  L.Panel7 = L.Panel4;
  const int p2top = L.Panel5.height + 2;
  L.Panel2 = {L.Panel5.left, p2top, trunc(W / 20.0L * 11.2L), H - p2top - 2};
  // Integer division first: for a Panel2 height of 236, 236/6 is 39, and ×3/4 gives 29.25,
  // truncated to 29.
  L.T = trunc((L.Panel2.height / 6) / 4.0L * 3);
  L.ScrollBox1 = {2, 2, L.Panel2.width - 10, L.Panel2.height - L.T - 20};
  L.StringGrid1 = {2, 4, L.ScrollBox1.width - 24, L.ScrollBox1.height - 4};
  L.Label6 = {8, L.StringGrid1.top + L.ScrollBox1.height + 10, L.Panel2.width / 4, L.T};
  L.Edit6 = {75, L.Label6.top - 8, L.ScrollBox1.width - 70 - 2, L.T};
  const int p3left = L.Panel2.width + 2;
  L.Panel3 = {p3left, L.Panel2.top, W - p3left - 2, L.Panel2.height};
  return L;
}

int HelpPictureWidth(int height, int pictureWidth, int pictureHeight) {
  if (pictureHeight <= 0 || pictureWidth <= 0 || height <= 0) return 0;
  // Widened to long long so height × pictureWidth cannot overflow int. The quotient truncates,
  // e.g. 100×333/200 = 166.
  return static_cast<int>(static_cast<long long>(height) * pictureWidth / pictureHeight);
}

}  // namespace calvex
