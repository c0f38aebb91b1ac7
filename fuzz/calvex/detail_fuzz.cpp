// Reads arbitrary bytes as a detail, date record or collection file: the
// lines a memo loads (as GBK shown in a window), the calculation blocks
// among them, and a collection entry made from them. Never a crash; the
// lines come back from the text they make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calvex/core/records.h"
#include "platform/text/text.h"

using namespace calvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = TextLines(bytes);
  for (const std::string& line : lines) {
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) std::abort();
    (void)text::GbkToUtf8(line);
  }
  if (TextLines(JoinLines(lines)) != lines) std::abort();

  const std::vector<ReadBlock> blocks = ParseCalculationBlocks(bytes);
  if (blocks.size() * 5 > lines.size()) std::abort();  // a block is at least five lines
  for (const ReadBlock& b : blocks) {
    // What a block holds is written again as a block and read back the same.
    CalculationBlock again{b.name, b.formula, b.bindings, b.result, 0};
    const std::vector<ReadBlock> back = ParseCalculationBlocks(FormatCalculationBlock(again));
    if (back.size() != 1 || back[0].name != b.name || back[0].formula != b.formula ||
        back[0].result != b.result || back[0].bindings.size() != std::min(b.bindings.size(), kMaxBlockBindings))
      std::abort();
  }

  // A collection entry: its head and the lines unchanged.
  const std::string name = blocks.empty() ? std::string() : blocks[0].name;
  const std::vector<std::string> entry = TextLines(CollectionEntryHead(name, "f") + JoinLines(lines));
  if (entry.size() != lines.size() + 4) std::abort();
  return 0;
}
