/** @file
  Direct hardware access for driver code: I/O ports, model-specific registers,
  physical memory and MMIO, PCI configuration space, CPUID and the time-stamp
  counter. Every access goes through the board's hardware-access protocol,
  located on first use; without one, reads return all ones and writes are
  dropped.
**/
#pragma once

#include "platform/uefi/Protocol/HardwareAccess.h"

UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
void IoWrite8(UINT16 Port, UINT8 Value);
void IoWrite16(UINT16 Port, UINT16 Value);
void IoWrite32(UINT16 Port, UINT32 Value);

UINT64 AsmReadMsr64(UINT32 Index);
void AsmWriteMsr64(UINT32 Index, UINT64 Value);

UINT8 MmioRead8(UINT64 Address);
UINT16 MmioRead16(UINT64 Address);
UINT32 MmioRead32(UINT64 Address);
UINT64 MmioRead64(UINT64 Address);
void MmioWrite8(UINT64 Address, UINT8 Value);
void MmioWrite16(UINT64 Address, UINT16 Value);
void MmioWrite32(UINT64 Address, UINT32 Value);
void MmioWrite64(UINT64 Address, UINT64 Value);

/// PCI configuration space address of bus, device, function and register.
#define PCI_LIB_ADDRESS(Bus, Device, Function, Register)                                           \
  ((UINT32)(((Bus)&0xFF) << 20) | (UINT32)(((Device)&0x1F) << 15) |                                \
   (UINT32)(((Function)&0x07) << 12) | (UINT32)((Register)&0xFFF))

UINT8 PciRead8(UINT32 Address);
UINT16 PciRead16(UINT32 Address);
UINT32 PciRead32(UINT32 Address);
void PciWrite8(UINT32 Address, UINT8 Value);
void PciWrite16(UINT32 Address, UINT16 Value);
void PciWrite32(UINT32 Address, UINT32 Value);

void AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT64 AsmReadTsc(void);

/// CPUID leaf 1, ECX bit 30: the processor has RDRAND.
#define CPUID_FEATURE_ECX_RDRAND (1u << 30)

/**
  RDRAND with a 64-bit operand, retried a few times as the processor's
  makers advise when it reports no value. Only call it when CPUID reports
  the instruction (CPUID_FEATURE_ECX_RDRAND).

  @return TRUE when *Value holds a random value; FALSE (and *Value 0) when
          none could be had.
**/
BOOLEAN AsmRdRand64(UINT64 *Value);

/// Forgets the located protocol (a new boot, or a test that swaps boards).
void HardwareAccessReset(void);
