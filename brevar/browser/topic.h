// The rules of showing a topic, without windows: the lower panel's layout,
// the names of the package entries and working files of each display kind,
// the programs that program topics start, the extraction of a topic's
// content into tmp\, the copy of a data table into the in-memory dataset
// and the column-title file. The main window's ShowTopic applies them to
// its controls.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevar/browser/catalog.h"
#include "platform/dataset/dataset.h"
#include "platform/paradox/paradox.h"
#include "brevar/store/backup_file.h"

namespace topic {

namespace fs = std::filesystem;

// Display kinds with a branch of their own.
enum Kind : int {
  kCover = 0,
  kNote = 1,
  kDataTable = 3,
  kWebPage = 4,
  kPicture = 6,
  kProgram = 8,
  kDesignProgram = 89,
  kPartsLibrary = 95,  // second edition only
  kCalculator = 97,
  kDictionary = 98,
};

// The book key of the user catalogue, whose content lies in UserData.
inline constexpr std::string_view kUserKey = "88";

// What the lower panel (note and attached pictures) shows.
struct LowerPanel {
  bool panelShown = false;    // Pan_M
  bool noteShown = false;     // Pan_fz
  bool pictureShown = false;  // Pan_pic
  bool split = false;         // note on the left, half the width of Pan_Dat
};
// hasPicture: TopicPicture is not empty; hasNote: the note trimmed is not
// empty.
LowerPanel LowerPanelLayout(bool hasPicture, bool hasNote);

// True when the text, trimmed as the system trims (bytes <= 32), is empty.
bool BlankText(std::string_view gbk);

// The attached picture's name without a ".jpg" or ".bmp" ending: when the
// name contains either, its last four characters are dropped.
std::string AttachedPictureBase(const std::string& picture);
// The page name of a web-page topic: a name containing ".htm" or ".mht"
// loses its last four characters.
std::string PageName(const std::string& table);
// The package entry of a picture topic: <name>.jpg, or the name itself when
// it contains ".jpg".
std::string PictureEntryName(const std::string& table);
// The unscrambled file of an attached picture: "ft.bmp" when the extracted
// path does not contain "jpg", else "ft.jpg".
std::string UnscrambledPictureName(const std::string& extractedPath);

// The application folder's working folder tmp\, created when missing; when
// it cannot be written (read-only media), a folder of the user's own in the
// system's temporary folder, named from the application folder.
fs::path TempFolder(const fs::path& appFolder);
// A package of a book: bkdata\<kind><key>.dat ("ii", "dd", "hh", "mm").
fs::path PackagePath(const fs::path& appFolder, const std::string& kind, const std::string& key);

// The attached picture of a topic. For a book it is restored from
// ii<key>.dat (<base>.jpg, else <base>.bmp) and unscrambled to tmp\ft.jpg or
// tmp\ft.bmp; for the user catalogue it is UserData\img\<picture>.bmp.
// Returns the picture file when it exists, nullopt otherwise. A name with
// path parts gives nullopt and extracts nothing. Archive errors propagate
// (store::BackupError).
std::optional<fs::path> AttachedPictureFile(store::TBackupFile& reader, const fs::path& appFolder,
                                            const std::string& key, const std::string& picture);

// The picture of a picture topic: the entry restored from ii<key>.dat and
// unscrambled into tmp\ft.jpg. Returns tmp\ft.jpg when it exists.
std::optional<fs::path> TopicPictureFile(store::TBackupFile& reader, const fs::path& appFolder,
                                         const std::string& key, const std::string& table);

// The page file of a web-page topic: for a book, tmp\ is emptied and
// <page>.mht restored from mm<key>.dat into it; for the user catalogue
// UserData\txt\<page>.mht. The path is returned whether or not the file
// exists (the page view shows that it is missing). A page name with path
// parts gives nullopt.
std::optional<fs::path> PageFile(store::TBackupFile& reader, const fs::path& appFolder,
                                 const std::string& key, const std::string& page);

// Where the rows of a data-table topic are read: a Paradox table by folder
// and name.
struct TableSource {
  fs::path folder;
  std::string name;  // GBK
};
// For a book: restores <table>.db and <table>.mb from dd<key>.dat into tmp\,
// unscrambles them into tmp\aaa.db and tmp\aaa.mb and deletes the restored
// files; the source is table "aaa" in tmp\ when the .db restore reported
// true. For the user catalogue: table <table> in UserData\dat. Throws for a
// name with path parts, and passes archive and file errors on.
std::optional<TableSource> DataTableSource(store::TBackupFile& reader, const fs::path& appFolder,
                                           const std::string& key, const std::string& table);
// The same with the working files in a folder of the caller's (the
// full-text index reads tables in a folder of its own while the window
// shows topics through tmp\).
std::optional<TableSource> DataTableSourceIn(store::TBackupFile& reader, const fs::path& appFolder,
                                             const fs::path& workFolder, const std::string& key,
                                             const std::string& table);

// The dataset field type of a table field.
dataset::FieldType DatasetType(paradox::FieldType type);
// The field definitions of a table as the in-memory dataset takes them.
std::vector<dataset::Field> DatasetFields(const std::vector<paradox::FieldDef>& defs);
// Copies every row of the source, first to last, into a fresh in-memory
// dataset with the source's field definitions, values by position.
std::unique_ptr<dataset::MemoryTable> CopyToMemoryTable(paradox::Cursor& source);

// The column titles of a data-table topic restored from hh<key>.dat into
// tmp\. nullopt when the restore reported false or no file was made.
struct TitleFileResult {
  fs::path file;
  std::vector<std::string> lines;  // GBK, one per line, line breaks removed
};
std::optional<TitleFileResult> RestoreTitleFile(store::TBackupFile& reader, const fs::path& appFolder,
                                                const std::string& key, const std::string& table);
// Splits a text file into lines (CR LF, LF or CR end a line; a last line
// without an ending still counts; nothing after a final line break).
std::vector<std::string> SplitLines(std::string_view bytes);

// The display width (in characters) of each column of the grid.
std::vector<int> ColumnWidths(const dataset::MemoryTable& table);

// Index of the first graphic field, -1 when there is none.
int FirstGraphicField(const dataset::MemoryTable& table);

// A program that a program topic starts.
struct ProgramStart {
  fs::path program;        // as the shell is given it ("calvex.exe", "lexdor")
  fs::path workingFolder;  // absolute
  bool reportFailure = false;  // "本程序没有安装，请安装后再运行" when it cannot start
};
// The program of a display kind (8, 89, 97, 98, and 95 in the second
// edition); nullopt for other kinds. Names from the catalogue with path
// parts give a start that cannot succeed (an empty program).
std::optional<ProgramStart> ProgramFor(int kind, const catalog::TopicState& state,
                                       const fs::path& appFolder, bool secondEdition);
// Whether a display kind starts a program.
bool IsProgramKind(int kind, bool secondEdition);

}  // namespace topic
