/** @file
  The submenu control: a reference to another page, drawn with its marker
  in the two columns left of the control, and the registration of the
  browser's control classes.
**/
#include "engine/expr/Callbacks.h"
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"

// Draws and runs the entry that leads to another page, and registers the method tables and event
// handlers of the browser's control types. Selecting a focused entry reports its target page
// through the control's event record, asks the driver where the question is interactive, and then
// runs the special action. A refusal by the driver reports the current page again, which takes the
// change back. Drawing and measuring both put the marker before the prompt. Ticks just run a
// countdown kept in the control.
OBJECT_METHODS gSubmenuControlMethods = {
    .Create = SubmenuCtlCreate,
    .Destroy = ControlDestroyNoBuffer,
    .Initialise = SubmenuCtlInitialise,
    .Draw = SubmenuCtlDraw,
    .HandleAction = SubmenuCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = SubmenuCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// The interval sits in a bit field of the flags; 0 turns refreshing off.
UINT8 BrowserRefreshInterval(const CONTROL *Control) {
  return (UINT8)((Control->Info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

// Returns TRUE once per interval and reloads the caller's counter. With an interval of 2, a
// counter at 2 gives FALSE and then TRUE. A counter that is already 0 is due at once and does not
// wrap.
BOOLEAN BrowserRefreshTickDue(const CONTROL *Control, UINT8 *Countdown) {
  UINT8 Refresh = BrowserRefreshInterval(Control);
  if (Refresh == 0) {
    return FALSE;
  }
  if (*Countdown > 0) {
    (*Countdown)--;
  }
  if (*Countdown != 0) {
    return FALSE;
  }
  *Countdown = Refresh;
  return TRUE;
}

/// A copy of Text cut to Cells, ending in "..." when it was cut; NULL when out of memory.
CHAR16 *BrowserFitText(const CHAR16 *Text, UINTN Cells) {
  UINTN Length = WideStrLen(Text);
  // Four extra characters leave room for the three dots and the terminator, whatever is cut.
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAllocZeroed((Length + 4) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return nullptr;
  }
  CopyMem(Copy, Text, Length * sizeof(CHAR16));
  if (ScreenTextCells(Copy) <= Cells) {
    return Copy;
  }
  // Ten cells keep up to seven cells of text and add three dots. Three cells give the dots alone,
  // and fewer give an empty string.
  UINTN Keep = Cells > 3 ? ScreenFitWidth(Copy, Cells - 3) : 0;
  Copy[Keep] = 0;
  WideStrAppend(Copy, Cells >= 3 ? u"..." : u"");
  return Copy;
}

EFI_STATUS EFIAPI SubmenuCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(SUBMENU_CONTROL), &gControlMethods,
                            &gSubmenuControlMethods);
}

// The base runs first, since the help id and the refresh interval are read from the opcode and
// flags it sets up.
EFI_STATUS EFIAPI SubmenuCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SUBMENU_CONTROL *Self = static_cast<SUBMENU_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  Self->RefreshCountdown = BrowserRefreshInterval(Base);
  Self->LabelWidth = gLabelWidth;
  Self->Style = 0;
  // SubmenuCtlHandleAction ignores selection without focus, so a new entry does nothing until it
  // is given the focus.
  Base->Focus = FALSE;
  Base->Background = UiColour(1);
  Base->Foreground = UiColour(2);
  // SubmenuCtlDraw builds its attribute from these backgrounds and the two value foregrounds, not
  // from the base pair set above.
  Self->SelectedBackground = UiColour(5);
  Self->SelectedForeground = UiColour(6);
  Self->NormalBackground = UiColour(7);
  Self->NormalForeground = UiColour(8);
  Self->ValueForegroundFocused = UiColour(10);
  Self->ValueForeground = UiColour(11);
  return EFI_SUCCESS;
}

/// "%c %s" of the marker and the prompt; NULL without a prompt.
static CHAR16 *SubmenuText(const CHAR16 *Prompt) {
  // Room for the marker, the space and the terminator, with one character to spare.
  UINTN Size = WideStrLen(Prompt) + 4;
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Size * sizeof(CHAR16)));
  if (Text != nullptr) {
    WideFormatN(Text, Size, u"%c %s", (UINTN)SUBMENU_MARKER, Prompt);
  }
  return Text;
}

