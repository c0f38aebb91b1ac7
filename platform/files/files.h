// Files and folders as the programs see them: the application folder, the
// system's Windows-style relative paths resolved ignoring letter case, the
// working folder tmp\ emptied of its plain files, and names from data kept
// inside the folder they are meant for.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace files {

namespace fs = std::filesystem;

// A name or path from data that would lead outside its folder.
class UnsafeNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's application folder, decided from its own path (userfolder.h,
// installed or not, made on the first call). Tests and tools may set another.
fs::path AppFolder();
void SetAppFolder(const fs::path& folder);

// Joins a Windows-style relative path ("database", "tmp\", "bkdata\ii",
// "\data\工程.db"; UTF-8) to base and resolves every component ignoring ASCII
// letter case. An exact match is taken first; among several entries that
// differ only in case the first in byte order is taken, so the result is the
// same every time. Components that do not exist are kept as written.
fs::path Resolve(const fs::path& base, std::string_view windowsPath);

// As Resolve, for a path given in GBK (as it comes from tables and text).
fs::path ResolveGbk(const fs::path& base, std::string_view gbkPath);

// Finds the entry of dir whose name equals name ignoring ASCII case (exact
// match first). Returns an empty path when there is none.
fs::path FindEntry(const fs::path& dir, std::string_view utf8Name);

// True when a GBK name from data may be used as a file name: not empty, no
// "/", "\", ".." or NUL byte. The name is read by GBK characters, so the
// second byte of a character is never a separator ("乗.db", 81 5C 2E 64 62,
// is a plain name).
bool IsSafeName(std::string_view name);
// Throws UnsafeNameError naming the offending name when it is not safe.
void CheckSafeName(std::string_view name);

// A GBK name from data as a file-system path component (UTF-8 on disk), and
// back.
fs::path GbkToPath(std::string_view gbkName);
std::string PathToGbk(const fs::path& p);

// Removes the plain files of dir (links included, not what they point to);
// sub-folders and their content are left alone. Returns how many were
// removed. A missing folder is not an error.
int EmptyFolderFiles(const fs::path& dir);

// Creates dir and its missing parents; true when it exists afterwards.
bool EnsureFolder(const fs::path& dir);

// Reads a whole file; throws std::runtime_error with the path when it cannot.
std::string ReadFile(const fs::path& p);
// Writes a whole file through a temporary and a rename, so a crash never
// leaves it half written.
void WriteFileAtomic(const fs::path& p, std::string_view data);

}  // namespace files
