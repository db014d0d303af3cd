#include "frontend/popup/Popups.h"

#include "engine/HiiHelpers.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/dialog/DialogStyles.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "gui/app/Application.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ListBox.h"
#include "gui/controls/ValueFormat.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

UINT8 ModalPopupFlag = 0;
UINT32 MessageBoxResult = 0;
UINT16 ListPopupChosenIndex = 0;
UINT8 ListPopupChosen = 0;

namespace {

/// Attributes of items the popup does not list.
constexpr UINT8 kItemHotKeyOnly = 2;
constexpr UINT8 kItemHidden = 3;
/// The string id that marks an item nobody may choose.
constexpr UINT16 kUnchoosableString = 1;
constexpr UINT16 kNoString = 0xFFFF;

/// The running popup's visible items.
UINT16 *mItemIds = nullptr;
UINT16 mItemCount = 0;
EFI_HII_HANDLE mItemPackageList = nullptr;
/// The last binding BindListPopup was given, kept for later runs.
NodeBinding *mRememberedBinding = nullptr;
/// The title and help texts are stored once under these ids and reused.
UINT16 mTitleId = 0;
UINT16 mHelpId = 0;

const NodeTemplate mListRows[] = {
    {nullptr, 0, 0, 2010, 0, LIST_POPUP_ROW_ROOT, 16385},
    {nullptr, 0, 0, 1005, LIST_POPUP_ROW_ROOT, 18, 16386},
    // The content column; a page container places its rows by their styles
    // until the packing container is there.
    {nullptr, 0, 0, 2001, LIST_POPUP_ROW_ROOT, 24, 24},
    {nullptr, STR_FE_SELECT_FILE_SYSTEM, 105, 1001, 24, LIST_POPUP_ROW_TITLE, 16388},
    {nullptr, STR_NO_HELP, 105, 1001, 24, LIST_POPUP_ROW_HELP, 16394},
    {nullptr, 0, 0, 1018, 24, 26, 16393},
    {nullptr, 0, 0, 2001, 24, 25, 16392},
    {nullptr, 0, 106, 1004, 25, LIST_POPUP_ROW_LIST, 16384},
    {nullptr, 0, 0, 2001, 25, 28, 16395},
    {OnListPopupOk, STR_BUTTON_OK, 105, 1002, 28, LIST_POPUP_ROW_OK, 16389},
    {OnListPopupCancel, STR_BUTTON_CANCEL, 105, 1002, 28, LIST_POPUP_ROW_CANCEL, 16390},
};

const StyleEntry mListStyles[] = {
    // The popup over the whole design area, a dimmed backdrop and the band.
    POPUP_ROOT_STYLE(16385),
    POPUP_BACKDROP_STYLE(16386),
    // The content column, 512 wide, in the band from y 229.
    StyleRow(24, PROP_X, 256),
    StyleRow(24, PROP_Y, 229),
    StyleRow(24, PROP_WIDTH, 512),
    StyleRow(24, PROP_HEIGHT, 480),
    StyleRow(24, PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(24),
    POPUP_TEXT_STYLE(16388, 16, 10, 480, 30, 18, 0xFFFFFFFF),
    POPUP_TEXT_STYLE(16394, 16, 42, 480, 60, 12, 0xFFB0B0B0),
    StyleRow(16393, PROP_X, 0),
    StyleRow(16393, PROP_Y, 106),
    StyleRow(16393, PROP_WIDTH, 512),
    StyleRow(16393, PROP_HEIGHT, 2),
    StyleRow(16393, PROP_BACKGROUND, 0xFF1CECFE),
    StyleSetEnd(16393),
    StyleRow(16392, PROP_X, 0),
    StyleRow(16392, PROP_Y, 112),
    StyleRow(16392, PROP_WIDTH, 512),
    StyleRow(16392, PROP_HEIGHT, 350),
    StyleSetEnd(16392),
    // The list, 300 high, and the buttons side by side below it.
    StyleRow(16384, PROP_X, 0),
    StyleRow(16384, PROP_Y, 0),
    StyleRow(16384, PROP_WIDTH, 512),
    StyleRow(16384, PROP_HEIGHT, 300),
    StyleRow(16384, PROP_FONT_SIZE, 14),
    StyleRow(16384, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleRow(16384, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),
    StyleSetEnd(16384),
    StyleRow(16395, PROP_X, 0),
    StyleRow(16395, PROP_Y, 305),
    StyleRow(16395, PROP_WIDTH, 512),
    StyleRow(16395, PROP_HEIGHT, 40),
    StyleSetEnd(16395),
    POPUP_BUTTON_STYLE(16389, 111, 0),
    POPUP_BUTTON_STYLE(16390, 271, 0),
    StyleTableEnd(),
};

UINT32 ListRowKind(const NodeTemplate *Row) {
  if (Row->LocalId == LIST_POPUP_ROW_LIST) {
    return LIST_POPUP_LIST_KIND;
  }
  return Row->StringId != 0 ? 0x10030 : 0;
}

const PAGE_BUILD_RULES mListRules = {PAGE_RECORD_ROW, 0, ListRowKind, mListStyles};
TEMPLATE_PAGE mListPage = {};

/// Every node's edit kind is the option list's, and the root is the list popup's.
VOID MarkListNodes(LayoutNode *Node) {
  for (; Node != nullptr; Node = Node->NextSibling) {
    Node->EditKind = 202;
    MarkListNodes(Node->FirstChild);
  }
}

LayoutNode *FindLocal(LayoutNode *Node, UINT32 LocalId) {
  for (; Node != nullptr; Node = Node->NextSibling) {
    if (Node->LocalId == LocalId) {
      return Node;
    }
    LayoutNode *Found = FindLocal(Node->FirstChild, LocalId);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

VOID SetNodeText(LayoutNode *Node, UINT16 StringId) {
  NodeBinding *Binding = NodeGetBinding(Node);
  ROW_RECORD *Row = Binding != nullptr ? static_cast<ROW_RECORD *>(Binding->Data) : nullptr;
  if (Row != nullptr) {
    Row->StringId = StringId;
    Node->PendingUpdate = PENDING_TEXT;
  }
}

/// Stores the request's text under the popup's own id (an empty text for 0xFFFF).
UINT16 StoreText(EFI_HII_HANDLE PackageList, UINT16 Id, UINT16 *Kept) {
  CHAR16 *Text = Id != kNoString ? HiiFetchString(PackageList, Id, nullptr) : nullptr;
  UINT16 Stored = PopupStoreText(Kept, Text);
  FreeAndNull(&Text);
  return Stored;
}

/// Ends the modal run; without Keep the run ends with no choice.
VOID EndListRun(BOOLEAN Keep) {
  FreeAndNull(&mItemIds);
  mItemCount = 0;
  if (!Keep) {
    ListPopupChosenIndex = 0;
  }
  if (ModalPopupFlag == 1) {
    if (!Keep) {
      ListPopupChosen = 0;
    }
    CApplication::GetInstance()->modalExit = TRUE;
  }
}

/// The list box's highlighted row when it is one of the run's items, else -1.
INT32 HighlightedItem(VOID) {
  LayoutNode *List = FindLocal(gListPopupPage, LIST_POPUP_ROW_LIST);
  if (List == nullptr || List->Widget == nullptr || List->WidgetType != WIDGET_LIST_BOX) {
    return -1;
  }
  const CListBox *Box = static_cast<CListBox *>(static_cast<CControl *>(List->Widget));
  return Box->highlight >= 0 && Box->highlight < (INT32)mItemCount ? Box->highlight : -1;
}

BOOLEAN Listed(const LIST_MENU_ITEM *Item) {
  return Item->Attribute != kItemHotKeyOnly && Item->Attribute != kItemHidden;
}

} // namespace

namespace {

/// Frees List's binding when it is the page's own one, not the remembered copy.
VOID ReleaseListBinding(LayoutNode *List) {
  NodeBinding *Own = NodeGetBinding(List);
  if (Own != nullptr && Own != mRememberedBinding) {
    FreeAndNull(&Own->Data);
    FreeAndNull(&Own->CachedValue);
    FreeAndNull(&List->Binding);
  }
}

/// Frees the remembered binding once neither the popup's list nor List holds it.
VOID ForgetRememberedBinding(LayoutNode *List) {
  LayoutNode *Lists[] = {FindLocal(mListPage.Root, LIST_POPUP_ROW_LIST), List};
  for (LayoutNode *Each : Lists) {
    if (Each != nullptr && mRememberedBinding != nullptr && Each->Binding == mRememberedBinding) {
      Each->Binding = nullptr;
    }
  }
  FreeAndNull(&mRememberedBinding);
}

} // namespace

VOID ListPopupReleaseItems(VOID) {
  FreeAndNull(&mItemIds);
  mItemCount = 0;
  ForgetRememberedBinding(nullptr);
}

VOID FreeListPopup(VOID) {
  // The node tree leaves the list's binding alone (it may be the remembered
  // copy of an engine control's): the page's own one is freed here.
  ReleaseListBinding(FindLocal(mListPage.Root, LIST_POPUP_ROW_LIST));
  PopupFreePage(&mListPage);
  gListPopupPage = nullptr;
}

VOID BuildListPopup(VOID) {
  FreeListPopup();
  if (EFI_ERROR(BuildTemplatePage(mListRows, sizeof(mListRows) / sizeof(mListRows[0]), &mListRules,
                                  &mListPage))) {
    return;
  }
  gListPopupPage = mListPage.Root;
  gListPopupPage->Binding->Kind = LIST_POPUP_ROOT_KIND;
  MarkListNodes(gListPopupPage);
  // The list box takes a choice only with a callback to report it to.
  LayoutNode *List = FindLocal(gListPopupPage, LIST_POPUP_ROW_LIST);
  if (List != nullptr) {
    List->HasHandler = 1;
  }
}

VOID BindListPopup(IN LayoutNode *Node, IN const NodeBinding *Binding OPTIONAL) {
  LayoutNode *List = FindLocal(Node, LIST_POPUP_ROW_LIST);
  if (Binding == nullptr) {
    return;
  }
  NodeBinding *Copy = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  if (Copy == nullptr) {
    return;
  }
  *Copy = *Binding;
  Copy->Kind = BINDING_KIND_ENGINE_VALUE;
  // No list keeps the copy this one replaces.
  ForgetRememberedBinding(List);
  mRememberedBinding = Copy;
  if (List != nullptr) {
    List->Binding = mRememberedBinding;
  }
}

VOID SetListPopupTexts(IN UINT16 TitleId, IN UINT16 HelpId) {
  if (!NodeHasBinding(gListPopupPage) || gListPopupPage->Binding->Kind != LIST_POPUP_ROOT_KIND) {
    return;
  }
  SetNodeText(FindLocal(gListPopupPage, LIST_POPUP_ROW_TITLE), TitleId);
  SetNodeText(FindLocal(gListPopupPage, LIST_POPUP_ROW_HELP), HelpId);
}

UINT16 ListPopupItems(OUT const UINT16 **Ids, OUT EFI_HII_HANDLE *PackageList) {
  if (Ids != nullptr) {
    *Ids = mItemIds;
  }
  if (PackageList != nullptr) {
    *PackageList = mItemPackageList;
  }
  return mItemIds != nullptr ? mItemCount : 0;
}

VOID *ListPopupOptionList(VOID) {
  const UINT8 Count = (UINT8)(mItemCount < 255 ? mItemCount : 255);
  if (mItemIds == nullptr || Count == 0) {
    return nullptr;
  }
  OPTION_LIST_DESCRIPTOR *List =
      static_cast<OPTION_LIST_DESCRIPTOR *>(MemAllocZeroed(sizeof(OPTION_LIST_DESCRIPTOR)));
  OPTION_ENTRY *Entries = static_cast<OPTION_ENTRY *>(MemAllocZeroed(Count * sizeof(OPTION_ENTRY)));
  if (List == nullptr || Entries == nullptr) {
    FreeAndNull(&List);
    FreeAndNull(&Entries);
    return nullptr;
  }
  for (UINT8 Index = 0; Index < Count; ++Index) {
    Entries[Index].Kind = OPTION_ENTRY_KIND;
    Entries[Index].ValueKind = VALUE_KIND_TEXT;
    Entries[Index].Text = HiiFetchString(mItemPackageList, mItemIds[Index], nullptr);
  }
  List->Kind = 202;
  List->Count = Count;
  List->Options = Entries;
  return List;
}

VOID ListPopupTakeChoice(IN INT32 Row, IN BOOLEAN Chosen) {
  ListPopupChosenIndex = (UINT16)Row;
  ListPopupChosen = Chosen ? 1 : 0;
}

BOOLEAN PopupModalRunning(VOID) {
  return ModalPopupFlag == 1;
}

VOID OnListPopupOk(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // "Ok" chooses what the list shows highlighted, as Enter on the row would.
  INT32 Row = ModalPopupFlag == 1 ? HighlightedItem() : -1;
  if (Row >= 0) {
    ListPopupTakeChoice(Row, TRUE);
  }
  EndListRun(Row >= 0);
}

VOID OnListPopupCancel(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Data;
  if (Binding == NODE_NO_BINDING) {
    return;
  }
  // RunListPopup shows the page before once its run has ended.
  EndListRun(FALSE);
  ModalPopupFlag = 0;
}

UINT16 RunListPopup(IN EFI_HII_HANDLE PackageList, IN LIST_POPUP_REQUEST *Request) {
  FreeAndNull(&mItemIds);
  mItemCount = 0;
  ListPopupChosen = 0;
  ListPopupChosenIndex = 0;
  if (Request == nullptr || Request->Count == 0 || Request->Count <= Request->HiddenCount) {
    // Its buttons go back to the page that is current: no modal run.
    DialogTextSet NoFile = {};
    NoFile.Words[DIALOG_TEXT_TITLE_WORD] = STR_ERROR_TITLE;
    NoFile.Words[DIALOG_TEXT_MESSAGE_WORD] = STR_FE_NO_VALID_FILE;
    ShowDialog(&NoFile, DIALOG_KIND_NOTICE_2);
    return 0;
  }
  UINT16 Visible = (UINT16)(Request->Count - Request->HiddenCount);
  mItemIds = static_cast<UINT16 *>(MemAllocZeroed(Visible * sizeof(UINT16)));
  if (mItemIds == nullptr) {
    return 0;
  }
  for (UINT16 Index = 0; Index < Visible; ++Index) {
    mItemIds[Index] = Request->Items[Index].StringId;
  }
  mItemCount = Visible;
  mItemPackageList = PackageList;
  LayoutNode *Previous = gShownPage;
  NodeBinding *PreviousFocus = gShownPageBinding;
  ModalPopupFlag = 1;
  BuildListPopup();
  if (gListPopupPage != nullptr) {
    NodeTreeCreateWidgets(gListPopupPage);
    NodeTreeBind(gListPopupPage, NODE_BIND_PASS_BIND);
    if (mRememberedBinding != nullptr) {
      BindListPopup(gListPopupPage, nullptr);
    }
    SetListPopupTexts(StoreText(PackageList, Request->TitleId, &mTitleId),
                      StoreText(PackageList, Request->HelpId, &mHelpId));
    ShowPage(gListPopupPage, nullptr);
    CApplication *App = CApplication::GetInstance();
    App->leftHeld = FALSE;
    App->RunModalLoop();
  }
  ModalPopupFlag = 0;
  PopupShowPrevious(Previous, PreviousFocus);
  return ListPopupChosenIndex;
}

EFI_STATUS EFIAPI GuiListPopup(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                               IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                               IN OUT UINT16 *Selection) {
  if (Items == nullptr || Selection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_MENU_ITEM *Copies = static_cast<LIST_MENU_ITEM *>(
      MemAllocZeroed((Count != 0 ? Count : 1) * sizeof(LIST_MENU_ITEM)));
  if (Copies == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Listed items first, then the ones only their hot key reaches.
  UINT16 Next = 0;
  for (UINT16 Index = 0; Index < Count; ++Index) {
    if (Items[Index].StringId == kUnchoosableString) {
      Items[Index].Attribute = kItemHotKeyOnly;
    }
    if (Listed(&Items[Index])) {
      Copies[Next++] = Items[Index];
    }
  }
  UINT16 Hidden = (UINT16)(Count - Next);
  for (UINT16 Index = 0; Index < Count; ++Index) {
    if (!Listed(&Items[Index])) {
      Copies[Next++] = Items[Index];
    }
  }
  LIST_POPUP_REQUEST Request = {};
  Request.TitleId = TitleId;
  Request.HelpId = HelpId;
  Request.Count = Count;
  Request.Items = Copies;
  Request.HiddenCount = Hidden;
  EFI_HII_HANDLE Strings = PackageList != nullptr ? PackageList : gEngineHiiHandle;
  UINT16 Chosen = RunListPopup(Strings, &Request);
  *Selection = Chosen;
  if (ListPopupChosen == 1 && Chosen < Count - Hidden) {
    for (UINT16 Index = 0; Index < Count; ++Index) {
      if (Items[Index].StringId == Copies[Chosen].StringId) {
        *Selection = Index;
        break;
      }
    }
  }
  FreeAndNull(&Copies);
  return ListPopupChosen == 1 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
