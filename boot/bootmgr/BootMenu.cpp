/** @file
  Boot menus: the boot-override rows, the text popup, the post-manager menu
  dialog and the launch of the chosen item and the rest.
**/
#include "boot/bootmgr/BootMenu.h"

#include "boot/post/BootFlow.h"
#include "boot/post/PostInternal.h"
#include "boot/BootHooks.h"
#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/PlatformHooks.h"
#include "boot/post/PostManager.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "engine/ui/TextScreenHii.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "resources/OrnSetupStrings.h"

// Builds the list of boot-menu items, lets the user pick one in a text popup or in the post
// manager's dialog, and launches the pick followed by the other enabled items.
// BootOverrideListInit has to run first, since both menus and the launch work from the rows and
// count it stores. The menus leave their result in gBootMenuChoice, an index into those rows,
// while choosing setup in the dialog sets gEnterSetup, which makes the launch step do nothing. For
// a menu requested through BootFlow, BootMenuRunFromPost checks the request, builds the rows and
// clears the request between its two hooks.
BOOT_OVERRIDE_ROW *gBootOverrideRows = nullptr;
UINTN gBootOverrideCount = 0;
// Also 0 after a cancel or a failed wait, so 0 alone does not show that the first item was picked.
UINT16 gBootMenuChoice = 0;

