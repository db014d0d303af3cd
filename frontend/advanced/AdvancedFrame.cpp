// The Advanced Mode frame built from its constant template, the menu of
// top-level engine pages and the frame's buttons.
#include "frontend/advanced/AdvancedMode.h"

#include "engine/setupdata/Tables.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/dialog/Commands.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "gui/controls/ValueFormat.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

/// Local ids of the frame rows the code looks at.
enum : UINT32 {
  ROW_ROOT = 28672,
  ROW_LEFT_OUT_DECORATION = 28676,
  ROW_FORM_FRAME = 28695,
  ROW_MENU_BAR = 28696,
  ROW_FORM_AREA = 28698,
  ROW_CLOCK = 28681,
  ROW_HOT_KEYS = 28685,
  ROW_MY_PIN = 28687,
  ROW_LANGUAGE = 28690,
  ROW_RFAN = 28691,
  ROW_LAST_MODIFIED = 28715,
  ROW_ZO_MODE = 28717,
  ROW_FAQ = 28718,
  ROW_MONITOR = 28704,
};

/// Menu item nodes: their id is the style key, their local id the template's.
constexpr UINT32 kMenuItemLocalId = 28697;

// The frame: 33 rows. The second separator of the bottom bar carries its
// own local id (28714): local ids name a row's parent, and two rows with one
// id would leave the builder unable to tell them apart.
NodeTemplate mFrameRows[] = {
    {nullptr, 0, 0, 2001, 0, 28672, 30720},
    {nullptr, 0, 0, 2001, 28672, 28673, 30721},
    {nullptr, 0, 0, 1005, 28672, 28674, 30722},
    {nullptr, 0, 0, 1005, 28672, 28675, 30723},
    {nullptr, 0, 0, 1005, 28672, 28676, 30724},
    {nullptr, 0, 0, 1005, 28672, 28677, 30725},
    {nullptr, STR_FIRMWARE_VERSION, 105, 1001, 28672, 28678, 30726},
    {nullptr, 0, 0, 2011, 28672, 28695, 30743},
    {nullptr, 0, 0, 2003, 28695, 28696, 30744},
    {nullptr, 0, 0, 2001, 28695, 28698, 30747},
    {nullptr, 0, 0, 1005, 28695, 28702, 30752},
    {nullptr, 0, 105, 1001, 28695, 28703, 30753},
    {nullptr, 0, 0, 2001, 28672, 28679, 30727},
    {nullptr, 0, 0, 2001, 28679, 28680, 30728},
    {OpenDateTimePopup, 0, 0, 1015, 28680, 28681, 30729},
    {nullptr, 0, 0, 1005, 28679, 28682, 30730},
    {nullptr, 0, 0, 1005, 28679, 28683, 30731},
    {nullptr, 0, 0, 2003, 28679, 28684, 30732},
    {OnLanguageButton, STR_FE_LANGUAGE_NAME, 105, 1002, 28684, 28690, 30738},
    {OnMyPinHover, STR_FE_MY_PINBOARD, 105, 1002, 28684, 28687, 30735},
    {OnRFanRow, STR_FE_RFAN_CONTROL, 105, 1002, 28684, 28691, 30739},
    {OnHotKeysButton, STR_FE_HOT_KEYS, 105, 1002, 28684, 28685, 30733},
    {nullptr, 0, 0, 2004, 28672, 28712, 30767},
    {OnLastModifiedButton, STR_FE_LAST_MODIFIED, 105, 1002, 28712, 28715, 30770},
    {nullptr, 0, 0, 1005, 28712, 28716, 30771},
    {OnZoModeButton, STR_FE_ZO_MODE, 105, 1002, 28712, 28717, 30772},
    {nullptr, 0, 0, 1005, 28712, 28714, 30771},
    {OnAdvancedFaqButton, STR_FE_SEARCH_ON_FAQ, 105, 1002, 28712, 28718, 30773},
    {UpdateHwMonitorPanel, 0, 0, 2001, 28672, 28704, 30754},
    {nullptr, 0, 0, 2004, 28704, 28705, 30755},
    {nullptr, 0, 0, 2004, 28705, 28706, 30756},
    {nullptr, 0, 0, 1005, 28706, 28707, 30757},
    {nullptr, STR_FE_HARDWARE_MONITOR, 105, 1001, 28706, 28708, 30758},
    {nullptr, 0, 0, 0, 0, 0, 0},
};
constexpr UINT32 kFrameRowCount = sizeof(mFrameRows) / sizeof(mFrameRows[0]);

