/** @file
  The R-Fan Control page: the fans on the left, one curve chart per fan in
  the middle (the current fan's visible, its Manual points draggable), the
  profile buttons, the DC/PWM switch, "Fan off", "Undo", "Apply", "Exit
  (ESC)" and "Optimize All". Every profile change is programmed into the
  Super I/O at once and kept in the "RFan" cache; NVRAM sees it only when
  setup saves.
**/
#pragma once

#include "frontend/nodes/PageBuilder.h"
#include "platform/uefi/Protocol/FanProfile.h"

/// The page's template (29 rows) and style table (BuildFanChart writes the chart and point
/// rows before it applies them).
#define RFAN_TEMPLATE_ROWS 29
extern const NodeTemplate gRFanTemplate[RFAN_TEMPLATE_ROWS];
extern StyleEntry gRFanStyles[];

/// Style keys the page's code finds its nodes by.
enum : UINT32 {
  RFAN_ID_ROOT = 0xA800,
  RFAN_ID_FRAME_NORMAL = 0xA803, ///< shown while the right side is live
  RFAN_ID_FRAME_GREYED = 0xA804, ///< shown while it is greyed out
  RFAN_ID_FAN_LIST = 0xA80A,
  RFAN_ID_SWITCH_AREA = 0xA80B,
  RFAN_ID_SWITCH = 0xA80C,
  RFAN_ID_CHART_AREA = 0xA80D,
  RFAN_ID_STANDARD = 0xA811,
  RFAN_ID_SILENT = 0xA812,
  RFAN_ID_TURBO = 0xA813,
  RFAN_ID_FULL_SPEED = 0xA814,
  RFAN_ID_MANUAL = 0xA815,
  RFAN_ID_FAN_OFF = 0xA816,
  RFAN_ID_FAN_OFF_LABEL = 0xA817,
  RFAN_ID_UNDO = 0xA819,
  RFAN_ID_APPLY = 0xA848,
  RFAN_ID_EXIT = 0xA84A,
  RFAN_ID_TITLE = 0xA84B,
  RFAN_ID_DESCRIPTION = 0xA84C,
  RFAN_ID_FAN_BUTTON = 0xA809,
  RFAN_ID_CHART = 0xE000,
  RFAN_ID_POINT_FIRST = 0xE001, ///< to 0xE005
};

/// Binding kinds of the page.
enum : UINT32 {
  RFAN_KIND_TEXT = 0x10013,
  RFAN_KIND_BUTTON = 0x10015,
  RFAN_KIND_POINT = 0x10017,
  RFAN_KIND_ROOT = 0x1001B,
  RFAN_KIND_FAN_BUTTON = 0x10027,
  RFAN_KIND_CHART = 0x10038,
  RFAN_KIND_SWITCH = 0x41003,
};

/**
  The event values a fan button's handler receives (through its event value
  pointer, a UINT32): the button's focus events of the control base, which
  the bridge passes for kind 0x10027. Activation comes with no event value.
**/
enum : UINT32 {
  RFAN_FAN_EVENT_BLURRED = 0, ///< focus lost (event 27)
  RFAN_FAN_EVENT_FOCUSED = 1, ///< focus gained (event 26): the right side is greyed out
  RFAN_FAN_EVENT_NONE = 0xFFFFFFFF,
};

/**
  The fan button's event value for a control event.

  @retval RFAN_FAN_EVENT_FOCUSED  Focus gained.
  @retval RFAN_FAN_EVENT_BLURRED  Focus lost.
  @retval RFAN_FAN_EVENT_NONE     Any other event (activation among them).
**/
UINT32 RFanFanEventValue(UINT32 ControlEvent);

/// A fan of the page's fan table.
struct RFAN_FAN {
  UINT32 FanId;
  UINT16 NameStringId;
  UINT16 Reserved1;
  UINT16 Chassis;
  UINT16 Reserved2;
};
#define RFAN_FAN_COUNT 3
extern const RFAN_FAN gRFanFans[RFAN_FAN_COUNT];

/// The record of a fan button and of a chart (ROW_RECORD's layout first, so that the shared
/// node code reads its text id and handler).
struct RFAN_FAN_RECORD {
  UINT16 NameStringId;
  UINT32 FanId;
  NODE_ROW_HANDLER Handler; ///< OnRFanFanButton or OnFanChartChanged
  UINT16 Chassis;
};

/// The DC/PWM switch's value record.
struct RFAN_SWITCH_RECORD {
  UINT16 Value; ///< 1 DC, 0 PWM
  NODE_ROW_HANDLER Handler;
};

/// The chart shown (its node), NULL while the page is not built.
extern LayoutNode *gCurrentFanChart;

/// The row's binding kind on this page.
UINT32 RFanKindOf(const NodeTemplate *Row);

/**
  Opens the page, or for an item that opens it, shows or hides its tip.

  @param Data  NULL: open the page. A UINT32 event value: 0 the pointer
               entered the item (the tip "Adjust your CPU & chassis fan"
               below the pointer when it fits on the screen), 1 hide the tip.
**/
VOID OpenRFanPage(NodeBinding *Binding, VOID *Data);

/// F6: the page, from Advanced Mode or ZO Mode only.
VOID RFanOnF6Key(VOID);

/**
  Builds the tree: the template, one button and one chart (with five
  points) per fan; the points at the active manual curve.

  @retval EFI_SUCCESS           gRFanPage is the new root.
  @retval EFI_OUT_OF_RESOURCES  No pool; nothing stays allocated.
**/
EFI_STATUS BuildFanChart(VOID);

/// Releases the page's widgets and nodes; gRFanPage becomes NULL.
VOID ReleaseRFanPage(VOID);

/// TRUE when the current chart's points differ from its saved manual curve (in curve values).
BOOLEAN IsFanChartModified(VOID);

/// Programs the current chart's fan with its profile, points, drive and fan-off flag.
VOID ApplyRFanChart(VOID);

/**
  The manual curve of a record the chart reloads: every temperature raised to
  at least the record's lowest temperature, every duty to at least its start
  duty, and the last duty full (255).
**/
VOID RaiseReloadedManualCurve(FAN_PROFILE *Record);

/// Greys out (Disable set) or restores the controls on the right of the page.
VOID UpdateRFanLabels(BOOLEAN Disable);

/// The page's handlers.
VOID OnRFanFanButton(NodeBinding *Binding, VOID *Data);
VOID OnRFanPresetButton(NodeBinding *Binding, VOID *Data);
VOID OnRFanDriveSwitch(NodeBinding *Binding, VOID *Data);
VOID OnRFanFanOffToggle(NodeBinding *Binding, VOID *Data);
VOID OnRFanUndo(NodeBinding *Binding, VOID *Data);
VOID OnRFanApplyButton(NodeBinding *Binding, VOID *Data);
VOID OnRFanExitButton(NodeBinding *Binding, VOID *Data);
VOID OnRFanOptimizeAll(NodeBinding *Binding, VOID *Data);
VOID OnFanChartChanged(NodeBinding *Binding, VOID *Data);
