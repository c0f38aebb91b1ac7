/*
 * Builds the application folders the browser tests start on, writing catalogue tables, an index,
 * history, bookmarks, covers and other files, and packages of tables, title files, pictures and
 * saved pages through a HandbookFolder. Tables meant for packages are first written under a work
 * folder; their bytes go into packages, and the work folder is then removed. Saved pages are
 * multipart MIME text whose HTML part is base64 or quoted-printable. ShowTopic drives a
 * BrowserSession through one topic's display in a fixed order and gathers each step's answer into
 * a Shown, and TopicSession and Show wrap it for a set topic or a chosen one. FindNode and
 * TreeShape read a NodeStore by caption for the tests' checks.
 */
#include "brevar/testsupport/browser_fixtures.h"

#include <stdexcept>

#include "brevar/browser/tables.h"
#include "platform/text/text.h"

namespace brevar::testing {

namespace {

constexpr Rgb kBlue{0, 0, 255}, kGreen{0, 255, 0}, kRed{255, 0, 0}, kYellow{255, 255, 0}, kCyan{0, 255, 255};

// A saved page with one picture part named by a Windows location.
std::string SavedPage(const PictureMaker& pictures) {
  // The page's Content-Location and the picture's lie in one folder, so the relative src pic.png
  // names the picture part, a red 40 by 20 PNG from pictures in base64.
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"----=_P\"; type=\"text/html\"\r\n\r\n"
         "------=_P\r\nContent-Type: text/html; charset=\"gbk\"\r\n"
         "Content-Location: file:///C:/Book/page.htm\r\n\r\n"
         "<html><body><img src=\"pic.png\"></body></html>\r\n\r\n"
         "------=_P\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Location: file:///C:/Book/pic.png\r\n\r\n" +
         Base64(pictures(kRed, 40, 20, "PNG")) + "\r\n\r\n------=_P--\r\n";
}

}  // namespace

void BuildStartUpFolder(HandbookFolder& f, bool withBook2, const std::string& title) {
  // Each key here, 1, 2, 3, 88 and 97, gets its table vt<key>.db below, except that vt2.db is left
  // out when withBook2 is false.
  f.Catalogue("vtree.DB", {{"1", "0", "常用工程材料", "0", "C01", "材料卷"},
                           {"2", "0", "螺纹与紧固件", "0", "C02"},
                           {"3", "0", "滚动轴承", "0"},
                           {"88", "0", "用户自定义数据", ""},
                           {"97", "0", "常用公式计算", "97"}});
  // Row 1010103 has the kind abc, which is no number, and row 1010104 names parent 77, which no
  // row of vt1.db has; row 1010101 fills the most fields.
  f.Catalogue("vt1.db", {{"101", "0", "第1章 钢铁材料", "0"},
                         {"10101", "101", "结构钢", ""},
                         {"1010101", "10101", "碳素结构钢", "3", "gbt700", "屈服强度按厚度分档", "gbt700t", 2},
                         {"1010102", "10101", "铁碳合金相图", "6", "ttxt"},
                         {"1010103", "10101", "坏的显示方式", "abc"},
                         {"1010104", "77", "无处可放的行", "1"}});
  if (withBook2) f.Catalogue("vt2.db", {{"201", "0", "第1章 螺纹", ""}});
  // Row 30101 has kind 89 and the category design, which all three programs given to
  // DesignPrograms carry.
  f.Catalogue("vt3.db",
              {{"301", "0", "第1章 分类", "0"},
               {"30101", "301", "轴承寿命计算", "89", "zcsm", "", "", std::nullopt, "", "design"}},
              true);
  // The user entry 9900000001 sits below the user's own node 13.
  f.Catalogue("vt88.db", {{"13", "0", "我的分类", ""}, {"9900000001", "13", "我的数据", "3", "mine"}});
  f.Catalogue("vt97.db", {{"971", "0", "不应读入", "1"}});
  f.Index({});
  f.DesignPrograms({{"齿轮设计", "design", "x.exe"}, {"带传动设计", "design", "x.exe"}, {"螺栓组设计", "design", "x.exe"}});
  // The one old visit names topic 1010101 of vt1.db.
  f.History({{"1010101", "", "", ""}});
  f.Bookmarks();
  f.File("Cover/C00.bmp", SolidBmp(kBlue, 8, 8));
  f.File("Cover/C01.bmp", SolidBmp(kGreen, 8, 8));
  if (!title.empty()) f.File("title.txt", text::G(title));
  f.File("hmove.cur", CursorFile());
}

void BuildListsFolder(HandbookFolder& f) {
  f.Catalogue("vtree.DB", {{"1", "0", "常用工程材料", "0", "", "材料卷"}, {"2", "0", "螺纹与紧固件", "0"}});
  f.Catalogue("vt1.db",
              {{"101", "0", "第1章 钢铁材料", "0"},
               {"10103", "101", "结构钢", ""},
               {"1010301", "10103", "碳素结构钢（GB/T 700—2006）", "3", "gbt700", "屈服强度按钢材厚度或直径分档", "", 2},
               {"1010302", "10103", "低合金高强度结构钢（GB/T 1591—2018）", "3", "gbt1591"},
               {"1010303", "10103", "铸铁牌号的表示", "1", "", "灰铸铁用HT加最低抗拉强度值表示"}});
  // Key 1010303 appears both here, under 20102, and in vt1.db, under 10103.
  f.Catalogue("vt2.db", {{"201", "0", "第1章 螺纹", "0"},
                         {"20102", "201", "普通螺纹", ""},
                         {"2010201", "20102", "普通螺纹基本尺寸（粗牙）", "3", "cylw", "直径与螺距系列按GB/T 193"},
                         {"2010202", "20102", "普通螺纹基本尺寸（细牙）", "3", "xylw"},
                         {"2010301", "20102", "梯形螺纹", "1", "", "梯形螺纹牙型角为30°"},
                         {"1010303", "20102", "铸铁牌号的表示", "1"}});
  // A ninth field, 1 or 2, matches the book table each row comes from. Row 9900000001 has none and
  // hangs below 13, which neither book has, and row 2010299 has kind abc and is in no book table.
  f.Index({{"10103", "101", "结构钢", "", "", "", "", std::nullopt, "1"},
           {"1010301", "10103", "碳素结构钢（GB/T 700—2006）", "3", "gbt700", "屈服强度按钢材厚度或直径分档", "", 2, "1"},
           {"1010302", "10103", "低合金高强度结构钢（GB/T 1591—2018）", "3", "gbt1591", "", "", 2, "1"},
           {"20102", "201", "普通螺纹", "", "", "", "", std::nullopt, "2"},
           {"2010201", "20102", "普通螺纹基本尺寸（粗牙）", "3", "cylw", "直径与螺距系列按GB/T 193", "", 1, "2"},
           {"2010202", "20102", "普通螺纹基本尺寸（细牙）", "3", "xylw", "", "", 1, "2"},
           {"2010301", "20102", "梯形螺纹", "1", "", "梯形螺纹牙型角为30°", "", std::nullopt, "2"},
           {"9900000001", "13", "O'Ring 密封圈选用", "3", "oring"},
           {"2010299", "20102", "螺纹显示方式有误", "abc", "bad", "", "", std::nullopt, "2"}});
  f.History();
  f.Bookmarks();
  f.File("Cover/C00.bmp", SolidBmp(kBlue, 8, 8));
}

void BuildTopicFolder(HandbookFolder& f, const PictureMaker& pictures) {
  f.Catalogue("vtree.DB", {});
  f.History();
  f.Bookmarks();
  f.Index({});
  // Unlike the other folders, the cover comes from the picture maker as BMP rather than from
  // SolidBmp.
  f.File("Cover/C00.bmp", pictures(kBlue, 8, 8, "BMP"));

  using F = paradox::FieldType;
  using text::G;
  // Tables are written under work only to get their bytes; work is removed at the end, so only the
  // packaged copies remain.
  const fs::path work = "work";
  // The note and k field names skip text::G; the "|" in 尺寸|长度 is part of a field name, and the
  // number field is given width 0.
  const TableBytes plain = f.Table(
      work, "plain",
      {{G("规格"), F::Alpha, 4}, {G("尺寸|长度"), F::Number, 0}, {"note", F::Alpha, 80}, {"k", F::Alpha, 3}},
      {{G("M6"), 1.5, "a", "x"}, {G("M8"), 2.0, "b", "y"}});
  // Row 6204 holds a green 30 by 20 BMP in its picture column; row 6205 has a null picture.
  const TableBytes withPicture = f.Table(
      work, "withpic", {{G("型号"), F::Alpha, 10}, {G("简图"), F::Graphic, 10}, {G("说明"), F::Memo, 20}},
      {{G("6204"), paradox::Value::Bytes(pictures(kGreen, 30, 20, "BMP")), G("深沟球轴承")},
       {G("6205"), nullptr, G("较长的说明文字")}});
  // long.db is plain.db's bytes under another name, and bad.db holds text that is no Paradox
  // table; every member is passed through Scrambled, and the package uses ECS.
  f.Package("dd7.dat",
            {{"plain.db", Scrambled(plain.db)},
             {"withpic.db", Scrambled(withPicture.db)},
             {"withpic.mb", Scrambled(withPicture.mb)},
             {"long.db", Scrambled(plain.db)},
             {"bad.db", Scrambled("this is not a Paradox table")}},
            store::PackMethod::Ecs);
  // These text members are stored without Scrambled, with CRLF line ends.
  f.Package("hh7.dat", {{"plain.txt", G("规格|代号\r\n尺寸|长度\r\n")}, {"long.txt", "a\r\nb\r\nc\r\nd\r\ne\r\n"}});
  // The wide pictures are 1600 pixels across; broken.jpg holds text rather than picture data.
  f.Package("ii7.dat", {{"pic.jpg", Scrambled(pictures(kRed, 50, 40, "JPG"))},
                        {"att.bmp", Scrambled(pictures(kYellow, 12, 10, "BMP"))},
                        {"wide.bmp", Scrambled(pictures(kYellow, 1600, 10, "BMP"))},
                        {"widepic.jpg", Scrambled(pictures(kRed, 1600, 10, "JPG"))},
                        {"broken.jpg", Scrambled("no picture here")}});
  f.Package("mm7.dat", {{"page.mht", SavedPage(pictures)}});
  // hh88.dat is a package with no entries.
  f.Package("hh88.dat", {});
  // The user table goes straight into UserData/dat, not into a package.
  f.Table("UserData/dat", "mine", {{G("名称"), F::Alpha, 8}}, {{G("甲")}, {G("乙")}, {G("丙")}});
  f.File("UserData/img/u.bmp", pictures(kCyan, 9, 9, "BMP"));
  // UserData/txt is created, though nothing is put in it.
  fs::create_directories(f.app() / "UserData" / "txt");
  // The work tables are removed now that their bytes are in the packages.
  fs::remove_all(f.app() / work);
}

std::string SavedHtmlPage(std::string_view html, std::string_view charset, bool base64) {
  std::string body;
  if (base64) {
    body = Base64(html);
  } else {
    // Only bytes from 128 up and = itself are escaped, as = and two upper-case hex digits, so =
    // becomes =3D and byte 0xB0 becomes =B0; no soft line breaks are added.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : html) {
      if (c >= 128 || c == '=') {
        body += '=';
        body += kHex[c >> 4];
        body += kHex[c & 15];
      } else {
        body += static_cast<char>(c);
      }
    }
  }
  // Content-Transfer-Encoding names the same encoding the body was given above.
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"----=_F\"; type=\"text/html\"\r\n\r\n"
         "------=_F\r\nContent-Type: text/html; charset=\"" +
         std::string(charset) + "\"\r\nContent-Transfer-Encoding: " + (base64 ? "base64" : "quoted-printable") +
         "\r\n\r\n" + body + "\r\n\r\n------=_F--\r\n";
}

