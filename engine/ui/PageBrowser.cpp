/** @file
  The page browser's pages and frames: a page is six frames laid out by
  gFrameLayout; the control-list frame holds the page's controls, places
  them below each other from the first visible one, moves the focus and
  scrolls; the other frames hold one memo or the tab bar.
**/
#include "engine/expr/Condition.h"
#include "engine/ifr/IfrFields.h"
#include "engine/HiiNotify.h"
#include "engine/Hooks.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"
#include "resources/OrnSetupStrings.h"

// Turns a page record into frames filled with controls, draws them, and routes actions to them.
// PageInitialise must run before drawing or input: it creates the frames in gFrameLayout order and
// fills them through FrameAddControl. An action goes through the frames in that order, then the
// page's hotclicks, until one returns EFI_SUCCESS; what remains may apply queued form-set changes
// or go back a page. In the list frame, Focused, FirstVisible and LastVisible are shared state:
// focus moves and scrolling change them, and drawing lays the list out again from FirstVisible.
// With an application present, input mostly sets its Redraw flag instead of drawing at once.
#define SCROLL_BAR_ATTRIBUTE 0x71

// A frame uses the SetFocus slot to take a control record, so calling that slot on a frame appends
// a control. Focus among the controls of a frame moves through FocusTo instead.
OBJECT_METHODS gFrameMethods = {
    .Create = FrameCreate,
    .Destroy = FrameDestroy,
    .Initialise = FrameInitialise,
    .Draw = FrameDraw,
    .HandleAction = FrameHandleAction,
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, FrameAddControl),
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

OBJECT_METHODS gPageMethods = {
    .Create = PageCreate,
    .Destroy = PageDestroy,
    .Initialise = PageInitialise,
    .Draw = PageDraw,
    .HandleAction = PageHandleAction,
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = nullptr,
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

//
// ---- frames ------------------------------------------------------------------------------
//

EFI_STATUS EFIAPI FrameCreate(IN OUT VOID **Frame) {
  return ObjectDeriveCreate(Frame, sizeof(FRAME), &gObjectMethods, &gFrameMethods);
}

EFI_STATUS EFIAPI FrameDestroy(IN VOID *Frame, IN BOOLEAN Free) {
  FRAME *Self = static_cast<FRAME *>(Frame);
  if (Self == nullptr) {
    return EFI_SUCCESS;
  }
  // The controls go before the owned blocks, because the records they were made from point at
  // opcodes inside those blocks.
  for (UINT32 Index = 0; Index < Self->ControlCount; Index++) {
    OBJECT_CALL(Self->Controls[Index], Destroy, TRUE);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Controls));
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Positions));
  for (UINT32 Index = 0; Index < Self->OwnedCount; Index++) {
    FreeAndNull(&Self->OwnedOpcodes[Index]);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Self->OwnedOpcodes));
  Self->OwnedCount = 0;
  FreeAndNull(&Self->BlankLine);
  Self->ControlCount = 0;
  return gObjectMethods.Destroy(Frame, Free);
}

