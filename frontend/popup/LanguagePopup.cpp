// The language popup: a list of the engine's setup languages under the
// language button. A choice goes through the engine's language question
// (variable 1 keeps the code and is written to its store at once), becomes the
// language texts are fetched in, and every page is marked so that it shows
// its texts again in the new language.
#include "frontend/popup/SetupPopups.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/ui/TextScreen.h"
#include "engine/vars/VariableCache.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

LayoutNode *gLanguagePopup = nullptr;

namespace {

constexpr UINT32 kRootId = 1;
constexpr UINT32 kListId = 2;
constexpr UINT32 kListValueKind = 106;
constexpr UINT32 kEditKindOptionList = 202;
/// Below the button, this many design units apart.
constexpr INT32 kGapBelowButton = 3;

// The style keys are the popup's own 2 (root) and 3 (list).
const NodeTemplate mLanguageRows[] = {
    {nullptr, 0, 0, 2001, 0, kRootId, 2},
    {nullptr, 0, kListValueKind, 1004, kRootId, kListId, 3},
};

const StyleEntry mLanguageStyles[] = {
    StyleRow(2, PROP_X, 0),
    StyleRow(2, PROP_Y, 0),
    StyleRow(2, PROP_WIDTH, 250),
    StyleRow(2, PROP_HEIGHT, 300),
    StyleSetEnd(2),
    StyleRow(3, PROP_X, 0),
    StyleRow(3, PROP_Y, 0),
    StyleRow(3, PROP_WIDTH, 250),
    StyleRow(3, PROP_HEIGHT, 300),
    StyleRow(3, PROP_BACKGROUND, 0xF02B2C2D),
    StyleRow(3, PROP_FONT_SIZE, 14),
    StyleRow(3, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleRow(3, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),
    StyleSetEnd(3),
    StyleTableEnd(),
};

UINT32 LanguageRowKind(const NodeTemplate *Row) {
  return Row->LocalId == kListId ? 0x1002A : 0;
}

const PAGE_BUILD_RULES mLanguageRules = {PAGE_RECORD_ROW_EX, 0, LanguageRowKind, mLanguageStyles};
TEMPLATE_PAGE mLanguagePage = {};

ROW_RECORD_EX *ListRecord(VOID) {
  LayoutNode *List = NodeFindById(mLanguagePage.Root, 3);
  NodeBinding *Binding = NodeGetBinding(List);
  return Binding != nullptr ? static_cast<ROW_RECORD_EX *>(Binding->Data) : nullptr;
}

/// TRUE when the language code Code equals the Size bytes of Value (a terminated ASCII code).
BOOLEAN SameCode(const CHAR8 *Code, const CHAR8 *Value, UINTN Size) {
  if (Code == nullptr || Value == nullptr) {
    return FALSE;
  }
  for (UINTN At = 0; At < Size; ++At) {
    if (Code[At] != Value[At]) {
      return FALSE;
    }
    if (Code[At] == 0) {
      return TRUE;
    }
  }
  // The value has no terminator of its own: the code must end right there.
  return Code[Size] == 0;
}

/// The row of gLanguageTable whose code the language variable holds; 0 when none does.
UINT16 CurrentLanguageRow(VOID) {
  if (gVariableCacheCount <= VARIDX_LANGUAGE) {
    return 0;
  }
  UINTN Size = 0;
  auto *Value = static_cast<CHAR8 *>(VarCacheCopyVariable(VARIDX_LANGUAGE, &Size));
  UINT16 Row = 0;
  for (UINTN Index = 0; Value != nullptr && Index < gLanguageCount; ++Index) {
    if (SameCode(gLanguageTable[Index].AsciiCode, Value, Size)) {
      Row = (UINT16)Index;
      break;
    }
  }
  FreeAndNull(&Value);
  return Row;
}

/// The list's items: each language's own name, copied, in table order.
VOID FillList(ROW_RECORD_EX *Record) {
  RowRecordFreeTexts(Record);
  Record->Index = CurrentLanguageRow();
  if (gLanguageTable == nullptr || gLanguageCount == 0) {
    return;
  }
  Record->TextList = static_cast<CHAR16 **>(MemAllocZeroed(gLanguageCount * sizeof(CHAR16 *)));
  if (Record->TextList == nullptr) {
    return;
  }
  Record->TextCount = (UINT32)gLanguageCount;
  for (UINTN Index = 0; Index < gLanguageCount; ++Index) {
    const CHAR16 *Name = gLanguageTable[Index].Name;
    Record->TextList[Index] = WideStrDup(Name != nullptr ? Name : u"");
  }
}

/// Takes the language variable's code as the language texts are fetched in.
VOID FollowLanguageVariable(VOID) {
  UINTN Size = 0;
  auto *Value = static_cast<CHAR8 *>(VarCacheCopyVariable(VARIDX_LANGUAGE, &Size));
  if (Value == nullptr) {
    return;
  }
  // The buffer keeps its terminator whatever the variable holds.
  UINTN Bytes = Size < CURRENT_LANGUAGE_SIZE - 1 ? Size : CURRENT_LANGUAGE_SIZE - 1;
  if (CompareBuffers(gCurrentLanguage, Value, Bytes) != 0 || gCurrentLanguage[Bytes] != 0) {
    ZeroMem(gCurrentLanguage, sizeof(gCurrentLanguage));
    CopyMem(gCurrentLanguage, Value, Bytes);
  }
  FreeAndNull(&Value);
}

VOID ChooseLanguage(UINT16 Row) {
  if (Row >= gLanguageCount || gVariableCacheCount <= VARIDX_LANGUAGE) {
    return;
  }
  (VOID) VarCacheSetValue(VARIDX_LANGUAGE, 0, sizeof(Row), &Row);
  (VOID) VarCacheSetValueQuiet(VARIDX_LANGUAGE, 0, sizeof(Row), &Row);
  FollowLanguageVariable();
  if (gMainPage != nullptr) {
    ShowPage(gMainPage, gReturnBinding);
  }
  MarkBootPagesChanged();
  if (gMainPage != nullptr) {
    NodeTreeApplyPending(gMainPage);
  }
  RefreshHelpLine();
}

/// Opens the popup under the element of the button Binding belongs to.
VOID OpenUnderButton(NodeBinding *Binding) {
  gReturnBinding = Binding;
  LayoutNode *ButtonPage = gShownPage;
  OpenLanguagePopup();
  LayoutNode *Button = NodeFindByBinding(Binding, ButtonPage);
  CElement *Under = NodeElement(Button);
  CElement *Popup = NodeElement(gLanguagePopup);
  if (Under == nullptr || Popup == nullptr) {
    return;
  }
  Popup->SetX(Under->GetScreenX());
  Popup->SetY(Under->GetScreenY() + Under->GetHeight() + kGapBelowButton);
}

} // namespace

VOID FreeLanguagePopup(VOID) {
  RowRecordFreeTexts(ListRecord());
  PopupFreePage(&mLanguagePage);
  gLanguagePopup = nullptr;
}

VOID BuildLanguagePopup(VOID) {
  FreeLanguagePopup();
  if (EFI_ERROR(BuildTemplatePage(mLanguageRows, sizeof(mLanguageRows) / sizeof(mLanguageRows[0]),
                                  &mLanguageRules, &mLanguagePage))) {
    return;
  }
  gLanguagePopup = mLanguagePage.Root;
  for (LayoutNode *Node = gLanguagePopup; Node != nullptr;
       Node = Node == gLanguagePopup ? Node->FirstChild : Node->NextSibling) {
    Node->EditKind = kEditKindOptionList;
  }
  LayoutNode *List = NodeFindById(gLanguagePopup, 3);
  ROW_RECORD_EX *Record = ListRecord();
  if (List != nullptr && Record != nullptr) {
    Record->ListHandler = OnLanguageChosen;
    List->HasHandler = 1;
  }
}

VOID OpenLanguagePopup(VOID) {
  if (gLanguagePopup != nullptr) {
    // Nothing may keep pointing at the widgets that go now.
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ForgetHover();
  }
  BuildLanguagePopup();
  if (gLanguagePopup == nullptr) {
    return;
  }
  NodeTreeCreateWidgets(gLanguagePopup);
  NodeTreeBind(gLanguagePopup, NODE_BIND_PASS_BIND);
  ShowPage(gLanguagePopup, nullptr);
}

VOID OnLanguageChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (Binding == nullptr || Binding == NODE_NO_BINDING || Binding->Data == nullptr ||
      Event == nullptr) {
    return;
  }
  // A list box reports its choice as a 16-bit index: only those bytes are read.
  INT16 Index = 0;
  CopyMem(&Index, Event, sizeof(Index));
  auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
  if (Index == -1) {
    FillList(Record);
    return;
  }
  if (Index >= 0) {
    ChooseLanguage((UINT16)Index);
  }
}

VOID OnLanguageButton(IN NodeBinding *Binding, IN VOID *Data) {
  if (Data != nullptr) {
    ShowHoverTip(STR_FE_LANGUAGE_TIP, HOVER_TIP_WIDTH, FALSE, *static_cast<const UINT8 *>(Data));
    return;
  }
  if (Binding == nullptr || Binding == NODE_NO_BINDING) {
    return;
  }
  OpenUnderButton(Binding);
}

VOID OnZoLanguageButton(IN NodeBinding *Binding, IN VOID *Data) {
  OnLanguageButton(Binding, Data);
}
