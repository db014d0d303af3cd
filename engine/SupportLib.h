/** @file
  The engine's support library: the small routines every engine area uses —
  memory and ownership, UEFI variable reads, milestone signalling, CHAR16
  strings, the hex forms of HII configuration strings, HII strings with the
  engine's language choice, the form browser's pending data, controller
  names, device paths, status codes and the engine's CHAR16 formatter.

  Pool allocation itself is platform/Memory.h's (MemAlloc, MemAllocZeroed,
  FreeAndNull, PoolRealloc); every buffer a routine here returns is pool
  memory that the caller releases with FreeAndNull.
**/
#pragma once

#include <stdarg.h>

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/PiHob.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/StatusCode.h"

//
// ---- memory -------------------------------------------------------------------
//

/**
  Overwrites the characters of *String (not its terminator) with zero bytes,
  frees it and sets *String to NULL. For buffers that held passwords.
  A NULL address or a NULL string does nothing.
**/
VOID WipeAndFreeStr(CHAR16 **String);

/**
  Compares Length bytes.

  @return 0 when they are equal (also for Length 0); else the difference of
          the first unequal bytes taken as signed 8-bit values, First minus
          Second. A NULL buffer with a non-zero Length compares as unequal
          (-1 for a NULL First, 1 for a NULL Second).
**/
INTN CompareBuffers(const VOID *First, const VOID *Second, UINTN Length);

//
// ---- variables, notifications, tables ---------------------------------------------
//

/**
  Reads a whole variable into a new zeroed block of its size plus one zero
  byte (so text data is always terminated).

  @param[out]    Attributes  The variable's attributes; optional.
  @param[in,out] Size        Set to 0 by the caller; the data size on return.

  @return The block; NULL when the variable cannot be read (missing, no
          memory, NULL Name, Guid or Size). No block is left on failure.
**/
VOID *VarReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size);

/**
  Reads a variable into a caller-held buffer, replacing the buffer by a
  larger one when the data do not fit.

  @param[in,out] Size    The buffer's size on entry (forced to 0 for a NULL
                         buffer); the data size on return.
  @param[in,out] Buffer  The caller's buffer pointer; may be replaced.

  @retval EFI_SUCCESS            *Buffer holds the data.
  @retval EFI_OUT_OF_RESOURCES   A larger buffer could not be allocated; the old
                                 one is freed and *Buffer is NULL.
  @retval EFI_INVALID_PARAMETER  Name, Guid, Size or Buffer is NULL.
  @return Any other GetVariable status (EFI_NOT_FOUND ...).
**/
EFI_STATUS VarReadGrow(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                       VOID **Buffer);

/**
  Installs a NULL interface of Protocol on a new handle and uninstalls it at
  once, so every notification registered for Protocol runs: the engine tells
  other drivers of its milestones this way.

  @retval EFI_SUCCESS  Always (EFI_INVALID_PARAMETER for a NULL Protocol).
**/
EFI_STATUS FireProtocolNotify(const EFI_GUID *Protocol);

/// Event notification that sets the byte Context points to to 1.
VOID EFIAPI SetFlagNotify(EFI_EVENT Event, VOID *Context);

/// VendorTable of the first configuration-table entry with Guid; NULL when none.
VOID *FindConfigTable(const EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid);

/**
  Moves *Hob on to the next UEFI capsule HOB after the current one.

  @retval EFI_SUCCESS            *Hob points at that HOB.
  @retval EFI_NOT_FOUND          The end of the list (or a HOB whose length
                                 cannot be walked) comes first; *Hob is unchanged.
  @retval EFI_INVALID_PARAMETER  Hob or *Hob is NULL.
**/
EFI_STATUS NextCapsuleHob(VOID *Reserved, EFI_HOB_GENERIC_HEADER **Hob);

/**
  Finds the status-code protocol once and keeps it.

  @retval EFI_SUCCESS      The service is known.
  @retval EFI_UNSUPPORTED  Reporting is switched off (StatusCodeReportingEnable).
  @return LocateProtocol's status when there is no such service.
**/
EFI_STATUS LocateStatusCodeService(VOID);

/// Reports a status code (instance 0, no caller id, no data); the service's
/// status, or LocateStatusCodeService's when it cannot be found.
EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value);

/// Switches status-code reporting on (the default) or off.
VOID StatusCodeReportingEnable(BOOLEAN Enable);

