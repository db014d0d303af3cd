// The hardware model of the default board: an AMD Zen 3 desktop (Ryzen 7
// 5800X on a 500-series chipset). It answers the accesses of the
// hardware-access protocol from small maps and records every one of them, so
// tests can check what the driver touched and in which order.
#include "sim/board/Board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "platform/uefi/Protocol/HardwareAccess.h"
#include "sim/core/CoreInternal.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

constexpr uint16_t kPortPostCode = 0x80;
constexpr uint16_t kPortDelay = 0xEB;
// The same POST code this many times in a row is a halt loop.
constexpr size_t kPostCodeHaltRun = 1024;
constexpr uint16_t kPortKbcData = 0x60;
constexpr uint16_t kPortKbcStatus = 0x64;
constexpr uint16_t kPortResetControl = 0xCF9;
// The debug console (qemu's debugcon): firmware writes text here byte by byte.
constexpr uint16_t kPortDebugConsole = 0x402;

// Reset control register bits.
constexpr uint64_t kCf9SystemReset = 0x02;
constexpr uint64_t kCf9StartReset = 0x04;
constexpr uint64_t kCf9FullReset = 0x08;

// Both keyboard-controller buffers empty, self test passed, last write was a command.
constexpr uint8_t kKbcStatusIdle = 0x1C;

constexpr uint64_t kTpmBase = 0xFED40000;

// PCI configuration space mapped into memory (ECAM), 4 KiB per function.
constexpr uint64_t kEcamBase = 0xF8000000;
constexpr uint64_t kEcamSize = 0x4000000;
constexpr uint32_t kSmnIndex = 0xB8; // bus 0, device 0, function 0
constexpr uint32_t kSmnData = 0xBC;
// The memory controller's functions of device 0x18.
constexpr uint32_t kDctSelect = (0x18u << 15) | (1u << 12) | 0x10C;
constexpr uint32_t kDctFunction = (0x18u << 15) | (2u << 12);
constexpr uint32_t kDctIndirectIndex = 0x98;
constexpr uint32_t kDctIndirectData = 0x9C;
constexpr uint32_t kDctIndirectReady = 0x80000000u;
constexpr uint16_t kPortCmosIndex = 0x72;
constexpr uint16_t kPortCmosData = 0x73;
// The chipset's fan drive-type registers.
constexpr uint64_t kFanDriveSwitch = 0xFEC30000;
constexpr uint64_t kTpmWindowSize = 0x5000; // five localities of 4 KiB
constexpr uint8_t kTpmAccessValid = 0xA1;   // valid, active locality 0 ... as a TIS TPM reports it

// The legacy region C0000-FFFFF is routed by the fixed-range MTRRs 0x268-0x26F,
// one byte per 4 KiB: with SYSCFG's MtrrFixDramEn set, a byte's WrMem bit
// sends writes to DRAM, else they go to the ROM side and are lost. The
// RdMem/WrMem bits of the MTRRs change only while SYSCFG's MtrrFixDramModEn
// is set, and read as 0 otherwise, as on the processor.
constexpr uint64_t kLegacyBase = 0xC0000;
constexpr uint64_t kLegacyEnd = 0x100000;
constexpr uint32_t kMsrFixedMtrrC0000 = 0x268;
constexpr uint32_t kMsrFixedMtrrF8000 = 0x26F;
constexpr uint32_t kMsrSyscfg = 0xC0010010;
constexpr uint64_t kSyscfgFixDramEn = 1ULL << 18;
constexpr uint64_t kSyscfgFixDramModEn = 1ULL << 19;
constexpr uint64_t kFixedMtrrDramBits = 0x1818181818181818ULL;
constexpr uint8_t kFixedMtrrWrMem = 0x08;

// The core clock counts 100 ns units; the processor runs at 3.8 GHz.
constexpr uint64_t kTscTicksPer100ns = 380;

