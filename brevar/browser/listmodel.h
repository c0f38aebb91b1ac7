// A one-column list model over the rows of a table or query cursor, as the
// navigator's result and bookmark grids show them: the rows of a field
// (CName), under one column title. Names are read when a view asks for them
// (only the visible rows), so a list of 100,000 rows costs nothing until it
// is drawn; reading a row leaves the cursor where it was, marks included.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>
#include <string>

#include "platform/paradox/paradox.h"

class CursorListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  CursorListModel(paradox::Cursor& cursor, std::string field, QString title, QObject* parent = nullptr);

  // Call after the cursor was opened, closed, re-run or changed: the model
  // takes the cursor's rows afresh.
  void refresh();

  // The field's text of row (0-based) as stored (GBK), without moving the
  // cursor; empty outside the rows.
  std::string rawText(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  paradox::Cursor& cursor_;
  std::string field_;
  QString title_;
  int rows_ = 0;
  mutable QVector<QString> cache_;
  mutable QVector<bool> cached_;
};
