#include "fixture.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "text/text.h"

namespace fs = std::filesystem;

namespace lexdor::testing {

FixtureFolder::FixtureFolder() {
  std::string tmpl = (fs::temp_directory_path() / "lexdor-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
  root_ = tmpl;
  fs::create_directory(Ini());
}

FixtureFolder::~FixtureFolder() {
  // Tests may take permissions away; give them back so that all can go.
  std::error_code ec;
  for (const fs::path& p : {root_, Ini()}) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void FixtureFolder::WriteWordFile(const std::string& name, const std::vector<std::string>& utf8Lines) const {
  std::string bytes;
  for (const std::string& line : utf8Lines) bytes += text::G(line) + "\r\n";
  WriteBytes(name, bytes);
}

void FixtureFolder::WriteBytes(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Ini() / name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + (Ini() / name).string());
}

}  // namespace lexdor::testing
