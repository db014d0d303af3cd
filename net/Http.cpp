/** @file
  The HTTP client: one TCP4 connection to port 80 of the resolved update
  server, GET requests over it one after the other (keep-alive), and each
  response body collected into one pool buffer.

  A response is read by a small reader that needs no network (the fuzz
  target drives it directly): the header is collected across segments up to
  8 KiB, its field names are matched without regard to case and with
  optional blanks, and a body is taken only when it is sent as it stands
  (no chunks, no content encoding) and announced within the image limit.
**/
#include "net/Http.h"

#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

// Both counters are rewritten after each received segment and zeroed again when the receive ends.
// The total is copied from the reader's Expected, so it reads as all ones while the header is
// incomplete or when no length was announced.
UINT64 gDownloadTotal = 0;
UINT64 gDownloadReceived = 0;

namespace {

/// 30 s in the timer's 100 ns units: the longest wait for the next body byte.
constexpr UINT64 kReceiveWaitUnits = 300000000;
// Marks a response without an announced length. CheckHeader refuses lengths over
// HTTP_MAX_BODY_SIZE, so a parsed length is not mistaken for it.
constexpr UINT64 kNoLength = ~(UINT64)0;
/// Body growth when the response has no Content-Length.
constexpr UINTN kFirstCapacity = 64 * 1024;

/// The client of the last HTTPInit; a new one replaces (and releases) it.
HTTP_CONTEXT *mHttpContext = nullptr;
// Set by the timer event's notify function, which gets this address as its context, and read by
// the loop in ReceiveResponse. It is volatile because the loop itself does not make the change it
// waits for.
volatile UINT8 mReceiveTimeout = 0;

// Only 'A' to 'Z' change; digits, signs and bytes from 0x80 up pass as they are. The callers fold
// just the received text, so the names and values they compare with must already be lower case.
CHAR8 LowerAscii(CHAR8 Char) {
  return Char >= 'A' && Char <= 'Z' ? (CHAR8)(Char - 'A' + 'a') : Char;
}

BOOLEAN IsBlank(CHAR8 Char) {
  return Char == ' ' || Char == '\t';
}

/// Finds Needle (NUL-terminated) in the first Size bytes of Text.
const CHAR8 *FindBytes(const CHAR8 *Text, UINTN Size, const CHAR8 *Needle) {
  UINTN Length = AsciiStrLen(Needle);
  // An empty needle finds nothing instead of matching at the start.
  if (Length == 0 || Length > Size) {
    return nullptr;
  }
  // The last start tried is Size - Length: with 10 bytes and a needle of 4, starts 0 to 6 are
  // compared, so no compare reads past Size.
  for (UINTN At = 0; At + Length <= Size; At++) {
    if (CompareBuffers(Text + At, Needle, Length) == 0) {
      return Text + At;
    }
  }
  return nullptr;
}

/// The value of header field Name (lower case) in the header lines after the
/// status line: *Value and *Length, blanks around it dropped.
BOOLEAN FindField(const CHAR8 *Header, UINTN Size, const CHAR8 *Name, const CHAR8 **Value,
                  UINTN *Length) {
  // The text is walked line by line, split at '\n', and the first line with a matching name wins;
  // a repeated field further down is not looked at.
  UINTN NameLength = AsciiStrLen(Name);
  UINTN Line = 0;
  while (Line < Size) {
    UINTN End = Line;
    while (End < Size && Header[End] != '\n') {
      End++;
    }
    UINTN At = 0;
    while (At < NameLength && Line + At < End && LowerAscii(Header[Line + At]) == Name[At]) {
      At++;
    }
    if (Line != 0 && At == NameLength) {
      UINTN Cursor = Line + At;
      while (Cursor < End && IsBlank(Header[Cursor])) {
        Cursor++;
      }
      if (Cursor < End && Header[Cursor] == ':') {
        Cursor++;
        while (Cursor < End && IsBlank(Header[Cursor])) {
          Cursor++;
        }
        // Trims from the right, but not past the start of the value. "Content-Length : 42 \r"
        // yields "42" with length 2; a field with nothing but blanks is still found, with length
        // 0.
        UINTN Stop = End;
        while (Stop > Cursor && (Header[Stop - 1] == '\r' || IsBlank(Header[Stop - 1]))) {
          Stop--;
        }
        *Value = Header + Cursor;
        *Length = Stop - Cursor;
        return TRUE;
      }
    }
    // Steps over the '\n'. A last line without one moves Line to Size + 1, which ends the loop.
    Line = End + 1;
  }
  return FALSE;
}

// The whole value has to match, so a list such as "identity, chunked" is not taken for "identity".
// Wanted must be lower case.
BOOLEAN ValueIs(const CHAR8 *Value, UINTN Length, const CHAR8 *Wanted) {
  if (AsciiStrLen(Wanted) != Length) {
    return FALSE;
  }
  for (UINTN At = 0; At < Length; At++) {
    if (LowerAscii(Value[At]) != Wanted[At]) {
      return FALSE;
    }
  }
  return TRUE;
}

/// Checks the complete header (HeaderLength bytes up to the blank line) and
/// takes its Content-Length.
EFI_STATUS CheckHeader(HTTP_RESPONSE_READER *Reader, UINTN HeaderLength) {
  // HttpReaderFeed has put a terminator right behind the blank line, so this print and
  // GetResponseCode do not run into body bytes.
  NetDebugPrint(u"%a\n", Reader->Header);
  UINTN Code = GetResponseCode(Reader->Header);
  // Redirects, partial content and the other success codes are refused too: the body is kept only
  // for a plain 200.
  if (Code != 200) {
    return HTTP_FAIL;
  }
  const CHAR8 *Value = nullptr;
  UINTN Length = 0;
  // TakeBody stores bytes exactly as they arrive, so chunk size lines would end up inside the
  // image. A missing field or "identity" means the body is sent plainly.
  if (FindField(Reader->Header, HeaderLength, "transfer-encoding", &Value, &Length) &&
      !ValueIs(Value, Length, "identity")) {
    NetDebugPrint(u"Transfer-Encoding not supported\n");
    return HTTP_FAIL;
  }
  if (FindField(Reader->Header, HeaderLength, "content-encoding", &Value, &Length) &&
      !ValueIs(Value, Length, "identity")) {
    NetDebugPrint(u"Content-Encoding not supported\n");
    return HTTP_FAIL;
  }
  Reader->Expected = kNoLength;
  if (FindField(Reader->Header, HeaderLength, "content-length", &Value, &Length)) {
    UINT64 Expected = 0;
    // Digits only: a sign, a blank inside the number or a list such as "12,12" fails the response.
    for (UINTN At = 0; At < Length; At++) {
      if (Value[At] < '0' || Value[At] > '9') {
        return HTTP_FAIL;
      }
      Expected = Expected * 10 + (UINT64)(Value[At] - '0');
      // Checked after each digit, so a very long number stops at the limit instead of wrapping the
      // 64-bit sum.
      if (Expected > HTTP_MAX_BODY_SIZE) {
        NetDebugPrint(u"Content-Length over the image limit\n");
        return HTTP_FAIL;
      }
    }
    // An empty value passes the digit loop without a single check and would otherwise count as a
    // length of 0.
    if (Length == 0) {
      return HTTP_FAIL;
    }
    Reader->Expected = Expected;
  }
  // Without an announced length the all-ones value prints as -1.
  NetDebugPrint(u"MediaDataSize = %ld\n", (INT64)Reader->Expected);
  return EFI_SUCCESS;
}

/// Makes room for Extra more body bytes: one buffer of the announced size,
/// or a doubling buffer up to the limit when no size was announced.
EFI_STATUS ReserveBody(HTTP_RESPONSE_READER *Reader, UINTN Extra) {
  if (Reader->Body != nullptr && Reader->BodySize + Extra <= Reader->BodyCapacity) {
    return EFI_SUCCESS;
  }
  UINTN Capacity;
  if (Reader->Expected != kNoLength) {
    // TakeBody cuts its input to the announced size, so this one allocation is enough for the
    // whole body.
    Capacity = (UINTN)Reader->Expected;
  } else {
    if (Reader->BodySize + Extra > HTTP_MAX_BODY_SIZE) {
      return HTTP_FAIL;
    }
    // Starts at 64 KiB and doubles until the new bytes fit: with 60000 bytes held and 10000 more
    // to come, 70000 exceeds 65536 and the capacity becomes 131072.
    Capacity = Reader->BodyCapacity == 0 ? kFirstCapacity : Reader->BodyCapacity * 2;
    while (Capacity < Reader->BodySize + Extra) {
      Capacity *= 2;
    }
    // The clipped capacity still holds the new bytes, because their sum was checked against the
    // same limit above.
    if (Capacity > HTTP_MAX_BODY_SIZE) {
      Capacity = HTTP_MAX_BODY_SIZE;
    }
  }
  UINT8 *Grown = static_cast<UINT8 *>(Reader->Body == nullptr
                                          ? MemAlloc(Capacity)
                                          : PoolRealloc(Reader->Body, Reader->BodySize, Capacity));
  // Body and BodyCapacity change only after success, so a failure leaves the reader's fields as
  // they were for HttpReaderRelease.
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Reader->Body = Grown;
  Reader->BodyCapacity = Capacity;
  return EFI_SUCCESS;
}

/// Appends body bytes, dropping what lies beyond the announced size.
EFI_STATUS TakeBody(HTTP_RESPONSE_READER *Reader, const UINT8 *Bytes, UINTN Size) {
  // With 1000 bytes announced, 900 held and 300 arriving, only 100 are taken. BodySize does not
  // pass Expected, so the subtraction cannot wrap.
  if (Reader->Expected != kNoLength && Reader->BodySize + Size > Reader->Expected) {
    Size = (UINTN)(Reader->Expected - Reader->BodySize);
  }
  if (Size > 0) {
    EFI_STATUS Status = ReserveBody(Reader, Size);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    CopyMem(Reader->Body + Reader->BodySize, Bytes, Size);
    Reader->BodySize += Size;
  }
  // EFI_NOT_READY asks for more input. Without an announced length this function does not report
  // completion at all; the peer closing the connection ends such a body.
  return Reader->Expected != kNoLength && Reader->BodySize == Reader->Expected ? EFI_SUCCESS
                                                                               : EFI_NOT_READY;
}

VOID ResetProgress(VOID) {
  gDownloadTotal = 0;
  gDownloadReceived = 0;
}

} // namespace

