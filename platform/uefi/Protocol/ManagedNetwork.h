/** @file
  Managed network protocol: raw Ethernet frames through a child of the
  managed-network service binding, with the simple network's mode record.
**/
#pragma once

#include "platform/uefi/Protocol/Ip4.h"

/* Lays out the records and the call table for sending and receiving frames without blocking. A
   caller applies its settings with Configure, then queues completion tokens through Transmit or
   Receive; when a transfer ends, the token's Status is set and its Event signalled. Poll drives
   pending work forward, and Cancel withdraws tokens still queued. */
typedef struct _EFI_MANAGED_NETWORK_PROTOCOL EFI_MANAGED_NETWORK_PROTOCOL;

#define MAX_MCAST_FILTER_CNT 16

struct _EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  /* Only this many leading entries of MCastFilter are in use. */
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};

struct _EFI_MANAGED_NETWORK_CONFIG_DATA {
  /* Both timeouts are in microseconds; 0 means queued packets do not expire. */
  UINT32 ReceivedQueueTimeoutValue;
  UINT32 TransmitQueueTimeoutValue;
  UINT16 ProtocolTypeFilter;
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};

typedef struct {
  EFI_TIME Timestamp;
  /* The receiver signals this once done with the packet; the buffers stay lent until then, so none
     of the pointers below may be used afterwards. */
  EFI_EVENT RecycleEvent;
  UINT32 PacketLength;
  UINT32 HeaderLength;
  UINT32 AddressLength;
  UINT32 DataLength;
  BOOLEAN BroadcastFlag;
  BOOLEAN MulticastFlag;
  BOOLEAN PromiscuousFlag;
  UINT16 ProtocolType;
  VOID *DestinationAddress;
  VOID *SourceAddress;
  VOID *MediaHeader;
  VOID *PacketData;
} EFI_MANAGED_NETWORK_RECEIVE_DATA;

typedef struct {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
} EFI_MANAGED_NETWORK_FRAGMENT_DATA;

typedef struct {
  EFI_MAC_ADDRESS *DestinationAddress;
  EFI_MAC_ADDRESS *SourceAddress;
  UINT16 ProtocolType;
  UINT32 DataLength;
  /* Nonzero only when the fragments already begin with the media header; DestinationAddress is
     then NULL. The fragment lengths add up to DataLength + HeaderLength. */
  UINT16 HeaderLength;
  UINT16 FragmentCount;
  /* Really FragmentCount entries long: a frame in 3 pieces needs room for 2 entries beyond the
     structure's own size. */
  EFI_MANAGED_NETWORK_FRAGMENT_DATA FragmentTable[1];
} EFI_MANAGED_NETWORK_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT Event;
  EFI_STATUS Status;
  /* Receive fills in RxData; Transmit reads the TxData its caller set. */
  union {
    EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData;
  } Packet;
} EFI_MANAGED_NETWORK_COMPLETION_TOKEN;

struct _EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_STATUS(EFIAPI *GetModeData)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This,
   OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
   OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
  /* A NULL configuration resets the instance and drops its queued tokens. */
  EFI_STATUS(EFIAPI *Configure)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This,
   IN EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL);
  EFI_STATUS(EFIAPI *McastIpToMac)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN Ipv6Flag, IN VOID *IpAddress,
   OUT EFI_MAC_ADDRESS *MacAddress);
  EFI_STATUS(EFIAPI *Groups)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN JoinFlag,
   IN EFI_MAC_ADDRESS *MacAddress OPTIONAL);
  EFI_STATUS(EFIAPI *Transmit)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
  EFI_STATUS(EFIAPI *Receive)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
  /* A NULL token cancels every pending transfer of this instance. */
  EFI_STATUS(EFIAPI *Cancel)
  (IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token OPTIONAL);
  EFI_STATUS(EFIAPI *Poll)(IN EFI_MANAGED_NETWORK_PROTOCOL *This);
};
