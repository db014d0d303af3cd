/** @file
  The front end's font table: up to three fonts, each keyed by its firmware
  file's GUID, from which the labels take their typeface. A font may be
  entered by its loader instead of its bytes: it is unpacked when a text
  first asks for it, so a face the shown language never uses (the CJK face
  for English) costs nothing at setup's entry.
**/
#pragma once

#include "gfx/SkGlyphCache.h"
#include "gfx/SkStream.h"
#include "gfx/SkTypeface.h"
#include "gui/core/GuiObject.h"

constexpr INT32 kFontTableMax = 3;

/**
  Reads the font file named Key into a new pool block (the table takes it).

  @retval EFI_SUCCESS  *Data and *Size hold the font file.
  @return Any error: the font is missing.
**/
typedef EFI_STATUS (*FONT_TABLE_LOADER)(const EFI_GUID *Key, VOID **Data, UINTN *Size);

struct FONT_TABLE_ENTRY {
  EFI_GUID Key;
  FONT_TABLE_LOADER Loader; ///< set while the font waits for its first use
  UINT8 *Data;              ///< the font file's bytes (pool), owned by the table
  UINTN Size;
  SkTypeface *Typeface; ///< NULL for a font not loaded yet or found missing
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

/**
  Adds a font under Key that Loader reads when a text first asks for it. A
  font whose loader fails, or whose bytes are no font, is missing from then
  on: asking for it gives the fallback, and its loader is not called again.

  @retval EFI_SUCCESS            The font waits in the table.
  @retval EFI_INVALID_PARAMETER  Key or Loader is NULL.
  @retval EFI_OUT_OF_RESOURCES   The table is full.
**/
EFI_STATUS FontTableAddDeferred(const EFI_GUID *Key, FONT_TABLE_LOADER Loader);

/**
  The typeface whose key equals Key, else the first entry's that is present;
  waiting fonts are loaded on the way.

  @return The typeface, or NULL when no entry has a font.
**/
SkTypeface *FontTableTypeface(const EFI_GUID *Key);

/**
  The glyph cache at TextSize of the face that draws Code where Face has no
  glyph for it: the first other face of the table, in table order, with a
  glyph for the code (waiting fonts are loaded on the way, so the CJK face
  is read the first time a text holds a character the Latin face lacks).
  The cache is held for the caller, who gives it back with
  SkGlyphCache::Release.

  @return The held cache, or NULL when no other face has the glyph.
**/
SkGlyphCache *FontTableFallbackCache(const SkTypeface *Face, SkUnichar Code, SkScalar TextSize);

/// Entries in use, loaded or waiting.
INT32 FontTableCount();

/// Empties the table, releasing the typefaces, streams and font data.
void FontTableClear();

/// Purges every glyph cache of the graphics kit (setup's end: their memory goes back).
void FontPurgeGlyphCaches();