// Returns the three-digit status code, or 0 when there is no "HTTP/" or no three digits at the
// expected place. The digits sit at fixed offsets from the match: in "HTTP/1.1 200" the version
// ends at offset 7, the blank is at 8 and the code fills 9 to 11.
UINTN GetResponseCode(const CHAR8 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  const CHAR8 *Match = FindBytes(Text, AsciiStrLen(Text), "HTTP/");
  if (Match == nullptr) {
    return 0;
  }
  UINTN Code = 0;
  for (UINTN At = 9; At <= 11; At++) {
    // The terminator stops the walk: a short status line has no code.
    for (UINTN Check = 0; Check <= At; Check++) {
      if (Match[Check] == '\0') {
        return 0;
      }
    }
    CHAR8 Digit = Match[At];
    NetDebugPrint(u"code[%d] = %c\n", (INT32)(At - 9), (INT32)Digit);
    if (Digit < '0' || Digit > '9') {
      return 0;
    }
    // For "200" the value goes 2, 20, 200.
    Code = Code * 10 + (UINTN)(Digit - '0');
  }
  NetDebugPrint(u"GetResponseCode 2 code = %d\n", (INT32)Code);
  return Code;
}

// Must run before the first HttpReaderFeed. The structure is zeroed first, so Body is null until
// body bytes need room and both pointers are null if the header buffer cannot be had.
EFI_STATUS HttpReaderInit(HTTP_RESPONSE_READER *Reader) {
  ZeroMem(Reader, sizeof(*Reader));
  Reader->Expected = kNoLength;
  // The extra byte takes the terminator when the header fills the buffer completely.
  Reader->Header = static_cast<CHAR8 *>(MemAllocZeroed(HTTP_MAX_HEADER_SIZE + 1));
  return Reader->Header == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Takes the next segment, split at any point, and returns EFI_SUCCESS once the response is
// complete, EFI_NOT_READY while more is needed, and another status when it has to be given up. The
// first part goes through the header buffer; after HeaderDone the bytes go straight to TakeBody.
EFI_STATUS HttpReaderFeed(HTTP_RESPONSE_READER *Reader, const UINT8 *Bytes, UINTN Size) {
  if (Reader->HeaderDone) {
    return TakeBody(Reader, Bytes, Size);
  }
  UINTN Room = HTTP_MAX_HEADER_SIZE - Reader->HeaderLength;
  // A segment may carry more than the header buffer can hold, since body bytes can follow the
  // header. What is not copied here is not lost: the body part is read from Bytes below.
  UINTN Take = Size < Room ? Size : Room;
  UINTN Before = Reader->HeaderLength;
  CopyMem(Reader->Header + Before, Bytes, Take);
  Reader->HeaderLength += Take;
  Reader->Header[Reader->HeaderLength] = '\0';
  // The blank line may have begun in the previous segment.
  UINTN From = Before >= 3 ? Before - 3 : 0;
  // Starting three bytes back finds a split blank line: with 100 bytes held, of which the last
  // three are "\r\n\r", a '\n' at offset 100 completes the match at 97. Going back further is
  // pointless, as earlier calls have searched that text.
  const CHAR8 *End = FindBytes(Reader->Header + From, Reader->HeaderLength - From, "\r\n\r\n");
  if (End == nullptr) {
    if (Reader->HeaderLength >= HTTP_MAX_HEADER_SIZE) {
      NetDebugPrint(u"HTTP header over %d bytes\n", HTTP_MAX_HEADER_SIZE);
      return HTTP_FAIL;
    }
    return EFI_NOT_READY;
  }
  // The 4 counts the "\r\n\r\n" itself as part of the header.
  UINTN HeaderLength = (UINTN)(End - Reader->Header) + 4;
  // This may overwrite a body byte in the header buffer, which does no harm because the body is
  // copied from Bytes.
  Reader->Header[HeaderLength] = '\0';
  Reader->HeaderDone = TRUE;
  EFI_STATUS Status = CheckHeader(Reader, HeaderLength);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // An announced length of 0 is a complete response with Body still null; it must not reach an
  // allocation of zero bytes.
  if (Reader->Expected == 0) {
    return EFI_SUCCESS;
  }
  if (Reader->Expected != kNoLength) {
    // Refused sizes never get here: one buffer of the announced size.
    Status = ReserveBody(Reader, (UINTN)Reader->Expected);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
  }
  // The part of this segment that belonged to the header: with 100 bytes held before and a header
  // of 250, the body starts at Bytes + 150. An earlier call would have found a blank line ending
  // at or before Before, so this is at least 1.
  UINTN Used = HeaderLength - Before;
  return TakeBody(Reader, Bytes + Used, Size - Used);
}

// Frees the body as well, so a caller that wants to keep it must take the pointer and set Body to
// null first, as HTTP_RecieveFile does.
VOID HttpReaderRelease(HTTP_RESPONSE_READER *Reader) {
  FreeAndNull(&Reader->Header);
  FreeAndNull(&Reader->Body);
  Reader->BodySize = 0;
  Reader->BodyCapacity = 0;
}

EFI_STATUS EFIAPI StrToIPv4(VELK_HTTP_PROTOCOL *This, CHAR16 *Text, UINT8 *Address) {
  (VOID) This;
  if (Text == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR8 Work[128];
  UINTN Length = 0;
  // At most 127 characters are looked at. A character outside ASCII becomes '?', which no later
  // check accepts as part of a number, so narrowing cannot turn it into a digit.
  while (Length < sizeof(Work) - 1 && Text[Length] != 0) {
    Work[Length] = Text[Length] < 0x80 ? (CHAR8)Text[Length] : '?';
    Length++;
  }
  Work[Length] = '\0';
  const CHAR8 *Cursor = Work;
  while (*Cursor == ' ' || *Cursor == '\t' || *Cursor == '\n' || *Cursor == '\r') {
    Cursor++;
  }
  UINT8 Bytes[4];
  for (UINTN Index = 0; Index < 4; Index++) {
    while (IsBlank(*Cursor)) {
      Cursor++;
    }
    if (*Cursor < '0' || *Cursor > '9') {
      return EFI_SUCCESS;
    }
    UINTN Value = 0;
    while (*Cursor >= '0' && *Cursor <= '9') {
      Value = Value * 10 + (UINTN)(*Cursor - '0');
      // Tested after each digit, so Value stays small however many digits follow. Leading zeros
      // are allowed and the number is still decimal: "010" is 10.
      if (Value > 255) {
        return EFI_SUCCESS;
      }
      Cursor++;
    }
    Bytes[Index] = (UINT8)Value;
    if (Index < 3) {
      // The dot must be followed directly by a digit, so "10..0.1" and "10.0. 0.1" are refused.
      if (Cursor[0] != '.' || Cursor[1] < '0' || Cursor[1] > '9') {
        return EFI_SUCCESS;
      }
      Cursor++;
    } else if (*Cursor != '\0' && *Cursor != ' ' && *Cursor != '\t' && *Cursor != '\n' &&
               *Cursor != '\r') {
      return EFI_SUCCESS;
    }
  }
  if (Address != nullptr) {
    CopyMem(Address, Bytes, 4);
  }
  return EFI_SUCCESS;
}

// Makes an unconnected client and publishes it through *Context and mHttpContext. Both address
// arguments are read as four bytes and copied, so the caller may reuse them; HTTPConnect has to
// follow before a request.
EFI_STATUS EFIAPI HTTPInit(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT **Context, UINT8 *StationAddress,
                           UINT8 *SubnetMask) {
  NetDebugPrint(u"HTTP Init Start\n");
  if (This == nullptr || Context == nullptr || StationAddress == nullptr || SubnetMask == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Zeroed memory matters: the release functions and IsConnected take a null pointer as a sign
  // that the part was not made.
  HTTP_CONTEXT *Http = static_cast<HTTP_CONTEXT *>(MemAllocZeroed(sizeof(HTTP_CONTEXT)));
  if (Http == nullptr) {
    NetDebugPrint(u"Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  TCP4_PACK *Pack = static_cast<TCP4_PACK *>(MemAllocZeroed(sizeof(TCP4_PACK)));
  if (Pack == nullptr) {
    FreeAndNull(&Http);
    return EFI_OUT_OF_RESOURCES;
  }
  // Each event function only sets its flag; the waits read the flags between Polls.
  Pack->ConnectCallback = SetFlagNotify;
  Pack->TransmitCallback = SetFlagNotify;
  Pack->ReceiveCallback = SetFlagNotify;
  Pack->CloseCallback = SetFlagNotify;
  Pack->RemotePort = 80;
  CopyMem(Pack->StationAddress, StationAddress, 4);
  CopyMem(Pack->SubnetMask, SubnetMask, 4);
  Http->Tcp4pack = Pack;
  Http->ImageHandle = This->ImageHandle;
  Http->Handle = This->Handle;
  // The previous client goes only after both allocations succeeded, so a failed call leaves it
  // working. After this line a context pointer from an earlier HTTPInit is no longer valid.
  HttpShutdown();
  mHttpContext = Http;
  *Context = Http;
  return EFI_SUCCESS;
}

namespace {

// Undoes CreateTcp4Instance in reverse: the protocol is closed before its child is destroyed. Each
// step depends on its own pointer, so a half-made instance is handled and a second call finds
// nothing to do.
VOID DestroyTcp4Instance(HTTP_CONTEXT *Context) {
  TCP4_PACK *Pack = Context->Tcp4pack;
  if (Pack->Tcp4 != nullptr) {
    // The agent and controller handles must be the ones given to OpenProtocol, or the firmware
    // does not find the open to close.
    EFI_STATUS Status = gBS->CloseProtocol(Pack->TcpInstanceHandle, &gEfiTcp4ProtocolGuid,
                                           Context->ImageHandle, Pack->TcpInstanceHandle);
    NetDebugPrint(u"gBS->CloseProtocol(Tcp4) = %r\n", Status);
    Pack->Tcp4 = nullptr;
  }
  if (Pack->TcpInstanceHandle != nullptr && Pack->TcpSb != nullptr) {
    EFI_STATUS Status = Pack->TcpSb->DestroyChild(Pack->TcpSb, Pack->TcpInstanceHandle);
    NetDebugPrint(u"TcpSb->DestroyChild() = %r\n", Status);
  }
  Pack->TcpInstanceHandle = nullptr;
  Pack->TcpSb = nullptr;
}

// Also runs after an InitializeInstanceData that stopped half way; the events and the buffer it
// did not reach are still null. Tcp4 must have been reset before, because a pending receive would
// still point at this buffer.
VOID ReleaseInstanceData(TCP4_PACK *Pack) {
  FreeAndNull(&Pack->RxData.FragmentTable[0].FragmentBuffer);
  NetCloseEvent(&Pack->ConnectToken.CompletionToken.Event);
  NetCloseEvent(&Pack->TransmitToken.CompletionToken.Event);
  NetCloseEvent(&Pack->ReceiveToken.CompletionToken.Event);
  NetCloseEvent(&Pack->CloseToken.CompletionToken.Event);
}

/// Everything HTTPConnect made: the configuration, the events, the buffer and the child.
VOID ReleaseConnection(HTTP_CONTEXT *Context) {
  TCP4_PACK *Pack = Context->Tcp4pack;
  if (Pack->Tcp4 != nullptr) {
    // Tokens still pending would complete into records about to be freed.
    (VOID) Pack->Tcp4->Configure(Pack->Tcp4, nullptr);
  }
  ReleaseInstanceData(Pack);
  DestroyTcp4Instance(Context);
  // The control option lies in the same allocation and goes with it.
  FreeAndNull(&Context->Tcp4CfgData);
}

// Finds the service binding on the current device handle, creates a child from it and opens TCP4
// on that child. A step that fails sets its output to null, which tells DestroyTcp4Instance what
// is left to undo.
EFI_STATUS CreateTcp4Instance(HTTP_CONTEXT *Context) {
  TCP4_PACK *Pack = Context->Tcp4pack;
  EFI_STATUS Status =
      gBS->HandleProtocol(gNetShared.CurrentDeviceHandle, &gEfiTcp4ServiceBindingProtocolGuid,
                          reinterpret_cast<VOID **>(&Pack->TcpSb));
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Locate Tcp4 Binding Protocol Fail\n");
    Pack->TcpSb = nullptr;
    return Status;
  }
  // The handle must be null on entry so that the driver creates a new one; DestroyTcp4Instance
  // leaves it that way for the next connection.
  Status = Pack->TcpSb->CreateChild(Pack->TcpSb, &Pack->TcpInstanceHandle);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Create Tcp Instance Fail\n");
    Pack->TcpInstanceHandle = nullptr;
    return Status;
  }
  Status = gBS->OpenProtocol(Pack->TcpInstanceHandle, &gEfiTcp4ProtocolGuid,
                             reinterpret_cast<VOID **>(&Pack->Tcp4), Context->ImageHandle,
                             Pack->TcpInstanceHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Open Tcp Protocol Fail\n");
    Pack->Tcp4 = nullptr;
  }
  return Status;
}

/// Polls TCP4 until a token's event function set *Flag, then clears it.
VOID WaitForFlag(TCP4_PACK *Pack, volatile UINT8 *Flag) {
  // Call this only after TCP4 accepted the token: a refused token is not signalled and the loop
  // would not end. Poll gives the network stack a chance to move packets between the checks.
  while (*Flag == 0) {
    (VOID) Pack->Tcp4->Poll(Pack->Tcp4);
  }
  *Flag = 0;
}

// The flag's address becomes the context of the event, which is how one notify function can serve
// the connect, transmit, receive and close events.
EFI_STATUS CreateTokenEvent(EFI_EVENT_NOTIFY Notify, volatile UINT8 *Flag, EFI_EVENT *Event) {
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, const_cast<UINT8 *>(Flag), Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
  }
  return Status;
}

// Creates the token events and the receive buffer, and does not clean up after a failure;
// HTTPConnect does that through ReleaseConnection.
EFI_STATUS InitializeInstanceData(TCP4_PACK *Pack) {
  EFI_STATUS Status = CreateTokenEvent(Pack->ConnectCallback, &Pack->ConnectFlag,
                                       &Pack->ConnectToken.CompletionToken.Event);
  // After the first failure the remaining creations are skipped and Status keeps that error.
  if (!EFI_ERROR(Status)) {
    Status = CreateTokenEvent(Pack->TransmitCallback, &Pack->TxFlag,
                              &Pack->TransmitToken.CompletionToken.Event);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreateTokenEvent(Pack->ReceiveCallback, &Pack->RxFlag,
                              &Pack->ReceiveToken.CompletionToken.Event);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Pack->TxData.Push = TRUE;
  Pack->TxData.Urgent = FALSE;
  // One byte beyond the receive size holds the terminator after each segment.
  VOID *Buffer = MemAllocZeroed(HTTP_RECEIVE_SIZE + 1);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Pack->RxData.DataLength = HTTP_RECEIVE_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_SIZE;
  Pack->RxData.FragmentTable[0].FragmentBuffer = Buffer;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  Pack->CloseToken.AbortOnClose = FALSE;
  return CreateTokenEvent(Pack->CloseCallback, &Pack->CloseFlag,
                          &Pack->CloseToken.CompletionToken.Event);
}

EFI_STATUS ConfigureTcp4(HTTP_CONTEXT *Context) {
  TCP4_PACK *Pack = Context->Tcp4pack;
  // The option is needed only during Configure; it lives behind the configuration.
  UINT8 *Block =
      static_cast<UINT8 *>(MemAllocZeroed(sizeof(EFI_TCP4_CONFIG_DATA) + sizeof(EFI_TCP4_OPTION)));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_TCP4_CONFIG_DATA *Config = reinterpret_cast<EFI_TCP4_CONFIG_DATA *>(Block);
  EFI_TCP4_OPTION *Option = reinterpret_cast<EFI_TCP4_OPTION *>(Block + sizeof(*Config));
  // Stored before Configure is called, so ReleaseConnection frees the block when the configuration
  // fails too.
  Context->Tcp4CfgData = Config;
  Config->TypeOfService = 0;
  Config->TimeToLive = 128;
  // The station address and mask given to HTTPInit are used instead of the default address of the
  // interface.
  Config->AccessPoint.UseDefaultAddress = FALSE;
  CopyMem(Config->AccessPoint.StationAddress.Addr, Pack->StationAddress, 4);
  CopyMem(Config->AccessPoint.SubnetMask.Addr, Pack->SubnetMask, 4);
  // Port 0 leaves the choice of a local port to TCP4.
  Config->AccessPoint.StationPort = 0;
  // The server address must have been resolved into gNetShared before HTTPConnect is called.
  CopyMem(Config->AccessPoint.RemoteAddress.Addr, gNetShared.ServerAddress, 4);
  Config->AccessPoint.RemotePort = Pack->RemotePort;
  Config->AccessPoint.ActiveFlag = TRUE;
  Option->ReceiveBufferSize = 0xFFFF;
  Option->SendBufferSize = 0xFFFF;
  Option->MaxSynBackLog = 5;
  // In seconds. This limit is what ends the otherwise unlimited wait for the connection in
  // ConnectSteps.
  Option->ConnectionTimeout = 15;
  Option->DataRetries = 12;
  Option->FinTimeout = 2;
  Option->TimeWaitTimeout = 1;
  Option->KeepAliveProbes = 6;
  Option->KeepAliveTime = 7200;
  Option->KeepAliveInterval = 30;
  Option->EnableNagle = TRUE;
  Config->ControlOption = Option;
  const UINT8 *Remote = gNetShared.ServerAddress;
  NetDebugPrint(u"RemoteAddr = %d.%d.%d.%d \n", Remote[0], Remote[1], Remote[2], Remote[3]);
  NetDebugPrint(u"RemotePort = %d\n", Pack->RemotePort);
  EFI_STATUS Status = Pack->Tcp4->Configure(Pack->Tcp4, Config);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"TCP Configure Fail\n");
  }
  return Status;
}

// Adds the gateways of RouteConfig to the configured TCP4 instance. The first route that is
// refused fails the connection attempt, and an empty table needs no pointer.
EFI_STATUS HTTPAddRoutes(HTTP_CONTEXT *Context) {
  EFI_IP4_IPCONFIG_DATA *Routes = Context->RouteConfig;
  TCP4_PACK *Pack = Context->Tcp4pack;
  NetDebugPrint(u"HTTP Route\n");
  if (Routes->RouteTableSize != 0 && Routes->RouteTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Routes->RouteTableSize; Index++) {
    EFI_IP4_ROUTE_TABLE *Entry = &Routes->RouteTable[Index];
    const UINT8 *Gateway = Entry->GatewayAddress.Addr;
    if ((Gateway[0] | Gateway[1] | Gateway[2] | Gateway[3]) == 0) {
      continue;
    }
    EFI_STATUS Status = Pack->Tcp4->Routes(Pack->Tcp4, FALSE, &Entry->SubnetAddress,
                                           &Entry->SubnetMask, &Entry->GatewayAddress);
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"TCP Add Route Fail, Status = %r\n", Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// The order is fixed: TCP4 accepts routes and Connect only on a configured instance, and the
// connect token needs its event first. A failing step just returns, and HTTPConnect releases what
// the earlier ones made.
EFI_STATUS ConnectSteps(HTTP_CONTEXT *Context) {
  TCP4_PACK *Pack = Context->Tcp4pack;
  EFI_STATUS Status = CreateTcp4Instance(Context);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Open Tcp4 Protocol Fail\n");
    return Status;
  }
  Status = InitializeInstanceData(Pack);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"InitializeInstanceData() error, close events\n");
    NetDebugPrint(u"Initialize Instance Data Fail\n");
    return Status;
  }
  Status = ConfigureTcp4(Context);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Configure Instance Fail\n");
    return Status;
  }
  if (Context->RouteConfig != nullptr) {
    Status = HTTPAddRoutes(Context);
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"HTTP add route table fail\n");
      return Status;
    }
  }
  NetDebugPrint(u"TCP Connect\n");
  // Cleared before Connect, not after it, so a completion that comes during the call is not wiped
  // out.
  Pack->ConnectFlag = 0;
  Pack->ConnectToken.CompletionToken.Status = EFI_NOT_READY;
  Status = Pack->Tcp4->Connect(Pack->Tcp4, &Pack->ConnectToken);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Connect to Server Fail\n");
    return Status;
  }
  // No limit of its own: the connection time-out of TCP4 ends the attempt.
  WaitForFlag(Pack, &Pack->ConnectFlag);
  // Connect's own result says only that the token was accepted; the outcome of the handshake is in
  // the token.
  Status = Pack->ConnectToken.CompletionToken.Status;
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Connect to Flag Fail=%r\n", Status);
    return Status;
  }
  NetDebugPrint(u"Tcp4->Connect success\n");
  NetDebugPrint(u"HTTP Start\n");
  return Status;
}

