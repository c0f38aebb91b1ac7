// Combination formulas without windows: the step tables in the folder
// "\user" (one Paradox table per combination formula, protected by the
// password of the user tables), the working step table "zh", the steps as
// values, the edits the designer and the change window make (insert,
// append, delete, move up and down with picture and remark), copies and
// renames of step tables that refuse to replace a table, and the change
// journal kept beside the backup "bf_<name>" (see combination.cpp).
// Text is GBK bytes; file names on disk are UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calvex/authoring/step_format.h"

namespace paradox {
class Engine;
class Table;
struct FieldDef;
}  // namespace paradox

namespace calvex {

// The password of the user tables (the step tables).
inline constexpr std::string_view kUserPassword = "1987 q t j ";
// The working step table of the designer, and the library number of a
// combination formula the user made.
inline constexpr std::string_view kWorkingStepTable = "zh";
inline constexpr std::string_view kUserCombinationNumber = "98.03.00.00";
// The prefix of a step table's backup during a change.
inline constexpr std::string_view kBackupPrefix = "bf_";

// The step table layout: 公式名 (60), 公式 (150), 附图 (graphic), 备注 (memo).
std::vector<paradox::FieldDef> StepTableFields();
enum StepColumn { kStepName = 0, kStepFormula = 1, kStepPicture = 2, kStepRemark = 3 };

// One step: its four fields (the picture is the bitmap file's bytes).
struct Step {
  std::string name, formula, picture, remark;
  bool operator==(const Step&) const = default;
};

// Every step of an open step table, in table order; the cursor ends on the
// first step.
std::vector<Step> ReadSteps(paradox::Table& table);

// A step table's .db and .MB file of the user folder (letters of an
// existing file in any case; ".db" and ".MB" as written otherwise).
std::filesystem::path StepDbFile(const std::filesystem::path& userFolder, std::string_view gbkName);
std::filesystem::path StepMbFile(const std::filesystem::path& userFolder, std::string_view gbkName);
// Whether the .db, the .MB, or either exists.
bool StepTableExists(const std::filesystem::path& userFolder, std::string_view gbkName);
bool StepFilesPresent(const std::filesystem::path& userFolder, std::string_view gbkName);

// A name that cannot be a combination formula's step table: one that forms
// no file name in the user folder ("/", "\", ".."), or one that would be
// taken for a backup or a working file ("bf_..." in any case). The
// designer and the change window refuse it with NameRefusal().
bool IsStepTableName(std::string_view gbkName);
std::string NameRefusal();  // GBK

// Creates the working step table "\user\zh.db" with its memo file when it
// is missing; its layout is the step table layout.
void EnsureWorkingTable(const paradox::Engine& engine, const std::filesystem::path& userFolder);

// A copy or a rename of step table files that could not be made; the
// message (UTF-8) names the file and why. Nothing was changed by it.
class StepFilesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Copies a whole file to a new name: written beside the target, made
// durable when sync is on, then linked under the target's name, which
// fails when the target exists (nothing is replaced). Throws
// StepFilesError, leaving no part of the copy behind.
void CopyFileNew(const std::filesystem::path& from, const std::filesystem::path& to, bool sync);
// Renames a file to a name that must not exist. Throws StepFilesError.
void RenameFileNew(const std::filesystem::path& from, const std::filesystem::path& to);

// The step edits of the designer and the change window on an open step
// table, by 0-based row; each posts at once. Insert adds an empty step
// before row (at the end when the table is empty), Append one at the end.
// MoveUp and MoveDown trade a step with its neighbour, all four fields
// going with it; they do nothing on the first (last) step and return the
// moved step's new row.
void SetStep(paradox::Table& table, int row, const Step& step);
void SetStepField(paradox::Table& table, int row, StepColumn column, std::string_view value);
int InsertStep(paradox::Table& table, int row);
int AppendStep(paradox::Table& table);
void DeleteStep(paradox::Table& table, int row);
int MoveStepUp(paradox::Table& table, int row);
int MoveStepDown(paradox::Table& table, int row);

// ---------------------------------------------------------------- the change journal
//
// Besides the backup bf_<name>.db/.MB a change writes "bf_<name>.do", a
// small file that says what is under way when files are about to move:
// "new" (a designed formula's step table is being copied in),
// "restore" (the backup is being put back) or "rename" with the new name.
// RecoverStepTables finishes or undoes what a killed program left.
void WriteJournal(const std::filesystem::path& userFolder, std::string_view gbkName, JournalKind kind,
                  std::string_view gbkNewName, bool sync);
void RemoveJournal(const std::filesystem::path& userFolder, std::string_view gbkName);

// The backup of a step table: written .MB first, then .db, each as a
// whole new file (any older backup is removed first); removed .db first,
// then .MB. Throws StepFilesError.
void MakeBackup(const std::filesystem::path& userFolder, std::string_view gbkName, bool sync);
bool BackupComplete(const std::filesystem::path& userFolder, std::string_view gbkName);
void RemoveBackup(const std::filesystem::path& userFolder, std::string_view gbkName);
// Puts a complete backup back over the step table (.MB, then .db), under
// a "restore" journal. Throws StepFilesError when a rename fails.
void RestoreBackup(const std::filesystem::path& userFolder, std::string_view gbkName, bool sync);

// At start: finishes or undoes every change the journal and the backups
// tell of. isCombination says whether the library holds a combination
// formula of that name (the commit point of saving and renaming). Returns
// the names whose changes were finished or undone.
std::vector<std::string> RecoverStepTables(const std::filesystem::path& userFolder,
                                           const std::function<bool(std::string_view)>& isCombination,
                                           bool sync);

}  // namespace calvex
