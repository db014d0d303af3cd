/** @file
  The memory services of the board information: the ZO Mode page's memory
  profile choice (a byte of "Setup" that drives two bytes of the platform's
  overclocking varstore) and the memory-controller read-outs shown beside
  the platform's memory questions, keyed by their prompt string ids.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// "Setup" bytes of the choice and of the page-animation switch.
#define SETUP_MEMORY_PROFILE_CHOICE 452
#define SETUP_PAGE_ANIMATION 453
/// Choices 0-2 are the profiles, 3 manual.
#define MEMORY_PROFILE_CHOICE_COUNT 4
#define MEMORY_PROFILE_MANUAL 3
/// Bytes of the overclocking varstore the choice sets.
#define OCMR_PROFILE_SELECT 15
#define OCMR_AUTOMATIC 20

/// The read-out kinds: the two channels, two empty ones, a zero and the rail voltage.
#define MEMORY_READOUT_CHANNEL_A 0
#define MEMORY_READOUT_CHANNEL_B 1
#define MEMORY_READOUT_ZERO 4
#define MEMORY_READOUT_RAIL 255

/// BoardInfoClassifyMemoryQuestion's flags.
#define MEMORY_QUESTION_REGISTER 1
#define MEMORY_QUESTION_RAIL 255

/// The reads of the indirect port's ready bit before it counts as never ready.
#define MEMORY_INDIRECT_PORT_POLLS 1000

extern EFI_GUID gOcmrSettingsGuid;

/**
  The memory profile choice, byte 452 of "Setup".

  @retval EFI_SUCCESS           *Choice and *Count (4) are set.
  @retval EFI_NOT_FOUND         No setup services or no "Setup"; outputs untouched.
  @retval EFI_BUFFER_TOO_SMALL  "Setup" is too short to hold the choice; outputs untouched.
**/
EFI_STATUS GetMemoryProfileChoice(UINT8 *Choice, UINT8 *Count);

/**
  Takes a new choice: when it differs from byte 452, writes it there,
  applies it to the overclocking varstore and asks for a reset on exit. The
  same choice again changes nothing.

  @retval EFI_SUCCESS  Taken (or unchanged).
  @return GetMemoryProfileChoice's failure.
**/
EFI_STATUS SetMemoryProfileChoice(UINT8 Choice);

/// Writes the choice's two overclocking bytes (in the cache) and remembers them.
VOID ApplyMemoryProfileChoice(VOID);

/// Turns the choice to manual when the two overclocking bytes were changed by hand.
VOID SyncMemoryProfileChoice(VOID);

/// Takes the current overclocking bytes as the remembered ones.
VOID RememberMemoryProfileSettings(VOID);

/// TRUE when byte 453 of "Setup" is 0 (FALSE without it).
BOOLEAN IsPageAnimationEnabled(VOID);

/**
  Whether a platform question (by prompt id) has a memory read-out:
  recomputes the channel flags of the platform type first.

  @param[out] Flag  MEMORY_QUESTION_REGISTER or MEMORY_QUESTION_RAIL; untouched for FALSE.
**/
BOOLEAN BoardInfoClassifyMemoryQuestion(UINT16 PromptId, UINT8 *Flag);

/**
  The text of a read-out item: frees *Text and stores a new pool text of
  at most 80 characters (empty when the channel is not present, the kind has
  no text or the value cannot be read).
**/
VOID BoardInfoGetMemoryStatusText(UINT16 PromptId, UINT8 Kind, CHAR16 **Text);