struct MODEL_STATE {
  std::map<uint16_t, uint64_t> Ports;
  std::map<uint32_t, uint64_t> Msrs;
  std::map<uint64_t, uint8_t> Memory;
  std::map<uint32_t, uint8_t> Pci;
  bool TpmPresent = false;
  /// The processor has RDRAND (CPUID.1:ECX bit 30) and it delivers values.
  bool CpuRandom = true;
  /// The system management network behind 0:0.0 registers 0xB8 (index) and 0xBC (data).
  std::map<uint32_t, uint32_t> Smn;
  /// Device 0x18 function 2's registers, per memory channel (function 1 register 0x10C bit 0).
  std::map<uint32_t, uint8_t> Dct[2];
  /// Device 0x18 function 2's indirect registers (index at 0x98, data at 0x9C), per channel.
  std::map<uint32_t, uint32_t> DctIndirect[2];
  bool IndirectStuck = false;
  /// Extended CMOS behind ports 0x72 (index) and 0x73 (data).
  uint8_t CmosIndex = 0;
  std::map<uint8_t, uint8_t> Cmos;
  /// CPUID 0x80000001 EAX and EBX.
  uint32_t ExtSignature = 0;
  uint32_t ExtPackage = 0;
  std::vector<HwAccess> Log;
  std::vector<uint8_t> PostCodes;
  std::string DebugLine; // debug-console text not yet ended by a new line
};

MODEL_STATE mState;

constexpr uint32_t kHwSignature = 0x4D57484F; // "OHWM"

struct HW_MODEL_PRIVATE {
  uint32_t Signature;
  ORN_HARDWARE_ACCESS_PROTOCOL Protocol;
};

HW_MODEL_PRIVATE mPrivate;

std::string Hex(uint64_t Value) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "0x%llx", (unsigned long long)Value);
  return Buffer;
}

std::string PciText(uint32_t Address) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%02x:%02x.%x reg 0x%x", (Address >> 20) & 0xFF,
                (Address >> 15) & 0x1F, (Address >> 12) & 0x7, Address & 0xFFF);
  return Buffer;
}

uint64_t WidthMask(uint8_t Width) {
  return Width >= 8 ? ~0ULL : ((1ULL << (Width * 8)) - 1);
}

/// Widths the protocol allows; anything else is taken as a byte access so a
/// faulty caller still sees a defined result, and the log shows the fault.
uint8_t CheckWidth(const char *Kind, bool Write, uint64_t Address, uint8_t Width) {
  if (Width == 1 || Width == 2 || Width == 4 || Width == 8) {
    return Width;
  }
  Log("hw", std::string(Kind) + (Write ? " write " : " read ") + Hex(Address) + ": bad width " +
                std::to_string(Width) + ", taken as 1");
  return 1;
}

bool ValidThis(ORN_HARDWARE_ACCESS_PROTOCOL *This) {
  if (This == &mPrivate.Protocol && mPrivate.Signature == kHwSignature) {
    return true;
  }
  Log("hw", "access through an unknown protocol instance ignored");
  return false;
}

void Record(const char *Kind, bool Write, uint64_t Address, uint8_t Width, uint64_t Value) {
  mState.Log.push_back(HwAccess{Kind, Write, Address, Width, Value});
}

void LogWrite(const std::string &Kind, const std::string &Where, uint64_t Value, uint8_t Width) {
  Log("hw", Kind + " write " + Where + " = " + Hex(Value) + " (" + std::to_string(Width) + ")");
}

// ---- default contents -----------------------------------------------------------

void StoreBytes(std::map<uint64_t, uint8_t> &Map, uint64_t Address, uint8_t Width, uint64_t Value) {
  for (uint8_t I = 0; I < Width; I++) {
    Map[Address + I] = (uint8_t)(Value >> (8 * I));
  }
}

void StorePciBytes(uint32_t Address, uint8_t Width, uint64_t Value) {
  for (uint8_t I = 0; I < Width; I++) {
    mState.Pci[Address + I] = (uint8_t)(Value >> (8 * I));
  }
}

uint32_t DctChannel() {
  auto It = mState.Pci.find(kDctSelect);
  return It != mState.Pci.end() ? (It->second & 1) : 0;
}

bool IsDctRegister(uint32_t Address) {
  return (Address & ~0xFFFu) == kDctFunction;
}

uint32_t PciWord(uint32_t Address) {
  uint32_t Value = 0;
  for (uint8_t I = 0; I < 4; I++) {
    auto It = mState.Pci.find(Address + I);
    Value |= (uint32_t)(It != mState.Pci.end() ? It->second : 0) << (8 * I);
  }
  return Value;
}

