/** @file
  UDP4 protocol: datagrams over IPv4 through a child of the UDP4 service
  binding.
**/
#pragma once

#include "platform/uefi/Protocol/Ip4.h"

// Describes an asynchronous datagram interface. A child made through the service binding is set up
// with Configure; Transmit and Receive then queue tokens whose event fires when the datagram has
// gone out or come in. Received data stays in driver memory until the consumer signals it back,
// while data to send stays in the caller's buffers until completion.
typedef struct _EFI_UDP4_PROTOCOL EFI_UDP4_PROTOCOL;

typedef struct {
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  // When TRUE, datagrams to any local port are delivered and StationPort does not filter them.
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  // Both timeouts are in microseconds, and zero means no timeout.
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
} EFI_UDP4_CONFIG_DATA;

typedef struct {
  EFI_IPv4_ADDRESS SourceAddress;
  UINT16 SourcePort;
  EFI_IPv4_ADDRESS DestinationAddress;
  UINT16 DestinationPort;
} EFI_UDP4_SESSION_DATA;

typedef struct {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
} EFI_UDP4_FRAGMENT_DATA;

typedef struct {
  EFI_TIME TimeStamp;
  /// Signalled by the receiver when it is done with the data.
  EFI_EVENT RecycleSignal;
  EFI_UDP4_SESSION_DATA UdpSession;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // One entry is declared but FragmentCount are present, so a datagram may be scattered; walk the
  // table rather than reading DataLength bytes from the first fragment.
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
} EFI_UDP4_RECEIVE_DATA;

typedef struct {
  // NULL sends to the remote address and port given to Configure; a record here overrides them for
  // this datagram.
  EFI_UDP4_SESSION_DATA *UdpSessionData;
  // NULL leaves the choice of gateway to the routing table.
  EFI_IPv4_ADDRESS *GatewayAddress;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // Allocate for FragmentCount entries: with 8-byte pointers, two fragments take 40 + 16 = 56
  // bytes.
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
} EFI_UDP4_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT Event;
  EFI_STATUS Status;
  // For Receive the driver sets RxData to its own record, unlike TCP4, where the caller provides
  // it. For Transmit the caller sets TxData.
  union {
    EFI_UDP4_RECEIVE_DATA *RxData;
    EFI_UDP4_TRANSMIT_DATA *TxData;
  } Packet;
} EFI_UDP4_COMPLETION_TOKEN;

struct _EFI_UDP4_PROTOCOL {
  EFI_STATUS(EFIAPI *GetModeData)
  (IN EFI_UDP4_PROTOCOL *This, OUT EFI_UDP4_CONFIG_DATA *Udp4ConfigData OPTIONAL,
   OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
   OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
   OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
  // NULL configuration data resets the instance.
  EFI_STATUS(EFIAPI *Configure)
  (IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_CONFIG_DATA *UdpConfigData OPTIONAL);
  // With JoinFlag FALSE, a NULL address leaves every joined group.
  EFI_STATUS(EFIAPI *Groups)
  (IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN JoinFlag, IN EFI_IPv4_ADDRESS *MulticastAddress OPTIONAL);
  EFI_STATUS(EFIAPI *Routes)
  (IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
   IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress);
  EFI_STATUS(EFIAPI *Transmit)(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
  EFI_STATUS(EFIAPI *Receive)(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
  EFI_STATUS(EFIAPI *Cancel)
  (IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token OPTIONAL);
  EFI_STATUS(EFIAPI *Poll)(IN EFI_UDP4_PROTOCOL *This);
};

inline EFI_GUID gEfiUdp4ServiceBindingProtocolGuid = {
    0x83F01464, 0x99BD, 0x45E5, {0xB3, 0x83, 0xAF, 0x63, 0x05, 0xD8, 0xE9, 0xE6}};
inline EFI_GUID gEfiUdp4ProtocolGuid = {
    0x3AD9DF29, 0x4501, 0x478D, {0xB1, 0xF8, 0x7F, 0x7F, 0xE7, 0x0E, 0x50, 0xF3}};
