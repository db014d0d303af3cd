// TCP4 over Linux stream sockets, behind the same guard as UDP4: an access
// point outside 127/8 and the test subnets, a remote address of 0.0.0.0
// (Linux would take it for the local host), or any outside a test
// namespace, is refused at Configure.
//
// Connect starts a non-blocking connect that Poll completes; the connection
// time-out of the control option runs in virtual time. Transmit writes the
// whole packet and completes its token before it returns. Receive queues its
// token; Poll fills the caller's fragments with what the socket holds and
// completes the token with the length it got, or with EFI_CONNECTION_FIN once
// the peer has closed. An idle Poll waits a moment of real time and then
// moves the virtual clock on, as UDP4's does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "platform/uefi/Protocol/Tcp4.h"
#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

// Real milliseconds that PollConnect lets poll() wait, and PollReceive too when the same Poll has
// not already finished a connect.
constexpr int kIdleWaitMs = 1;
constexpr uint64_t kIdleStepUnits = 500000; // 50 ms
// Virtual time counts in units of 100 ns, so one second is 10,000,000 of them and the 500,000 of
// an idle step are a twentieth of a second.
constexpr uint64_t kUnitsPerSecond = 10000000;
/// The connection time-out when Configure gave no control option.
constexpr uint32_t kDefaultConnectionTimeout = 75;

// Connect moves Closed to Connecting, PollConnect moves that to Established or back to Closed, and
// PollReceive sets PeerClosed when the stream ends. CloseSocket returns to Closed from any of
// them. This is separate from Configured: a closed child that is still configured may call Connect
// again.
enum class State { Closed, Connecting, Established, PeerClosed };

// One per Tcp4Create. The address of Protocol is both the handle the caller holds and the key in
// mChildren, so a child must stay at its heap address and must not be copied or moved while
// registered. Token pointers in Connecting and Rx belong to the caller and have to stay valid
// until they are completed.
struct Tcp4Child {
  EFI_TCP4_PROTOCOL Protocol;
  bool Configured = false;
  EFI_TCP4_CONFIG_DATA Config = {};
  uint32_t ConnectionTimeout = kDefaultConnectionTimeout;
  // The address GuardDestination returned, which Connect dials. Config keeps the address the
  // caller asked for, and GetModeData reports that one.
  in_addr Remote = {};
  int Socket = -1;
  State Now = State::Closed;
  EFI_TCP4_CONNECTION_TOKEN *Connecting = nullptr;
  // Absolute virtual time, in 100 ns units, from which PollConnect gives up.
  uint64_t ConnectDeadline = 0;
  std::deque<EFI_TCP4_IO_TOKEN *> Rx;
};

std::map<EFI_TCP4_PROTOCOL *, Tcp4Child *> mChildren;

// A pointer is looked up as a key and not dereferenced, so an unknown or destroyed handle gives
// nullptr, which the protocol functions turn into EFI_INVALID_PARAMETER.
Tcp4Child *ChildOf(EFI_TCP4_PROTOCOL *This) {
  auto Found = mChildren.find(This);
  return Found == mChildren.end() ? nullptr : Found->second;
}

// Status is written before the signal, because whoever the event wakes reads it. The caller must
// have unlinked the token first, since the event function may queue the same token again at once.
void Complete(EFI_TCP4_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  Token->Status = Status;
  if (Token->Event != nullptr) {
    BootServices()->SignalEvent(Token->Event);
  }
}

// Leaves Configured and the queued tokens alone; callers that need them ended use AbortAll. A
// second call finds Socket at -1 and closes nothing, so a descriptor number that has been reused
// elsewhere is not hit.
void CloseSocket(Tcp4Child *Child) {
  if (Child->Socket >= 0) {
    close(Child->Socket);
    Child->Socket = -1;
  }
  Child->Now = State::Closed;
}