UINT32 FrameKindOf(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case ROW_FORM_FRAME:
  case ROW_FORM_AREA:
    return BINDING_KIND_FORM_PAGE;
  case ROW_MENU_BAR:
    return 0x1000F;
  case ROW_MONITOR:
    return BINDING_KIND_MONITOR;
  case ROW_CLOCK:
  case ROW_LAST_MODIFIED:
  case ROW_ZO_MODE:
    return 0x10015;
  case ROW_HOT_KEYS:
  case ROW_MY_PIN:
  case ROW_LANGUAGE:
  case ROW_RFAN:
  case ROW_FAQ:
    return BINDING_KIND_HOVER_ROW;
  default:
    return Row->StringId != 0 && Row->Handler == nullptr ? 0x10013 : 0;
  }
}

/// The frame's rows carry the main setup form set's GUID after their text id.
const PAGE_BUILD_RULES mFrameRules = {PAGE_RECORD_ROW_EX, sizeof(ADVANCED_ROW_RECORD), FrameKindOf,
                                      gAdvancedFrameStyles};

TEMPLATE_PAGE mFrame = {};
UINT32 mFrameCount = kFrameRowCount;

/// Gives every frame row its form-set GUID and the has-handler flags the kinds ask for.
VOID FinishFrameRows(VOID) {
  for (UINT32 Index = 0; Index < mFrame.Count; Index++) {
    LayoutNode *Node = &mFrame.Block[Index];
    NodeBinding *Binding = NodeGetBinding(Node);
    if (Binding == nullptr) {
      continue;
    }
    auto *Record = static_cast<ADVANCED_ROW_RECORD *>(Binding->Data);
    // The FAQ button's hover record names no form set.
    if (Node->LocalId != ROW_FAQ) {
      Record->FormSetGuid = gMainSetupFormSetGuid;
    }
    if (Binding->Kind == BINDING_KIND_HOVER_ROW || Node->LocalId == ROW_FORM_FRAME) {
      Node->HasHandler = 1;
    }
  }
  mFrame.Root->Binding->Kind = BINDING_KIND_ADVANCED_ROOT;
}

/// A menu item for Page under the menu bar.
EFI_STATUS AddMenuItem(LayoutNode *MenuBar, const PAGE_INFO *Page) {
  auto *Record = static_cast<MENU_ITEM_RECORD *>(MemAllocZeroed(sizeof(MENU_ITEM_RECORD)));
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  auto *Node = static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode)));
  if (Record == nullptr || Binding == nullptr || Node == nullptr) {
    FreeAndNull(&Record);
    FreeAndNull(&Binding);
    FreeAndNull(&Node);
    return EFI_OUT_OF_RESOURCES;
  }
  const FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
  Record->FormId = Page->FormId;
  if (FormSet != nullptr) {
    Record->FormSetGuid = FormSet->Guid;
  }
  Record->Row.RowHandler = Page->FormId == FORM_ID_MY_PINBOARD ? OnMyPinTab : OnMenuItemActivated;
  Record->RememberedPageIndex = Page->PageIndex;
  Record->PageIndex = Page->PageIndex;
  Record->PageFormId = Page->FormId;
  Record->ParentPageIndex = Page->ParentPageIndex;
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  Binding->Kind = BINDING_KIND_MENU_ITEM;
  Binding->Data = Record;
  Binding->RecordForm = PAGE_RECORD_ROW_EX;
  Node->Binding = Binding;
  Node->WidgetType = WIDGET_BUTTON;
  Node->ValueKind = VALUE_KIND_TEXT;
  Node->Id = ADVANCED_ID_MENU_ITEM;
  Node->LocalId = kMenuItemLocalId;
  Node->PendingUpdate = PENDING_FULL;
  Node->HasHandler = 1;
  NodeAppendChild(MenuBar, Node);
  return EFI_SUCCESS;
}

