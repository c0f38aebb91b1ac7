// The record files in a temporary application folder: saving (one record
// per name, the blocks behind it, the limit, the cut names), the history
// window's rows, deletion with the detail files moving down, browsing and
// collecting, a damaged history, and a journal left by a crash.
#include "calvex/core/record_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "calvex/testing/app_folder.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace calvex {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;
using text::G;

// A missing file reads as the empty string, so Detail(n) for a record without a detail file gives
// "" instead of failing; use fs::exists where an absent file and an empty one must be told apart.
std::string Read(const fs::path& p) { return fs::exists(p) ? files::ReadFile(p) : std::string(); }

// A record book in an application folder of its own, with a clock that
// gives a new time at every save.
struct Book : ::testing::Test {
  TempFolder app{"calvex_records"};
  // The second argument is the folder text that messages quote: the failure messages below read
  // "文件C:\\应用\\temp\\…打开失败！" whatever the real temporary path is.
  RecordBook book{app.path(), G("C:\\应用")};
  // The first save is dated 2024-03-05 09:00; each clock call adds 1/24 of a day, one hour.
  double next = OleDate(2024, 3, 5, 9, 0, 0);
  // With one clock call per save, times[k] is the date of the (k+1)-th save, as the first test
  // checks with times[1].
  std::vector<double> times;  // the times given out

  void SetUp() override {
    book.syncWrites = false;  // one test below flushes
    // The lambda captures the fixture, so the clock stays valid as long as book does; book is a
    // member of the same object.
    book.clock = [this] {
      times.push_back(next);
      next += 1.0 / 24;
      return times.back();
    };
  }
  fs::path Temp(const std::string& name) const { return app.path() / "temp" / name; }
  std::string Detail(int n) const { return Read(Temp("detail" + std::to_string(n) + ".txt")); }
  std::vector<ReadBlock> Blocks(int n) const { return ParseCalculationBlocks(Detail(n)); }
  HistoryFile History() const { return ParseHistory(Read(Temp("history.txt"))); }

  // Saves a calculation as the save button does: the first steps, then the
  // record.
  RecordSave Save(const std::string& name, const std::string& formula = "y=x", const std::string& result = "y=1",
                  std::vector<Binding> bindings = {{"x", "1"}}) {
    // PrepareSave makes the folder and an empty history.txt when they are missing, and returns
    // true when no further record fits; then nothing is written and the full answer is returned.
    if (book.PrepareSave()) return RecordBook::FullAnswer();
    CalculationBlock block;
    block.formula = formula;
    block.bindings = std::move(bindings);
    block.result = result;
    // The formula goes twice: once for the history row, where it is cut to 60 bytes, and once
    // inside the block, where the detail file keeps it whole.
    return book.Save(name, formula, block);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Names reads history.txt from disk, not the rows the book last showed.
    for (const HistoryRecord& r : History().records) names.push_back(r.name);
    return names;
  }
  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> all;
    // Before the first save there is no temp folder, and the map is empty.
    if (!fs::exists(app.path() / "temp")) return all;
    for (const auto& e : fs::directory_iterator(app.path() / "temp"))
      all[e.path().filename().string()] = fs::is_regular_file(e.path()) ? Read(e.path()) : "<folder>";
    return all;
  }
};

// ---------------------------------------------------------------- saving

