/** @file
  The profile callback another driver hands the setup services' O.C. Profile
  page: it makes the bytes of an overclocking profile (".CMO") and checks and
  applies the bytes of one loaded from a USB drive. The page knows nothing
  of the bytes.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// Modes of the profile callback.
#define OC_PROFILE_MODE_LOAD 0
#define OC_PROFILE_MODE_SAVE 1

/// Answers of a load; any other value is a failure.
#define OC_PROFILE_LOADED 0
#define OC_PROFILE_DAMAGED (-1)
#define OC_PROFILE_OTHER_PLATFORM (-2)
#define OC_PROFILE_OTHER_CPU (-3)

/**
  OC_PROFILE_MODE_SAVE: sets *Buffer to the profile's bytes and *Size to
  their count; the bytes stay the callback's. OC_PROFILE_MODE_LOAD: *Buffer
  points at *Size bytes read from a file (the page's, for the time of the
  call); the answer is one of the OC_PROFILE_* values above.
**/
typedef INTN(EFIAPI *OC_PROFILE_CALLBACK)(IN UINTN Mode, IN OUT UINTN *Size, IN OUT VOID **Buffer);