/**
  Releases what the library keeps for the life of the driver (the cached
  platform language) and forgets the protocols it located.
**/
VOID SupportLibCleanup(VOID);

//
// ---- CHAR16 and ASCII strings -----------------------------------------------------
//

/// Characters before the terminator; 0 for NULL.
UINTN WideStrLen(const CHAR16 *String);
/// Characters before the terminator; 0 for NULL.
UINTN AsciiStrLen(const CHAR8 *String);

/// A pool copy of an ASCII text; NULL for NULL or no memory.
CHAR8 *AsciiStrDup(const CHAR8 *Text);

/// Appends Source to Destination in place; Destination must have room. NULL does nothing.
CHAR16 *WideStrAppend(CHAR16 *Destination, const CHAR16 *Source);

/**
  Compares at most Count characters.

  @return 0 when equal or when Count characters matched; else the first
          unequal characters' difference as unsigned 16-bit values.
**/
INTN WideStrNCompare(const CHAR16 *First, const CHAR16 *Second, UINTN Count);

/// The first occurrence of Sub in String (an empty Sub matches at the start); NULL when none.
CHAR16 *WideStrFind(const CHAR16 *String, const CHAR16 *Sub);

//
// ---- hex conversions of configuration strings --------------------------------------
//
// A conversion "in number order" treats the bytes as one little-endian number:
// its text starts with the digits of the last byte.
//

/**
  Reads the run of hex digits at the start of Text into Buffer in number
  order (the last digit becomes the low nibble of byte 0).

  @param[in,out] BufferSize  The buffer's size; on return the bytes needed
                             (ceil(digits / 2)).
  @param[out]    DigitsUsed  The number of digits read; optional.

  @retval EFI_SUCCESS            Converted (no digits: size 0).
  @retval EFI_BUFFER_TOO_SMALL   *BufferSize is the size needed; nothing written.
  @retval EFI_INVALID_PARAMETER  Text or BufferSize is NULL, or Buffer is NULL
                                 with a non-zero size.
**/
EFI_STATUS HexStrToBufReversed(UINT8 *Buffer, UINTN *BufferSize, const CHAR16 *Text,
                               UINTN *DigitsUsed);

/**
  Reads the run of hex digits at the start of Text as CHAR16 characters,
  four digits each, the first digit highest (a short last group is the value
  of its digits). The result is not terminated.

  @param[in,out] BufferSize  In bytes; on return the bytes needed (2 per started group).

  @retval EFI_SUCCESS            Converted.
  @retval EFI_BUFFER_TOO_SMALL   *BufferSize is the size needed; nothing written.
  @retval EFI_INVALID_PARAMETER  As HexStrToBufReversed.
**/
EFI_STATUS HexStrToWideStr(CHAR16 *Buffer, UINTN *BufferSize, const CHAR16 *Text,
                           UINTN *DigitsUsed);

/**
  Writes DigitCount upper-case hex digits of the number held (little-endian)
  in Buffer, most significant first, and a terminator.

  @param TextSize  Text's capacity in characters, terminator included.

  @retval EFI_SUCCESS            Written.
  @retval EFI_BUFFER_TOO_SMALL   TextSize < DigitCount + 1, or Buffer is shorter
                                 than the digits need.
  @retval EFI_INVALID_PARAMETER  Text or Buffer is NULL.
**/
EFI_STATUS BufToHexStrReversed(CHAR16 *Text, UINTN TextSize, const UINT8 *Buffer, UINTN BufferSize,
                               UINTN DigitCount);

/**
  A new hex text of a question value: up to 8 bytes as an upper-case number
  of two digits per byte (number order); longer data as a CHAR16 string
  (up to its terminator or the data's end), four upper-case digits per character.

  @param[out] TextSize  Size of the new text in bytes, terminator included; optional.

  @retval EFI_SUCCESS            *Text is new pool.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @retval EFI_INVALID_PARAMETER  Text is NULL, or Value is NULL with a non-zero size.
**/
EFI_STATUS ConfigValueToHex(const VOID *Value, UINTN ValueSize, CHAR16 **Text, UINTN *TextSize);

