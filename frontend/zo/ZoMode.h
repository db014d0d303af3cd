/** @file
  The ZO Mode page: the one-screen overview of the board (information,
  live CPU temperature and voltages, DIMM and SATA lines, the memory
  module's profile, a fan preview with spinning fan icons), the ZO System
  Tuning profiles and a draggable boot priority list. It is built once per
  setup entry and opened with F7 or at entry; leaving it hands the boot
  order and the tuning choice it collected to the variable cache.
**/
#pragma once

#include "frontend/bridge/Bridge.h"
#include "frontend/nodes/PageBuilder.h"

/// The node id (style key) of a template row by its local id: the rows up to the DIMM lines
/// sit 2048 above their local ids, the SATA and profile rows 2049, the fan and right-column rows
/// 2044 (the DIMM lines and the SATA lines each share one style).
#define ZO_NODE_ID(Local)                                                                          \
  ((Local) <= 45109 ? (Local) + 2048 : (Local) <= 45124 ? (Local) + 2049 : (Local) + 2044)

enum : UINT32 {
  ZO_FAQ_LOCAL_FIRST = 45182, ///< the FAQ popup's first local id
  ZO_ID_FAQ_POPUP = 47244,    ///< the FAQ popup's root, its rows' keys follow
  ZO_ID_SPINNER_BOTTOM = 47110,
  ZO_ID_SPINNER_TOP = 47111,
  ZO_ID_LANGUAGE_BUTTON = 47122,
  ZO_ID_TEMPERATURE_GROUP = 47137,
  ZO_ID_TEMPERATURE_CHART = 47139,
  ZO_ID_TEMPERATURE_TEXT = 47140,
  ZO_ID_VOLTAGE_GROUP = 47141,
  ZO_ID_DIMM_LINE = 47150,
  ZO_ID_MEMORY_PROFILE_COMBO = 47162,
  ZO_ID_MEMORY_PROFILE_TEXT = 47163,
  ZO_ID_SATA_LIST = 47165,
  ZO_ID_SATA_LINE = 47167,
  ZO_ID_FAN_ROWS = 47180,
  ZO_ID_FAN_ROW = 47181,
  ZO_ID_FAN_SPINNER = 47182,
  ZO_ID_FAN_NAME = 47183,
  ZO_ID_FAN_VALUE = 47184,
  ZO_ID_FAN_CHART = 47187,
  ZO_ID_TUNING_AREA = 47192,
  ZO_ID_TUNING_SECOND_IMAGE = 47195,
  ZO_ID_TUNING_FIRST_IMAGE = 47199,
  ZO_ID_TUNING_NAME = 47209,
  ZO_ID_BOOT_AREA = 47212,
  ZO_ID_BOOT_LIST = 47216,
  ZO_ID_BOOT_ITEM_FIRST = 47228, ///< + the option's class (ClassifyBootOption)
};

/// Binding kinds of the page.
enum : UINT32 {
  ZO_KIND_TEXT = 0x10013,
  ZO_KIND_BUTTON = 0x10015,
  ZO_KIND_CHART_TICK = 0x10019,
  ZO_KIND_ROOT = 0x1001A,
  ZO_KIND_NOT_FOCUSABLE = 0x10026,
  ZO_KIND_HOVER = 0x10028,
  ZO_KIND_MEMORY_PROFILE = 0x41002,
  ZO_KIND_BOOT_LIST = 0x10053,
  ZO_KIND_BOOT_ITEM = 0x10054,
};

/// String ids the page computes.
enum : UINT16 {
  ZO_STR_CPU_TEMPERATURE_VALUE = 286,
  ZO_STR_DIMM_FIRST = 294,
  ZO_STR_SATA_FIRST = 311,
  ZO_STR_MEMORY_PROFILE_NAME = 335,
  ZO_STR_PROFILE_1 = 408,
  ZO_STR_PROFILE_2 = 409,
  ZO_STR_PROFILE_DISABLED = 411,
  ZO_STR_TUNING_FIRST_NAME = 370,
};

/// Package images of the page.
enum : UINT16 {
  ZO_IMAGE_TUNING_SECOND = 1796, ///< + profile index
  ZO_IMAGE_TUNING_FIRST = 1800,  ///< + profile index
  ZO_IMAGE_TUNING_QUIET = 1804,  ///< the previous button's icon, over "Quiet"
  ZO_IMAGE_TUNING_SAVING = 1805, ///< the icon button's, over "Energy Saving"
  ZO_IMAGE_FAN_STOPPED = 1837,
  ZO_IMAGE_SPINNER_BOTTOM = 2385, ///< 28 frames
  ZO_IMAGE_SPINNER_TOP = 2415,    ///< 28 frames
};
#define ZO_SPINNER_FRAMES 28

