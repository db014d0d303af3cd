// The board's network devices from the state folder's network.txt (see
// SimNet.h and docs/flash-update.md).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/core/SimCore.h"
#include "sim/net/SimNet.h"

namespace sim {

namespace {

// The IPv4 configuration protocol a device carries; the fixed-address road looks for it.
EFI_GUID mIp4ConfigGuid = {
    0x3B95AA31, 0x3793, 0x434B, {0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E}};
// Its record: the devices take no address through it (the hosted DHCP4 gives leases).
uint8_t mIp4ConfigRecord[32] = {};

// Succeeds only when the whole text is six colon-separated hex fields of at most two characters
// each; Mac is written only on success.
bool ParseMac(const std::string &Text, std::array<uint8_t, 6> *Mac) {
  unsigned Bytes[6];
  char Tail = 0;
  // The trailing %c detects leftovers: "02:00:00:00:00:01" converts six items, while
  // "02:00:00:00:00:01x" converts seven and is refused.
  if (std::sscanf(Text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &Bytes[0], &Bytes[1], &Bytes[2],
                  &Bytes[3], &Bytes[4], &Bytes[5], &Tail) != 6) {
    return false;
  }
  for (int Index = 0; Index < 6; Index++) {
    (*Mac)[Index] = (uint8_t)Bytes[Index];
  }
  return true;
}

bool ParseIpv4(const std::string &Text, Ipv4 *Address) {
  unsigned Parts[4];
  char Tail = 0;
  if (std::sscanf(Text.c_str(), "%u.%u.%u.%u%c", &Parts[0], &Parts[1], &Parts[2], &Parts[3],
                  &Tail) != 4) {
    return false;
  }
  for (int Index = 0; Index < 4; Index++) {
    if (Parts[Index] > 255) {
      return false;
    }
    (*Address)[Index] = (uint8_t)Parts[Index];
  }
  return true;
}

/// "A.B.C.D/N": the address and the mask of prefix N.
bool ParseLease(const std::string &Text, Dhcp4Script *Script) {
  size_t Slash = Text.find('/');
  if (Slash == std::string::npos || !ParseIpv4(Text.substr(0, Slash), &Script->Address)) {
    return false;
  }
  char *End = nullptr;
  unsigned long Prefix = std::strtoul(Text.c_str() + Slash + 1, &End, 10);
  if (End == Text.c_str() + Slash + 1 || *End != 0 || Prefix > 32) {
    return false;
  }
  // Shifting a 32-bit value by 32 is undefined, so prefix 0 gets its own case. Prefix 24 shifts by
  // 8 and gives 0xFFFFFF00, stored as 255.255.255.0.
  uint32_t Mask = Prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - Prefix);
  Script->SubnetMask = {(uint8_t)(Mask >> 24), (uint8_t)(Mask >> 16), (uint8_t)(Mask >> 8),
                        (uint8_t)Mask};
  return true;
}

/// One "device" line after its keyword.
bool ParseDevice(std::istringstream &Line, std::array<uint8_t, 6> *Mac, Dhcp4Script *Script,
                 std::string *Why) {
  std::string MacText, Outcome;
  if (!(Line >> MacText) || !ParseMac(MacText, Mac)) {
    *Why = "a device needs a MAC address (02:00:00:00:00:01)";
    return false;
  }
  if (!(Line >> Outcome)) {
    *Why = "a device needs \"lease\", \"no-server\" or \"start-fails\"";
    return false;
  }
  if (Outcome == "no-server") {
    Script->What = Dhcp4Script::Outcome::NoServer;
  } else if (Outcome == "start-fails") {
    Script->What = Dhcp4Script::Outcome::StartFails;
  } else if (Outcome == "lease") {
    std::string Lease;
    if (!(Line >> Lease) || !ParseLease(Lease, Script)) {
      *Why = "a lease is an address and a prefix length (192.0.2.2/24)";
      return false;
    }
  } else {
    *Why = "unknown outcome \"" + Outcome + "\"";
    return false;
  }
  // The pairs may follow any outcome, in either order; a repeated key overwrites the earlier
  // value, and a key left out keeps the default from Dhcp4Script.
  std::string Key, Value;
  while (Line >> Key) {
    Ipv4 *Target = Key == "router" ? &Script->Router : Key == "dns" ? &Script->Dns : nullptr;
    if (Target == nullptr || !(Line >> Value) || !ParseIpv4(Value, Target)) {
      *Why = "after the outcome come \"router A.B.C.D\" and \"dns A.B.C.D\"";
      return false;
    }
  }
  return true;
}

} // namespace

// Works in two passes: the whole file is parsed into Devices before the first one is installed, so
// a bad line leaves the board unchanged. A file with no device lines succeeds with zero devices.
EFI_STATUS InstallNetworkFile(const std::string &Path) {
  std::ifstream File(Path);
  if (!File) {
    return EFI_NOT_FOUND;
  }
  struct DEVICE {
    std::array<uint8_t, 6> Mac;
    Dhcp4Script Script;
  };
  std::vector<DEVICE> Devices;
  std::string Text;
  // Number advances on blank and comment lines too, so the logged number matches the line in the
  // file.
  for (unsigned Number = 1; std::getline(File, Text); Number++) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::istringstream Line(Text.substr(0, Text.find('#')));
    std::string Keyword;
    if (!(Line >> Keyword)) {
      continue;
    }
    DEVICE Device = {};
    Device.Script = Dhcp4Script{};
    // Preset for an unknown keyword; ParseDevice replaces it on each of its failures.
    std::string Why = "unknown statement \"" + Keyword + "\"";
    if (Keyword != "device" || !ParseDevice(Line, &Device.Mac, &Device.Script, &Why)) {
      Log("net", Path + ":" + std::to_string(Number) + ": " + Why + "; no device was added");
      return EFI_INVALID_PARAMETER;
    }
    Devices.push_back(Device);
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  for (const DEVICE &Device : Devices) {
    // Handle is already set when InstallProtocolInterface gets it, so the protocol joins this
    // device's handle instead of creating a new one. The devices all share one mIp4ConfigRecord.
    EFI_HANDLE Handle = AddNetDevice(Device.Mac, Device.Script);
    if (Handle == nullptr ||
        EFI_ERROR(Bs->InstallProtocolInterface(&Handle, &mIp4ConfigGuid, EFI_NATIVE_INTERFACE,
                                               mIp4ConfigRecord))) {
      // Devices installed earlier in this loop stay in place.
      Log("net", Path + ": a device could not be installed");
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Log("net", Path + ": " + std::to_string(Devices.size()) + " device(s)");
  return EFI_SUCCESS;
}

} // namespace sim
