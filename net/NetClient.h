/** @file
  The network client's five interfaces, the records that cross them and the
  addresses and buffers that the network update pages and the client share.

  The interfaces are installed together on one new handle by
  InstallNetClientProtocols; their ImageHandle and Handle fields are written
  after installation. Operations whose link or transfer arrives later stay
  NULL until then.
**/
#pragma once

#include "platform/uefi/Protocol/Ip4.h"
#include "platform/uefi/Uefi.h"

typedef struct _VELK_CABLE_PROTOCOL VELK_CABLE_PROTOCOL;
typedef struct _VELK_PPPOE_PROTOCOL VELK_PPPOE_PROTOCOL;
typedef struct _VELK_DNS_PROTOCOL VELK_DNS_PROTOCOL;
typedef struct _VELK_HTTP_PROTOCOL VELK_HTTP_PROTOCOL;
typedef struct _VELK_DOWNLOAD_PROTOCOL VELK_DOWNLOAD_PROTOCOL;

/// Session records that the interfaces hand out as opaque handles.
typedef struct _DNS_CONTEXT DNS_CONTEXT;
typedef struct _HTTP_CONTEXT HTTP_CONTEXT;
typedef struct _PPPOE_SERVICE PPPOE_SERVICE;

inline EFI_GUID gVelkCableProtocolGuid = {
    0xAD5308BB, 0x8507, 0x4A42, {0xA9, 0x17, 0x45, 0x37, 0x0E, 0xDB, 0xCF, 0xFB}};
inline EFI_GUID gVelkPppoeProtocolGuid = {
    0x22F737C9, 0xF55B, 0x4DAF, {0xAC, 0x4E, 0xD7, 0x5E, 0xB6, 0x0F, 0xE6, 0x5A}};
inline EFI_GUID gVelkDnsProtocolGuid = {
    0x523E5D4F, 0x0EEA, 0x44E3, {0x95, 0x13, 0xD1, 0x5B, 0x92, 0xD2, 0x0F, 0x96}};
inline EFI_GUID gVelkDownloadProtocolGuid = {
    0xF43B7AC1, 0xF230, 0x4037, {0xB2, 0x08, 0x09, 0x5D, 0x64, 0x85, 0x8C, 0xB6}};
inline EFI_GUID gVelkHttpProtocolGuid = {
    0x91B026B9, 0x6411, 0x4E82, {0x84, 0x26, 0x3A, 0xB1, 0x7C, 0x27, 0xFC, 0x56}};
inline EFI_GUID gVelkPppoeDataProtocolGuid = {
    0xA9ED37BF, 0x4A20, 0x469B, {0x86, 0xC2, 0xB9, 0x0F, 0xB6, 0xF3, 0xF7, 0xF4}};

//
// ---- the interfaces -------------------------------------------------------------
//

/// LocateHandleBuffer's result for one service binding; the caller frees *Handles.
typedef EFI_STATUS(EFIAPI *NET_DEVICE_HANDLE)(IN VOID *This, OUT UINTN *Count,
                                              OUT EFI_HANDLE **Handles);

struct _VELK_CABLE_PROTOCOL {
  EFI_HANDLE ImageHandle;
  NET_DEVICE_HANDLE DeviceHandle;
  EFI_STATUS(EFIAPI *Start)
  (IN VELK_CABLE_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
   OUT EFI_IP4_IPCONFIG_DATA *IpConfig);
  EFI_STATUS(EFIAPI *Stop)(IN VELK_CABLE_PROTOCOL *This);
};

