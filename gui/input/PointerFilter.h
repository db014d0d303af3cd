/** @file
  The pointer device the application polls: a filter over the firmware's
  pointer protocol that reports a state only when the position or the
  button code changed, with the button code turned into button and wheel
  flags.
**/
#pragma once

#include "gui/app/Application.h"

/// The filter's operation table (ReadState = PointerGetStateFilter).
extern const POINTER_FILTER_OPS gPointerFilterOps;

/**
  Makes Filter read Device within a screen of Width x Height and takes the
  device's current state as the remembered one, so that the first read
  reports only a change.

  @param Filter  The filter to fill.
  @param Device  The firmware pointer protocol; NULL leaves a filter that reads nothing.
**/
VOID PointerFilterInit(OUT POINTER_FILTER *Filter, IN POINTER_DEVICE_PROTOCOL *Device OPTIONAL,
                       IN UINT32 Width, IN UINT32 Height);

/**
  Latches the device's next state and reports it when it differs from the
  remembered one.

  @retval EFI_SUCCESS    State holds a new position and the flags of the button code;
                         over the on-screen keyboard's window, the position with no flags.
  @retval EFI_NOT_READY  Position and button code are unchanged.
  @retval EFI_INVALID_PARAMETER  Filter or State is NULL, or the filter has no device.
  @return The device's Update or GetState failure; the remembered state is kept.
**/
EFI_STATUS EFIAPI PointerGetStateFilter(IN POINTER_FILTER *Filter, OUT POINTER_STATE *State);
