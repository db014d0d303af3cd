/** @file
  The board's CPU and memory data record, another platform driver's. The
  interface is the record itself: 32-bit fields the driver fills at boot and
  keeps current.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT32 CpuFrequencyMhz;      ///< +0
  UINT32 ReferenceClock100Khz; ///< +4: the reference clock in 0.1 MHz
  UINT32 CpuRatioX1000;        ///< +8
  UINT32 MemoryFrequencyMhz;   ///< +12
  UINT32 MemorySizeMb;         ///< +16
} VELK_CPU_MEMORY_DATA_PROTOCOL;

inline EFI_GUID gVelkCpuMemoryDataProtocolGuid = {
    0xC95F8BD2, 0x6C07, 0x488D, {0x95, 0xD3, 0x60, 0x35, 0x97, 0xAC, 0xFA, 0xBF}};