namespace {

// Rows made when BootNowCount cannot be read back.
constexpr UINT16 kFallbackItemCount = 2;

// The popup's geometry.
constexpr UINT64 kFrameColumn = 17;
// The frame covers columns 17 to 51, which makes kArrowColumn (50) the last column inside its
// right edge.
constexpr UINT64 kFrameWidth = 35;
constexpr UINT64 kTitleFrameRow = 7;
constexpr UINT64 kTitleColumn = 30;
// The title frame is 3 rows high from row 7, so its bottom edge and the top edge of the list frame
// share row 9.
constexpr UINT64 kListFrameRow = 9;
constexpr UINT64 kFirstListRow = 10;
constexpr UINT64 kNameColumn = 20;
constexpr UINT64 kArrowColumn = 50;
constexpr UINT8 kPlain = 0x07;
constexpr UINT8 kBright = 0x0F;

// With three dots a shortened name has 28 characters, so BOOT_POPUP_NAME_CHARS must be at least 28
// for PopupName to stay inside its buffer.
constexpr UINTN kShortenedChars = 25;

constexpr CHAR16 kArrowUp = 0x25B2;
constexpr CHAR16 kArrowDown = 0x25BC;
constexpr CHAR16 kJoinLeft = 0x251C;
constexpr CHAR16 kJoinRight = 0x2524;

/// The popup's state while its key loop runs.
struct POPUP_STATE {
  // While there are items, Top <= Current < Top + Visible and Top + Visible <= Count. MoveUp and
  // MoveDown keep this true, and the row arithmetic of the drawing functions depends on it.
  UINTN Count;   ///< items
  UINTN Visible; ///< rows of the window
  UINTN Top;     ///< item on the first visible row
  UINTN Current; ///< item highlighted
};

VOID DrawChar(UINT64 Column, UINT64 Row, CHAR16 Character, UINT8 Attribute) {
  CHAR16 Text[2] = {Character, 0};
  ScreenDrawString(Column, Row, Text, Attribute);
}

/// The name as the popup shows it: at most BOOT_POPUP_NAME_CHARS characters.
VOID PopupName(UINTN Item, CHAR16 (&Out)[BOOT_POPUP_NAME_CHARS + 1]) {
  // An item without a row or a name yields an empty string, so its line in the popup is blank but
  // can still be highlighted.
  Out[0] = 0;
  const CHAR16 *Name = gBootOverrideRows != nullptr && Item < gBootOverrideCount
                           ? gBootOverrideRows[Item].Name
                           : nullptr;
  if (Name == nullptr) {
    return;
  }
  UINTN Length = WideStrLen(Name);
  if (Length <= BOOT_POPUP_NAME_CHARS) {
    CopyMem(Out, Name, (Length + 1) * sizeof(CHAR16));
    return;
  }
  CopyMem(Out, Name, kShortenedChars * sizeof(CHAR16));
  Out[kShortenedChars] = u'.';
  Out[kShortenedChars + 1] = u'.';
  Out[kShortenedChars + 2] = u'.';
  Out[kShortenedChars + 3] = 0;
}

/// Blanks a list row inside the frame (an arrow there goes too) and draws its item's name.
VOID DrawListRow(const POPUP_STATE *State, UINTN VisibleRow) {
  UINT64 Row = kFirstListRow + VisibleRow;
  // Clears columns 20 to 50, so a shorter name leaves no remains of a longer one. As this wipes
  // the arrow column too, DrawArrows has to run after the rows are drawn.
  ScreenFillRect(kNameColumn, Row, kArrowColumn + 1 - kNameColumn, 1, kPlain);
  CHAR16 Name[BOOT_POPUP_NAME_CHARS + 1];
  PopupName(State->Top + VisibleRow, Name);
  UINT8 Attribute = State->Top + VisibleRow == State->Current ? kBright : kPlain;
  ScreenDrawString(kNameColumn, Row, Name, Attribute);
}

/// The arrows that say items lie above or below the window.
VOID DrawArrows(const POPUP_STATE *State) {
  // With 12 items, 8 visible rows and Top at 2, both arrows appear; at Top 4 the last item is in
  // view and the down arrow is gone. An empty list gets neither.
  if (State->Top > 0) {
    DrawChar(kArrowColumn, kFirstListRow, kArrowUp, kPlain);
  }
  if (State->Top + State->Visible < State->Count) {
    DrawChar(kArrowColumn, kFirstListRow + State->Visible - 1, kArrowDown, kPlain);
  }
}

VOID DrawWindow(const POPUP_STATE *State) {
  for (UINTN Row = 0; Row < State->Visible; Row++) {
    DrawListRow(State, Row);
  }
  DrawArrows(State);
}

VOID DrawPopupFrame(const POPUP_STATE *State) {
  ScreenDrawFrame(kFrameColumn, kTitleFrameRow, kFrameWidth, 3);
  ScreenDrawString(kTitleColumn, kTitleFrameRow + 1, const_cast<CHAR16 *>(u"BBS MENU"), kBright);
  // Two rows more than the list for the borders: items start at row 10, just below the top edge on
  // row 9.
  ScreenDrawFrame(kFrameColumn, kListFrameRow, kFrameWidth, State->Visible + 2);
  if (gScreenRows > kListFrameRow) {
    // Replaces the corners on the shared row with T-joints, so the two frames look like one box
    // with a divider.
    DrawChar(kFrameColumn + kFrameWidth - 1, kListFrameRow, kJoinRight, 0);
    DrawChar(kFrameColumn, kListFrameRow, kJoinLeft, 0);
  }
  DrawWindow(State);
}

// Stops at the first item without wrapping. If the highlight was on the first visible row, the
// window scrolls and is redrawn whole; otherwise the old and new rows are enough. Top cannot
// underflow, because Current was above 0 and equal to it.
VOID MoveUp(POPUP_STATE *State) {
  if (State->Current == 0) {
    return;
  }
  UINTN Previous = State->Current;
  State->Current--;
  if (Previous == State->Top) {
    State->Top--;
    DrawWindow(State);
    return;
  }
  DrawListRow(State, Previous - State->Top);
  DrawListRow(State, State->Current - State->Top);
  DrawArrows(State);
}

VOID MoveDown(POPUP_STATE *State) {
  // Adding 1 to Current, instead of subtracting 1 from Count, also covers an empty list, where
  // Count - 1 would wrap around.
  if (State->Current + 1 >= State->Count) {
    return;
  }
  UINTN Previous = State->Current;
  State->Current++;
  // With 8 visible rows and Top at 0, moving from item 7 to item 8 gives 8 - 0 >= 8, so Top
  // becomes 1 and item 8 is on the last row.
  if (State->Current - State->Top >= State->Visible) {
    State->Top++;
    DrawWindow(State);
    return;
  }
  DrawListRow(State, Previous - State->Top);
  DrawListRow(State, State->Current - State->Top);
  DrawArrows(State);
}

// Discards keys pressed before the menu was on screen, so that an earlier Enter or Esc does not
// answer it.
VOID DrainKeys(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In) {
  EFI_INPUT_KEY Key;
  while (!EFI_ERROR(In->ReadKeyStroke(In, &Key))) {
  }
}

/// The post-manager dialog's row of an item.
VOID FillDialogRow(LIST_MENU_ITEM *Row, UINTN Item) {
  ZeroMem(Row, sizeof(*Row));
  const CHAR16 *Name = gBootOverrideRows[Item].Name;
  // A disabled item keeps its row instead of being left out, so row numbers stay equal to item
  // numbers and the selection can be used directly as gBootMenuChoice. A nameless item is treated
  // the same way if gSuppressHiddenBootOptions is set; otherwise it gets an empty string.
  if (BootIsMenuItemDisabled(Item, FALSE, 0) || (gSuppressHiddenBootOptions && Name == nullptr)) {
    // The menu treats string 1 as an item reachable by its hot key alone.
    Row->StringId = 1;
    return;
  }
  Row->StringId = HiiAddStringAllLanguages(gEngineHiiHandle, Name != nullptr ? Name : u"");
}

} // namespace

