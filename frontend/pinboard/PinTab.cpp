// The MyPinboard menu item of Advanced Mode: the form page of form 10003
// shows one live row per pinned question, built anew after the pins changed.
#include "frontend/pinboard/Pinboard.h"

#include "engine/setupdata/Tables.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/page/PageDisplay.h"

namespace {

/**
  Replaces the pinned form page's form list by one built from the pins.

  @return The page index to show; 0 when the form page cannot take the rows.
**/
UINT16 RebuildPinnedFormList(LayoutNode *FormPage) {
  LayoutNode *Old = NodeFindForm(FormPage);
  const FORM_PAGE_WORDS *Words = FormPageWords(Old);
  PAGE_INFO *Page = Words != nullptr ? PinPageOfIndex(Words->PageIndex) : nullptr;
  if (Page == nullptr || Page->FormId != FORM_ID_MY_PINBOARD ||
      FormSetGuidGetRecord(Page->FormSetIndex) == nullptr) {
    return 0;
  }
  if (FormPage->Widget != nullptr) {
    NodeTreeReleaseWidgets(Old);
  }
  NodeRemoveChild(Old->Parent, Old);
  FreeEngineNodeTree(Old);
  LayoutNode *List = NewFormListNode(Page);
  if (List == nullptr) {
    return 0;
  }
  NodeAppendChild(FormPage, List);
  BuildMyPinControls(List);
  if (FormPage->Widget != nullptr) {
    NodeTreeCreateWidgets(List);
    NodeTreeBind(List, NODE_BIND_PASS_BIND);
    gPageChanged = 1;
  }
  gCurrentPageIndex = Page->PageIndex;
  return Page->PageIndex;
}

} // namespace

VOID BuildMyPinControls(IN LayoutNode *FormList) {
  for (UINT32 Index = 0; FormList != nullptr && gPinList != nullptr && Index < gPinCount; Index++) {
    CONTROL_INFO *Control = FindPinnedControl(&gPinList[Index]);
    PAGE_INFO *Page = Control != nullptr ? PinPageOfIndex(Control->PageIndex) : nullptr;
    if (Page == nullptr || IfrGetConditionValue(Control, nullptr) == 0xFFFF) {
      continue;
    }
    // The question's own form decides its looks; the markers show while form 10003 is current.
    if (!AddFormControlRow(FormList, Control, Page->FormId, FORM_ID_MY_PINBOARD)) {
      break;
    }
  }
  ApplyStyleTable(FormList, gFormPageStyles);
}

VOID OnMyPinTab(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  auto *Record = Binding != nullptr ? static_cast<MENU_ITEM_RECORD *>(Binding->Data) : nullptr;
  if (Record == nullptr) {
    return;
  }
  gPinTabMode = 1;
  gPinTabStep = NAVIGATION_PIN_ITEM;
  UINT16 PageIndex = Record->RememberedPageIndex;
  LayoutNode *FormPage = FindTabByFormId(FORM_ID_MY_PINBOARD);
  if (gPinsChanged != 0) {
    gPinsChanged = 0;
    gPinTabDepth = 0;
    PageIndex = FormPage != nullptr ? RebuildPinnedFormList(FormPage) : 0;
    if (PageIndex == 0) {
      return;
    }
  }
  UINT16 OldFormId = gCurrentFormId;
  ShowTabForm(PageIndex);
  if (IsPageAnimationEnabled() && gMenuFocusBusy == 0 && OldFormId != gCurrentFormId) {
    SlideInFormPages();
  }
  gMenuItemBinding = Binding;
}
