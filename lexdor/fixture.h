// The application folder that the dictionary's tests build: a fresh
// temporary folder with the word folder "ini", removed again with the
// object. Word files are given as lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testsupport/temp_folder.h"

namespace lexdor::testing {

class FixtureFolder {
 public:
  FixtureFolder();
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;

  // The application folder, and its word folder.
  const std::filesystem::path& Root() const { return folder_.path(); }
  std::filesystem::path Ini() const { return Root() / "ini"; }

  // Writes the word file name in the word folder from UTF-8 lines, as the
  // dictionary stores them: GBK, each line ending in CR LF.
  void WriteWordFile(const std::string& name, const std::vector<std::string>& utf8Lines) const;
  // Writes bytes as they are into the word folder.
  void WriteBytes(const std::string& name, const std::string& bytes) const;

 private:
  ::testsupport::TempFolder folder_{"lexdor_test"};
};

}  // namespace lexdor::testing