TEST_F(Book, SavingTheSameNameTwiceGivesOneRecordAndTwoBlocks) {
  book.syncWrites = true;
  const RecordSave first = Save(G("牛顿第二定律"), "F=m*a", "F=100", {{"m", "50"}, {"a", "2"}});
  EXPECT_EQ(first.outcome, RecordSave::kSaved);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.caption, "Zentorix");
  EXPECT_EQ(first.message, G("本次计算已经保存在历史查询的记录中！"));
  const RecordSave second = Save(G("牛顿第二定律"), "F=m*a", "F=120", {{"m", "60"}, {"a", "2"}});
  EXPECT_EQ(second.number, 1);

  const HistoryFile h = History();
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].number, 1);
  EXPECT_EQ(h.records[0].name, G("牛顿第二定律"));
  EXPECT_EQ(h.records[0].formula, "F=m*a");
  // Saving under an existing name replaces the record's date with that of the newest save.
  EXPECT_EQ(h.records[0].date, times[1]);  // the later save
  const std::vector<ReadBlock> blocks = Blocks(1);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].result, "F=100");
  EXPECT_EQ(blocks[1].result, "F=120");
  EXPECT_EQ(blocks[1].bindings[0].value, "60");
  // Each block carries its own save time as text; the history record keeps only the latest.
  EXPECT_EQ(blocks[1].dateText, DateTimeText(times[1]));
  // daterecord.txt also receives one block per save, two here, each with the cut formula.
  EXPECT_EQ(ParseCalculationBlocks(Read(Temp("daterecord.txt"))).size(), 2u);
  // A finished save leaves no journal behind.
  EXPECT_FALSE(fs::exists(Temp("history.jnl")));
}

TEST_F(Book, NewNamesAreAppendedAndNumberedByPosition) {
  Save("a");
  Save("b");
  Save("a");
  Save("c");
  // The second save of "a" adds no record and leaves "b" second, so "c" becomes the third.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  const HistoryFile h = History();
  for (std::size_t i = 0; i < h.records.size(); ++i) EXPECT_EQ(h.records[i].number, static_cast<int>(i) + 1);
  EXPECT_EQ(Blocks(1).size(), 2u);
  EXPECT_EQ(Blocks(2).size(), 1u);
  EXPECT_EQ(Blocks(3)[0].name, "c");
}

TEST_F(Book, TheDetailFileHoldsTheFullFormulaTheDateRecordTheCutOne) {
  // "y=" plus 70 x's makes 72 bytes: the history row keeps bytes 0 to 59, and the detail file
  // keeps all 72.
  const std::string formula = "y=" + std::string(70, 'x');
  Save("long", formula);
  EXPECT_EQ(History().records[0].formula, formula.substr(0, 60));
  EXPECT_EQ(Blocks(1)[0].formula, formula);
  EXPECT_EQ(ParseCalculationBlocks(Read(Temp("daterecord.txt")))[0].formula, formula.substr(0, 60));
}

TEST_F(Book, TheThirtyNinthRecordIsTheLast) {
  for (int i = 1; i <= 38; ++i) ASSERT_EQ(Save("n" + std::to_string(i)).outcome, RecordSave::kSaved);
  EXPECT_EQ(Save("n39").outcome, RecordSave::kSaved);  // 38 records: a new name is still taken
  ASSERT_EQ(History().records.size(), 39u);
  const auto before = Files();
  // At 39 records even a name already present is refused, so no block is appended to its detail
  // file either.
  for (const char* name : {"n40", "n1"}) {  // a new name, and one already there
    SCOPED_TRACE(name);
    const RecordSave full = Save(name);
    EXPECT_EQ(full.outcome, RecordSave::kFull);
    EXPECT_EQ(full.caption, "Zentorix");
    EXPECT_EQ(full.message, G("历史记录表已满,请删除一些过时的记录! "));
    EXPECT_EQ(Files(), before);  // nothing written at all
  }
}

TEST_F(Book, LongNamesAreCutOnWholeCharactersAndStillMatch) {
  std::string name;
  for (int i = 0; i < 31; ++i) name += G("齿");  // 62 bytes
  Save(name);
  Save(name);
  ASSERT_EQ(History().records.size(), 1u);
  EXPECT_EQ(History().records[0].name, name.substr(0, 60));
  // "x" plus 31 two-byte characters makes 63 bytes; 60 bytes would end in the middle of a
  // character, so the cut keeps "x" and 29 characters, which is 59 bytes.
  const std::string odd = "x" + name;  // 63 bytes: cut to 59
  Save(odd);
  Save(odd);
  ASSERT_EQ(History().records.size(), 2u);
  EXPECT_EQ(History().records[1].name, odd.substr(0, 59));
  // The second save of the same long name is cut the same way and matches the stored name, so both
  // blocks land in detail2.txt.
  EXPECT_EQ(Blocks(2).size(), 2u);
  EXPECT_EQ(Blocks(2)[0].name, odd.substr(0, 59));
}

