/** @file
  EFI_RNG_PROTOCOL: the platform's random number generator. The driver takes
  the salts of stored password hashes from it.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct _EFI_RNG_PROTOCOL EFI_RNG_PROTOCOL;

typedef EFI_GUID EFI_RNG_ALGORITHM;

/**
  The algorithms the generator supports.

  @retval EFI_SUCCESS           RNGAlgorithmList holds *RNGAlgorithmListSize bytes of GUIDs.
  @retval EFI_BUFFER_TOO_SMALL  *RNGAlgorithmListSize is the size needed.
  @retval EFI_UNSUPPORTED       The service is not supported.
  @retval EFI_DEVICE_ERROR      The list could not be read.
  @retval EFI_INVALID_PARAMETER A NULL pointer the call needs.
**/
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_INFO)(IN EFI_RNG_PROTOCOL *This,
                                             IN OUT UINTN *RNGAlgorithmListSize,
                                             OUT EFI_RNG_ALGORITHM *RNGAlgorithmList);

/**
  Fills RNGValue with RNGValueLength random bytes.

  @param RNGAlgorithm  The algorithm to use; NULL for the generator's default.

  @retval EFI_SUCCESS           Filled.
  @retval EFI_UNSUPPORTED       The algorithm is not supported.
  @retval EFI_DEVICE_ERROR      No value could be produced.
  @retval EFI_NOT_READY         Not enough entropy yet.
  @retval EFI_INVALID_PARAMETER RNGValue is NULL or RNGValueLength is 0.
**/
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_RNG)(IN EFI_RNG_PROTOCOL *This,
                                            IN EFI_RNG_ALGORITHM *RNGAlgorithm OPTIONAL,
                                            IN UINTN RNGValueLength, OUT UINT8 *RNGValue);

struct _EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};

inline EFI_GUID gEfiRngProtocolGuid = {
    0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};
/// The generator's raw entropy output.
inline EFI_GUID gEfiRngAlgorithmRaw = {
    0xE43176D7, 0xB6E8, 0x4827, {0xB7, 0x84, 0x7F, 0xFD, 0xC4, 0xB6, 0x85, 0x61}};
