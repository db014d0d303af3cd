/** @file
  The tree-node container: one node of an expandable tree. A 23-pixel header
  with an expand icon on the left, a centred title and an action icon on
  the right, and under it the child nodes, indented, shown or hidden
  together. Nodes nest: a node's children are further tree nodes in its
  children element.
**/
#pragma once

#include "gui/containers/ContainerUpdate.h"
#include "gui/controls/Control.h"
#include "gui/core/Layout.h"

class CLabel;
class CVerticalListContainer;

extern const CHAR8 gTreeNodeContainerClassName[];

/// Collapse and expand events; at a node they reach its whole subtree.
enum : UINT32 { TREE_EVENT_COLLAPSE = 0x900E, TREE_EVENT_EXPAND = 0x900F };

/**
  The result cell the callback gets with event 9: the node was activated
  (Enter or the action icon), or the pointer came over it (the page shows
  the node's help).
**/
enum : UINT32 { TREE_CELL_ACTIVATE = 0, TREE_CELL_HOVERED = 3 };

/// Header geometry: its height, the toggle zone's width and the action zone.
constexpr INT32 kTreeHeaderHeight = 23;
constexpr INT32 kTreeToggleWidth = 20;

class CTreeNodeContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The children element under the inner element with an indent layout and the title label.
  explicit CTreeNodeContainer(CElement *Parent);
  ~CTreeNodeContainer() override;

  /// Frame, header highlight, action icon while hovered, expand icon.
  void Paint(SkCanvas *Canvas) override;
  /// x <= 20 toggles an expandable node; the action zone fires the callback.
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// The action zone's highlight follows the pointer; its arrival is reported to the callback.
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Left and right collapse and expand, up and down walk the visible nodes, paging in a list.
  BOOLEAN OnKey(UINT32 Key) override;
  /// Inside a vertical list the header is scrolled into view.
  void OnFocusGained() override;
  void OnFocusLost() override;
  /// The inner element takes the parent's width less the indent.
  void OnWidthChanged() override;
  void OnHeightChanged() override { FollowHeight(); }
  void OnEvent(UINT32 Code) override;
  /// The base ids, then the title's alignment and x, expandable and the icon ids.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The value, formatted by its kind, becomes the title.
  void SetValue(VOID *Value, UINT32 Argument) override;
  /// Only a top-level node in the normal state shows; every other starts hidden and collapsed.
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return childrenElement; }

  void Expand();
  void Collapse();
  /// The nearest tree node above this one; NULL at the root.
  CTreeNodeContainer *EnclosingNode() const;
  /// The vertical list container the tree lies in; NULL when none.
  CVerticalListContainer *EnclosingList() const;
  /// The visible node before (Forward FALSE) or after this one in the tree's order.
  CElement *VisibleNeighbour(BOOLEAN Forward) const;

  CElement *childrenElement = nullptr;
  CIndentLayout *indentLayout = nullptr;
  INT32 lastContentHeight = -1;
  CHAR16 *valueText = nullptr;
  CLabel *titleLabel = nullptr;
  BOOLEAN expandable = FALSE;
  BOOLEAN expanded = FALSE;
  UINT16 iconCollapsed = 0;
  UINT16 iconExpanded = 0;
  UINT16 iconReserved = 0;
  UINT16 iconAction = 0;
  UINT16 iconActionHot = 0;
  const SkBitmap *currentIcon = nullptr;
  BOOLEAN hiddenByState = FALSE;
  BOOLEAN overAction = FALSE;

private:
  void FollowHeight();
  void SetChildrenShown(BOOLEAN Shown);
  void Toggle();
  void Fire(UINT32 Cell);
  void DrawIcon(SkCanvas *Canvas, UINT16 Id, INT32 X, BOOLEAN RightEdge);
  BOOLEAN Page(BOOLEAN Down);
  void ShowHeaderInList();
  void NoteFocusedDescendant();
  void SendToChildNodes(UINT32 Code);

  CMemberUpdate<CTreeNodeContainer> *mHeightUpdate = nullptr;
};

/// The tree node of Element's widget; NULL when it has none or it is not a tree node.
CTreeNodeContainer *AsTreeNode(const CElement *Element);
