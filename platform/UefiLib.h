/** @file
  The driver's pointers to the firmware's tables, set once at entry.
**/
#pragma once

#include "platform/uefi/Uefi.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

/**
  Keeps the image handle and the system, boot services and runtime services
  tables for every later call of the driver.

  @retval EFI_SUCCESS            The pointers are set.
  @retval EFI_INVALID_PARAMETER  SystemTable or its boot services table is NULL.
**/
EFI_STATUS PlatformLibInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

/// Clears the pointers again (the image's destructor step).
void PlatformLibDone(void);

//
// Closing and cancelling the driver's own events. CloseEvent and SetTimer
// fail only for a handle that is not an event, which an event the driver
// made and has not closed never is; at a tear-down nothing could be done
// about such a failure, so these return nothing.
//

/// Closes *Event when both are not NULL and sets it to NULL.
VOID EventClose(EFI_EVENT *Event);

/// Cancels the timer *Timer when both are not NULL, closes it and sets it to NULL.
VOID EventCancelAndClose(EFI_EVENT *Timer);
