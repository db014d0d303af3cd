/** @file
  DHCP4 protocol: the firmware's DHCP client on one network device, reached
  through a child of the DHCP4 service binding.
**/
#pragma once

#include "platform/uefi/Protocol/Ip4.h"

// Configure hands the driver its retry counts, timeouts and options, Start runs the exchange with
// the server, and GetModeData then reports the state and the leased addresses. With a completion
// event Start returns before the lease exists, so the mode data is worth reading only once the
// event is signaled; with NULL it blocks until the exchange ends. Meanwhile the driver can call
// back into the client through Dhcp4Callback.
typedef struct _EFI_DHCP4_PROTOCOL EFI_DHCP4_PROTOCOL;
/// A DHCP packet as the driver keeps it; this client never looks inside one.
typedef struct _EFI_DHCP4_PACKET EFI_DHCP4_PACKET;
typedef struct _EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN;

// The client holds a leased address in Dhcp4Bound, Dhcp4Renewing and Dhcp4Rebinding. The numbers
// are no scale of progress: Dhcp4InitReboot (7) is above Dhcp4Bound (4) but has no confirmed
// lease, so test for the exact states.
typedef enum {
  Dhcp4Stopped = 0x0,
  Dhcp4Init = 0x1,
  Dhcp4Selecting = 0x2,
  Dhcp4Requesting = 0x3,
  Dhcp4Bound = 0x4,
  Dhcp4Renewing = 0x5,
  Dhcp4Rebinding = 0x6,
  Dhcp4InitReboot = 0x7,
  Dhcp4Rebooting = 0x8
} EFI_DHCP4_STATE;

typedef enum {
  Dhcp4SendDiscover = 0x01,
  Dhcp4RcvdOffer = 0x02,
  Dhcp4SelectOffer = 0x03,
  Dhcp4SendRequest = 0x04,
  Dhcp4RcvdAck = 0x05,
  Dhcp4RcvdNak = 0x06,
  Dhcp4SendDecline = 0x07,
  Dhcp4BoundCompleted = 0x08,
  Dhcp4EnterRenewing = 0x09,
  Dhcp4EnterRebinding = 0x0A,
  Dhcp4AddressLost = 0x0B,
  Dhcp4Fail = 0x0C
} EFI_DHCP4_EVENT;

#pragma pack(push, 1)
// Data stands for Length bytes, so sizeof gives 3 whatever the option holds. An option with 4 data
// bytes takes 2 + 4 = 6 bytes, and packing keeps it in wire layout.
typedef struct {
  UINT8 OpCode;
  UINT8 Length;
  UINT8 Data[1];
} EFI_DHCP4_PACKET_OPTION;
#pragma pack(pop)

// The returned status steers the driver: EFI_SUCCESS lets the exchange go on and EFI_ABORTED ends
// it.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CALLBACK)(IN EFI_DHCP4_PROTOCOL *This, IN VOID *Context,
                                               IN EFI_DHCP4_STATE CurrentState,
                                               IN EFI_DHCP4_EVENT Dhcp4Event,
                                               IN EFI_DHCP4_PACKET *Packet OPTIONAL,
                                               OUT EFI_DHCP4_PACKET **NewPacket OPTIONAL);

typedef struct {
  UINT32 DiscoverTryCount;
  // An array of DiscoverTryCount timeouts in seconds, one for each try; RequestTimeout pairs with
  // RequestTryCount in the same way.
  UINT32 *DiscoverTimeout;
  UINT32 RequestTryCount;
  UINT32 *RequestTimeout;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_DHCP4_CALLBACK Dhcp4Callback;
  VOID *CallbackContext;
  UINT32 OptionCount;
  // OptionCount pointers, since options vary in length and cannot be indexed as a plain array.
  EFI_DHCP4_PACKET_OPTION **OptionList;
} EFI_DHCP4_CONFIG_DATA;

typedef struct {
  EFI_DHCP4_STATE State;
  EFI_DHCP4_CONFIG_DATA ConfigData;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_MAC_ADDRESS ClientMacAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS RouterAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 LeaseTime;
  EFI_DHCP4_PACKET *ReplyPacket;
} EFI_DHCP4_MODE_DATA;

struct _EFI_DHCP4_PROTOCOL {
  EFI_STATUS(EFIAPI *GetModeData)
  (IN EFI_DHCP4_PROTOCOL *This, OUT EFI_DHCP4_MODE_DATA *Dhcp4ModeData);
  EFI_STATUS(EFIAPI *Configure)
  (IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData OPTIONAL);
  EFI_STATUS(EFIAPI *Start)(IN EFI_DHCP4_PROTOCOL *This, IN EFI_EVENT CompletionEvent OPTIONAL);
  EFI_STATUS(EFIAPI *RenewRebind)
  (IN EFI_DHCP4_PROTOCOL *This, IN BOOLEAN RebindRequest, IN EFI_EVENT CompletionEvent OPTIONAL);
  EFI_STATUS(EFIAPI *Release)(IN EFI_DHCP4_PROTOCOL *This);
  EFI_STATUS(EFIAPI *Stop)(IN EFI_DHCP4_PROTOCOL *This);
  EFI_STATUS(EFIAPI *Build)
  (IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *SeedPacket, IN UINT32 DeleteCount,
   IN UINT8 *DeleteList OPTIONAL, IN UINT32 AppendCount, IN EFI_DHCP4_PACKET_OPTION *AppendList[],
   OUT EFI_DHCP4_PACKET **NewPacket);
  EFI_STATUS(EFIAPI *TransmitReceive)
  (IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
  EFI_STATUS(EFIAPI *Parse)
  (IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *Packet, IN OUT UINT32 *OptionCount,
   OUT EFI_DHCP4_PACKET_OPTION *PacketOptionList[] OPTIONAL);
};

inline EFI_GUID gEfiDhcp4ServiceBindingProtocolGuid = {
    0x9D9A39D8, 0xBD42, 0x4A73, {0xA4, 0xD5, 0x8E, 0xE9, 0x4B, 0xE1, 0x13, 0x80}};
inline EFI_GUID gEfiDhcp4ProtocolGuid = {
    0x8A219718, 0x4EF5, 0x4761, {0x91, 0xC8, 0xC0, 0xF0, 0x4B, 0xDA, 0x9E, 0x56}};