/**
  Writes each character of String as four lower-case hex digits, terminated.

  @param[in,out] TextSize  In bytes; on return the size needed
                           (characters x 8 + 2).

  @retval EFI_SUCCESS            Written.
  @retval EFI_BUFFER_TOO_SMALL   *TextSize is the size needed; nothing written.
  @retval EFI_INVALID_PARAMETER  String or TextSize is NULL, or Text is NULL
                                 with a non-zero size.
**/
EFI_STATUS WideStrToHexStr(CHAR16 *Text, UINTN *TextSize, const CHAR16 *String);

/**
  Writes BufferSize bytes as two lower-case hex digits each, byte 0 first,
  terminated.

  @param TextSize  Text's capacity in characters, terminator included.

  @retval EFI_SUCCESS            Written.
  @retval EFI_BUFFER_TOO_SMALL   TextSize < 2 x BufferSize + 1; nothing written.
  @retval EFI_INVALID_PARAMETER  Text is NULL, or Buffer is NULL with a non-zero size.
**/
EFI_STATUS BufToHexStr(CHAR16 *Text, UINTN TextSize, const UINT8 *Buffer, UINTN BufferSize);

/**
  Reads groups of four hex digits (first digit highest) as characters until
  a group is not four hex digits or Capacity - 1 characters are written, and
  terminates.

  @param Capacity  Out's size in characters, terminator included.
  @param Written   Characters written, terminator not counted; optional.

  @retval EFI_SUCCESS            Converted.
  @retval EFI_BUFFER_TOO_SMALL   Capacity is 0.
  @retval EFI_INVALID_PARAMETER  Out or Hex is NULL.
**/
EFI_STATUS ConfigHexToWideStr(CHAR16 *Out, UINTN Capacity, const CHAR16 *Hex, UINTN *Written);

/**
  Reads DigitCount hex digits as bytes in storage order, two per byte, the
  first the high nibble; an odd last digit is a byte of its own value.

  @retval EFI_SUCCESS            Converted.
  @retval EFI_BUFFER_TOO_SMALL   OutSize < ceil(DigitCount / 2).
  @retval EFI_INVALID_PARAMETER  Out or Hex is NULL, or a character among the
                                 DigitCount is not a hex digit (the text ended early).
**/
EFI_STATUS ConfigHexToBytes(UINT8 *Out, UINTN OutSize, const CHAR16 *Hex, UINTN DigitCount);

/**
  The handle whose device path the first "&PATH=" element of a configuration
  string names.

  @retval EFI_SUCCESS            *Handle carries the path (LocateDevicePath).
  @retval EFI_NOT_FOUND          No PATH element, a path that is not a whole
                                 well-formed device path, or no handle for it.
  @retval EFI_OUT_OF_RESOURCES   No memory for the decoded path.
  @retval EFI_INVALID_PARAMETER  Config or Handle is NULL.
**/
EFI_STATUS ConfigPathToDevicePath(const CHAR16 *Config, EFI_HANDLE *Handle);

/**
  Removes, in place, every element that begins "&VALUE=" (up to the next '&'
  or the end), so a configuration becomes a request.

  @param Size  Config's size in bytes; the walk stops there even without a terminator.
**/
VOID ConfigStripValues(CHAR16 *Config, UINTN Size);

//
// ---- HII strings and languages -----------------------------------------------------
//

/**
  Chooses a language of Supported (';'-separated ASCII) for the first of the
  candidates (a NULL-ended list of ASCII tags) that matches one: the whole
  candidate matching the start of an element ("en" matches "en-US", the
  first such element wins), or its primary subtag ("en-AU" matches "en-US";
  the last such element wins).

  @return A new pool copy of the element; NULL when nothing matches or
          Supported is NULL.
**/
CHAR8 *MatchBestLanguage(const CHAR8 *Supported, ...);

/// A new pool copy of the package list's language list; NULL on failure.
CHAR8 *HiiPackageLanguages(EFI_HII_HANDLE PackageList);

/**
  The platform language ("PlatformLang"), read on first use or when Refresh
  is set; "en-US" when the variable cannot be read. The text stays owned by
  the library.
**/
const CHAR8 *CachedPlatformLang(BOOLEAN Refresh);

