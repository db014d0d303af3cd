/** @file
  The HTTP client over the firmware's TCP4, the update index and the
  download with its unzip and USB copy: records and steps shared by
  Http.cpp, UpdateIndex.cpp, Download.cpp and their tests.

  One connection, one request at a time on the firmware's one thread: the
  event functions only set flags, and every wait reads them between calls
  to Poll.
**/
#pragma once

#include "net/NetClient.h"
#include "platform/uefi/Protocol/ServiceBinding.h"
#include "platform/uefi/Protocol/Tcp4.h"

/// The receive fragment of one TCP4 receive.
#define HTTP_RECEIVE_SIZE 4096
/// The largest response header collected across segments.
#define HTTP_MAX_HEADER_SIZE 8192
/// The largest body and the largest inflated image: 64 MiB.
#define HTTP_MAX_BODY_SIZE (64u * 1024u * 1024u)
/// Entries of one update index.
#define IDX_MAX_ENTRIES 20
/// Characters of outFileName, the terminator included.
#define HTTP_OUT_FILE_NAME_SIZE 128
/// Characters of the interface's FileName buffer, the terminator included.
#define HTTP_FILE_NAME_SIZE 16
/// The result every HTTP step gives for a failure that has no status of its own.
#define HTTP_FAIL ((EFI_STATUS)-1)

/// One update-index entry.
typedef struct {
  CHAR16 *Module_name;
  CHAR16 *Name;
  UINT64 Version;
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  CHAR16 *ROMPath;
} IDX_DATA;

/// The TCP4 session of the HTTP client (Tcp4pack in the log).
typedef struct {
  EFI_EVENT_NOTIFY ConnectCallback;
  EFI_EVENT_NOTIFY TransmitCallback;
  EFI_EVENT_NOTIFY ReceiveCallback;
  EFI_EVENT_NOTIFY CloseCallback;
  EFI_TCP4_PROTOCOL *Tcp4;
  EFI_HANDLE TcpInstanceHandle;
  EFI_SERVICE_BINDING_PROTOCOL *TcpSb;
  EFI_TCP4_CONNECTION_TOKEN ConnectToken;
  EFI_TCP4_IO_TOKEN TransmitToken;
  EFI_TCP4_IO_TOKEN ReceiveToken;
  EFI_TCP4_TRANSMIT_DATA TxData;
  EFI_TCP4_RECEIVE_DATA RxData;
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  UINT8 StationAddress[4];
  UINT8 SubnetMask[4];
  volatile UINT8 ConnectFlag;
  volatile UINT8 TxFlag;
  volatile UINT8 RxFlag;
  volatile UINT8 CloseFlag;
  UINT16 RemotePort;
} TCP4_PACK;

/// One HTTP client (HTTPptr in the log).
struct _HTTP_CONTEXT {
  EFI_IP4_IPCONFIG_DATA *RouteConfig;
  VOID *Rom;
  UINTN RomSize;
  VOID *zipRom;
  UINTN zipRomSize;
  CHAR16 outFileName[HTTP_OUT_FILE_NAME_SIZE];
  TCP4_PACK *Tcp4pack;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  UINT8 IdxCount;
  IDX_DATA *IdexDataptr;
  EFI_TCP4_CONFIG_DATA *Tcp4CfgData;
};

/// How far a response has been read (the steps of HTTP_RecieveFile that need no network).
typedef struct {
  CHAR8 *Header;      ///< HTTP_MAX_HEADER_SIZE + 1 bytes while the header is collected
  UINTN HeaderLength; ///< bytes of Header so far
  BOOLEAN HeaderDone;
  UINT64 Expected; ///< the Content-Length; all bits set when the response had none
  UINT8 *Body;
  UINTN BodySize;
  UINTN BodyCapacity;
} HTTP_RESPONSE_READER;

extern UINT64 gDownloadTotal;
extern UINT64 gDownloadReceived;

//
// ---- Http.cpp ------------------------------------------------------------------
//

/**
  StrToIp: dotted-decimal IPv4 text to four bytes.

  @retval EFI_SUCCESS  Always; Address is written only for a well-formed address.
**/
EFI_STATUS EFIAPI StrToIPv4(VELK_HTTP_PROTOCOL *This, CHAR16 *Text, UINT8 *Address);