/// A byte of configuration space as the board answers it (all ones where nothing decodes).
uint8_t PciLoadByte(uint32_t Address) {
  if ((Address & ~3u) == kSmnData) {
    uint32_t Value = 0;
    auto It = mState.Smn.find(PciWord(kSmnIndex));
    if (It != mState.Smn.end()) {
      Value = It->second;
    }
    return (uint8_t)(Value >> (8 * (Address & 3)));
  }
  if (IsDctRegister(Address)) {
    uint32_t Register = Address & 0xFFF;
    if ((Register & ~3u) == kDctIndirectIndex || (Register & ~3u) == kDctIndirectData) {
      auto It = mState.Pci.find(Address);
      return It != mState.Pci.end() ? It->second : 0;
    }
    auto &Bank = mState.Dct[DctChannel()];
    auto It = Bank.find(Register);
    return It != Bank.end() ? It->second : 0;
  }
  auto It = mState.Pci.find(Address);
  return It != mState.Pci.end() ? It->second : 0xFF;
}

uint64_t PciLoad(uint32_t Address, uint8_t Width) {
  uint64_t Value = 0;
  for (uint8_t I = 0; I < Width; I++) {
    Value |= (uint64_t)PciLoadByte(Address + I) << (8 * I);
  }
  return Value;
}

void PciStore(uint32_t Address, uint8_t Width, uint64_t Value) {
  for (uint8_t I = 0; I < Width; I++) {
    uint32_t At = Address + I;
    uint8_t Byte = (uint8_t)(Value >> (8 * I));
    if ((At & ~3u) == kSmnData) {
      uint32_t &Word = mState.Smn[PciWord(kSmnIndex)];
      Word = (Word & ~(0xFFu << (8 * (At & 3)))) | ((uint32_t)Byte << (8 * (At & 3)));
    } else if (IsDctRegister(At) && ((At & 0xFFF) & ~3u) != kDctIndirectIndex &&
               ((At & 0xFFF) & ~3u) != kDctIndirectData) {
      mState.Dct[DctChannel()][At & 0xFFF] = Byte;
    } else {
      mState.Pci[At] = Byte;
    }
  }
  // An index written to the indirect port: the data register follows and
  // the ready bit comes up (unless a test keeps the port stuck).
  if ((Address & ~3u) == (kDctFunction | kDctIndirectIndex)) {
    uint32_t Index = PciWord(kDctFunction | kDctIndirectIndex) & ~kDctIndirectReady;
    uint32_t Data = 0;
    auto It = mState.DctIndirect[DctChannel()].find(Index);
    if (It != mState.DctIndirect[DctChannel()].end()) {
      Data = It->second;
    }
    uint32_t Reg = Index | (mState.IndirectStuck ? 0 : kDctIndirectReady);
    for (uint8_t I = 0; I < 4; I++) {
      mState.Pci[kDctFunction | (kDctIndirectIndex + I)] = (uint8_t)(Reg >> (8 * I));
      mState.Pci[kDctFunction | (kDctIndirectData + I)] = (uint8_t)(Data >> (8 * I));
    }
  }
}

bool InEcam(uint64_t Address) {
  return Address >= kEcamBase && Address < kEcamBase + kEcamSize;
}

struct PCI_DEVICE_DEFAULT {
  uint8_t Bus, Device, Function;
  uint16_t VendorId, DeviceId;
  uint8_t Revision;
  uint32_t ClassCode; // base class << 16 | sub-class << 8 | programming interface
  uint16_t Command;
  uint8_t InterruptPin;
};

const PCI_DEVICE_DEFAULT kPciDevices[] = {
    {0x00, 0x00, 0, 0x1022, 0x1480, 0x00, 0x060000, 0x0006, 0}, // root complex (host bridge)
    {0x00, 0x11, 0, 0x1022, 0x7901, 0x51, 0x010601, 0x0007, 1}, // FCH SATA, AHCI
    {0x00, 0x10, 0, 0x1022, 0x149C, 0x00, 0x0C0330, 0x0006, 1}, // USB 3 host (xHCI)
    {0x02, 0x00, 0, 0x10EC, 0x8168, 0x15, 0x020000, 0x0007, 1}, // Realtek gigabit LAN
    {0x00, 0x01, 2, 0x1022, 0x1483, 0x00, 0x060400, 0x0007, 0}, // GPP bridge to bus 3
    {0x03, 0x00, 0, 0x1022, 0x7901, 0x51, 0x010601, 0x0007, 1}, // second SATA, AHCI, bus 3
};

