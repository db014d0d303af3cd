// Fuzz targets of the PPPoE link, one source for three: a discovery frame
// (PPPOE_FUZZ_DISCOVERY), or an LCP or IPCP packet in a session frame
// (PPPOE_FUZZ_PROTOCOL 0xC021 or 0x8021). The first input byte picks the
// state the frame meets; the rest is the frame or the packet. Nothing may
// read outside the input, and every block the service holds must go when
// it is released (the leak checker sees the rest).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/HostServices.h"
#include "net/Pppoe.h"
#include "platform/Memory.h"

namespace {

EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpFails(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_DEVICE_ERROR;
}

const UINT8 kAc[6] = {0x02, 0, 0x5E, 0, 0x48, 0xAC};
const UINT8 kOwn[6] = {0x02, 0, 0x5E, 0, 0x48, 0x01};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  if (Size < 1) {
    return 0;
  }
  static EFI_MANAGED_NETWORK_PROTOCOL Mnp;
  Mnp.Configure = MnpConfigure;
  Mnp.Transmit = MnpFails;
  PPPOE_CONFIG_DATA Config = {};
  std::strcpy(Config.Login_Name, "user");
  std::strcpy(Config.Login_Password, "password");
  Config.LcpRequestLength = 14;
  Config.Mru = 1492;
  Config.MruOption = 1;
  UINT8 Name[4] = {'B', 'I', 'O', 'S'};
  Config.ServiceName = static_cast<UINT8 *>(MemAlloc(4));
  if (Config.ServiceName == nullptr) {
    return 0;
  }
  std::memcpy(Config.ServiceName, Name, 4);
  Config.ServiceNameLength = 4;

  PPPOE_SERVICE Service = {};
  PPPOE_AC Ac = {};
  PPP_CONTROL Ppp = {};
  std::memcpy(Ac.AcMac, kAc, 6);
  std::memcpy(Ac.OwnMac, kOwn, 6);
  Ac.SessionId[0] = 0x12;
  Ac.SessionId[1] = 0x34;
  Service.Mnp = &Mnp;
  Service.SnpMode.MediaHeaderSize = 14;
  Service.Ac = &Ac;
  Service.Ppp = &Ppp;
  Service.ConfigPtr = &Config;
  Service.PPPOEHostUniq = 1;
  Ppp.Ac = &Ac;
  Ppp.Service = &Service;
  Ppp.Role = 1;
  if (PPPEnvironmentInit(&Ppp, &Config) != EFI_SUCCESS) {
    FreeAndNull(&Config.ServiceName);
    return 0;
  }
  UINT8 State = Data[0];
  UINT8 *Copy = nullptr;
#ifdef PPPOE_FUZZ_DISCOVERY
  Service.PPPOEState = (UINT16)(State % 5);
  Copy = FuzzCopyInput(Data + 1, Size - 1);
  if (Copy != nullptr) {
    PPPOE_Receive_Discovery(&Service, Copy, Size - 1);
  }
#else
  // The session frame around the packet: header, then the protocol.
  size_t PacketSize = Size - 1;
  size_t FrameSize = PPP_CODE_OFFSET + PacketSize;
  Copy = static_cast<UINT8 *>(MemAllocZeroed(FrameSize));
  if (Copy != nullptr && FrameSize - PPPOE_HEADER_SIZE <= 0xFFFF) {
    std::memcpy(Copy, kOwn, 6);
    std::memcpy(Copy + 6, kAc, 6);
    PppPut16(Copy + 12, PPPOE_ETHER_SESSION);
    Copy[14] = 0x11;
    Copy[16] = 0x12;
    Copy[17] = 0x34;
    PppPut16(Copy + 18, (UINT16)(FrameSize - PPPOE_HEADER_SIZE));
    PppPut16(Copy + PPP_PROTOCOL_OFFSET, PPPOE_FUZZ_PROTOCOL);
    std::memcpy(Copy + PPP_CODE_OFFSET, Data + 1, PacketSize);
    Service.PPPOEState = PppoeSession;
    PppLcp(&Ppp)->LCPCurrentState = (UINT16)(State % 10);
    PppIpcp(&Ppp)->IPCPCurrentState = (UINT8)((State / 10) % 10);
    Ppp.Phase = PPPOE_FUZZ_PROTOCOL == PPP_PROTOCOL_IPCP ? PppPhaseIpcp : PppPhaseLcp;
    PPPOE_Receive_Session(&Service, Copy, FrameSize);
  }
#endif
  FreeAndNull(&Copy);
  PPPEnvironmentFree(&Ppp);
  FreeAndNull(&Config.ServiceName);
  FreeAndNull(&Config.ACName);
  FreeAndNull(&Config.ACCookie);
  return 0;
}