TEST_F(Book, ANameCutThroughACharacterByAnOlderProgramStillMatches) {
  // 65 bytes, of which an older program kept the first 60, half a character.
  const std::string longName = "x" + G("齿轮模数齿轮模数齿轮模数齿轮模数齿轮模数齿轮模数齿轮模数齿轮模数");
  HistoryRecord old;
  old.number = 1;
  old.name = longName.substr(0, 60);
  old.formula = "m=d/z";
  old.date = 45000.25;
  files::EnsureFolder(app.path() / "temp");
  // history.txt is written by hand before any PrepareSave, so the temp folder must be made first.
  files::WriteFileAtomic(Temp("history.txt"), EncodeHistoryRecord(old));
  // The whole name matches the stored one that was cut mid-character: no second record appears,
  // and the existing one only gets the new date, times[0].
  Save(longName, "m=d/z");
  ASSERT_EQ(History().records.size(), 1u);
  EXPECT_EQ(History().records[0].name, longName.substr(0, 60));  // kept as stored
  EXPECT_EQ(History().records[0].date, times[0]);
}

TEST_F(Book, AnExistingRecordKeepsItsPaddingAndBytes) {
  Save("a");
  std::string bytes = Read(Temp("history.txt"));
  // These offsets follow the 136-byte record as the checks below read it: bytes 126 and 127 are
  // padding, and the first 128 bytes hold everything except the date.
  bytes[126] = '\x5A';
  bytes[127] = '\xA5';
  bytes[5 + 1] = 'Q';  // a byte after the name "a"
  files::WriteFileAtomic(Temp("history.txt"), bytes);
  Save("b");
  const std::string after = Read(Temp("history.txt"));
  ASSERT_EQ(after.size(), 2 * kHistoryRecordSize);
  EXPECT_EQ(after.substr(0, 128), bytes.substr(0, 128));  // record 1 as it was but for its date
  // The second record begins at byte 136; a newly written record gets zero padding.
  EXPECT_EQ(after.substr(136 + 126, 2), std::string(2, '\0'));  // the new record's padding
}

TEST_F(Book, AnEmptyBindingListGivesNoVariableLines) {
  Save(G("用户现场输入表达式"), "1+2", "3", {});
  // A block starts with the name and formula lines; bindings would begin at lines[3], as "
  // m=50" does below. With none, the result line follows the parameter heading directly.
  const std::vector<std::string> lines = TextLines(Detail(1));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], G("输入参数："));
  EXPECT_EQ(lines[3], G("计算结果：3"));
}

TEST_F(Book, ADetailFileThatCannotBeOpenedIsReportedAfterTheHistoryIsSaved) {
  // A folder at detail1.txt's path makes opening that file fail.
  fs::create_directories(Temp("detail1.txt"));  // a folder where the file should be
  const RecordSave a = Save("a");
  EXPECT_EQ(a.outcome, RecordSave::kDetailNotOpened);
  EXPECT_EQ(a.caption, "Zentorix");
  EXPECT_EQ(a.message, G("文件C:\\应用\\temp\\detail1.txt打开失败！"));
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});  // the history keeps its new state
  // The history is written before the detail file, and daterecord.txt after it, so a detail
  // failure leaves the new history record but no date record.
  EXPECT_FALSE(fs::exists(Temp("daterecord.txt")));
}

