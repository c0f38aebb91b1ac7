/*
 * Presents the node store as a one-column Qt tree: each index carries its node id as internal id,
 * child rows come from the store's children lists, and parents are rebuilt from each node's stored
 * parent and row. addNode and removeNode wrap the store change in insert or remove notifications;
 * any other change to the store needs beginReset and endReset around it. The selected node is kept
 * by id and drawn with image 1 and a red caption.
 */
#include "brevar/browser/treemodel.h"

#include <QBrush>
#include <QColor>

#include "platform/text/qtext.h"

using catalog::NodeStore;

CatalogueTreeModel::CatalogueTreeModel(NodeStore& store, QObject* parent)
    : QAbstractItemModel(parent), store_(store) {}

void CatalogueTreeModel::setImages(const QIcon& normal, const QIcon& selected, const QIcon& state) {
  images_[0] = normal;
  images_[1] = selected;
  images_[2] = state;
}

void CatalogueTreeModel::endReset() {
  selected_ = -1;
  endResetModel();
}

int CatalogueTreeModel::addNode(int parent, const catalog::TTreeRec& rec) {
  // The new node is appended, so its row is the current child count; the rows must be announced
  // before Add changes the store.
  const int row = static_cast<int>(store_.children(parent).size());
  beginInsertRows(parent == NodeStore::kRoot ? QModelIndex() : indexOf(parent), row, row);
  const int id = store_.Add(parent, rec);
  endInsertRows();
  return id;
}

void CatalogueTreeModel::removeNode(int id) {
  // The index is taken before Remove, while the node still has its row and parent.
  const QModelIndex idx = indexOf(id);
  if (!idx.isValid()) return;
  beginRemoveRows(idx.parent(), idx.row(), idx.row());
  store_.Remove(id);
  endRemoveRows();
  if (selected_ == id) selected_ = -1;
}

int CatalogueTreeModel::nodeId(const QModelIndex& index) const {
  // Invalid indexes and those of other models map to kRoot, so they are read as the top level.
  if (!index.isValid() || index.model() != this) return NodeStore::kRoot;
  return static_cast<int>(index.internalId());
}

QModelIndex CatalogueTreeModel::indexOf(int id) const {
  // Ids outside the store give an invalid index, which is how a top-level node's parent becomes
  // the invisible root.
  if (id < 0 || static_cast<std::size_t>(id) >= store_.size()) return {};
  return createIndex(store_.node(id).row, 0, static_cast<quintptr>(id));
}

std::optional<catalog::TTreeRec> CatalogueTreeModel::record(const QModelIndex& index) const {
  const int id = nodeId(index);
  if (id < 0) return std::nullopt;
  return store_.Rec(id);
}

void CatalogueTreeModel::setSelectedNode(int id) {
  if (id == selected_) return;
  const int old = selected_;
  selected_ = id;
  // Both the old and new nodes repaint; -1 gives an invalid index and is skipped.
  for (int n : {old, id}) {
    const QModelIndex idx = indexOf(n);
    if (idx.isValid()) emit dataChanged(idx, idx, {Qt::DecorationRole, Qt::ForegroundRole});
  }
}

QModelIndex CatalogueTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const auto& ch = store_.children(nodeId(parent));
  if (static_cast<std::size_t>(row) >= ch.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(ch[static_cast<std::size_t>(row)]));
}

QModelIndex CatalogueTreeModel::parent(const QModelIndex& child) const {
  const int id = nodeId(child);
  if (id < 0) return {};
  // Relies on each node's stored row matching its position in its parent's children list.
  return indexOf(store_.node(id).parent);
}

int CatalogueTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(store_.children(nodeId(parent)).size());
}

int CatalogueTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CatalogueTreeModel::hasChildren(const QModelIndex& parent) const {
  return !store_.children(nodeId(parent)).empty();
}

QVariant CatalogueTreeModel::data(const QModelIndex& index, int role) const {
  const int id = nodeId(index);
  if (id < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
      return text::ToQ(store_.CName(id));
    case Qt::DecorationRole:
      return images_[id == selected_ ? 1 : 0];
    case Qt::ForegroundRole:
      if (id == selected_) return QBrush(QColor(Qt::red));
      return {};
    default:
      return {};
  }
}
