/** @file
  The popup base (a centred box with title and footer) and the edit box.
**/
#include "engine/ui/Popup.h"

#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"
#include "engine/ifr/IfrFields.h"

// Draws a centred popup box and runs a one-line or wrapped text entry on top of it, all into the
// shared screen image. PopupEditInitialise sizes the box, allocates the text and backup buffers
// and saves the screen; PopupEditHandleAction then edits the text and redraws, and
// PopupEditDestroy puts the saved screen back. PopupEditRun wraps this in a loop that ends when
// the box reports through its callback. Saved screens are kept in a table with the overlay bits
// they contain, so that gScreenLayers can follow whichever image is on show. The action source is
// shared, and only the caller that made it destroys it.
ACTION_SOURCE *gActionSource = nullptr;
UINT16 gEditCursorRow = 0;
UINT16 gEditCursorColumn = 0;

EFI_STATUS DlgAcquireActionSource(BOOLEAN *Made) {
  *Made = FALSE;
  // An existing source leaves Made FALSE, so a nested caller's release does nothing and the outer
  // owner keeps its source.
  if (gActionSource != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gActionSourceMethods.Create(&gActionSource);
  if (!EFI_ERROR(Status)) {
    *Made = TRUE;
  }
  return Status;
}

VOID DlgReleaseActionSource(BOOLEAN Made) {
  // Made must come from the matching acquire; passing TRUE for a borrowed source would destroy it
  // under its owner. The pointer is cleared so that the next acquire makes a new one.
  if (Made && gActionSource != nullptr) {
    gActionSource->Methods->Destroy(gActionSource, TRUE);
    gActionSource = nullptr;
  }
}

//
// ---- saved screens -----------------------------------------------------------------------
//

UINT32 gScreenLayers = 0;

// Pairs a saved image with the overlay bits that were on the screen when it was taken. An entry is
// free when Image is null.
typedef struct {
  SCREEN_BUFFER *Image;
  UINT32 Layers;
} SAVED_SCREEN_ENTRY;

static SAVED_SCREEN_ENTRY mSavedScreens[POPUP_SAVED_SCREENS] = {};

static SAVED_SCREEN_ENTRY *SavedScreenEntry(const SCREEN_BUFFER *Image) {
  // The null test matters because free entries hold a null Image: searching for null would
  // otherwise return a free entry as a match.
  for (UINTN Index = 0; Image != nullptr && Index < POPUP_SAVED_SCREENS; Index++) {
    if (mSavedScreens[Index].Image == Image) {
      return &mSavedScreens[Index];
    }
  }
  return nullptr;
}

SCREEN_BUFFER *PopupSaveScreen(VOID) {
  SCREEN_BUFFER *Copy = ScreenSave();
  // Takes the first free entry. With the table full the loop ends without noting the copy, and the
  // caller still gets it.
  for (UINTN Index = 0; Copy != nullptr && Index < POPUP_SAVED_SCREENS; Index++) {
    if (mSavedScreens[Index].Image == nullptr) {
      mSavedScreens[Index].Image = Copy;
      mSavedScreens[Index].Layers = gScreenLayers;
      break;
    }
  }
  return Copy;
}

/// Forgets a copy; the overlays it holds, or the screen's own when unknown.
static UINT32 SavedScreenForget(const SCREEN_BUFFER *Image) {
  // The entry is released by clearing Image, so the overlay bits are read out first. For a copy
  // that was never noted the current bits come back, which leaves gScreenLayers unchanged in
  // PopupRestoreScreen.
  SAVED_SCREEN_ENTRY *Entry = SavedScreenEntry(Image);
  if (Entry == nullptr) {
    return gScreenLayers;
  }
  UINT32 Layers = Entry->Layers;
  Entry->Image = nullptr;
  Entry->Layers = 0;
  return Layers;
}

VOID PopupRestoreScreen(SCREEN_BUFFER **Saved) {
  if (Saved == nullptr || *Saved == nullptr) {
    return;
  }
  // Must come before ScreenRestore, which frees the image: the table would otherwise keep a
  // dangling pointer that PopupForEachSavedScreen hands to its visitor.
  UINT32 Layers = SavedScreenForget(*Saved);
  if (gScreen != nullptr) {
    gScreenLayers = Layers;
  }
  ScreenRestore(*Saved);
  *Saved = nullptr;
}

VOID PopupShowSavedScreen(const SCREEN_BUFFER *Saved) {
  if (Saved == nullptr || gScreen == nullptr) {
    return;
  }
  SAVED_SCREEN_ENTRY *Entry = SavedScreenEntry(Saved);
  // A copy missing from the table leaves gScreenLayers as it was, since its overlays are unknown.
  if (Entry != nullptr) {
    gScreenLayers = Entry->Layers;
  }
  CopyMem(gScreen->Attributes, Saved->Attributes, sizeof(gScreen->Attributes));
  CopyMem(gScreen->Cells, Saved->Cells, sizeof(gScreen->Cells));
  // The cells were written behind the drawing functions' back, so each row has to be marked by
  // hand. The range is inclusive, hence the last row is gScreenRows - 1.
  ScreenMarkDirty(0, gScreenRows - 1);
}

VOID PopupDiscardScreen(SCREEN_BUFFER **Saved) {
  if (Saved == nullptr || *Saved == nullptr) {
    return;
  }
  // The returned overlay bits are dropped on purpose: the screen image does not change here, so
  // gScreenLayers must not either. The entry goes before the memory it points to.
  SavedScreenForget(*Saved);
  FreeAndNull(Saved);
}

VOID PopupForEachSavedScreen(POPUP_SAVED_SCREEN_VISIT Visit, VOID *Context) {
  for (UINTN Index = 0; Visit != nullptr && Index < POPUP_SAVED_SCREENS; Index++) {
    if (mSavedScreens[Index].Image != nullptr) {
      // Passes the address of the stored bits, so a visitor that removes an overlay from the image
      // can clear its bit in place. Visits run in table order, which need not be the order of
      // saving.
      Visit(mSavedScreens[Index].Image, &mSavedScreens[Index].Layers, Context);
    }
  }
}

//
// ---- POPUP ------------------------------------------------------------------------------
//

OBJECT_METHODS gPopupMethods = {
    .Create = PopupCreate,
    .Destroy = PopupDestroy,
    .Initialise = PopupInitialise,
    .Draw = PopupDraw,
    .HandleAction = OBJECT_SLOT(OBJECT_HANDLE_ACTION, ObjectUnsupported),
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, ObjectNoop),
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI PopupCreate(IN OUT VOID **Popup) {
  return ObjectDeriveCreate(Popup, sizeof(POPUP), &gControlMethods, &gPopupMethods);
}

EFI_STATUS EFIAPI PopupDestroy(IN VOID *Popup, IN BOOLEAN Free) {
  if (Popup == nullptr) {
    return EFI_SUCCESS;
  }
  // The base is torn down with FALSE so that the instance stays allocated; its text pointers are
  // still needed below.
  gControlMethods.Destroy(Popup, FALSE);
  // The texts go only together with the instance; with Free FALSE they stay with the popup. The
  // instance itself is freed last because the pointers live inside it.
  if (Free) {
    POPUP *Self = static_cast<POPUP *>(Popup);
    FreeAndNull(&Self->Title);
    FreeAndNull(&Self->Footer);
    FreeAndNull(&Self->Extra1);
    FreeAndNull(&Self->Extra2);
    FreeAndNull(&Popup);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupInitialise(IN VOID *Popup, IN VOID *Info) {
  return gControlMethods.Initialise(Popup, Info);
}

EFI_STATUS EFIAPI PopupSetFocus(IN VOID *Popup, IN BOOLEAN On) {
  static_cast<POPUP *>(Popup)->Control.Focus = On ? TRUE : FALSE;
  return EFI_SUCCESS;
}

/// Lines of a footer: CR LF and LF break lines, a lone CR does not.
static UINTN FooterLineCount(const CHAR16 *Footer) {
  if (Footer == nullptr) {
    return 0;
  }
  UINTN Lines = 1;
  for (UINTN Index = 0; Footer[Index] != 0; Index++) {
    // Counting LF alone covers both kinds of break, as CR LF contains one LF. A text without a
    // break is one line, and "a", LF, "b" is two.
    if (Footer[Index] == u'\n') {
      Lines++;
    }
  }
  return Lines;
}

// Works on a private copy, because shortening writes into the string. It also serves footer lines,
// which therefore get the same blanks and cutting as a title.
VOID PopupDrawTitle(POPUP *Popup, CHAR16 *Text, UINT64 Row) {
  // An empty title (a message box asked for without one) leaves the frame
  // whole: its two blanks would cut a gap with nothing in it.
  if (Text == nullptr || Text[0] == 0) {
    return;
  }
  CONTROL *Base = &Popup->Control;
  const UINT8 *Opcode = ControlOpcode(Base);
  UINT8 Op = Opcode != nullptr ? IfrOpCode(Opcode) : 0;
  CHAR16 *Plain = nullptr;
  if (Base->Info.ControlType == CONTROL_TYPE_ONE_OF || Op == EFI_IFR_STRING_OP ||
      Op == EFI_IFR_REF_OP) {
    Plain = WideStrStripColour(Text);
  } else {
    Plain = WideStrDup(Text);
  }
  if (Plain == nullptr) {
    return;
  }
  // For password and string questions the text is drawn as a block starting two columns inside the
  // box, instead of one centred line.
  if (Op == EFI_IFR_PASSWORD_OP || Op == EFI_IFR_STRING_OP) {
    UINT64 Width = Base->Width > 3 ? Base->Width - 3 : 1;
    UINT64 Length = WideStrLen(Plain);
    UINT64 Lines = (Length + Base->Width - 1) / (Base->Width != 0 ? Base->Width : 1);
    ScreenDrawTextBlock((UINT64)Base->Column + 2, Row, Width, Lines == 0 ? 1 : Lines, Plain, 0);
    FreeAndNull(&Plain);
    return;
  }
  if (ScreenTextCells(Plain) > Base->Width) {
    // Room for " ", "...", " " and the frame corners.
    UINT16 Fit = ScreenFitWidth(Plain, Base->Width);
    // Seven cells are three dots, two blanks and two corners. With Width 24 and single-cell
    // characters, 17 are kept: 17 + 3 + 2 + 2 = 24. When seven or fewer fit, only the dots remain.
    UINT16 Keep = Fit > 7 ? (UINT16)(Fit - 7) : 0;
    Plain[Keep] = 0;
    CHAR16 *Cut = static_cast<CHAR16 *>(MemAllocZeroed(((UINTN)Keep + 4) * sizeof(CHAR16)));
    // If this allocation failed, Plain is already cut at Keep and is drawn without the dots.
    if (Cut != nullptr) {
      CopyMem(Cut, Plain, (UINTN)Keep * sizeof(CHAR16));
      Cut[Keep] = Cut[Keep + 1] = Cut[Keep + 2] = u'.';
      FreeAndNull(&Plain);
      Plain = Cut;
    }
  }
  // Two blanks and the terminator on top of the text.
  UINTN Size = WideStrLen(Plain) + 3;
  CHAR16 *Line = static_cast<CHAR16 *>(MemAllocZeroed(Size * sizeof(CHAR16)));
  if (Line != nullptr) {
    WideFormatN(Line, Size, u" %s ", Plain);
    // Centring runs over the whole screen width, not the box. This lines up because PopupDraw
    // centres the box on the same width.
    ScreenDrawAligned(0, gScreenColumns, Row, SCREEN_ALIGN_CENTRE, Line, 0);
    FreeAndNull(&Line);
  }
  FreeAndNull(&Plain);
}

/// Draws the footer lines from Row, each cut with "..." when wider than the box.
static VOID PopupDrawFooter(POPUP *Popup, UINT64 Row) {
  CONTROL *Base = &Popup->Control;
  CHAR16 *Copy = WideStrDup(Popup->Footer);
  if (Copy == nullptr) {
    return;
  }
  CHAR16 *Line = Copy;
  // The Index test lets an empty footer through once; PopupDrawTitle then draws nothing. An empty
  // line in the middle also draws nothing but still takes up its row.
  for (UINT64 Index = 0; *Line != 0 || Index == 0; Index++) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\n' && !(*End == u'\r' && End[1] == u'\n')) {
      End++;
    }
    // Worked out before the terminator overwrites the break character. At the end of the text Next
    // equals End, which is what stops the loop below.
    CHAR16 *Next = *End == u'\r' ? End + 2 : (*End == u'\n' ? End + 1 : End);
    *End = 0;
    // A line may fill Width - 2 cells. With Width 24 the limit is 22: a longer line is cut to 19
    // and gets three dots, so PopupDrawTitle finds it within the width and does not cut it again.
    // The test for more than 5 keeps Width - 5 from going below zero.
    if (Base->Width > 5 && ScreenTextCells(Line) > (UINTN)Base->Width - 2) {
      UINT16 Fit = ScreenFitWidth(Line, Base->Width - 5);
      Line[Fit] = 0;
      CHAR16 Cut[SCREEN_MAX_COLUMNS + 4] = {};
      UINTN Length = Fit < SCREEN_MAX_COLUMNS ? Fit : SCREEN_MAX_COLUMNS;
      CopyMem(Cut, Line, Length * sizeof(CHAR16));
      Cut[Length] = Cut[Length + 1] = Cut[Length + 2] = u'.';
      PopupDrawTitle(Popup, Cut, Row + Index);
    } else {
      PopupDrawTitle(Popup, Line, Row + Index);
    }
    if (Next == End) {
      break;
    }
    Line = Next;
  }
  FreeAndNull(&Copy);
}

// Recomputes the position on each call, so a position set earlier is overwritten. Row and Height
// describe the box proper; in the title bar style the title and footer strips lie outside them.
EFI_STATUS EFIAPI PopupDraw(IN VOID *Popup) {
  POPUP *Self = static_cast<POPUP *>(Popup);
  CONTROL *Base = &Self->Control;
  if (Base->Width > gScreenColumns) {
    Base->Width = (UINT16)(gScreenColumns - 10);
  }
  // In 16 bits on purpose: a popup taller than the screen lands below it.
  Base->Row = (UINT16)((UINT16)(gScreenRows - Base->Height) / 2);
  // With 80 columns and Width 24 the box starts at column 28.
  Base->Column = (UINT16)((UINT16)(gScreenColumns - Base->Width) / 2);
  UINT8 Attribute = ControlAttribute(Base);
  if (Self->Style != POPUP_STYLE_TITLE_BAR) {
    ScreenDrawBox(Base->Column, Base->Row, Base->Width, Base->Height, Attribute, Self->Frame, TRUE);
    PopupDrawTitle(Self, Self->Title, Base->Row);
    return EFI_SUCCESS;
  }
  // The title strip adds two rows, its upper edge and the title; its lower edge is the top row of
  // the box. The footer strip adds one row for each line and one for the lower edge.
  UINT64 Top = Self->Title != nullptr ? 2 : 0;
  UINT64 Bottom = Self->Footer != nullptr ? FooterLineCount(Self->Footer) + 1 : 0;
  // Without two free rows above the box the title strip is dropped, which also keeps FirstRow from
  // going below zero.
  if (Base->Row < Top) {
    Top = 0;
  }
  UINT64 FirstRow = Base->Row - Top;
  // The fill precedes the frames because it covers the same cells. Example: Row 10, Height 5, a
  // title and a two-line footer give Top 2 and Bottom 3, so rows 8 to 17 are filled, the title is
  // on row 9 and the footer on rows 15 and 16.
  ScreenFillRect(Base->Column, FirstRow, Base->Width, Base->Height + Top + Bottom, Attribute);
  if (Base->Width != 0) {
    if (Top != 0) {
      ScreenDrawFrame(Base->Column, FirstRow, Base->Width, Top + 1);
    }
    if (Bottom != 0) {
      // Starts on the last row of the box, so box and footer share one edge; the extra row in the
      // height accounts for that.
      ScreenDrawFrame(Base->Column, (UINT64)Base->Row + Base->Height - 1, Base->Width, Bottom + 1);
    }
    ScreenDrawFrame(Base->Column, FirstRow, Base->Width, Base->Height + Top + Bottom);
  }
  if (Top != 0) {
    PopupDrawTitle(Self, Self->Title, (UINT64)Base->Row - 1);
  }
  if (Bottom != 0) {
    PopupDrawFooter(Self, (UINT64)Base->Row + Base->Height);
  }
  return EFI_SUCCESS;
}

//
// ---- POPUP_EDIT -------------------------------------------------------------------------
//

OBJECT_METHODS gPopupEditMethods = {
    .Create = PopupEditCreate,
    .Destroy = PopupEditDestroy,
    .Initialise = PopupEditInitialise,
    .Draw = PopupEditDraw,
    .HandleAction = PopupEditHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = PopupSetFocus,
    .SetPosition = PopupEditSetPosition,
    .SetDimensions = PopupEditSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = PopupEditSetSecret,
    .Extra2 = PopupEditSetText,
};

EFI_STATUS EFIAPI PopupEditCreate(IN OUT VOID **Box) {
  return ObjectDeriveCreate(Box, sizeof(POPUP_EDIT), &gPopupMethods, &gPopupEditMethods);
}

UINTN PopupEditLength(const POPUP_EDIT *Box) {
  return Box->Text != nullptr ? WideStrLen(Box->Text) : 0;
}

/// Frees a text of the box, wiping it first when the box is secret.
static VOID PopupEditFreeText(POPUP_EDIT *Box, CHAR16 **Text) {
  // The wipe length comes from Maximum, so a text must be freed before Maximum is changed to the
  // size of a new buffer.
  if (Box->Secret && *Text != nullptr) {
    // The whole buffer: a secret may have been longer before a backspace.
    SecureZeroMem(*Text, ((UINTN)Box->Maximum + 1) * sizeof(CHAR16));
    WipeAndFreeStr(Text);
  } else {
    FreeAndNull(Text);
  }
}

EFI_STATUS EFIAPI PopupEditDestroy(IN VOID *Box, IN BOOLEAN Free) {
  if (Box == nullptr) {
    return EFI_SUCCESS;
  }
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  // Called with FALSE first, then with TRUE at the end, because the fields in between are still
  // read from the instance. The title is nulled when freed, so the second call finds nothing left
  // to free there.
  gPopupMethods.Destroy(Box, FALSE);
  FreeAndNull(&Self->Popup.Title);
  // The screen comes back even when the instance is kept, and the pointer is null afterwards, so a
  // second destroy does not restore again.
  PopupRestoreScreen(&Self->SavedScreen);
  if (Free) {
    PopupEditFreeText(Self, &Self->Text);
    PopupEditFreeText(Self, &Self->Backup);
    FreeAndNull(&Self->BlankLine);
    gPopupMethods.Destroy(Box, TRUE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupEditSetSecret(IN VOID *Box, IN UINTN Flag) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  Self->Secret = (UINT8)Flag;
  // Any non-zero flag makes the box secret, but only 1 sets the echo; PopupEditDraw falls back to
  // '*' while Echo is zero.
  if (Flag == 1) {
    Self->Echo = u'*';
  }
  return EFI_SUCCESS;
}

// Text must not point into the box's own buffer, which is cleared or freed before the copy is
// made.
EFI_STATUS EFIAPI PopupEditSetText(IN VOID *Box, IN UINTN Text) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  const CHAR16 *Source = reinterpret_cast<const CHAR16 *>(Text);
  UINTN Length = Source != nullptr ? WideStrLen(Source) : 0;
  UINTN Capacity = Self->Text != nullptr ? (UINTN)Self->Maximum : 0;
  // A text that fits reuses the buffer and leaves Maximum alone: with Maximum 20, setting 5
  // characters still allows 20 to be typed. Only a first or longer text allocates, and then
  // Maximum becomes its length.
  if (Self->Text == nullptr || Length > Capacity) {
    CHAR16 *Buffer = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    PopupEditFreeText(Self, &Self->Text);
    Self->Text = Buffer;
    Self->Maximum = (UINT16)Length;
  }
  // Clears the full capacity, so nothing of a longer earlier text stays behind the new one, and
  // the terminator is in place.
  ZeroMem(Self->Text, ((UINTN)Self->Maximum + 1) * sizeof(CHAR16));
  CopyMem(Self->Text, Source, Length * sizeof(CHAR16));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupEditSetPosition(IN VOID *Box, IN UINT16 Column, IN UINT16 Row) {
  return gPopupMethods.SetPosition(Box, Column, Row);
}

EFI_STATUS EFIAPI PopupEditSetDimensions(IN VOID *Box, IN UINT16 Width, IN UINT16 Height) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  gPopupMethods.SetDimensions(Box, Width, Height);
  UINTN Blanks = Width > 2 ? (UINTN)Width - 2 : 0;
  // The new line is built before the old one is freed. If memory runs out the old blank line
  // stays, although the new size has already been stored.
  CHAR16 *Line = static_cast<CHAR16 *>(MemAlloc((Blanks + 1) * sizeof(CHAR16)));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Blanks; Index++) {
    Line[Index] = u' ';
  }
  Line[Blanks] = 0;
  FreeAndNull(&Self->BlankLine);
  Self->BlankLine = Line;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupEditInitialise(IN VOID *Box, IN VOID *Info) {
  EFI_STATUS Status = gPopupMethods.Initialise(Box, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  CONTROL *Base = &Self->Popup.Control;
  HookGetColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, &Base->Foreground, &Base->Background);
  Base->Object.Container = nullptr;
  Self->Popup.Frame = TRUE;
  const UINT8 *Opcode = ControlOpcode(Base);
  // Freed before fetching, so initialising the same box again does not leak the earlier title.
  FreeAndNull(&Self->Popup.Title);
  Self->Popup.Title = ControlFetchString(Base, IfrGetPromptId(Opcode));
  UINT64 Maximum = IfrGetMaximum(Opcode);
  // The cap lets both Maximum and Maximum + 1 fit in 16 bits.
  if (Maximum > 0xFFFE) {
    Maximum = 0xFFFE;
  }
  UINT64 TitleCells = ScreenTextCells(Self->Popup.Title);
  // Room for the longer of prompt and text, plus four columns. A 10-cell prompt with Maximum 20
  // gives Width 24.
  UINT64 Width = (TitleCells > Maximum ? TitleCells : Maximum) + 4;
  UINT64 Height = Base->Height;
  UINT64 Limit = gScreenColumns > 10 ? gScreenColumns - 10 : 1;
  if (Width > Limit) {
    // Adds a row for each further Limit columns the wanted width needs. On 80 columns Limit is 70,
    // so a wanted width of 104 adds one row and the box becomes 70 wide.
    Height += (Width + Limit - 1) / Limit - 1;
    Width = Limit;
  }
  // The text buffer follows the question's maximum and keeps the text given.
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(((UINTN)Maximum + 1) * sizeof(CHAR16)));
  CHAR16 *Backup = static_cast<CHAR16 *>(MemAllocZeroed(((UINTN)Maximum + 1) * sizeof(CHAR16)));
  // Both buffers are obtained before the old ones are touched, so a failure leaves the box with
  // its previous text.
  if (Text == nullptr || Backup == nullptr) {
    FreeAndNull(&Text);
    FreeAndNull(&Backup);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Keep = PopupEditLength(Self);
  // A preset text longer than the question's maximum is cut to it.
  Keep = Keep < Maximum ? Keep : (UINTN)Maximum;
  CopyMem(Text, Self->Text, Keep * sizeof(CHAR16));
  // These run while Self->Maximum still holds the old size, which the wipe of a secret depends on.
  PopupEditFreeText(Self, &Self->Text);
  PopupEditFreeText(Self, &Self->Backup);
  Self->Text = Text;
  Self->Backup = Backup;
  Self->Maximum = (UINT16)Maximum;
  // Saved only once: on a second initialise the screen may already show this box, and a new copy
  // would bring it back on destroy.
  if (Self->SavedScreen == nullptr) {
    Self->SavedScreen = PopupSaveScreen();
  }
  // Two frame rows, one edit row, and one more for each full Width in Maximum. With Maximum 100
  // and Width 70 this adds 4, which PopupEditRows later counts back from the bottom.
  Height += Maximum / Width + 3;
  return Base->Object.Methods->SetDimensions(Box, (UINT16)Width, (UINT16)Height);
}

/// First and last box row (relative) of the edit rows.
static VOID PopupEditRows(const POPUP_EDIT *Self, UINT64 *First, UINT64 *Last) {
  const CONTROL *Base = &Self->Popup.Control;
  // Counts edit rows up from the bottom frame, using the same division as PopupEditInitialise.
  // Height 5, Width 70 and Maximum 100 give Extra 1, so First is 2 and Last is 3.
  UINT64 Extra = Base->Width != 0 ? Self->Maximum / Base->Width : 0;
  *First = Base->Height > Extra + 2 ? Base->Height - Extra - 2 : 1;
  *Last = Base->Height >= 2 ? Base->Height - 2 : *First;
}

EFI_STATUS EFIAPI PopupEditDraw(IN VOID *Box) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  CONTROL *Base = &Self->Popup.Control;
  PopupDraw(Box);
  UINT8 Attribute = ControlAttribute(Base);
  UINT64 First;
  UINT64 Last;
  PopupEditRows(Self, &First, &Last);
  for (UINT64 Row = First; Row <= Last && Self->BlankLine != nullptr; Row++) {
    ScreenDrawString((UINT64)Base->Column + 1, Base->Row + Row, Self->BlankLine, Attribute);
  }
  UINT64 Inner = Base->Width > 2 ? Base->Width - 2 : 1;
  UINT16 Lines = 0;
  CHAR16 *Wrapped = nullptr;
  if (Self->Secret) {
    UINTN Length = PopupEditLength(Self);
    // One echo character for each typed one, then a line break and the terminator, hence Length +
    // 2. The secret itself is never copied into the drawing buffer.
    Wrapped = static_cast<CHAR16 *>(MemAllocZeroed((Length + 2) * sizeof(CHAR16)));
    if (Wrapped != nullptr) {
      for (UINTN Index = 0; Index < Length; Index++) {
        Wrapped[Index] = Self->Echo != 0 ? Self->Echo : u'*';
      }
      Wrapped[Length] = u'\n';
      Lines = 1;
    }
  } else {
    Wrapped = ScreenWrapText(Self->Text != nullptr ? Self->Text : u"", Inner, &Lines);
  }
  if (Wrapped == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT64 Row = Base->Row + First;
  UINT64 LastLength = 0;
  UINT16 Drawn = 0;
  CHAR16 *Line = Wrapped;
  // The limit keeps text off the bottom frame row; lines beyond it are not drawn.
  while (*Line != 0 && Row < (UINT64)Base->Row + Base->Height - 1) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\n') {
      End++;
    }
    // The break is put back after drawing, because the step to the next line tests it and the wipe
    // below measures the whole string.
    CHAR16 Saved = *End;
    *End = 0;
    ScreenDrawString((UINT64)Base->Column + 1, Row, Line, Attribute);
    LastLength = (UINT64)(End - Line);
    *End = Saved;
    Line = *End != 0 ? End + 1 : End;
    Row++;
    Drawn++;
  }
  // A last line that fills the inner width sends the cursor to the first text column of the next
  // row: with Inner 22, that happens at 22 characters.
  if (Drawn == 0 || LastLength == 0 || LastLength >= Inner) {
    gEditCursorRow = (UINT16)(Drawn == 0 ? Base->Row + First : Row);
    gEditCursorColumn = (UINT16)(Base->Column + 1);
  } else {
    gEditCursorRow = (UINT16)(Row - 1);
    gEditCursorColumn = (UINT16)(Base->Column + LastLength);
  }
  Self->LinesDrawn = Drawn < Lines ? Drawn : Lines;
  if (Self->Secret) {
    // The number of echo characters equals the length of the secret, so this buffer is wiped as
    // well.
    SecureZeroMem(Wrapped, WideStrLen(Wrapped) * sizeof(CHAR16));
  }
  FreeAndNull(&Wrapped);
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + Base->Height);
  return EFI_SUCCESS;
}

