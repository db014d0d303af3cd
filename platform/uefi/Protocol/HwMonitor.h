/** @file
  The board's hardware-monitor service, another platform driver's: one
  reading per 16-bit reading id (the Super I/O's sensor numbering).
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// A temperature in 0.1 degree Celsius.
typedef EFI_STATUS(EFIAPI *VELK_HW_MONITOR_TEMPERATURE)(IN UINT16 ReadingId, OUT INT32 *Value);
/// A voltage in mV.
typedef EFI_STATUS(EFIAPI *VELK_HW_MONITOR_VOLTAGE)(IN UINT16 ReadingId, OUT UINT32 *Value);
/// A fan speed in RPM.
typedef EFI_STATUS(EFIAPI *VELK_HW_MONITOR_FAN)(IN UINT16 ReadingId, OUT UINT32 *Value);

typedef struct {
  VELK_HW_MONITOR_TEMPERATURE GetTemperature; ///< slot 0
  VELK_HW_MONITOR_VOLTAGE GetVoltage;         ///< slot 1
  VELK_HW_MONITOR_FAN GetFanSpeed;            ///< slot 2
} VELK_HW_MONITOR_PROTOCOL;

inline EFI_GUID gVelkHwMonitorProtocolGuid = {
    0x4F52A445, 0x7682, 0x45AB, {0xCE, 0xB2, 0x15, 0x2E, 0x0C, 0x2D, 0xB4, 0xE6}};

// Reading ids of the board's sensors.
#define HWM_READING_CPU_TEMPERATURE 2526
#define HWM_READING_BOARD_TEMPERATURE 2528
#define HWM_READING_FAN1 2530
#define HWM_READING_FAN2 2532
#define HWM_READING_FAN3 2534
#define HWM_READING_CPU_CORE_VOLTAGE 2536
#define HWM_READING_3V3 2538
#define HWM_READING_5V 2540
#define HWM_READING_12V 2542
