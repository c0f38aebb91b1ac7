// The formula library: the formula record, the in-memory formula list that
// mirrors the library table "工程.db" row for row, the tree built from the
// rows' numbers (编号), and the arithmetic of the main window's layout.
// Text is GBK bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace paradox {
class Cursor;
class Engine;
}

namespace calvex {

// The password of the library table.
inline constexpr std::string_view kLibraryPassword = "yuri bal kotas";
// The engine the library table is opened through: it has the library's
// password, and it cannot be changed.
const paradox::Engine& LibraryEngine();

// One row of the library table: its first five columns as text, in column
// order (a blank column gives an empty text).
struct jsnode {
  std::string number;   // 编号, GG.GG.GG.GG
  std::string name;     // 公式名
  std::string formula;  // 公式, with its result prefix
  std::string file;     // 库名: attached table, picture or page
  std::string fifth;    // caption of the data area or a second attached file
  bool operator==(const jsnode&) const = default;
};

// The formula list: one entry per table row, in table order, with room for
// 100 more rows added while the program runs.
struct FormulaList {
  std::vector<jsnode> entries;
};

// Reads columns 1 to 5 of every row of an open library table into a
// formula list, from its first row, and leaves the cursor on the first row.
// Throws paradox::Error when the table has fewer than five columns.
FormulaList ReadFormulaList(paradox::Cursor& table);

// Opens the library table "工程.db" of dataFolder (through LibraryEngine),
// reads it into a formula list and closes it: for the data kit, which
// reads a library without running the calculator (the calculator's own
// reads go through its session). Throws paradox::Error when the table is
// missing, unreadable or the password is wrong.
FormulaList LoadFormulaList(const std::filesystem::path& dataFolder);

// The library table's name, GBK.
std::string LibraryTableName();

// One node of the formula tree; node i stands for row i.
struct TreeNode {
  int parent = -1;  // index of the parent node, -1 for a top-level node
  int level = 1;    // 1 to 4 by the number's groups
  int image = 0;    // 0 expanded with children, 1 collapsed with children, 2 leaf
  std::vector<int> children;
};

struct FormulaTree {
  std::vector<TreeNode> nodes;  // one per row, in table order
  int customRoot = -1;          // the last level-1 node numbered "97..."
  int combinationRoot = -1;     // the last level-1 node numbered "98..."
};

// The groups of a number at characters 1-2, 4-5, 7-8 and 10-11 (shorter or
// empty when the number is short).
std::vector<std::string> NumberGroups(std::string_view number);

// The level a number gives its row: 1 when groups 2 to 4 are "00", 2 when
// groups 3 and 4 are, 3 when group 4 is, otherwise 4.
int NumberLevel(std::string_view number);

// Builds the tree: a level-n row becomes a child of the last level-(n-1)
// node, or a top-level node when that level has not appeared yet. Images:
// 1 for a level-1 node, 2 for a level-4 node; afterwards every node but the
// first gets its image by its state (all nodes start collapsed).
FormulaTree BuildFormulaTree(const std::vector<jsnode>& rows);

// The image a node shows by its state.
inline int StateImage(bool hasChildren, bool expanded) {
  return hasChildren ? (expanded ? 0 : 1) : 2;
}

// A rectangle in pixels.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The main window's controls laid out from its width W and height H.
struct MainLayout {
  Box Panel5, TreeView1, Panel1, Panel4, DBGrid1, Image1, Panel6, Panel7, Panel2, ScrollBox1,
      StringGrid1, Label6, Edit6, Panel3;
  int T = 0;  // height of the result label and field
};
MainLayout ComputeLayout(int W, int H);

// The width of the help tab's picture shown height pixels high (its height
// × picture width ÷ picture height, truncated); 0 for an empty picture.
int HelpPictureWidth(int height, int pictureWidth, int pictureHeight);

}  // namespace calvex