void LoadPciDefaults() {
  for (const PCI_DEVICE_DEFAULT &D : kPciDevices) {
    uint32_t Base =
        ((uint32_t)D.Bus << 20) | ((uint32_t)D.Device << 15) | ((uint32_t)D.Function << 12);
    // The standard header exists and reads zero where nothing is implemented;
    // extended space stays unmapped (all ones).
    for (uint32_t Reg = 0; Reg < 0x100; Reg++) {
      mState.Pci[Base + Reg] = 0;
    }
    StorePciBytes(Base + 0x00, 2, D.VendorId);
    StorePciBytes(Base + 0x02, 2, D.DeviceId);
    StorePciBytes(Base + 0x04, 2, D.Command);
    StorePciBytes(Base + 0x08, 1, D.Revision);
    StorePciBytes(Base + 0x09, 3, D.ClassCode);
    StorePciBytes(Base + 0x2C, 2, D.VendorId == 0x1022 ? 0x1462 : D.VendorId); // subsystem vendor
    StorePciBytes(Base + 0x2E, 2, 0x7C56);                                     // subsystem id
    StorePciBytes(Base + 0x3D, 1, D.InterruptPin);
    if (D.ClassCode == 0x060400) {
      StorePciBytes(Base + 0x0E, 1, 0x01);  // header type 1 (PCI-to-PCI bridge)
      StorePciBytes(Base + 0x18, 1, D.Bus); // primary bus
      StorePciBytes(Base + 0x19, 1, 0x03);  // secondary bus
      StorePciBytes(Base + 0x1A, 1, 0x03);  // subordinate bus
    }
  }
}

// The two unified memory controllers (SMN 0x50000 and 0x150000) as the
// memory training left them for the board's DDR4-3200 16-18-18-38 modules,
// one in each channel: the same timings in both, as two identical modules
// train. Register 0x200's low bits hold the memory clock code, non-zero on
// a trained channel.
constexpr uint32_t kUmcBases[] = {0x50000, 0x150000};
struct UMC_REGISTER_DEFAULT {
  uint32_t Register, Value;
};
const UMC_REGISTER_DEFAULT kUmcRegisters[] = {
    {0x200, 0x00000048}, // memory clock code for DDR4-3200
    {0x204, 0x12122610}, // tCL 16, tRAS 38, tRCDRD 18, tRCDWR 18
    {0x208, 0x00120038}, // tRC 56, tRP 18
    {0x20C, 0x04000604}, // tRRDS and tRRDL 4, tFAW and tWTRS 6, tWTRL 4
    {0x210, 0x00000018}, // tWR 24
    {0x214, 0x00200810}, // tCWL 16
    {0x218, 0x0000000C}, // tRTP 12
    {0x21C, 0x23000000}, // 560 in bits 20-31
    {0x220, 0x01010101}, // 1 in each of the four fields
    {0x224, 0x01010101}, // 1 in each of the four fields
    {0x228, 0x00000101}, // command rate 1T
    {0x254, 0x08000000}, // 8 in bits 24-28
    {0x260, 0x400D0230}, // tRFC 560, tRFC2 416, tRFC4 256
};

// The same timings in device 0x18 function 2's controller, for a board set
// to type 1 (a CPU whose channels are reached there); register 0x40, a chip
// select base, enabled on both channels.
const UMC_REGISTER_DEFAULT kDctRegisters[] = {
    {0x040, 0x00000001}, // chip select 0 enabled
    {0x200, 0x26121210}, // tCL 16, tRCD 18, tRP 18, tRAS 38
    {0x204, 0x00006438}, // tRC 56, tRRD 4, tFAW 6
    {0x20C, 0x00000010}, // tCWL 16
};

void LoadMemoryControllerDefaults() {
  for (uint32_t Base : kUmcBases) {
    for (const UMC_REGISTER_DEFAULT &R : kUmcRegisters) {
      mState.Smn[Base + R.Register] = R.Value;
    }
  }
  for (uint32_t Channel = 0; Channel < 2; Channel++) {
    for (const UMC_REGISTER_DEFAULT &R : kDctRegisters) {
      SetDctRegister(Channel, R.Register, R.Value);
    }
  }
}

