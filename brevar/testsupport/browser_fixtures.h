// The application folders the browser's tests run on, and a driver that
// shows a topic through the browser session step by step, as the main
// window does, without windows.
#pragma once

#include <string>
#include <string_view>

#include "brevar/testsupport/handbook_folder.h"
#include "brevar/browser/session.h"

namespace brevar::testing {

// Three books (the second one's table can be left out), the user catalogue
// and a "9" entry in vtree.DB; three design programs; one old visit in
// History.DB; the covers C00 (blue) and C01 (green); title.txt (none when
// title is empty) and hmove.cur.
void BuildStartUpFolder(HandbookFolder& f, bool withBook2 = true,
                        const std::string& title = "Fixture handbook\r\n0\r\n");

// Two books, the user catalogue and the index vt.db over them; empty
// History.DB and ibook.db. Topics are notes (kind 1) and data tables (kind
// 3) whose packages are absent, which the display passes over silently.
void BuildListsFolder(HandbookFolder& f);

// One book (key "7") whose packages hold a picture (pic, red 50 x 40), an
// attached picture (att, yellow 12 x 10), a wide one (wide, 1600 x 10), a
// wide picture topic (widepic, red 1600 x 10), an
// undecodable picture (broken), two data tables (plain; withpic with a
// picture column, green 30 x 20, and a memo), a damaged table (bad), title
// files (plain, long) and a page; the user catalogue's folders with a
// table (mine) and a picture (u, cyan 9 x 9).
void BuildTopicFolder(HandbookFolder& f, const PictureMaker& pictures = Pictures());

// Two books and the user catalogue for full-text search, every kind of
// text in them: book "1" 滚动轴承 with a data table (bearings: 型号, 内径,
// 外径 and a picture column; rows 6204, 6205, 6206), a GBK page (lube, with
// a script, a style and character references), a picture topic and a note;
// book "2" 螺纹与紧固件 with a table (bolts: rows M8, M10, M12, a memo
// column, a title file), a UTF-8 quoted-printable page (mark) and a note
// that names 轴承;
// the user catalogue with a page and a table of its own. The pages, notes
// and tables hold the words the full-text tests look for.
void BuildFullTextFolder(HandbookFolder& f);
// A saved page of one HTML part in a charset, base64 or quoted-printable.
std::string SavedHtmlPage(std::string_view html, std::string_view charset, bool base64);

// What the display of a topic answered at each step.
struct Shown {
  topic::LowerPanel lower;
  std::optional<fs::path> attachedPicture;
  Content content = Content::NoteOnly;
  fs::path cover;
  DataTableView table;
  std::optional<fs::path> page;
  std::optional<std::string> picture;
  ProgramOutcome program;
};
// Shows the session's topic with a display kind and the note on display,
// taking the steps in the main window's order.
Shown ShowTopic(BrowserSession& s, int kind, std::string_view note = {});
// Shows a chosen topic with the note of the list in use, then records its
// visit.
Shown Show(BrowserSession& s, const TopicChoice& choice);

// A browser session started on the topic folder (BuildTopicFolder); the
// start's error is thrown.
struct TopicSession {
  HandbookFolder f;
  BrowserSession s;
  TopicSession();
  // Shows a topic of the folder's books by key, table and picture name,
  // with the note (UTF-8) on display.
  Shown Show(int kind, const std::string& key, const std::string& table, const std::string& picture = "",
             const char* note = "");
};

// The node whose caption (UTF-8) is name, the n-th such in store order;
// -1 when there is none.
int FindNode(const catalog::NodeStore& nodes, std::string_view name, int n = 0);
// The tree below a node as captions in UTF-8: "a(b c) d".
std::string TreeShape(const catalog::NodeStore& nodes, int parent = catalog::NodeStore::kRoot);

}  // namespace brevar::testing
