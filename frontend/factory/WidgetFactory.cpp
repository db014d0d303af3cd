/*
 * Turns a tree of layout nodes into widgets and ties each widget to its node.
 * NodeTreeCreateWidgets walks from parent to child, because a child's place is found through its
 * parent's widget, and CreateNodeWidget picks the constructor from a table by type. NodeTreeBind
 * then walks the same tree to connect context, properties and callback, or to refresh. A bare
 * element node stores a CElement in its Widget field and other nodes a CControl, so NodeControl
 * and NodeElement are the way to read that untyped pointer.
 */
#include "frontend/factory/WidgetFactory.h"

#include "frontend/page/NodeEvents.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/nodes/StyleTable.h"
#include "gui/containers/DrawerContainer.h"
#include "gui/containers/FlowContainer.h"
#include "gui/containers/FreePositionContainer.h"
#include "gui/containers/HorizontalListContainer.h"
#include "gui/containers/PackingContainer.h"
#include "gui/containers/PageContainer.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/containers/SlidingPageContainer.h"
#include "gui/containers/TreeNodeContainer.h"
#include "gui/controls/BadgeButton.h"
#include "gui/controls/ClockDisplay.h"
#include "gui/controls/ComboBox.h"
#include "gui/controls/DatePicker.h"
#include "gui/controls/EditBox.h"
#include "gui/controls/FanCurveChart.h"
#include "gui/controls/Gauges.h"
#include "gui/controls/ImageControls.h"
#include "gui/controls/Line.h"
#include "gui/controls/ListBox.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/TimePicker.h"
#include "gui/controls/ToggleSwitch.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "platform/Memory.h"

namespace {

// One signature for all constructors lets the table hold plain function pointers; null means the
// pool had no room.
typedef CControl *(*WIDGET_CREATOR)(CElement *Parent);

struct WIDGET_FACTORY_ROW {
  UINT32 WidgetType;
  WIDGET_CREATOR Create;
};

template <typename T> CControl *Create(CElement *Parent) {
  return PoolNew<T>(Parent);
}

// A row standing alone in a list takes its parent's width.
CControl *CreateListItem(CElement *Parent) {
  // The width is read once, at creation; without a parent the item starts at width 0.
  return PoolNew<CListItem>(Parent, Parent != nullptr ? Parent->GetWidth() : 0);
}

// A page's chart forwards its element timer as the page tick, as page
// containers do, so a chart can carry the page's one-second refresh.
class CNodeLineChart : public CLineChart {
public:
  // Objects made with PoolNew have to be deleted back to the pool, so the derived class declares
  // this for itself.
  ORN_GUI_POOL_DELETE
  explicit CNodeLineChart(CElement *Parent) : CLineChart(Parent) {}
  void OnTimer(UINT32 TimerId) override {
    (void)TimerId;
    (void)RaiseEvent(CONTROL_EVENT_TICK, nullptr, TRUE);
  }
};

// The widget of every type the factory makes, by type. A control comes with
// two references; CreateNodeWidget drops the creator's.
const WIDGET_FACTORY_ROW mWidgetFactory[] = {
    {WIDGET_TEXT, Create<CTextControl>},
    {WIDGET_BUTTON, Create<CButton>},
    {WIDGET_TOGGLE_SWITCH, Create<CToggleSwitch>},
    {WIDGET_LIST_BOX, Create<CListBox>},
    {WIDGET_IMAGE_BOX, Create<CImageBox>},
    {WIDGET_EDIT_BOX, Create<CEditBox>},
    {WIDGET_COMBO_BOX, Create<CComboBox>},
    {WIDGET_DIAL_GAUGE, Create<CDialGauge>},
    {WIDGET_DATE_PICKER, Create<CDatePicker>},
    {WIDGET_TIME_PICKER, Create<CTimePicker>},
    {WIDGET_PROGRESS_BAR, Create<CProgressBar>},
    {WIDGET_LIST_ITEM, CreateListItem},
    {WIDGET_CLOCK, Create<CClock>},
    {WIDGET_LINE_CHART, Create<CNodeLineChart>},
    {WIDGET_LABELED_IMAGE, Create<CLabeledImage>},
    {WIDGET_SEPARATOR, Create<CSeparator>},
    {WIDGET_BUSY_SPINNER, Create<CBusySpinner>},
    {WIDGET_ANIMATED_IMAGE, Create<CAnimatedImage>},
    {WIDGET_IMAGE_BUTTON, Create<CImageButton>},
    {WIDGET_BADGE_BUTTON, Create<CBadgeButton>},
    {WIDGET_PAGE_CONTAINER, Create<CPageContainer>},
    {WIDGET_VERTICAL_LIST, Create<CVerticalListContainer>},
    {WIDGET_HORIZONTAL_LIST, Create<CHorizontalListContainer>},
    {WIDGET_PACKING_CONTAINER, Create<CPackingContainer>},
    {WIDGET_DRAWER, Create<CDrawerContainer>},
    {WIDGET_FLOW_CONTAINER, Create<CFlowContainer>},
    {WIDGET_FREE_POSITION, Create<CFreePositionContainer>},
    {WIDGET_TREE_NODE, Create<CTreeNodeContainer>},
    {WIDGET_FAN_CURVE_CHART, Create<CFanCurveChart>},
    {WIDGET_SLIDING_PAGE_CONTAINER, Create<CSlidingPageContainer>},
    {WIDGET_SETUP_PAGE_CONTAINER, Create<CVelkSetupPageContainer>},
};

// Types 1007 and 1014 have no row and give null here. CreateNodeWidget deals with 1007 before it
// asks, so 1014 ends as EFI_UNSUPPORTED.
WIDGET_CREATOR FindCreator(UINT32 WidgetType) {
  for (const WIDGET_FACTORY_ROW &Row : mWidgetFactory) {
    if (Row.WidgetType == WidgetType) {
      return Row.Create;
    }
  }
  return nullptr;
}

// Where a node's widget goes: the page layer for a root, a bare element
// parent itself, else the parent widget's child host.
// Page ids are counted, not taken from the binding's address: the low 32 bits
// of two addresses can be equal, or 0, and then the page switch would bring
// the wrong page forward or never find one.
UINT32 mLastPageId = 0;

// An id is handed out once and then kept, so running NodeTreeCreateWidgets again does not change a
// page's identity.
VOID GivePageId(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr && Binding->PageId == 0) {
    // Zero means "no id yet", so the counter goes from 0xFFFFFFFF to 1 and skips it.
    mLastPageId = mLastPageId == 0xFFFFFFFFu ? 1 : mLastPageId + 1;
    Binding->PageId = mLastPageId;
  }
}

