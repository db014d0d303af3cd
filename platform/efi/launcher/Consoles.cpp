/*
 * Publishes two static protocol tables on the system table's console handles. Key-code calls go
 * straight through to the Simple Text Input Ex instance found at installation, with its key data
 * repacked into the caller's record. Console control drives no hardware: it remembers a screen
 * mode and reports whether graphics output exists. The two installations share no state and can
 * run in either order.
 */
#include "platform/efi/launcher/Consoles.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/KeyCode.h"

namespace {

// Set by ConsolesInstallKeyCode before mKeyCode is published; the key-code functions use it
// without a null check, so that order must stay.
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *mTextInEx = nullptr;
EFI_CONSOLE_CONTROL_SCREEN_MODE mScreenMode = EfiConsoleControlScreenText;

EFI_STATUS EFIAPI KeyCodeReset(IN ORN_KEY_CODE_PROTOCOL *This, IN BOOLEAN ExtendedVerification) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return mTextInEx->Reset(mTextInEx, ExtendedVerification);
}

// A failed read, such as EFI_NOT_READY when no key is waiting, is passed on unchanged and leaves
// *Key untouched.
EFI_STATUS EFIAPI KeyCodeReadKey(IN ORN_KEY_CODE_PROTOCOL *This, OUT KEY_RECORD *Key) {
  if (This == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data = {};
  EFI_STATUS Status = mTextInEx->ReadKeyStrokeEx(mTextInEx, &Data);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Clears the whole record first, so the fields that are not filled below read as zero instead of
  // whatever the caller's buffer held.
  ZeroMem(Key, sizeof(*Key));
  Key->ScanCode = Data.Key.ScanCode;
  Key->UnicodeChar = Data.Key.UnicodeChar;
  Key->KeyShiftState = Data.KeyState.KeyShiftState;
  Key->KeyToggleState = Data.KeyState.KeyToggleState;
  // Simple Text Input Ex tells neither the key's position nor its PS/2 code.
  Key->KeyPositionValid = FALSE;
  Key->Ps2ScanCodeValid = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyCodeSetState(IN ORN_KEY_CODE_PROTOCOL *This,
                                  IN EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  if (This == nullptr || KeyToggleState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return mTextInEx->SetState(mTextInEx, KeyToggleState);
}

EFI_STATUS EFIAPI KeyCodeRegisterKeyNotify(IN ORN_KEY_CODE_PROTOCOL *This, IN KEY_RECORD *Key,
                                           IN ORN_KEY_CODE_NOTIFY_FUNCTION Notify,
                                           OUT VOID **NotifyHandle) {
  if (This == nullptr || Key == nullptr || Notify == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Simple Text Input Ex hands a notification only the key, so each whole-
  // record notification would need a thunk of its own; the driver registers
  // none through this protocol, and the stand-in offers none.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI KeyCodeUnregisterKeyNotify(IN ORN_KEY_CODE_PROTOCOL *This,
                                             IN VOID *NotifyHandle) {
  if (This == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_INVALID_PARAMETER; // no registration can exist
}

// The null entry is WaitForKey, which is known only once ConsolesInstallKeyCode has found the
// input protocol.
ORN_KEY_CODE_PROTOCOL mKeyCode = {
    KeyCodeReset,    KeyCodeReadKey,           nullptr,
    KeyCodeSetState, KeyCodeRegisterKeyNotify, KeyCodeUnregisterKeyNotify};

// Asks the firmware anew on each call, so the answer follows a graphics protocol that appears or
// goes away after installation.
BOOLEAN GraphicsPresent(VOID) {
  VOID *Gop = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &Gop));
}

EFI_STATUS EFIAPI ConsoleGetMode(IN EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                 OUT EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                 OUT BOOLEAN *GopUgaExists OPTIONAL,
                                 OUT BOOLEAN *StdInLocked OPTIONAL) {
  if (This == nullptr || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = mScreenMode;
  if (GopUgaExists != nullptr) {
    *GopUgaExists = GraphicsPresent();
  }
  if (StdInLocked != nullptr) {
    *StdInLocked = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleSetMode(IN EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                 IN EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Compared as unsigned, a negative mode would come out huge and fail the same test as one past
  // the last mode. Graphics is refused while there is no graphics output, and mScreenMode then
  // keeps its old value.
  if ((UINTN)Mode >= (UINTN)EfiConsoleControlScreenMaxValue ||
      (Mode == EfiConsoleControlScreenGraphics && !GraphicsPresent())) {
    return EFI_UNSUPPORTED;
  }
  // OVMF's consoles draw text on the graphics screen in either mode; only
  // the mode the driver asked for is kept.
  mScreenMode = Mode;
  return EFI_SUCCESS;
}

// Locking is refused even for valid arguments, which is why ConsoleGetMode can report StdInLocked
// as FALSE without keeping any state.
EFI_STATUS EFIAPI ConsoleLockStdIn(IN EFI_CONSOLE_CONTROL_PROTOCOL *This, IN CHAR16 *Password) {
  if (This == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_CONSOLE_CONTROL_PROTOCOL mConsoleControl = {ConsoleGetMode, ConsoleSetMode, ConsoleLockStdIn};

} // namespace

EFI_STATUS ConsolesInstallKeyCode(VOID) {
  if (gST->ConsoleInHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, &Interface);
  // HandleProtocol answers EFI_UNSUPPORTED when the handle lacks the protocol; the caller sees
  // that as EFI_NOT_FOUND, the same as having no console input.
  if (EFI_ERROR(Status)) {
    return Status == EFI_UNSUPPORTED ? EFI_NOT_FOUND : Status;
  }
  mTextInEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(Interface);
  // Callers wait on the firmware's own event. It is copied before the installation below, since
  // the table can be used as soon as it is published.
  mKeyCode.WaitForKey = mTextInEx->WaitForKeyEx;
  EFI_HANDLE Handle = gST->ConsoleInHandle;
  Status = gBS->InstallProtocolInterface(&Handle, &gOrnKeyCodeProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &mKeyCode);
  // The second installation is skipped when input and output share one handle, because a handle
  // cannot carry the same protocol GUID twice. Status is then the result of the first
  // installation.
  if (EFI_ERROR(Status) || gST->ConsoleOutHandle == nullptr ||
      gST->ConsoleOutHandle == gST->ConsoleInHandle) {
    return Status;
  }
  Handle = gST->ConsoleOutHandle;
  return gBS->InstallProtocolInterface(&Handle, &gOrnKeyCodeProtocolGuid, EFI_NATIVE_INTERFACE,
                                       &mKeyCode);
}

EFI_STATUS ConsolesInstallConsoleControl(VOID) {
  if (gST->ConsoleOutHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  // InstallProtocolInterface takes the handle by address and would create a new one for a null
  // value, hence the check above and the local copy, which keeps the system table's field out of
  // its reach.
  EFI_HANDLE Handle = gST->ConsoleOutHandle;
  return gBS->InstallProtocolInterface(&Handle, &gEfiConsoleControlProtocolGuid,
                                       EFI_NATIVE_INTERFACE, &mConsoleControl);
}