EFI_STATUS EFIAPI SubmenuCtlDraw(IN VOID *Control) {
  SUBMENU_CONTROL *Self = static_cast<SUBMENU_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  UINT8 Foreground = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  UINT8 Code = ControlConditionCode(Base);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_UNSUPPORTED;
  }
  // A greyed entry that has the focus keeps the focus colour, so the user can still see where the
  // selection is.
  if (Code == CONDITION_GREYED && !Base->Focus) {
    Foreground = CONTROL_GRAYOUT_FOREGROUND;
  }
  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 Background = Base->Focus ? Self->SelectedBackground : Self->NormalBackground;
  // The column is unsigned, so columns 0 and 1 are held at 0 instead of wrapping round.
  UINT64 MarkerColumn = Base->Column >= 2 ? Base->Column - 2 : 0;
  if (Base->Height < 2) {
    // A one-row entry without focus that is not greyed takes this fixed colour; taller entries
    // keep ValueForeground.
    if (!Base->Focus && Code != CONDITION_GREYED) {
      Foreground = 0x01;
    }
    // The prompt is fitted before the marker is added, because the marker and its space lie
    // outside Width. At Column 5 the marker is in column 3 and the prompt starts in column 5.
    CHAR16 *Fitted = BrowserFitText(Prompt, Base->Width);
    CHAR16 *Text = Fitted != nullptr ? SubmenuText(Fitted) : nullptr;
    if (Text != nullptr) {
      ScreenDrawString(MarkerColumn, Base->Row, Text, (UINT8)(Foreground | Background));
    }
    FreeAndNull(&Text);
    FreeAndNull(&Fitted);
  } else {
    // The block holds the prompt alone, so its further lines start at Column too. The marker is
    // drawn separately, on the first row.
    ScreenDrawTextBlock(Base->Column, Base->Row, Base->Width, Base->Height, Prompt,
                        (UINT8)(Foreground | Background));
    CHAR16 Marker[2] = {SUBMENU_MARKER, 0};
    ScreenDrawString(MarkerColumn, Base->Row, Marker, (UINT8)(Foreground | Background));
  }
  FreeAndNull(&Prompt);
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + (Base->Height > 1 ? Base->Height - 1 : 0));
  return Code == CONDITION_GREYED ? (EFI_STATUS)CONDITION_GREYED : EFI_SUCCESS;
}

/// TRUE when the click lies inside the control's rectangle.
static BOOLEAN ClickInside(const CONTROL *Base, const CLICK_RECORD *Click) {
  // A height of 0 counts as one row, matching the one-row drawing used for heights below 2.
  UINT32 Height = Base->Height == 0 ? 1 : Base->Height;
  return Click->Column >= Base->Column && Click->Column < (UINT32)Base->Column + Base->Width &&
         Click->Row >= Base->Row && Click->Row < (UINT32)Base->Row + Height;
}

/// A select key, or a click mapped to select (inside the control when Inside).
BOOLEAN BrowserIsSelect(const CONTROL *Base, ACTION *Action, BOOLEAN Inside) {
  // A key decides alone; the click is looked at just when the action holds no key.
  KEY_RECORD *Key = ActionKey(Action);
  if (Key != nullptr) {
    return HookMapKey(Key) == UI_KEY_SELECT;
  }
  CLICK_RECORD *Click = ActionClick(Action);
  if (Click == nullptr || HookMapClick(Click) != UI_KEY_SELECT) {
    return FALSE;
  }
  return !Inside || ClickInside(Base, Click);
}

/// Reports PageIndex through the control's event record and callback.
static VOID SubmenuReport(CONTROL *Base, UINT16 PageIndex) {
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // The record is optional, but the callback is notified either way.
  if (Event != nullptr) {
    Event->Data.PageIndex = PageIndex;
  }
  ControlNotify(Base, Event);
}

