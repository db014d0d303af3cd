/** @file
  BiosEventLog: the list of changes of the last save that had any, kept
  across boots for the "Last modified" page.

  The data are UCS-2 strings back to back, each ended by one NUL, nothing
  before, between or after them: first the time stamp of the save, then one
  line per change. The variable can be written by anyone, so the reader
  walks it with a bound: a last string without its NUL ends at the data's
  end, and an odd last byte is not half a character.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// The vendor GUID of BiosEventLog and MyPin.
extern EFI_GUID gOrnEventLogVariableGuid;

/// Characters of the time stamp's buffer, terminator included.
constexpr UINTN EVENT_LOG_STAMP_CHARS = 50;

/// The rows of a log: owned texts and their count.
typedef struct {
  CHAR16 **Rows;
  UINTN Count;
} EVENT_LOG_ROWS;

/**
  Formats the stamp "[YYYY/MM/DD hh:mm:ss]" of Time (the year with all its
  digits); a NULL Time (the clock could not be read) gives an all-zero stamp.
**/
VOID EventLogFormatStamp(IN CONST EFI_TIME *Time, OUT CHAR16 (&Stamp)[EVENT_LOG_STAMP_CHARS]);

/**
  Builds a log image: Stamp, then every line, each with its terminator.

  @param[out] Image  A new pool block; NULL when Count is 0.
  @param[out] Size   Its size in bytes; 0 when Count is 0.

  @retval EFI_SUCCESS            *Image and *Size are set (empty for no line).
  @retval EFI_INVALID_PARAMETER  A NULL argument (Lines may be NULL for no line).
  @retval EFI_OUT_OF_RESOURCES   No memory; *Image is NULL, *Size 0.
**/
EFI_STATUS EventLogBuild(IN CONST CHAR16 *Stamp, IN CHAR16 *CONST *Lines, IN UINTN Count,
                         OUT VOID **Image, OUT UINTN *Size);

/**
  Splits Size bytes of log data into new texts, one per string, in stored
  order. Reading stops at the data's end: a last string without NUL ends
  there and an odd last byte is dropped.

  @retval EFI_SUCCESS            *Rows holds the strings (none for Size below 2).
  @retval EFI_INVALID_PARAMETER  Rows is NULL, or Data is NULL with a Size.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Rows is empty.
**/
EFI_STATUS EventLogSplit(IN CONST VOID *Data, IN UINTN Size, OUT EVENT_LOG_ROWS *Rows);

/**
  Reads BiosEventLog and splits it (EventLogSplit). A log that cannot be read
  gives no rows.

  @retval EFI_SUCCESS            *Rows holds the stored strings, or none.
  @retval EFI_INVALID_PARAMETER  Rows is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Rows is empty.
**/
EFI_STATUS EventLogRead(OUT EVENT_LOG_ROWS *Rows);

/// Frees the texts and the array of Rows and empties it.
VOID EventLogFreeRows(IN OUT EVENT_LOG_ROWS *Rows);

/**
  Replaces BiosEventLog by Size bytes of Image (attributes 7).

  @retval EFI_SUCCESS  Written.
  @return The store's status otherwise (the old log stays).
**/
EFI_STATUS EventLogWrite(IN CONST VOID *Image, IN UINTN Size);