void LoadMsrDefaults() {
  std::map<uint32_t, uint64_t> &M = mState.Msrs;
  M[0x0000001B] = 0xFEE00900;         // APIC base: enabled, bootstrap processor
  M[0x000000FE] = 0x0000000000000508; // MTRR capabilities: WC, fixed ranges, 8 variable
  M[0x00000250] = 0x0606060606060606; // fixed MTRR 00000-7FFFF: write-back
  M[0x00000258] = 0x0606060606060606; // fixed MTRR 80000-9FFFF: write-back
  M[0x00000259] = 0;                  // A0000-BFFFF: legacy video, uncached
  for (uint32_t Index = 0x268; Index <= 0x26F; Index++) {
    M[Index] = 0; // C0000-FFFFF: uncached (the option ROM and BIOS shadows are gone)
  }
  M[0x000002FF] = 0x0000000000000C06; // default type write-back, MTRRs and fixed MTRRs enabled
  // SYSCFG: fixed-range DRAM attributes on, variable MTRR DRAM, TOM2 and
  // write-back above 4 GiB enabled; modification of the fixed-range
  // attributes locked again after memory initialisation.
  M[0xC0010010] = 0x0000000000740000;
  M[0xC001001A] = 0x0000000080000000; // TOP_MEM: 2 GiB below 4 GiB
  M[0xC001001D] = 0x0000000420000000; // TOM2: 16 GiB of DRAM, remapped above 4 GiB
}

// ---- the protocol's members ------------------------------------------------------

UINT64 ReadPort(UINT16 Port, UINT8 Width) {
  switch (Port) {
  case kPortKbcStatus:
    return kKbcStatusIdle;
  case kPortKbcData:
    return 0;
  case kPortCmosIndex:
    return mState.CmosIndex;
  case kPortCmosData: {
    auto It = mState.Cmos.find(mState.CmosIndex);
    return It != mState.Cmos.end() ? It->second : 0;
  }
  default:
    break;
  }
  auto It = mState.Ports.find(Port);
  return (It != mState.Ports.end() ? It->second : ~0ULL) & WidthMask(Width);
}

UINT64 EFIAPI ModelIoRead(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT16 Port, IN UINT8 Width) {
  if (!ValidThis(This)) {
    return ~0ULL;
  }
  if (Port == kPortDelay) {
    // The firmware's short delay: about a microsecond passes and what it
    // waits for may arrive. Busy waits read it millions of times, so it is
    // not logged.
    if (!UsesRealClock()) {
      Step(10);
    }
    CoreDispatch();
    return 0xFF & WidthMask(Width);
  }
  Width = CheckWidth("io", false, Port, Width);
  UINT64 Value = ReadPort(Port, Width);
  Record("io", false, Port, Width, Value);
  return Value;
}

VOID EFIAPI ModelIoWrite(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT16 Port, IN UINT8 Width,
                         IN UINT64 Value) {
  if (!ValidThis(This)) {
    return;
  }
  Width = CheckWidth("io", true, Port, Width);
  Value &= WidthMask(Width);
  Record("io", true, Port, Width, Value);
  if (Port == kPortDebugConsole) {
    // A line at a time into the board's log, not a write per character.
    char C = (char)(Value & 0xFF);
    if (C == '\n') {
      Log("debug", mState.DebugLine);
      mState.DebugLine.clear();
    } else if (C != '\r' && mState.DebugLine.size() < 4096) {
      mState.DebugLine += C;
    }
    return;
  }
  LogWrite("io", Hex(Port), Value, Width);
  if (Port == kPortPostCode) {
    mState.PostCodes.push_back((uint8_t)Value);
    // Firmware that writes one code over and over is parked in a halt
    // loop (after a reset that did not happen): the machine stops there.
    size_t Count = mState.PostCodes.size();
    if (Count >= kPostCodeHaltRun &&
        std::all_of(mState.PostCodes.end() - kPostCodeHaltRun, mState.PostCodes.end(),
                    [Value](uint8_t Code) { return Code == (uint8_t)Value; })) {
      EndBoot(BootEnded::Halted, "port 0x80 loop " + Hex((uint8_t)Value));
    }
  }
  if (Port == kPortCmosIndex) {
    mState.CmosIndex = (uint8_t)Value;
  } else if (Port == kPortCmosData) {
    mState.Cmos[mState.CmosIndex] = (uint8_t)Value;
  }
  if (Port == kPortResetControl && (Value & kCf9StartReset) != 0) {
    // The machine goes down here; the register's value dies with it.
    if ((Value & (kCf9FullReset | kCf9SystemReset)) != 0) {
      EndBoot(BootEnded::Reset, "cf9 cold", EfiResetCold);
    }
    EndBoot(BootEnded::Reset, "cf9 warm", EfiResetWarm);
  }
  mState.Ports[Port] = Value;
}

