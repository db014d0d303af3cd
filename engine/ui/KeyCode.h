/** @file
  The engine's reads through the firmware's key-code protocol
  (ORN_KEY_CODE_PROTOCOL) on the console-input handle: the text dialogs,
  the POST key check and the password reader all read keys this way.

  A record whose toggle state has EFI_KEY_STATE_EXPOSED set while scan code
  and character are both 0 reports only a change of the shift or toggle
  state; every read here treats it as no key.
**/
#pragma once

#include "engine/ui/KeyRecord.h"

/// Relative wait of a dialog read, in 100 ns units (50 ms).
#define KEY_WAIT_DIALOG 500000

/// Reads a drain makes at most: a keyboard that never runs dry must not hold
/// the engine.
#define KEY_DRAIN_LIMIT 64

/**
  The key-code protocol of the system table's console-input handle, taken
  afresh (HandleProtocol) on every call.

  @retval EFI_SUCCESS            *KeyCode is the interface.
  @retval EFI_INVALID_PARAMETER  KeyCode is NULL.
  @retval EFI_NOT_FOUND          No system table or no console-input handle.
  @return HandleProtocol's failure (EFI_UNSUPPORTED: the handle lacks it).
**/
EFI_STATUS KeyCodeLocate(ORN_KEY_CODE_PROTOCOL **KeyCode);

/// TRUE for a record that reports only a shift or toggle change.
BOOLEAN KeyRecordIsStateOnly(const KEY_RECORD *Key);

/**
  Reads one pending key without waiting.

  @retval EFI_SUCCESS            *Key holds a real key.
  @retval EFI_NOT_READY          No key is pending, or the record was state-only
                                 (*Key holds it then).
  @retval EFI_INVALID_PARAMETER  Key is NULL.
  @return KeyCodeLocate's or the protocol's failure.
**/
EFI_STATUS KeyCodeReadKey(KEY_RECORD *Key);

/**
  Reads and discards keys typed ahead: until a read fails or gives a
  state-only record, at most KEY_DRAIN_LIMIT reads.

  @return The number of real keys thrown away.
**/
UINTN KeyCodeDrainKeys(ORN_KEY_CODE_PROTOCOL *KeyCode);

/**
  The dialogs' and the action source's key read: a key already there is read
  at once, else it waits at most 50 ms for the key event and reads one key;
  every further key pending then is read and thrown away (up to a state-only
  record), so keys typed ahead are not delivered.

  @retval EFI_SUCCESS            *Key holds a real key.
  @retval EFI_NOT_READY          No key within 50 ms, or only a state change.
  @retval EFI_INVALID_PARAMETER  Key is NULL.
  @return KeyCodeLocate's failure, the timer's or WaitForEvent's failure, or
          the protocol's read failure.
**/
EFI_STATUS DlgReadKey(KEY_RECORD *Key);
