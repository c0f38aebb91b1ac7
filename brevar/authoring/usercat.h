// The reader's own catalogue: classes and data nodes under the user
// catalogue (book key "88"), with their rows in vt88 and vt and their files
// under UserData, and the rules of the dialog that collects a data node's
// page or spreadsheet. Qt-free: the main window and the data source dialog
// read their widgets, call these and show the answers.
//
// What the commands write, and in which order, so that a failure leaves
// nothing behind:
//   1. the picture copy UserData\img\<X>.bmp and the page copy
//      UserData\txt\<X>.mht, each written beside its place (".part") and
//      renamed, or the table X in UserData\dat;
//   2. the row in vt (the index);
//   3. the row in vt88, which makes the node part of the catalogue.
// A failure at any step removes what the steps before it wrote (the files,
// the table, the vt row) and is answered with a message naming what
// failed. The ids X are numbers, never names from the dialog, so nothing
// the reader types leads outside UserData.
//
// A process killed between the steps: vt88 is the record of which nodes
// exist. Recover(), run at start and before every command, removes the rows
// of vt that name a user data node vt88 does not hold (an addition killed
// before its vt88 row, or a deletion killed after it) and the ".part" files
// of unfinished copies. So after a kill the catalogue is as it was before
// the command or as the command left it; a copy or table of a node that
// was never recorded may stay in UserData, where data nodes' files stay
// after deletion anyway, and is replaced when its id is given again.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brevar/browser/catalog.h"
#include "platform/paradox/paradox.h"
#include "brevar/browser/session.h"
#include "platform/sheet/sheet.h"

namespace brevar::authoring {

namespace fs = std::filesystem;

// A message box: caption "警告" for a warning, "提示" otherwise; text in GBK.
struct Say {
  bool warning = false;
  std::string text;
  bool operator==(const Say&) const = default;
};

// Messages of the commands (GBK).
std::string DataNodeUnderData();   // "数据节点下不能填加子数据节点,本次数据节点添加终止"
std::string ClassUnderData();      // "数据节点下不能填加子数据分类节点,本次数据节点添加终止"
std::string ClassCancelled();      // "本次节点创建终止"
std::string DataCancelled();       // "本次数据节点添加终止"
std::string ClassCreated();        // "节点创建成功"
std::string DataAdded();           // "数据节点添加成功"
std::string NameMissing();         // "节点名称不能为空"
std::string LinkMissing();         // "节点链接数据不能为空"

// The first step of "增加新分类" and "添加新数据" on the selected node.
struct Begin {
  bool ask = false;          // show the dialog
  std::optional<Say> say;    // refused with a message (otherwise silently, when !ask)
};

// What the data source dialog leaves when it closes.
struct DataSource {
  bool confirmed = false;
  bool webPage = false;       // RadioButton1 checked; otherwise a data table
  std::string nodeName;       // EName (GBK)
  fs::path pageFile;          // EFile
  fs::path pictureFile;       // Eimg
  std::string note;           // Memo1 (GBK)
  sheet::Rows grid;           // StringGrid1: row 0 the titles (GBK)
};

// A node added: the tree gets it as the last child of parent.
struct Added {
  int parent = -1;
  catalog::TTreeRec rec;
};

struct Outcome {
  std::optional<Say> say;
  std::optional<Added> added;
  std::vector<int> removed;   // tree nodes to remove (with their subtrees)
};

// --- Ids ----------------------------------------------------------------------
// The next class id: one more than the largest class id in use taken as a
// number (classes are the rows without display kind whose id is a decimal
// number), at least 10; an id that any row of vt88 already has is skipped.
std::string NextClassId(const std::vector<catalog::TreeRow>& vt88Rows);
// The next data node id: "99" and eight digits, one more than the largest
// such id in use (10000000 when there is none); an id in use is skipped.
// Throws paradox::Error when the eight digits are used up.
std::string NextDataId(const std::vector<catalog::TreeRow>& vt88Rows);

// --- The table a grid gives -----------------------------------------------------
// Field definitions for a grid: one alpha field per column named by its
// title (untrimmed; a name the table format cannot take, longer than 25
// bytes or repeated ignoring case, is cut and numbered to be unique), with
// the width of the longest trimmed data text in this column and every
// column before it (a running maximum), at least 1. Throws TooWide for a
// width above 255 bytes.
struct TooWide {
  int row = 0;      // 1-based grid row of the long text
  int column = 0;   // 1-based
  std::size_t bytes = 0;
};
std::vector<paradox::FieldDef> GridFields(const sheet::Rows& grid);

// --- The data source dialog's rules -----------------------------------------------
// "确定": nullopt accepts (the confirmed flag is set and the dialog closes).
std::optional<Say> ConfirmDataSource(std::string_view nodeName, bool tablePanelVisible, std::string_view workbook,
                                     bool pagePanelVisible, std::string_view pageFile);
// The grid for a picked workbook: its active sheet by the title and row
// rules. A file that cannot be read, or gives no title row, is answered
// with a warning naming the file, and the grid stays as it was.
struct Workbook {
  std::optional<sheet::Rows> grid;
  std::optional<Say> say;
};
Workbook LoadWorkbook(const fs::path& file, const sheet::Progress& progress = {});

// --- The commands -------------------------------------------------------------------
class UserCatalogue {
 public:
  explicit UserCatalogue(BrowserSession& session) : s_(session) {}

  // PopupMenu_dhPopup is the session's (PopupMenuFor).
  // "增加新分类": before and after the dialog "子类名称".
  Begin BeginAddClass(int node) const;
  Outcome AddClass(int node, bool accepted, const std::string& name);
  // "添加新数据": before and after the dialog "选择数据源".
  Begin BeginAddData(int node) const;
  Outcome AddData(int node, const DataSource& source);
  // "删除分类节点": the class, every class and data node below it (as vt88
  // links them), their rows in vt88 and their data nodes' rows in vt.
  Outcome DeleteClass(int node);
  // "删除数据节点".
  Outcome DeleteData(int node);
  // Finishes what a killed command left (see above); returns the index rows
  // removed. Errors of the tables are passed on.
  int Recover();

  // Called after each step a command wrote ("files", "vt", "vt88"); tests
  // stop a writer there.
  std::function<void(std::string_view step)> AfterStep;

 private:
  std::vector<catalog::TreeRow> Vt88Rows();
  fs::path UserFolder(const char* sub) const;
  void Step(std::string_view step);

  BrowserSession& s_;
};

}  // namespace brevar::authoring