/**
  HTTPInit: a new client with its TCP4 session record, remote port 80.

  @retval EFI_SUCCESS            *Context is the new client.
  @retval EFI_INVALID_PARAMETER  This, Context, StationAddress or SubnetMask is NULL.
  @retval EFI_OUT_OF_RESOURCES   No pool.
**/
EFI_STATUS EFIAPI HTTPInit(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT **Context, UINT8 *StationAddress,
                           UINT8 *SubnetMask);

/**
  HTTPConnect: creates, configures and connects a TCP4 child on DeviceHandle
  to gNetShared ServerAddress port 80.

  @retval EFI_SUCCESS            Connected.
  @retval EFI_ABORTED            DeviceHandle is NULL.
  @retval EFI_INVALID_PARAMETER  This or Context is NULL.
  @retval EFI_OUT_OF_RESOURCES   No pool for the events, buffer or configuration.
  @return The failing step's status (binding, child, Configure, Routes, Connect).
**/
EFI_STATUS EFIAPI HTTPConnect(VELK_HTTP_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                              EFI_IP4_IPCONFIG_DATA *RouteConfig, HTTP_CONTEXT *Context);

/**
  Disconnect: closes the connection and destroys the child with its events.

  @retval EFI_SUCCESS            Closed.
  @retval EFI_INVALID_PARAMETER  Context is NULL or not connected.
  @return Close's or the close token's failure.
**/
EFI_STATUS EFIAPI HTTPDisconnect(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context);

/**
  Builds the GET request for Host and Path in Text (Size bytes, terminated).

  @retval EFI_SUCCESS            *Length bytes of request (the terminator not counted).
  @retval EFI_INVALID_PARAMETER  A NULL argument, or Host or Path holds a control character.
  @retval EFI_BUFFER_TOO_SMALL   The request would not fit Text.
**/
EFI_STATUS HttpBuildRequest(const CHAR8 *Host, const CHAR8 *Path, CHAR8 *Text, UINTN Size,
                            UINTN *Length);

/**
  Sends a GET for Host and Path over the client's connection.

  @retval 0         TCP4 completed the request's transmit.
  @retval HTTP_FAIL The request was refused or could not be sent ("GET Fail").
**/
EFI_STATUS HTTP_GET(HTTP_CONTEXT *Context, const CHAR8 *Host, const CHAR8 *Path);

/**
  Receives one response and returns its body (a pool buffer the caller
  frees, NULL when empty).

  @retval EFI_SUCCESS          The whole body arrived (Content-Length bytes).
  @retval EFI_CONNECTION_FIN   The connection closed first; the partial body is returned.
  @retval EFI_OUT_OF_RESOURCES No pool for the body; nothing is returned.
  @retval HTTP_FAIL            Any other failure: status not 200, a non-identity
                               encoding, a chunked body, a header over 8 KiB, a body
                               over 64 MiB, 30 s without a byte, a receive error.
**/
EFI_STATUS HTTP_RecieveFile(HTTP_CONTEXT *Context, TCP4_PACK *Pack, VOID **Body, UINTN *BodySize);

/// The status code of the status line in Text (NUL-terminated); 0 without "HTTP/".
UINTN GetResponseCode(const CHAR8 *Text);

/**
  Starts reading a response.

  @retval EFI_SUCCESS           Reader is ready.
  @retval EFI_OUT_OF_RESOURCES  No pool for the header.
**/
EFI_STATUS HttpReaderInit(HTTP_RESPONSE_READER *Reader);

/**
  Takes the next Size bytes of the response.

  @retval EFI_NOT_READY         More bytes are needed.
  @retval EFI_SUCCESS           The body is complete; bytes beyond it are dropped.
  @retval EFI_OUT_OF_RESOURCES  No pool for the body.
  @retval HTTP_FAIL             The response is refused (see HTTP_RecieveFile).
**/
EFI_STATUS HttpReaderFeed(HTTP_RESPONSE_READER *Reader, const UINT8 *Bytes, UINTN Size);

/// Frees what the reader holds (the body too, unless it was taken and cleared).
VOID HttpReaderRelease(HTTP_RESPONSE_READER *Reader);

//
// ---- UpdateIndex.cpp -------------------------------------------------------------
//

/**
  GET_Idx: fetches the update index over the connection and parses it into IdexDataptr.

  @retval EFI_SUCCESS            At least one complete entry.
  @retval EFI_NOT_FOUND          The index holds no complete entry.
  @retval EFI_INVALID_PARAMETER  A NULL argument or a path over 127 characters.
  @retval HTTP_FAIL              The request could not be sent.
  @return HTTP_RecieveFile's failure.
**/
EFI_STATUS EFIAPI GET_Idx(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context, CHAR8 *HostName,
                          CHAR8 *Path);