VOID BootMenuFreeRows(VOID) {
  // The count must drop with the pointer, because BootMenuLaunchChosen checks the count alone.
  FreeAndNull(&gBootOverrideRows);
  gBootOverrideCount = 0;
}

EFI_STATUS BootOverrideListInit(VOID) {
  PostPrepareSetupEntry();
  UINT16 Items = BootCountMenuItems();
  // The result is not checked here; the row count comes from reading the variable back below.
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootNowCount"), &gOrnBootNowCountVariableGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Items), &Items);
  EFI_STATUS Status = VarCacheLoad(&gVariableCache, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ScreenSetGeometry(SCREEN_MAX_COLUMNS, SCREEN_MAX_ROWS);
  UINT16 Count = 0;
  UINTN Size = sizeof(Count);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNowCount"),
                                 &gOrnBootNowCountVariableGuid, nullptr, &Size, &Count)) ||
      Size != sizeof(Count)) {
    Count = kFallbackItemCount;
  }
  // The old rows go before the new allocation, so running out of memory leaves an empty list, not
  // an outdated one.
  BootMenuFreeRows();
  // At least one entry is requested, so a null result means out of memory even when there are no
  // items.
  BOOT_OVERRIDE_ROW *Rows = static_cast<BOOT_OVERRIDE_ROW *>(
      MemAllocZeroed((UINTN)(Count != 0 ? Count : 1) * sizeof(BOOT_OVERRIDE_ROW)));
  if (Rows == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Count; I++) {
    Rows[I].Name = BootGetMenuItemName(I, FALSE);
    Rows[I].Index = (UINT32)I;
  }
  // Stored once every row is filled in, so the globals never refer to a half-built list.
  gBootOverrideRows = Rows;
  gBootOverrideCount = Count;
  return EFI_SUCCESS;
}

