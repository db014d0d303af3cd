/** @file
  The message box: a message (in an inner memo) with buttons or a progress
  bar, and its modal loop.
**/
#include "engine/ui/Popup.h"

#include "engine/EngineEntry.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"
#include "resources/OrnSetupStrings.h"
#include "engine/ifr/IfrFields.h"

// Lays out and draws a message with its buttons or progress bar, and can hold the caller in a loop
// until a button is reported. DlgMessageBoxWait runs the whole course: create, initialise, set the
// kind, run, destroy. The text is shown by an inner memo whose opcode record is built here and
// belongs to the box. In a modal run a key goes from MsgBoxHandleAction through MsgBoxReport to
// MsgBoxRunDone, which stores the button in this variable, and that ends the loop. The variable is
// shared by all boxes and reset at the start of each run.
UINT8 gMsgBoxResult = MSGBOX_NO_BUTTON;

/// Widest label of the Ok/Cancel/Yes/No buttons in cells.
#define MSGBOX_LABEL_CELLS 10
/// Attribute of a highlighted button.
#define MSGBOX_SELECTED_ATTRIBUTE 0x0F
/// Foreground of the progress bar's blocks (cyan).
#define MSGBOX_BAR_FOREGROUND 0x03

OBJECT_METHODS gMessageBoxMethods = {
    .Create = MsgBoxCreate,
    .Destroy = MsgBoxDestroy,
    .Initialise = MsgBoxInitialise,
    .Draw = MsgBoxDraw,
    .HandleAction = MsgBoxHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = PopupSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = MsgBoxSetType,
    .Extra2 = nullptr,
};

// Accepts either a null pointer, for which the object is allocated, or storage the caller already
// has. Allocated is noted first because the derive call fills in *Box; if the memo then fails,
// only an object allocated here is freed.
EFI_STATUS EFIAPI MsgBoxCreate(IN OUT VOID **Box) {
  BOOLEAN Allocated = Box != nullptr && *Box == nullptr;
  EFI_STATUS Status =
      ObjectDeriveCreate(Box, sizeof(MESSAGE_BOX), &gPopupMethods, &gMessageBoxMethods);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(*Box);
  // Storage that already has a memo keeps it.
  if (Self->Memo == nullptr) {
    Status = gMemoControlMethods.Create(reinterpret_cast<VOID **>(&Self->Memo));
    if (EFI_ERROR(Status) && Allocated) {
      FreeAndNull(Box);
    }
  }
  return Status;
}

EFI_STATUS EFIAPI MsgBoxDestroy(IN VOID *Box, IN BOOLEAN Free) {
  if (Box == nullptr) {
    return EFI_SUCCESS;
  }
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(Box);
  gPopupMethods.Destroy(Box, FALSE);
  if (Self->Memo != nullptr) {
    // The memo does not own its opcode record, so the address is taken out and freed before the
    // memo that holds it goes away.
    VOID *Record = reinterpret_cast<VOID *>((UINTN)Self->Memo->Control.Info.Opcode);
    FreeAndNull(&Record);
    Self->Memo->Control.Object.Methods->Destroy(Self->Memo, TRUE);
    Self->Memo = nullptr;
  }
  FreeAndNull(&Self->Popup.Title);
  // In this case the saved image is shown and flushed at once, then discarded. PopupRestoreScreen
  // below serves the boxes that did not ask for this.
  if (Self->RestoreChangedCells && Self->SavedScreen != nullptr) {
    PopupShowSavedScreen(Self->SavedScreen);
    ScreenFlush();
    PopupDiscardScreen(&Self->SavedScreen);
  }
  PopupRestoreScreen(&Self->SavedScreen);
  if (Free) {
    FreeAndNull(&Self->StatusText);
    FreeAndNull(&Self->ButtonIds);
    gPopupMethods.Destroy(Box, TRUE);
  }
  return EFI_SUCCESS;
}

