/** @file
  The PPPoE session's frame header, published for a lower network driver:
  installed once per boot, then only filled again and toggled.
**/
#include "engine/SupportLib.h"
#include "net/NetClient.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

// Keeps one PPPoE header record in the UEFI protocol database, where other drivers can look it up
// by GUID. Publishing finds the existing record or installs a new one, then fills in the addresses
// and session id and marks it active. Deactivating only clears the active flag, so the record
// stays installed for the next session. Shutdown works from the saved handle, which is set only
// when this code did the installing.
constexpr UINT16 kPppoeSessionEtherType = 0x8864;
constexpr UINT16 kPppIpv4Protocol = 0x0021;

/// The handle the record went onto, kept for the unload step.
EFI_HANDLE mPppoeDataHandle = nullptr;

EFI_STATUS LocatePppoeData(PPPOE_DATA **Record) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gVelkPppoeDataProtocolGuid, nullptr, &Interface);
  *Record = static_cast<PPPOE_DATA *>(Interface);
  return Status;
}

} // namespace

EFI_STATUS PublishPppoeData(const UINT8 *ClientMac, const UINT8 *ServerMac,
                            const UINT8 *SessionId) {
  if (ClientMac == nullptr || ServerMac == nullptr || SessionId == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPPOE_DATA *Record = nullptr;
  EFI_STATUS Status = LocatePppoeData(&Record);
  // Only "not found" leads to an allocation. A record that already exists is refilled in place, so
  // pointers to it stay valid.
  if (Status == EFI_NOT_FOUND) {
    Record = static_cast<PPPOE_DATA *>(MemAllocZeroed(sizeof(PPPOE_DATA)));
    if (Record == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    // A null handle asks the firmware to create a new one for the protocol.
    EFI_HANDLE Handle = nullptr;
    Status = gBS->InstallProtocolInterface(&Handle, &gVelkPppoeDataProtocolGuid,
                                           EFI_NATIVE_INTERFACE, Record);
    NetDebugPrint(u"VelkPppoeData InstallProtocolInterface Status=%r\n", Status);
    if (EFI_ERROR(Status)) {
      FreeAndNull(&Record);
      return Status;
    }
    mPppoeDataHandle = Handle;
  } else if (EFI_ERROR(Status)) {
    NetDebugPrint(u"VelkPppoeData LocateProtocol fail Status=%r\n", Status);
    return Status;
  }

  Record->Active = 1;
  CopyMem(Record->ClientAddress, ClientMac, sizeof(Record->ClientAddress));
  CopyMem(Record->ServerAddress, ServerMac, sizeof(Record->ServerAddress));
  Record->Pad = 0;
  Record->EtherType = kPppoeSessionEtherType;
  // Version 1 in the high four bits and type 1 in the low four.
  Record->VersionType = 0x11;
  Record->Code = 0;
  // The session id is copied byte for byte in the caller's order, while the EtherType and protocol
  // are assigned as native integers.
  CopyMem(&Record->SessionId, SessionId, sizeof(Record->SessionId));
  Record->PppProtocol = kPppIpv4Protocol;
  const UINT8 *C = Record->ClientAddress;
  const UINT8 *S = Record->ServerAddress;
  NetDebugPrint(u"IpConfigPtr->ClientAddress = %X %X %X %X %X %X\n", C[0], C[1], C[2], C[3], C[4],
                C[5]);
  NetDebugPrint(u"IpConfigPtr->ServerAddress = %X %X %X %X %X %X\n", S[0], S[1], S[2], S[3], S[4],
                S[5]);
  return EFI_SUCCESS;
}

EFI_STATUS PppoeDataDeactivate(VOID) {
  PPPOE_DATA *Record = nullptr;
  EFI_STATUS Status = LocatePppoeData(&Record);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  Record->Active = 0;
  return EFI_SUCCESS;
}

EFI_STATUS PppoeDataShutdown(VOID) {
  if (mPppoeDataHandle == nullptr) {
    return EFI_SUCCESS;
  }
  PPPOE_DATA *Record = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(mPppoeDataHandle, &gVelkPppoeDataProtocolGuid,
                                          reinterpret_cast<VOID **>(&Record));
  if (EFI_ERROR(Status)) {
    // The protocol is no longer on the handle, so the handle is forgotten and a repeated call
    // returns at once.
    mPppoeDataHandle = nullptr;
    return EFI_SUCCESS;
  }
  Status = gBS->UninstallProtocolInterface(mPppoeDataHandle, &gVelkPppoeDataProtocolGuid, Record);
  if (EFI_ERROR(Status)) {
    // The record is still published here, so it is not freed, and the handle is kept for another
    // attempt.
    return Status;
  }
  mPppoeDataHandle = nullptr;
  FreeAndNull(&Record);
  return EFI_SUCCESS;
}