/// Fills the event record for the question and calls back with Data.
static VOID PopupEditReport(POPUP_EDIT *Self, BOOLEAN Cancel) {
  CONTROL *Base = &Self->Popup.Control;
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // Without a callback or an event record as cookie nothing is reported, not even a cancel.
  // Whoever runs the box must set both.
  if (Base->Object.Callback == nullptr || Event == nullptr) {
    return;
  }
  const UINT8 *Opcode = ControlOpcode(Base);
  Event->Data.Value.VariableIndex = Base->Info.VariableIndex;
  Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
  Event->Data.Value.ValueSize = (UINT32)IfrGetStorageWidth(Opcode);
  Event->Data.Value.Value = Self->Text;
  Base->Object.Callback(Base->Object.Container, Self, Cancel ? nullptr : Event);
}

static VOID PopupEditTakeBackup(POPUP_EDIT *Self) {
  // State marks that the text has been edited since the last select or escape. The copy is taken
  // only before the first change, so Backup keeps the text from before the whole edit, not before
  // the last key.
  if (!Self->Popup.Control.State) {
    CopyMem(Self->Backup, Self->Text, ((UINTN)Self->Maximum + 1) * sizeof(CHAR16));
    Self->Popup.Control.State = 1;
  }
}

EFI_STATUS EFIAPI PopupEditHandleAction(IN VOID *Box, IN ACTION *Action) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Box);
  CONTROL *Base = &Self->Popup.Control;
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  if ((Key == nullptr && Click == nullptr) || Self->Text == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UI_KEY Code;
  if (Click != nullptr) {
    Code = HookMapClick(Click);
    BOOLEAN Inside = Click->Row >= Base->Row && Click->Row <= (UINT32)Base->Row + Base->Height &&
                     Click->Column >= Base->Column &&
                     Click->Column <= (UINT32)Base->Column + Base->Width;
    // A click or select outside the box acts as escape, so it cancels and restores the text. Other
    // click codes pass through unchanged.
    if (!Inside && (Code == UI_KEY_CLICK || Code == UI_KEY_SELECT)) {
      Code = UI_KEY_ESCAPE;
    }
  } else {
    Code = HookMapKey(Key);
  }
  UINTN Length = PopupEditLength(Self);
  switch (Code) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
  case UI_KEY_UP:
  case UI_KEY_DOWN:
  case UI_KEY_NEXT:
    break;
  case UI_KEY_SELECT:
    // The box is still used after the callback returns, by the State reset and the redraw, so a
    // callback must not destroy it.
    PopupEditReport(Self, FALSE);
    Base->State = 0;
    break;
  case UI_KEY_BACKSPACE:
    if (Length != 0) {
      PopupEditTakeBackup(Self);
      Self->Text[Length - 1] = 0;
    }
    break;
  case UI_KEY_ESCAPE:
    // Without this test an escape before any edit would copy a backup that was never taken, which
    // is all zeros after initialise, and blank the text.
    if (Base->State) {
      CopyMem(Self->Text, Self->Backup, ((UINTN)Self->Maximum + 1) * sizeof(CHAR16));
    }
    PopupEditReport(Self, TRUE);
    Base->State = 0;
    break;
  default: {
    // A click that maps to no action ends here, since only a key carries a character.
    if (Key == nullptr) {
      return EFI_SUCCESS;
    }
    CHAR16 C = Key->UnicodeChar;
    // A control character is never text, in a secret box or not.
    BOOLEAN Printable = C >= 0x20 && C <= 0x7E;
    // A secret box takes only 0x20 to 0x7E, while a plain one takes any character from 0x20 up. At
    // Maximum characters nothing is stored and control falls through to the rejection below.
    if (C >= 0x20 && (Printable || !Self->Secret)) {
      if (Length < Self->Maximum) {
        PopupEditTakeBackup(Self);
        Self->Text[Length] = C;
        Self->Text[Length + 1] = 0;
        break;
      }
    } else if (C == CHAR_NULL || C == CHAR_CARRIAGE_RETURN) {
      BOOLEAN Lock = Key->KeyPosition == EfiKeyCapsLock || Key->KeyPosition == EfiKeyNLck ||
                     Key->KeyPosition == EfiKeySLck;
      // Lock keys and records with neither scan code nor character are ignored quietly. Other keys
      // without text go on to HookKeyRejected; neither path redraws.
      if (Lock || (Key->ScanCode == SCAN_NULL && C == CHAR_NULL)) {
        return EFI_SUCCESS;
      }
    }
    HookKeyRejected();
    return EFI_SUCCESS;
  }
  }
  Base->Object.Methods->Draw(Box);
  return EFI_SUCCESS;
}

