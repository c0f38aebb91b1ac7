/*
 * Gives the programs their application folder and maps Windows-style, GBK-coded names and paths
 * from data onto a case-sensitive file system. AppFolder decides the folder once under a mutex,
 * using the executable's link in /proc, XDG_DATA_HOME, HOME or the password file. For an installed
 * program it also brings the user's folder up to date before returning, and SetAppFolder replaces
 * the cached value. Resolve walks a path one component at a time through FindEntry, matching names
 * ignoring ASCII case until a component is missing. Names from data are checked after GBK
 * conversion, and whole files are read at once or written through a temporary and a rename.
 */
#include "platform/files/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/text/text.h"
#include "platform/files/userfolder.h"

namespace files {
namespace {

// Guards g_appFolder, which AppFolder fills on its first call and SetAppFolder may replace from
// another thread.
std::mutex g_appMutex;
// An empty value means not yet decided, so a folder set to an empty path is computed again on the
// next AppFolder call.
fs::path g_appFolder;

}  // namespace

fs::path AppFolder() {
  std::lock_guard<std::mutex> lock(g_appMutex);
  if (!g_appFolder.empty()) return g_appFolder;
  std::error_code ec;
  // The resolved path of the running executable; when it cannot be read, the working folder
  // becomes the application folder and no user folder is synced.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    g_appFolder = fs::current_path();
    return g_appFolder;
  }
  Environment env;
  if (const char* v = std::getenv("XDG_DATA_HOME")) env.xdgDataHome = v;
  if (const char* v = std::getenv("HOME")) env.home = v;
  // A non-empty HOME wins; the password entry of the real user is read only when HOME is unset or
  // empty.
  if (env.home.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) env.home = pw->pw_dir;
  const Placement place = PlaceProgram(exe, env);
  g_appFolder = place.folder;
  if (place.Installed()) {
    // The user's folder is made or brought up to date before the program
    // opens anything in it. A folder that cannot be made is reported by the
    // program when it finds its files missing.
    try {
      SyncUserFolder(place.programRoot, place.templateRoot, place.userRoot);
    } catch (const fs::filesystem_error&) {
    }
  }
  return g_appFolder;
}

void SetAppFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(g_appMutex);
  g_appFolder = folder;
}

fs::path FindEntry(const fs::path& dir, std::string_view utf8Name) {
  std::error_code ec;
  fs::path exact = dir / fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
  // symlink_status makes a dangling link still count as an exact match, so a case variant is not
  // chosen over it.
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  std::vector<std::string> matches;
  // A folder that cannot be listed, or an error partway through, ends the scan with what was found
  // so far; a missing dir gives no matches and an empty result.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (text::EqualsIgnoreAsciiCase(name, utf8Name)) matches.push_back(std::move(name));
  }
  if (matches.empty()) return {};
  // Sorting by bytes makes the choice independent of directory order: of "C00.BMP" and "c00.bmp",
  // 'C' (0x43) sorts before 'c' (0x63), so "C00.BMP" is returned.
  std::sort(matches.begin(), matches.end());
  return dir / matches.front();
}

fs::path Resolve(const fs::path& base, std::string_view windowsPath) {
  fs::path result = base;
  bool exists = true;
  size_t i = 0;
  // The <= lets the text after the last separator be handled as well; "tmp\" gives "tmp", then an
  // empty component that is skipped.
  while (i <= windowsPath.size()) {
    size_t j = windowsPath.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = windowsPath.size();
    std::string_view comp = windowsPath.substr(i, j - i);
    i = j + 1;
    // Empty components come from a leading, trailing or doubled separator, so "\data\x" is joined
    // under base, not at the root.
    if (comp.empty() || comp == ".") continue;
    if (exists) {
      fs::path found = FindEntry(result, comp);
      if (!found.empty()) {
        result = found;
        continue;
      }
      // Once a component is missing nothing below it can exist, so the rest are appended as
      // written without scanning folders.
      exists = false;
    }
    result /= fs::path(std::u8string(comp.begin(), comp.end()));
  }
  return result;
}

fs::path ResolveGbk(const fs::path& base, std::string_view gbkPath) {
  return Resolve(base, text::GbkToUtf8(gbkPath));
}

bool IsSafeName(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  // The name is checked as it goes to disk, which walks it by GBK
  // characters: a 0x5C that is the second byte of a character ("乗" is 81 5C)
  // is no separator, while one after a byte that begins no GBK character
  // stays a "\".
  const std::string onDisk = text::GbkToUtf8(name);
  // The check runs on the converted text, so a 0x5C trail byte has become part of a UTF-8
  // character and is not seen as a separator.
  if (onDisk.find_first_of("/\\") != std::string::npos) return false;
  // Any ".." refuses the name, wherever it stands, so "x..y" is refused as well.
  if (onDisk.find("..") != std::string::npos) return false;
  return true;
}

void CheckSafeName(std::string_view name) {
  if (!IsSafeName(name))
    throw UnsafeNameError("refused the name \"" + text::GbkToUtf8(name) +
                          "\": a name from data may not be empty or hold \"/\", \"\\\" or \"..\"");
}

fs::path GbkToPath(std::string_view gbkName) {
  std::string u = text::GbkToUtf8(gbkName);
  return fs::path(std::u8string(u.begin(), u.end()));
}

std::string PathToGbk(const fs::path& p) { return text::Utf8ToGbk(p.string()); }

int EmptyFolderFiles(const fs::path& dir) {
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> victims;
  // Entries are collected first and removed afterwards, so removal does not disturb the iteration;
  // the entry's own status decides, so links go and sub-folders stay.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_regular_file(st) || fs::is_symlink(st)) victims.push_back(it->path());
  }
  for (const auto& v : victims) {
    std::error_code rec;
    // A removal that fails is skipped and not counted.
    if (fs::remove(v, rec)) ++removed;
  }
  return removed;
}

bool EnsureFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error from create_directories is ignored: only whether a folder exists afterwards decides,
  // so one made meanwhile by another process counts as success.
  return fs::is_directory(dir, ec);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() is tested rather than fail(), because reaching end of file sets failbit on a normal,
  // complete read.
  if (in.bad()) throw std::runtime_error("cannot read " + p.string());
  return data;
}

void WriteFileAtomic(const fs::path& p, std::string_view data) {
  fs::path tmp = p;
  // The temporary lies beside p, so the rename stays within one file system.
  tmp += ".tmp~";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + tmp.string());
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    // Testing after flush catches write errors still held in the stream's buffer.
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  // Flush to disk before the rename replaces the old content.
  if (FILE* f = std::fopen(tmp.c_str(), "rb")) {
    fsync(fileno(f));
    std::fclose(f);
  }
  std::error_code ec;
  // rename replaces an existing p in one step, so a reader sees either the old content or the new,
  // never part of it.
  fs::rename(tmp, p, ec);
  if (ec) {
    // The temporary is removed, so a failed replacement leaves no ".tmp~" file, and the old p is
    // left as it was.
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot replace " + p.string());
  }
}

}  // namespace files
