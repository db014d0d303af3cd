/** @file
  The change list of a save: one line per setting that differs from its
  value at the first entry to the setup pages, "prompt [old]->[new]", and
  the BiosEventLog image built with it.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/vars/VariableCache.h"
#include "platform/uefi/Uefi.h"

/// Characters of a change line's buffer, terminator included; a longer line is cut.
constexpr UINTN CHANGE_LINE_CHARS = 100;

/// A growable array of owned line texts, in the order they were found.
typedef struct {
  CHAR16 **Lines;
  UINTN Count;
  UINTN Capacity;
} CHANGE_LIST;

extern CHANGE_LIST gChangeList;

/// The pending BiosEventLog image built with the list (NULL, 0 when the list is empty).
extern VOID *gPendingEventLog;
extern UINTN gPendingEventLogSize;

/// Copies of every variable-cache entry at the first entry to the setup pages, by variable index.
extern VAR_CACHE_ENTRY *gSetupEntryValues;
extern UINTN gSetupEntryValueCount;

/**
  Takes gSetupEntryValues from gVariableCache the first time it is called
  after the driver starts; later calls keep the first copy, so loaded
  defaults and every later change count against the values setup began with.

  @retval EFI_SUCCESS           Taken now or earlier.
  @retval EFI_OUT_OF_RESOURCES  No memory; nothing is kept, a later call tries again.
**/
EFI_STATUS TakeSetupEntryValues(VOID);

/// Frees gSetupEntryValues (driver unload and tests).
VOID FreeSetupEntryValues(VOID);

/**
  Moves Text left over its leading blanks (U+0020 only) and ends it there.

  @return Length, as passed in.
**/
UINTN TrimLeadingSpaces(IN OUT CHAR16 *Text, IN UINTN Length);

/**
  A new text of Value: "%x" for Base 16, else "%d".

  @return The text; NULL when no memory.
**/
CHAR16 *FormatNumberText(IN UINTN Base, IN UINT64 Value);

/// TRUE when a line of gChangeList equals Text character by character.
BOOLEAN ChangeListContains(IN CONST CHAR16 *Text);

/**
  Formats "Prompt [Old]->[New]" into a line of CHANGE_LINE_CHARS (cut to fit)
  and appends it unless the same line is listed already (the first copy
  wins).

  @retval EFI_SUCCESS            Appended, or listed already.
  @retval EFI_INVALID_PARAMETER  A NULL text.
  @retval EFI_OUT_OF_RESOURCES   No memory; the list is unchanged.
**/
EFI_STATUS ChangeListAdd(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Old, IN CONST CHAR16 *New);

/// Empties gChangeList (its texts and array freed).
VOID ChangeListFree(VOID);

/// Drops the pending BiosEventLog image.
VOID ChangeListFreePendingLog(VOID);

/**
  The index of the first of Count option values equal to the question's
  current bytes in the cache, zero-extended.

  @return The index; 0 when none is equal or the value cannot be read.
**/
UINT16 GetCurrentOptionIndex(IN CONST CONTROL_INFO *Control, IN CONST UINT64 *Values,
                             IN UINTN Count);

/**
  Empties gChangeList and fills it with a line per listed setting (one-of,
  checkbox, numeric and string questions of the setup form sets' pages,
  shown or greyed out) whose text differs from its text at setup entry;
  then rebuilds gPendingEventLog: the time stamp and every line, or nothing
  without a line.

  @retval EFI_SUCCESS           Built (maybe empty).
  @retval EFI_OUT_OF_RESOURCES  No memory for a line or the image; the lines
                                found so far stay, no image is pending.
**/
EFI_STATUS BuildChangeRecords(VOID);

/**
  Whether a save's change list and the settings report list a control: a
  one-of, checkbox, numeric or string question that is shown or greyed out
  and whose conditions test no other question against a constant.
**/
BOOLEAN SettingIsListed(IN CONST CONTROL_INFO *Control);

/**
  A control's prompt without leading and trailing blanks.

  @return A new text (empty when the prompt cannot be read); NULL when no memory.
**/
CHAR16 *SettingPromptText(IN CONST CONTROL_INFO *Control);

/**
  The text of a control's current value, colour escapes removed: the chosen
  option's text, the number in "%x" or "%d" as the question shows it, or
  the string.

  @return A new text; NULL when it cannot be read or no memory.
**/
CHAR16 *SettingValueText(IN CONST CONTROL_INFO *Control);
