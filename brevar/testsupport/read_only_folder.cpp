/*
 * Makes a folder unwritable for a test and undoes that in the destructor. A non-root process
 * strips the write bits from the folder and everything under it; root gets a read-only bind mount
 * in a private mount namespace. Either way access() checks the result, and reason_ records any
 * failure; mounted_ and modesChanged_ tell the destructor what to undo.
 */
#include "brevar/testsupport/read_only_folder.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace brevar::testing {

namespace fs = std::filesystem;

namespace {

void SetWritable(const fs::path& folder, bool writable) {
  std::error_code ec;
  const auto change = [&](const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove, ec);
  };
  // Errors land in ec and end the walk instead of throwing.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    change(it->path());
  change(folder);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
  if (::geteuid() != 0) {
    SetWritable(folder_, false);
    modesChanged_ = true;
    if (::access(folder_.c_str(), W_OK) == 0) reason_ = "the folder stays writable after chmod";
    return;
  }
  // Root: a private mount namespace, then the folder bound onto itself and
  // remounted read-only.
  if (::unshare(CLONE_NEWNS) != 0) {
    reason_ = std::string("cannot make a mount namespace: ") + std::strerror(errno);
    return;
  }
  // Making / recursively private first keeps the bind mount from propagating out of the namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    reason_ = std::string("cannot bind-mount the folder: ") + std::strerror(errno);
    return;
  }
  // Set before the remount, so the destructor detaches the bind even when the remount fails.
  mounted_ = true;
  if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    reason_ = std::string("cannot remount the folder read-only: ") + std::strerror(errno);
    return;
  }
  if (::access(folder_.c_str(), W_OK) == 0) reason_ = "the folder stays writable after a read-only mount";
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  if (modesChanged_) SetWritable(folder_, true);
}

}  // namespace brevar::testing