// One variable serves every run, so runs must not nest: the result of an inner loop would also end
// the outer one.
static UINT8 mEditRunResult = MSGBOX_NO_BUTTON;
static CONTROL_EVENT mEditRunEvent = {.Kind = CONTROL_EVENT_VALUE_CHANGED, .Size = 32, .Data = {}};

static EFI_STATUS EFIAPI PopupEditRunDone(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Container;
  (VOID) Object;
  // Turns the report into the run's result: an event record means a text was accepted, null means
  // cancel.
  mEditRunResult = Data != nullptr ? 0 : 1;
  return EFI_SUCCESS;
}

UINT8 PopupEditRun(POPUP_EDIT *Box) {
  BOOLEAN Made = FALSE;
  if (Box == nullptr || EFI_ERROR(DlgAcquireActionSource(&Made))) {
    return 1;
  }
  OBJECT_METHODS *Methods = Box->Popup.Control.Object.Methods;
  // The event is passed as the cookie because PopupEditReport stays silent without one, and the
  // loop below would then never end.
  Methods->SetCallback(Box, nullptr, PopupEditRunDone, &mEditRunEvent);
  mEditRunResult = MSGBOX_NO_BUTTON;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST != nullptr ? gST->ConOut : nullptr;
  // Only PopupEditRunDone changes the result, called from within HandleAction.
  while (mEditRunResult == MSGBOX_NO_BUTTON) {
    gActionSource->Methods->Clear(gActionSource);
    Methods->Draw(Box);
    ScreenFlush();
    if (ConOut != nullptr) {
      ConOut->SetAttribute(ConOut, ControlAttribute(&Box->Popup.Control));
      // Read after Draw, which sets both cursor globals for the box just drawn.
      ConOut->SetCursorPosition(ConOut, gEditCursorColumn, gEditCursorRow);
      ConOut->EnableCursor(ConOut, TRUE);
    }
    // A failed wait is not a cancel: the loop clears the source, redraws and waits again.
    if (EFI_ERROR(gActionSource->Methods->GetAction(gActionSource))) {
      continue;
    }
    Methods->HandleAction(Box, gActionSource);
  }
  // The last action is cleared before the release, so a source that outlives this call does not
  // keep it.
  gActionSource->Methods->Clear(gActionSource);
  DlgReleaseActionSource(Made);
  return mEditRunResult;
}
