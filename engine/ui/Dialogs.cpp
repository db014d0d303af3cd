/** @file
  The post-manager's message, progress and information boxes in text mode.
**/
#include "engine/ui/Dialogs.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextScreenTimer.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"
#include "engine/ifr/IfrFields.h"

UINT8 gMsgBoxExResult = MSGBOX_NO_BUTTON;
MESSAGE_BOX *gInfoBox = nullptr;

/// Units of 100 ns in a second.
#define SECOND_UNITS 10000000ull

// The string ids of each dialog kind, created by its first call.
static MSGBOX_STRINGS mMessageBoxStrings = {};
static MSGBOX_STRINGS mMessageBoxExStrings = {};
static MSGBOX_STRINGS mInfoBoxStrings = {};
/// The progress box's message after an update (one id, re-used by later updates).
static UINT16 mProgressUpdateId = 0;

/// Stores Text under *Id; a new string when there is none yet or the old id
/// is gone (the package list was replaced).
static VOID DlgStoreString(UINT16 *Id, const CHAR16 *Text) {
  const CHAR16 *Value = Text != nullptr ? Text : u"";
  if (*Id != 0) {
    CHAR16 *Old = HiiFetchString(HII_HANDLE_ENGINE, *Id, nullptr);
    if (Old == nullptr) {
      *Id = 0;
    }
    FreeAndNull(&Old);
  }
  EFI_STRING_ID Stored = HiiStoreStringAllLanguages(HII_HANDLE_ENGINE, *Id, Value);
  if (Stored != HII_STRING_ID_INVALID) {
    *Id = Stored;
  }
}

/// Stores Title and Message under the record's ids (creating them on first use).
static VOID DlgStoreStrings(MSGBOX_STRINGS *Strings, const CHAR16 *Title, const CHAR16 *Message) {
  DlgStoreString(&Strings->TitleId, Title);
  DlgStoreString(&Strings->MessageId, Message);
}

/// The 64-byte head a dialog's message box is initialised with.
static VOID DlgBoxHead(CONTROL_INFO *Head, const MSGBOX_STRINGS *Strings) {
  ZeroMem(Head, sizeof(*Head));
  Head->HiiHandle = CONTROL_HANDLE_ENGINE;
  Head->Flags = CONTROL_FLAG_PARSED;
  Head->Opcode = (UINT64)(UINTN)Strings;
}

static OBJECT_METHODS *BoxMethods(MESSAGE_BOX *Box) {
  return Box->Popup.Control.Object.Methods;
}

EFI_STATUS EFIAPI DlgShowMessageBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                    OUT UINT8 *Button OPTIONAL) {
  DlgInfoBoxPoll();
  DlgStoreStrings(&mMessageBoxStrings, Title, Message);
  BOOLEAN Made = FALSE;
  EFI_STATUS Status = DlgAcquireActionSource(&Made);
  if (EFI_ERROR(Status)) {
    if (Button != nullptr) {
      *Button = MSGBOX_NO_BUTTON;
    }
    return Status;
  }
  // DlgMessageBoxWait's own result cannot tell a box that was never made from
  // one closed without a button; make the box here so the two differ.
  MESSAGE_BOX *Box = nullptr;
  UINT8 Chosen = MSGBOX_NO_BUTTON;
  Status = gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box));
  if (!EFI_ERROR(Status)) {
    CONTROL_INFO Head;
    DlgBoxHead(&Head, &mMessageBoxStrings);
    Status = BoxMethods(Box)->Initialise(Box, &Head);
    if (!EFI_ERROR(Status)) {
      BoxMethods(Box)->Extra1(Box, Type);
      Chosen = MsgBoxRun(Box);
    }
    BoxMethods(Box)->Destroy(Box, TRUE);
  }
  DlgReleaseActionSource(Made);
  if (Button != nullptr) {
    *Button = Chosen;
  }
  return Status;
}

static EFI_STATUS EFIAPI MsgBoxExDone(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Container;
  (VOID) Object;
  const CONTROL_EVENT *Event = static_cast<const CONTROL_EVENT *>(Data);
  if (Event != nullptr && Event->Kind == CONTROL_EVENT_BUTTON) {
    gMsgBoxExResult = (UINT8)Event->Data.Button;
  }
  return EFI_SUCCESS;
}