/**
  Reads a string of a package list in the platform language (read afresh),
  else "en-US", else the package's first language; a language the package
  turns down makes every language of the package be tried in order.

  @param[in,out] Size  Buffer's size in bytes; the string's size on return.

  @retval EFI_SUCCESS           Read.
  @retval EFI_BUFFER_TOO_SMALL  *Size is the size needed.
  @retval EFI_NOT_FOUND         No HII String protocol, no languages or no match.
  @return Any other GetString status.
**/
EFI_STATUS HiiStringRead(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, UINTN *Size,
                         EFI_STRING Buffer);

/// HiiStringRead with Language (ASCII, optional) tried first and the kept
/// platform language next; the same statuses.
EFI_STATUS HiiStringReadLang(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR8 *Language,
                             UINTN *Size, EFI_STRING Buffer);

/**
  GetString in each language of Supported in order; the first answer that is
  not EFI_INVALID_LANGUAGE is returned.

  @retval EFI_INVALID_LANGUAGE  Every language turned the string down.
**/
EFI_STATUS HiiStringReadAnyLang(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id,
                                const CHAR8 *Supported, UINTN *Size, EFI_STRING Buffer);

//
// ---- browser and configuration --------------------------------------------------------
//

/**
  Writes a whole varstore image into the form browser's pending data.

  @retval EFI_SUCCESS            The browser took the new values.
  @retval EFI_NOT_FOUND          Form Browser 2 or HII ConfigRouting is missing.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @retval EFI_INVALID_PARAMETER  Block, VarGuid or VarName is NULL.
  @return The browser's or ConfigRouting's failure.
**/
EFI_STATUS BrowserDataWrite(UINTN BlockSize, const UINT8 *Block, const EFI_GUID *VarGuid,
                            const CHAR16 *VarName);

/**
  Config Access ExtractConfig for plain UEFI variables: the request names the
  variable by GUID and NAME; a bare header asks for the whole variable.

  @retval EFI_SUCCESS            *Results is new pool.
  @retval EFI_INVALID_PARAMETER  The request is not of that shape; *Progress
                                 marks where reading stopped.
  @retval EFI_NOT_FOUND          The variable or HII ConfigRouting is missing.
**/
EFI_STATUS EFIAPI VarstoreExportConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const EFI_STRING Request, EFI_STRING *Progress,
                                       EFI_STRING *Results);

/**
  Config Access RouteConfig for plain UEFI variables: applies the
  configuration to the variable (a missing one starts empty, non-volatile
  and boot-service access) and writes it back.

  @retval EFI_SUCCESS            Written.
  @retval EFI_INVALID_PARAMETER  Not a GUID/NAME/PATH configuration.
  @retval EFI_NOT_FOUND          The PATH names no handle, or ConfigRouting is missing.
**/
EFI_STATUS EFIAPI VarstoreImportConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const EFI_STRING Configuration, EFI_STRING *Progress);

/// Config Access Callback of the generic varstore: EFI_UNSUPPORTED.
EFI_STATUS EFIAPI VarstoreCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                   EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                   EFI_BROWSER_ACTION_REQUEST *ActionRequest);

//
// ---- controller names ----------------------------------------------------------------
//

/**
  The name the managing driver gives a controller (or, with Child, one of
  its children): Component Name 2 in "en-US", then "en", then Component Name
  in "eng".

  @param[out] Name        The driver's name text (owned by the driver).
  @param[out] ChildFound  Set when the name came from a child's entry; optional.

  @return TRUE when a name was found.
**/
BOOLEAN LookupControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name,
                             BOOLEAN *ChildFound);

//
// ---- device paths --------------------------------------------------------------------
//

/// No device path the engine counts is longer; a path without an end node
/// within this many bytes is malformed.
#define DEVICE_PATH_MAX_BYTES 0x10000

/**
  Bytes of a device path up to and including its end node, reading none of
  the MaxBytes bytes at Path past them; a node of type 0, of a length below
  a node header, or that would run past MaxBytes ends the count before it.
  0 for NULL.
**/
UINTN CountDevicePathBytesWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxBytes);

/**
  CountDevicePathBytesWithin for a path whose buffer size the caller does not
  know (a device-path protocol instance): bounded by DEVICE_PATH_MAX_BYTES.
**/
UINTN CountDevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path);

/// A pool copy of Path (CountDevicePathBytes of it); NULL for NULL or no memory.
EFI_DEVICE_PATH_PROTOCOL *DevicePathClone(const EFI_DEVICE_PATH_PROTOCOL *Path);

