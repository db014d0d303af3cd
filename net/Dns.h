/** @file
  The DNS client's records and its query and answer handling: one A query
  over the firmware's UDP4, the answer's address left in gNetShared
  ServerAddress.
**/
#pragma once

#include "net/NetClient.h"
#include "platform/uefi/Protocol/ServiceBinding.h"
#include "platform/uefi/Protocol/Udp4.h"

/// The whole query fits this buffer.
#define DNS_QUERY_SIZE 128
/// A label holds fewer characters than this.
#define DNS_LABEL_BUFFER_SIZE 32
#define DNS_RECEIVE_BUFFER_SIZE 512
#define DNS_SERVER_PORT 53

/// The UDP4 session of one DNS client (Udp4pack in the log).
typedef struct {
  EFI_EVENT_NOTIFY TransmitCallback;
  EFI_EVENT_NOTIFY ReceiveCallback;
  EFI_UDP4_PROTOCOL *Udp4;
  EFI_HANDLE UdpInstanceHandle;
  EFI_SERVICE_BINDING_PROTOCOL *UdpSb;
  EFI_UDP4_COMPLETION_TOKEN TransmitToken;
  EFI_UDP4_COMPLETION_TOKEN ReceiveToken;
  EFI_UDP4_TRANSMIT_DATA TxData;
  EFI_UDP4_RECEIVE_DATA RxData;
  UINT8 StationAddress[4];
  UINT8 RemoteAddress[4];
  UINT8 SubnetMask[4];
  volatile UINT8 TxFlag;
  volatile UINT8 RxFlag;
  UINT16 RemotePort;
  /// The session data TxData points at.
  EFI_UDP4_SESSION_DATA *Udp4SessionData;
} UDP4_PACK;

/// One DNS client (DNSptr in the log).
struct _DNS_CONTEXT {
  EFI_IP4_IPCONFIG_DATA *RouteConfig;
  UDP4_PACK *Udp4pack;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  EFI_UDP4_CONFIG_DATA *Udp4CfgData;
  UINT16 TransactionID;
};

/**
  A 32-bit value from the real-time clock: ((NOT Hour) mod 256) x 2^24 +
  Day x 2^16 + Minute x 2^8 + Second, XOR (Year << 7), XOR Nanosecond. A
  clock that cannot be read counts as all zero.
**/
UINT32 RandomFromTime(VOID);

/**
  Builds an A query for the labels of HostName, cut at each '.'.

  @param Query         DNS_QUERY_SIZE bytes.
  @param QueryLength   Receives the datagram's length.
  @param QnameLength   Receives QNAME's length without its final zero byte.

  @retval EFI_SUCCESS            The query is in Query.
  @retval EFI_INVALID_PARAMETER  An argument is NULL; the name is empty or has an
                                 empty label, a label longer than
                                 DNS_LABEL_BUFFER_SIZE - 1 characters, or a query
                                 longer than DNS_QUERY_SIZE bytes. Query is
                                 unspecified then and nothing may be sent.
**/
EFI_STATUS DnsBuildQuery(UINT16 TransactionId, const CHAR8 *HostName, UINT8 *Query,
                         UINTN *QueryLength, UINTN *QnameLength);

/**
  Checks an answer against the query it answers and takes the first usable
  A record into gNetShared ServerAddress. Every field is read within
  ResponseLength bytes.

  @param Query          The query as it was sent (at least 12 + QnameLength + 5 bytes).
  @param QnameLength    The query's QNAME length without its final zero byte.
  @param Response       The datagram received.
  @param ResponseLength Its length.

  @return 0 when an address was taken; 1 when the answer was refused (a wrong
          id, flags, question or type, no A record with four bytes of data, or
          a field past the datagram's end), ServerAddress unchanged then.
**/
EFI_STATUS DNSParseResponse(const UINT8 *Query, UINTN QnameLength, const UINT8 *Response,
                            UINTN ResponseLength);
