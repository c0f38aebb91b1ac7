/*
 * Checks where each program finds its application folder and how the user's suite folder is made
 * from an installed tree. An Installed value lays out a prefix with programs under libexec and a
 * template under share. The tests call PlaceProgram across build-tree and installed cases,
 * IsUserFile over a table of relative paths, and SyncUserFolder for a first start, a second start,
 * a newer template, and two users sharing one installation. Results are checked through links,
 * file contents and the counts SyncUserFolder returns.
 */
#include "platform/files/userfolder.h"

#include <fstream>
#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The suite's folder name as one path component, used under libexec, under share and under the
// user's data folder.
const fs::path kSuite{std::string(files::kSuiteName)};

// Overwrites an existing file, which lets the upgrade test change template content in place.
void Touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// An installed suite under prefix: programs under libexec/<suite>, the template
// under share/<suite>.
struct Installed {
  // prefix is the installation prefix; programs and templ are the two trees that SyncUserFolder
  // and PlaceProgram read.
  fs::path prefix, programs, templ;
  explicit Installed(const fs::path& p)
      : prefix(p), programs(p / "libexec" / kSuite), templ(p / "share" / kSuite) {
    // Programs at the top, in Gontra and in 字典 check that each program's folder mirrors its place
    // under libexec.
    Touch(programs / "brevar");
    Touch(programs / "Gontra" / "calvex");
    Touch(programs / u8"字典" / "lexdor");
    Touch(templ / "bkdata" / "ii1.dat", "package one");
    Touch(templ / "database" / "vtree.DB", "tree");
    // History.DB and History.MB share the stem "history", so both are copied as written files.
    Touch(templ / "database" / "History.DB", "empty history");
    Touch(templ / "database" / "History.MB", "empty history blobs");
    Touch(templ / "database" / "ibook.db", "no bookmarks");
    Touch(templ / "Gontra" / "data" / u8"工程.db", "library");
    Touch(templ / "Gontra" / "data" / u8"平键.db", "keys");
    Touch(templ / "Gontra" / "user" / "zh.db", "steps");
    // An empty cx_jg.rst is still copied; it is the only top-level name IsUserFile accepts.
    Touch(templ / "cx_jg.rst", "");
    // Empty folders must still appear in the user's tree, as real folders.
    fs::create_directories(templ / "tmp");
    fs::create_directories(templ / "Gontra" / "temp");
  }
};

}  // namespace

TEST(UserFolder, PlacesEachProgramByWhereItLies) {
  testsupport::TempFolder t;
  const Installed inst(t.path() / "usr");
  // A program outside any libexec/<suite> tree keeps the folder it lies in.
  Touch(t.path() / "build" / "app" / "Gontra" / "calvex");
  // libexec/<suite> without a template beside it is not an installation.
  Touch(t.path() / "bare" / "libexec" / kSuite / "brevar");
  const fs::path home = t.path() / "home";
  const fs::path xdg = t.path() / "xdg";
  struct Case {
    const char* what;
    fs::path exe;
    files::Environment env;
    fs::path folder;
    bool installed;
  };
  // Each environment gives XDG_DATA_HOME, then HOME. An installed program's folder mirrors its
  // place under libexec, so Gontra/calvex gives xdg/<suite>/Gontra, and a relative XDG_DATA_HOME
  // falls back to HOME.
  const Case cases[] = {
      {"build tree, calvex", t.path() / "build/app/Gontra/calvex", {xdg.string(), home.string()},
       t.path() / "build/app/Gontra", false},
      {"installed brevar, XDG_DATA_HOME", inst.programs / "brevar", {xdg.string(), home.string()}, xdg / kSuite, true},
      {"installed calvex, XDG_DATA_HOME", inst.programs / "Gontra" / "calvex", {xdg.string(), home.string()},
       xdg / kSuite / "Gontra", true},
      {"installed lexdor, HOME only", inst.programs / u8"字典" / "lexdor", {"", home.string()},
       home / ".local/share" / kSuite / u8"字典", true},
      {"a relative XDG_DATA_HOME is ignored", inst.programs / "brevar", {"rel/data", home.string()},
       home / ".local/share" / kSuite, true},
      {"no home at all keeps the program's folder", inst.programs / "brevar", {"", ""}, inst.programs, false},
      {"libexec/<suite> without share/<suite>", t.path() / "bare/libexec" / kSuite / "brevar", {xdg.string(), home.string()},
       t.path() / "bare/libexec" / kSuite, false},
  };
  for (const Case& c : cases) {
    const files::Placement p = files::PlaceProgram(c.exe, c.env);
    EXPECT_EQ(p.folder, c.folder) << c.what;
    EXPECT_EQ(p.Installed(), c.installed) << c.what;
    // programRoot and templateRoot are checked only for installed cases, since they stay empty
    // otherwise.
    if (c.installed) {
      EXPECT_EQ(p.programRoot, inst.programs) << c.what;
      EXPECT_EQ(p.templateRoot, inst.templ) << c.what;
    }
  }
}