/// The PPPoE link's configuration and learned peer data (owned by the front end).
typedef struct {
  UINT8 *ServiceName;
  UINT32 ServiceNameLength;
  UINT8 *ACName;
  UINT32 ACNameLength;
  UINT8 *ACCookie;
  UINT32 ACCookieLength;
  UINT32 Retries;
  UINT16 CurrentProtocol;
  /// 14, the length of the LCP Configure-Request with the MRU and Magic-Number
  /// options; the LCP block takes its own from the options each request carries.
  UINT16 LcpRequestLength;
  UINT16 Mru;
  UINT8 AccmOption;
  UINT8 MruOption;
  UINT8 LoginNameLength;
  UINT8 PasswordLength;
  CHAR8 Login_Name[41];
  CHAR8 Login_Password[41];
  UINT8 RequestedAddress[4];
  UINT8 PrimaryDns[4];
  UINT8 SecondaryDns[4];
} PPPOE_CONFIG_DATA;

struct _VELK_PPPOE_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  NET_DEVICE_HANDLE DeviceHandle;
  EFI_STATUS(EFIAPI *PPPOEInit)
  (IN VELK_PPPOE_PROTOCOL *This, IN EFI_HANDLE ControllerHandle, OUT PPPOE_SERVICE **Service,
   IN PPPOE_CONFIG_DATA *Config);
  EFI_STATUS(EFIAPI *Discovery)(IN VELK_PPPOE_PROTOCOL *This, IN PPPOE_SERVICE *Service);
  EFI_STATUS(EFIAPI *Session)
  (IN VELK_PPPOE_PROTOCOL *This, IN PPPOE_SERVICE *Service, OUT UINT8 *LocalAddress,
   OUT UINT8 *DnsAddress);
  EFI_STATUS(EFIAPI *PPPOE_Stop)(IN VELK_PPPOE_PROTOCOL *This, IN PPPOE_SERVICE *Service);
};

struct _VELK_DNS_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  NET_DEVICE_HANDLE DNSDeviceHandle;
  EFI_STATUS(EFIAPI *DNSInit)
  (IN VELK_DNS_PROTOCOL *This, OUT DNS_CONTEXT **Context, IN UINT8 *SubnetMask);
  EFI_STATUS(EFIAPI *DNSConnect)
  (IN VELK_DNS_PROTOCOL *This, IN EFI_HANDLE DeviceHandle,
   IN EFI_IP4_IPCONFIG_DATA *RouteConfig OPTIONAL, IN DNS_CONTEXT *Context);
  /// 0 when an address was taken, 1 when the answer was refused, else an error status.
  EFI_STATUS(EFIAPI *GetIPbyName)
  (IN VELK_DNS_PROTOCOL *This, IN DNS_CONTEXT *Context, IN CHAR8 *HostName);
  EFI_STATUS(EFIAPI *GetIdxIPbyName)(IN VELK_DNS_PROTOCOL *This, IN DNS_CONTEXT *Context);
};

struct _VELK_DOWNLOAD_PROTOCOL {
  HTTP_CONTEXT *Context;
  EFI_STATUS(EFIAPI *Download_File)
  (IN VELK_DOWNLOAD_PROTOCOL *This, IN CHAR8 *HostName, IN CHAR8 *Path, IN UINT8 Unzip,
   IN UINT8 CopyToUsb, OUT VOID **Image, OUT UINTN *ImageSize);
  EFI_STATUS(EFIAPI *GetProgress)
  (IN VELK_DOWNLOAD_PROTOCOL *This, OUT UINT64 *Total, OUT UINT64 *Received);
};

struct _VELK_HTTP_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  HTTP_CONTEXT *Context;
  NET_DEVICE_HANDLE DeviceHandle;
  EFI_STATUS(EFIAPI *StrToIp)(IN VELK_HTTP_PROTOCOL *This, IN CHAR16 *Text, OUT UINT8 *Address);
  EFI_STATUS(EFIAPI *HTTPInit)
  (IN VELK_HTTP_PROTOCOL *This, OUT HTTP_CONTEXT **Context, IN UINT8 *StationAddress,
   IN UINT8 *SubnetMask);
  EFI_STATUS(EFIAPI *HTTPConnect)
  (IN VELK_HTTP_PROTOCOL *This, IN EFI_HANDLE DeviceHandle,
   IN EFI_IP4_IPCONFIG_DATA *RouteConfig OPTIONAL, IN HTTP_CONTEXT *Context);
  EFI_STATUS(EFIAPI *GET_Idx)
  (IN VELK_HTTP_PROTOCOL *This, IN HTTP_CONTEXT *Context, IN CHAR8 *HostName, IN CHAR8 *Path);
  /// An operation slot that is always empty.
  VOID *Reserved;
  EFI_STATUS(EFIAPI *Disconnect)(IN VELK_HTTP_PROTOCOL *This, IN HTTP_CONTEXT *Context);
  CHAR16 *FileName;
};

