/** @file
  POST hot keys, the key poll and the POST services protocol.

  The keyboard is read at POST in one place, PostCheckHotkeys (the default
  of HOOK_CHECK_POST_KEYS). It only turns keys into requests that the POST
  handshake acts on: DEL, F2 or '.' request setup, F8 the boot menu, a
  Key#### binding boots its option, a key a platform checker accepts runs
  that checker's boot flow, and Tab replaces the logo by the POST text view.
  The check runs from the handshake's loops, from a periodic 0.5-second
  timer started when the POST screen comes up, and through
  ORN_POST_SERVICES_PROTOCOL.
**/
#pragma once

#include "boot/post/BootFlow.h"
#include "engine/ui/KeyRecord.h"
#include "platform/uefi/Protocol/PostServices.h"
#include "platform/uefi/Uefi.h"

/// The POST key poll's period: 0.5 s in 100 ns units.
#define POST_KEY_POLL_PERIOD 5000000

/**
  A platform hot-key checker.

  @param[out] Callback  Set when the key is accepted: what boot flow 0x1005 runs.

  @return TRUE when the checker takes the key.
**/
typedef BOOLEAN(EFIAPI *POST_HOTKEY_CHECKER)(IN UINT16 ScanCode, IN CHAR16 UnicodeChar,
                                             IN UINT32 ShiftState,
                                             OUT BOOT_FLOW_CALLBACK *Callback);

/// The platform's hot-key checkers, NULL-terminated. This system registers none.
extern POST_HOTKEY_CHECKER *gHotkeyCheckers;
/// The F8 message has been printed (once per boot).
extern BOOLEAN gBootMenuMessageShown;
/// The password policy record another driver publishes, or NULL (located at engine start).
extern VOID *gPasswordPolicy;
/// The static interface installed under ORN_POST_SERVICES_PROTOCOL.
extern ORN_POST_SERVICES_PROTOCOL gPostServices;

/**
  Row of HOOK_ENGINE_STARTED: installs the POST services protocol on a new
  handle and locates the password policy record.

  @retval EFI_SUCCESS  Installed, and the policy record was found.
  @return The install's failure; else the policy locate's failure
          (EFI_NOT_FOUND when no driver publishes it).
**/
EFI_STATUS EFIAPI PostSvcInstall(VOID);

/**
  The default and first row of HOOK_CHECK_POST_KEYS: reads the first key
  typed since the last check, throws away the keys typed behind it, and
  turns it into a request. Reads nothing while setup or a boot flow is
  requested already.

  @retval EFI_SUCCESS    A request is pending already, or there is no ConIn.
  @retval EFI_NOT_READY  The keyboard is empty (or reports a state change only).
  @return The key-code protocol's locate failure (nothing changed), or its
          read failure.
**/
EFI_STATUS EFIAPI PostCheckHotkeys(IN EFI_EVENT Event, IN VOID *Context);

/**
  Row of HOOK_CHECK_POST_KEYS: another driver's key check
  (ORN_POST_KEY_HOOK_PROTOCOL, second operation).

  @return The locate's failure, or the driver's status.
**/
EFI_STATUS EFIAPI PostCheckExtraKeys(IN EFI_EVENT Event, IN VOID *Context);

/**
  The default and first row of HOOK_BEFORE_EFI_BOOT: cancels and closes the
  boot-delay timer when one is held.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI PostCancelTimer(VOID);

/**
  Offers a key to every platform hot-key checker in order; the first that
  takes it with a callback has that callback stored in the 0x1005 row of
  gBootFlowTable.

  @return TRUE when a checker took the key; FALSE without checkers.
**/
BOOLEAN PostMatchHotkeyList(IN const KEY_RECORD *Key);

/**
  Starts the 0.5-second key poll (once: a running poll is kept) and signals
  it at once, so that the first check does not wait half a second.

  @retval EFI_SUCCESS  The poll runs.
  @return CreateEvent's or SetTimer's failure (no timer is left then).
**/
EFI_STATUS PostStartKeyPollTimer(VOID);

/**
  POST services operation StopKeyPoll: closes the key poll.

  @retval EFI_SUCCESS  Always, also when the poll did not run.
**/
EFI_STATUS EFIAPI PostStopKeyPoll(VOID);

/**
  POST services operation PollHotkeys: runs HOOK_CHECK_POST_KEYS once.

  @param[out] EnterSetup  1 when setup is requested, else 0.
  @param[out] BootFlow    The pending boot flow, 0 when none.

  @retval EFI_SUCCESS            Setup or a boot flow is requested.
  @retval EFI_NOT_READY          Neither.
  @retval EFI_INVALID_PARAMETER  An output is NULL.
**/
EFI_STATUS EFIAPI PostPollHotkeys(OUT UINT8 *EnterSetup, OUT UINT32 *BootFlow);

/**
  POST services operation FreezeDisks: freezes the security state of every disk.

  @retval EFI_SUCCESS  The disks were frozen (or there are none).
**/
EFI_STATUS EFIAPI PostFreezeDisks(VOID);
