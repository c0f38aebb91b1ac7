// The catalogue core on arbitrary bytes: title.txt, the cursor file's hot
// spot, the display-kind conversion, and the tree built from rows read out
// of the input (one row per line, fields ParentID, CID, CName, CFrame
// separated by tabs). Every row must be placed exactly once, whatever the
// order, loops or duplicates of the identifiers, and its node must keep the
// row's texts.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brevar/browser/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  catalog::ParseTitleFile(in);
  catalog::CursorHotSpot(in);
  try {
    catalog::DisplayKind(in.substr(0, 16));
  } catch (const std::invalid_argument&) {
  }

  std::vector<catalog::TreeRow> rows;
  std::size_t pos = 0;
  while (pos < in.size()) {
    std::size_t end = in.find('\n', pos);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(pos, end - pos);
    catalog::TreeRow r;
    std::string* fields[] = {&r.ParentID, &r.CID, &r.CName, &r.CFrame};
    for (std::string* f : fields) {
      const std::size_t tab = line.find('\t');
      *f = std::string(line.substr(0, tab));
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    rows.push_back(std::move(r));
    pos = end + 1;
  }
  catalog::NodeStore store;
  const int book = store.Add(catalog::NodeStore::kRoot, {"1", "", "0", ""});
  std::size_t i = 0;
  const std::size_t added = catalog::AddBookSubtree(store, book, "1", [&](catalog::TreeRowView& r) {
    if (i >= rows.size()) return false;
    const catalog::TreeRow& row = rows[i++];
    r = {row.ParentID, row.CID, row.CName, row.CFrame};
    return true;
  });
  if (added != rows.size() || store.CountReachable() != rows.size() + 1) std::abort();
  // Rows become nodes in their order, right after the book node.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int id = static_cast<int>(k) + 1;
    if (store.CID(id) != rows[k].CID || store.CName(id) != rows[k].CName ||
        store.CFrame(id) != rows[k].CFrame || store.BookKey(id) != "1")
      std::abort();
  }
  const catalog::TTreeRec last = store.Rec(static_cast<int>(store.size() - 1));
  catalog::PopupMenuFor(&last);
  return 0;
}