TEST_F(Book, AReadOnlyHistoryIsMadeWritable) {
  Save("a");
  // All write bits are removed; the next save must restore owner_write, which the last check
  // confirms.
  fs::permissions(Temp("history.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Save("b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE((fs::status(Temp("history.txt")).permissions() & fs::perms::owner_write) != fs::perms::none);
}

TEST_F(Book, TheFirstSaveMakesTheFolderAndTheFiles) {
  ASSERT_FALSE(fs::exists(app.path() / "temp"));
  // A first PrepareSave returns false, because there is room, and leaves an empty but existing
  // history.txt.
  EXPECT_FALSE(book.PrepareSave());
  EXPECT_EQ(Read(Temp("history.txt")), "");
  EXPECT_TRUE(fs::exists(Temp("history.txt")));
}

TEST_F(Book, FilesAreFoundIgnoringLetterCase) {
  Save("a");
  // After the renames, the book has to use TEMP, History.TXT and Detail1.TXT as they are and must
  // not make a new lowercase temp folder.
  fs::rename(app.path() / "temp", app.path() / "TEMP");
  fs::rename(app.path() / "TEMP" / "history.txt", app.path() / "TEMP" / "History.TXT");
  fs::rename(app.path() / "TEMP" / "detail1.txt", app.path() / "TEMP" / "Detail1.TXT");
  Save("a");
  EXPECT_EQ(ParseHistory(Read(app.path() / "TEMP" / "History.TXT")).records.size(), 1u);
  EXPECT_EQ(ParseCalculationBlocks(Read(app.path() / "TEMP" / "Detail1.TXT")).size(), 2u);
  EXPECT_FALSE(fs::exists(app.path() / "temp"));
}

// ---------------------------------------------------------------- the history window

TEST_F(Book, ShowingReadsTheRows) {
  Save(G("牛顿第二定律"), "F=m*a");
  Save("b");
  // ShowHistory returns "" for a sound history and a message only when the file is damaged.
  EXPECT_EQ(book.ShowHistory(), "");
  EXPECT_EQ(book.Count(), 2);
  // Rows are numbered from 1 and hold text: the number, the name, the cut formula and the date
  // text.
  EXPECT_EQ(book.Row(1), (HistoryRow{"1", G("牛顿第二定律"), "F=m*a", DateTimeText(times[0])}));
  EXPECT_EQ(book.Row(2).name, "b");
  // Row 0 and rows past Count give an empty HistoryRow.
  EXPECT_EQ(book.Row(0), HistoryRow{});
  EXPECT_EQ(book.Row(3), HistoryRow{});
  EXPECT_FALSE(book.collecting);
}

TEST_F(Book, ShowingWithoutAHistoryMakesAnEmptyOne) {
  EXPECT_EQ(book.ShowHistory(), "");
  EXPECT_EQ(book.Count(), 0);
  EXPECT_TRUE(fs::exists(Temp("history.txt")));
  // A file where the folder should be cannot be made a folder.
  TempFolder other{"calvex_records"};
  // A plain file named temp blocks the folder; the error text joins "Cannot create" to the folder
  // text with no space between.
  files::WriteFileAtomic(other.path() / "temp", "x");
  RecordBook blocked(other.path(), G("D:\\程序"));
  try {
    blocked.ShowHistory();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot createD:\\程序\\temp");
  }
}

TEST_F(Book, DeletingRecordTwoOfThreeMovesTheThirdUp) {
  Save("a");
  Save("b");
  Save("c");
  // A date that no date text holds exactly: the rewrite keeps the double.
  std::string bytes = Read(Temp("history.txt"));
  HistoryFile h = ParseHistory(bytes);
  h.records[2].date = 45000.123456789;
  // The padding is changed too, so the check can show the moved record's padding bytes travel with
  // it.
  h.records[2].padding = {'\x01', '\x02'};
  files::WriteFileAtomic(Temp("history.txt"), EncodeHistory(h.records));
  const std::string third = Detail(3);

  book.ShowHistory();
  // The rows are those ShowHistory read. Deleting row 2 renumbers "c" to 2, moves detail3.txt to
  // detail2.txt and leaves record 1's files alone.
  ASSERT_TRUE(book.DeleteRow(2));
  EXPECT_EQ(book.Count(), 2);
  EXPECT_EQ(book.Row(2).name, "c");
  EXPECT_EQ(book.Row(2).number, "2");
  EXPECT_EQ(book.Row(3), HistoryRow{});
  const HistoryFile after = History();
  ASSERT_EQ(after.records.size(), 2u);
  EXPECT_EQ(after.records[1].number, 2);
  EXPECT_EQ(after.records[1].name, "c");
  EXPECT_EQ(after.records[1].date, 45000.123456789);
  EXPECT_EQ(after.records[1].padding, (std::array<char, 2>{'\x01', '\x02'}));
  EXPECT_EQ(Detail(2), third);
  EXPECT_FALSE(fs::exists(Temp("detail3.txt")));
  EXPECT_EQ(Blocks(1)[0].name, "a");
}

TEST_F(Book, DeletingTheLastRecordDeletesItsDetailFile) {
  Save("a");
  Save("b");
  book.ShowHistory();
  ASSERT_TRUE(book.DeleteRow(2));
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});
  EXPECT_FALSE(fs::exists(Temp("detail2.txt")));
  EXPECT_EQ(book.Row(2), HistoryRow{});
  ASSERT_TRUE(book.DeleteRow(1));
  // After the only record is deleted, history.txt reads empty and detail1.txt is gone.
  EXPECT_EQ(Read(Temp("history.txt")), "");
  EXPECT_FALSE(fs::exists(Temp("detail1.txt")));
  EXPECT_EQ(book.Count(), 0);
}