/// Completes every pending token with Status; taken out first, as an event
/// function may queue the next token.
void AbortAll(Tcp4Child *Child, EFI_STATUS Status) {
  std::deque<EFI_TCP4_IO_TOKEN *> Pending;
  Pending.swap(Child->Rx);
  if (Child->Connecting != nullptr) {
    EFI_TCP4_CONNECTION_TOKEN *Token = Child->Connecting;
    Child->Connecting = nullptr;
    Complete(&Token->CompletionToken, Status);
  }
  for (EFI_TCP4_IO_TOKEN *Token : Pending) {
    Complete(&Token->CompletionToken, Status);
  }
}

// Shared by the immediate failure in Connect, the SO_ERROR of a finished connect, and failed sends
// and receives. Errors without a case of their own, such as EADDRINUSE from bind, become
// EFI_DEVICE_ERROR.
EFI_STATUS ErrnoStatus(int Error) {
  switch (Error) {
  case ECONNREFUSED:
    return EFI_CONNECTION_REFUSED;
  case ECONNRESET:
  case EPIPE:
    return EFI_CONNECTION_RESET;
  case ETIMEDOUT:
    return EFI_TIMEOUT;
  case EHOSTUNREACH:
  case ENETUNREACH:
    return EFI_NO_RESPONSE;
  default:
    return EFI_DEVICE_ERROR;
  }
}

bool IsZero(const EFI_IPv4_ADDRESS &Address) {
  return Address.Addr[0] == 0 && Address.Addr[1] == 0 && Address.Addr[2] == 0 &&
         Address.Addr[3] == 0;
}

