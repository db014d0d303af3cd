// The efi build's hardware access: the processor's own instructions on the
// machine the image runs on. Same interface as the hosted build, which routes
// every access to the board's hardware-access protocol instead.
#include "platform/Hardware.h"

namespace {

// Legacy PCI configuration mechanism: an address register and a data window.
constexpr UINT16 kPciConfigAddress = 0xCF8;
constexpr UINT16 kPciConfigData = 0xCFC;

/// The 0xCF8 form of a PCI_LIB_ADDRESS; false for registers past the first
/// 256 bytes, which this mechanism cannot reach.
bool PciConfigAddress(UINT32 Address, UINT32 *Value) {
  UINT32 Register = Address & 0xFFF;
  if (Register > 0xFF) {
    return false;
  }
  UINT32 Bus = (Address >> 20) & 0xFF;
  UINT32 Device = (Address >> 15) & 0x1F;
  UINT32 Function = (Address >> 12) & 0x07;
  *Value = 0x80000000U | (Bus << 16) | (Device << 11) | (Function << 8) | (Register & 0xFC);
  return true;
}

} // namespace

UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  __asm__ volatile("inw %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ volatile("inl %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
void IoWrite8(UINT16 Port, UINT8 Value) {
  __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port));
}
void IoWrite16(UINT16 Port, UINT16 Value) {
  __asm__ volatile("outw %0, %1" : : "a"(Value), "Nd"(Port));
}
void IoWrite32(UINT16 Port, UINT32 Value) {
  __asm__ volatile("outl %0, %1" : : "a"(Value), "Nd"(Port));
}

UINT64 AsmReadMsr64(UINT32 Index) {
  UINT32 Low, High;
  __asm__ volatile("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return ((UINT64)High << 32) | Low;
}

void AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  __asm__ volatile("wrmsr" : : "c"(Index), "a"((UINT32)Value), "d"((UINT32)(Value >> 32)));
}

UINT8 MmioRead8(UINT64 Address) {
  return *(volatile UINT8 *)(UINTN)Address;
}
UINT16 MmioRead16(UINT64 Address) {
  return *(volatile UINT16 *)(UINTN)Address;
}
UINT32 MmioRead32(UINT64 Address) {
  return *(volatile UINT32 *)(UINTN)Address;
}
UINT64 MmioRead64(UINT64 Address) {
  return *(volatile UINT64 *)(UINTN)Address;
}
void MmioWrite8(UINT64 Address, UINT8 Value) {
  *(volatile UINT8 *)(UINTN)Address = Value;
}
void MmioWrite16(UINT64 Address, UINT16 Value) {
  *(volatile UINT16 *)(UINTN)Address = Value;
}
void MmioWrite32(UINT64 Address, UINT32 Value) {
  *(volatile UINT32 *)(UINTN)Address = Value;
}
void MmioWrite64(UINT64 Address, UINT64 Value) {
  *(volatile UINT64 *)(UINTN)Address = Value;
}

// The address and data accesses form one transaction; nothing here runs
// between them (one processor, and the driver does not touch PCI from events).
UINT8 PciRead8(UINT32 Address) {
  UINT32 Config;
  if (!PciConfigAddress(Address, &Config)) {
    return 0xFF;
  }
  IoWrite32(kPciConfigAddress, Config);
  return IoRead8((UINT16)(kPciConfigData + (Address & 3)));
}
UINT16 PciRead16(UINT32 Address) {
  UINT32 Config;
  if (!PciConfigAddress(Address, &Config)) {
    return 0xFFFF;
  }
  IoWrite32(kPciConfigAddress, Config);
  return IoRead16((UINT16)(kPciConfigData + (Address & 2)));
}
UINT32 PciRead32(UINT32 Address) {
  UINT32 Config;
  if (!PciConfigAddress(Address, &Config)) {
    return 0xFFFFFFFFU;
  }
  IoWrite32(kPciConfigAddress, Config);
  return IoRead32(kPciConfigData);
}
void PciWrite8(UINT32 Address, UINT8 Value) {
  UINT32 Config;
  if (PciConfigAddress(Address, &Config)) {
    IoWrite32(kPciConfigAddress, Config);
    IoWrite8((UINT16)(kPciConfigData + (Address & 3)), Value);
  }
}
void PciWrite16(UINT32 Address, UINT16 Value) {
  UINT32 Config;
  if (PciConfigAddress(Address, &Config)) {
    IoWrite32(kPciConfigAddress, Config);
    IoWrite16((UINT16)(kPciConfigData + (Address & 2)), Value);
  }
}
void PciWrite32(UINT32 Address, UINT32 Value) {
  UINT32 Config;
  if (PciConfigAddress(Address, &Config)) {
    IoWrite32(kPciConfigAddress, Config);
    IoWrite32(kPciConfigData, Value);
  }
}

void AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 A, B, C, D;
  __asm__ volatile("cpuid" : "=a"(A), "=b"(B), "=c"(C), "=d"(D) : "a"(Leaf), "c"(SubLeaf));
  if (Eax != nullptr) {
    *Eax = A;
  }
  if (Ebx != nullptr) {
    *Ebx = B;
  }
  if (Ecx != nullptr) {
    *Ecx = C;
  }
  if (Edx != nullptr) {
    *Edx = D;
  }
}

UINT64 AsmReadTsc(void) {
  UINT32 Low, High;
  __asm__ volatile("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

BOOLEAN AsmRdRand64(UINT64 *Value) {
  if (Value == nullptr) {
    return FALSE;
  }
  for (UINTN Try = 0; Try < 10; Try++) {
    UINT64 Random = 0;
    UINT8 Ok = 0;
    __asm__ volatile("rdrand %0; setc %1" : "=r"(Random), "=qm"(Ok) : : "cc");
    if (Ok != 0) {
      *Value = Random;
      return TRUE;
    }
  }
  *Value = 0;
  return FALSE;
}

// Nothing is located on real hardware, so there is nothing to forget.
void HardwareAccessReset(void) {}
