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

/**
  Cable.cpp, VELK_CABLE_PROTOCOL DeviceHandle: the devices with a DHCP4 service binding.

  @retval EFI_SUCCESS            *Handles holds *Count handles (the caller frees it).
  @retval EFI_INVALID_PARAMETER  Count or Handles is NULL.
  @retval EFI_NOT_FOUND          No device has the binding.
**/
EFI_STATUS EFIAPI CableDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles);

/**
  Cable.cpp, VELK_CABLE_PROTOCOL Start: a DHCP lease on ControllerHandle with
  one default route through the lease's router (the route entry is pool
  memory the caller frees). The DHCP4 child is destroyed on every path.

  @retval EFI_SUCCESS            *IpConfig holds the lease.
  @retval EFI_INVALID_PARAMETER  This, ControllerHandle or IpConfig is NULL.
  @retval EFI_LOAD_ERROR         The child or its DHCP4 interface came back NULL.
  @retval EFI_TIMEOUT            No lease within eleven changes of the clock's
                                 second (or 22 half-second stalls).
  @retval EFI_NO_MAPPING         The DHCP process ended without a lease.
  @retval EFI_OUT_OF_RESOURCES   No pool for the route entry.
  @return The DHCP4 driver's or the boot services' failure of a step.
  *IpConfig is written only on success.
**/
EFI_STATUS EFIAPI Cable_Init(VELK_CABLE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                             EFI_IP4_IPCONFIG_DATA *IpConfig);

/**
  Cable.cpp, VELK_CABLE_PROTOCOL Stop: the lease is kept, nothing to undo.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI CableStop(VELK_CABLE_PROTOCOL *This);

/**
  Dns.cpp, DNSDeviceHandle: the devices with a UDP4 service binding.

  @retval EFI_SUCCESS            *Handles holds *Count handles (the caller frees it).
  @retval EFI_INVALID_PARAMETER  Count or Handles is NULL.
  @retval EFI_NOT_FOUND          No device has the binding.
**/
EFI_STATUS EFIAPI DNSDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles);

/**
  Dns.cpp, DNSInit: a new DNS session with the station and server addresses
  of gNetShared; the session of an earlier DNSInit is released with its child.

  @retval EFI_SUCCESS            *Context is the new session.
  @retval EFI_INVALID_PARAMETER  This, Context or SubnetMask is NULL.
  @retval EFI_OUT_OF_RESOURCES   No pool; the earlier session is kept then.
**/
EFI_STATUS EFIAPI DNSInit(VELK_DNS_PROTOCOL *This, DNS_CONTEXT **Context, UINT8 *SubnetMask);

/**
  Dns.cpp, DNSConnect: opens and configures the session's UDP4 child on
  DeviceHandle (replacing one an earlier connect made), adds RouteConfig's
  routes and learns the station port. A failed connect leaves no child,
  event or buffer behind: the session is then not connected.

  @retval EFI_SUCCESS            The child is configured.
  @retval EFI_ABORTED            DeviceHandle is NULL.
  @retval EFI_INVALID_PARAMETER  This or Context is NULL, or Context is not the live session.
  @retval EFI_OUT_OF_RESOURCES   No pool for the events, buffers or configuration.
  @return The failing step's status (service binding, child, Configure, Routes).
**/
EFI_STATUS EFIAPI DNSConnect(VELK_DNS_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                             EFI_IP4_IPCONFIG_DATA *RouteConfig, DNS_CONTEXT *Context);

/**
  Dns.cpp, GetIPbyName: one A query for HostName; the answer's address goes
  to gNetShared ServerAddress.

  @retval 0                      An address was taken.
  @retval 1                      The answer was refused; ServerAddress is unchanged.
  @retval EFI_INVALID_PARAMETER  A NULL argument, a context a later DNSInit replaced,
                                 a session without its child, or a name the query
                                 cannot hold (nothing is sent).
  @retval EFI_TIMEOUT            No transmit or no answer within ten seconds.
  @return The UDP4 driver's failure of Transmit or Receive.
**/
EFI_STATUS EFIAPI DNS_GetIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context, CHAR8 *HostName);

/**
  Dns.cpp, GetIdxIPbyName: GetIPbyName for the update-index server's
  built-in name (net/NetConfig.h); the same results.
**/
EFI_STATUS EFIAPI DNS_GetIdxIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context);

/// Dns.cpp: releases the live DNS session: its UDP4 child, events and buffers.
VOID DnsShutdown(VOID);

/**
  PppoeData.cpp: uninstalls and frees the published record (the unload step).

  @retval EFI_SUCCESS  No record is left.
  @return UninstallProtocolInterface's failure; the record stays then.
**/
EFI_STATUS PppoeDataShutdown(VOID);

/// NetClient.cpp: closes *Event when it is open and clears it.
VOID NetCloseEvent(EFI_EVENT *Event);

/// NetClient.cpp: the HTTP interface's FileName buffer (HTTP_FILE_NAME_SIZE characters).
CHAR16 *NetClientFileName(VOID);

/// Http.cpp: releases the live HTTP client: its TCP4 child, events, buffers and index.
VOID HttpShutdown(VOID);