// Returns EFI_SUCCESS once a selection was taken, even when the driver refused it. A tick succeeds
// when the refresh is due.
EFI_STATUS EFIAPI SubmenuCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  SUBMENU_CONTROL *Self = static_cast<SUBMENU_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Action != nullptr && Action->Kind == ACTION_TICK) {
    return BrowserRefreshTickDue(Base, &Self->RefreshCountdown) ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (!Base->Focus || !BrowserIsSelect(Base, Action, TRUE)) {
    return EFI_UNSUPPORTED;
  }
  // A greyed entry can hold the focus, so the condition is checked again before anything is
  // reported.
  if (ControlConditionCode(Base) != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  if (Base->Object.Callback != nullptr) {
    CallbackKeepOldValue(nullptr);
    // The target is reported before the driver is asked, which is why a refusal needs a second
    // report.
    SubmenuReport(Base, Base->Info.TargetPageIndex);
  }
  if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    EFI_STATUS Status = ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, 1);
    // EFI_UNSUPPORTED is no refusal, so the selection goes on.
    if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
      // The driver refused the change of page: stay where we are.
      if (Base->Object.Callback != nullptr) {
        SubmenuReport(Base, Base->Info.PageIndex);
      }
      return EFI_SUCCESS;
    }
    // The callback may have changed the page. If the question can no longer be found there, the
    // selection ends before the special action.
    if (gApplication != nullptr &&
        PageFindControl(Base, Base->Info.ControlType, Base->Info.HiiHandle,
                        Base->Info.QuestionId) == nullptr) {
      return EFI_SUCCESS;
    }
  }
  // The selection stands whether or not an action ran; the status is only
  // the action's own account of itself.
  EFI_STATUS (*Run)(const CONTROL_INFO *) = EngineBootServices()->RunSpecialAction;
  if (Run != nullptr) {
    (VOID) Run(&Base->Info);
  }
  return EFI_SUCCESS;
}

// Wraps the marker and prompt as one string, unlike the drawing, within the frame width less the
// margin. The answer is at least one row, also when the prompt is missing or the width is used up.
EFI_STATUS EFIAPI SubmenuCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  SUBMENU_CONTROL *Self = static_cast<SUBMENU_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *Base = &Self->Control;
  *Rows = 1;
  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  if (Prompt == nullptr) {
    return EFI_SUCCESS;
  }
  INTN Width =
      Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Width : (INTN)Base->Width;
  Width -= (INTN)gFrameMargin;
  CHAR16 *Text = SubmenuText(Prompt);
  if (Text != nullptr && Width > 0) {
    UINT16 Lines = 0;
    CHAR16 *Wrapped = ScreenWrapText(Text, (UINT64)Width, &Lines);
    FreeAndNull(&Wrapped);
    *Rows = Lines == 0 ? 1 : Lines;
  }
  FreeAndNull(&Text);
  FreeAndNull(&Prompt);
  return EFI_SUCCESS;
}

// Tab bars and submenus bring both methods and a handler, while text, action and reset controls
// bring methods alone. The value types pass just a handler, shared by all of them except the
// password, which has its own.
VOID BrowserControlsRegister(VOID) {
  ControlTypeRegister(CONTROL_TYPE_TAB_BAR, &gTabBarControlMethods, FrameOnTabChange);
  ControlTypeRegister(CONTROL_TYPE_SUBMENU, &gSubmenuControlMethods, FrameOnSubmenu);
  ControlTypeRegister(CONTROL_TYPE_TEXT, &gTextControlMethods, nullptr);
  ControlTypeRegister(CONTROL_TYPE_ACTION, &gActionControlMethods, nullptr);
  ControlTypeRegister(CONTROL_TYPE_RESET, &gResetControlMethods, nullptr);
  ControlTypeRegister(CONTROL_TYPE_STRING, nullptr, FrameOnValueChange);
  ControlTypeRegister(CONTROL_TYPE_ONE_OF, nullptr, FrameOnValueChange);
  ControlTypeRegister(CONTROL_TYPE_CHECKBOX, nullptr, FrameOnValueChange);
  ControlTypeRegister(CONTROL_TYPE_NUMERIC, nullptr, FrameOnValueChange);
  ControlTypeRegister(CONTROL_TYPE_ORDERED_LIST, nullptr, FrameOnValueChange);
  ControlTypeRegister(CONTROL_TYPE_PASSWORD, nullptr, FrameOnPasswordChange);
}
