/*
 * Forwards port, memory, PCI, MSR, CPUID, time-stamp and random-number requests to one
 * hardware-access protocol found through the boot services. Each call asks Hardware() for the
 * protocol, which is looked up once and then kept in mHardware until HardwareAccessReset. The
 * sized functions go through a shared helper for their address space, giving it a width in bytes
 * and narrowing its 64-bit result. No status is returned, so a caller cannot tell a missing
 * protocol from a real value of the same bits.
 */
#include "platform/Hardware.h"

#include "platform/UefiLib.h"

namespace {

ORN_HARDWARE_ACCESS_PROTOCOL *mHardware = nullptr;

// Only a successful lookup is kept. While gBS is null or the protocol is not installed yet this
// returns null, and the next access tries again.
ORN_HARDWARE_ACCESS_PROTOCOL *Hardware() {
  if (mHardware == nullptr && gBS != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gOrnHardwareAccessProtocolGuid, nullptr, &Interface))) {
      mHardware = static_cast<ORN_HARDWARE_ACCESS_PROTOCOL *>(Interface);
    }
  }
  return mHardware;
}

// The all-ones fallback survives narrowing: IoRead8 then returns 0xFF and IoRead16 returns 0xFFFF.
UINT64 IoRead(UINT16 Port, UINT8 Width) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  return Hw != nullptr ? Hw->IoRead(Hw, Port, Width) : ~0ULL;
}

void IoWrite(UINT16 Port, UINT8 Width, UINT64 Value) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  if (Hw != nullptr) {
    Hw->IoWrite(Hw, Port, Width, Value);
  }
}

UINT64 MemRead(UINT64 Address, UINT8 Width) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  return Hw != nullptr ? Hw->MemRead(Hw, Address, Width) : ~0ULL;
}

void MemWrite(UINT64 Address, UINT8 Width, UINT64 Value) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  if (Hw != nullptr) {
    Hw->MemWrite(Hw, Address, Width, Value);
  }
}

// Address is passed on unchanged; PCI_LIB_ADDRESS(0, 31, 0, 0x40), for example, gives 0xF8040.
UINT64 PciRead(UINT32 Address, UINT8 Width) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  return Hw != nullptr ? Hw->PciRead(Hw, Address, Width) : ~0ULL;
}

void PciWrite(UINT32 Address, UINT8 Width, UINT64 Value) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  if (Hw != nullptr) {
    Hw->PciWrite(Hw, Address, Width, Value);
  }
}

} // namespace

UINT8 IoRead8(UINT16 Port) {
  return (UINT8)IoRead(Port, 1);
}
UINT16 IoRead16(UINT16 Port) {
  return (UINT16)IoRead(Port, 2);
}
UINT32 IoRead32(UINT16 Port) {
  return (UINT32)IoRead(Port, 4);
}
void IoWrite8(UINT16 Port, UINT8 Value) {
  IoWrite(Port, 1, Value);
}
void IoWrite16(UINT16 Port, UINT16 Value) {
  IoWrite(Port, 2, Value);
}
void IoWrite32(UINT16 Port, UINT32 Value) {
  IoWrite(Port, 4, Value);
}

// Without the protocol this returns 0, not the all ones of the port, memory and PCI reads.
UINT64 AsmReadMsr64(UINT32 Index) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  return Hw != nullptr ? Hw->ReadMsr(Hw, Index) : 0;
}

void AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  if (Hw != nullptr) {
    Hw->WriteMsr(Hw, Index, Value);
  }
}

UINT8 MmioRead8(UINT64 Address) {
  return (UINT8)MemRead(Address, 1);
}
UINT16 MmioRead16(UINT64 Address) {
  return (UINT16)MemRead(Address, 2);
}
UINT32 MmioRead32(UINT64 Address) {
  return (UINT32)MemRead(Address, 4);
}
UINT64 MmioRead64(UINT64 Address) {
  return MemRead(Address, 8);
}
void MmioWrite8(UINT64 Address, UINT8 Value) {
  MemWrite(Address, 1, Value);
}
void MmioWrite16(UINT64 Address, UINT16 Value) {
  MemWrite(Address, 2, Value);
}
void MmioWrite32(UINT64 Address, UINT32 Value) {
  MemWrite(Address, 4, Value);
}
void MmioWrite64(UINT64 Address, UINT64 Value) {
  MemWrite(Address, 8, Value);
}

UINT8 PciRead8(UINT32 Address) {
  return (UINT8)PciRead(Address, 1);
}
UINT16 PciRead16(UINT32 Address) {
  return (UINT16)PciRead(Address, 2);
}
UINT32 PciRead32(UINT32 Address) {
  return (UINT32)PciRead(Address, 4);
}
void PciWrite8(UINT32 Address, UINT8 Value) {
  PciWrite(Address, 1, Value);
}
void PciWrite16(UINT32 Address, UINT16 Value) {
  PciWrite(Address, 2, Value);
}
void PciWrite32(UINT32 Address, UINT32 Value) {
  PciWrite(Address, 4, Value);
}

void AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  // Zeros stand in when there is no protocol, so feature bits tested by the caller read as absent.
  // Each output pointer may be null.
  UINT32 A = 0, B = 0, C = 0, D = 0;
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  if (Hw != nullptr) {
    Hw->Cpuid(Hw, Leaf, SubLeaf, &A, &B, &C, &D);
  }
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
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  return Hw != nullptr ? Hw->ReadTsc(Hw) : 0;
}

BOOLEAN AsmRdRand64(UINT64 *Value) {
  if (Value == nullptr) {
    return FALSE;
  }
  *Value = 0;
  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = Hardware();
  // The order matters: ReadRandom is looked at only after Revision shows that the protocol is
  // recent enough to offer it.
  if (Hw == nullptr || Hw->Revision < ORN_HARDWARE_ACCESS_REVISION_RANDOM ||
      Hw->ReadRandom == nullptr) {
    return FALSE;
  }
  // Up to ten tries, ending at the first success. After the last failure the value is cleared
  // again, since a failed call may have written to it.
  for (UINTN Try = 0; Try < 10; Try++) {
    if (Hw->ReadRandom(Hw, Value)) {
      return TRUE;
    }
  }
  *Value = 0;
  return FALSE;
}

// The next access looks the protocol up again; without this, calls would keep going to the old
// interface.
void HardwareAccessReset(void) {
  mHardware = nullptr;
}