// Blocks until Enter, Esc or a failed wait. Needs both console protocols and returns EFI_NOT_READY
// without them.
EFI_STATUS EFIAPI BootMenuShowPopup(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST->ConIn;
  if (Out == nullptr || In == nullptr) {
    return EFI_NOT_READY;
  }
  ScreenSelectTextMode();
  GfxClearScreen();
  Out->SetAttribute(Out, kPlain);
  if (EFI_ERROR(ScreenAllocBuffers())) {
    return EFI_OUT_OF_RESOURCES;
  }
  ScreenReset();

  POPUP_STATE State = {};
  State.Count = gBootOverrideRows != nullptr ? gBootOverrideCount : 0;
  // A list shorter than the window shrinks the window, so the frame fits it and the rows drawn
  // stay within the list.
  State.Visible = State.Count < BOOT_POPUP_VISIBLE_ROWS ? State.Count : BOOT_POPUP_VISIBLE_ROWS;
  DrawPopupFrame(&State);
  Out->SetCursorPosition(Out, kNameColumn, kFirstListRow);
  ScreenMarkDirty(0, gScreenRows - 1);
  ScreenFlush();

  DrainKeys(In);
  for (;;) {
    UINTN Index = 0;
    EFI_INPUT_KEY Key = {};
    EFI_STATUS Status = gBS->WaitForEvent(1, &In->WaitForKey, &Index);
    if (EFI_ERROR(Status)) {
      gBootMenuChoice = 0;
      return Status;
    }
    // The wait can end without a complete keystroke to read, in which case the loop simply waits
    // again.
    if (EFI_ERROR(In->ReadKeyStroke(In, &Key))) {
      continue;
    }
    if (Key.ScanCode == SCAN_UP) {
      MoveUp(&State);
    } else if (Key.ScanCode == SCAN_DOWN) {
      MoveDown(&State);
    } else if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      // The cast loses nothing, since the row count itself came from a 16-bit value.
      gBootMenuChoice = (UINT16)State.Current;
      ScreenFlush();
      return EFI_SUCCESS;
    } else if (Key.ScanCode == SCAN_ESC) {
      // Esc returns EFI_SUCCESS like Enter and leaves choice 0. The visible difference is the
      // HookBeforeBoot call.
      gBootMenuChoice = 0;
      HookBeforeBoot();
      return EFI_SUCCESS;
    }
    ScreenFlush();
  }
}

// On success the caller owns the array and must free it. On failure after the parameter check it
// gets null and 0. Three items give four rows, with "Enter Setup" at index 3; without items it is
// the sole row.
EFI_STATUS BootMenuBuildDialogRows(OUT LIST_MENU_ITEM **Rows, OUT UINT16 *Count) {
  if (Rows == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Rows = nullptr;
  *Count = 0;
  UINTN Items = gBootOverrideRows != nullptr ? gBootOverrideCount : 0;
  // "Enter Setup" needs a row of its own within the menu's 16-bit count.
  if (Items >= 0xFFFF) {
    return EFI_BAD_BUFFER_SIZE;
  }
  LIST_MENU_ITEM *Built =
      static_cast<LIST_MENU_ITEM *>(MemAllocZeroed((Items + 1) * sizeof(LIST_MENU_ITEM)));
  if (Built == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Items; I++) {
    FillDialogRow(&Built[I], I);
  }
  Built[Items].StringId = STR_ENTER_SETUP;
  *Rows = Built;
  *Count = (UINT16)(Items + 1);
  return EFI_SUCCESS;
}

// EFI_ABORTED is handled as a cancel and runs the same hook as Esc in the popup. Other errors, or
// a selection outside the rows, leave choice 0.
VOID BootMenuTakeChoice(IN EFI_STATUS Status, IN const LIST_MENU_ITEM *Rows, IN UINT16 Count,
                        IN UINT16 Selection) {
  gBootMenuChoice = 0;
  if (Status == EFI_ABORTED) {
    HookBeforeBoot();
  } else if (!EFI_ERROR(Status) && Rows != nullptr && Selection < Count) {
    // Setup is recognised by its string, not its position. gBootMenuChoice stays 0 then, and
    // gEnterSetup keeps BootMenuLaunchChosen from booting that item.
    if (Rows[Selection].StringId == STR_ENTER_SETUP) {
      gEnterSetup = TRUE;
    } else {
      gBootMenuChoice = Selection;
    }
  }
}

EFI_STATUS EFIAPI BootMenuShowDialog(VOID) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                          reinterpret_cast<VOID **>(&PostManager));
  // Without a post manager nothing was shown, so the function leaves before BootMenuEndFlow and
  // the menu request stays pending.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ScreenReset();
  UiApplyScreenLayout();

  LIST_MENU_ITEM *Rows = nullptr;
  UINT16 Count = 0;
  gBootMenuChoice = 0;
  // If the rows cannot be built, no menu appears and choice 0 stands, yet the request is still
  // cleared below. The returned status is that of clearing it, not the menu's.
  if (!EFI_ERROR(BootMenuBuildDialogRows(&Rows, &Count))) {
    UINT16 Selection = 0;
    Status = PostManager->ShowMenu(gEngineHiiHandle, STR_BOOT_MENU_TITLE, STR_BOOT_MENU_HELP, Rows,
                                   Count, &Selection);
    BootMenuTakeChoice(Status, Rows, Count, Selection);
    FreeAndNull(&Rows);
  }
  // The boot-menu request has been served, whatever was chosen.
  return BootMenuEndFlow();
}

