// The data table on display in the main window's data area: the rows of the
// open table read into memory, shown read-only in DBGrid1. Memo and picture
// cells show their kind, as a data grid does; their content is opened by a
// click.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "platform/paradox/paradox.h"

namespace calvex {

class DataTableModel : public QAbstractTableModel {
 public:
  explicit DataTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Reads every row of an open table; Clear() empties the model.
  void Load(paradox::Cursor& table);
  void Clear();

  const paradox::FieldDef& Field(int column) const { return fields_.at(static_cast<std::size_t>(column)); }
  const paradox::Value& Value(int row, int column) const {
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  // A cell's text as the grid holds it (GBK); empty for a null cell.
  std::string CellText(int row, int column) const;
  bool IsPicture(int column) const { return Field(column).type == paradox::FieldType::Graphic; }
  bool IsMemo(int column) const {
    return Field(column).type == paradox::FieldType::Memo || Field(column).type == paradox::FieldType::FmtMemo;
  }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<paradox::FieldDef> fields_;
  std::vector<std::vector<paradox::Value>> rows_;
};

}  // namespace calvex
