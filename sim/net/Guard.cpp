// The guard between the hosted network and the machine's own: a datagram or
// connection leaves only for 127/8 or a test subnet, and only from inside a
// network namespace that the test made. The public resolver the client
// names is remapped to the test resolver and never contacted.
#include <sys/stat.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "platform/uefi/Protocol/StatusCode.h"
#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

// Decides which real address a simulated socket may use, and collects debug output from the
// driver. GuardDestination swaps the public resolver for the test one, then checks the network
// namespace and the subnet list; GuardShownSource undoes the swap for replies, so the client sees
// the address it asked for. Remaps and refusals go through GuardRecord into a log that tests can
// read. Separately, InstallDebugLog publishes a status code protocol whose handler, ReportDebug,
// keeps text lines. The subnets, the resolver and both logs are process-wide state.
struct Subnet {
  uint32_t Network; // host order
  uint32_t Mask;
};

const Ipv4 kPublicResolver = {8, 8, 8, 8};
const Ipv4 kDefaultResolver = {192, 0, 2, 1};

// The test subnets from the start: a board process never resets the guard.
std::vector<Subnet> mSubnets = {{0xC0000200u, 0xFFFFFF00u},  // 192.0.2.0/24
                                {0xC6336400u, 0xFFFFFF00u}}; // 198.51.100.0/24
Ipv4 mResolver = kDefaultResolver;
std::vector<std::string> mGuardLog;
std::vector<std::string> mDebugLines;
// Static because the handle database keeps a pointer to it after InstallDebugLog returns.
EFI_STATUS_CODE_PROTOCOL mStatusCode;

uint32_t HostOrder(const uint8_t *Bytes) {
  return (uint32_t)Bytes[0] << 24 | (uint32_t)Bytes[1] << 16 | (uint32_t)Bytes[2] << 8 | Bytes[3];
}

// 24 gives a shift of 8 and thus 0xFFFFFF00. Zero is handled apart because shifting a 32-bit value
// by 32 is undefined, and anything above 32 counts as 32.
uint32_t MaskOf(unsigned PrefixLength) {
  return PrefixLength == 0 ? 0 : 0xFFFFFFFFu << (32 - (PrefixLength > 32 ? 32 : PrefixLength));
}

void DefaultSubnets() {
  mSubnets = {{HostOrder(Ipv4{192, 0, 2, 0}.data()), MaskOf(24)},
              {HostOrder(Ipv4{198, 51, 100, 0}.data()), MaskOf(24)}};
}

bool Allowed(uint32_t Address) {
  if ((Address & MaskOf(8)) == HostOrder(Ipv4{127, 0, 0, 0}.data())) {
    return true;
  }
  for (const Subnet &S : mSubnets) {
    if ((Address & S.Mask) == S.Network) {
      return true;
    }
  }
  return false;
}

bool NamespaceInode(const char *Path, unsigned long *Inode) {
  struct stat Info;
  if (stat(Path, &Info) != 0) {
    return false;
  }
  *Inode = (unsigned long)Info.st_ino;
  return true;
}

// Keeps the text of debug string reports and answers EFI_SUCCESS to everything else, so the
// reporting driver sees no error from reports that are ignored.
EFI_STATUS EFIAPI ReportDebug(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  (void)Value;
  (void)Instance;
  (void)CallerId;
  if ((Type & EFI_STATUS_CODE_TYPE_MASK) != EFI_DEBUG_CODE || Data == nullptr ||
      Data->HeaderSize != sizeof(EFI_STATUS_CODE_DATA) ||
      Data->Size < sizeof(EFI_STATUS_CODE_STRING_DATA) - sizeof(EFI_STATUS_CODE_DATA) ||
      std::memcmp(&Data->Type, &gEfiStatusCodeDataTypeStringGuid, sizeof(EFI_GUID)) != 0) {
    return EFI_SUCCESS;
  }
  auto *Text = reinterpret_cast<EFI_STATUS_CODE_STRING_DATA *>(Data);
  std::string Line;
  if (Text->StringType == EfiStringUnicode && Text->String.Unicode != nullptr) {
    Line = Utf16ToUtf8(Text->String.Unicode);
  } else if (Text->StringType == EfiStringAscii && Text->String.Ascii != nullptr) {
    Line = Text->String.Ascii;
  } else {
    return EFI_SUCCESS;
  }
  // Trailing line ends are dropped so that one report is one log line; line breaks inside the text
  // remain.
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) {
    Line.pop_back();
  }
  mDebugLines.push_back(Line);
  Log("debug", Line);
  return EFI_SUCCESS;
}

} // namespace

