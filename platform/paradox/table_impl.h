// The state behind a Table, shared with the SQL layer.
#pragma once

#include <string>

#include "platform/paradox/paradox.h"
#include "platform/paradox/table_file.h"

namespace paradox {

struct Table::Impl {
  const Engine* engine = &Engine::Default();  // of the next Open
  detail::TableFile tf;
  State state = State::Inactive;
  std::string buf;        // the record being edited or inserted
  detail::BlobMap blobs;  // blob fields set while editing
  bool modified = false;
  int insertAt = -1;      // Insert: row to insert before; -1 appends
  bool Editing() const { return state == State::Edit || state == State::Insert; }
};

}  // namespace paradox
