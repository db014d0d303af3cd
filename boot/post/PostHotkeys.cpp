/*
 * Turns POST keystrokes into requests held in shared globals, chiefly gEnterSetup and
 * gPendingBootFlow, which the handshake later consumes. A poll, whether from the periodic timer, a
 * handshake loop or the protocol, goes through HookCheckPostKeys; PostCheckHotkeys then reads one
 * key and HandleKey tests it against fixed keys, Key#### bindings and platform checkers, in that
 * order. Once a request is pending, further polls leave the keyboard alone. The rest starts and
 * stops the poll timer and publishes the services protocol for other drivers.
 */
#include "boot/post/PostHotkeys.h"

#include "boot/post/BootFlow.h"
#include "boot/BootHooks.h"
#include "boot/bootmgr/BootLaunch.h"
#include "boot/security/HddSecurity.h"
#include "boot/post/PostDialogScreen.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/ui/KeyCode.h"
#include "engine/ui/KeyMap.h"
#include "engine/ui/TextScreen.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PasswordPolicy.h"
#include "platform/uefi/Protocol/PostKeyHook.h"
#include "resources/OrnSetupStrings.h"

POST_HOTKEY_CHECKER *gHotkeyCheckers = nullptr;
BOOLEAN gBootMenuMessageShown = FALSE;
VOID *gPasswordPolicy = nullptr;
// The initializer is positional, so these entries must stay in the order of the protocol's
// members.
ORN_POST_SERVICES_PROTOCOL gPostServices = {PostPollHotkeys, PostStopKeyPoll, PostFreezeDisks};

namespace {

// A key that carries a character is judged by that character: '.' counts with a null scan code,
// while DEL and F2 count only without a character.
BOOLEAN IsSetupKey(const KEY_RECORD *Key) {
  if (Key->UnicodeChar == CHAR_NULL) {
    return Key->ScanCode == SCAN_DELETE || Key->ScanCode == SCAN_F2;
  }
  return Key->UnicodeChar == u'.' && Key->ScanCode == SCAN_NULL;
}

VOID ShowBootMenuMessage(VOID) {
  // The menu follows on the text screen: the message already goes there.
  GfxShowTextScreen();
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, STR_ENTERING_BOOT_MENU, nullptr);
  if (Text != nullptr) {
    PostMgrPrintMessage(Text);
    FreeAndNull(&Text);
  }
  // Set even when the string could not be fetched, so a later F8 does not try again.
  gBootMenuMessageShown = TRUE;
}

/// Tab on the logo: the logo gives way to the POST text view for good.
VOID DismissLogo(VOID) {
  // With the flag cleared, a second Tab no longer matches in HandleKey and the screen is not wiped
  // again.
  gLogoShown = FALSE;
  GfxClearScreen();
  BgrtUpdateStatus();
  HookLogoDismissed();
  GfxShowPostScreen();
  PostDebugMessage("orn-setup: logo dismissed\n");
}

/**
  The Key#### binding a key fires: same character and scan code, and the
  key's shift state satisfies the binding's.
**/
BOOLEAN MatchBootHotkey(const KEY_RECORD *Key, UINT16 *Option) {
  // The first matching binding wins when two are alike. Without a match, or without a table,
  // Option keeps its old value.
  for (UINTN I = 0; gBootHotkeys != nullptr && I < gBootHotkeyCount; I++) {
    const BOOT_HOTKEY *Hotkey = &gBootHotkeys[I];
    if (Hotkey->UnicodeChar == Key->UnicodeChar && Hotkey->ScanCode == Key->ScanCode &&
        KeyMatchShiftState(Key->KeyShiftState, Hotkey->ShiftState)) {
      *Option = Hotkey->OptionNumber;
      return TRUE;
    }
  }
  return FALSE;
}

VOID SetCheckerFlowCallback(BOOT_FLOW_CALLBACK Callback) {
  // The walk has no count to stop it, so the table must keep its BOOT_FLOW_TABLE_END row last.
  for (BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
    if (Row->Flow == BOOT_FLOW_HOTKEY_CHECKER) {
      Row->Callback = Callback;
      return;
    }
  }
}

/// Turns one key into a request; the first rule that matches takes the key.
VOID HandleKey(const KEY_RECORD *Key) {
  // Tested before the bindings, so a Key#### binding on plain F2 cannot take the setup key away.
  if (IsSetupKey(Key) && KeyMatchShiftState(Key->KeyShiftState, 0)) {
    gEnterSetup = TRUE;
    return;
  }
  if (Key->UnicodeChar == CHAR_NULL && Key->ScanCode == SCAN_F8 &&
      KeyMatchShiftState(Key->KeyShiftState, 0)) {
    if (!gBootMenuMessageShown) {
      ShowBootMenuMessage();
    }
    gPendingBootFlow = BOOT_FLOW_BOOT_MENU;
    return;
  }
  UINT16 Option = 0;
  if (MatchBootHotkey(Key, &Option)) {
    gPendingBootFlow = BOOT_FLOW_HOTKEY_OPTION;
    // The flow number alone does not say which option to boot, so the binding's option number is
    // kept beside it.
    gHotkeyOption = Option;
    return;
  }
  if (PostMatchHotkeyList(Key)) {
    gPendingBootFlow = BOOT_FLOW_HOTKEY_CHECKER;
    return;
  }
  // Tab leaves no request behind, so the loop in PostCheckHotkeys goes round and reads again.
  if (Key->UnicodeChar == CHAR_TAB && Key->ScanCode == SCAN_NULL && gLogoShown) {
    DismissLogo();
  }
}