// Copies the layout row into the frame, so a later switch of gFrameLayout does not move a frame
// that already exists. No control has the focus yet, which Focused = -1 stands for.
EFI_STATUS EFIAPI FrameInitialise(IN VOID *Frame, IN VOID *Data) {
  FRAME *Self = static_cast<FRAME *>(Frame);
  const FRAME_LAYOUT_ROW *Row = static_cast<const FRAME_LAYOUT_ROW *>(Data);
  if (Self == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Head.Layout = *Row;
  for (UINTN Pair = 0; Pair < 3; Pair++) {
    Self->Colours[Pair * 2] = Row->Foreground;
    Self->Colours[Pair * 2 + 1] = Row->Background;
  }
  Self->Focused = -1;
  // Freeing the old line first lets a frame be initialised again without leaking it.
  FreeAndNull(&Self->BlankLine);
  // One character more than the width, zeroed, leaves the terminator in place after the loop
  // writes the spaces: a width of 51 gives 51 spaces and a zero.
  Self->BlankLine = static_cast<CHAR16 *>(MemAllocZeroed(((UINTN)Row->Width + 1) * sizeof(CHAR16)));
  if (Self->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Column = 0; Column < Row->Width; Column++) {
    Self->BlankLine[Column] = u' ';
  }
  return EFI_SUCCESS;
}

CONTROL *FrameFocusedControl(FRAME *Frame) {
  // The test for a negative value must come before the cast, since -1 as UINT32 would be a huge
  // index. A null frame is accepted too; PageDraw relies on that when the page has no list frame.
  if (Frame == nullptr || Frame->Focused < 0 || (UINT32)Frame->Focused >= Frame->ControlCount) {
    return nullptr;
  }
  return Frame->Controls[Frame->Focused];
}

static BOOLEAN IsListFrame(const FRAME *Frame) {
  return Frame->Head.Layout.Kind == FRAME_KIND_CONTROLS;
}

// A greyed control is not hidden: it keeps its rows on the screen even if it refuses the focus.
// Any code other than shown or greyed hides the control.
static BOOLEAN ControlHidden(CONTROL *Control) {
  UINT8 Code = ControlConditionCode(Control);
  return Code != CONDITION_SHOWN && Code != CONDITION_GREYED;
}

/// Rows a control of the list takes: 0 when hidden, else its height (at least 1).
static UINT16 ControlRows(FRAME *Frame, CONTROL *Control) {
  if (ControlHidden(Control)) {
    return 0;
  }
  UINT16 Rows = 1;
  // A failed or zero height becomes 1, because a result of 0 is reserved for hidden controls and
  // would make FrameLayout skip this one.
  if (EFI_ERROR(OBJECT_CALL(Control, GetHeight, Frame, &Rows)) || Rows == 0) {
    Rows = 1;
  }
  return Rows;
}

// Appends one control built from a record. The arrays grow first, then the object is created,
// given its callback, initialised, sized and placed. ControlCount is raised only at the very end,
// so a failure on the way leaves the list as it was, with at most an unused slot at the end of an
// array.
EFI_STATUS EFIAPI FrameAddControl(IN VOID *Frame, IN VOID *Info) {
  FRAME *Self = static_cast<FRAME *>(Frame);
  CONTROL_INFO *Record = static_cast<CONTROL_INFO *>(Info);
  if (Self == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_TYPE_ENTRY *Row = ControlTypeFind(Record->ControlType);
  if (Row == nullptr || Row->Methods == nullptr) {
    Self->FailedCount++;
    return EFI_UNSUPPORTED;
  }
  UINT32 Count = Self->ControlCount;
  CONTROL **Controls = static_cast<CONTROL **>(
      PoolRealloc(Self->Controls, Count * sizeof(CONTROL *), (Count + 1) * sizeof(CONTROL *)));
  if (Controls == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The new pointer is stored at once, before the second allocation can fail, because the old
  // block may no longer exist after the reallocation.
  Self->Controls = Controls;
  CONTROL_POSITION *Positions = static_cast<CONTROL_POSITION *>(PoolRealloc(
      Self->Positions, Count * sizeof(CONTROL_POSITION), (Count + 1) * sizeof(CONTROL_POSITION)));
  if (Positions == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Self->Positions = Positions;
  VOID *Object = nullptr;
  EFI_STATUS Status = Row->Methods->Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The callback is set before Initialise, so it is already in place while the control
  // initialises.
  if (Row->CallbackFlag == 1) {
    OBJECT_CALL(Object, SetCallback, Self, Row->Callback, Row->EventRecord);
  }
  Status = OBJECT_CALL(Object, Initialise, Record);
  if (EFI_ERROR(Status)) {
    OBJECT_CALL(Object, Destroy, TRUE);
    Self->FailedCount++;
    return Status;
  }
  CONTROL *Control = static_cast<CONTROL *>(Object);
  const FRAME_LAYOUT_ROW *Layout = &Self->Head.Layout;
  Control->ClassData = Layout->Kind;
  if (IsListFrame(Self)) {
    // With the 80-column row and a margin of 2 this is 51 - 2 - 2 = 47 columns, starting two
    // columns inside the frame. The signed arithmetic lets a frame too narrow for its margin fall
    // back to width 1 instead of wrapping.
    INTN Width = (INTN)Layout->Width - (INTN)gFrameMargin - 2;
    // The width is set with a provisional height of 1, so that a control whose height depends on
    // its width can answer GetHeight in ControlRows. The second call then sets the real height, or
    // 1 for a control hidden at the moment.
    OBJECT_CALL(Control, SetDimensions, (UINT16)(Width > 0 ? Width : 1), (UINT16)1);
    UINT16 Rows = ControlRows(Self, Control);
    OBJECT_CALL(Control, SetDimensions, (UINT16)(Width > 0 ? Width : 1),
                (UINT16)(Rows == 0 ? 1 : Rows));
    // Every list control starts at the top row; FrameLayout gives it its real row before the list
    // is drawn.
    OBJECT_CALL(Control, SetPosition, (UINT16)(Layout->Left + 2), (UINT16)Layout->Top);
  } else {
    OBJECT_CALL(Control, SetDimensions, (UINT16)Layout->Width, (UINT16)Layout->Height);
    OBJECT_CALL(Control, SetPosition, (UINT16)Layout->Left, (UINT16)Layout->Top);
  }
  Self->Controls[Count] = Control;
  Self->Positions[Count].Column = Control->Column;
  Self->Positions[Count].Row = Control->Row;
  Self->ControlCount = Count + 1;
  return EFI_SUCCESS;
}

//
// ---- order and language controls ------------------------------------------------------------
//

/// Keeps the pool block an expanded copy lives in until the frame goes.
static BOOLEAN FrameKeep(FRAME *Self, VOID *Block) {
  VOID **Owned =
      static_cast<VOID **>(PoolRealloc(Self->OwnedOpcodes, Self->OwnedCount * sizeof(VOID *),
                                       (Self->OwnedCount + 1) * sizeof(VOID *)));
  if (Owned == nullptr) {
    return FALSE;
  }
  Self->OwnedOpcodes = Owned;
  Owned[Self->OwnedCount++] = Block;
  return TRUE;
}

/// Expands one copy of Info for list position Position and adds it.
static EFI_STATUS FrameAddListCopy(FRAME *Self, const CONTROL_INFO *Info, UINT32 Kind,
                                   UINTN Position) {
  // The copy is edited, never Info itself, since the same record serves as the template for the
  // other positions.
  CONTROL_INFO Copy = *Info;
  switch (Kind) {
  case SPECIAL_KIND_BOOT_ORDER:
    SpecialExpandBootOrder(&Copy, Position);
    break;
  case SPECIAL_KIND_DRIVER_ORDER:
    SpecialExpandDriverOrder(&Copy, Position);
    break;
  case SPECIAL_KIND_LEGACY_ORDER:
    SpecialExpandLegacyDevOrder(&Copy, Position);
    break;
  default:
    SpecialExpandLanguages(&Copy);
    break;
  }
  // An expansion that worked has put a new opcode pointer into the copy. An unchanged pointer
  // means there is no private block, and going on would edit the opcodes of the original record.
  if (Copy.Opcode == Info->Opcode) {
    return EFI_OUT_OF_RESOURCES; // not expanded
  }
  // The block to free later is reached through Condition when the expansion replaced that pointer,
  // otherwise through Opcode. Keeping the wrong one would hand FreeAndNull a pointer that is not
  // the start of the block.
  VOID *Block = Copy.Condition != Info->Condition ? (VOID *)(UINTN)Copy.Condition
                                                  : (VOID *)(UINTN)Copy.Opcode;
  if (!FrameKeep(Self, Block)) {
    FreeAndNull(&Block);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy.Opcode);
  if (Kind != SPECIAL_KIND_LANGUAGE) {
    // Copy p edits place p of the order image (u16 entries).
    if (IfrOpCode(Opcode) == EFI_IFR_ONE_OF_OP) {
      // The entries are two bytes wide, so with a template offset of 0x10 the copy for position 3
      // edits offset 0x10 + 2 * 3 = 0x16.
      IfrOpSetU16(Opcode, IFR_QUESTION_FIELD(VarStoreInfo.VarOffset),
                  (UINT16)(IfrQuestionVarInfo(Opcode) + 2 * Position));
    }
    UINTN Variable = 0;
    UINT8 *Compare = SpecialGetRecord(&Copy, &Variable);
    // The comparison in the copy's condition gets the position as its value, so each copy is
    // tested against its own place in the list. For a value list it is the first entry that is
    // written.
    if (Compare != nullptr) {
      IfrOpSetU16(Compare,
                  IfrOpCode(Compare) == EFI_IFR_EQ_ID_VAL_LIST_OP
                      ? IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList)
                      : IFR_FIELD(EFI_IFR_EQ_ID_VAL, Value),
                  (UINT16)Position);
    }
  }
  return FrameAddControl(Self, &Copy);
}

// Adds one copy of a ONE_OF per list entry when its condition refers to a question with a special
// kind. EFI_NOT_FOUND tells PageFillControls that this is an ordinary control it must add itself.
// An empty list still returns EFI_SUCCESS with nothing added, so the bare template does not show
// up on the page.
EFI_STATUS FrameAddSpecialControl(FRAME *Frame, const CONTROL_INFO *Info) {
  if (Frame == nullptr || Info == nullptr || Info->ControlType != CONTROL_TYPE_ONE_OF) {
    return EFI_NOT_FOUND;
  }
  // The lookups take a writable record, so they work on a copy and Info stays const.
  CONTROL_INFO Probe = *Info;
  UINTN Variable = IfrGetConditionVarIndex(&Probe);
  GUID_INFO *Record = nullptr;
  if (IfrFindConditionQuestion(&Probe, &Variable, &Record) == nullptr || Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Count = 0;
  switch (Record->Kind) {
  case SPECIAL_KIND_BOOT_ORDER:
    Count = gBootOptionCount;
    break;
  case SPECIAL_KIND_DRIVER_ORDER:
    Count = gDriverOptionCount;
    break;
  case SPECIAL_KIND_LEGACY_ORDER:
    Count = gLegacyExpandGroup != nullptr ? gLegacyExpandGroup->DeviceCount : 0;
    break;
  case SPECIAL_KIND_LANGUAGE:
    Count = 1;
    break;
  default:
    return EFI_NOT_FOUND;
  }
  for (UINTN Position = 0; Position < Count; Position++) {
    // A copy that fails is left out and the remaining positions are still tried.
    FrameAddListCopy(Frame, Info, Record->Kind, Position);
  }
  return EFI_SUCCESS;
}

/// Places the list's controls from the first visible one; sets the last visible one.
static VOID FrameLayout(FRAME *Self) {
  const FRAME_LAYOUT_ROW *Layout = &Self->Head.Layout;
  UINT32 Row = Layout->Top;
  // Bottom is the first row below the frame: top 3 and height 20 give 23. A two-row control fits
  // at row 21, but at row 22 it would reach 24 and ends the layout.
  UINT32 Bottom = (UINT32)Layout->Top + Layout->Height;
  Self->LastVisible = Self->FirstVisible;
  INTN Width = (INTN)Layout->Width - (INTN)gFrameMargin - 2;
  for (UINT32 Index = Self->FirstVisible; Index < Self->ControlCount; Index++) {
    CONTROL *Control = Self->Controls[Index];
    UINT16 Rows = ControlRows(Self, Control);
    if (Rows == 0) {
      // A hidden control takes no row but still counts as laid out, so LastVisible can move past
      // it and IsVisible is TRUE for it.
      Self->LastVisible = Index;
      continue;
    }
    if (Row + Rows > Bottom) {
      break;
    }
    OBJECT_CALL(Control, SetDimensions, (UINT16)(Width > 0 ? Width : 1), Rows);
    OBJECT_CALL(Control, SetPosition, (UINT16)(Layout->Left + 2), (UINT16)Row);
    Self->Positions[Index].Column = Control->Column;
    Self->Positions[Index].Row = (UINT16)Row;
    Row += Rows;
    Self->LastVisible = Index;
  }
}

// Draws an arrow at each end and a thumb scaled to the track between them, in the column just
// right of the frame. Above, Shown and Total are counted in rows, not controls. With height 20 the
// track is 18; for 10 rows above, 20 shown and 40 in total, the thumb starts at 10 * 18 / 40 = 4
// and is 20 * 18 / 40 = 9 long, which covers frame rows 5 to 13.
static VOID DrawScrollBar(FRAME *Self, UINT32 Above, UINT32 Shown, UINT32 Total) {
  const FRAME_LAYOUT_ROW *Layout = &Self->Head.Layout;
  UINT64 Column = (UINT64)Layout->Left + Layout->Width;
  UINT32 Height = Layout->Height;
  // Two rows go to the arrows, so a height below 3 leaves no track. The test on Total also guards
  // the divisions below.
  if (Height < 3 || Total == 0) {
    return;
  }
  UINT32 Track = Height - 2;
  UINT32 ThumbStart = Above * Track / Total;
  UINT32 ThumbLength = Shown * Track / Total;
  // Integer division can round a short view of a long list down to 0; the thumb keeps at least one
  // cell and is then pushed back inside the track.
  if (ThumbLength == 0) {
    ThumbLength = 1;
  }
  if (ThumbStart + ThumbLength > Track) {
    ThumbStart = Track - ThumbLength;
  }
  for (UINT32 Row = 0; Row < Height; Row++) {
    CHAR16 Cell[2] = {0x2591, 0};
    if (Row == 0) {
      Cell[0] = 0x25B2;
    } else if (Row == Height - 1) {
      Cell[0] = 0x25BC;
    } else if (Row - 1 >= ThumbStart && Row - 1 < ThumbStart + ThumbLength) {
      Cell[0] = 0x2588;
    }
    ScreenDrawString(Column, (UINT64)Layout->Top + Row, Cell, SCROLL_BAR_ATTRIBUTE);
  }
}

/// TRUE when Index lies in the laid-out part of the list.
static BOOLEAN IsVisible(FRAME *Self, UINT32 Index) {
  return Index >= Self->FirstVisible && Index <= Self->LastVisible;
}

/// Focus to Index (the old focus is taken away); FALSE when the control refuses it.
static BOOLEAN FocusTo(FRAME *Self, UINT32 Index) {
  if (Index >= Self->ControlCount) {
    return FALSE;
  }
  CONTROL *Control = Self->Controls[Index];
  // The new control is asked before the old one loses the focus, so a refusal leaves the focus
  // where it was.
  if (ControlHidden(Control) || EFI_ERROR(OBJECT_CALL(Control, SetFocus, TRUE))) {
    return FALSE;
  }
  CONTROL *Old = FrameFocusedControl(Self);
  if (Old != nullptr && Old != Control) {
    OBJECT_CALL(Old, SetFocus, FALSE);
  }
  Self->Focused = (INT32)Index;
  return TRUE;
}

/// Scrolls the list so that the focused control is laid out.
static VOID FrameShowFocus(FRAME *Self) {
  if (Self->Focused < 0) {
    return;
  }
  UINT32 Focused = (UINT32)Self->Focused;
  // Moving up puts the focused control on the first line. Moving down advances the start one
  // control at a time and lays out again, because heights differ and hidden controls take none.
  // The loop stops at the focused control itself, so it also ends when that control is taller than
  // the frame.
  if (Focused < Self->FirstVisible) {
    Self->FirstVisible = Focused;
  }
  FrameLayout(Self);
  while (Focused > Self->LastVisible && Self->FirstVisible < Focused) {
    Self->FirstVisible++;
    FrameLayout(Self);
  }
}

// Blanks the frame's rows, then draws its controls. For the list it first lays out again, since
// conditions and heights may have changed since the last draw, and may therefore move the focus.
EFI_STATUS EFIAPI FrameDraw(IN VOID *Frame) {
  FRAME *Self = static_cast<FRAME *>(Frame);
  const FRAME_LAYOUT_ROW *Layout = &Self->Head.Layout;
  UINT8 Attribute = (UINT8)(Layout->Foreground | Layout->Background);
  for (UINT32 Row = 0; Row < Layout->Height; Row++) {
    ScreenDrawString(Layout->Left, (UINT64)Layout->Top + Row, Self->BlankLine, Attribute);
  }
  // The last row is inclusive: top 3 and height 20 mark rows 3 to 22.
  ScreenMarkDirty(Layout->Top, (UINT64)Layout->Top + (Layout->Height > 0 ? Layout->Height - 1 : 0));
  if (!IsListFrame(Self)) {
    for (UINT32 Index = 0; Index < Self->ControlCount; Index++) {
      OBJECT_CALL(Self->Controls[Index], Draw);
    }
    return EFI_SUCCESS;
  }
  if (Self->FirstVisible >= Self->ControlCount) {
    Self->FirstVisible = 0;
  }
  FrameLayout(Self);
  // If the focused control is outside the laid-out part, the first control in view that accepts
  // the focus takes it. If none does, the focus stays where it was.
  if (Self->Focused >= 0 && !IsVisible(Self, (UINT32)Self->Focused)) {
    for (UINT32 Index = Self->FirstVisible; Index <= Self->LastVisible; Index++) {
      if (FocusTo(Self, Index)) {
        break;
      }
    }
  }
  UINT32 Above = 0;
  UINT32 Shown = 0;
  UINT32 Total = 0;
  for (UINT32 Index = 0; Index < Self->ControlCount; Index++) {
    UINT16 Rows = ControlRows(Self, Self->Controls[Index]);
    Total += Rows;
    if (Index < Self->FirstVisible) {
      Above += Rows;
    } else if (Index <= Self->LastVisible) {
      Shown += Rows;
      if (Rows != 0) {
        OBJECT_CALL(Self->Controls[Index], Draw);
      }
    }
  }
  // The bar appears only when the rows do not fit: at height 20, a total of 20 has none and 21 has
  // one.
  Self->ScrollBar = Total > Layout->Height ? 1 : 0;
  if (Self->ScrollBar) {
    DrawScrollBar(Self, Above, Shown, Total);
  }
  return EFI_SUCCESS;
}

/// Moves the focus Steps focusable controls on (Forward) or back; TRUE when it moved.
static BOOLEAN FrameMoveFocus(FRAME *Self, BOOLEAN Forward, UINT32 Steps) {
  INT32 Index = Self->Focused;
  INT32 Target = -1;
  // Only controls that accept the focus count as steps. When the list ends early, Target keeps the
  // last one that accepted, so a page down near the end lands on the last focusable control
  // instead of failing.
  for (UINT32 Moved = 0; Moved < Steps;) {
    Index += Forward ? 1 : -1;
    if (Index < 0 || (UINT32)Index >= Self->ControlCount) {
      break;
    }
    CONTROL *Control = Self->Controls[Index];
    if (ControlHidden(Control)) {
      continue;
    }
    // Ask without keeping: a control may refuse (greyed out, static text).
    BOOLEAN WasFocused = Control->Focus;
    if (EFI_ERROR(OBJECT_CALL(Control, SetFocus, TRUE))) {
      continue;
    }
    // The trial focus is taken back unless the control had it before; otherwise several controls
    // on the way would be left focused. FocusTo makes the real change afterwards.
    if (!WasFocused) {
      OBJECT_CALL(Control, SetFocus, FALSE);
    }
    Target = Index;
    Moved++;
  }
  if (Target < 0 || !FocusTo(Self, (UINT32)Target)) {
    return FALSE;
  }
  FrameShowFocus(Self);
  return TRUE;
}

/// TRUE when the key is one of the application's hot keys.
static BOOLEAN IsHotkey(const KEY_RECORD *Key) {
  if (gApplication == nullptr) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < gApplication->HotkeyCount; Index++) {
    HOTKEY *Hot = gApplication->Hotkeys[Index];
    if (Hot != nullptr && Hot->ScanCode == Key->ScanCode && Hot->UnicodeChar == Key->UnicodeChar) {
      return TRUE;
    }
  }
  return FALSE;
}

// With an application the redraw is only requested; without one the frame draws itself at once.
static VOID RequestRedraw(FRAME *Self) {
  if (gApplication != nullptr) {
    gApplication->Redraw = 1;
  } else {
    FrameDraw(Self);
  }
}

// Offers an action to the focused control first and uses it for list navigation only if that
// control does not take it. EFI_SUCCESS means the action is used up and stops PageHandleAction;
// EFI_UNSUPPORTED passes it on to the next frame.
EFI_STATUS EFIAPI FrameHandleAction(IN VOID *Frame, IN ACTION *Action) {
  FRAME *Self = static_cast<FRAME *>(Frame);
  if (Self == nullptr || Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_TICK) {
    for (UINT32 Index = 0; Index < Self->ControlCount; Index++) {
      CONTROL *Control = Self->Controls[Index];
      // A tick goes to all controls, even hidden ones and those scrolled out of view, but in the
      // list only one inside the laid-out part is drawn as a result.
      if (OBJECT_CALL(Control, HandleAction, Action) == EFI_SUCCESS &&
          (!IsListFrame(Self) || IsVisible(Self, Index))) {
        OBJECT_CALL(Control, Draw);
      }
    }
    // Returning EFI_UNSUPPORTED even after a control used the tick lets the frames after this one
    // receive it too.
    return EFI_UNSUPPORTED;
  }
  CONTROL *Focused = FrameFocusedControl(Self);
  if (Focused != nullptr && OBJECT_CALL(Focused, HandleAction, Action) == EFI_SUCCESS) {
    if (gApplication != nullptr) {
      gApplication->Redraw = 1;
    }
    return EFI_SUCCESS;
  }
  KEY_RECORD *Key = ActionKey(Action);
  if (Key == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UI_KEY Code = HookMapKey(Key);
  if ((Code != UI_KEY_NONE || IsHotkey(Key)) && gApplication != nullptr) {
    PAGE *Page = AppCurrentPage(gApplication);
    // While this check reports the page as inconsistent, a mapped key or hot key is cleared and
    // reported as handled. It comes before the list-frame test, so a frame of any kind can hold
    // the key back from the frames after it.
    if (Page != nullptr && PageCheckInconsistent(PageTableGetRecord(Page->Info.PageIndex))) {
      ActionClear(Action);
      return EFI_SUCCESS;
    }
  }
  if (!IsListFrame(Self) || Self->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  // The page step is the number of controls laid out, hidden ones included: first 3 and last 12
  // give 10.
  UINT32 Screenful =
      Self->LastVisible >= Self->FirstVisible ? Self->LastVisible - Self->FirstVisible + 1 : 1;
  BOOLEAN Moved = FALSE;
  switch (Code) {
  case UI_KEY_UP:
  case UI_KEY_DOWN:
    Moved = FrameMoveFocus(Self, Code == UI_KEY_DOWN, 1);
    break;
  case UI_KEY_PAGE_UP:
  case UI_KEY_PAGE_DOWN:
    Moved = FrameMoveFocus(Self, Code == UI_KEY_PAGE_DOWN, Screenful);
    if (!Moved) {
      Moved = FrameMoveFocus(Self, Code == UI_KEY_PAGE_DOWN, 1);
    }
    break;
  case UI_KEY_HOME:
  case UI_KEY_END:
    Moved = FrameMoveFocus(Self, Code == UI_KEY_END, Self->ControlCount);
    // Repeats single steps until no focusable control is left in that direction, which
    // FrameMoveFocus reports with FALSE.
    while (FrameMoveFocus(Self, Code == UI_KEY_END, 1)) {
    }
    break;
  default:
    return EFI_UNSUPPORTED;
  }
  // An arrow or page key that cannot move is still used up, but asks for no redraw.
  if (Moved || Code == UI_KEY_HOME || Code == UI_KEY_END) {
    RequestRedraw(Self);
  }
  return EFI_SUCCESS;
}

//
// ---- pages -------------------------------------------------------------------------------
//

/// The main page's lines: prompt and help of each.
static const UINT16 mMainPageStrings[6][2] = {{34, 35},  {37, 38}, {40, 41},
                                              {48, 153}, {43, 44}, {50, 154}};
// The control records keep a pointer to these bytes, so they need static storage. Each line is
// exactly six bytes: a two-byte opcode header, then the prompt and help ids of two bytes each.
static UINT8 mMainPageOpcodes[6][6];

EFI_STATUS EFIAPI PageCreate(IN OUT VOID **Page) {
  return ObjectDeriveCreate(Page, sizeof(PAGE), &gObjectMethods, &gPageMethods);
}

EFI_STATUS EFIAPI PageDestroy(IN VOID *Page, IN BOOLEAN Free) {
  PAGE *Self = static_cast<PAGE *>(Page);
  if (Self == nullptr) {
    return EFI_SUCCESS;
  }
  // Goes over all slots and skips the empty ones, so a page whose PageInitialise stopped halfway
  // can be destroyed as well.
  for (UINT32 Index = 0; Index < FRAME_COUNT; Index++) {
    if (Self->Frames[Index] != nullptr) {
      FrameDestroy(Self->Frames[Index], TRUE);
      Self->Frames[Index] = nullptr;
    }
  }
  for (UINT32 Index = 0; Index < Self->HotclickCount; Index++) {
    OBJECT_CALL(Self->Hotclicks[Index], Destroy, TRUE);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Hotclicks));
  return gObjectMethods.Destroy(Page, Free);
}

FRAME *PageFrame(PAGE *Page, UINT32 Kind) {
  for (UINT32 Index = 0; Page != nullptr && Index < Page->FrameCount; Index++) {
    if (Page->Frames[Index] != nullptr && Page->Frames[Index]->Head.Layout.Kind == Kind) {
      return Page->Frames[Index];
    }
  }
  return nullptr;
}

/// A record for a control the page makes itself (memo, tab bar, main-page line).
static CONTROL_INFO PageOwnRecord(PAGE *Page, UINT16 Type, UINT64 Handle, const UINT8 *Opcode) {
  CONTROL_INFO Info = {};
  Info.HiiHandle = Handle;
  Info.Flags = CONTROL_FLAG_PARSED;
  Info.ControlType = Type;
  Info.PageIndex = Page->Info.PageIndex;
  Info.TargetPageIndex = CONTROL_TARGET_NONE;
  // Only the address is stored, so the opcode bytes must outlive the control made from this
  // record.
  Info.Opcode = (UINT64)(UINTN)Opcode;
  return Info;
}

/// The SUBTITLE a memo frame draws: its prompt is the memo's text.
static VOID MemoSetText(FRAME *Frame, UINT64 Handle, UINT16 StringId) {
  UINT8 *Op = Frame->MemoOpcode;
  IfrOpSetHeader(Op, EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE));
  IfrOpSetU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), StringId);
  // The memo's record already points at MemoOpcode, so rewriting it in place changes the text
  // without a new control. The handle must change along with it, because a string id has meaning
  // only within its own HII package list. Before the control exists, only the opcode is written.
  if (Frame->ControlCount != 0) {
    Frame->Controls[0]->Info.HiiHandle = Handle;
  }
}

// Page 0 gets the fixed lines from mMainPageStrings; other pages take the controls of their
// record, each tried as a special list first. The focus then goes to the first control that
// accepts it, and stays at none if all refuse.
static VOID PageFillControls(PAGE *Self, FRAME *Frame, PAGE_INFO *Record) {
  if (Self->Info.PageIndex == 0) {
    for (UINTN Line = 0; Line < 6; Line++) {
      UINT8 *Op = mMainPageOpcodes[Line];
      // Prompt and help, without the subtitle's flags byte.
      IfrOpSetHeader(Op, EFI_IFR_SUBTITLE_OP, IFR_FIELD(EFI_IFR_SUBTITLE, Flags));
      IfrOpSetU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), mMainPageStrings[Line][0]);
      IfrOpSetU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Help), mMainPageStrings[Line][1]);
      CONTROL_INFO Info = PageOwnRecord(Self, CONTROL_TYPE_LABEL, CONTROL_HANDLE_ENGINE, Op);
      FrameAddControl(Frame, &Info);
    }
  } else {
    for (UINT32 Position = 0; Position < Record->ControlCount; Position++) {
      CONTROL_INFO *Control = PageGetControl(Record, Position);
      if (Control != nullptr && FrameAddSpecialControl(Frame, Control) == EFI_NOT_FOUND) {
        FrameAddControl(Frame, Control);
      }
    }
  }
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    if (FocusTo(Frame, Index)) {
      break;
    }
  }
}

