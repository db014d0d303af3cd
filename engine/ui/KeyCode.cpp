/** @file
  Key reads through the firmware's key-code protocol.
**/
#include "engine/ui/KeyCode.h"

#include "engine/ui/TextScreenTimer.h"
#include "platform/Memory.h"

// Polls, waits for and drains keys from the console-input handle, reporting a record that carries
// only a shift or toggle change as EFI_NOT_READY. Both readers look the protocol up first, so a
// missing protocol ends the call before any key is consumed. Nothing is kept between calls: the
// plain read leaves later keys pending, while the dialog read drains them.
EFI_STATUS KeyCodeLocate(ORN_KEY_CODE_PROTOCOL **KeyCode) {
  if (KeyCode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *KeyCode = nullptr;
  if (gST == nullptr || gBS == nullptr || gST->ConsoleInHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(gST->ConsoleInHandle, &gOrnKeyCodeProtocolGuid, &Interface);
  // Success without an interface becomes a failure, so callers may test the status alone before
  // using the pointer.
  if (!EFI_ERROR(Status) && Interface == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    *KeyCode = static_cast<ORN_KEY_CODE_PROTOCOL *>(Interface);
  }
  return Status;
}

BOOLEAN KeyRecordIsStateOnly(const KEY_RECORD *Key) {
  return Key != nullptr && (Key->KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 &&
         Key->ScanCode == SCAN_NULL && Key->UnicodeChar == CHAR_NULL;
}

EFI_STATUS KeyCodeReadKey(KEY_RECORD *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ORN_KEY_CODE_PROTOCOL *KeyCode = nullptr;
  EFI_STATUS Status = KeyCodeLocate(&KeyCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ZeroMem(Key, sizeof(*Key));
  Status = KeyCode->ReadKey(KeyCode, Key);
  if (!EFI_ERROR(Status) && KeyRecordIsStateOnly(Key)) {
    Status = EFI_NOT_READY;
  }
  return Status;
}

UINTN KeyCodeDrainKeys(ORN_KEY_CODE_PROTOCOL *KeyCode) {
  if (KeyCode == nullptr) {
    return 0;
  }
  UINTN Discarded = 0;
  // The state-only record that ends the loop is consumed but not counted: three keys, then a shift
  // change, give 3.
  for (UINTN Read = 0; Read < KEY_DRAIN_LIMIT; Read++) {
    KEY_RECORD Extra = {};
    if (EFI_ERROR(KeyCode->ReadKey(KeyCode, &Extra)) || KeyRecordIsStateOnly(&Extra)) {
      break;
    }
    Discarded++;
  }
  return Discarded;
}

EFI_STATUS DlgReadKey(KEY_RECORD *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ORN_KEY_CODE_PROTOCOL *KeyCode = nullptr;
  EFI_STATUS Status = KeyCodeLocate(&KeyCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ZeroMem(Key, sizeof(*Key));
  // A key already there needs no wait.
  Status = KeyCode->ReadKey(KeyCode, Key);
  // Any failed first read leads to the wait; a state-only record counts as a successful read, so
  // it skips the wait and ends in EFI_NOT_READY.
  if (EFI_ERROR(Status)) {
    EFI_EVENT Timer = nullptr;
    Status =
        EventStartTimer(&Timer, nullptr, nullptr, TimerRelative, KEY_WAIT_DIALOG, TPL_CALLBACK);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The order matters: index 1 is taken below as the timeout.
    EFI_EVENT Events[2] = {KeyCode->WaitForKey, Timer};
    UINTN Signalled = 0;
    Status = gBS->WaitForEvent(2, Events, &Signalled);
    // Closed before the status is checked, so every path out releases the timer.
    EventClose(&Timer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Signalled == 1) {
      return EFI_NOT_READY;
    }
    ZeroMem(Key, sizeof(*Key));
    Status = KeyCode->ReadKey(KeyCode, Key);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (KeyRecordIsStateOnly(Key)) {
    return EFI_NOT_READY;
  }
  // Keys typed ahead of the one read (a held-down key repeating, keys hit
  // while the dialog was busy) are not delivered.
  KeyCodeDrainKeys(KeyCode);
  return EFI_SUCCESS;
}
