/** @file
  The network client's interface records, their installation and the shared
  record of the network update pages.
**/
#include "net/NetClient.h"

#include "engine/SupportLib.h"
#include "net/Http.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "net/Pppoe.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/Ip4.h"
#include "platform/uefi/Protocol/Tcp4.h"

// Publishes five static interface records on one handle, so other code reaches the network client
// through the protocol database. InstallNetClientProtocols sets mClientHandle, which marks the
// records as installed, and NetClientShutdown releases the sessions before it withdraws them. The
// PPPoE and HTTP device lookups share NetLocateServiceDevices and differ in the service binding
// they search for and the message they log.
NET_CLIENT_SHARED gNetShared;

namespace {

EFI_STATUS EFIAPI PppoeDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles) {
  (VOID) This;
  return NetLocateServiceDevices(&gEfiManagedNetworkServiceBindingProtocolGuid,
                                 u"Error: Locate Handle Buffer = %r\n", Count, Handles);
}

EFI_STATUS EFIAPI HttpDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles) {
  (VOID) This;
  return NetLocateServiceDevices(&gEfiTcp4ServiceBindingProtocolGuid,
                                 u"Locate Handle Buffer = %r\n", Count, Handles);
}

/// The output file name the unzip step overwrites: 15 characters and the terminator.
CHAR16 mFileName[16] = u"\\Download.zip";

// The initialisers are positional and must follow the field order in NetClient.h. Leading nullptr
// entries are the handle fields, which installation fills in.
VELK_CABLE_PROTOCOL mCable = {nullptr, CableDeviceHandle, Cable_Init, CableStop};
VELK_PPPOE_PROTOCOL mPppoe = {nullptr,        nullptr,      PppoeDeviceHandle, PPPOEInit,
                              PPPOEDiscovery, PPPOESession, PPPOE_Stop};
VELK_DNS_PROTOCOL mDns = {nullptr,    nullptr,         DNSDeviceHandle,   DNSInit,
                          DNSConnect, DNS_GetIPbyName, DNS_GetIdxIPbyName};
VELK_DOWNLOAD_PROTOCOL mDownload = {nullptr, Download_File, GetProgress};
VELK_HTTP_PROTOCOL mHttp = {nullptr,     nullptr, nullptr, HttpDeviceHandle, StrToIPv4, HTTPInit,
                            HTTPConnect, GET_Idx, nullptr, HTTPDisconnect,   mFileName};

EFI_HANDLE mClientHandle = nullptr;

} // namespace

// Takes the event's address so it can clear the caller's variable, which makes a second call do
// nothing.
VOID NetCloseEvent(EFI_EVENT *Event) {
  if (*Event != nullptr) {
    (VOID) gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
}

// Hands out the same writable buffer as mHttp.FileName, so a change through either is seen by
// both.
CHAR16 *NetClientFileName(VOID) {
  return mFileName;
}

EFI_STATUS NetLocateServiceDevices(EFI_GUID *ServiceBinding, const CHAR16 *Message, UINTN *Count,
                                   EFI_HANDLE **Handles) {
  if (Count == nullptr || Handles == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // With no matching device this returns EFI_NOT_FOUND, which is logged and passed on like other
  // failures.
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, ServiceBinding, nullptr, Count, Handles);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(Message, Status);
  }
  return Status;
}

EFI_STATUS InstallNetClientProtocols(EFI_HANDLE ImageHandle, EFI_HANDLE *Handle) {
  if (ImageHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mClientHandle != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  // A null handle makes the firmware create a new one. Keeping it local leaves mClientHandle null
  // on failure, so installation can be tried again.
  EFI_HANDLE NewHandle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &NewHandle, &gVelkCableProtocolGuid, &mCable, &gVelkPppoeProtocolGuid, &mPppoe,
      &gVelkDnsProtocolGuid, &mDns, &gVelkHttpProtocolGuid, &mHttp, &gVelkDownloadProtocolGuid,
      &mDownload, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mClientHandle = NewHandle;
  mCable.ImageHandle = ImageHandle;
  mPppoe.ImageHandle = ImageHandle;
  mPppoe.Handle = NewHandle;
  mDns.ImageHandle = ImageHandle;
  mDns.Handle = NewHandle;
  mHttp.ImageHandle = ImageHandle;
  mHttp.Handle = NewHandle;
  if (Handle != nullptr) {
    *Handle = NewHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS NetClientShutdown(VOID) {
  DnsShutdown();
  HttpShutdown();
  PppoeShutdown(mPppoe.ImageHandle);
  EFI_STATUS Status = PppoeDataShutdown();
  if (mClientHandle != nullptr) {
    // The GUID and record pairs must match those installed. If one cannot be removed, the firmware
    // puts back those already removed.
    EFI_STATUS Uninstall = gBS->UninstallMultipleProtocolInterfaces(
        mClientHandle, &gVelkCableProtocolGuid, &mCable, &gVelkPppoeProtocolGuid, &mPppoe,
        &gVelkDnsProtocolGuid, &mDns, &gVelkHttpProtocolGuid, &mHttp, &gVelkDownloadProtocolGuid,
        &mDownload, nullptr);
    if (EFI_ERROR(Uninstall)) {
      // This failure replaces the status from PppoeDataShutdown. mClientHandle stays set, so a
      // later shutdown can retry and a new installation is refused.
      Status = Uninstall;
    } else {
      mClientHandle = nullptr;
    }
  }
  return Status;
}