std::string Ipv4Text(const Ipv4 &Address) {
  return std::to_string(Address[0]) + "." + std::to_string(Address[1]) + "." +
         std::to_string(Address[2]) + "." + std::to_string(Address[3]);
}

void NetAddTestSubnet(const Ipv4 &Network, unsigned PrefixLength) {
  // Host bits are masked off, since Allowed compares a masked address with Network and an entry
  // with host bits set would never match. A prefix length of 0 admits every address.
  mSubnets.push_back({HostOrder(Network.data()) & MaskOf(PrefixLength), MaskOf(PrefixLength)});
}

// Only changes the remap target. The address still has to lie in 127/8 or a test subnet, or
// GuardDestination refuses it.
void NetSetTestResolver(const Ipv4 &Resolver) {
  mResolver = Resolver;
}

Ipv4 NetPublicResolver() {
  return kPublicResolver;
}

// Compares the inode of the own network namespace with the parent's, passed in the environment. An
// empty reason means yes, and Why is then set to the empty string.
bool NetInTestNamespace(std::string *Why) {
  const char *Parent = std::getenv("ORN_NETNS_PARENT");
  unsigned long Own = 0;
  std::string Reason;
  if (Parent == nullptr || *Parent == '\0') {
    Reason = "not started by tests/net/support/in-netns.sh (ORN_NETNS_PARENT unset)";
  } else if (!NamespaceInode("/proc/self/ns/net", &Own)) {
    Reason = "the own network namespace cannot be read";
  } else if (std::strtoul(Parent, nullptr, 10) == Own) {
    Reason = "still in the parent's network namespace (unshare -rn was not possible)";
  }
  if (Why != nullptr) {
    *Why = Reason;
  }
  return Reason.empty();
}

EFI_STATUS GuardDestination(const char *Protocol, const EFI_IPv4_ADDRESS &Address, uint16_t Port,
                            in_addr *Real) {
  Ipv4 Wanted = {Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]};
  std::string Where = std::string(Protocol) + " " + Ipv4Text(Wanted) + ":" + std::to_string(Port);
  Ipv4 Target = Wanted;
  // The remap comes before the checks so that they judge the address that will really be
  // contacted.
  if (Wanted == kPublicResolver) {
    Target = mResolver;
    GuardRecord("remap " + Where + " to " + Ipv4Text(Target));
  }
  std::string Why;
  if (!NetInTestNamespace(&Why)) {
    GuardRecord("refuse " + Where + ": no test namespace (" + Why + ")");
    return EFI_ACCESS_DENIED;
  }
  if (!Allowed(HostOrder(Target.data()))) {
    GuardRecord("refuse " + Where + ": outside 127/8 and the test subnets");
    return EFI_ACCESS_DENIED;
  }
  // Copied byte by byte, which is already the network order that s_addr needs. Real is written
  // only when the destination is allowed.
  std::memcpy(&Real->s_addr, Target.data(), 4);
  return EFI_SUCCESS;
}

EFI_IPv4_ADDRESS GuardShownSource(const in_addr &Real) {
  EFI_IPv4_ADDRESS Shown;
  std::memcpy(Shown.Addr, &Real.s_addr, 4);
  Ipv4 From = {Shown.Addr[0], Shown.Addr[1], Shown.Addr[2], Shown.Addr[3]};
  // The reverse of the remap: a reply from the test resolver is shown as coming from the public
  // one, so a client that compares the source with its destination finds them equal.
  if (From == mResolver) {
    std::memcpy(Shown.Addr, kPublicResolver.data(), 4);
  }
  return Shown;
}

void GuardRecord(const std::string &Line) {
  mGuardLog.push_back(Line);
  Log("net", "guard: " + Line);
}

const std::vector<std::string> &NetGuardLog() {
  return mGuardLog;
}

// Restores the built-in subnets and resolver and empties the guard log. The debug lines have their
// own ClearDebugLines.
void GuardReset() {
  DefaultSubnets();
  mResolver = kDefaultResolver;
  mGuardLog.clear();
}

EFI_STATUS InstallDebugLog() {
  mStatusCode.ReportStatusCode = ReportDebug;
  EFI_HANDLE Handle = nullptr;
  return BootServices()->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mStatusCode);
}

const std::vector<std::string> &DebugLines() {
  return mDebugLines;
}

void ClearDebugLines() {
  mDebugLines.clear();
}

} // namespace sim