EFI_STATUS EFIAPI PageInitialise(IN VOID *Page, IN VOID *Data) {
  PAGE *Self = static_cast<PAGE *>(Page);
  PAGE_INFO *Record = static_cast<PAGE_INFO *>(Data);
  if (Self == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Info = *Record;
  for (UINT32 Index = 0; Index < FRAME_COUNT; Index++) {
    VOID *Object = nullptr;
    EFI_STATUS Status = FrameCreate(&Object);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FRAME *Frame = static_cast<FRAME *>(Object);
    Self->Frames[Index] = Frame;
    // The count is raised before the frame is initialised, so it already includes a frame whose
    // initialisation fails. On an error the frames made so far stay in the page for PageDestroy to
    // free.
    Self->FrameCount = Index + 1;
    Frame->PageIndex = Record->PageIndex;
    Status = FrameInitialise(Frame, const_cast<FRAME_LAYOUT_ROW *>(&gFrameLayout[Index]));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    UINT32 Kind = Frame->Head.Layout.Kind;
    if (Kind == FRAME_KIND_CONTROLS) {
      PageFillControls(Self, Frame, Record);
    } else {
      UINT16 Type = Kind == FRAME_KIND_TAB_BAR ? CONTROL_TYPE_TAB_BAR : CONTROL_TYPE_MEMO;
      UINT64 Handle = Kind == FRAME_KIND_TITLE || Kind == FRAME_KIND_TAB_BAR
                          ? Record->HiiHandle
                          : CONTROL_HANDLE_ENGINE;
      // The opcode is written before the control is created from it. The version line gets its
      // final text here, while the title, help and legend texts are set at each PageDraw.
      MemoSetText(Frame, Handle, Kind == FRAME_KIND_VERSION ? STR_FIRMWARE_VERSION : 0);
      CONTROL_INFO Info = PageOwnRecord(Self, Type, Handle, Frame->MemoOpcode);
      FrameAddControl(Frame, &Info);
      if (Kind != FRAME_KIND_TAB_BAR && Frame->ControlCount != 0) {
        OBJECT_CALL(Frame->Controls[0], SetAttributes, Frame->Head.Layout.Foreground,
                    Frame->Head.Layout.Background);
      }
      // The bar takes the keys of its frame (a memo refuses the focus).
      FocusTo(Frame, 0);
    }
    // Replaces the colour pairs FrameInitialise took from the layout row. The row itself is kept
    // in Head.Layout, which FrameDraw uses for the background and SetAttributes received for the
    // memos.
    for (UINTN Pair = 0; Pair < 3; Pair++) {
      Frame->Colours[Pair * 2] = 0x01;
      Frame->Colours[Pair * 2 + 1] = 0x70;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PageDraw(IN VOID *Page) {
  PAGE *Self = static_cast<PAGE *>(Page);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FRAME *List = PageFrame(Self, FRAME_KIND_CONTROLS);
  FRAME *Help = PageFrame(Self, FRAME_KIND_HELP);
  FRAME *Title = PageFrame(Self, FRAME_KIND_TITLE);
  FRAME *Legend = PageFrame(Self, FRAME_KIND_LEGEND);
  if (List != nullptr) {
    // Scrolling comes before the frames are drawn, so a focus that has moved out of view scrolls
    // the list instead of being handed to another control by FrameDraw.
    FrameShowFocus(List);
  }
  if (Help != nullptr) {
    CONTROL *Focused = FrameFocusedControl(List);
    // The help string is looked up with the focused control's own handle, since its form set may
    // differ from the engine's; without a focused control or help id, the engine's fallback text
    // is shown.
    if (Focused != nullptr && Focused->Info.HelpStringId != 0) {
      MemoSetText(Help, Focused->Info.HiiHandle, Focused->Info.HelpStringId);
    } else {
      MemoSetText(Help, CONTROL_HANDLE_ENGINE, STR_NO_HELP);
    }
  }
  if (Title != nullptr) {
    if (Self->Info.TitleStringId != 0) {
      MemoSetText(Title, Self->Info.HiiHandle, Self->Info.TitleStringId);
    } else {
      MemoSetText(Title, CONTROL_HANDLE_ENGINE,
                  gScreenInfo != nullptr ? gScreenInfo->TitleStringId : 0);
    }
  }
  if (Legend != nullptr) {
    MemoSetText(Legend, CONTROL_HANDLE_ENGINE, STR_KEY_LEGEND);
  }
  INT32 FocusBefore = List != nullptr ? List->Focused : -1;
  for (UINT32 Index = 0; Index < Self->FrameCount; Index++) {
    FrameDraw(Self->Frames[Index]);
  }
  // FrameDraw may have given the focus to another control in view; the list is then drawn once
  // more with the new focus.
  if (List != nullptr && List->Focused != FocusBefore) {
    FrameDraw(List);
  }
  return EFI_SUCCESS;
}

// A page counts as being edited when the focused control of one of its frames has State 1.
// PageHandleAction uses this to hold back queued form-set changes.
BOOLEAN PageIsEditing(PAGE *Page) {
  for (UINT32 Index = 0; Page != nullptr && Index < Page->FrameCount; Index++) {
    CONTROL *Focused = FrameFocusedControl(Page->Frames[Index]);
    if (Focused != nullptr && Focused->State == 1) {
      return TRUE;
    }
  }
  return FALSE;
}

// Searches only the list frame of the application's current page, hidden controls included.
// Handle, type and question id must all match, and the first match wins; without an application or
// a list frame the result is null.
CONTROL *PageFindControl(VOID *Caller, UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId) {
  (VOID) Caller;
  FRAME *List = gApplication != nullptr
                    ? PageFrame(AppCurrentPage(gApplication), FRAME_KIND_CONTROLS)
                    : nullptr;
  for (UINT32 Index = 0; List != nullptr && Index < List->ControlCount; Index++) {
    CONTROL *Control = List->Controls[Index];
    if (Control->Info.HiiHandle == HiiHandle && Control->Info.ControlType == ControlType &&
        Control->Info.QuestionId == QuestionId) {
      return Control;
    }
  }
  return nullptr;
}

/// Esc: back to the page the history names, else to the parent page.
static EFI_STATUS PageGoBack(PAGE *Self) {
  UINT16 Back = 0;
  UINT32 Position = 0;
  BOOLEAN Recorded = !EFI_ERROR(PageHistoryFind(Self->Info.PageIndex, &Back, &Position));
  // A page without a parent can go back only through the history; with no entry there, EFI_ABORTED
  // tells the caller there is nowhere to return to. Otherwise the history wins over the parent:
  // for page 7 with parent 3, an entry naming 5 leads to 5, and no entry leads to 3.
  if (Self->Info.ParentPageIndex == 0) {
    if (!Recorded) {
      return EFI_ABORTED;
    }
  } else {
    // An inconsistent page is not left, but EFI_SUCCESS still uses up the Esc.
    if (PageCheckInconsistent(PageTableGetRecord(Self->Info.PageIndex))) {
      return EFI_SUCCESS;
    }
    if (!Recorded) {
      Back = Self->Info.ParentPageIndex;
    }
  }
  if (gApplication != nullptr && Back < gApplication->PageCount &&
      gApplication->Pages[Back] != nullptr) {
    // CurrentPage and gCurrentPageIndex must name the same page, so they change together, and only
    // after the target is known to exist. If it does not, nothing changes and the action still
    // counts as handled.
    gApplication->CurrentPage = Back;
    gCurrentPageIndex = Back;
    gApplication->Redraw = 1;
    gApplication->NavigationKind = NAVIGATION_SUBMENU;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PageHandleAction(IN VOID *Page, IN ACTION *Action) {
  PAGE *Self = static_cast<PAGE *>(Page);
  if (Self == nullptr || Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Index = 0; Index < Self->FrameCount; Index++) {
    if (FrameHandleAction(Self->Frames[Index], Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  for (UINT32 Index = 0; Index < Self->HotclickCount; Index++) {
    if (OBJECT_CALL(Self->Hotclicks[Index], HandleAction, Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  // A modal page stops here: it neither applies queued form-set changes nor leaves on Esc.
  if ((Self->Info.Flags & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Form sets other drivers added, removed or changed meanwhile come in
  // between edits, never under a control being edited.
  if (!PageIsEditing(Self)) {
    HiiNotifyQueueApply();
  }
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  BOOLEAN Escape = (Key != nullptr && HookMapKey(Key) == UI_KEY_ESCAPE) ||
                   (Click != nullptr && HookMapClick(Click) == UI_KEY_ESCAPE);
  if (!Escape) {
    return EFI_UNSUPPORTED;
  }
  return PageGoBack(Self);
}