/// The CPU temperature chart's history: one sample per pixel of its 200-unit width.
#define ZO_TEMPERATURE_SAMPLES 200
/// Rows the monitor tick reads, and the tick that only starts the round again.
#define ZO_MONITOR_ROWS 5
#define ZO_MONITOR_ROUND 6
/// Readings the page keeps: summary items 16-21.
#define ZO_FAN_READINGS 6
#define ZO_FAN_ITEM_FIRST 16

/// The memory-profile combo's record (one per page): the bridge's front-end combo record (the
/// chosen option and the change handler, the option count and string ids the combo lists), then
/// the string id of the option shown.
struct ZO_MEMORY_PROFILE_RECORD {
  COMBO_VALUE_RECORD Combo;
  UINT16 ShownStringId;
};

/// A boot item's 40-byte record: the option number, then zeros.
struct ZO_BOOT_ITEM_RECORD {
  UINT64 OptionNumber;
  UINT8 Reserved[32];
};

/// One row of the monitor tick's table.
struct ZO_MONITOR_ROW {
  UINT32 SummaryItem;
  UINT16 NameStringId;
  UINT16 ValueStringId;
};
extern const ZO_MONITOR_ROW gZoMonitorRows[ZO_MONITOR_ROWS];

/// The page's template (92 rows) and style table; the table is written at build time (chart
/// records), so it is not constant.
#define ZO_TEMPLATE_ROWS 92
extern const NodeTemplate gZoTemplate[ZO_TEMPLATE_ROWS];
extern StyleEntry gZoStyles[];
/// The FAQ popup's style table.
extern const StyleEntry gZoFaqStyles[];

/// Page state.
extern UINT8 gZoOpened;
extern UINT8 gTuningCount;
extern UINT8 gTuningChoice;
extern UINT8 gTuningRequest;
extern UINT8 gTuningShown;
extern UINT8 gZoMonitorIndex;
extern UINT64 gFanReadings[ZO_FAN_READINGS];
extern UINT8 gBootSwitchState;
/// The CPU temperature history the chart shows (oldest first).
extern UINT16 gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES];

/// The row's binding kind on this page (by local id, handler and text).
UINT32 ZoKindOf(const NodeTemplate *Row);

/**
  Fills the information strings (board, CPU, memory, DIMMs, drives), syncs
  the memory profile and the tuning choice, and builds the page, its fan
  rows and its FAQ popup. Once per setup entry; a page built before is
  released first.
**/
VOID ZoFillSystemInfo(VOID);

/**
  Builds the page from its template into gZoPage: the chart records, the
  fan preview, the memory-profile record, the SATA lines unless byte 250 of
  "Setup" is 1, the styles.

  @retval EFI_SUCCESS            gZoPage is the new root.
  @retval EFI_OUT_OF_RESOURCES   No pool; gZoPage stays NULL.
**/
EFI_STATUS BuildZoModePage(VOID);

/// Adds one row per monitored fan (spinner, name, value) under the fan-row container.
VOID BuildZoFanRows(VOID);

/// Releases the page and everything it built; gZoPage becomes NULL.
VOID ReleaseZoModePage(VOID);

/// TRUE when byte 451 of "Setup" asks for ZO Mode at setup entry (FALSE without "Setup").
BOOLEAN ZoOpensAtEntry(VOID);

/// Shows the page: rebuilds its boot list, combo, tuning, fan preview and spinners.
VOID OpenZoModePage(VOID);

/// Leaves the page for Advanced Mode, handing over the boot order and the tuning choice.
VOID OnZoAdvancedMode(NodeBinding *Binding, VOID *Data);

/**
  F7: from Advanced Mode to ZO Mode and back. Nothing on other pages.
**/
VOID ZoModeToggle(VOID);

/**
  The page's tick road: the bridge passes every one-second tick of a ZO Mode
  binding of kind 0x10019 or 0x1001A; the page's own (the root's) and the
  temperature chart's drive the monitor (ZoMonitorTick), others change nothing.
**/
VOID ZoModeMonitorTick(NodeBinding *Binding);

/**
  One step of the monitor: reads the next row of gZoMonitorRows, and after
  the fifth row the fan icons, the chart's next sample and its text. Six
  steps make a round.
**/
VOID ZoMonitorTick(NodeBinding *Binding);

/// The spinners' animation step: frame Step modulo 28 of both.
VOID OnZoSpinnerTick(UINT64 Step);

/**
  Each fan row's spinner by the fan's last reading: 0 stops it on the
  stopped-fan image; otherwise, with Run, it spins, slowly below 1000 RPM.
**/
VOID ZoUpdateFanSpinners(BOOLEAN Run);

/// How a fan row's spinner shows a reading.
typedef struct {
  BOOLEAN Running;   ///< it turns through its animation frames
  UINT8 Style;       ///< the CBusySpinner style while it turns
  UINT16 StillImage; ///< the image it stands still on, 0 for none
} ZO_FAN_SPINNER_LOOK;