/**
  Parses Size bytes of index text into a new array of IDX_MAX_ENTRIES
  entries; the strings of the array Context held before are freed first.
  Slot 0 carries the highest version and the name and directory of the
  highest complete entry. Context->IdxCount receives the complete entries.

  @retval EFI_SUCCESS  Always (*Entries is NULL when no pool was left).
**/
EFI_STATUS AnalyzeIdx(HTTP_CONTEXT *Context, const CHAR8 *Text, UINTN Size, IDX_DATA **Entries);

/// Frees an index array and its strings (slot 0 shares its strings with another entry).
VOID FreeIdxData(IDX_DATA **Entries);

//
// ---- Download.cpp ----------------------------------------------------------------
//

/// The first entry of a zip archive, as it lies in the body.
typedef struct {
  UINT32 Crc32;
  UINT32 CompressedSize;
  UINT32 UncompressedSize;
  const CHAR8 *Name;
  UINT16 NameLength;
  const UINT8 *Data;
} ZIP_ENTRY;

/**
  Download_File: GETs Path over the connection in This->Context, unzips it
  and copies the result to the USB sticks as the flags ask.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  This, Path or the connection is NULL, or the path is too long.
  @retval HTTP_FAIL              The request could not be sent.
  @retval EFI_CRC_ERROR          The entry did not inflate to its size and CRC-32.
  @retval EFI_UNSUPPORTED        Not a deflated, sized zip entry.
  @return HTTP_RecieveFile's failure.
**/
EFI_STATUS EFIAPI Download_File(VELK_DOWNLOAD_PROTOCOL *This, CHAR8 *HostName, CHAR8 *Path,
                                UINT8 Unzip, UINT8 CopyToUsb, VOID **Image, UINTN *ImageSize);

/**
  GetProgress: the running transfer's Content-Length and bytes so far.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI GetProgress(VELK_DOWNLOAD_PROTOCOL *This, UINT64 *Total, UINT64 *Received);

/**
  Reads the first local header of a zip archive.

  @retval EFI_SUCCESS      *Entry describes a deflated entry within Size bytes.
  @retval EFI_UNSUPPORTED  No local header signature, a method other than 8, or a
                           streamed entry (sizes after the data).
  @retval EFI_CRC_ERROR    The header, name, extra field or data run past the body, or
                           the uncompressed size is 0 or over 64 MiB.
**/
EFI_STATUS ZipReadFirstEntry(const UINT8 *Body, UINTN Size, ZIP_ENTRY *Entry);

/**
  UnzipRom: inflates the first entry of zipRom into Rom and checks its CRC-32.

  @retval EFI_SUCCESS           Rom and RomSize hold the image; outFileName its name.
  @retval EFI_UNSUPPORTED       See ZipReadFirstEntry.
  @retval EFI_CRC_ERROR         Sizes, the inflate or the CRC-32 did not match; Rom is unchanged.
  @retval EFI_OUT_OF_RESOURCES  No pool for the image.
**/
EFI_STATUS UnzipRom(HTTP_CONTEXT *Context);

/// True when Name (a zip entry name of Length characters) may name the USB copy.
BOOLEAN UsbCopyNameAllowed(const CHAR8 *Name, UINTN Length);

/**
  Writes Rom (Unzip set) or zipRom to every USB file system at ACPI/PCI/USB.

  @retval EFI_SUCCESS            The last step succeeded.
  @retval EFI_SECURITY_VIOLATION The entry name may not name a file; nothing was written.
  @return LocateHandleBuffer's or the last step's failure.
**/
EFI_STATUS CopyFileToUSB(HTTP_CONTEXT *Context, UINT8 Unzip);

//
// ---- Inflate.cpp -----------------------------------------------------------------
//

/**
  Inflates raw DEFLATE data into exactly OutSize bytes.

  @retval EFI_SUCCESS           The stream ended within InSize bytes, having produced OutSize bytes.
  @retval EFI_CRC_ERROR         A corrupt or truncated stream, or one of another size.
  @retval EFI_OUT_OF_RESOURCES  No pool for the decoder.
  *Produced receives the bytes produced either way.
**/
EFI_STATUS NetInflateRaw(const UINT8 *In, UINTN InSize, UINT8 *Out, UINTN OutSize, UINTN *Produced);
