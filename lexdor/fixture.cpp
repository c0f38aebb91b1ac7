/*
 * Fills the fixture folder: the constructor creates the word folder under the temporary root, and
 * files are written there, word files as GBK lines ending CR LF.
 */
#include "lexdor/fixture.h"


#include <fstream>

#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace lexdor::testing {

FixtureFolder::FixtureFolder() { fs::create_directory(Ini()); }

void FixtureFolder::WriteWordFile(const std::string& name, const std::vector<std::string>& utf8Lines) const {
  std::string bytes;
  for (const std::string& line : utf8Lines) bytes += text::G(line) + "\r\n";
  WriteBytes(name, bytes);
}

void FixtureFolder::WriteBytes(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Ini() / name, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed write or flush throws, naming the full path.
  if (!out.flush()) throw std::runtime_error("cannot write " + (Ini() / name).string());
}

}  // namespace lexdor::testing
