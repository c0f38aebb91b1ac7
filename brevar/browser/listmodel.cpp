/*
 * A one-column Qt model takes its row count from the cursor on each refresh and reads each row's
 * name only when a view asks for it. Each name is converted from the stored text and cached per
 * row until the next refresh.
 */
#include "brevar/browser/listmodel.h"

#include "platform/text/qtext.h"
#include "brevar/browser/visits.h"

CursorListModel::CursorListModel(paradox::Cursor& cursor, std::string field, QString title, QObject* parent)
    : QAbstractTableModel(parent), cursor_(cursor), field_(std::move(field)), title_(std::move(title)) {}

void CursorListModel::refresh() {
  beginResetModel();
  // An inactive cursor gives zero rows, so views show an empty list instead of reading a closed
  // cursor.
  rows_ = cursor_.Active() ? cursor_.RecordCount() : 0;
  cache_ = QVector<QString>(rows_);
  cached_ = QVector<bool>(rows_, false);
  endResetModel();
}

std::string CursorListModel::rawText(int row) const {
  if (row < 0 || row >= rows_) return {};
  return catalog::PeekText(cursor_, cursor_.FindField(field_), row);
}

int CursorListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int CursorListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant CursorListModel::data(const QModelIndex& index, int role) const {
  // Rows at or past rows_ are refused, so a view asking with an index from before a refresh gets
  // nothing.
  if (!index.isValid() || index.column() != 0 || index.row() >= rows_) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const int r = index.row();
  if (!cached_[r]) {
    try {
      const QString s = text::ToQ(rawText(r));
      auto* t = dynamic_cast<paradox::Table*>(&cursor_);
      // While the table is not in Browse state, the text is returned but not cached, so the row is
      // read again on the next request.
      if (t && t->GetState() != paradox::Table::State::Browse) return s;
      cache_[r] = s;
      cached_[r] = true;
    } catch (const std::exception&) {
      return {};  // a row that cannot be read shows empty; drawing goes on
    }
  }
  return cache_[r];
}

QVariant CursorListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0) return title_;
  return {};
}