EFI_STATUS EFIAPI GetModeData(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *StateOut,
                              EFI_TCP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (StateOut != nullptr) {
    switch (Child->Now) {
    case State::Connecting:
      *StateOut = Tcp4StateSynSent;
      break;
    case State::Established:
      *StateOut = Tcp4StateEstablished;
      break;
    case State::PeerClosed:
      *StateOut = Tcp4StateCloseWait;
      break;
    default:
      *StateOut = Tcp4StateClosed;
      break;
    }
  }
  if (Config != nullptr) {
    *Config = Child->Config;
    // The caller's control option is not kept after Configure, so there is no pointer to hand
    // back.
    Config->ControlOption = nullptr;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *Config) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null Config resets the child: pending tokens end with EFI_ABORTED, the socket closes, and a
  // new Configure is accepted. Without this reset a second Configure is refused below.
  if (Config == nullptr) {
    AbortAll(Child, EFI_ABORTED);
    CloseSocket(Child);
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  if (Child->Configured) {
    return EFI_ACCESS_DENIED;
  }
  if (!Config->AccessPoint.ActiveFlag) {
    return EFI_UNSUPPORTED; // nothing here listens
  }
  // Tested before the guard is asked, so that a missing remote address gets its own record and
  // EFI_INVALID_PARAMETER instead of the guard's status.
  if (IsZero(Config->AccessPoint.RemoteAddress)) {
    GuardRecord("refuse tcp4 0.0.0.0:" + std::to_string(Config->AccessPoint.RemotePort) +
                ": no remote address");
    return EFI_INVALID_PARAMETER;
  }
  in_addr Real;
  EFI_STATUS Status = GuardDestination("tcp4", Config->AccessPoint.RemoteAddress,
                                       Config->AccessPoint.RemotePort, &Real);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Nothing in the child changes until all checks have passed, so a refused Configure leaves it
  // unconfigured and it can be tried again. The control option pointer is dropped because the
  // caller owns what it points to; only the time-out is copied out. A time-out of 0 counts as not
  // given and becomes 75 seconds.
  Child->Config = *Config;
  Child->Config.ControlOption = nullptr;
  Child->ConnectionTimeout =
      Config->ControlOption != nullptr && Config->ControlOption->ConnectionTimeout != 0
          ? Config->ControlOption->ConnectionTimeout
          : kDefaultConnectionTimeout;
  Child->Remote = Real;
  Child->Configured = true;
  return EFI_SUCCESS;
}

// Accepts the call on a configured child but changes no route; the address arguments are ignored.
EFI_STATUS EFIAPI Routes(EFI_TCP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                         EFI_IPv4_ADDRESS *) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Connect(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *Token) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // One connection at a time: Close, a reset through Configure, or a failed connect has to bring
  // the state back to Closed first.
  if (Child->Now != State::Closed) {
    return EFI_ACCESS_DENIED;
  }
  // The guard passed the remote address at Configure; the namespace is asked again.
  if (std::string Why; !NetInTestNamespace(&Why)) {
    GuardRecord("refuse tcp4 socket: no test namespace (" + Why + ")");
    return EFI_ACCESS_DENIED;
  }
  int Socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    return EFI_DEVICE_ERROR;
  }
  const EFI_TCP4_ACCESS_POINT &Point = Child->Config.AccessPoint;
  // Zeroing leaves INADDR_ANY as the local address, so with UseDefaultAddress the kernel picks the
  // source address. Likewise a StationPort of 0 lets it pick a port.
  sockaddr_in Station;
  std::memset(&Station, 0, sizeof(Station));
  Station.sin_family = AF_INET;
  Station.sin_port = htons(Point.StationPort);
  if (!Point.UseDefaultAddress) {
    PppoeLinkAttach(Point.StationAddress);
    std::memcpy(&Station.sin_addr.s_addr, Point.StationAddress.Addr, 4);
  }
  sockaddr_in Remote;
  std::memset(&Remote, 0, sizeof(Remote));
  Remote.sin_family = AF_INET;
  Remote.sin_port = htons(Point.RemotePort);
  Remote.sin_addr = Child->Remote;
  // The socket is non-blocking, so connect normally fails with EINPROGRESS, which means it has
  // started. A connect that succeeds at once takes the same path, as the socket is then writable
  // and the next PollConnect finds no error.
  if (bind(Socket, reinterpret_cast<sockaddr *>(&Station), sizeof(Station)) != 0 ||
      (connect(Socket, reinterpret_cast<sockaddr *>(&Remote), sizeof(Remote)) != 0 &&
       errno != EINPROGRESS)) {
    // Taken before Log and close, either of which may overwrite errno.
    EFI_STATUS Status = ErrnoStatus(errno);
    Log("net", std::string("tcp4 Connect: ") + std::strerror(errno));
    close(Socket);
    return Status;
  }
  Ipv4 Real;
  std::memcpy(Real.data(), &Child->Remote.s_addr, 4);
  GuardRecord("connect tcp4 " + Ipv4Text(Real) + ":" + std::to_string(Point.RemotePort));
  Child->Socket = Socket;
  Child->Now = State::Connecting;
  Child->Connecting = Token;
  // The cast makes the product 64 bits wide. With the default, 75 * 10,000,000 = 750,000,000
  // units, which idle steps of 500,000 use up in 1,500 polls, or about 1.5 real seconds at 1 ms
  // each.
  Child->ConnectDeadline = Now100ns() + (uint64_t)Child->ConnectionTimeout * kUnitsPerSecond;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Accept(EFI_TCP4_PROTOCOL *This, EFI_TCP4_LISTEN_TOKEN *) {
  return ChildOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

// Summed in 64 bits and capped, so that huge lengths can't wrap to a small total. Two fragments of
// 0x80000000 bytes would wrap to 0 in 32 bits; here they give UINT32_MAX.
uint32_t FragmentTotal(UINT32 Count, const EFI_TCP4_FRAGMENT_DATA *Table) {
  uint64_t Total = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    Total += Table[Index].FragmentLength;
  }
  return Total > UINT32_MAX ? UINT32_MAX : (uint32_t)Total;
}