// The low four bits are the foreground and the high four the background, which is how
// MsgBoxInitialise splits the value: type 4 gives 0x4F, so 0x0F and 0x40. Types without a case, 0
// and 2 among them, get 0x1F.
UINT8 MsgBoxColourAttribute(UINT8 ColourType) {
  switch (ColourType) {
  case 1:
    return 0x71;
  case 3:
    return 0x2F;
  case 4:
  case 5:
    return 0x4F;
  case 6:
  case 7:
    return 0x7F;
  default:
    return 0x1F;
  }
}

/// Columns a widened box leaves free: its shadow and a column each side.

/// Sizes the box for Width columns: the memo wraps the message to Width - 2
/// and the box is as high as the message plus the frame, title and buttons.
static EFI_STATUS MsgBoxLayOut(MESSAGE_BOX *Self, UINTN Width) {
  CONTROL *Base = &Self->Popup.Control;
  MEMO_CONTROL *Memo = Self->Memo;
  OBJECT_METHODS *MemoMethods = Memo->Control.Object.Methods;
  // The memo's width must be set before GetHeight, as the number of lines depends on it.
  Memo->Control.Width = (UINT16)(Width - 2);
  UINT16 Lines = 0;
  MemoMethods->GetHeight(Memo, nullptr, &Lines);
  Base->Width = (UINT16)Width;
  // A message of 3 lines gives height 7, of which the memo gets 4 rows. Buttons then raise the box
  // to 9, and this comes after the memo is sized so that it does not grow over them.
  Base->Height = (UINT16)(Lines + 4);
  EFI_STATUS Status =
      MemoMethods->SetDimensions(Memo, (UINT16)(Width - 2), (UINT16)(Base->Height - 3));
  if ((Self->ButtonKind & MSGBOX_KIND_MASK) != 0) {
    Base->Height = (UINT16)(Base->Height + 2);
  }
  return Status;
}

/// A SUBTITLE record showing MessageId: the memo's opcode.
static UINT8 *MsgBoxSubtitle(UINT16 MessageId) {
  // Returns null when memory runs out. The caller owns the record until the memo has taken it;
  // from then on MsgBoxDestroy or the next initialisation frees it.
  UINT8 *Record = static_cast<UINT8 *>(MemAllocZeroed(sizeof(EFI_IFR_SUBTITLE)));
  if (Record != nullptr) {
    IfrOpSetHeader(Record, EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE));
    IfrOpSetU16(Record, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), MessageId);
  }
  return Record;
}