TEST_F(Book, DeletingARowWithoutARecordChangesNothing) {
  Save("a");
  book.ShowHistory();
  const auto before = Files();
  // Row 0, a row past the one record, row 39 and a negative row all return false without touching
  // any file.
  for (int r : {0, 2, 39, -1}) EXPECT_FALSE(book.DeleteRow(r)) << r;
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(book.Count(), 1);
}

TEST_F(Book, DeletingMovesDetailFilesAroundMissingOnes) {
  for (const char* n : {"a", "b", "c", "d"}) Save(n);
  const std::string d3 = Detail(3), d4 = Detail(4);
  // "b" loses its detail file. The shift then skips the missing file: detail1 is deleted, no
  // detail1 is made from "b", and detail3 and detail4 move down one.
  fs::remove(Temp("detail2.txt"));
  book.ShowHistory();
  ASSERT_TRUE(book.DeleteRow(1));  // b, c, d move up: b has no detail file
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(fs::exists(Temp("detail1.txt")));
  EXPECT_EQ(Detail(2), d3);
  EXPECT_EQ(Detail(3), d4);
  EXPECT_FALSE(fs::exists(Temp("detail4.txt")));
}

TEST_F(Book, BrowsingShowsTheDetailFile) {
  Save(G("牛顿第二定律"), "F=m*a", "F=100", {{"m", "50"}, {"a", "2"}});
  book.ShowHistory();
  // The caption is the record's name, and the lines are those of its detail file.
  const DetailView v = book.BrowseRow(1);
  EXPECT_TRUE(v.found);
  EXPECT_EQ(v.caption, G("牛顿第二定律"));
  EXPECT_EQ(v.lines, TextLines(Detail(1)));
  EXPECT_EQ(v.lines[3], "    m=50");
  // Row 0 and row 2, which holds no record, both come back not found with the same message.
  for (int r : {0, 2}) {
    const DetailView none = book.BrowseRow(r);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.message, G("该查询的详细信息不存在！"));
  }
}

TEST_F(Book, CollectingAppendsEntries) {
  Save(G("牛顿第二定律"), "F=m*a");
  Save("b");
  fs::remove(Temp("detail2.txt"));
  book.ShowHistory();
  // An empty row: the collection file is made, nothing asked.
  EXPECT_EQ(book.StartCollect(5).outcome, CollectStart::kStop);
  EXPECT_EQ(Read(Temp("prthis.txt")), "");
  EXPECT_TRUE(book.CollectionExists());

  // For a real row the question is the name, a space, and the rest of the text.
  const CollectStart start = book.StartCollect(1);
  EXPECT_EQ(start.outcome, CollectStart::kAsk);
  EXPECT_EQ(start.message, G("将牛顿第二定律 汇集到打印文件中"));
  // Collect appends the entry head built from the name and cut formula, then the whole detail
  // file, and returns the completion text.
  EXPECT_EQ(book.Collect(1), G("汇集完成"));
  EXPECT_EQ(Read(Temp("prthis.txt")), CollectionEntryHead(G("牛顿第二定律"), "F=m*a") + Detail(1));
  // Without a detail file only the head is added, and nothing is said.
  EXPECT_EQ(book.Collect(2), "");
  EXPECT_EQ(Read(Temp("prthis.txt")),
            CollectionEntryHead(G("牛顿第二定律"), "F=m*a") + Detail(1) + CollectionEntryHead("b", "y=x"));
  // CollectionLines gives prthis.txt split into lines.
  EXPECT_EQ(book.CollectionLines(), TextLines(Read(Temp("prthis.txt"))));

  // DeleteCollection returns true whether or not the file existed.
  EXPECT_TRUE(book.DeleteCollection());
  EXPECT_FALSE(book.CollectionExists());
  EXPECT_TRUE(book.DeleteCollection());  // nothing to delete
}