static CONTROL_EVENT mMsgBoxExEvent = {.Kind = CONTROL_EVENT_BUTTON, .Size = 16, .Data = {}};

/// The close key an action's key is, or NULL.
static const MSGBOX_KEY *MatchCloseKey(const KEY_RECORD *Key, const MSGBOX_KEY *CloseKeys,
                                       UINT16 Count) {
  for (UINT16 Index = 0; Key != nullptr && Index < Count; Index++) {
    if (CloseKeys[Index].ScanCode == Key->ScanCode &&
        CloseKeys[Index].UnicodeChar == Key->UnicodeChar &&
        KeyMatchShiftState(Key->KeyShiftState, CloseKeys[Index].ShiftState)) {
      return &CloseKeys[Index];
    }
  }
  return nullptr;
}

/// The loop of the extended box; ends at a button, a close key or (without
/// buttons and close keys) the first key.
static VOID MsgBoxExLoop(MESSAGE_BOX *Box, const MSGBOX_KEY *CloseKeys, UINT16 CloseKeyCount,
                         MSGBOX_KEY *KeyOut) {
  BOOLEAN NoButtons = (Box->ButtonKind & MSGBOX_KIND_MASK) == MSGBOX_BUTTONS_NONE;
  while (gMsgBoxExResult == MSGBOX_NO_BUTTON) {
    DlgInfoBoxPoll();
    gActionSource->Methods->Clear(gActionSource);
    BoxMethods(Box)->Draw(Box);
    if (EFI_ERROR(gActionSource->Methods->GetAction(gActionSource))) {
      continue;
    }
    KEY_RECORD Key = {};
    BOOLEAN IsKey = ActionKey(gActionSource) != nullptr;
    if (IsKey) {
      Key = *ActionKey(gActionSource);
    }
    BoxMethods(Box)->HandleAction(Box, gActionSource);
    ScreenFlush();
    if (!IsKey) {
      continue;
    }
    if (CloseKeyCount != 0) {
      const MSGBOX_KEY *Close = MatchCloseKey(&Key, CloseKeys, CloseKeyCount);
      if (Close != nullptr) {
        if (KeyOut != nullptr) {
          KeyOut->ScanCode = Key.ScanCode;
          KeyOut->UnicodeChar = Key.UnicodeChar;
          KeyOut->ShiftState = Key.KeyShiftState;
        }
        return;
      }
    } else if (NoButtons) {
      return;
    }
  }
}