/**
  The look of a fan row's spinner for Reading (RPM): with Run and a reading,
  turning in style 1 below 1000 RPM and style 0 from 1000 up; else still, on
  the stopped-fan image when the reading is 0.
**/
ZO_FAN_SPINNER_LOOK ZoFanSpinnerLook(UINT64 Reading, BOOLEAN Run);

/**
  The combo's options and choice from the memory-profile protocol's
  availability and stored choice; with Force (or no profile) the "Disabled"
  entry.
**/
VOID ZoFillMemoryProfileCombo(BOOLEAN Force);

/// The combo's new choice goes to the memory-profile protocol; the profile text follows.
VOID OnZoMemoryProfile(NodeBinding *Binding, VOID *Data);

/**
  Refreshes gTuningCount and gTuningChoice from the board information
  (choice limited to count - 1). When the choice cannot be read, the count
  is 4 and the choice 0, so that the cycling below stays in range.

  @return gTuningChoice.
**/
UINT8 ReadTuningChoice(VOID);

/// TRUE when the tuning is restricted: board type 3, 4 or 5, or a family 17h model 8 CPU.
BOOLEAN ZoTuningRestricted(VOID);

/// The tuning buttons and images: next, previous, and the icon (as next).
VOID OnZoTuningNext(NodeBinding *Binding, VOID *Data);
VOID OnZoTuningPrev(NodeBinding *Binding, VOID *Data);
VOID OnZoTuningIcon(NodeBinding *Binding, VOID *Data);

/// Shows the tuning choice: name, colours, the two images (animated on a change).
VOID ZoShowTuning(VOID);

/// "Switch all": the boot list expands over the tuning area, or back.
VOID OnZoBootSwitchAll(NodeBinding *Binding, VOID *Data);
/// The boot list's row handler: it becomes the return binding, and after a drag (Data set) its
/// items' new order goes into the pending boot order.
VOID OnZoBootListFocus(NodeBinding *Binding, VOID *Data);
VOID OnZoDefaults(NodeBinding *Binding, VOID *Data);

/// F8 and "Boot Menu(F8)": the graphical boot menu over ZO Mode, when byte 1 of
/// SIBoardItemControl allows it.
VOID ZoOpenBootMenu(VOID);
VOID OnZoBootMenuButton(NodeBinding *Binding, VOID *Data);
VOID OnZoSaveAndExit(NodeBinding *Binding, VOID *Data);
VOID OnZoFaqButton(NodeBinding *Binding, VOID *Data);

/// Builds the page's FAQ hover popup (local ids 45182-45186, style keys 47244-47248) once.
VOID BuildZoFaqPopup(VOID);
/// Releases the FAQ popup.
VOID FreeZoFaqPopup(VOID);
/// The FAQ popup's root; NULL before BuildZoFaqPopup.
LayoutNode *ZoFaqPopup(VOID);

/**
  After the defaults were loaded on this page: drops the pending boot
  order, refills the combo with force, re-reads the tuning, rebuilds the
  boot list and shows the page again.
**/
VOID ZoAfterDefaultsLoaded(VOID);

/**
  Before setup saves: while ZO Mode is the main page, its boot order joins
  the cache and its tuning choice becomes the memory profile choice.
**/
VOID ZoHandOverBeforeSave(VOID);

/**
  Rebuilds the boot priority list from the cached BootOrder: one item per
  entry that names a boot option without the hidden bit (0xFFFF entries and
  hidden options give none).
**/
VOID BuildZoBootPriority(VOID);

/// Releases the boot list's items and the block they were allocated in.
VOID FreeZoBootList(LayoutNode *List);

/**
  Takes the order the boot list reports (Count option numbers, the shown
  items in their new order) into the pending boot order, merged into the
  whole cached BootOrder (or the pending order of an earlier drag): the
  image keeps its size and its set of option numbers, the reported items
  take the places they held, hidden and 0xFFFF entries stay where they are.

  @retval EFI_SUCCESS            The pending order holds the merge.
  @retval EFI_INVALID_PARAMETER  A reported number the image does not hold, or one twice;
                                 nothing changed.
  @retval EFI_NOT_FOUND          No cached BootOrder.
  @retval EFI_OUT_OF_RESOURCES   No pool; nothing changed.
**/
EFI_STATUS ZoTakeBootListOrder(const UINT16 *Order, UINTN Count);

/**
  Copies the pending boot order into the cached BootOrder when both exist
  and their sizes are equal; the pending order is kept.

  @retval EFI_SUCCESS    Copied.
  @retval EFI_NOT_FOUND  No pending order or no cached BootOrder.
  @retval EFI_BAD_BUFFER_SIZE  The sizes differ; the cache is left alone.
**/
EFI_STATUS ApplyZoBootOrder(VOID);