/// TRUE for a node of the frame's template block (the others were made in code).
BOOLEAN IsFrameNode(const LayoutNode *Node) {
  return mFrame.Block != nullptr && Node >= mFrame.Block && Node < mFrame.Block + mFrame.Count;
}

BOOLEAN IsUsedPage(const PAGE_INFO *Page) {
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HANDLE_REMOVED;
}

/**
  One menu item per page under the menu root. A page of form 10001 sets
  the running root; pages met before it are listed only when they have no
  parent.
**/
VOID BuildAdvancedMenuItems(VOID) {
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  if (MenuBar == nullptr) {
    return;
  }
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (IsUsedPage(Page) && Page->FormId == FORM_ID_MAIN_MENU) {
      gMenuRootPage = Page->PageIndex;
    }
  }
  PAGE_INFO *NeverShown = nullptr;
  if (EFI_ERROR(FindPageByFormId(FORM_ID_NEVER_SHOWN, &NeverShown))) {
    NeverShown = nullptr;
  }
  UINT16 Root = 0;
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (!IsUsedPage(Page)) {
      continue;
    }
    if (Page->FormId == FORM_ID_MAIN_MENU) {
      Root = Page->PageIndex;
      continue;
    }
    // The form that holds what the front end and other drivers read is never a menu item.
    if (Page == NeverShown) {
      continue;
    }
    if ((Page->ParentPageIndex == Root || Page->ParentPageIndex == 0) &&
        (Page->Flags & PAGE_FLAG_UNLISTED_ROOT) == 0 && EFI_ERROR(AddMenuItem(MenuBar, Page))) {
      break;
    }
  }
  ApplyStyleTable(MenuBar, gAdvancedFrameStyles);
}

} // namespace

const EFI_GUID gMainSetupFormSetGuid = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

const NodeTemplate *AdvancedFrameTemplate(UINT32 *Count) {
  *Count = kFrameRowCount;
  return mFrameRows;
}

EFI_STATUS BuildAdvancedFrame(VOID) {
  if (gBoardItemFlag != 0) {
    const UINT32 LeftOut = ROW_LEFT_OUT_DECORATION;
    NodeTemplateRemoveRows(mFrameRows, &mFrameCount, &LeftOut, 1);
  }
  EFI_STATUS Status = BuildTemplatePage(mFrameRows, mFrameCount, &mFrameRules, &mFrame);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FinishFrameRows();
  ApplyStyleTable(mFrame.Root, gAdvancedFrameStyles);
  gAdvancedPage = mFrame.Root;
  return EFI_SUCCESS;
}

VOID ReleaseAdvancedFrame(VOID) {
  LayoutNode *Area = NodeFindById(gAdvancedPage, ADVANCED_ID_FORM_AREA);
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  LayoutNode *Rows = NodeFindById(gAdvancedPage, ADVANCED_ID_MONITOR_ROWS);
  if (gAdvancedPage != nullptr) {
    NodeTreeReleaseWidgets(gAdvancedPage);
  }
  // Nodes made in code hang under template rows; they go before the block.
  LayoutNode *const Holders[] = {Area, MenuBar, Rows};
  for (LayoutNode *Holder : Holders) {
    LayoutNode *Child = Holder != nullptr ? Holder->FirstChild : nullptr;
    while (Child != nullptr) {
      LayoutNode *Next = Child->NextSibling;
      if (!IsFrameNode(Child)) {
        NodeRemoveChild(Holder, Child);
        FreeEngineNodeTree(Child);
      }
      Child = Next;
    }
  }
  FreeTemplatePage(&mFrame);
  gAdvancedPage = nullptr;
}

VOID BuildMenuItemsOnce(VOID) {
  BuildAdvancedMenuItems();
}