/// First without its end node, then all of Second (NULLs: see the library's
/// rules); NULL when no memory.
EFI_DEVICE_PATH_PROTOCOL *DevicePathJoin(const EFI_DEVICE_PATH_PROTOCOL *First,
                                         const EFI_DEVICE_PATH_PROTOCOL *Second);

/// Path without its end node, Node (by its own length) and an end node; a
/// NULL Path starts from an end node, a NULL Node gives a copy of Path.
EFI_DEVICE_PATH_PROTOCOL *DevicePathAddNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                            const EFI_DEVICE_PATH_PROTOCOL *Node);

/// A media file-path node of FileName and an end node, behind Device's own
/// device path when Device has one; NULL when no memory or FileName is NULL.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);

//
// ---- formatting -------------------------------------------------------------------------
//

/**
  The engine's CHAR16 formatter. Writes at most Size - 1 characters and always
  terminates; a text that does not fit is cut at the buffer's end.

  Conversions: %% %s (CHAR16) %S %a (ASCII) %c %d %i %x %X %p %g %G %r, with an
  optional '0' flag, a width (digits or '*'), and 'l' for 64-bit numbers.
  %r prints a status by its UEFI name ("EFI_NOT_FOUND"), or "Status
  Code(n)" for a code without one; the front end's lines show these names,
  not the short texts ("Not Found") some firmware prints.

  @param Size  Buffer's size in characters, terminator included.

  @return Characters written without the terminator; -1 for a NULL Buffer or
          Format or a Size of 0 (no room for the terminator).
**/
INTN WideFormatV(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args);

/// WideFormatV with a size in characters.
INTN WideFormatN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...);

/// Whether Template holds only numeric conversions (%x, %X, %d, %i with an
/// optional '0' flag and a width of up to two digits), at most four, and "%%".
BOOLEAN WideIsNumericTemplate(const CHAR16 *Template);

/**
  Formats a template with four numbers when it is a template of nothing but
  numeric conversions (WideIsNumericTemplate); any other text is copied as it
  is. Text another driver can change (a firmware volume's sign-on record, HII
  strings) goes through here, so it can never name a string or pointer
  argument.

  @param Size  Buffer's size in characters, terminator included.
  @return TRUE when the template was formatted, FALSE when it was copied.
**/
BOOLEAN WideFormatNumbers(CHAR16 *Buffer, UINTN Size, const CHAR16 *Template, UINTN First,
                          UINTN Second, UINTN Third, UINTN Fourth);

/**
  WideFormatV into a fixed array: the array's length is the bound, so a
  formatted line can never run past it. Pool buffers use WideFormatN.
**/
template <UINTN N> INTN WideFormat(CHAR16 (&Buffer)[N], const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  INTN Count = WideFormatV(Buffer, N, Format, Args);
  va_end(Args);
  return Count;
}

/// The marker a cut debug line ends in.
#define DEBUG_OVERFLOW_MARKER u"... DEBUG BUFFER OVERFLOW!!!\n"

/**
  WideFormatV for a debug line: when the text does not fit, the line's end
  is replaced by DEBUG_OVERFLOW_MARKER (as much of it as Size allows).

  @return Characters written; -1 as WideFormatV.
**/
INTN WideFormatLineV(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args);

/// The UEFI name of a status ("EFI_NOT_FOUND"); NULL for a code without one.
const CHAR8 *StatusName(EFI_STATUS Status);

/// Room WriteDigitsReversed needs: 64 binary digits, a sign and a terminator.
#define WRITE_DIGITS_BUFFER_SIZE 66

/**
  Writes Value's digits least significant first (lower-case letters above 9),
  then '-' for a negative decimal, then a terminator. Without Is64 the value
  is its low 32 bits (signed for radix 10).

  @param Buffer  At least WRITE_DIGITS_BUFFER_SIZE characters.
  @param Radix   2 to 16.

  @return The last character written before the terminator (the sign of a
          negative number); NULL for a NULL Buffer or a radix out of range.
**/
CHAR16 *WriteDigitsReversed(UINT64 Value, CHAR16 *Buffer, UINTN Radix, BOOLEAN Is64);

/**
  Reads an optionally signed decimal number after blanks and tabs, saturating
  at the 32-bit limits.

  @return Where the reading stopped (Text itself when there is no digit).
**/
const CHAR16 *ParseFormatWidth(const CHAR16 *Text, INT32 *Value);