TEST_F(Book, ACollectionFileThatCannotBeOpenedIsReported) {
  Save("a");
  // A folder at prthis.txt's path makes StartCollect fail to open it, and the message again quotes
  // the constructor's folder text.
  fs::create_directories(Temp("prthis.txt"));
  book.ShowHistory();
  const CollectStart start = book.StartCollect(1);
  EXPECT_EQ(start.outcome, CollectStart::kNotOpened);
  EXPECT_EQ(start.message, G("文件C:\\应用\\temp\\prthis.txt打开失败！"));
}

TEST_F(Book, ADetailFileIsCollectedEvenWhenReadOnly) {
  Save("a");
  // Collecting reads a detail file whose owner write bit is removed, and leaves that bit set
  // again.
  fs::permissions(Temp("detail1.txt"), fs::perms::owner_write, fs::perm_options::remove);
  book.ShowHistory();
  EXPECT_EQ(book.Collect(1), G("汇集完成"));
  EXPECT_TRUE((fs::status(Temp("detail1.txt")).permissions() & fs::perms::owner_write) != fs::perms::none);
}

// ---------------------------------------------------------------- a damaged history

TEST_F(Book, ADamagedHistoryIsShownAsFarAsSoundAndKeptUntilASave) {
  for (const char* n : {"a", "b", "c", "d"}) Save(n);
  std::string bytes = Read(Temp("history.txt"));
  // Offset 136 + 4 is record 2's name length byte; 61 is over the 60-byte limit. Appending "tail"
  // after four whole records leaves a fifth that is incomplete.
  bytes[136 + 4] = 61;  // b: a name length over 60
  bytes += "tail";      // and a piece of a fifth record
  files::WriteFileAtomic(Temp("history.txt"), bytes);
  // detail5.txt belongs to no sound record.
  files::WriteFileAtomic(Temp("detail5.txt"), "orphan");
  const std::string da = Detail(1), db = Detail(2), dc = Detail(3), dd = Detail(4);
  const auto before = Files();

  const std::string message = book.ShowHistory();
  EXPECT_EQ(text::GbkToUtf8(message),
            "历史记录文件已损坏，以下记录未能读出：第2条（名称长度超过60字节）、第5条（不完整）。\n"
            "保存或删除记录时，原文件先备份为history.txt.bak，未能读出的记录的详细信息文件改名加“.bak”保存。");
  // Only "a", "c" and "d" are read. The rows keep their numbers from the file, so row 2 shows
  // number 3 and browses detail3.txt.
  ASSERT_EQ(book.Count(), 3);
  EXPECT_EQ(book.Row(2).name, "c");
  EXPECT_EQ(book.Row(2).number, "3");  // its number in the file
  EXPECT_EQ(book.BrowseRow(2).lines, TextLines(dc));  // and its own detail file
  EXPECT_EQ(Files(), before);  // reading changed nothing

  // The first save keeps the damaged file and renumbers the sound records.
  Save("c");
  // The save first keeps the damaged bytes as history.txt.bak. It then renumbers a=1, c=2, d=3,
  // moves detail3 to detail2 and detail4 to detail3, and renames the unreadable record's detail2
  // and the orphan detail5 with ".bak".
  EXPECT_EQ(Read(Temp("history.txt.bak")), bytes);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_FALSE(History().Damaged());
  EXPECT_EQ(Detail(1), da);
  EXPECT_EQ(Blocks(2).size(), 2u);  // c's old block and the new one
  EXPECT_EQ(Blocks(2)[0].name, "c");
  EXPECT_EQ(Detail(3), dd);
  EXPECT_FALSE(fs::exists(Temp("detail4.txt")));
  EXPECT_EQ(Read(Temp("detail2.txt.bak")), db);
  EXPECT_EQ(Read(Temp("detail5.txt.bak")), "orphan");
}

