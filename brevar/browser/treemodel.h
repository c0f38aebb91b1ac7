// The catalogue tree's Qt model over the node store: captions from the node
// records, image 0 for every node and image 1 for the selected one, and the
// selected node's caption in red.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <optional>

#include "brevar/browser/catalog.h"

class CatalogueTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit CatalogueTreeModel(catalog::NodeStore& store, QObject* parent = nullptr);

  // The three images of the tree's image list.
  void setImages(const QIcon& normal, const QIcon& selected, const QIcon& state);

  // Call around any change of the store made outside the model.
  void beginReset() { beginResetModel(); }
  void endReset();

  // Adds a node under parent (NodeStore::kRoot for the top level) and tells
  // the views; removes a node and its subtree likewise.
  int addNode(int parent, const catalog::TTreeRec& rec);
  void removeNode(int id);

  int nodeId(const QModelIndex& index) const;
  QModelIndex indexOf(int id) const;
  std::optional<catalog::TTreeRec> record(const QModelIndex& index) const;

  // The selected node, drawn with image 1 and a red caption; -1 for none.
  void setSelectedNode(int id);
  int selectedNode() const { return selected_; }

  catalog::NodeStore& store() { return store_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

 private:
  catalog::NodeStore& store_;
  int selected_ = -1;
  QIcon images_[3];
};