BOOLEAN RequestPending(VOID) {
  return gEnterSetup || gPendingBootFlow != 0;
}

} // namespace

BOOLEAN PostMatchHotkeyList(IN const KEY_RECORD *Key) {
  if (Key == nullptr || gHotkeyCheckers == nullptr) {
    return FALSE;
  }
  for (POST_HOTKEY_CHECKER *Checker = gHotkeyCheckers; *Checker != nullptr; Checker++) {
    BOOT_FLOW_CALLBACK Callback = nullptr;
    // A checker that accepts the key but supplies no callback is passed over, and the next one is
    // asked.
    if ((*Checker)(Key->ScanCode, Key->UnicodeChar, Key->KeyShiftState, &Callback) &&
        Callback != nullptr) {
      // The callback must be in the table before TRUE is returned, because the caller then
      // requests the flow that runs it.
      SetCheckerFlowCallback(Callback);
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI PostCheckHotkeys(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  ORN_KEY_CODE_PROTOCOL *KeyCode = nullptr;
  EFI_STATUS Status = KeyCodeLocate(&KeyCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gST->ConIn == nullptr) {
    return EFI_SUCCESS;
  }
  // A request stays until the handshake consumes it; keys typed meanwhile stay
  // in the keyboard for whoever reads next (setup, the boot menu).
  while (!RequestPending()) {
    KEY_RECORD Key = {};
    Status = KeyCode->ReadKey(KeyCode, &Key);
    // A record with only a shift-state change is treated like an empty keyboard, which ends the
    // loop instead of reaching HandleKey.
    if (!EFI_ERROR(Status) && KeyRecordIsStateOnly(&Key)) {
      Status = EFI_NOT_READY;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Only the first key of a burst counts: DEL and F8 typed together must not
    // become two requests.
    KeyCodeDrainKeys(KeyCode);
    HandleKey(&Key);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostCheckExtraKeys(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  ORN_POST_KEY_HOOK_PROTOCOL *Hook = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnPostKeyHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hook));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Hook->CheckKeys(Hook, 0);
}

EFI_STATUS EFIAPI PostCancelTimer(VOID) {
  EventCancelAndClose(&gBootDelayTimer);
  return EFI_SUCCESS;
}

EFI_STATUS PostStartKeyPollTimer(VOID) {
  if (gKeyPollTimer != nullptr) {
    return EFI_SUCCESS;
  }
  // The event stays in a local until the timer is set, so a non-null gKeyPollTimer stands for a
  // started poll and a failure leaves the global null.
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                       HookCheckPostKeys, nullptr, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->SetTimer(Timer, TimerPeriodic, POST_KEY_POLL_PERIOD);
  if (EFI_ERROR(Status)) {
    EventClose(&Timer);
    return Status;
  }
  gKeyPollTimer = Timer;
  // The first poll at once; a timer that has just been set cannot refuse the signal.
  gBS->SignalEvent(Timer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostStopKeyPoll(VOID) {
  if (gKeyPollTimer != nullptr) {
    EFI_EVENT Timer = gKeyPollTimer;
    // Clearing the global lets PostStartKeyPollTimer create a new timer later.
    gKeyPollTimer = nullptr;
    EventClose(&Timer);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostPollHotkeys(OUT UINT8 *EnterSetup, OUT UINT32 *BootFlow) {
  if (EnterSetup == nullptr || BootFlow == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Running the hook rather than PostCheckHotkeys lets its other rows see the keyboard too.
  HookCheckPostKeys(nullptr, nullptr);
  *EnterSetup = gEnterSetup ? 1 : 0;
  *BootFlow = gPendingBootFlow;
  // Reporting does not consume the request: after F8 the caller gets 0, BOOT_FLOW_BOOT_MENU and
  // EFI_SUCCESS, and the same again until the handshake clears it. With EFI_NOT_READY both outputs
  // are 0.
  return RequestPending() ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI PostFreezeDisks(VOID) {
  HddFreezeAllDisks();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostSvcInstall(VOID) {
  EFI_HANDLE Handle = nullptr;
  // The firmware keeps the pointer, not a copy, so the interface must have static storage.
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gOrnPostServicesProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &gPostServices);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A failure here does not undo the install; the services protocol stays published.
  return gBS->LocateProtocol(&gOrnPasswordPolicyProtocolGuid, nullptr, &gPasswordPolicy);
}