bool IsFixedMtrr(uint32_t Index) {
  return Index >= kMsrFixedMtrrC0000 && Index <= kMsrFixedMtrrF8000;
}

bool FixedMtrrDramBitsWritable() {
  return (mState.Msrs[kMsrSyscfg] & kSyscfgFixDramModEn) != 0;
}

/// Whether a write to the legacy-region byte at Address reaches DRAM.
bool LegacyWriteReachesDram(uint64_t Address) {
  if ((mState.Msrs[kMsrSyscfg] & kSyscfgFixDramEn) == 0) {
    return false;
  }
  uint64_t Offset = Address - kLegacyBase;
  uint32_t Mtrr = kMsrFixedMtrrC0000 + (uint32_t)(Offset / 0x8000);
  unsigned Byte = (unsigned)((Offset % 0x8000) / 0x1000);
  return ((mState.Msrs[Mtrr] >> (8 * Byte)) & kFixedMtrrWrMem) != 0;
}

UINT64 EFIAPI ModelReadMsr(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Index) {
  if (!ValidThis(This)) {
    return 0;
  }
  UINT64 Value = 0;
  auto It = mState.Msrs.find(Index);
  if (It != mState.Msrs.end()) {
    Value = It->second;
    if (IsFixedMtrr(Index) && !FixedMtrrDramBitsWritable()) {
      Value &= ~kFixedMtrrDramBits;
    }
  } else {
    // A real processor raises #GP here; the log makes the driver's mistake visible.
    Log("hw", "msr read " + Hex(Index) + ": unknown, reads 0");
  }
  Record("msr", false, Index, 8, Value);
  return Value;
}

VOID EFIAPI ModelWriteMsr(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Index, IN UINT64 Value) {
  if (!ValidThis(This)) {
    return;
  }
  Record("msr", true, Index, 8, Value);
  LogWrite("msr", Hex(Index), Value, 8);
  if (IsFixedMtrr(Index) && !FixedMtrrDramBitsWritable()) {
    Value = (Value & ~kFixedMtrrDramBits) | (mState.Msrs[Index] & kFixedMtrrDramBits);
  }
  mState.Msrs[Index] = Value;
}

uint8_t ReadMemoryByte(uint64_t Address) {
  if (Address >= kTpmBase && Address < kTpmBase + kTpmWindowSize) {
    if (!mState.TpmPresent) {
      return 0xFF; // nothing decodes the window
    }
    if (Address == kTpmBase) {
      return kTpmAccessValid;
    }
    auto It = mState.Memory.find(Address);
    return It != mState.Memory.end() ? It->second : 0;
  }
  auto It = mState.Memory.find(Address);
  return It != mState.Memory.end() ? It->second : 0xFF;
}

UINT64 EFIAPI ModelMemRead(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT64 Address,
                           IN UINT8 Width) {
  if (!ValidThis(This)) {
    return ~0ULL;
  }
  Width = CheckWidth("mem", false, Address, Width);
  UINT64 Value = 0;
  if (InEcam(Address)) {
    Value = PciLoad((uint32_t)(Address - kEcamBase), Width);
  } else {
    for (uint8_t I = 0; I < Width; I++) {
      Value |= (UINT64)ReadMemoryByte(Address + I) << (8 * I);
    }
  }
  Record("mem", false, Address, Width, Value);
  return Value;
}

VOID EFIAPI ModelMemWrite(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT64 Address, IN UINT8 Width,
                          IN UINT64 Value) {
  if (!ValidThis(This)) {
    return;
  }
  Width = CheckWidth("mem", true, Address, Width);
  Value &= WidthMask(Width);
  Record("mem", true, Address, Width, Value);
  LogWrite("mem", Hex(Address), Value, Width);
  if (InEcam(Address)) {
    PciStore((uint32_t)(Address - kEcamBase), Width, Value);
    return;
  }
  for (uint8_t I = 0; I < Width; I++) {
    uint64_t At = Address + I;
    if (At >= kLegacyBase && At < kLegacyEnd && !LegacyWriteReachesDram(At)) {
      Log("hw", "mem write " + Hex(At) + ": legacy region not write-enabled, lost");
      continue;
    }
    mState.Memory[At] = (uint8_t)(Value >> (8 * I));
  }
}

UINT64 EFIAPI ModelPciRead(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Address,
                           IN UINT8 Width) {
  if (!ValidThis(This)) {
    return ~0ULL;
  }
  Width = CheckWidth("pci", false, Address, Width);
  UINT64 Value = PciLoad(Address, Width);
  Record("pci", false, Address, Width, Value);
  return Value;
}

