// A temporary folder for a test, benchmark or fuzzer: made at run time under the system's
// temporary folder with a name no other test or process can hold, and
// removed with everything in it when the helper goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

class TempFolder {
 public:
  // The folder's name begins with prefix.
  explicit TempFolder(std::string_view prefix = "suite_test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