//
// ---- what the front end and the client share ------------------------------------
//

typedef struct {
  UINT8 DnsServerAddress[4];
  UINT8 DnsStationAddress[4];
  UINT8 HttpStationAddress[4];
  UINT8 SubnetMask[4];
  UINT8 PppoeLocalAddress[4];
  UINT8 PppoeDnsAddress[4];
  UINT8 ServerAddress[4];
  EFI_IP4_IPCONFIG_DATA IpConfig;
  CHAR8 *HostName;
  CHAR16 DownloadPath[100];
  CHAR8 RequestText[1024];
  UINT32 ExpectedCrc;
  EFI_HANDLE CurrentDeviceHandle;
} NET_CLIENT_SHARED;

extern NET_CLIENT_SHARED gNetShared;

//
// ---- the PPPoE session's frame header for a lower network driver ---------------
//

#pragma pack(push, 1)
/// EtherType and PPP protocol are kept in host order, the session id in
/// network order: the lower driver copies the fields as they stand.
typedef struct {
  UINT8 Active;
  UINT8 ClientAddress[6];
  UINT8 ServerAddress[6];
  UINT8 Pad;
  UINT16 EtherType;
  UINT8 VersionType;
  UINT8 Code;
  UINT16 SessionId;
  UINT16 PppProtocol;
} PPPOE_DATA;
#pragma pack(pop)
static_assert(sizeof(PPPOE_DATA) == 22, "PPPOE_DATA is 22 bytes");

//
// ---- installation ----------------------------------------------------------------
//

/**
  Installs the five interfaces on one new handle, then writes their
  ImageHandle and Handle fields.

  @param ImageHandle  The driver's image, the agent of every protocol the client opens.
  @param Handle       Receives the new handle; may be NULL.

  @retval EFI_SUCCESS           Installed.
  @retval EFI_ALREADY_STARTED   They are installed already.
  @retval EFI_INVALID_PARAMETER ImageHandle is NULL.
  @return The protocol database's failure; nothing is installed then.
**/
EFI_STATUS InstallNetClientProtocols(EFI_HANDLE ImageHandle, EFI_HANDLE *Handle);

/**
  The driver's unload step: removes the five interfaces and the PPPoE frame
  record and releases the DNS client's session with its UDP4 child.

  @retval EFI_SUCCESS  Everything the client had installed or held is gone.
  @return The protocol database's failure of an uninstall (the rest is still released).
**/
EFI_STATUS NetClientShutdown(VOID);

/**
  Publishes the PPPoE session's frame header: the record is installed on a
  new handle the first time and reused in place afterwards, then filled and
  marked active.

  @param ClientMac  The own MAC address (6 bytes).
  @param ServerMac  The access concentrator's MAC address (6 bytes).
  @param SessionId  The session id's two bytes as the PADS carried them.

  @retval EFI_SUCCESS           The record is filled and active.
  @retval EFI_INVALID_PARAMETER An argument is NULL.
  @retval EFI_OUT_OF_RESOURCES  No pool for the record.
  @return LocateProtocol's or InstallProtocolInterface's failure.
**/
EFI_STATUS PublishPppoeData(const UINT8 *ClientMac, const UINT8 *ServerMac, const UINT8 *SessionId);

/**
  Marks the published record inactive; it stays installed.

  @retval EFI_SUCCESS    The record is inactive.
  @retval EFI_NOT_FOUND  No record was ever published.
**/
EFI_STATUS PppoeDataDeactivate(VOID);