VOID EFIAPI ModelPciWrite(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Address, IN UINT8 Width,
                          IN UINT64 Value) {
  if (!ValidThis(This)) {
    return;
  }
  Width = CheckWidth("pci", true, Address, Width);
  Value &= WidthMask(Width);
  Record("pci", true, Address, Width, Value);
  LogWrite("pci", PciText(Address), Value, Width);
  PciStore(Address, Width, Value);
}

/// Four ASCII characters as the register value CPUID returns them in.
constexpr UINT32 Chars(const char *S) {
  return (UINT32)(uint8_t)S[0] | (UINT32)(uint8_t)S[1] << 8 | (UINT32)(uint8_t)S[2] << 16 |
         (UINT32)(uint8_t)S[3] << 24;
}

constexpr char kBrandString[] = "AMD Ryzen 7 5800X 8-Core Processor";
// Family 0x19 (base 0xF + extended 0xA), model 0x21, stepping 2.
constexpr UINT32 kSignature = 0x00A20F12;
// Leaf 1's ECX of the part; bit 30 is RDRAND.
constexpr UINT32 kFeatureEcx = 0x76D8320B;
constexpr UINT32 kFeatureEcxRdRand = 1u << 30;

void BrandWords(UINT32 Part, UINT32 Out[4]) {
  char Bytes[48] = {};
  std::memcpy(Bytes, kBrandString, sizeof(kBrandString) - 1);
  for (int I = 0; I < 4; I++) {
    Out[I] = Chars(Bytes + Part * 16 + I * 4);
  }
}

VOID EFIAPI ModelCpuid(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Leaf, IN UINT32 SubLeaf,
                       OUT UINT32 *Eax, OUT UINT32 *Ebx, OUT UINT32 *Ecx, OUT UINT32 *Edx) {
  UINT32 R[4] = {0, 0, 0, 0};
  if (ValidThis(This)) {
    Record("cpuid", false, Leaf, 4, SubLeaf);
    switch (Leaf) {
    case 0x00000000:
    case 0x80000000:
      R[0] = Leaf == 0 ? 0x00000010 : 0x80000020;
      R[1] = Chars("Auth");
      R[3] = Chars("enti");
      R[2] = Chars("cAMD");
      break;
    case 0x00000001:
      // 16 logical processors, 64-byte CLFLUSH line, APIC id 0.
      R[0] = kSignature;
      R[1] = 0x00100800;
      R[2] = mState.CpuRandom ? kFeatureEcx : kFeatureEcx & ~kFeatureEcxRdRand;
      R[3] = 0x178BFBFF;
      break;
    case 0x00000007:
      if (SubLeaf == 0) {
        R[1] = 0x219C97A9;
        R[2] = 0x0040068C;
      }
      break;
    case 0x80000001:
      R[0] = mState.ExtSignature;
      R[1] = mState.ExtPackage;
      R[2] = 0x75C237FF;
      R[3] = 0x2FD3FBFF;
      break;
    case 0x80000002:
    case 0x80000003:
    case 0x80000004:
      BrandWords(Leaf - 0x80000002, R);
      break;
    case 0x80000008:
      R[0] = 0x00003030; // 48-bit physical and linear addresses
      R[2] = 0x0000400F; // 16 threads
      break;
    default:
      break;
    }
  }
  if (Eax != nullptr) {
    *Eax = R[0];
  }
  if (Ebx != nullptr) {
    *Ebx = R[1];
  }
  if (Ecx != nullptr) {
    *Ecx = R[2];
  }
  if (Edx != nullptr) {
    *Edx = R[3];
  }
}

UINT64 EFIAPI ModelReadTsc(IN ORN_HARDWARE_ACCESS_PROTOCOL *This) {
  if (!ValidThis(This)) {
    return 0;
  }
  UINT64 Value = Now100ns() * kTscTicksPer100ns;
  Record("tsc", false, 0, 8, Value);
  return Value;
}

// The value is the host's entropy and is not logged: a salt drawn from it is
// nobody's business.
BOOLEAN EFIAPI ModelReadRandom(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, OUT UINT64 *Value) {
  if (Value == nullptr) {
    return FALSE;
  }
  *Value = 0;
  if (!ValidThis(This)) {
    return FALSE;
  }
  Record("rdrand", false, 0, 8, 0);
  // Without the instruction a real processor faults; the model reports no value.
  if (!mState.CpuRandom) {
    return FALSE;
  }
  std::random_device Source;
  *Value = (UINT64)Source() << 32 | (UINT64)Source();
  return TRUE;
}

} // namespace