// Null when the desktop or the parent's widget does not exist. A node below a parent whose widget
// could not be made therefore finds no place either, and the gap carries down the subtree, except
// that bare elements are still made.
CElement *ParentElementOf(const LayoutNode *Node) {
  if (Node->Parent == nullptr) {
    CDesktop *Desktop = CDesktop::GetInstance();
    return Desktop != nullptr ? Desktop->GetElement() : nullptr;
  }
  if (Node->Parent->WidgetType == WIDGET_BARE_ELEMENT) {
    return NodeElement(Node->Parent);
  }
  CControl *Parent = NodeControl(Node->Parent);
  return Parent != nullptr ? Parent->GetChildHost() : nullptr;
}

} // namespace

BOOLEAN WidgetTypeIsPageContainer(UINT32 WidgetType) {
  return WidgetType == WIDGET_PAGE_CONTAINER || WidgetType == WIDGET_SLIDING_PAGE_CONTAINER ||
         WidgetType == WIDGET_SETUP_PAGE_CONTAINER;
}

INT32 NodePageElementId(const LayoutNode *Node) {
  const NodeBinding *Binding = NodeGetBinding(Node);
  // The cast keeps all 32 bits, so large ids turn negative but stay distinct.
  return Binding != nullptr ? (INT32)Binding->PageId : 0;
}

CControl *NodeControl(const LayoutNode *Node) {
  if (Node == nullptr || Node->WidgetType == WIDGET_BARE_ELEMENT) {
    return nullptr;
  }
  // Valid because CreateNodeWidget stored exactly a CControl pointer. Storing a derived pointer in
  // Widget directly could break this cast through VOID.
  return static_cast<CControl *>(Node->Widget);
}

