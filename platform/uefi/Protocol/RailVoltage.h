/** @file
  A rail-voltage service of another platform driver: one protocol per rail,
  each under its own GUID (the DRAM rail's doubles as the board's DRAM
  voltage), with one operation that reports the rail in mV.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef EFI_STATUS(EFIAPI *VELK_RAIL_VOLTAGE_GET)(OUT UINT64 *MilliVolts);

typedef struct {
  VELK_RAIL_VOLTAGE_GET GetVoltage; ///< slot 0
} VELK_RAIL_VOLTAGE_PROTOCOL;

/// The DRAM rail.
inline EFI_GUID gVelkDramVoltageProtocolGuid = {
    0x6895BF48, 0x92A7, 0x4AAE, {0xBD, 0xC8, 0x7E, 0x8B, 0x12, 0x31, 0xC4, 0xFF}};