EFI_STATUS EFIAPI DlgShowMessageBoxEx(IN CHAR16 *Title, IN CHAR16 *Message,
                                      IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
                                      IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL,
                                      IN UINT16 ButtonCount, IN MSGBOX_KEY *CloseKeys OPTIONAL,
                                      IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
                                      OUT MSGBOX_KEY *Key OPTIONAL) {
  if (gST == nullptr || gST->ConIn == nullptr) {
    return EFI_NOT_READY;
  }
  UINT8 LowKind = (UINT8)(Kind & MSGBOX_KIND_MASK);
  if (Title == nullptr || Message == nullptr ||
      (LowKind == MSGBOX_BUTTONS_CALLER && ButtonIds == nullptr) ||
      (ButtonCount != 0 && ButtonIds == nullptr) || (CloseKeyCount != 0 && CloseKeys == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (LowKind == MSGBOX_BUTTONS_CALLER && ButtonCount > 4) {
    return EFI_UNSUPPORTED;
  }
  DlgInfoBoxPoll();
  DlgStoreStrings(&mMessageBoxExStrings, Title, Message);
  BOOLEAN Made = FALSE;
  EFI_STATUS Status = DlgAcquireActionSource(&Made);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MESSAGE_BOX *Box = nullptr;
  Status = gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box));
  if (EFI_ERROR(Status)) {
    DlgReleaseActionSource(Made);
    return Status;
  }
  Box->ColourType = (UINT8)(ColourType & ~(UINT32)MSGBOX_COLOUR_RESET_SCREEN);
  if (StatusText != nullptr) {
    Box->StatusText = WideStrDup(StatusText);
  }
  if (ButtonCount != 0) {
    Box->ButtonIds = static_cast<UINT16 *>(MemAlloc((UINTN)ButtonCount * sizeof(UINT16)));
    if (Box->ButtonIds != nullptr) {
      CopyMem(Box->ButtonIds, ButtonIds, (UINTN)ButtonCount * sizeof(UINT16));
      Box->ButtonCount = ButtonCount;
    }
  }
  if ((StatusText != nullptr && Box->StatusText == nullptr) ||
      (ButtonCount != 0 && Box->ButtonIds == nullptr)) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    CONTROL_INFO Head;
    DlgBoxHead(&Head, &mMessageBoxExStrings);
    Status = BoxMethods(Box)->Initialise(Box, &Head);
  }
  if (!EFI_ERROR(Status)) {
    BoxMethods(Box)->Extra1(Box, Kind);
    gMsgBoxExResult = MSGBOX_NO_BUTTON;
    BoxMethods(Box)->SetCallback(Box, nullptr, MsgBoxExDone, &mMsgBoxExEvent);
    if ((ColourType & MSGBOX_COLOUR_RESET_SCREEN) != 0) {
      ScreenReset();
    }
    MsgBoxExLoop(Box, CloseKeys, CloseKeyCount, Key);
    if (Button != nullptr) {
      *Button = gMsgBoxExResult;
    }
  }
  BoxMethods(Box)->Destroy(Box, TRUE);
  gActionSource->Methods->Clear(gActionSource);
  DlgReleaseActionSource(Made);
  return Status;
}

//
// ---- progress box ---------------------------------------------------------------------
//

static MSGBOX_STRINGS mProgressStrings = {};

static EFI_STATUS ProgressOpen(CHAR16 *Title, CHAR16 *Message, CHAR16 *StatusText, VOID **Handle) {
  MESSAGE_BOX *Box = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box)))) {
    return EFI_UNSUPPORTED;
  }
  mProgressStrings.TitleId = HiiStoreStringAllLanguages(HII_HANDLE_ENGINE, STR_PROGRESS_BOX_TITLE,
                                                        Title != nullptr ? Title : u"");
  mProgressStrings.MessageId = HiiStoreStringAllLanguages(
      HII_HANDLE_ENGINE, STR_PROGRESS_BOX_MESSAGE, Message != nullptr ? Message : u"");
  if (mProgressStrings.TitleId == HII_STRING_ID_INVALID) {
    mProgressStrings.TitleId = STR_PROGRESS_BOX_TITLE;
  }
  if (mProgressStrings.MessageId == HII_STRING_ID_INVALID) {
    mProgressStrings.MessageId = STR_PROGRESS_BOX_MESSAGE;
  }
  CONTROL_INFO Head;
  DlgBoxHead(&Head, &mProgressStrings);
  EFI_STATUS Status = BoxMethods(Box)->Initialise(Box, &Head);
  if (EFI_ERROR(Status)) {
    BoxMethods(Box)->Destroy(Box, TRUE);
    return Status;
  }
  *Handle = Box;
  if (StatusText != nullptr) {
    Box->StatusText = WideStrDup(StatusText);
  }
  Box->Percent = 0;
  BoxMethods(Box)->Extra1(Box, MSGBOX_BUTTONS_PROGRESS);
  BoxMethods(Box)->Draw(Box);
  ScreenFlush();
  return EFI_SUCCESS;
}

