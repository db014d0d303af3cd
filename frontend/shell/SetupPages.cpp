#include "frontend/shell/SetupPages.h"

#include "boot/PlatformHooks.h"
#include "boot/post/PostManager.h"
#include "engine/Hooks.h"
#include "engine/EngineEntry.h"
#include "engine/SupportLib.h"
#include "engine/expr/Callbacks.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/vars/Defaults.h"
#include "engine/vars/VariableCache.h"
#include "boot/post/PostScreen.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/pinboard/Pinboard.h"
#include "frontend/save/ChangeList.h"
#include "frontend/shell/Shell.h"
#include "frontend/shell/ShellInternal.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/zo/ZoMode.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"

CHAR8 gLanguageAtEntry[20] = {};
NodeBinding *gAdvancedReturnBinding = nullptr;

namespace {

/// The byte of SIBoardItemControl the Advanced Mode frame reads.
constexpr UINTN kBoardItemFlagByte = 9;

VOID ReadBoardItemFlag(VOID) {
  UINT8 Control[POST_BOARD_ITEM_CONTROL_SIZE] = {};
  UINTN Size = sizeof(Control);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                  &gOrnBoardItemControlGuid, nullptr, &Size, Control)) &&
      Size > kBoardItemFlagByte) {
    gBoardItemFlag = Control[kBoardItemFlagByte];
  }
}

/// The binding of Advanced Mode's first menu item, or NULL without one.
NodeBinding *FirstMenuItemBinding(VOID) {
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  for (LayoutNode *Item = MenuBar != nullptr ? MenuBar->FirstChild : nullptr; Item != nullptr;
       Item = Item->NextSibling) {
    NodeBinding *Binding = NodeGetBinding(Item);
    if (Binding != nullptr && Binding->Kind == BINDING_KIND_MENU_ITEM && Binding->Data != nullptr) {
      return Binding;
    }
  }
  return nullptr;
}

/**
  Without the start form (a SendForm over other drivers' form sets) the
  first menu item's form is in front, as a click on the item would open it.
**/
VOID ShowFirstMenuItemForm(VOID) {
  NodeBinding *Binding = FirstMenuItemBinding();
  if (Binding == nullptr) {
    return;
  }
  FocusTabOfForm(static_cast<const MENU_ITEM_RECORD *>(Binding->Data)->FormId);
  OnMenuItemActivated(Binding, nullptr);
}

/// Shows Advanced Mode with the start form in front and its menu item focused.
VOID ShowAdvancedStartForm(VOID) {
  gMainPage = gAdvancedPage;
  gReturnBinding = NodeGetBinding(gAdvancedPage);
  PAGE_INFO *Start = nullptr;
  LayoutNode *Tab = nullptr;
  if (!EFI_ERROR(FindPageByFormId(FORM_ID_START, &Start))) {
    Tab = FindTabByFormIndex(Start->PageIndex);
  }
  if (Tab != nullptr) {
    gCurrentFormPage = Tab;
    gCurrentPageIndex = Start->PageIndex;
  }
  ShowPage(gAdvancedPage, gReturnBinding);
  HideFormPages();
  if (Tab == nullptr) {
    ShowFirstMenuItemForm();
    return;
  }
  FocusTabOfForm(FORM_ID_START);
  CElement *Element = NodeElement(Tab);
  if (Element != nullptr) {
    Element->SetVisible(TRUE);
    Element->BringToFront();
    gCurrentFormId = FORM_ID_START;
    CElement *First = Element->FindNextFocusable(Element->GetFirstChild());
    if (First != nullptr) {
      CApplication::GetInstance()->FocusElement(First);
    }
  }
}

/// The engine's setup state for this run of setup; FALSE leaves it unloaded.
BOOLEAN LoadEngineSetupState(VOID) {
  gEnterSetup = FALSE;
  PostPrepareSetupEntry();
  if (EFI_ERROR(FormSetsLoadAll())) {
    return FALSE;
  }
  CallbackAllControls(CALLBACK_RUN_FORM_OPEN);
  if (EFI_ERROR(VarCacheBuildDefaults()) ||
      EFI_ERROR(VarCacheLoad(&gVariableCache, gStdDefaults))) {
    VarCacheFreeNvramCopy();
    // The loaded forms go now: the way out only cleans up after pages that were ready.
    EngineCleanup(EFI_SUCCESS);
    return FALSE;
  }
  CallbackAllControls(CALLBACK_RUN_RETRIEVE);
  if (gLanguageAtEntry[0] == 0 && gLanguageAtEntry[1] == 0) {
    CopyMem(gLanguageAtEntry, gCurrentLanguage, sizeof(gLanguageAtEntry));
  }
  VarCacheFreeNvramCopy();
  HookAfterFormsParsed();
  HookSetupReady();
  UINTN Index = 0;
  if (VarTableFindById(nullptr, &Index) != nullptr) {
    UINT16 Zero = 0;
    VarCacheSetValue(Index, 0, sizeof(Zero), &Zero);
  }
  return TRUE;
}

} // namespace

VOID EnterSetupPages(VOID) {
  ReadBoardItemFlag();
  // A reset kept for values saved in an earlier entry is not this entry's to keep.
  DialogForgetSavedValues();
  ShellShowBlankPage();
  if (!gSetupPagesReady) {
    if (!LoadEngineSetupState()) {
      return;
    }
    // The save dialog's change list counts against the values setup began with;
    // without memory for the copy it lists nothing, and setup still opens.
    (VOID) TakeSetupEntryValues();
    BoardInfoInit();
    if (gAdvancedPage == nullptr && EFI_ERROR(BuildAdvancedMenu())) {
      return;
    }
    if (PinDefaultsWanted()) {
      RebuildMyPinList();
    }
    LoadMyPinList();
  }
  gSetupPagesReady = TRUE;
  InstallPageMirrorNotify();
  ShowAdvancedStartForm();
  gAdvancedReturnBinding = gReturnBinding;
  ZoFillSystemInfo();
  if (ZoOpensAtEntry()) {
    OpenZoModePage();
  }
}

VOID ReleaseSetupPages(VOID) {
  RemovePageMirrorNotify();
  ReleaseRFanPage();
  ReleaseZoModePage();
  // Pins not saved are the setup run's: the next run loads MyPin again.
  ReleaseMyPinboardPage();
  FreePinRecords();
  FreeAdvancedMenu();
  gMainPage = nullptr;
  gReturnBinding = nullptr;
  gAdvancedReturnBinding = nullptr;
}

VOID LeaveSetupPages(VOID) {
  if (CompareBuffers(gCurrentLanguage, gLanguageAtEntry, sizeof(gLanguageAtEntry)) != 0) {
    CopyMem(gLanguageAtEntry, gCurrentLanguage, sizeof(gLanguageAtEntry));
  }
}

EFI_STATUS EFIAPI ZoFlashMain(VOID) {
  const GUI_SHELL_SERVICES *Services = ShellServices();
  return Services->FlashMain != nullptr ? Services->FlashMain() : EFI_UNSUPPORTED;
}