// Judged by the Tcp4 pointer alone, which exists from CreateTcp4Instance until ReleaseConnection.
// It does not ask TCP4 for the connection state, so a close by the server goes unnoticed here and
// shows up in the next transfer.
BOOLEAN IsConnected(HTTP_CONTEXT *Context) {
  return Context != nullptr && Context->Tcp4pack != nullptr && Context->Tcp4pack->Tcp4 != nullptr;
}

// Sends the first Length bytes of gNetShared.RequestText as one fragment, so the total and the
// fragment length must be equal. The text must not change until this returns.
EFI_STATUS HttpTransmit(TCP4_PACK *Pack, UINTN Length) {
  Pack->TxData.DataLength = (UINT32)Length;
  Pack->TxData.FragmentCount = 1;
  Pack->TxData.FragmentTable[0].FragmentLength = (UINT32)Length;
  Pack->TxData.FragmentTable[0].FragmentBuffer = gNetShared.RequestText;
  Pack->TransmitToken.Packet.TxData = &Pack->TxData;
  Pack->TransmitToken.CompletionToken.Status = EFI_NOT_READY;
  // A flag an earlier transfer left would otherwise answer for this one.
  Pack->TxFlag = 0;
  EFI_STATUS Status = Pack->Tcp4->Transmit(Pack->Tcp4, &Pack->TransmitToken);
  NetDebugPrint(u"HttpTransmit Status = %r\n", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The request text and the token stay TCP4's until it completes the
  // token; its status, not Transmit's, says whether the request went out.
  // TCP4's own time-outs end a transmit the peer never takes.
  WaitForFlag(Pack, &Pack->TxFlag);
  NetDebugPrint(u"Tcp4pack->TxFlag set\n");
  return Pack->TransmitToken.CompletionToken.Status;
}

/// Arms one receive of the whole fragment.
EFI_STATUS ArmReceive(TCP4_PACK *Pack) {
  // TCP4 writes the received counts into the same length fields, so they are set again for each
  // receive. After a segment of 100 bytes the next receive would otherwise offer room for only
  // 100.
  Pack->RxFlag = 0;
  Pack->RxData.DataLength = HTTP_RECEIVE_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_SIZE;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  return Pack->Tcp4->Receive(Pack->Tcp4, &Pack->ReceiveToken);
}

/// The receive loop behind HTTP_RecieveFile; the reader keeps what arrived.
EFI_STATUS ReceiveResponse(TCP4_PACK *Pack, HTTP_RESPONSE_READER *Reader, EFI_EVENT Timer) {
  // Returns EFI_SUCCESS when the announced length was reached and EFI_CONNECTION_FIN when the peer
  // closed first. The timer belongs to the caller, who also cancels it.
  EFI_STATUS Status = ArmReceive(Pack);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"HTTP Receive Fail: %r\n", Status);
    return HTTP_FAIL;
  }
  mReceiveTimeout = 0;
  (VOID) gBS->SetTimer(Timer, TimerRelative, kReceiveWaitUnits);
  for (;;) {
    // The receive flag is looked at before the time-out, so a segment that has arrived is still
    // used when the time ran out at the same moment.
    if (Pack->RxFlag == 0) {
      if (mReceiveTimeout != 0) {
        NetDebugPrint(u"HTTP Receive timed out\n");
        (VOID) Pack->Tcp4->Cancel(Pack->Tcp4, &Pack->ReceiveToken.CompletionToken);
        // Cancelling completes the token as aborted, which can set the flag; it is cleared so that
        // it does not stand for a later receive.
        Pack->RxFlag = 0;
        return HTTP_FAIL;
      }
      (VOID) Pack->Tcp4->Poll(Pack->Tcp4);
      continue;
    }
    Pack->RxFlag = 0;
    Status = Pack->ReceiveToken.CompletionToken.Status;
    // The ordinary end of a body without an announced length. It is passed on as it is, so the
    // caller can tell it from a body whose length was confirmed.
    if (Status == EFI_CONNECTION_FIN) {
      return Status;
    }
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"Fail6\n");
      return HTTP_FAIL;
    }
    UINT8 *Segment = static_cast<UINT8 *>(Pack->RxData.FragmentTable[0].FragmentBuffer);
    UINTN Length = Pack->RxData.FragmentTable[0].FragmentLength;
    // Keeps the terminator below inside the one spare byte of the buffer.
    if (Length > HTTP_RECEIVE_SIZE) {
      Length = HTTP_RECEIVE_SIZE;
    }
    Segment[Length] = 0;
    EFI_STATUS Fed = HttpReaderFeed(Reader, Segment, Length);
    gDownloadTotal = Reader->Expected;
    gDownloadReceived = Reader->BodySize;
    if (Fed != EFI_NOT_READY) {
      return Fed == EFI_SUCCESS ? Status : Fed;
    }
    // Only a segment with bytes restarts the wait. The limit therefore applies to a pause, and a
    // slow download may take far longer than 30 seconds as a whole.
    if (Length > 0) {
      (VOID) gBS->SetTimer(Timer, TimerRelative, kReceiveWaitUnits);
      mReceiveTimeout = 0;
    }
    // Armed only after the reader has copied the segment, because the next one lands in the same
    // buffer.
    Status = ArmReceive(Pack);
    // Once the peer has closed, Receive may report it directly instead of through the token; both
    // ways end the loop alike.
    if (Status == EFI_CONNECTION_FIN) {
      return Status;
    }
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"Fail1\n");
      return HTTP_FAIL;
    }
  }
}

} // namespace

