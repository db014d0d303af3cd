/** @file
  Style tables and the property lists they become. A page's looks are a
  constant table of StyleEntry rows keyed by node id, written in design
  units of the 1024 x 768 layout; applying a table gives every node of a
  subtree the property list of its key's set, with positions and sizes
  scaled to the screen (gScaleX, gScaleY).

  A key's set is the run of rows from the first row with that key up to the
  next row whose property id is 0, whatever keys the rows in between carry;
  a row with key 0 ends the table.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
// gScaleX and gScaleY, the design scale the shell sets at entry.
#include "gui/render/FrameBuffer.h"

/// The screen's size in pixels; the shell sets them at entry.
extern INT32 gScreenWidth;
extern INT32 gScreenHeight;

/// The setup's three font files, in the order the shell looks for them;
/// style rows of property 309 name one of them ("the first setup font" is [0]).
inline constexpr EFI_GUID gSetupFontFileGuids[3] = {
    {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
    {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
    {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}},
};

/// One row of a constant style table (24 bytes).
struct StyleEntry {
  UINT32 Key;        ///< a node id; 0 ends the table
  UINT32 PropertyId; ///< 0 ends the set of the key above
  UINT8 Value[16];   ///< the leading PropertyWidth (id) bytes are used
};

/// Property ids the style tables name.
enum : UINT32 {
  PROP_END = 0,
  PROP_X = 301,
  PROP_Y = 302,
  PROP_WIDTH = 303,
  PROP_HEIGHT = 304,
  PROP_TEXT_COLOUR = 305,
  PROP_BACKGROUND = 306,
  PROP_FONT = 309,
  PROP_FONT_SIZE = 310,
  PROP_TEXT_ALIGN = 312,
  PROP_IMAGE_FILE = 313,
  PROP_FOCUSED_TEXT_COLOUR = 314,
  PROP_DISABLED_TEXT_COLOUR = 315,
  PROP_HOVERED_TEXT_COLOUR = 316,
  PROP_HOVERED_FOCUSED_TEXT_COLOUR = 317,
  PROP_MARGIN_X = 322,
  PROP_MARGIN_Y = 323,
  PROP_ALPHA = 329,
  PROP_HEIGHT_FOLLOWS_CONTENT = 330,
  PROP_WIDTH_FOLLOWS_CONTENT = 331,
  PROP_SIZE_FOLLOWS_CONTENT = 332,
  PROP_LABEL_X = 333,
  PROP_FOCUSABLE = 335,
  PROP_FOCUSED_BACKGROUND = 336,
  PROP_HOVERED_BACKGROUND = 337,
  PROP_HOVERED_FOCUSED_BACKGROUND = 338,
  PROP_DISABLED_BACKGROUND = 339,
  PROP_LAYOUT_1 = 340,
  PROP_NAVIGATION_MODE = 353,
  PROP_TICK_PERIOD = 354,
  PROP_COMMIT_AT_ONCE = 355,
  PROP_IMAGE_PACKAGE = 367,
  PROP_IMAGE_ID = 372,
  PROP_FILL = 393,
  PROP_OUTLINE = 394,
  PROP_SHADOW = 395,
  PROP_REPORT_HOVER = 401,
  PROP_CLIP = 405,
  PROP_FRAME_COLOUR = 1000,
  PROP_FILL_COLOUR = 1005,
  PROP_LIST_TEXT_COLOUR = 1010,
  PROP_LIST_FOCUSED_TEXT_COLOUR = 1012,
  PROP_LIST_FOCUSED_BACKGROUND = 1013,
  PROP_LIST_HOVERED_TEXT_COLOUR = 1014,
  PROP_LIST_HOVERED_BACKGROUND = 1015,
  PROP_EXTRA_COLOUR = 1024,
};

/// How BuildPropertyList treats a property id.
enum : UINT8 {
  PROPERTY_DROPPED = 0, ///< not a style property: left out of the list
  PROPERTY_PLAIN = 1,   ///< copied with its width
  PROPERTY_SCALE_X_SIGNED = 2,
  PROPERTY_SCALE_Y_SIGNED = 3,
  PROPERTY_SCALE_X = 4,
  PROPERTY_SCALE_Y = 5,
};

/**
  The value width of a style property and how it is converted.

  @param Treatment  Optional: receives a PROPERTY_* treatment.

  @return 1, 2, 4, 8 or 16; 0 for an id that style lists drop.
**/
UINT8 PropertyWidth(UINT32 PropertyId, UINT8 *Treatment);

/**
  A design length in screen pixels: Value (signed or unsigned as the id
  says) times Scale in single precision, truncated toward zero.
**/
INT32 ScaleDesignValue(UINT32 Value, BOOLEAN Signed, float Scale);

/**
  Gives Node's subtree its looks: every node's pending update becomes 4,
  and a node whose id has a set in Table gets the property list of that
  set (the first set of the key); a node without one keeps its list.
  A NULL node or table does nothing.
**/
VOID ApplyStyleTable(LayoutNode *Node, const StyleEntry *Table);

/**
  Replaces *List by the properties of the set that starts at First: rows
  up to the next one with property id 0, scaled ids converted, dropped ids
  left out. A first row with property id 0 leaves the list empty. A record
  that cannot be allocated is left out.

  @return The number of rows read times 3.
**/
UINT32 BuildPropertyList(PropertyRecord **List, const StyleEntry *First);

/**
  Frees every record of *List, up to a NULL link or a record of id 0, and
  clears *List.
**/
VOID FreePropertyList(PropertyRecord **List);

/**
  Appends a property: a zeroed record with Length value bytes copied from
  Value, linked after the list's last record (or as the head).

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  List is NULL, or Value is NULL with a Length.
  @retval EFI_OUT_OF_RESOURCES   No pool; the list is unchanged.
**/
EFI_STATUS PropertyListAppend(PropertyRecord **List, UINT32 Id, UINT16 Length, const VOID *Value);

/**
  The first row of Key's set in Table (scanning stops at key 0 and after
  65536 rows).

  @return The row; NULL when Table has no row with Key.
**/
const StyleEntry *StyleFindSet(const StyleEntry *Table, UINT32 Key);

// ---- readable style rows ---------------------------------------------------

/// A row whose value is a 32-bit number (lengths in design units, colours 0xAARRGGBB).
constexpr StyleEntry StyleRow(UINT32 Key, UINT32 PropertyId, UINT32 Value) {
  return StyleEntry{
      Key,
      PropertyId,
      {(UINT8)Value, (UINT8)(Value >> 8), (UINT8)(Value >> 16), (UINT8)(Value >> 24)}};
}

/// A row whose value is a GUID (a font or image file, an image package).
constexpr StyleEntry StyleGuidRow(UINT32 Key, UINT32 PropertyId, const EFI_GUID &Guid) {
  return StyleEntry{Key,
                    PropertyId,
                    {(UINT8)Guid.Data1, (UINT8)(Guid.Data1 >> 8), (UINT8)(Guid.Data1 >> 16),
                     (UINT8)(Guid.Data1 >> 24), (UINT8)Guid.Data2, (UINT8)(Guid.Data2 >> 8),
                     (UINT8)Guid.Data3, (UINT8)(Guid.Data3 >> 8), Guid.Data4[0], Guid.Data4[1],
                     Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6],
                     Guid.Data4[7]}};
}

/// The row that ends Key's set.
constexpr StyleEntry StyleSetEnd(UINT32 Key) {
  return StyleEntry{Key, PROP_END, {}};
}

/// The row that ends a table.
constexpr StyleEntry StyleTableEnd() {
  return StyleEntry{0, PROP_END, {}};
}
