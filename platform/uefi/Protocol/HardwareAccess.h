/** @file
  The board's hardware-access protocol: I/O ports, model-specific registers,
  physical memory and MMIO, PCI configuration space, CPUID and the time-stamp
  counter. The driver reaches hardware only through platform/Hardware.h,
  which uses this protocol when the board provides it.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct ORN_HARDWARE_ACCESS_PROTOCOL ORN_HARDWARE_ACCESS_PROTOCOL;

/// Access widths in bytes: 1, 2, 4 or 8.
struct ORN_HARDWARE_ACCESS_PROTOCOL {
  UINT32 Revision;
  UINT64(EFIAPI *IoRead)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT16 Port, IN UINT8 Width);
  VOID(EFIAPI *IoWrite)
  (IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT16 Port, IN UINT8 Width, IN UINT64 Value);
  UINT64(EFIAPI *ReadMsr)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Index);
  VOID(EFIAPI *WriteMsr)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Index, IN UINT64 Value);
  UINT64(EFIAPI *MemRead)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT64 Address, IN UINT8 Width);
  VOID(EFIAPI *MemWrite)
  (IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT64 Address, IN UINT8 Width, IN UINT64 Value);
  /// PCI configuration space; Address = bus << 20 | device << 15 | function << 12 | register.
  UINT64(EFIAPI *PciRead)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Address, IN UINT8 Width);
  VOID(EFIAPI *PciWrite)
  (IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Address, IN UINT8 Width, IN UINT64 Value);
  VOID(EFIAPI *Cpuid)
  (IN ORN_HARDWARE_ACCESS_PROTOCOL *This, IN UINT32 Leaf, IN UINT32 SubLeaf, OUT UINT32 *Eax,
   OUT UINT32 *Ebx, OUT UINT32 *Ecx, OUT UINT32 *Edx);
  UINT64(EFIAPI *ReadTsc)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This);
  /// RDRAND with a 64-bit operand: FALSE when the processor had no random
  /// value (carry clear) or has no such instruction. Revision 2 and later.
  BOOLEAN(EFIAPI *ReadRandom)(IN ORN_HARDWARE_ACCESS_PROTOCOL *This, OUT UINT64 *Value);
};

#define ORN_HARDWARE_ACCESS_PROTOCOL_REVISION 2
/// The first revision that has ReadRandom.
#define ORN_HARDWARE_ACCESS_REVISION_RANDOM 2

inline EFI_GUID gOrnHardwareAccessProtocolGuid = {
    0x5E0C5D31, 0x7A2B, 0x4F63, {0x9C, 0x4D, 0x2E, 0x81, 0x0B, 0x6A, 0x33, 0xF7}};
