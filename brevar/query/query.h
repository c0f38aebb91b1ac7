// The rules of the data query and search dialogs, the result window and
// the result list, without windows. One QuerySession lives for the whole
// run beside the browser session: it keeps the query dialog's selected
// field index, the search dialog's last hit column and the result text
// handed from the grid to the result window, and it reads and writes the
// result table cx_jl.db and the list file cx_jg.rst. Tables are passed in
// by the caller (the shown CDTable), so a dialog always acts on the table
// shown when its button is pressed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/paradox/paradox.h"

namespace brevar::query {

namespace fs = std::filesystem;

// The messages of the query windows, each in a box with an OK button.
enum class QueryMessage {
  None,
  BadCondition,    // "输入查询条件有误", a warning
  NothingFound,    // "没有搜索结果"
  Saved,           // "保存完毕"
  RecordDeleted,   // "已删除所选中的记录"
  RecordsCleared,  // "已清空所有记录"
};
// The message's text (GBK); empty for None.
std::string MessageText(QueryMessage m);
// True for a warning (caption "警告"), false for a notice ("提示").
bool IsWarning(QueryMessage m);

// The questions asked before the list window deletes (GBK).
std::string DeleteQuestion();  // "确认删除吗?"
std::string ClearQuestion();   // "确认清空吗?"

// Where a search stopped: the seen row that is current afterwards, and the
// field of the hit (-1 when nothing was found).
struct SearchResult {
  int row = -1;
  int field = -1;
  bool found() const { return field >= 0; }
};

// A record of the result table as the list window shows it (GBK texts).
struct ResultRecord {
  std::string topic;      // 查询主题
  std::string condition;  // 查询条件
  std::string date;       // 查询日期, as yyyy-mm-dd
  std::string result;     // 查询结果
};

// The lines of a text split at CR LF, LF or CR; a line break at the end
// ends the last line and starts none.
std::vector<std::string> SplitLines(std::string_view text);

// The line of 43 hyphens that frames an imported result.
extern const char kImportRule[];

class QuerySession {
 public:
  explicit QuerySession(bool secondEdition = false);

  // The application folder the result table and list file live in.
  void SetAppFolder(const fs::path& appFolder);
  const fs::path& appFolder() const { return appFolder_; }

  // --- 数据查询 ------------------------------------------------------------------
  // The field list the dialog shows on opening: every field name, in order.
  static std::vector<std::string> FieldNames(const dataset::MemoryTable* table);
  // The field list's choice changed: its position, -1 for typed text that
  // names no item. Kept for the whole run.
  void ChooseField(int listIndex) { selectedField_ = listIndex; }
  int selectedField() const { return selectedField_; }
  // The filter the three boxes make: name, operator and value trimmed and
  // joined without blanks, the value in single quotes when the field at the
  // selected index is a string field. Throws dataset::FilterError when the
  // index names no field of table.
  std::string ConditionText(const dataset::MemoryTable& table, std::string_view name, std::string_view op,
                            std::string_view value) const;
  // "查询": the condition becomes table's filter and filtering is switched
  // on; BadCondition (and the table unchanged) for an index that names no
  // field or a condition the filter language rejects.
  QueryMessage ApplyCondition(dataset::MemoryTable* table, std::string_view name, std::string_view op,
                              std::string_view value);
  // "撤销查询" and closing the dialog: filtering off.
  static void RemoveCondition(dataset::MemoryTable* table);

  // --- 数据搜索 ------------------------------------------------------------------
  // "搜索": the first cell, record by record and field by field, whose text
  // holds the trimmed text (case-sensitive; nulls, pictures and binary
  // fields skipped; an empty text is never found). Not found: the last
  // seen row. A hit sets the last hit column.
  SearchResult Search(const dataset::MemoryTable& table, std::string_view typed);
  // "下一个": from the current row after the last hit column, then the
  // following rows from their first field.
  SearchResult SearchNext(const dataset::MemoryTable& table, std::string_view typed, int currentRow);
  int lastHitColumn() const { return lastHitColumn_; }

  // --- Extraction hand-over -------------------------------------------------------
  void HandOverResult(std::string text) { resultText_ = std::move(text); }
  // The result window takes the text when it opens; it is then emptied.
  std::string TakeResult() { return std::exchange(resultText_, {}); }
  const std::string& pendingResult() const { return resultText_; }

  // --- Result table cx_jl.db -------------------------------------------------------
  // The folder the result window saves into: database\.
  fs::path SaveFolder() const;
  // The folder the list window reads: database\, result\ in the second
  // edition.
  fs::path ListFolder() const;
  // "保存": appends topic (cut to 40 bytes on a whole character), "双击",
  // the day and the text. The table is made with its four fields when the
  // folder has none.
  QueryMessage SaveResult(std::string_view topic, std::string_view text, const paradox::DateTime& day);
  // The list window's records, in table order.
  std::vector<ResultRecord> ListResults();
  // "删除": the record at row; None when there is none.
  QueryMessage DeleteResult(int row);
  // "清空": every record.
  QueryMessage ClearResults();

  // --- List file cx_jg.rst ---------------------------------------------------------
  fs::path ListFilePath() const;
  // The lines of a GBK text file (CR LF, LF or CR); a missing file has none.
  static std::vector<std::string> ReadLines(const fs::path& file);
  // Writes each line ended by CR LF, replacing the file in one step.
  static void WriteLines(const fs::path& file, const std::vector<std::string>& lines);
  // "导入": the lines appended for a result text: four spaces, the rule, the
  // lines of the text, the rule.
  static std::vector<std::string> ImportLines(std::string_view resultText);

 private:
  // The list folder's table, made when missing.
  void OpenListTable(paradox::Table& table);

  bool secondEdition_;
  fs::path appFolder_;
  int selectedField_ = 0;
  int lastHitColumn_ = 0;
  std::string resultText_;
};

}  // namespace brevar::query
