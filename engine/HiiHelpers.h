/** @file
  The engine's access to HII: the protocols, strings in the current language
  with their fallbacks, strings stored in one or every language, text widths
  in cells, a string rendered to a bitmap, Unicode collation and raw
  sections of firmware-volume files.
**/
#pragma once

#include "engine/SupportLib.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiFont.h"
#include "platform/uefi/Protocol/HiiString.h"

/// Stands for the engine's own package list (gEngineHiiHandle) wherever a
/// package-list handle is taken.
#define HII_HANDLE_ENGINE ((EFI_HII_HANDLE)(UINTN)-1)

/// Returned by the store routines when no string could be stored.
#define HII_STRING_ID_INVALID ((EFI_STRING_ID)0xFFFF)

/// Pixels per text row: TextMeasureWidth counts 19 units per 8-pixel cell.
#define TEXT_CELL_UNITS 19

/// One language the platform supports.
typedef struct {
  CHAR8 *AsciiCode; ///< RFC 4646 code as the platform lists it ("en-US")
  CHAR16 *Code;     ///< the same code, as HII string calls take it here
  CHAR16 *Name;     ///< the language's own name (engine string 1 in it)
  UINT16 NameId;    ///< id of that name in the engine's package list
} LANGUAGE_ENTRY;

static_assert(sizeof(LANGUAGE_ENTRY) == 32, "a language row is 32 bytes");

/// The package list of the engine's own strings.
extern EFI_HII_HANDLE gEngineHiiHandle;
/// The platform's languages, in the order of PlatformLangCodes.
extern LANGUAGE_ENTRY *gLanguageTable;
extern UINTN gLanguageCount;

#define CURRENT_LANGUAGE_SIZE 40
/**
  The current language code (ASCII, terminated) in which strings are
  fetched when the caller names none: read once from PlatformLang, empty
  (meaning "en-US") until then and after HiiHelpersCleanup. The front end
  compares its first bytes with the language variable after a language
  change and replaces them, so that the next fetches follow.
**/
extern CHAR8 gCurrentLanguage[CURRENT_LANGUAGE_SIZE];

extern EFI_HII_FONT_PROTOCOL *gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;

/**
  Locates HII Font, Database and String (on every call) and ConfigRouting
  (until it was found once).

  @retval EFI_SUCCESS  All four are known.
  @return The first failing lookup's status (the other lookups still run).
**/
EFI_STATUS HiiLocateProtocols(VOID);

/**
  A string in Language (CHAR16, optional; else the platform language), then
  the platform language, "en-US" and the package's first language.

  @param PackageList  HII_HANDLE_ENGINE for the engine's own strings.

  @return A new pool string; NULL when there is no HII String protocol or the
          string cannot be read in any language.
**/
CHAR16 *HiiFetchString(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR16 *Language);

/**
  Stores Text in the package list's language that best matches Language
  (the first that starts with the tag, then with the tag cut at its last '-').
  Id 0 makes a new string.

  @return The string id used; HII_STRING_ID_INVALID when nothing was stored.
**/
EFI_STRING_ID HiiStoreString(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR16 *Language,
                             const CHAR16 *Text);

/**
  Stores Text once per row of gLanguageTable; with Id 0 the first store that
  succeeds gives the id the later rows set.

  @return The id; HII_STRING_ID_INVALID when Id was 0 and no row could create it.
**/
EFI_STRING_ID HiiStoreStringAllLanguages(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id,
                                         const CHAR16 *Text);

/**
  Clears a temporary string in every language of its package list (an empty
  text replaces it), so a password or typed text that passed through an HII
  string does not stay readable in the database. Not for strings a driver
  owns: it empties them.
**/
VOID HiiUpdateStringAllLanguages(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id);

/**
  (sum of the glyph widths in pixels / 8) x TEXT_CELL_UNITS; a character
  without a glyph counts as a blank.

  @return 0 for NULL or when the width table cannot be allocated.
**/
UINTN TextMeasureWidth(const CHAR16 *Text);

/// TextMeasureWidth of the string, in cells; 0 for id 0xFFFF or a string that cannot be read.
UINTN TextWidthInCells(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id);

/// The widest line (lines end at CR LF) of the string, in cells; 0 when it cannot be read.
UINTN TextWidestLineInCells(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id);

/**
  Renders Text (one line high) into a new 32-bit bitmap.

  @param[out] Width      The line's width in pixels.
  @param[out] Bitmap     New pool pixels, Width x line height.
  @param[out] RowLength  Pixels per bitmap row (= Width).

  @retval EFI_SUCCESS            Rendered.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_NOT_FOUND          No HII Font protocol.
  @return StringToImage's failure.
**/
EFI_STATUS HiiRenderStringImage(const CHAR16 *Text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background, UINTN *Width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *RowLength);

/**
  Unicode Collation 2, else Unicode Collation.

  @return EFI_SUCCESS, or the second lookup's status.
**/
EFI_STATUS LocateUnicodeCollation(VOID **Interface);

/**
  Reads the first raw section of a file from the first of the given
  Firmware Volume 2 handles that has it. Handles is freed in every case.

  @retval EFI_SUCCESS            *Buffer and *Size hold the section.
  @retval EFI_BUFFER_TOO_SMALL   A caller's buffer was too small (the search ends).
  @retval EFI_NOT_FOUND          No handle has the section.
  @retval EFI_INVALID_PARAMETER  File, Buffer or Size is NULL.
**/
EFI_STATUS FvReadRawSection(const EFI_GUID *File, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *Handles);

/**
  Reads the first raw section of a file from the first Firmware Volume 2
  handle of the handle database that has it (FvReadRawSection over them all);
  *Buffer is a new pool buffer.

  @retval EFI_SUCCESS            *Buffer and *Size hold the section.
  @retval EFI_NOT_FOUND          No volume has the section, or there is no volume.
  @retval EFI_INVALID_PARAMETER  File, Buffer or Size is NULL.
  @return LocateHandleBuffer's other failures.
**/
EFI_STATUS FvReadRawSectionAnyVolume(const EFI_GUID *File, VOID **Buffer, UINTN *Size);

/// Frees the glyph-width table and forgets the cached language (engine clean-up).
VOID HiiHelpersCleanup(VOID);