EFI_STATUS InstallHardwareModel() {
  HardwareModelReset();
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, &gOrnHardwareAccessProtocolGuid, EFI_NATIVE_INTERFACE, &mPrivate.Protocol);
  Log("hw", "hardware model installed: " + StatusText(Status));
  return Status;
}

void HardwareModelReset() {
  mState = MODEL_STATE();
  LoadMsrDefaults();
  LoadPciDefaults();
  LoadMemoryControllerDefaults();
  // The part's own signature matches none of the CPUs whose SATA wiring the
  // setup driver knows; package type 2 (AM4).
  mState.ExtSignature = kSignature;
  mState.ExtPackage = 0x20000000;
  // The setup flag is set while setup may run; the fan headers start in DC drive.
  mState.Cmos[0x84] = 0x03;
  StoreBytes(mState.Memory, kFanDriveSwitch, 4, 0);
  StoreBytes(mState.Memory, kFanDriveSwitch + 8, 4, 0);

  mPrivate.Signature = kHwSignature;
  ORN_HARDWARE_ACCESS_PROTOCOL &P = mPrivate.Protocol;
  P.Revision = ORN_HARDWARE_ACCESS_PROTOCOL_REVISION;
  P.IoRead = ModelIoRead;
  P.IoWrite = ModelIoWrite;
  P.ReadMsr = ModelReadMsr;
  P.WriteMsr = ModelWriteMsr;
  P.MemRead = ModelMemRead;
  P.MemWrite = ModelMemWrite;
  P.PciRead = ModelPciRead;
  P.PciWrite = ModelPciWrite;
  P.Cpuid = ModelCpuid;
  P.ReadTsc = ModelReadTsc;
  P.ReadRandom = ModelReadRandom;
}

const std::vector<HwAccess> &HardwareLog() {
  return mState.Log;
}

std::vector<uint8_t> PostCodes() {
  return mState.PostCodes;
}

void SetMsr(uint32_t Index, uint64_t Value) {
  mState.Msrs[Index] = Value;
}

void SetPortValue(uint16_t Port, uint64_t Value) {
  mState.Ports[Port] = Value;
}

void SetMemory(uint64_t Address, uint8_t Width, uint64_t Value) {
  StoreBytes(mState.Memory, Address, Width > 8 ? 8 : Width, Value);
}

uint64_t PciConfigValue(uint32_t Address, uint8_t Width) {
  uint64_t Value = 0;
  for (uint8_t I = 0; I < Width && I < 8; I++) {
    auto It = mState.Pci.find(Address + I);
    Value |= (uint64_t)(It != mState.Pci.end() ? It->second : 0xFF) << (8 * I);
  }
  return Value;
}

void SetPciConfig(uint32_t Address, uint8_t Width, uint64_t Value) {
  StorePciBytes(Address, Width > 8 ? 8 : Width, Value);
}

void SetSmn(uint32_t Address, uint32_t Value) {
  mState.Smn[Address] = Value;
}

void SetDctRegister(uint32_t Channel, uint32_t Register, uint32_t Value) {
  for (uint8_t I = 0; I < 4; I++) {
    mState.Dct[Channel & 1][Register + I] = (uint8_t)(Value >> (8 * I));
  }
}

void SetDctIndirect(uint32_t Channel, uint32_t Index, uint32_t Value) {
  mState.DctIndirect[Channel & 1][Index] = Value;
}

void SetDctIndirectStuck(bool Stuck) {
  mState.IndirectStuck = Stuck;
}

void SetCmos(uint8_t Index, uint8_t Value) {
  mState.Cmos[Index] = Value;
}

uint8_t CmosValue(uint8_t Index) {
  auto It = mState.Cmos.find(Index);
  return It != mState.Cmos.end() ? It->second : 0;
}

void SetCpuSignature(uint32_t Eax, uint32_t Ebx) {
  mState.ExtSignature = Eax;
  mState.ExtPackage = Ebx;
}

void SetTpmPresent(bool Present) {
  mState.TpmPresent = Present;
}

void SetCpuRandom(bool Available) {
  mState.CpuRandom = Available;
}

} // namespace sim