TEST(UserFolder, TellsTheFilesTheProgramsWrite) {
  struct Case {
    const char* path;
    bool written;
  };
  // In database only the stems history, ibook, vt88, vt and cx_jl are written, whatever the
  // extension or case; vt1 and vt89 are not, because the whole stem must match. In bkdata only an
  // eight-character name ending in 88.dat qualifies, so ii8.dat (seven) and hh188.dat (nine) are
  // refused. A bare "tmp" is no file inside a tmp folder, and database/History/x is three deep, so
  // both are refused.
  const Case cases[] = {
      {"database/History.DB", true},   {"DATABASE/history.mb", true},  {"database/ibook.db", true},
      {"database/vt88.db", true},      {"database/cx_jl.mb", true},    {"result/cx_jl.db", true},
      {"cx_jg.rst", true},             {"UserData/img/a.bmp", true},   {"tmp/x.db", true},
      {"Gontra/tmp/x", true},          {"Gontra/user/zh.db", true},    {"Gontra/temp/1.jl", true},
      {"Gontra/data/工程.db", true},   {"Gontra/data/工程.MB", true},  {"database/vtree.DB", false},
      {"database/vt1.db", false},      {"database/vt89.DB", false},    {"database/vt.db", true},
      {"database/VT.PX", true},    {"bkdata/ii1.dat", false},
      {"Gontra/data/平键.db", false},  {"Gontra/html/ch01.htm", false}, {"字典/ini/A.txt", false},
      {"title.txt", false},            {"Cover/C00.bmp", false},       {"tmp", false},
      {"Gontra/calvex", false},        {"database/History/x", false},  {"bkdata/hh88.dat", true},
      {"BKDATA/II88.DAT", true},       {"bkdata/ii8.dat", false},      {"bkdata/hh188.dat", false},
  };
  // The path is printed with each failure.
  for (const Case& c : cases) EXPECT_EQ(files::IsUserFile(c.path), c.written) << c.path;
}

TEST(UserFolder, FirstStartLinksTheContentAndCopiesWhatIsWritten) {
  testsupport::TempFolder t;
  const Installed inst(t.path() / "usr");
  const fs::path user = t.path() / "home" / kSuite;
  // A first start: the user's folder does not exist yet.
  const files::SyncCount n = files::SyncUserFolder(inst.programs, inst.templ, user);
  struct Case {
    fs::path rel;
    bool link;
  };
  const Case cases[] = {
      {"bkdata/ii1.dat", true},        {"database/vtree.DB", true},       {"Gontra/data/平键.db", true},
      {"brevar", true},                {"Gontra/calvex", true},           {fs::path(u8"字典/lexdor"), true},
      {"database/History.DB", false},  {"database/History.MB", false},    {"database/ibook.db", false},
      {"Gontra/data/工程.db", false},  {"Gontra/user/zh.db", false},      {"cx_jg.rst", false},
  };
  // Each entry must read as a regular file, through its link if any, with the content of the
  // template's file or, where the template lacks it, the program's.
  for (const Case& c : cases) {
    const fs::path p = user / c.rel;
    EXPECT_EQ(fs::is_symlink(p), c.link) << c.rel;
    EXPECT_TRUE(fs::is_regular_file(p)) << c.rel;
    EXPECT_EQ(files::ReadFile(p), files::ReadFile(fs::exists(inst.templ / c.rel) ? inst.templ / c.rel
                                                                                    : inst.programs / c.rel))
        << c.rel;
  }
  // Links point at the installed file itself, not at a copy of it.
  EXPECT_EQ(fs::read_symlink(user / "Gontra/calvex"), inst.programs / "Gontra/calvex");
  // Folders are made as real folders, never links, so tmp, Gontra/temp and bkdata can be written.
  for (const char* dir : {"tmp", "Gontra/temp", "bkdata"}) {
    EXPECT_TRUE(fs::is_directory(user / dir)) << dir;
    EXPECT_FALSE(fs::is_symlink(user / dir)) << dir;
  }
  // Linked 6: ii1.dat, vtree.DB, 平键.db, brevar, calvex and lexdor; copied 6: History.DB,
  // History.MB, ibook.db, 工程.db, zh.db and cx_jg.rst.
  EXPECT_EQ(n.linked, 6);
  EXPECT_EQ(n.copied, 6);
  EXPECT_EQ(n.removed, 0);
  // A second start finds everything in place.
  const files::SyncCount again = files::SyncUserFolder(inst.programs, inst.templ, user);
  // On the second run every link already points at its target and every written file exists, so
  // nothing is linked, copied or removed.
  EXPECT_EQ(again.linked + again.copied + again.removed, 0);
}

