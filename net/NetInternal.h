/** @file
  Between the files of the network client only.
**/
#pragma once

#include "net/NetClient.h"

/**
  LocateHandleBuffer by protocol for one service binding; on failure logs
  Message with the status.

  @retval EFI_SUCCESS            *Handles holds *Count handles (the caller frees it).
  @retval EFI_INVALID_PARAMETER  Count or Handles is NULL.
  @return LocateHandleBuffer's failure (EFI_NOT_FOUND when no device has the binding).
**/
EFI_STATUS NetLocateServiceDevices(EFI_GUID *ServiceBinding, const CHAR16 *Message, UINTN *Count,
                                   EFI_HANDLE **Handles);

/// Cable.cpp: the operations of VELK_CABLE_PROTOCOL.
EFI_STATUS EFIAPI CableDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles);
EFI_STATUS EFIAPI Cable_Init(VELK_CABLE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                             EFI_IP4_IPCONFIG_DATA *IpConfig);
EFI_STATUS EFIAPI CableStop(VELK_CABLE_PROTOCOL *This);

/// Dns.cpp: the operations of VELK_DNS_PROTOCOL.
EFI_STATUS EFIAPI DNSDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles);
EFI_STATUS EFIAPI DNSInit(VELK_DNS_PROTOCOL *This, DNS_CONTEXT **Context, UINT8 *SubnetMask);
EFI_STATUS EFIAPI DNSConnect(VELK_DNS_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                             EFI_IP4_IPCONFIG_DATA *RouteConfig, DNS_CONTEXT *Context);
EFI_STATUS EFIAPI DNS_GetIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context, CHAR8 *HostName);
EFI_STATUS EFIAPI DNS_GetIdxIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context);
/// Releases the live DNS session: its UDP4 child, events and buffers.
VOID DnsShutdown(VOID);

/// PppoeData.cpp: uninstalls and frees the published record.
EFI_STATUS PppoeDataShutdown(VOID);