void BuildFullTextFolder(HandbookFolder& f) {
  using F = paradox::FieldType;
  using text::G;
  f.Catalogue("vtree.DB", {{"1", "0", "滚动轴承", "0"},
                           {"2", "0", "螺纹与紧固件", "0"},
                           {"88", "0", "用户自定义数据", ""},
                           {"97", "0", "常用公式计算", "97"}});
  // Targets match package members: the kind 3 table bearings is in dd1.dat, the kind 4 page lube
  // in mm1.dat and the kind 6 assy in ii1.dat, while kind 1 rows carry their text in the row.
  f.Catalogue("vt1.db", {{"101", "0", "第1章 轴承", ""},
                         {"10101", "101", "深沟球轴承尺寸", "3", "bearings", "按GB/T 276选用", "", 1},
                         {"10102", "101", "轴承的润滑", "4", "lube.htm"},
                         {"10103", "101", "轴承装配示意", "6", "assy"},
                         {"10104", "101", "游隙说明", "1", "", "径向游隙按C3组选取"}});
  f.Catalogue("vt2.db", {{"201", "0", "第1章 螺纹", ""},
                         {"20101", "201", "六角头螺栓规格", "3", "bolts"},
                         {"20102", "201", "螺纹标记", "4", "mark"},
                         {"20103", "201", "紧固件备注", "1", "", "拧紧力矩见表，轴承端盖螺栓同此"}});
  // Each user entry's content is stored under its key: UserData/txt/9900000001.mht and the table
  // 9900000002 in UserData/dat.
  f.Catalogue("vt88.db", {{"13", "0", "我的分类", ""},
                          {"9900000001", "13", "我的轴承笔记", "4", "9900000001"},
                          {"9900000002", "13", "我的表", "3", "9900000002"}});
  f.Catalogue("vt97.db", {});
  f.Index({});
  f.History();
  f.Bookmarks();
  f.File("Cover/C00.bmp", SolidBmp(kBlue, 8, 8));

  const fs::path work = "work";
  const TableBytes bearings =
      f.Table(work, "bearings",
              {{G("型号"), F::Alpha, 10}, {G("内径"), F::Number, 0}, {G("外径"), F::Number, 0}, {G("简图"), F::Graphic, 10}},
              {{G("6204"), 20.0, 47.0, paradox::Value::Bytes(SolidBmp(kGreen, 4, 4))},
               {G("6205"), 25.0, 52.0, nullptr},
               {G("6206"), 30.0, 62.0, nullptr}});
  const TableBytes bolts = f.Table(work, "bolts",
                                   {{G("规格"), F::Alpha, 8}, {G("螺距"), F::Number, 0}, {G("说明"), F::Memo, 20}},
                                   {{G("M8"), 1.25, G("粗牙")}, {G("M10"), 1.5, G("常用规格")}, {G("M12"), 1.75, nullptr}});
  // bearings goes into an ECS package; bolts goes into dd2.dat with no method given.
  f.Package("dd1.dat", {{"bearings.db", Scrambled(bearings.db)}, {"bearings.mb", Scrambled(bearings.mb)}},
            store::PackMethod::Ecs);
  f.Package("dd2.dat", {{"bolts.db", Scrambled(bolts.db)}, {"bolts.mb", Scrambled(bolts.mb)}});
  f.Package("hh1.dat", {});
  f.Package("hh2.dat", {{"bolts.txt", G("公称直径\r\n螺距|粗牙\r\n说明\r\n")}});
  // assy.jpg holds BMP bytes from SolidBmp under a .jpg name.
  f.Package("ii1.dat", {{"assy.jpg", Scrambled(SolidBmp(kRed, 4, 4))}});
  // The lube page is converted with text::G, labelled gb2312 and sent as base64.
  f.Package("mm1.dat",
            {{"lube.mht",
              SavedHtmlPage(G("<html><head><title>润滑</title><style>.x{color:red}</style></head><body>"
                              "<p>脂润滑适用于转速较低的轴承。</p><script>var s='脚本文字';</script>"
                              "<p>Grease &amp; Oil&nbsp;&#x6CB9;&#27668;</p></body></html>"),
                            "gb2312", true)}});
  // The mark page skips text::G, so its bytes stay as the source literal has them; it is labelled
  // utf-8 and sent as quoted-printable, which escapes every byte from 128 up.
  f.Package("mm2.dat", {{"mark.mht", SavedHtmlPage("<html><body><table><tr><td>螺纹代号</td><td>M10×1.5 表示细牙"
                                                   "</td></tr></table><!-- 注释文字 --></body></html>",
                                                   "utf-8", false)}});
  f.Package("hh88.dat", {});
  f.File("UserData/txt/9900000001.mht",
         SavedHtmlPage(G("<p>我的笔记：轴承座要对中</p>"), "gbk", false));
  f.Table("UserData/dat", "9900000002", {{G("名称"), F::Alpha, 12}}, {{G("自定义值")}, {G("其他")}});
  // UserData/img is created, though nothing is put in it.
  fs::create_directories(f.app() / "UserData" / "img");
  fs::remove_all(f.app() / work);
}