// ColourType and StatusText are read here, so they must be set beforehand. The kind may also be
// set afterwards through MsgBoxSetType, which adds the button rows itself.
EFI_STATUS EFIAPI MsgBoxInitialise(IN VOID *Box, IN VOID *Info) {
  EFI_STATUS Status = gPopupMethods.Initialise(Box, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(Box);
  CONTROL *Base = &Self->Popup.Control;
  // A message box has no form opcode: the Opcode field of its control info carries a pointer to
  // the MSGBOX_STRINGS.
  const MSGBOX_STRINGS *Strings = reinterpret_cast<const MSGBOX_STRINGS *>(ControlOpcode(Base));
  UINT8 Attribute = MsgBoxColourAttribute(Self->ColourType);
  Base->Foreground = (UINT8)(Attribute & 0x0F);
  Base->Background = (UINT8)(Attribute & 0xF0);
  Base->Object.Container = nullptr;
  Self->Popup.Frame = TRUE;
  if (Strings->TitleId != 0) {
    FreeAndNull(&Self->Popup.Title);
    Self->Popup.Title = ControlFetchString(Base, Strings->TitleId);
    // A title that was asked for but cannot be fetched becomes a single space, so the box still
    // has one.
    if (Self->Popup.Title == nullptr) {
      Self->Popup.Title = WideStrDup(u" ");
      if (Self->Popup.Title == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  UINTN Width = TextWidestLineInCells(ControlPackageList(Base), Strings->MessageId);
  UINTN TitleCells = ScreenTextCells(Self->Popup.Title);
  // The wider of message and title counts, plus 4: 20 and 12 cells give 24. In a box without
  // buttons a longer status text takes over, so 30 cells give 38. Past the maximum the width is
  // cut and the memo wraps the message over more lines.
  Width = (Width > TitleCells ? Width : TitleCells) + 4;
  if ((Self->ButtonKind & MSGBOX_KIND_MASK) == 0 && Self->StatusText != nullptr &&
      ScreenTextCells(Self->StatusText) > Width) {
    Width = ScreenTextCells(Self->StatusText) + 8;
  }
  if (Width > MSGBOX_MAX_WIDTH) {
    Width = MSGBOX_MAX_WIDTH;
  }
  // An image already held is kept, so a repeated initialisation does not replace it with one that
  // may show the box.
  if ((gPostState == POST_STATE_SETUP_RUNNING || gPostState == POST_STATE_READY) &&
      Self->SavedScreen == nullptr) {
    // Once POST is ready nothing redraws its screen before the boot or setup
    // replaces it, so a closed box would stay; only the cells the box changed
    // go back there, as the rest of the console may hold what the text image
    // does not know (the logo, graphic texts).
    Self->SavedScreen = PopupSaveScreen();
    Self->RestoreChangedCells = gPostState == POST_STATE_READY;
  } else if (gPostState == POST_STATE_BOOTING) {
    // While booting no image is taken; the box comes up on a cleared screen instead.
    GfxClearScreen();
    ScreenReset();
  }
  CONTROL_INFO Head;
  // The memo gets the box's own handle and flags, with only the opcode replaced, so its string is
  // looked up in the same package.
  CopyMem(&Head, &Base->Info, sizeof(Head));
  UINT8 *Subtitle = MsgBoxSubtitle(Strings->MessageId);
  if (Subtitle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Head.Opcode = (UINT64)(UINTN)Subtitle;
  MEMO_CONTROL *Memo = Self->Memo;
  OBJECT_METHODS *MemoMethods = Memo->Control.Object.Methods;
  // The previous record is noted before the memo is given the new one and freed only once that has
  // succeeded. On the first pass there is no earlier message to release.
  VOID *Old = reinterpret_cast<VOID *>((UINTN)Memo->Control.Info.Opcode);
  Status = MemoMethods->Initialise(Memo, &Head);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Subtitle);
    return Status;
  }
  FreeAndNull(&Old);
  MemoMethods->SetAttributes(Memo, Base->Foreground, Base->Background);
  Memo->Control.Foreground = Base->Foreground;
  Status = MsgBoxLayOut(Self, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return MemoMethods->Extra1(Memo, MEMO_ALIGN_CENTRE);
}

/// The kind of the box's buttons; 6 and above count as 1.
static UINT8 MsgBoxKind(const MESSAGE_BOX *Self) {
  // ButtonKind also holds the message alignment from bit 4 up, so the kind has to be masked out
  // before it is compared.
  UINT8 Kind = (UINT8)(Self->ButtonKind & MSGBOX_KIND_MASK);
  return Kind > MSGBOX_BUTTONS_PROGRESS ? (UINT8)MSGBOX_BUTTONS_OK : Kind;
}

// Changing from no buttons to some adds the separator and button rows, 7 becoming 9 for a message
// of 3 lines. If the kind was known at layout time, MsgBoxLayOut has already counted them and Had
// prevents adding them twice. Nothing is drawn here.
EFI_STATUS EFIAPI MsgBoxSetType(IN VOID *Box, IN UINTN Kind) {
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(Box);
  BOOLEAN Had = (Self->ButtonKind & MSGBOX_KIND_MASK) != 0;
  Self->ButtonKind = (UINT8)Kind;
  if ((Kind & MSGBOX_KIND_MASK) != 0 && !Had) {
    Self->Popup.Control.Height = (UINT16)(Self->Popup.Control.Height + 2);
  }
  return EFI_SUCCESS;
}

/// Text centred between Left and Right as " %s ", cut with "..." past Cells.
static VOID DrawCentredPadded(UINT64 Left, UINT64 Right, UINT64 Row, const CHAR16 *Text,
                              UINT64 Cells, UINT8 Attribute) {
  // Line is larger than Body by the two spaces that the format adds.
  CHAR16 Line[SCREEN_MAX_COLUMNS + 4] = {};
  CHAR16 Body[SCREEN_MAX_COLUMNS + 1] = {};
  UINTN Length = WideStrLen(Text);
  if (Length > SCREEN_MAX_COLUMNS) {
    Length = SCREEN_MAX_COLUMNS;
  }
  CopyMem(Body, Text, Length * sizeof(CHAR16));
  // Three cells are kept for the dots: with Cells 20, a text of 30 cells keeps 17 and ends in
  // "...". The spaces on both sides come on top of that. Below 3 cells there is no room for the
  // dots and the text is left whole.
  if (ScreenTextCells(Body) > Cells && Cells >= 3) {
    UINT16 Fit = ScreenFitWidth(Body, Cells - 3);
    Body[Fit] = Body[Fit + 1] = Body[Fit + 2] = u'.';
    Body[Fit + 3] = 0;
  }
  WideFormat(Line, u" %s ", Body);
  ScreenDrawAligned(Left, Right, Row, SCREEN_ALIGN_CENTRE, Line, Attribute);
}

/// A label of the engine's package cut to Cells; NULL when missing.
static CHAR16 *MsgBoxLabel(MESSAGE_BOX *Self, UINT16 Id, UINT64 Cells) {
  // The label is a copy that the caller must free, which is also why it can be cut in place.
  CHAR16 *Label = ControlFetchString(&Self->Popup.Control, Id);
  if (Label != nullptr && ScreenTextCells(Label) > Cells) {
    Label[ScreenFitWidth(Label, Cells)] = 0;
  }
  return Label;
}

static VOID MsgBoxDrawProgress(MESSAGE_BOX *Self, UINT64 SeparatorRow) {
  CONTROL *Base = &Self->Popup.Control;
  UINT64 Inner = Base->Width > 2 ? Base->Width - 2 : 0;
  if (Self->Percent > 100) {
    Self->Percent = 100;
  }
  // Takes the largest step count that fits the bar and divides 100, 99 or 98, so that a step is a
  // nearly exact whole percentage. For 38 inner cells that is 33, because 99 / 33 = 3. The search
  // always ends, at 1 if need be.
  UINT64 Steps = 1;
  for (UINT64 N = Inner; N >= 1; N--) {
    if (100 % N == 0 || 99 % N == 0 || 98 % N == 0) {
      Steps = N;
      break;
    }
  }
  UINT64 Step = 100 / Steps;
  UINT64 Blocks = 0;
  // The steps may not fill the bar, so 100 percent is handled apart. With 33 steps of 3, 50
  // percent gives 17 blocks and 99 percent gives 33, while 100 fills all 38 cells.
  if (Self->Percent >= 100) {
    Blocks = Inner;
  } else {
    for (UINT64 K = 0; K < Steps && K * Step < Self->Percent; K++) {
      Blocks++;
    }
  }
  UINT8 BarAttribute = (UINT8)(MSGBOX_BAR_FOREGROUND | Base->Background);
  for (UINT64 Index = 0; Index < Blocks && Index < Inner; Index++) {
    ScreenDrawString((UINT64)Base->Column + 1 + Index, SeparatorRow + 1, u"\u2588", BarAttribute);
  }
  CHAR16 Digits[8];
  WideFormat(Digits, u"%d%%", (UINTN)Self->Percent);
  UINT8 Attribute = ControlAttribute(Base);
  // The percentage is written over the separator line, so that line must have been drawn first.
  ScreenDrawAligned(Base->Column, (UINT64)Base->Column + Base->Width, SeparatorRow,
                    SCREEN_ALIGN_CENTRE, Digits, Attribute);
  if (Self->StatusText != nullptr) {
    DrawCentredPadded(Base->Column, (UINT64)Base->Column + Base->Width, SeparatorRow + 2,
                      Self->StatusText, Inner, Attribute);
  }
}

static VOID MsgBoxDrawButtons(MESSAGE_BOX *Self) {
  CONTROL *Base = &Self->Popup.Control;
  UINT8 Kind = MsgBoxKind(Self);
  // Below 3 rows the separator would land above the box.
  if (Kind == MSGBOX_BUTTONS_NONE || Base->Height < 3) {
    return;
  }
  // Counted from the bottom edge: a box at row 5 with height 9 has the separator at 11, the
  // buttons at 12 and the frame's last row at 13.
  UINT64 SeparatorRow = (UINT64)Base->Row + Base->Height - 3;
  UINT64 ButtonRow = SeparatorRow + 1;
  CHAR16 Separator[SCREEN_MAX_COLUMNS + 1] = {};
  UINTN Width = Base->Width < SCREEN_MAX_COLUMNS ? Base->Width : SCREEN_MAX_COLUMNS;
  for (UINTN Index = 0; Index < Width; Index++) {
    Separator[Index] = Index == 0 ? u'\u251C' : (Index + 1 == Width ? u'\u2524' : u'\u2500');
  }
  ScreenDrawString(Base->Column, SeparatorRow, Separator, 0);
  UINT8 Attribute = ControlAttribute(Base);
  if (Kind == MSGBOX_BUTTONS_OK) {
    CHAR16 *Label = MsgBoxLabel(Self, STR_BUTTON_OK, MSGBOX_LABEL_CELLS);
    if (Label != nullptr) {
      // A single button is drawn highlighted whatever Selected holds, since there is nothing to
      // move to.
      ScreenDrawString((UINT64)Base->Column + Base->Width / 2, ButtonRow, Label,
                       MSGBOX_SELECTED_ATTRIBUTE);
    }
    FreeAndNull(&Label);
  } else if (Kind == MSGBOX_BUTTONS_OK_CANCEL || Kind == MSGBOX_BUTTONS_YES_NO) {
    UINT16 Ids[2] = {STR_BUTTON_OK, STR_BUTTON_CANCEL};
    if (Kind == MSGBOX_BUTTONS_YES_NO) {
      Ids[0] = STR_BUTTON_YES;
      Ids[1] = STR_BUTTON_NO;
    }
    for (UINTN Index = 0; Index < 2; Index++) {
      CHAR16 *Label = MsgBoxLabel(Self, Ids[Index], MSGBOX_LABEL_CELLS);
      if (Label == nullptr) {
        continue;
      }
      Self->LabelWidths[Index] = (UINT8)ScreenTextCells(Label);
      // The labels start two columns before each third: in a box 40 wide, at offsets 11 and 24.
      UINT64 Column = (UINT64)Base->Column + (Index + 1) * (Base->Width / 3);
      ScreenDrawString(Column >= 2 ? Column - 2 : 0, ButtonRow, Label,
                       Self->Selected == Index ? MSGBOX_SELECTED_ATTRIBUTE : Attribute);
      FreeAndNull(&Label);
    }
  } else if (Kind == MSGBOX_BUTTONS_CALLER) {
    // The box keeps its width (45 at most): each label is cut to its cell.
    UINT64 Cell = Self->ButtonCount != 0 ? Base->Width / Self->ButtonCount : 0;
    UINT64 LabelCells = Cell;
    for (UINTN Index = 0; Index < Self->ButtonCount && Self->ButtonIds != nullptr; Index++) {
      // The id 0xFFFF ends the list before ButtonCount is reached, and so does a label that cannot
      // be fetched.
      if (Self->ButtonIds[Index] == 0xFFFF) {
        break;
      }
      CHAR16 *Label = MsgBoxLabel(Self, Self->ButtonIds[Index], LabelCells);
      if (Label == nullptr) {
        break;
      }
      UINT64 Left = (UINT64)Base->Column + Index * Cell;
      ScreenDrawAligned(Left, Left + Cell, ButtonRow, SCREEN_ALIGN_CENTRE, Label,
                        Self->Selected == Index ? MSGBOX_SELECTED_ATTRIBUTE : Attribute);
      FreeAndNull(&Label);
    }
  } else if (Kind == MSGBOX_BUTTONS_PROGRESS) {
    MsgBoxDrawProgress(Self, SeparatorRow);
  }
  ScreenMarkDirty(SeparatorRow, (UINT64)Base->Row + Base->Height);
}

// The frame comes first, then the buttons and the message on top of it. The memo is placed again
// on each draw, so it follows a box that has moved. The flush at the end makes the result visible
// without further help from the caller.
EFI_STATUS EFIAPI MsgBoxDraw(IN VOID *Box) {
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(Box);
  CONTROL *Base = &Self->Popup.Control;
  EFI_STATUS Status = PopupDraw(Box);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MsgBoxDrawButtons(Self);
  if (Self->Memo != nullptr) {
    OBJECT_METHODS *MemoMethods = Self->Memo->Control.Object.Methods;
    MemoMethods->SetPosition(Self->Memo, (UINT16)(Base->Column + 1), (UINT16)(Base->Row + 2));
    MemoMethods->Extra1(Self->Memo, (UINTN)(Self->ButtonKind >> 4));
    MemoMethods->Draw(Self->Memo);
  }
  // Without buttons the status text goes on the bottom row of the frame; with a progress bar
  // MsgBoxDrawProgress has already drawn it.
  if (Self->StatusText != nullptr && MsgBoxKind(Self) == MSGBOX_BUTTONS_NONE && Base->Height != 0) {
    DrawCentredPadded(Base->Column, (UINT64)Base->Column + Base->Width,
                      (UINT64)Base->Row + Base->Height - 1, Self->StatusText,
                      Base->Width > 2 ? Base->Width - 2 : 0, ControlAttribute(Base));
  }
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + Base->Height);
  ScreenFlush();
  return EFI_SUCCESS;
}

/// Reports Button through the box's event record.
static VOID MsgBoxReport(MESSAGE_BOX *Self, UINT8 Button) {
  CONTROL *Base = &Self->Popup.Control;
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // The event record is the cookie registered with the callback, and the button is written into
  // it. If either is absent the press is dropped.
  if (Base->Object.Callback == nullptr || Event == nullptr) {
    return;
  }
  Event->Data.Button = Button;
  Base->Object.Callback(Base->Object.Container, Self, Event);
}

EFI_STATUS EFIAPI MsgBoxHandleAction(IN VOID *Box, IN ACTION *Action) {
  MESSAGE_BOX *Self = static_cast<MESSAGE_BOX *>(Box);
  KEY_RECORD *Key = ActionKey(Action);
  if (Key == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Kind = MsgBoxKind(Self);
  BOOLEAN Pair = Kind == MSGBOX_BUTTONS_OK_CANCEL || Kind == MSGBOX_BUTTONS_YES_NO ||
                 Kind == MSGBOX_BUTTONS_PROGRESS;
  switch (HookMapKey(Key)) {
  case UI_KEY_LEFT:
    // The caller's own buttons are stepped through one at a time and stop at both ends, whereas in
    // a pair Left means 0 and Right means 1.
    if (Kind == MSGBOX_BUTTONS_CALLER && Self->Selected > 0) {
      Self->Selected--;
    } else if (Pair) {
      Self->Selected = 0;
    }
    Self->Popup.Control.Object.Methods->Draw(Box);
    break;
  case UI_KEY_RIGHT:
    if (Kind == MSGBOX_BUTTONS_CALLER && Self->Selected + 1 < Self->ButtonCount) {
      Self->Selected++;
    } else if (Pair) {
      Self->Selected = 1;
    }
    Self->Popup.Control.Object.Methods->Draw(Box);
    break;
  case UI_KEY_SELECT:
    if (Kind != MSGBOX_BUTTONS_NONE) {
      MsgBoxReport(Self, Self->Selected);
    }
    break;
  case UI_KEY_ESCAPE:
    // Escape answers as button 1, which is Cancel or No in a pair, and does so for any kind, even
    // a box without buttons. The action is cleared so that the same key is not handled again
    // further on.
    Self->Selected = 1;
    MsgBoxReport(Self, 1);
    ActionClear(Action);
    break;
  default:
    break;
  }
  return EFI_SUCCESS;
}

// MsgBoxRunDone ignores any other kind of event, so Kind must stay as set here; only the button
// changes between reports.
static CONTROL_EVENT mButtonEvent = {.Kind = CONTROL_EVENT_BUTTON, .Size = 16, .Data = {}};

static EFI_STATUS EFIAPI MsgBoxRunDone(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Container;
  (VOID) Object;
  const CONTROL_EVENT *Event = static_cast<const CONTROL_EVENT *>(Data);
  if (Event != nullptr && Event->Kind == CONTROL_EVENT_BUTTON) {
    gMsgBoxResult = (UINT8)Event->Data.Button;
  }
  return EFI_SUCCESS;
}

// Blocks until a button is reported. MSGBOX_NO_BUTTON comes back only when there is no box or no
// action source to be had. Made remembers whether the source was created here, and the release at
// the end needs to know that.
UINT8 MsgBoxRun(MESSAGE_BOX *Box) {
  BOOLEAN Made = FALSE;
  gMsgBoxResult = MSGBOX_NO_BUTTON;
  // A wait called without a dialog around it makes its own source.
  if (Box == nullptr || EFI_ERROR(DlgAcquireActionSource(&Made))) {
    return MSGBOX_NO_BUTTON;
  }
  OBJECT_METHODS *Methods = Box->Popup.Control.Object.Methods;
  Methods->SetCallback(Box, nullptr, MsgBoxRunDone, &mButtonEvent);
  while (gMsgBoxResult == MSGBOX_NO_BUTTON) {
    // The old action is cleared before waiting, so a key already handled cannot be taken a second
    // time. The box is drawn on each pass.
    gActionSource->Methods->Clear(gActionSource);
    Methods->Draw(Box);
    if (EFI_ERROR(gActionSource->Methods->GetAction(gActionSource))) {
      continue;
    }
    // An action the box does not support, such as one without a key, leaves no result and the loop
    // waits on.
    if (EFI_ERROR(Methods->HandleAction(Box, gActionSource))) {
      gMsgBoxResult = MSGBOX_NO_BUTTON;
    }
    ScreenFlush();
  }
  gActionSource->Methods->Clear(gActionSource);
  DlgReleaseActionSource(Made);
  return gMsgBoxResult;
}

// The strings are needed only until this returns, so the caller may keep them in a local.
// MSGBOX_NO_BUTTON means that the box could not be shown or run.
UINT8 DlgMessageBoxWait(const MSGBOX_STRINGS *Strings, UINT8 ButtonKind) {
  if (Strings == nullptr) {
    return MSGBOX_NO_BUTTON;
  }
  MESSAGE_BOX *Box = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box)))) {
    return MSGBOX_NO_BUTTON;
  }
  CONTROL_INFO Head = {};
  Head.HiiHandle = CONTROL_HANDLE_ENGINE;
  Head.Flags = CONTROL_FLAG_PARSED;
  Head.Opcode = (UINT64)(UINTN)Strings;
  OBJECT_METHODS *Methods = Box->Popup.Control.Object.Methods;
  UINT8 Button = MSGBOX_NO_BUTTON;
  if (!EFI_ERROR(Methods->Initialise(Box, &Head))) {
    // The kind is set after Initialise, when the box was laid out without buttons; this call adds
    // their two rows.
    Methods->Extra1(Box, ButtonKind);
    Button = MsgBoxRun(Box);
  }
  // Also done when Initialise failed, because the box and its memo exist from Create on.
  Methods->Destroy(Box, TRUE);
  return Button;
}