// Opens the connection on the given network device. The same context may be connected again after
// a failure or a disconnect, since only the connection parts are released and the addresses from
// HTTPInit stay.
EFI_STATUS EFIAPI HTTPConnect(VELK_HTTP_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                              EFI_IP4_IPCONFIG_DATA *RouteConfig, HTTP_CONTEXT *Context) {
  if (DeviceHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Context == nullptr || Context->Tcp4pack == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetDebugPrint(u"HTTP Connect\n");
  // An existing connection is dropped by resetting TCP4, without the orderly close of
  // HTTPDisconnect.
  if (IsConnected(Context)) {
    ReleaseConnection(Context);
  }
  // Only the pointer is kept, so the route table must stay valid while HTTPAddRoutes reads it.
  Context->RouteConfig = RouteConfig;
  // Must be set before ConnectSteps, as CreateTcp4Instance looks for the service binding on this
  // handle.
  gNetShared.CurrentDeviceHandle = DeviceHandle;
  EFI_STATUS Status = ConnectSteps(Context);
  if (EFI_ERROR(Status)) {
    // A failed attempt leaves no child or event behind; a new attempt starts clean.
    ReleaseConnection(Context);
  }
  return Status;
}

// Closes the connection in an orderly way and then releases it. The context itself survives and
// can go to HTTPConnect again; an error status tells how the close went, not that the connection
// still exists.
EFI_STATUS EFIAPI HTTPDisconnect(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context) {
  (VOID) This;
  if (!IsConnected(Context)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_PACK *Pack = Context->Tcp4pack;
  NetDebugPrint(u"HTTP Disconnect\n");
  // FALSE asks for the normal FIN exchange instead of a reset.
  Pack->CloseToken.AbortOnClose = FALSE;
  Pack->CloseFlag = 0;
  Pack->CloseToken.CompletionToken.Status = EFI_NOT_READY;
  EFI_STATUS Status = Pack->Tcp4->Close(Pack->Tcp4, &Pack->CloseToken);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Close Fail, Status = %r\n", Status);
  } else {
    WaitForFlag(Pack, &Pack->CloseFlag);
    Status = Pack->CloseToken.CompletionToken.Status;
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"Close token Status = %r\n", Status);
    }
  }
  // The child goes either way: a connection that could not close cleanly is not reused.
  ReleaseConnection(Context);
  return Status;
}

