// The hosted runtime services: variables, time, wakeup time and reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

struct RuntimeOptions {
  /// File that holds the non-volatile variables; empty keeps them in memory
  /// only. The file is read at RuntimeInit and rewritten atomically (temporary
  /// file, flush, rename) on every SetVariable that changes a non-volatile
  /// variable.
  std::string StorePath;
  /// Total space for variables (name + data + a per-variable header).
  uint64_t StoreSize = 256 * 1024;
  uint64_t MaxVariableSize = 64 * 1024;
  /// Initial real-time clock value; default 2026-01-01 00:00:00, advanced by
  /// the core's clock.
  EFI_TIME Time = {2026, 1, 1, 0, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  /// Space for volatile variables (counted like StoreSize, kept apart from it).
  uint64_t VolatileStoreSize = 256 * 1024;
};

/// Builds the runtime services table, loads the store and attaches the table
/// to the core's system table (call after CoreInit).
/// @retval EFI_SUCCESS           The table is attached.
/// @retval EFI_VOLUME_CORRUPTED  The store file exists but is not a valid store
///                               (the file is left untouched, the table is not attached).
/// @retval EFI_DEVICE_ERROR      The store file exists but cannot be read.
/// @retval EFI_INVALID_PARAMETER Options.Time is not a valid time.
EFI_STATUS RuntimeInit(const RuntimeOptions &Options = RuntimeOptions());
void RuntimeShutdown();
EFI_RUNTIME_SERVICES *RuntimeServices();

// ---- knobs for tests --------------------------------------------------------

/// ResetSystem logs the reset and returns instead of ending the boot (a
/// reset that does not happen); off at RuntimeInit.
void SetResetSystemReturns(bool Returns);

/// SetVariable of this name (any GUID) fails with Status; an empty name turns
/// the knob off.
void FailSetVariable(const std::u16string &Name, EFI_STATUS Status = EFI_DEVICE_ERROR);
/// The next store write stops after Bytes bytes of the temporary file, as a
/// power cut would; SetVariable then returns EFI_DEVICE_ERROR and neither the
/// file nor the in-memory store changes. A negative value turns it off.
void InterruptNextStoreWrite(long Bytes);
/// From now on GetTime fails with Status and scribbles over the caller's
/// record, as a read of a clock that stopped answering leaves it; EFI_SUCCESS
/// turns the knob off. RuntimeInit turns it off too.
void FailGetTime(EFI_STATUS Status);
/// Sets the clock to Time as a battery-backed clock would be preset (no log
/// line); false, and the clock unchanged, when Time is not a valid time.
bool SetClockTime(const EFI_TIME &Time);

// ---- the variable policy protocol -------------------------------------------

/// Installs EDKII_VARIABLE_POLICY_PROTOCOL on a new handle of the current core
/// with no policies, enforcement on and the interface open; the interface
/// locks itself at the EndOfDxe event group (or at ReadyToBoot when EndOfDxe
/// never came). From then on every SetVariable and PutVariable obeys the
/// registered policies; a locked variable's writes and deletes get
/// EFI_WRITE_PROTECTED (docs/os-tool.md).
/// @retval EFI_SUCCESS          Installed.
/// @retval EFI_ALREADY_STARTED  It is installed on this core already.
/// @return The protocol database's or the event service's failure.
EFI_STATUS InstallVariablePolicy();
/// Takes the protocol and its lock events away again (tests), with every policy.
void UninstallVariablePolicy();

// ---- views for the runner and tests ----------------------------------------

struct VariableRecord {
  std::u16string Name;
  EFI_GUID Guid;
  uint32_t Attributes;
  std::vector<uint8_t> Data;
};
/// Every variable, in insertion order.
std::vector<VariableRecord> Variables();
/// Sets a variable directly (the board's defaults), with the same rules as SetVariable.
EFI_STATUS PutVariable(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                       const std::vector<uint8_t> &Data);
/// Reads a variable directly; false when it does not exist.
bool GetVariableData(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> *Data,
                     uint32_t *Attributes = nullptr);

// ---- between the files of sim/runtime only ---------------------------------

/// Variables.cpp: loads the store (the statuses of RuntimeInit) and resets the knobs.
EFI_STATUS VariablesInit(const RuntimeOptions &Options);
void VariablesShutdown();
EFI_STATUS EFIAPI RtGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                UINTN *DataSize, VOID *Data);
EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                        EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI RtSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                UINTN DataSize, VOID *Data);
EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize,
                                      UINT64 *MaximumVariableSize);

/// VariablePolicy.cpp: what the policies say of one write (Delete: the write
/// removes the variable). EFI_SUCCESS when no policy stands in its way,
/// EFI_INVALID_PARAMETER for a size or attributes the policy forbids,
/// EFI_WRITE_PROTECTED when the variable is locked.
EFI_STATUS VariablePolicyCheck(const std::u16string &Name, const EFI_GUID &Guid,
                               uint32_t Attributes, size_t DataSize, bool Delete);
/// VariablePolicy.cpp: no policies, enforcement on, interface open, not installed.
void VariablePolicyReset();

/// Time.cpp: sets the clock from Options.Time (EFI_INVALID_PARAMETER when it is
/// not a valid time) and disables the alarm.
EFI_STATUS TimeInit(const RuntimeOptions &Options);
EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time);
EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time);

} // namespace sim
