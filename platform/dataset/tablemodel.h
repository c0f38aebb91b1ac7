// Qt views of an in-memory dataset: a table model over its seen rows, and a
// header view that draws titles holding "|" as several title rows, equal
// leading parts of neighbouring columns spanning them.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStringList>
#include <vector>

#include "platform/dataset/dataset.h"

namespace dataset {

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TableModel(QObject* parent = nullptr);

  // Shows this table (not owned; may be null). Titles start as field names.
  void setTable(MemoryTable* table);
  MemoryTable* table() const { return table_; }

  // Title of a column; "|" divides title levels.
  void setTitle(int column, const QString& title);
  QString title(int column) const;

  // Call after the table's filter changed.
  void refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Raw bytes of a blob cell (graphic fields), empty for null.
  QByteArray blob(int row, int column) const;

 private:
  MemoryTable* table_ = nullptr;
  QStringList titles_;
};

class MultiLevelHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  explicit MultiLevelHeaderView(QWidget* parent = nullptr);

  // Number of title rows: the most "|"-parts of any visible column's title.
  int levels() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QStringList partsOf(int logical) const;
  int rowHeight() const;
  int paintedOffset_ = 0;  // the scroll offset of the last painting
};

}  // namespace dataset