// BeginTopic runs first, then the attached picture, then PrepareContent, then one content step.
// AttachedPictureShown is called only when a picture was extracted, and the switch fills only the
// field for the chosen content, leaving the others at their defaults; with Content::NoteOnly
// nothing more is filled.
Shown ShowTopic(BrowserSession& s, int kind, std::string_view note) {
  Shown shown;
  shown.lower = s.BeginTopic(note);
  shown.attachedPicture = s.ExtractAttachedPicture();
  if (shown.attachedPicture) s.AttachedPictureShown();
  shown.content = s.PrepareContent(kind);
  switch (shown.content) {
    case Content::Cover: shown.cover = s.CoverPicture(); break;
    case Content::DataTable: shown.table = s.OpenDataTable(note); break;
    case Content::WebPage: shown.page = s.OpenWebPage(); break;
    case Content::Picture: shown.picture = s.ExtractTopicPicture(); break;
    case Content::Program: shown.program = s.StartTopicProgram(kind); break;
    case Content::NoteOnly: break;
  }
  return shown;
}

// The folder is built before StartUp runs on its app folder; a start error becomes a
// runtime_error, so no test goes on with a session that did not start.
TopicSession::TopicSession() {
  BuildTopicFolder(f);
  const StartUpResult r = s.StartUp(f.app());
  if (r.error) throw std::runtime_error("the topic folder did not start: " + *r.error);
}

