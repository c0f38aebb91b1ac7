// Helpers shared by the table tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/paradox/paradox.h"
#include "platform/testsupport/temp_folder.h"

namespace paradox::testing {

namespace fs = std::filesystem;

// The engine of fixture tables: no passwords until a test adds them, and
// writes that need not survive a power cut.
class TestEngine : public Engine {
 public:
  TestEngine() { SetSyncWrites(false); }
};

// The same, shared by the fixtures of a test program; it cannot be changed,
// so no test leaves anything in it for another.
inline const Engine& FixtureEngine() {
  static const TestEngine engine;
  return engine;
}

struct TempDir : ::testsupport::TempFolder {
  TempDir() : TempFolder("paradox_test") {}
};

// A small BMP-like picture of n bytes with varied content.
inline std::string Picture(std::size_t n, int seed = 1) {
  std::string s(n, '\0');
  if (n >= 2) {
    s[0] = 'B';
    s[1] = 'M';
  }
  for (std::size_t i = 2; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

}  // namespace paradox::testing
