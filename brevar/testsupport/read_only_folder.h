// A folder made read-only for the running test, as read-only media are.
// File modes do not stop root, which the tests may run as: then the folder
// is bind-mounted read-only onto itself in a mount namespace of the test
// process's own (nothing outside the process sees it). Any other user has
// the write permissions of the folder and everything in it taken away, and
// given back when the helper goes.
#pragma once

#include <filesystem>
#include <string>

namespace brevar::testing {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether the folder could be made read-only; when not, why (a test then
  // skips with this reason).
  bool available() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool modesChanged_ = false;
  std::string reason_;
};

}  // namespace brevar::testing
