// Checks the calculator's tests share on the formula library as stored:
// its table rows, and list, table and tree kept aligned.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calvex/core/library.h"
#include "calvex/core/session.h"
#include "platform/files/files.h"
#include "platform/paradox/paradox.h"

namespace calvex::testing {

// The rows of the library table as they are on disk now, every field as
// text.
inline std::vector<std::vector<std::string>> LibraryTableRows(const std::filesystem::path& app) {
  paradox::Table t(LibraryEngine());
  t.Open(files::Resolve(app, "\\data"), LibraryTableName());
  std::vector<std::vector<std::string>> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < t.FieldCount(); ++c) row.push_back(t.Fields(c).AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

// List entry i, table row i and tree node i are the same formula, in the
// session and after the library is read again from disk by a new session.
inline void ExpectAligned(const CalculatorSession& s, const std::filesystem::path& app) {
  const std::vector<jsnode>& list = s.Formulas().entries;
  const auto rows = LibraryTableRows(app);
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(list[i], (jsnode{rows[i][0], rows[i][1], rows[i][2], rows[i][3], rows[i][4]})) << i;
  CalculatorSession reopened(app);
  EXPECT_EQ(reopened.Formulas().entries, list);
  const FormulaTree& a = s.Tree();
  const FormulaTree& b = reopened.Tree();
  ASSERT_EQ(a.nodes.size(), list.size());
  ASSERT_EQ(b.nodes.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(a.nodes[i].parent, b.nodes[i].parent) << i;
    EXPECT_EQ(a.nodes[i].children, b.nodes[i].children) << i;
  }
  EXPECT_EQ(a.customRoot, b.customRoot);
  EXPECT_EQ(a.combinationRoot, b.combinationRoot);
}

}  // namespace calvex::testing