CElement *NodeElement(const LayoutNode *Node) {
  if (Node == nullptr || Node->Widget == nullptr) {
    return nullptr;
  }
  if (Node->WidgetType == WIDGET_BARE_ELEMENT) {
    return static_cast<CElement *>(Node->Widget);
  }
  // A control is not itself an element; its element is a separate object, which is what gets
  // shown, hidden or given an id.
  return static_cast<CControl *>(Node->Widget)->GetElement();
}

EFI_STATUS CreateNodeWidget(const LayoutNode *Node, CElement *Parent, VOID **Made) {
  if (Node == nullptr || Made == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Made = nullptr;
  // A bare element ignores Parent and still carries its construction reference on return, so the
  // caller must attach it and release it.
  if (Node->WidgetType == WIDGET_BARE_ELEMENT) {
    CElement *Element = PoolNew<CElement>();
    if (Element == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Element->SetWidth(gScreenWidth);
    Element->SetHeight(gScreenHeight);
    *Made = Element;
    return EFI_SUCCESS;
  }
  WIDGET_CREATOR Create = FindCreator(Node->WidgetType);
  if (Create == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CControl *Control = Create(Parent);
  if (Control == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Both references are dropped here, since no element exists to hold the second one. Releasing
  // once would leak the control.
  if (Control->GetElement() == nullptr) {
    // Its element could not be had: nothing holds the control but us.
    Control->Release();
    Control->Release();
    return EFI_OUT_OF_RESOURCES;
  }
  // Drops the creator's reference; from here the control lives as long as its element holds it,
  // and Node->Widget is a plain pointer that does not keep it alive.
  Control->Release();
  *Made = Control;
  return EFI_SUCCESS;
}

VOID NodeBindWidget(LayoutNode *Node) {
  CControl *Control = NodeControl(Node);
  if (Control == nullptr) {
    return;
  }
  NodeBinding *Binding = NodeGetBinding(Node);
  // Context and properties come before the callback, so on a first bind OnNodeControlEvent is not
  // called for a control that has no context yet.
  Control->SetContext(Binding);
  if (Node->Properties != nullptr) {
    Control->ApplyProperties(Node->Properties);
  }
  if (Binding == nullptr) {
    return;
  }
  // Other controls stay without a callback. Engine text controls get one even without a handler of
  // their own. A node without a binding has already returned, as the bridge would have no context
  // to work from.
  if (Node->HasHandler != 0 ||
      (Binding->Origin == NODE_ORIGIN_ENGINE && Node->WidgetType == WIDGET_TEXT)) {
    Control->SetCallback(OnNodeControlEvent);
  }
}

VOID NodeTreeCreateWidgets(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  CElement *Parent = ParentElementOf(Node);
  // Without a place to go the node stays without widget: an element made
  // with no parent would belong to nobody.
  if (Node->Widget == nullptr && (Parent != nullptr || Node->WidgetType == WIDGET_BARE_ELEMENT)) {
    VOID *Made = nullptr;
    if (!EFI_ERROR(CreateNodeWidget(Node, Parent, &Made))) {
      Node->Widget = Made;
      if (Node->WidgetType == WIDGET_BARE_ELEMENT && Parent != nullptr) {
        // Attach first, release second: in the other order the only reference could be gone before
        // the parent has the element.
        Parent->AppendChild(static_cast<CElement *>(Made));
        static_cast<CElement *>(Made)->Release();
      }
    }
  }
  CElement *Element = NodeElement(Node);
  // Runs for existing widgets too, so the element id matches the binding after each pass. A page
  // whose widget is missing takes no number from the counter.
  if (Element != nullptr && WidgetTypeIsPageContainer(Node->WidgetType)) {
    GivePageId(Node);
    Element->SetId(NodePageElementId(Node));
  }
  // Children come after the node itself, because ParentElementOf needs its widget. Node's own
  // siblings are not visited when it is the starting node.
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeTreeCreateWidgets(Child);
  }
}

// Visits each node before its children. A Pass other than the two known values walks the tree and
// changes nothing.
VOID NodeTreeBind(LayoutNode *Node, UINT32 Pass) {
  if (Node == nullptr) {
    return;
  }
  if (Node->WidgetType != WIDGET_BARE_ELEMENT) {
    if (Pass == NODE_BIND_PASS_BIND) {
      NodeBindWidget(Node);
    } else if (Pass == NODE_BIND_PASS_REFRESH) {
      NodeRefreshFull(Node);
    }
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeTreeBind(Child, Pass);
  }
}
