// Where a program's application folder is, installed or not.
//
// Run from a build tree, a program's application folder is the folder it
// lies in (build/app, build/app/Gontra, build/app/字典): nothing else is
// looked at. Installed, the programs lie under <prefix>/libexec/<suite> in the
// same layout, the application folder's template (tables, packages,
// pictures, pages, word files) under <prefix>/share/<suite>, and each user
// gets an application folder of their own, $XDG_DATA_HOME/<suite>
// (~/.local/share/<suite> by default). That folder is made from the template
// at the first start and brought up to date at every start:
//
//  - the files the programs write (the written tables of database\, result\,
//    UserData\ and the user catalogue's packages bkdata\??88.dat,
//    Gontra\data\工程.db, Gontra\user\, Gontra\temp\, cx_jg.rst, every
//    tmp\) are copied once and from then on belong to the user: a
//    newer template never replaces them;
//  - everything else (packages, pictures, pages, word files, the programs
//    themselves, so that brevar finds Gontra\calvex where it looks) is a
//    link into the installed tree, so the folder costs kilobytes; a newer
//    template's new files get links, links to files it no longer has are
//    removed.
//
// Folders are real folders, so tmp\ and Gontra\temp\ can be written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

namespace fs = std::filesystem;

// The suite's name as installed: the package, the folders under libexec/ and
// share/, and the user's folder under $XDG_DATA_HOME.
inline constexpr std::string_view kSuiteName = "engineering-reference-suite";

// What decides the folder besides the program's own path.
struct Environment {
  std::string xdgDataHome;  // $XDG_DATA_HOME, empty when unset
  std::string home;         // $HOME (or the password file's home), empty when unknown
};

struct Placement {
  // The program's application folder.
  fs::path folder;
  // Installed only (all empty in a build tree): the installed programs
  // (<prefix>/libexec/<suite>), the template (<prefix>/share/<suite>) and the
  // user's suite folder the program's folder lies in.
  fs::path programRoot;
  fs::path templateRoot;
  fs::path userRoot;
  bool Installed() const { return !userRoot.empty(); }
};

// Decides where the program at exe (its resolved path) keeps its files. It
// is installed when it lies under <prefix>/libexec/<suite> and
// <prefix>/share/<suite> exists; its folder is then the same place under
// the user's suite folder (Gontra for calvex). An installed program whose
// user has neither XDG_DATA_HOME nor HOME keeps the build tree's rule.
Placement PlaceProgram(const fs::path& exe, const Environment& env);

// The user's suite folder: $XDG_DATA_HOME/<suite> when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/<suite>; empty when neither is
// known.
fs::path UserSuiteFolder(const Environment& env);

// True for a file (a path relative to the suite folder, "/"-separated,
// compared ignoring ASCII case) that the programs write: it is copied into
// the user's folder once and never replaced.
bool IsUserFile(std::string_view relativePath);

struct SyncCount {
  int linked = 0;   // links made or pointed anew
  int copied = 0;   // written files copied for the first time
  int removed = 0;  // links to files the installed trees no longer have
};

// Makes or brings up to date the user's suite folder from the installed
// programs and template (see the top of this file). A file of the user's
// where a link would go is left alone. Safe to run from two programs
// starting at once: each step either finds its result already there or
// makes it whole. Throws std::filesystem::filesystem_error when the user's
// folder cannot be made.
SyncCount SyncUserFolder(const fs::path& programRoot, const fs::path& templateRoot,
                         const fs::path& userRoot);

}  // namespace files
