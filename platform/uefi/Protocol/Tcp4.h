/** @file
  TCP4 protocol: TCP connections over IPv4 through a child of the TCP4
  service binding.
**/
#pragma once

#include "platform/uefi/Protocol/Ip4.h"

// Describes an asynchronous TCP connection interface. A child made through the service binding is
// set up with Configure, then opened with Connect or Accept, used with Transmit and Receive, and
// ended with Close. Each of those five calls after Configure takes a token that starts with the
// same completion part: the call returns at once, and the token's event and status report the
// outcome later. Tokens and the buffers they point to must therefore stay valid until completion.
typedef struct _EFI_TCP4_PROTOCOL EFI_TCP4_PROTOCOL;

typedef struct {
  // When TRUE, the driver uses the default IPv4 address of the interface and ignores
  // StationAddress and SubnetMask.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  // TRUE makes an endpoint that opens the connection with Connect; FALSE makes a listener that
  // waits for peers with Accept.
  BOOLEAN ActiveFlag;
} EFI_TCP4_ACCESS_POINT;

typedef struct {
  UINT32 ReceiveBufferSize;
  UINT32 SendBufferSize;
  UINT32 MaxSynBackLog;
  UINT32 ConnectionTimeout;
  UINT32 DataRetries;
  UINT32 FinTimeout;
  UINT32 TimeWaitTimeout;
  UINT32 KeepAliveProbes;
  UINT32 KeepAliveTime;
  UINT32 KeepAliveInterval;
  BOOLEAN EnableNagle;
  BOOLEAN EnableTimeStamp;
  BOOLEAN EnableWindowScaling;
  BOOLEAN EnableSelectiveAck;
  BOOLEAN EnablePathMtuDiscovery;
} EFI_TCP4_OPTION;

typedef struct {
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  EFI_TCP4_ACCESS_POINT AccessPoint;
  // NULL leaves the options at the driver's defaults.
  EFI_TCP4_OPTION *ControlOption;
} EFI_TCP4_CONFIG_DATA;

/// The states GetModeData reports.
typedef UINT32 EFI_TCP4_CONNECTION_STATE;
// The numbers have gaps, so compare them by name and do not use them as an index into a dense
// table.
#define Tcp4StateClosed 0
#define Tcp4StateSynSent 2
#define Tcp4StateEstablished 4
#define Tcp4StateCloseWait 8

/// Completion statuses of the connection calls.
#define EFI_CONNECTION_FIN ENCODE_ERROR(104)
#define EFI_CONNECTION_RESET ENCODE_ERROR(105)
#define EFI_CONNECTION_REFUSED ENCODE_ERROR(106)

typedef struct {
  EFI_EVENT Event;
  // Meaningful only once Event has been signalled; the value returned by the call itself tells
  // just whether the request was queued.
  EFI_STATUS Status;
} EFI_TCP4_COMPLETION_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
} EFI_TCP4_CONNECTION_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Filled on a successful Accept with the child that carries the new connection; the listener
  // itself stays available for further ones.
  EFI_HANDLE NewChildHandle;
} EFI_TCP4_LISTEN_TOKEN;

typedef struct {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
} EFI_TCP4_FRAGMENT_DATA;

typedef struct {
  BOOLEAN UrgentFlag;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // The array really has FragmentCount entries, so allocate sizeof the record plus FragmentCount -
  // 1 more entries. With 8-byte pointers, three fragments take 32 + 2 * 16 = 64 bytes.
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
} EFI_TCP4_RECEIVE_DATA;

typedef struct {
  BOOLEAN Push;
  BOOLEAN Urgent;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
} EFI_TCP4_TRANSMIT_DATA;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Receive uses RxData and Transmit uses TxData; for both the caller supplies the record and its
  // fragment buffers.
  union {
    EFI_TCP4_RECEIVE_DATA *RxData;
    EFI_TCP4_TRANSMIT_DATA *TxData;
  } Packet;
} EFI_TCP4_IO_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // TRUE resets the connection at once, dropping unsent data; FALSE closes it in the orderly way
  // with a FIN.
  BOOLEAN AbortOnClose;
} EFI_TCP4_CLOSE_TOKEN;

struct _EFI_TCP4_PROTOCOL {
  EFI_STATUS(EFIAPI *GetModeData)
  (IN EFI_TCP4_PROTOCOL *This, OUT EFI_TCP4_CONNECTION_STATE *Tcp4State OPTIONAL,
   OUT EFI_TCP4_CONFIG_DATA *Tcp4ConfigData OPTIONAL, OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
   OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
   OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
  // NULL configuration data resets the instance, which also aborts its pending tokens.
  EFI_STATUS(EFIAPI *Configure)
  (IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONFIG_DATA *TcpConfigData OPTIONAL);
  EFI_STATUS(EFIAPI *Routes)
  (IN EFI_TCP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
   IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress);
  EFI_STATUS(EFIAPI *Connect)
  (IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONNECTION_TOKEN *ConnectionToken);
  EFI_STATUS(EFIAPI *Accept)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_LISTEN_TOKEN *ListenToken);
  EFI_STATUS(EFIAPI *Transmit)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token);
  EFI_STATUS(EFIAPI *Receive)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token);
  EFI_STATUS(EFIAPI *Close)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CLOSE_TOKEN *CloseToken);
  EFI_STATUS(EFIAPI *Cancel)
  (IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_COMPLETION_TOKEN *Token OPTIONAL);
  // Gives the driver a chance to move packets; loops that wait for a token call it so that
  // completion does not depend on the timer tick alone.
  EFI_STATUS(EFIAPI *Poll)(IN EFI_TCP4_PROTOCOL *This);
};

// This GUID finds the service that creates and destroys children; the next one opens the TCP
// interface on such a child.
inline EFI_GUID gEfiTcp4ServiceBindingProtocolGuid = {
    0x00720665, 0x67EB, 0x4A99, {0xBA, 0xF7, 0xD3, 0xC3, 0x3A, 0x1C, 0x7C, 0xC9}};
inline EFI_GUID gEfiTcp4ProtocolGuid = {
    0x65530BC7, 0xA359, 0x410F, {0xB0, 0x10, 0x5A, 0xAD, 0xC7, 0xEC, 0x2B, 0x62}};