// A launch that returns is followed by the next item whatever its status, so with 4 enabled items
// and choice 2 the order is 2, 0, 1, 3. The chosen item is launched without the disabled check.
// The result is the status of the last launch, or EFI_SUCCESS if setup was chosen or there are no
// items.
EFI_STATUS EFIAPI BootMenuLaunchChosen(VOID) {
  if (gEnterSetup) {
    return EFI_SUCCESS;
  }
  UINTN Count = gBootOverrideCount;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  UINT16 Chosen = gBootMenuChoice;
  EFI_STATUS Status = BootLaunchMenuItem(Chosen);
  for (UINTN Item = 0; Item < Count; Item++) {
    if (Item != Chosen && !BootIsMenuItemDisabled(Item, FALSE, 0)) {
      Status = BootLaunchMenuItem((UINT32)Item);
    }
  }
  return Status;
}

BOOLEAN BootMenuRequestedByPost(VOID) {
  // Only the boot-menu flow puts POST in state 6, and BootFlow stays 6 until
  // a menu has served it.
  UINT32 Flow = 0;
  UINTN Size = sizeof(Flow);
  // The state is tested first, so BootFlow is not read in other POST states. A missing variable or
  // one of the wrong size counts as no request.
  return gPostState == POST_STATE_FLOW_SETUP &&
         !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gOrnBootFlowVariableGuid,
                                     nullptr, &Size, &Flow)) &&
         Size == sizeof(Flow) && Flow == BOOT_FLOW_BOOT_MENU;
}

// Clears the pending value in memory and the stored variable together, so neither asks for the
// menu again. A failed write is reported through the return value.
EFI_STATUS BootMenuEndFlow(VOID) {
  gPendingBootFlow = 0;
  return PostWriteBootFlow(0);
}

EFI_STATUS BootMenuRunFromPost(VOID) {
  if (!BootMenuRequestedByPost()) {
    // Tells the caller that no menu was requested; nothing has been changed at this point.
    return EFI_NOT_STARTED;
  }
  // The boot flow asked for setup so that the menu opens in it; the menu
  // itself decides whether setup follows.
  gEnterSetup = FALSE;
  // If this fails, BootFlow is left as it was, but gEnterSetup is already cleared.
  EFI_STATUS Status = BootOverrideListInit();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  HookBootMenu();
  // Done before HookBbsPopup, so once the write succeeds BootMenuRequestedByPost is false while
  // that hook runs. A failed write does not stop the menu.
  BootMenuEndFlow();
  HookBbsPopup();
  return EFI_SUCCESS;
}