TEST_F(Book, ADamagedHistoryIsRepairedBeforeADeletion) {
  for (const char* n : {"a", "b", "c"}) Save(n);
  std::string bytes = Read(Temp("history.txt"));
  // Record 1's number byte becomes 9, which does not match its position 1.
  bytes[0] = 9;  // a: a number that is not its position
  files::WriteFileAtomic(Temp("history.txt"), bytes);
  // history.txt.bak already exists, so the repair must pick history.txt.bak2, name it in the
  // message and leave the older backup as it was.
  files::WriteFileAtomic(Temp("history.txt.bak"), "an older backup");
  const std::string dc = Detail(3);
  const std::string message = book.ShowHistory();
  EXPECT_NE(text::GbkToUtf8(message).find("第1条（序号与位置不符）"), std::string::npos);
  EXPECT_NE(message.find("history.txt.bak2"), std::string::npos);
  ASSERT_EQ(book.Count(), 2);
  // The repair drops "a" and renames its detail1 to detail1.txt.bak; deleting "b" then moves "c"
  // to record 1, with detail3 becoming detail1.
  ASSERT_TRUE(book.DeleteRow(1));  // b
  EXPECT_EQ(Names(), std::vector<std::string>{"c"});
  EXPECT_EQ(Detail(1), dc);
  EXPECT_EQ(Read(Temp("history.txt.bak")), "an older backup");
  EXPECT_EQ(Read(Temp("history.txt.bak2")), bytes);
  EXPECT_TRUE(fs::exists(Temp("detail1.txt.bak")));
}

TEST_F(Book, AFullDamagedHistoryIsRefusedWithoutChange) {
  for (int i = 1; i <= 39; ++i) Save("n" + std::to_string(i));
  HistoryRecord extra;
  extra.number = 40;
  extra.name = "extra";
  extra.date = 45000;
  // A whole 40th record, numbered by its position, puts the file over the limit, so it counts as
  // damaged and full at once.
  const std::string bytes = Read(Temp("history.txt")) + EncodeHistoryRecord(extra);
  files::WriteFileAtomic(Temp("history.txt"), bytes);
  const auto before = Files();
  EXPECT_EQ(Save("new").outcome, RecordSave::kFull);
  // Being full, the save is refused before any backup or repair happens, so not a single file
  // changes.
  EXPECT_EQ(Files(), before);
}

// ---------------------------------------------------------------- the journal

