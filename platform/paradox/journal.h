// Crash-safe writes
// =================
// A table is two files, the .db and the .mb, that must change together.
// Every change is made in one of two ways, both driven by a journal file
// next to the table ("<db file name>.jnl") that is complete only when its
// trailing checksum matches:
//
// 1. In place (Post, Delete, Insert): the writer first records in the
//    journal the sizes of both files and the old bytes of every range it is
//    about to overwrite, and waits until the journal is on disk. Then it
//    writes the new blocks (.mb first, then .db), waits for them, and
//    deletes the journal: that deletion is the moment the change becomes
//    permanent. Whoever opens the table and finds a complete journal puts
//    the old bytes back and cuts both files to their old sizes (undo); an
//    incomplete journal means nothing was written yet and is just deleted.
//
// 2. Whole files (CreateTable, EmptyTable, emptying by deletion): the new
//    .db and .mb are written in full to "<name>.new" files and made durable;
//    then a journal naming them is written; then the .new files are renamed
//    over the old ones (.mb first) and the journal is deleted. Whoever finds
//    a complete journal of this kind finishes the renames (redo); .new files
//    without a complete journal are leftovers of a write that never started
//    and are deleted.
//
// So a process that dies at any point leaves the table, after the next
// open, with either its old or its new content. "Waiting for the disk"
// (fsync) also makes this hold across a power cut; an engine can turn it
// off (Engine::SetSyncWrites) when only the death of the process matters:
// every function here takes that switch as `sync`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace paradox::detail {

namespace fs = std::filesystem;

// New bytes for one range of one of the table's files.
struct PendingWrite {
  int file;  // 0 = .db, 1 = .mb
  std::uint64_t off;
  std::string data;
};

// Way 1: writes the ranges in place. mbFd is opened (creating the .mb) when
// a write goes to a .mb that is not open yet. On failure the files are put
// back as they were, and the error is thrown.
void CommitInPlace(const fs::path& dbPath, int dbFd, const fs::path& mbPath, int& mbFd,
                   const std::vector<PendingWrite>& writes, bool sync);

// Way 2: replaces the .db by dbContent and, when mbContent is given, the .mb
// by it; deleteMb (without mbContent) removes an existing .mb.
void CommitReplace(const fs::path& dbPath, const std::string& dbContent, const fs::path& mbPath,
                   const std::optional<std::string>& mbContent, bool deleteMb, bool sync);

// Finishes or undoes an interrupted write of the table whose .db is dbPath
// (which may not exist yet). Safe to call at any time.
void Recover(const fs::path& dbPath, bool sync);

}  // namespace paradox::detail