/// Writes all of Size bytes, waiting for the socket as long as it takes the peer to read.
EFI_STATUS SendAll(int Socket, const uint8_t *Bytes, size_t Size) {
  while (Size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where the default SIGPIPE
    // would end the process.
    ssize_t Sent = send(Socket, Bytes, Size, MSG_NOSIGNAL);
    if (Sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // A full send buffer is waited out in real time, up to 100 ms a round, and the virtual
        // clock does not move meanwhile. An interrupted send takes the same path and is simply
        // tried again.
        pollfd Wait = {Socket, POLLOUT, 0};
        (void)poll(&Wait, 1, 100);
        continue;
      }
      return ErrnoStatus(errno);
    }
    Bytes += Sent;
    Size -= (size_t)Sent;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Transmit(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr ||
      Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCP4_TRANSMIT_DATA *Data = Token->Packet.TxData;
  if (Data->FragmentCount == 0 || Data->DataLength == 0 ||
      FragmentTotal(Data->FragmentCount, Data->FragmentTable) != Data->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // PeerClosed still allows sending, because the peer has ended only its own direction of the
  // stream.
  if (Child->Now != State::Established && Child->Now != State::PeerClosed) {
    return EFI_NOT_STARTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // The fragments go out in table order as one byte stream, and the first failure stops the loop.
  // A fragment of length 0 sends nothing, since SendAll returns at once.
  for (UINT32 Index = 0; Index < Data->FragmentCount && !EFI_ERROR(Status); Index++) {
    Status = SendAll(Child->Socket,
                     static_cast<const uint8_t *>(Data->FragmentTable[Index].FragmentBuffer),
                     Data->FragmentTable[Index].FragmentLength);
  }
  GuardRecord("send tcp4 " + std::to_string(Data->DataLength) + " bytes");
  // A failed send is reported through the token's Status; the return value says only that the
  // token was accepted and has been completed.
  Complete(&Token->CompletionToken, Status);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr ||
      Token->Packet.RxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCP4_RECEIVE_DATA *Data = Token->Packet.RxData;
  // The fragments may hold more than DataLength but not less, because PollReceive takes DataLength
  // as its limit and spreads it over them.
  if (Data->FragmentCount == 0 || Data->DataLength == 0 ||
      FragmentTotal(Data->FragmentCount, Data->FragmentTable) < Data->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // With nothing queued the close can be reported directly. If older tokens still wait, the new
  // one lines up behind them and Poll completes them in order.
  if (Child->Now == State::PeerClosed && Child->Rx.empty()) {
    return EFI_CONNECTION_FIN;
  }
  if (Child->Now != State::Established && Child->Now != State::PeerClosed) {
    return EFI_NOT_STARTED;
  }
  // A token may be queued once only; a second entry would be completed twice and write to its
  // buffers again.
  for (EFI_TCP4_IO_TOKEN *Queued : Child->Rx) {
    if (Queued == Token) {
      return EFI_ACCESS_DENIED;
    }
  }
  Child->Rx.push_back(Token);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *Token) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Child->Now == State::Closed) {
    return EFI_NOT_STARTED;
  }
  if (Token->AbortOnClose && Child->Socket >= 0) {
    // Lingering switched on with a time of 0 makes close() drop unsent data and send a reset
    // instead of the normal FIN exchange.
    linger Reset = {1, 0};
    setsockopt(Child->Socket, SOL_SOCKET, SO_LINGER, &Reset, sizeof(Reset));
  }
  AbortAll(Child, EFI_ABORTED);
  CloseSocket(Child);
  Complete(&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // A null token cancels everything pending, including the connect, but leaves the socket and the
  // state as they are.
  if (Token == nullptr) {
    AbortAll(Child, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  for (auto Found = Child->Rx.begin(); Found != Child->Rx.end(); ++Found) {
    // The caller passes the address of the inner completion token, so it is compared with that
    // member of each queued I/O token. Returning right after the erase matters, as the iterator is
    // no longer valid.
    if (&(*Found)->CompletionToken == Token) {
      Child->Rx.erase(Found);
      Complete(Token, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

/// The pending connect: done, failed or past its time-out.
bool PollConnect(Tcp4Child *Child) {
  pollfd Wait = {Child->Socket, POLLOUT, 0};
  // The socket is asked before the clock, so a connect that has finished counts even if the
  // deadline has passed. A failed connect wakes poll() too, as errors are reported without being
  // requested.
  if (poll(&Wait, 1, kIdleWaitMs) <= 0) {
    if (Now100ns() < Child->ConnectDeadline) {
      return false;
    }
    GuardRecord("tcp4 connect timed out after " + std::to_string(Child->ConnectionTimeout) + " s");
    // The socket is closed and Connecting cleared before the token completes, because its event
    // function may call Connect again. In the other order this code would close the new socket or
    // lose the new token.
    CloseSocket(Child);
    EFI_TCP4_CONNECTION_TOKEN *Token = Child->Connecting;
    Child->Connecting = nullptr;
    Complete(&Token->CompletionToken, EFI_TIMEOUT);
    return true;
  }
  int Error = 0;
  socklen_t Size = sizeof(Error);
  // Being writable means only that the attempt has ended; SO_ERROR tells how, with 0 for an
  // established connection.
  getsockopt(Child->Socket, SOL_SOCKET, SO_ERROR, &Error, &Size);
  EFI_TCP4_CONNECTION_TOKEN *Token = Child->Connecting;
  Child->Connecting = nullptr;
  if (Error != 0) {
    Log("net", std::string("tcp4 connect: ") + std::strerror(Error));
    CloseSocket(Child);
    Complete(&Token->CompletionToken, ErrnoStatus(Error));
  } else {
    // Set before the completion, so that the event function can already call Transmit or Receive.
    Child->Now = State::Established;
    Complete(&Token->CompletionToken, EFI_SUCCESS);
  }
  return true;
}

/// Fills the first queued receive with what the socket holds.
bool PollReceive(Tcp4Child *Child, bool Worked) {
  // Needs a non-empty Rx and an open socket, which Poll checks. Returns true only if it completed
  // a token. After a connect in the same Poll it looks without waiting.
  pollfd Wait = {Child->Socket, POLLIN, 0};
  if (poll(&Wait, 1, Worked ? 0 : kIdleWaitMs) <= 0) {
    return false;
  }
  EFI_TCP4_IO_TOKEN *Token = Child->Rx.front();
  EFI_TCP4_RECEIVE_DATA *Data = Token->Packet.RxData;
  uint32_t Room = Data->DataLength;
  uint32_t Got = 0;
  int Error = 0;
  bool Fin = false;
  for (UINT32 Index = 0; Index < Data->FragmentCount && Got < Room; Index++) {
    EFI_TCP4_FRAGMENT_DATA &Fragment = Data->FragmentTable[Index];
    // The smaller of the fragment and the room left. With DataLength 10 and fragments of 6 and 8
    // bytes, the first asks for 6 and the second for 4.
    uint32_t Want = Fragment.FragmentLength < Room - Got ? Fragment.FragmentLength : Room - Got;
    // An empty fragment skips recv, since its 0 would look like the peer's close.
    ssize_t Read = Want == 0 ? 0 : recv(Child->Socket, Fragment.FragmentBuffer, Want, 0);
    if (Read < 0) {
      // Nothing there after all (or a signal came first): a token that stays
      // queued keeps its fragment lengths for the next poll.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Error = errno;
      }
      // Bytes already taken must be delivered now. With two fragments of 4 bytes and 4 bytes in
      // the socket, the first fills and the second meets EAGAIN; its length becomes 0 and the
      // token completes with 4.
      if (Got > 0 || Error != 0) {
        for (UINT32 Rest = Index; Rest < Data->FragmentCount; Rest++) {
          Data->FragmentTable[Rest].FragmentLength = 0;
        }
      }
      break;
    }
    if (Read == 0 && Want != 0) {
      Fin = true;
    }
    Fragment.FragmentLength = (UINT32)Read;
    Got += (uint32_t)Read;
    // A short read means the socket had no more for now. If 10 bytes were wanted and 3 came, this
    // fragment reports 3, later ones 0, and the loop ends without another recv.
    if ((uint32_t)Read < Want) {
      for (UINT32 Rest = Index + 1; Rest < Data->FragmentCount; Rest++) {
        Data->FragmentTable[Rest].FragmentLength = 0;
      }
      break;
    }
  }
  // A wake-up that brought neither data, close nor error leaves the token at the front of the
  // queue, and Poll treats the round as idle.
  if (Got == 0 && !Fin && Error == 0) {
    return false;
  }
  Child->Rx.pop_front();
  Data->DataLength = Got;
  // Data comes before the close: if the stream ends after 4 bytes have filled the first fragment,
  // this token succeeds with 4 and a later one learns of the end.
  if (Got > 0) {
    Complete(&Token->CompletionToken, EFI_SUCCESS);
    if (Fin) {
      Child->Now = State::PeerClosed;
    }
  } else if (Fin) {
    // Every receive from here on learns the close.
    Child->Now = State::PeerClosed;
    Complete(&Token->CompletionToken, EFI_CONNECTION_FIN);
    AbortAll(Child, EFI_CONNECTION_FIN);
  } else {
    Complete(&Token->CompletionToken, ErrnoStatus(Error));
  }
  return true;
}

EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *This) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  bool Worked = false;
  // Both are tested because Cancel with a null token clears Connecting while the state stays
  // Connecting, and PollConnect dereferences the token.
  if (Child->Now == State::Connecting && Child->Connecting != nullptr) {
    Worked = PollConnect(Child);
  }
  // State and socket are read afresh, as the connect token's event function may have queued a
  // receive or closed the connection.
  if (!Child->Rx.empty() && Child->Socket >= 0 &&
      (Child->Now == State::Established || Child->Now == State::PeerClosed)) {
    // Reached by tokens that were still queued when an earlier receive got the last data together
    // with the close. Each Poll ends one of them, without reading the socket.
    if (Child->Now == State::PeerClosed) {
      EFI_TCP4_IO_TOKEN *Token = Child->Rx.front();
      Child->Rx.pop_front();
      Token->Packet.RxData->DataLength = 0;
      Complete(&Token->CompletionToken, EFI_CONNECTION_FIN);
      Worked = true;
    } else {
      Worked = PollReceive(Child, Worked) || Worked;
    }
  }
  // Virtual time moves only when nothing was completed, so a busy transfer does not use up the
  // driver's time-outs. On a real clock time passes by itself.
  if (!Worked && !UsesRealClock()) {
    Step(kIdleStepUnits);
  }
  return EFI_SUCCESS;
}

} // namespace

// The table is filled by position, so its order must match the members of EFI_TCP4_PROTOCOL. The
// caller gets the address of the inner Protocol and has to return that same pointer to
// Tcp4Destroy.
VOID *Tcp4Create() {
  auto *Child = new Tcp4Child;
  Child->Protocol = {GetModeData, Configure, Routes, Connect, Accept,
                     Transmit,    Receive,   Close,  Cancel,  Poll};
  mChildren[&Child->Protocol] = Child;
  return &Child->Protocol;
}

// Pending tokens are completed while the child is still registered, so event functions that call
// back into it find it. A pointer that is not registered is ignored.
void Tcp4Destroy(VOID *Protocol) {
  auto *Tcp4 = static_cast<EFI_TCP4_PROTOCOL *>(Protocol);
  Tcp4Child *Child = ChildOf(Tcp4);
  if (Child != nullptr) {
    AbortAll(Child, EFI_ABORTED);
    CloseSocket(Child);
    mChildren.erase(Tcp4);
    delete Child;
  }
}

// Drops all children at once. Unlike Tcp4Destroy it completes no pending token and signals no
// event.
void Tcp4Reset() {
  for (auto &Entry : mChildren) {
    CloseSocket(Entry.second);
    delete Entry.second;
  }
  mChildren.clear();
}

} // namespace sim
