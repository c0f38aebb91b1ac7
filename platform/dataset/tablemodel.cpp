/*
 * Presents a MemoryTable to Qt views and draws a header whose column titles can nest in levels.
 * TableModel keeps one title per field, taken from the field names when a table is set and
 * changeable afterwards, and reads cells straight from the table on each request.
 * MultiLevelHeaderView splits each title at '|' into one part per level. Neighbouring columns
 * whose leading parts agree share one cell at that level. For example, titles "A|x", "A|y" and "B"
 * give one "A" cell over the first two columns, "x" and "y" below it, and a "B" cell the full
 * height of the header.
 */
#include "platform/dataset/tablemodel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyleOptionHeader>

#include "platform/text/qtext.h"

namespace dataset {

TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TableModel::setTable(MemoryTable* table) {
  beginResetModel();
  table_ = table;
  titles_.clear();
  // Titles follow the order of the fields, so column i of the model is field i.
  if (table_)
    for (const Field& f : table_->fields()) titles_ << text::ToQ(f.name);
  endResetModel();
}

void TableModel::setTitle(int column, const QString& title) {
  // An out-of-range column is ignored rather than growing the list.
  if (column < 0 || column >= titles_.size()) return;
  titles_[column] = title;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TableModel::title(int column) const {
  return column >= 0 && column < titles_.size() ? titles_[column] : QString();
}

// A full reset makes views re-read row and column counts after the table's rows change, for
// example after a filter.
void TableModel::refresh() {
  beginResetModel();
  endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !table_ ? 0 : table_->rowCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !table_ ? 0 : table_->fieldCount();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!table_ || !index.isValid() || index.row() >= table_->rowCount() ||
      index.column() >= table_->fieldCount())
    return {};
  const Field& f = table_->fields()[static_cast<size_t>(index.column())];
  const Value& v = table_->at(index.row(), index.column());
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    // A null cell shows nothing, both as text and as tooltip.
    if (IsNull(v)) return {};
    if (f.type == FieldType::Graphic) return QStringLiteral("(图形)");
    if (f.type == FieldType::Blob) return QStringLiteral("(二进制)");
    return text::ToQ(ValueText(v));
  }
  if (role == Qt::TextAlignmentRole) {
    // Numbers are right-aligned. Everything else, dates included, is left-aligned.
    if (f.type == FieldType::Integer || f.type == FieldType::Float)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return title(section);
  // Row headers count from 1, while model rows count from 0.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
  return {};
}

QByteArray TableModel::blob(int row, int column) const {
  if (!table_ || row < 0 || row >= table_->rowCount() || column < 0 || column >= table_->fieldCount())
    return {};
  const Value& v = table_->at(row, column);
  // Only values held as std::string yield bytes. Any other value gives an empty array.
  if (auto* s = std::get_if<std::string>(&v)) return QByteArray(s->data(), static_cast<qsizetype>(s->size()));
  return {};
}

MultiLevelHeaderView::MultiLevelHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setDefaultAlignment(Qt::AlignCenter);
  // A span's width and centred text depend on its neighbours, so resizing or moving any section
  // repaints the whole header.
  connect(this, &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
}

QStringList MultiLevelHeaderView::partsOf(int logical) const {
  if (!model()) return {};
  QString t = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
  return t.split(QLatin1Char('|'));
}

// Hidden sections do not add levels. The count is at least 1, even for an empty model.
int MultiLevelHeaderView::levels() const {
  int n = 1;
  if (!model()) return n;
  for (int i = 0; i < count(); ++i)
    if (!isSectionHidden(i)) n = std::max(n, static_cast<int>(partsOf(i).size()));
  return n;
}

int MultiLevelHeaderView::rowHeight() const { return fontMetrics().height() + 6; }

QSize MultiLevelHeaderView::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(levels() * rowHeight());
  return s;
}

void MultiLevelHeaderView::paintEvent(QPaintEvent* e) {
  if (!model()) return;
  // Where a title sits depends on the part of its span in view: after a
  // sideways scroll the part moved as pixels is drawn again as well.
  if (offset() != paintedOffset_) {
    paintedOffset_ = offset();
    // The full update is only queued; this pass still paints the partial rect it was given.
    if (e->rect() != viewport()->rect()) viewport()->update();
  }
  QPainter painter(viewport());
  const int nLevels = levels();
  const int h = rowHeight();
  const int total = viewport()->height();

  // Visible columns in visual order with their title parts.
  struct Col {
    int logical;
    int x;
    int width;
    QStringList parts;
  };
  std::vector<Col> cols;
  for (int v = 0; v < count(); ++v) {
    int logical = logicalIndex(v);
    if (logical < 0 || isSectionHidden(logical)) continue;
    cols.push_back({logical, sectionViewportPosition(logical), sectionSize(logical), partsOf(logical)});
  }

  // A title cell: its frame over the whole span, its text centred in the
  // part of the span that is in view and kept inside it (shortened with
  // "…" when it does not fit), so that no text reaches a neighbour's cell.
  const QRect inView(0, 0, viewport()->width(), total);
  auto drawCell = [&](const QRect& r, const QString& label) {
    if (!r.intersects(e->rect())) return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = r;
    opt.section = 0;
    // Every cell is styled as a middle section, since a span does not match one real section.
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);
    // Keeps a 2-pixel margin on each side so the text never touches the cell frames.
    const QRect visible = r.intersected(inView).adjusted(2, 0, -2, 0);
    if (visible.width() <= 0) return;
    painter.save();
    painter.setClipRect(visible, Qt::IntersectClip);
    opt.rect = visible;
    opt.text = opt.fontMetrics.elidedText(label, Qt::ElideRight, visible.width());
    opt.textAlignment = Qt::AlignCenter;
    style()->drawControl(QStyle::CE_HeaderLabel, &opt, &painter, this);
    painter.restore();
  };

  for (size_t i = 0; i < cols.size();) {
    const Col& c = cols[i];
    const int n = static_cast<int>(c.parts.size());
    // Each level of this column: a part that equals the same level of its
    // neighbours (with equal leading parts) spans them; the last part of a
    // column fills the remaining levels below it.
    for (int level = 0; level < n; ++level) {
      // Only the first column of a span draws it.
      bool continued = false;
      // A column's last part is never continued, because it fills the levels below and so must
      // always be drawn.
      if (i > 0 && level < n - 1) {
        const Col& prev = cols[i - 1];
        // The previous column must also have a part beneath this level. Otherwise its part here is
        // its last one and it does not belong to a span.
        if (prev.parts.size() > level + 1) {
          continued = true;
          for (int k = 0; k <= level; ++k)
            if (prev.parts[k] != c.parts[k]) continued = false;
        }
      }
      if (continued) continue;
      int width = c.width;
      if (level < n - 1) {
        for (size_t j = i + 1; j < cols.size(); ++j) {
          const Col& nx = cols[j];
          // The span stops at the first column that is too shallow or whose leading parts differ.
          if (nx.parts.size() <= level + 1) break;
          bool same = true;
          for (int k = 0; k <= level; ++k)
            if (nx.parts[k] != c.parts[k]) same = false;
          if (!same) break;
          width += nx.width;
        }
      }
      int top = level * h;
      // With 2 levels, h=20 and total=40, a one-part title gets height 40 at level 0, and "x" at
      // level 1 gets max(20, 20) = 20.
      int height = level == n - 1 ? std::max(h, total - top) : h;
      // A header with a single level fills the viewport height even when it is taller than one
      // row.
      if (nLevels == 1) height = total;
      drawCell(QRect(c.x, top, width, height), c.parts[level]);
    }
    ++i;
  }
}

}  // namespace dataset
