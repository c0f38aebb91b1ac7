#include "platform/files/userfolder.h"

#include <unistd.h>

#include <vector>

namespace files {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(Lower(path.substr(i, j - i)));
    i = j + 1;
  }
  return parts;
}

// The name up to its first dot: "History.DB" and "History.MB" are one table.
std::string Stem(const std::string& name) { return name.substr(0, name.find('.')); }

bool StartsWith(const fs::path& p, const fs::path& prefix) {
  auto a = p.begin();
  for (auto b = prefix.begin(); b != prefix.end(); ++b, ++a) {
    if (a == p.end() || *a != *b) return false;
  }
  return true;
}

// Points dest at target, replacing a link that points elsewhere through a
// rename, so that dest is never missing for a program starting meanwhile.
bool LinkTo(const fs::path& target, const fs::path& dest) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dest, ec);
  if (!fs::exists(st)) {
    fs::create_symlink(target, dest, ec);
    return !ec;
  }
  if (!fs::is_symlink(st)) return false;  // the user's own file
  if (fs::read_symlink(dest, ec) == target) return false;
  fs::path temp = dest;
  temp += ".link~" + std::to_string(::getpid());
  fs::remove(temp, ec);
  fs::create_symlink(target, temp, ec);
  if (ec) return false;
  fs::rename(temp, dest, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// Copies a written file the user has not got yet, whole or not at all.
bool CopyOnce(const fs::path& source, const fs::path& dest) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dest, ec))) return false;
  fs::path temp = dest;
  temp += ".copy~" + std::to_string(::getpid());
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  // Another program may have made it meanwhile: theirs stays.
  if (fs::exists(fs::symlink_status(dest, ec))) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, dest, ec);
  return !ec;
}

void SyncTree(const fs::path& root, const fs::path& userRoot, SyncCount& count) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    const fs::path dest = userRoot / rel;
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      fs::create_directories(dest, sec);
      continue;
    }
    if (IsUserFile(rel.generic_string())) {
      if (CopyOnce(it->path(), dest)) ++count.copied;
    } else if (LinkTo(it->path(), dest)) {
      ++count.linked;
    }
  }
}

}  // namespace

fs::path UserSuiteFolder(const Environment& env) {
  const fs::path suite{std::string(kSuiteName)};
  if (!env.xdgDataHome.empty() && fs::path(env.xdgDataHome).is_absolute())
    return fs::path(env.xdgDataHome) / suite;
  if (!env.home.empty()) return fs::path(env.home) / ".local" / "share" / suite;
  return {};
}

Placement PlaceProgram(const fs::path& exe, const Environment& env) {
  Placement p;
  p.folder = exe.parent_path();
  const fs::path suite{std::string(kSuiteName)};
  for (fs::path a = p.folder; a.has_relative_path(); a = a.parent_path()) {
    if (a.filename() != suite || a.parent_path().filename() != "libexec") continue;
    const fs::path templateRoot = a.parent_path().parent_path() / "share" / suite;
    std::error_code ec;
    if (!fs::is_directory(templateRoot, ec)) continue;
    const fs::path userRoot = UserSuiteFolder(env);
    if (userRoot.empty()) return p;
    p.programRoot = a;
    p.templateRoot = templateRoot;
    p.userRoot = userRoot;
    const fs::path place = p.folder.lexically_relative(a);
    p.folder = place == "." ? userRoot : userRoot / place;
    return p;
  }
  return p;
}

bool IsUserFile(std::string_view relativePath) {
  const std::vector<std::string> c = Components(relativePath);
  if (c.empty()) return false;
  const std::string& name = c.back();
  // Every working folder tmp\ and everything under it.
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i] == "tmp") return true;
  if (c.size() == 1) return name == "cx_jg.rst";
  if (c[0] == "userdata" || c[0] == "result") return true;
  // The packages of book key 88, the user catalogue, hold the user's own
  // data nodes.
  if (c[0] == "bkdata" && c.size() == 2) return name.size() == 8 && name.compare(2, 6, "88.dat") == 0;
  if (c[0] == "database" && c.size() == 2) {
    const std::string stem = Stem(name);
    // The visit history, the bookmarks, the user catalogue and the index
    // rows of its data nodes (vt.db), the saved query results.
    return stem == "history" || stem == "ibook" || stem == "vt88" || stem == "vt" || stem == "cx_jl";
  }
  if (c[0] == "gontra" && c.size() >= 3) {
    if (c[1] == "user" || c[1] == "temp") return true;
    // The formula library: the user's own formulas are rows of it.
    if (c[1] == "data" && c.size() == 3) return Stem(name) == "工程";
  }
  return false;
}

SyncCount SyncUserFolder(const fs::path& programRoot, const fs::path& templateRoot,
                         const fs::path& userRoot) {
  SyncCount count;
  fs::create_directories(userRoot);
  SyncTree(templateRoot, userRoot, count);
  SyncTree(programRoot, userRoot, count);
  // Links into the installed trees whose file is gone.
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(userRoot, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->is_symlink(sec)) continue;
    const fs::path target = fs::read_symlink(it->path(), sec);
    if (sec || !(StartsWith(target, templateRoot) || StartsWith(target, programRoot))) continue;
    if (!fs::exists(target, sec)) stale.push_back(it->path());
  }
  for (const fs::path& s : stale) {
    std::error_code rec;
    if (fs::remove(s, rec)) ++count.removed;
  }
  return count;
}

}  // namespace files
