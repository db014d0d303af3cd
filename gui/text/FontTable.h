/** @file
  The front end's font table: up to three fonts, each keyed by its firmware
  file's GUID, from which the labels take their typeface.
**/
#pragma once

#include "gfx/SkStream.h"
#include "gfx/SkTypeface.h"
#include "gui/core/GuiObject.h"

constexpr INT32 kFontTableMax = 3;

struct FONT_TABLE_ENTRY {
  EFI_GUID Key;
  UINT8 *Data; ///< the font file's bytes (pool), owned by the table
  UINTN Size;
  SkTypeface *Typeface;
  SkStream *Stream;
};

/**
  Adds a font under Key. The table takes Data (a pool block of Size bytes)
  on success; on failure it stays the caller's.

  @retval EFI_SUCCESS            The font is in the table.
  @retval EFI_INVALID_PARAMETER  Key or Data is NULL, or Size is 0.
  @retval EFI_OUT_OF_RESOURCES   The table is full or memory is short.
  @retval EFI_UNSUPPORTED        Data is no font.
**/
EFI_STATUS FontTableAdd(const EFI_GUID *Key, UINT8 *Data, UINTN Size);

/// The typeface whose key equals Key, else the first entry's; NULL for an empty table.
SkTypeface *FontTableTypeface(const EFI_GUID *Key);

/// Entries in use.
INT32 FontTableCount();

/// Empties the table, releasing the typefaces, streams and font data.
void FontTableClear();

/// Purges every glyph cache of the graphics kit (setup's end: their memory goes back).
void FontPurgeGlyphCaches();