TEST(UserFolder, ANewerTemplateAddsContentAndKeepsTheUsersFiles) {
  testsupport::TempFolder t;
  const Installed inst(t.path() / "usr");
  const fs::path user = t.path() / "home" / kSuite;
  files::SyncUserFolder(inst.programs, inst.templ, user);
  // The user works: a visit, a formula of their own, a file of their own
  // where the template has a link.
  files::WriteFileAtomic(user / "database/History.DB", "one visit");
  files::WriteFileAtomic(user / u8"Gontra/data/工程.db", "library and my formula");
  // title.txt is not in the template yet; it becomes the user's own file where a later link would
  // go.
  Touch(user / "title.txt", "my caption");
  // The upgrade: one more package, a refreshed tree, new empty tables,
  // a package that is gone, a program in a new place.
  Touch(inst.templ / "bkdata" / "ii2.dat", "package two");
  Touch(inst.templ / "database" / "vtree.DB", "tree with book two");
  Touch(inst.templ / "database" / "History.DB", "new empty history");
  Touch(inst.templ / "Gontra" / "data" / u8"工程.db", "new library");
  Touch(inst.templ / "title.txt", "new caption");
  Touch(inst.templ / "result" / "cx_jl.db", "results");
  // The user's link to ii1.dat now dangles, so the next sync must remove it.
  fs::remove(inst.templ / "bkdata" / "ii1.dat");
  // A program in a folder that did not exist before must get its folder and a link.
  Touch(inst.programs / "Feldmar" / "dorvix");

  // The upgrade sync runs over the user's existing folder.
  const files::SyncCount n = files::SyncUserFolder(inst.programs, inst.templ, user);
  EXPECT_EQ(files::ReadFile(user / "bkdata/ii2.dat"), "package two");
  EXPECT_TRUE(fs::is_symlink(user / "bkdata/ii2.dat"));
  // vtree.DB is a link, so the refreshed template content shows without any copy.
  EXPECT_EQ(files::ReadFile(user / "database/vtree.DB"), "tree with book two");
  // symlink_status looks at the link itself, so this proves the dangling link is gone, not only
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user / "bkdata/ii1.dat")));
  EXPECT_TRUE(fs::is_symlink(user / "Feldmar/dorvix"));
  // result/cx_jl.db is a written file new in the template, so it arrives as a copy.
  EXPECT_EQ(files::ReadFile(user / "result/cx_jl.db"), "results");
  EXPECT_FALSE(fs::is_symlink(user / "result/cx_jl.db"));
  // Never replaced.
  EXPECT_EQ(files::ReadFile(user / "database/History.DB"), "one visit");
  EXPECT_EQ(files::ReadFile(user / u8"Gontra/data/工程.db"), "library and my formula");
  // A file of the user's where a link would go is left alone, though the template now has
  // title.txt.
  EXPECT_EQ(files::ReadFile(user / "title.txt"), "my caption");
  EXPECT_FALSE(fs::is_symlink(user / "title.txt"));
  // History.DB, 工程.db and title.txt add nothing to the counts, because each is already present.
  EXPECT_EQ(n.linked, 2);   // ii2.dat, dorvix
  EXPECT_EQ(n.copied, 1);   // result/cx_jl.db
  EXPECT_EQ(n.removed, 1);  // ii1.dat
}

TEST(UserFolder, TwoUsersKeepTheirOwnFiles) {
  testsupport::TempFolder t;
  const Installed inst(t.path() / "usr");
  const fs::path a = t.path() / "a" / kSuite;
  const fs::path b = t.path() / "b" / kSuite;
  files::SyncUserFolder(inst.programs, inst.templ, a);
  files::SyncUserFolder(inst.programs, inst.templ, b);
  // a's files are replaced through a rename, so b's copies and the template keep their content.
  files::WriteFileAtomic(a / "database/ibook.db", "a's bookmark");
  files::WriteFileAtomic(a / "Gontra/user/zh.db", "a's steps");
  // b still reads its own first-start copies.
  EXPECT_EQ(files::ReadFile(b / "database/ibook.db"), "no bookmarks");
  EXPECT_EQ(files::ReadFile(b / "Gontra/user/zh.db"), "steps");
  EXPECT_EQ(files::ReadFile(inst.templ / "database/ibook.db"), "no bookmarks");
}