// Joins the parts into one terminated request; *Length leaves out the terminator and is written
// only on success. After a failure Text may hold an unterminated beginning.
EFI_STATUS HttpBuildRequest(const CHAR8 *Host, const CHAR8 *Path, CHAR8 *Text, UINTN Size,
                            UINTN *Length) {
  if (Host == nullptr || Path == nullptr || Text == nullptr || Length == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR8 *Parts[] = {"GET ", Path,
                          " HTTP/1.1\r\nAccept: */*\r\n"
                          "Accept-Encoding: gzip, deflate\r\nHost: ",
                          Host, "\r\nConnection: Keep-Alive\r\n\r\n"};
  UINTN At = 0;
  for (UINTN Index = 0; Index < sizeof(Parts) / sizeof(Parts[0]); Index++) {
    // The caller's parts are recognised by their pointers. Control characters are refused only in
    // them, since a line break in the path or host would end its line early, while the fixed parts
    // need their own "\r\n".
    BOOLEAN Caller = Parts[Index] == Path || Parts[Index] == Host;
    for (const CHAR8 *Char = Parts[Index]; *Char != '\0'; Char++) {
      if (Caller && ((UINT8)*Char < 0x20 || (UINT8)*Char == 0x7F)) {
        return EFI_INVALID_PARAMETER;
      }
      // Keeps one byte for the terminator: a Size of 10 takes 9 characters, and a Size of 0 fails
      // at the first one.
      if (At + 1 >= Size) {
        return EFI_BUFFER_TOO_SMALL;
      }
      Text[At++] = *Char;
    }
  }
  Text[At] = '\0';
  *Length = At;
  return EFI_SUCCESS;
}

// Only sends the request; HTTP_RecieveFile must then be called to read the response from the same
// connection. The text is built in the shared gNetShared.RequestText, so one request is handled at
// a time, and each failure comes back as HTTP_FAIL.
EFI_STATUS HTTP_GET(HTTP_CONTEXT *Context, const CHAR8 *Host, const CHAR8 *Path) {
  if (!IsConnected(Context)) {
    NetDebugPrint(u"GET Fail\n");
    return HTTP_FAIL;
  }
  UINTN Length = 0;
  EFI_STATUS Status =
      HttpBuildRequest(Host, Path, gNetShared.RequestText, sizeof(gNetShared.RequestText), &Length);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"GET Fail\n");
    return HTTP_FAIL;
  }
  Status = HttpTransmit(Context->Tcp4pack, Length);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"GET Fail\n");
    return HTTP_FAIL;
  }
  return 0;
}