TEST(RecordJournal, EncodesAndRefusesWhatIsNotWhole) {
  using record_journal::Op;
  // W writes the given bytes to a file, R renames the first name to the second, and D deletes the
  // file; the bytes of W may contain a NUL.
  const std::vector<Op> ops = {{'W', "history.txt", "", std::string("a\0b", 3)},
                               {'R', "detail3.txt", "detail2.txt", ""},
                               {'D', "detail1.txt", "", ""}};
  const std::string j = record_journal::Encode(ops);
  std::vector<Op> back;
  // progress starts at 9 to show that Decode overwrites it.
  std::size_t progress = 9;
  ASSERT_TRUE(record_journal::Decode(j, back, progress));
  EXPECT_EQ(back, ops);
  EXPECT_EQ(progress, 0u);
  // Each '+' after the encoded operations marks one of them as done, so "++" gives progress 2.
  ASSERT_TRUE(record_journal::Decode(j + "++", back, progress));
  EXPECT_EQ(progress, 2u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = j;
  // Flipping a single bit inside the encoding must make Decode refuse it.
  flipped[20] ^= 1;
  // Four marks for three operations is too many. Names must stay plain file names inside temp: no
  // "..", and no folder in a rename's target.
  const Case bad[] = {
      {"cut short", j.substr(0, j.size() - 1)},
      {"a changed byte", flipped},
      {"more marks than operations", j + "++++"},
      {"a mark that is not one", j + "+x"},
      {"empty", ""},
      {"a name leading out of the folder", record_journal::Encode({{'D', "../x", "", ""}})},
      {"a rename to a path", record_journal::Encode({{'R', "a", "b/c", ""}})},
      {"an unknown operation", record_journal::Encode({{'X', "a", "", ""}})},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(record_journal::Decode(c.bytes, back, progress));
  }
}

// A deletion of record 2 of 3 interrupted after the first operation, once
// before the next one started and once just after it ran but before it was
// marked: the next start completes it either way.
TEST_F(Book, AnInterruptedDeletionIsCompletedAtTheNextStart) {
  for (bool renamedBeforeTheKill : {false, true}) {
    SCOPED_TRACE(renamedBeforeTheKill);
    // Each pass starts from an empty folder.
    fs::remove_all(app.path() / "temp");
    for (const char* n : {"a", "b", "c"}) Save(n);
    const std::string d1 = Detail(1), d3 = Detail(3);
    HistoryFile h = History();
    h.records.erase(h.records.begin() + 1);
    h.records[1].number = 2;
    // newHistory is the history after deleting "b", with "c" renumbered to 2; the journal's W
    // operation carries these bytes.
    const std::string newHistory = EncodeHistory(h.records);
    const std::vector<record_journal::Op> ops = {{'D', "detail2.txt", "", ""},
                                                 {'R', "detail3.txt", "detail2.txt", ""},
                                                 {'W', "history.txt", "", newHistory}};
    // One mark says only the deletion of detail2 is done. The test then does that deletion by
    // hand, and in the second pass also the unmarked rename, so replay must accept a rename whose
    // source is gone and whose target is already in place.
    files::WriteFileAtomic(Temp("history.jnl"), record_journal::Encode(ops) + "+");
    fs::remove(Temp("detail2.txt"));
    if (renamedBeforeTheKill) fs::rename(Temp("detail3.txt"), Temp("detail2.txt"));
    // A leftover temporary file of an interrupted atomic write has to be removed at the next
    // start.
    files::WriteFileAtomic(Temp("history.txt.tmp~"), "half");

    // A new book stands for the next start; its ShowHistory completes the journal before reading
    // the rows.
    RecordBook next(app.path(), G("C:\\应用"));
    next.ShowHistory();
    EXPECT_EQ(next.Count(), 2);
    EXPECT_EQ(Read(Temp("history.txt")), newHistory);
    EXPECT_EQ(Detail(1), d1);
    EXPECT_EQ(Detail(2), d3);
    EXPECT_FALSE(fs::exists(Temp("detail3.txt")));
    EXPECT_FALSE(fs::exists(Temp("history.jnl")));
    EXPECT_FALSE(fs::exists(Temp("history.txt.tmp~")));
  }
}

TEST_F(Book, AJournalThatIsNotWholeIsDropped) {
  Save("a");
  const auto before = Files();
  // The text opens like a journal but does not decode. After ShowHistory, Files() equals the state
  // before the journal was written: the journal is removed and no other file changes.
  files::WriteFileAtomic(Temp("history.jnl"), "CVXJNL1\n garbage");
  EXPECT_EQ(book.ShowHistory(), "");
  EXPECT_EQ(Files(), before);
}

TEST(DetailSaveAs, TxtIsAppendedToANameWithoutAPoint) {
  struct Case {
    const char* chosen;
    const char* file;
  };
  const Case cases[] = {
      {"/x/结果", "/x/结果.txt"},
      {"/x/结果.txt", "/x/结果.txt"},
      {"/x/a.log", "/x/a.log"},
      {"/x.d/a", "/x.d/a.txt"},  // a point in a folder is not one in the name
      {"/x/a.", "/x/a."},
  };
  // ".txt" is added only when the file name itself has no point; a trailing point as in "a."
  // already counts as one.
  for (const Case& c : cases) EXPECT_EQ(SaveAsPath(c.chosen), fs::path(c.file)) << c.chosen;
}

}  // namespace
}  // namespace calvex