// The three topic fields are set before the display starts; the note goes through text::G, as
// captions do in FindNode.
Shown TopicSession::Show(int kind, const std::string& key, const std::string& table, const std::string& picture,
                         const char* note) {
  s.topic().TopicKey = key;
  s.topic().TopicTable = table;
  s.topic().TopicPicture = picture;
  return ShowTopic(s, kind, text::G(note));
}

// The note comes from the session's own NoteText, and the visit is recorded only after every
// display step has run.
Shown Show(BrowserSession& s, const TopicChoice& choice) {
  Shown shown = ShowTopic(s, choice.kind, s.NoteText());
  s.RecordVisit(choice);
  return shown;
}

// n-- runs only when the caption matches, so n counts matches: with n = 1 the first match turns n
// to 0 and the second match returns its id.
int FindNode(const catalog::NodeStore& nodes, std::string_view name, int n) {
  const std::string gbk = text::G(name);
  for (std::size_t id = 0; id < nodes.size(); ++id)
    if (nodes.CName(static_cast<int>(id)) == gbk && n-- == 0) return static_cast<int>(id);
  return -1;
}

// Siblings are joined by spaces, and a child's subtree is added in parentheses by recursion only
// when it has children: children a and d, with b and c below a, give "a(b c) d".
std::string TreeShape(const catalog::NodeStore& nodes, int parent) {
  std::string out;
  const std::vector<int>& children = nodes.children(parent);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i) out += " ";
    out += text::GbkToUtf8(nodes.CName(children[i]));
    if (!nodes.children(children[i]).empty()) out += "(" + TreeShape(nodes, children[i]) + ")";
  }
  return out;
}

}  // namespace brevar::testing
