// Tree captions that are always readable in full: the tree's column is as
// wide as its widest caption in view, so that a narrower tree gets a
// horizontal scroll bar instead of cutting captions with "…", and a caption
// that reaches past the edge of the view shows itself whole as a tooltip.
#pragma once

class QTreeView;

namespace ui {

void ShowWholeCaptions(QTreeView* tree);

}  // namespace ui
