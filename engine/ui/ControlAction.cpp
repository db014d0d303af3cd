/** @file
  The action control (routes its question's configuration and tells the
  owning driver) and the reset button (loads a default store into the
  controls of its page).
**/
#include "engine/expr/Callbacks.h"
#include "engine/ifr/IfrFields.h"
#include "engine/ifr/Ifr.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

// Implements two button-like controls that share their colours and one-line drawing but differ in
// what a select does. The action control routes its question's configuration and then runs the
// driver's callback if the question is interactive; it also reacts to ticks when it has a refresh
// interval. The reset button checks its opcode and loads the default store named there into its
// own page. Both initialise the base control first and pass its error on.
BOOLEAN gResetOnExit = FALSE;

OBJECT_METHODS gActionControlMethods = {
    .Create = ActionCtlCreate,
    .Destroy = ControlDestroyFreeBuffer,
    .Initialise = ActionCtlInitialise,
    .Draw = ActionCtlDraw,
    .HandleAction = ActionCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = ControlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

OBJECT_METHODS gResetControlMethods = {
    .Create = ResetCtlCreate,
    .Destroy = ControlDestroyFreeBuffer,
    .Initialise = ResetCtlInitialise,
    .Draw = ResetCtlDraw,
    .HandleAction = ResetCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = ControlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

/// Help id (an existing one stays) and the selected and normal pairs.
static VOID ButtonColours(CONTROL *Base, UINT8 *SelectedForeground, UINT8 *SelectedBackground) {
  if (Base->Info.HelpStringId == 0) {
    Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  }
  *SelectedBackground = UiColour(5);
  *SelectedForeground = UiColour(6);
  Base->Background = UiColour(7);
  Base->Foreground = UiColour(8);
}

static EFI_STATUS DrawButton(CONTROL *Base, UINT8 SelectedForeground, UINT8 SelectedBackground) {
  // The prompt is fetched anew for each draw and freed here. It may be null, which
  // ControlDrawOneLine replaces by a blank. The greyed-out status passes through to the caller
  // unchanged.
  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  EFI_STATUS Status = ControlDrawOneLine(Base, Prompt, SelectedForeground, SelectedBackground);
  FreeAndNull(&Prompt);
  return Status;
}

EFI_STATUS EFIAPI ActionCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(ACTION_CONTROL), &gControlMethods,
                            &gActionControlMethods);
}

EFI_STATUS EFIAPI ActionCtlInitialise(IN VOID *Control, IN VOID *Info) {
  // The base goes first: the steps after it read the control's Info and set its colours and help
  // id.
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ACTION_CONTROL *Self = static_cast<ACTION_CONTROL *>(Control);
  ButtonColours(&Self->Control, &Self->SelectedForeground, &Self->SelectedBackground);
  // The countdown starts at a full interval, so the first refresh comes after that many ticks and
  // not at once.
  Self->RefreshCountdown = BrowserRefreshInterval(&Self->Control);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ActionCtlDraw(IN VOID *Control) {
  ACTION_CONTROL *Self = static_cast<ACTION_CONTROL *>(Control);
  return DrawButton(&Self->Control, Self->SelectedForeground, Self->SelectedBackground);
}

EFI_STATUS EFIAPI ActionCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  ACTION_CONTROL *Self = static_cast<ACTION_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  // Ticks are dealt with before the select test. EFI_UNSUPPORTED means the interval is still
  // running or the control does not refresh.
  if (Action != nullptr && Action->Kind == ACTION_TICK) {
    if (!BrowserRefreshTickDue(Base, &Self->RefreshCountdown)) {
      return EFI_UNSUPPORTED;
    }
    const UINT8 *Condition = reinterpret_cast<const UINT8 *>((UINTN)Base->Info.Condition);
    // Both conditions must hold for the callback to run on a refresh. Otherwise a due tick counts
    // as handled and nothing is called.
    if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
        IfrGetSuppressIfValue(Condition, ControlOpcode(Base)) == 11) {
      return RefRunCallback(&Base->Info, Base->Info.QuestionId);
    }
    return EFI_SUCCESS;
  }
  // TRUE restricts a click to the control's own rectangle, whereas the reset button passes FALSE.
  if (!BrowserIsSelect(Base, Action, TRUE)) {
    return EFI_UNSUPPORTED;
  }
  // The flag is raised by the select itself, ahead of the routing and the callback, so it does not
  // depend on how they end. It is never lowered here.
  if ((Base->Info.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetOnExit = TRUE;
  }
  // Configuration is routed for interactive and plain questions alike, and before the callback, so
  // the driver is told after the routing has been tried.
  ActionRouteQuestionConfig(&Base->Info);
  if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    CallbackKeepOldValue(nullptr);
    ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, 1);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(RESET_CONTROL), &gControlMethods,
                            &gResetControlMethods);
}

EFI_STATUS EFIAPI ResetCtlInitialise(IN VOID *Control, IN VOID *Info) {
  // Unlike the action control there is no countdown to set, as this class has no refresh handling.
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RESET_CONTROL *Self = static_cast<RESET_CONTROL *>(Control);
  ButtonColours(&Self->Control, &Self->SelectedForeground, &Self->SelectedBackground);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetCtlDraw(IN VOID *Control) {
  RESET_CONTROL *Self = static_cast<RESET_CONTROL *>(Control);
  return DrawButton(&Self->Control, Self->SelectedForeground, Self->SelectedBackground);
}

EFI_STATUS EFIAPI ResetCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  RESET_CONTROL *Self = static_cast<RESET_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  const UINT8 *Opcode = ControlOpcode(Base);
  // The opcode's kind and length are tested before DefaultId is read; a shorter opcode would make
  // that read run past its end. The select test comes last, so a control with the wrong opcode
  // refuses all input.
  if (Opcode == nullptr || IfrOpCode(Opcode) != EFI_IFR_RESET_BUTTON_OP ||
      IfrOpLength(Opcode) < sizeof(EFI_IFR_RESET_BUTTON) || !BrowserIsSelect(Base, Action, FALSE)) {
    return EFI_UNSUPPORTED;
  }
  // DefaultId selects the store; in the UEFI numbering 0 is the standard defaults and 1 the
  // manufacturing defaults. PageIndex keeps the load to the page this button stands on.
  UINT16 DefaultId = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_RESET_BUTTON, DefaultId));
  return PageLoadDefaultsById(Base->Info.PageIndex, DefaultId);
}