// On EFI_SUCCESS or EFI_CONNECTION_FIN the caller gets the body and must free it; it can be null
// with size 0 when no body bytes came. Other results past the argument check leave both outputs
// zeroed.
EFI_STATUS HTTP_RecieveFile(HTTP_CONTEXT *Context, TCP4_PACK *Pack, VOID **Body, UINTN *BodySize) {
  NetDebugPrint(u"HTTP ReceiveFile1\n");
  if (!IsConnected(Context) || Pack == nullptr || Body == nullptr || BodySize == nullptr) {
    return HTTP_FAIL;
  }
  *Body = nullptr;
  *BodySize = 0;
  HTTP_RESPONSE_READER Reader;
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = HttpReaderInit(&Reader);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlagNotify,
                              const_cast<UINT8 *>(&mReceiveTimeout), &Timer);
  }
  if (!EFI_ERROR(Status)) {
    Status = ReceiveResponse(Pack, &Reader, Timer);
    (VOID) gBS->SetTimer(Timer, TimerCancel, 0);
  } else {
    // A failed reader or timer setup is reported as missing resources, whatever CreateEvent
    // returned.
    Status = EFI_OUT_OF_RESOURCES;
  }
  NetCloseEvent(&Timer);
  if (Status == EFI_SUCCESS || Status == EFI_CONNECTION_FIN) {
    *Body = Reader.Body;
    *BodySize = Reader.BodySize;
    // The buffer now belongs to the caller. Without this line the release below would free it.
    Reader.Body = nullptr;
  }
  HttpReaderRelease(&Reader);
  NetDebugPrint(u"ReceiveFile fin, Status = %r\n", Status);
  ResetProgress();
  return Status;
}

// Releases the current client with its connection. HTTPInit calls it too, and with no client it
// does nothing.
VOID HttpShutdown(VOID) {
  HTTP_CONTEXT *Context = mHttpContext;
  if (Context == nullptr) {
    return;
  }
  // Cleared before anything is freed, so the global does not point at a client that is being taken
  // apart.
  mHttpContext = nullptr;
  // Has to come before Tcp4pack is freed, since it reads the protocol, the tokens and the child
  // handle from there.
  ReleaseConnection(Context);
  FreeIdxData(&Context->IdexDataptr);
  // Rom went to the caller with the image; the body is still the client's.
  FreeAndNull(&Context->zipRom);
  FreeAndNull(&Context->Tcp4pack);
  FreeAndNull(&Context);
}