static EFI_STATUS ProgressUpdate(MESSAGE_BOX *Box, CHAR16 *Message, UINT8 Percent,
                                 MSGBOX_KEY *Key) {
  Box->Percent = Percent;
  if (Message != nullptr) {
    DlgStoreString(&mProgressUpdateId, Message);
    UINT16 Id = mProgressUpdateId;
    if (Id != 0) {
      UINT8 *Subtitle = Box->Memo != nullptr
                            ? reinterpret_cast<UINT8 *>((UINTN)Box->Memo->Control.Info.Opcode)
                            : nullptr;
      if (Subtitle != nullptr && IfrOpCode(Subtitle) == EFI_IFR_SUBTITLE_OP) {
        IfrOpSetU16(Subtitle, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), Id);
      }
    }
  }
  BoxMethods(Box)->Draw(Box);
  ScreenFlush();
  KEY_RECORD Read = {};
  if (!EFI_ERROR(ActionReadKey(&Read)) && Key != nullptr) {
    Key->ScanCode = Read.ScanCode;
    Key->UnicodeChar = Read.UnicodeChar;
    Key->ShiftState = Read.KeyShiftState;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DlgShowProgressBox(IN UINT8 State, IN CHAR16 *Title, IN CHAR16 *Message,
                                     IN CHAR16 *StatusText OPTIONAL, IN UINT8 Percent,
                                     IN OUT VOID **Box, OUT MSGBOX_KEY *Key OPTIONAL) {
  if (Box == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DlgInfoBoxPoll();
  switch (State) {
  case PROGRESS_BOX_OPEN:
    return ProgressOpen(Title, Message, StatusText, Box);
  case PROGRESS_BOX_UPDATE:
    if (*Box == nullptr) {
      return EFI_UNSUPPORTED;
    }
    return ProgressUpdate(static_cast<MESSAGE_BOX *>(*Box), Message, Percent, Key);
  case PROGRESS_BOX_CLOSE:
    if (*Box != nullptr) {
      BoxMethods(static_cast<MESSAGE_BOX *>(*Box))->Destroy(*Box, TRUE);
      *Box = nullptr;
    }
    return EFI_SUCCESS;
  default:
    return EFI_SUCCESS;
  }
}

//
// ---- information box ------------------------------------------------------------------
//

typedef struct {
  MESSAGE_BOX *Box;
  EFI_EVENT Event;
  SCREEN_BUFFER *Below;            ///< the screen before the box was drawn
  UINT32 BelowLayers;              ///< the boxes Below shows
  SCREEN_BUFFER *Drawn;            ///< the screen right after the box was drawn
  UINT64 Columns;                  ///< the row stride of both copies
  UINT64 Left, Top, Width, Height; ///< the box; its shadow lies 2 columns right, 1 row down
  UINT32 Order;                    ///< when the box was shown, among the boxes
  volatile BOOLEAN Due;
} INFO_BOX_SLOT;

static INFO_BOX_SLOT mInfoBoxes[INFO_BOX_SLOTS] = {};
/// Order of the box shown last.
static UINT32 mInfoBoxOrder = 0;

static VOID InfoBoxClose(UINTN Index);

/// Runs at TPL_CALLBACK when the box's time is up: the box comes down at
/// once, also when no other dialog follows to take it down.
static VOID EFIAPI InfoBoxTimerFired(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  INFO_BOX_SLOT *Slot = static_cast<INFO_BOX_SLOT *>(Context);
  Slot->Due = TRUE;
  InfoBoxClose((UINTN)(Slot - mInfoBoxes));
}

/// The bit of slot Index in gScreenLayers and in the copies' layers.
static UINT32 InfoBoxLayer(UINTN Index) {
  return (UINT32)1 << Index;
}

/// TRUE when Cell lies in the box of Slot or in its shadow (which is drawn
/// in black, whatever lay there).
static BOOLEAN InfoBoxCovers(const INFO_BOX_SLOT *Slot, UINTN Cell) {
  UINT64 Row = Cell / gScreenColumns;
  UINT64 Column = Cell % gScreenColumns;
  BOOLEAN InBox = Column >= Slot->Left && Column < Slot->Left + Slot->Width && Row >= Slot->Top &&
                  Row < Slot->Top + Slot->Height;
  BOOLEAN InShadow = Column >= Slot->Left + 2 && Column < Slot->Left + Slot->Width + 2 &&
                     Row >= Slot->Top + 1 && Row < Slot->Top + Slot->Height + 1;
  return InBox || InShadow;
}

static BOOLEAN SameCell(const SCREEN_BUFFER *A, const SCREEN_BUFFER *B, UINTN Cell) {
  return A->Cells[Cell] == B->Cells[Cell] && A->Attributes[Cell] == B->Attributes[Cell];
}

/// TRUE when a box shown after the one of slot Index, and shown in an image
/// of Layers, covers Cell: there the later box lies on top (also where it
/// drew the same as the earlier one).
static BOOLEAN InfoBoxCoveredAbove(UINTN Index, UINT32 Layers, UINTN Cell) {
  for (UINTN Other = 0; Other < INFO_BOX_SLOTS; Other++) {
    const INFO_BOX_SLOT *Slot = &mInfoBoxes[Other];
    if (Other != Index && (Layers & InfoBoxLayer(Other)) != 0 && Slot->Box != nullptr &&
        Slot->Order > mInfoBoxes[Index].Order && InfoBoxCovers(Slot, Cell)) {
      return TRUE;
    }
  }
  return FALSE;
}

/**
  Takes the box of slot Index out of Image, which shows the boxes of *Layers.
  Every cell the box drew that still shows it (nothing was drawn over it
  since) gets back what lay below, except where a box shown later lies on
  top; that box's own copies are lifted the same way, so those cells come
  right when it goes.

  @param[in,out] FirstRow, LastRow  Widened to the rows that changed.
**/
static VOID InfoBoxLift(UINTN Index, SCREEN_BUFFER *Image, UINT32 *Layers, UINT64 *FirstRow,
                        UINT64 *LastRow) {
  const INFO_BOX_SLOT *Slot = &mInfoBoxes[Index];
  if ((*Layers & InfoBoxLayer(Index)) == 0) {
    return;
  }
  *Layers &= ~InfoBoxLayer(Index);
  // After a change of geometry the copies' cells no longer line up.
  if (Image == nullptr || Slot->Below == nullptr || Slot->Drawn == nullptr ||
      Slot->Columns != gScreenColumns) {
    return;
  }
  UINTN Cells = (UINTN)(gScreenRows * gScreenColumns);
  for (UINTN Cell = 0; Cell < Cells && Cell < SCREEN_CELLS; Cell++) {
    if (!InfoBoxCovers(Slot, Cell) || SameCell(Slot->Drawn, Slot->Below, Cell) ||
        !SameCell(Image, Slot->Drawn, Cell) || InfoBoxCoveredAbove(Index, *Layers, Cell)) {
      continue;
    }
    Image->Cells[Cell] = Slot->Below->Cells[Cell];
    Image->Attributes[Cell] = Slot->Below->Attributes[Cell];
    UINT64 Row = Cell / gScreenColumns;
    *FirstRow = Row < *FirstRow ? Row : *FirstRow;
    *LastRow = Row > *LastRow ? Row : *LastRow;
  }
}

static VOID InfoBoxLiftFromCopy(SCREEN_BUFFER *Image, UINT32 *Layers, VOID *Context) {
  UINT64 First = SCREEN_NO_DIRTY_ROW;
  UINT64 Last = 0;
  InfoBoxLift(*static_cast<const UINTN *>(Context), Image, Layers, &First, &Last);
}

/// Takes the box of slot Index down: off the screen, and out of every copy
/// of the screen that would otherwise bring it back (the copies popups keep,
/// and those later boxes keep of the screen before and after they were drawn).
static VOID InfoBoxClose(UINTN Index) {
  INFO_BOX_SLOT *Slot = &mInfoBoxes[Index];
  EventClose(&Slot->Event);
  if (Slot->Box != nullptr) {
    // It keeps no screen of its own: destroying it draws nothing.
    BoxMethods(Slot->Box)->Destroy(Slot->Box, TRUE);
  }
  UINT64 First = SCREEN_NO_DIRTY_ROW;
  UINT64 Last = 0;
  InfoBoxLift(Index, gScreen, &gScreenLayers, &First, &Last);
  if (First <= Last) {
    ScreenMarkDirty(First, Last);
    ScreenFlush();
  }
  for (UINTN Other = 0; Other < INFO_BOX_SLOTS; Other++) {
    INFO_BOX_SLOT *Later = &mInfoBoxes[Other];
    if (Other != Index && Later->Box != nullptr) {
      // Both copies of a later box hold this one when its Below does; the
      // Drawn one also holds the later box itself.
      UINT32 Layers = Later->BelowLayers | InfoBoxLayer(Other);
      InfoBoxLiftFromCopy(Later->Drawn, &Layers, &Index);
      InfoBoxLiftFromCopy(Later->Below, &Later->BelowLayers, &Index);
    }
  }
  PopupForEachSavedScreen(InfoBoxLiftFromCopy, &Index);
  if (gInfoBox == Slot->Box) {
    gInfoBox = nullptr;
  }
  FreeAndNull(&Slot->Below);
  FreeAndNull(&Slot->Drawn);
  ZeroMem(Slot, sizeof(*Slot));
}

VOID DlgInfoBoxPoll(VOID) {
  for (UINTN Index = INFO_BOX_SLOTS; Index > 0; Index--) {
    if (mInfoBoxes[Index - 1].Box != nullptr && mInfoBoxes[Index - 1].Due) {
      InfoBoxClose(Index - 1);
    }
  }
}

VOID DlgInfoBoxCloseAll(VOID) {
  for (UINTN Index = INFO_BOX_SLOTS; Index > 0; Index--) {
    if (mInfoBoxes[Index - 1].Box != nullptr) {
      InfoBoxClose(Index - 1);
    }
  }
}

EFI_STATUS EFIAPI DlgShowInfoBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                 OUT EFI_EVENT *Event OPTIONAL) {
  DlgInfoBoxPoll();
  UINTN Free = 0;
  while (Seconds != 0 && Free < INFO_BOX_SLOTS && mInfoBoxes[Free].Box != nullptr) {
    Free++;
  }
  if (Seconds != 0 && Free == INFO_BOX_SLOTS) {
    return EFI_OUT_OF_RESOURCES;
  }
  DlgStoreStrings(&mInfoBoxStrings, Title, Message);
  MESSAGE_BOX *Box = nullptr;
  EFI_STATUS Status = gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO Head;
  DlgBoxHead(&Head, &mInfoBoxStrings);
  Status = BoxMethods(Box)->Initialise(Box, &Head);
  if (EFI_ERROR(Status)) {
    BoxMethods(Box)->Destroy(Box, TRUE);
    return Status;
  }
  BoxMethods(Box)->Extra1(Box, MSGBOX_BUTTONS_NONE);
  // A whole copy given back when the box goes would also take away whatever
  // was drawn since; the slot lifts only the box's own cells.
  PopupDiscardScreen(&Box->SavedScreen);
  Box->RestoreChangedCells = FALSE;
  if (Seconds == 0) {
    // Nothing will take it down: what is drawn stays, the object goes.
    BoxMethods(Box)->Draw(Box);
    BoxMethods(Box)->Destroy(Box, TRUE);
    return EFI_SUCCESS;
  }
  INFO_BOX_SLOT *Slot = &mInfoBoxes[Free];
  Slot->Box = Box;
  Slot->Below = ScreenSave();
  Slot->BelowLayers = gScreenLayers;
  BoxMethods(Box)->Draw(Box);
  Slot->Drawn = ScreenSave();
  Slot->Columns = gScreenColumns;
  const CONTROL *Base = &Box->Popup.Control;
  Slot->Left = Base->Column;
  Slot->Top = Base->Row;
  Slot->Width = Base->Width;
  Slot->Height = Base->Height;
  Slot->Order = ++mInfoBoxOrder;
  Slot->Due = FALSE;
  gScreenLayers |= InfoBoxLayer(Free);
  Status = EventStartTimer(&Slot->Event, InfoBoxTimerFired, Slot, TimerRelative,
                           (UINT64)Seconds * SECOND_UNITS, TPL_CALLBACK);
  if (EFI_ERROR(Status)) {
    InfoBoxClose(Free);
    return Status;
  }
  gInfoBox = Box;
  if (Event != nullptr) {
    *Event = Slot->Event;
  }
  return EFI_SUCCESS;
}
