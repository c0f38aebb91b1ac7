// The catalogue read through the database layer: the tree built from
// vtree.DB and the books' tables, catalogue records read from a cursor, a
// node's row located in its table, and a book's cover name from vtree.DB.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brevar/browser/catalog.h"
#include "platform/paradox/paradox.h"

namespace catalog {

// Builds the tree from the tables of the database folder: TreeM is opened on
// vtree.DB and left open; every book runs BookQuery on query. A book whose
// table cannot be read stays empty and its error is returned (one per
// book, in tree order); errors of vtree.DB propagate.
std::vector<std::string> BuildCatalogueTree(NodeStore& store, const std::filesystem::path& dbFolder,
                        paradox::Table& TreeM, paradox::Query& query);

// The current row of a cursor as a catalogue record; fields the cursor does
// not have stay empty.
CatalogueRecord ReadRecord(paradox::Cursor& c);

// Opens table on the table holding the node's row (vtree.db for key "0",
// else vt<key>.db) and moves to the row whose CID equals the node's CID
// ignoring case; when there is none the table stays on its first row.
// Returns whether the row was found.
bool LocateNodeRow(paradox::Table& table, const std::filesystem::path& dbFolder,
                   const TTreeRec& rec);

// The Ctable of the vtree.DB row whose CID equals key ignoring case, read
// through its own access to the table; nullopt when there is no such row or
// the field is null.
std::optional<std::string> BookCoverName(const std::filesystem::path& dbFolder,
                                         const std::string& key);

// Field layouts of the handbook's tables, as the data kit creates them:
// the catalogue record (with EPath for tables of design programs, IPID for
// the index vt.db), the history and bookmark tables, and the query records.
std::vector<paradox::FieldDef> CatalogueFields(bool withEPath, bool withIPID);
std::vector<paradox::FieldDef> HistoryFields();
std::vector<paradox::FieldDef> DesignProgramFields();
std::vector<paradox::FieldDef> QueryRecordFields();

}  // namespace catalog
