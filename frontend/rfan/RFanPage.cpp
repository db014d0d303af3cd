// The R-Fan Control page: building it, opening it and its buttons.
#include "frontend/rfan/RFanPage.h"

#include "engine/SupportLib.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/fan/FanProfiles.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/rfan/FanChartMap.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/controls/FanCurveChart.h"
#include "gui/controls/ImageControls.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"

// The chart on show, and so the fan the buttons act on. It points into mAdded and must be cleared
// when that block is freed.
LayoutNode *gCurrentFanChart = nullptr;

namespace {

/// Nodes the page adds per fan: its button, its chart and the chart's five points.
#define RFAN_NODES_PER_FAN 7
#define RFAN_POINT_SIDE 10

// Owns the nodes made from the template; the nodes added per fan live in mAdded instead.
TEMPLATE_PAGE mTree = {};
// One block with seven nodes per fan: the button at offset 0, the chart at 1 and the points at 2
// to 6. For fan 2 the button is node 14 and the chart node 15.
LayoutNode *mAdded = nullptr;
// The number of fans with nodes in mAdded, at most RFAN_FAN_COUNT, so an index below it also fits
// the chart records.
UINT32 mFanCount = 0;
/// Each chart's copy of its fan's active record, in chart pixels (the charts' curve blocks).
FAN_PROFILE mChartRecords[RFAN_FAN_COUNT] = {};
/// The page shown before this one (Exit goes back to it).
LayoutNode *mPageBefore = nullptr;

/// Profile buttons by profile: Standard, Silent, Turbo, Manual, Full Speed.
const UINT32 kProfileButtons[5] = {RFAN_ID_STANDARD, RFAN_ID_SILENT, RFAN_ID_TURBO, RFAN_ID_MANUAL,
                                   RFAN_ID_FULL_SPEED};

// Suits the template's nodes. Fan buttons, charts and points repeat the same ids for every fan and
// are reached by index through FanButtonNode and ChartNode.
LayoutNode *Find(UINT32 Id) {
  return gRFanPage == nullptr  ? nullptr
         : gRFanPage->Id == Id ? gRFanPage
                               : NodeFindById(gRFanPage, Id);
}

LayoutNode *FanButtonNode(UINT32 Fan) {
  return mAdded != nullptr && Fan < mFanCount ? &mAdded[Fan * RFAN_NODES_PER_FAN] : nullptr;
}

LayoutNode *ChartNode(UINT32 Fan) {
  return mAdded != nullptr && Fan < mFanCount ? &mAdded[Fan * RFAN_NODES_PER_FAN + 1] : nullptr;
}

// The cast checks nothing, so Node has to be a chart node, as ChartNode and gCurrentFanChart give.
CFanCurveChart *ChartOf(const LayoutNode *Node) {
  return static_cast<CFanCurveChart *>((VOID *)NodeControl(Node));
}

// Meant for nodes filled by AddNode, whose binding data is this record; the template's rows carry
// other record types.
const RFAN_FAN_RECORD *FanRecordOf(const LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  return Binding != nullptr ? static_cast<const RFAN_FAN_RECORD *>(Binding->Data) : nullptr;
}

/// The fan's index in the table (and in the active records); -1 for none.
INTN FanIndexOf(UINT32 FanId) {
  for (UINT32 Fan = 0; Fan < RFAN_FAN_COUNT; Fan++) {
    if (gRFanFans[Fan].FanId == FanId) {
      return (INTN)Fan;
    }
  }
  return -1;
}

INTN CurrentFan(VOID) {
  const RFAN_FAN_RECORD *Record = FanRecordOf(gCurrentFanChart);
  return Record != nullptr ? FanIndexOf(Record->FanId) : -1;
}

VOID SetNodeState(LayoutNode *Node, UINT8 State) {
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr) {
    Binding->State = State;
    NodeApplyState(Node);
  }
}

VOID SetVisible(LayoutNode *Node, BOOLEAN Visible) {
  if (NodeElement(Node) != nullptr) {
    NodeElement(Node)->SetVisible(Visible);
  }
}

VOID EnableUndoApply(BOOLEAN Enable) {
  SetNodeState(Find(RFAN_ID_UNDO), Enable ? NODE_STATE_NORMAL : NODE_STATE_DISABLED);
  SetNodeState(Find(RFAN_ID_APPLY), Enable ? NODE_STATE_NORMAL : NODE_STATE_DISABLED);
}

VOID FocusNode(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  if (gRFanPage != nullptr && Binding != nullptr) {
    // The focus is moved by showing the page again with the node's binding as the one to focus.
    ShowPage(gRFanPage, Binding);
  }
}

VOID FocusProfileButton(VOID) {
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  // The mode indexes kProfileButtons, so the order of that table must follow the mode numbers. Any
  // other mode leaves the focus where it is.
  if (Chart != nullptr && Chart->mode >= 0 && Chart->mode <= 4) {
    FocusNode(Find(kProfileButtons[Chart->mode]));
  }
}

/// Moves the chart's points to the manual curve of its block.
VOID MovePointsToBlock(CFanCurveChart *Chart) {
  if (Chart == nullptr || Chart->pointLayout == nullptr) {
    return;
  }
  INT32 Xs[5], Ys[5];
  ReadCurveTable(Chart->curveBlock, kFanModeManual, Xs, Ys);
  // Xs and Ys hold five entries, so the loop is bounded by that as well as by the layout's own
  // count.
  for (UINT16 Point = 0; Point < Chart->pointLayout->pointCount && Point < 5; Point++) {
    Chart->pointLayout->points[Point]->SetX(Xs[Point]);
    Chart->pointLayout->points[Point]->SetY(Ys[Point]);
  }
  // The points now match the block again, so an edit made before no longer counts.
  Chart->modified = FALSE;
}

/// The fan-off toggle and label: shown when the record can stop the fan, live only in Manual.
VOID ShowFanOff(VOID) {
  INTN Fan = CurrentFan();
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  BOOLEAN Capable = Fan >= 0 && gActiveFanProfiles[Fan].FanOffCapable != 0;
  LayoutNode *Nodes[] = {Find(RFAN_ID_FAN_OFF), Find(RFAN_ID_FAN_OFF_LABEL)};
  for (LayoutNode *Node : Nodes) {
    SetVisible(Node, Capable);
    SetNodeState(Node, !Capable                                            ? NODE_STATE_HIDDEN
                       : Chart != nullptr && Chart->mode == kFanModeManual ? NODE_STATE_NORMAL
                                                                           : NODE_STATE_DISABLED);
  }
  auto *Toggle = static_cast<CImageButton *>((VOID *)NodeControl(Nodes[0]));
  if (Toggle != nullptr && Chart != nullptr) {
    Toggle->toggled = Chart->fanStopFlag ? 1 : 0;
  }
}

/// The switch and its area: hidden for a fan that cannot switch, else showing PWM (1) or DC (0).
/// The switch stands on its left half, labelled "PWM", when its value is 1, so 1 means PWM: a
/// click on the half labelled "DC" asks for DC.
VOID ShowDriveSwitch(VOID) {
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  LayoutNode *Area = Find(RFAN_ID_SWITCH_AREA);
  LayoutNode *Switch = Find(RFAN_ID_SWITCH);
  // A missing chart is treated like a fan with a fixed drive: the switch is hidden and its record
  // stays as it was.
  BOOLEAN Fixed = Chart == nullptr || Chart->blockValue8 == FAN_CURVE_FIXED;
  SetVisible(Area, !Fixed);
  SetVisible(Switch, !Fixed);
  NodeBinding *Binding = NodeGetBinding(Switch);
  if (Fixed || Binding == nullptr || Binding->Data == nullptr) {
    return;
  }
  auto *Record = static_cast<RFAN_SWITCH_RECORD *>(Binding->Data);
  Record->Value = Chart->blockValue8 == FAN_CURVE_PWM ? 1 : 0;
  // The widget owns and frees the value it is given: it gets a copy, never the record itself.
  NodeApplyText(Switch);
}

/// Reloads a chart from its fan's active record: the manual curve raised to the lowest
/// temperature and the start duty with its last duty full, every curve mapped to the chart.
VOID ReloadChart(UINT32 Fan, BOOLEAN TakeSettings) {
  CFanCurveChart *Chart = ChartOf(ChartNode(Fan));
  if (Chart == nullptr || Fan >= RFAN_FAN_COUNT) {
    return;
  }
  // A copy is raised and mapped, so the active record keeps its own units and values.
  FAN_PROFILE Record = gActiveFanProfiles[Fan];
  RaiseReloadedManualCurve(&Record);
  MapFanChartPoints(&Record, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
  mChartRecords[Fan] = Record;
  // The chart's settings are read before its block is replaced and written back after it. Without
  // TakeSettings the mode, fan-off flag and drive chosen on the page therefore survive the reload.
  INT32 Mode = Chart->mode;
  BOOLEAN FanOff = Chart->fanStopFlag;
  INT32 Drive = Chart->blockValue8;
  CopyMem(Chart->curveBlock, &Record, sizeof(Chart->curveBlock));
  if (TakeSettings) {
    Mode = (INT32)Record.Profile;
    FanOff = Record.Auxiliary != 0;
    Drive = (INT32)Record.CurveKind;
  }
  Chart->fanStopFlag = FanOff;
  Chart->blockValue8 = Drive;
  // The points are restored while the chart is in Manual, the mode in which Undo restores them
  // too; the wanted mode is set after that.
  Chart->SetMode(kFanModeManual);
  Chart->RestorePoints();
  Chart->SetMode(Mode);
  if (NodeElement(ChartNode(Fan)) != nullptr) {
    NodeElement(ChartNode(Fan))->Invalidate();
  }
}

/// The chart's points to curve values: T0-T4, then D0-D4.
VOID ChartPointsToCurve(const INT32 Points[10], UINT32 Curve[10]) {
  for (UINTN Point = 0; Point < 10; Point++) {
    // A negative coordinate becomes 0 here; cast directly, -1 would turn into 4294967295.
    Curve[Point] = Points[Point] > 0 ? (UINT32)Points[Point] : 0;
  }
  // The first five entries are x and the last five y. A point at x 248, y 123 becomes 50 degrees
  // and duty 128.
  MapChartPointsToFan(&Curve[0], &Curve[5], FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
}

// Fills a node of the zeroed block and links it under Parent. When the binding cannot be allocated
// it returns FALSE before linking, so the tree holds no half-filled node. The record's FanId is
// what the handlers later use to find the fan.
BOOLEAN AddNode(LayoutNode *Node, LayoutNode *Parent, UINT32 Type, UINT32 Id, UINT32 Kind,
                const RFAN_FAN &Fan, NODE_ROW_HANDLER Handler) {
  NodeBinding *Binding = ZoNewBinding(Kind, sizeof(RFAN_FAN_RECORD));
  if (Binding == nullptr) {
    return FALSE;
  }
  *static_cast<RFAN_FAN_RECORD *>(Binding->Data) =
      RFAN_FAN_RECORD{Fan.NameStringId, Fan.FanId, Handler, Fan.Chassis};
  Node->Binding = Binding;
  Node->WidgetType = Type;
  Node->ValueKind = Type == WIDGET_BUTTON ? 105 : 0;
  Node->HasHandler = Handler != nullptr ? 1 : 0;
  Node->Id = Id;
  Node->PendingUpdate = PENDING_FULL;
  NodeAppendChild(Parent, Node);
  return TRUE;
}

/// Points the chart's style rows at the fan's mapped record and its manual points.
VOID WriteChartStyles(UINT32 Fan) {
  FAN_PROFILE &Record = mChartRecords[Fan];
  // The record is refreshed from the active one before mapping, because the mapping works in place
  // and a second pass over pixels would distort them.
  Record = gActiveFanProfiles[Fan];
  MapFanChartPoints(&Record, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
  for (StyleEntry *Row = gRFanStyles; Row->Key != 0; Row++) {
    // The subtraction is unsigned: a key below RFAN_ID_POINT_FIRST wraps to a very large number,
    // so the single test Point < 5 picks out the five point keys.
    UINT32 Point = Row->Key - RFAN_ID_POINT_FIRST;
    if (Row->Key == RFAN_ID_CHART && Row->PropertyId == PROP_CURVE_RECORD) {
      // The style value carries the record's address as raw bytes. mChartRecords is static, so the
      // address stays valid after this function returns.
      UINTN Address = (UINTN)&Record;
      ZeroMem(Row->Value, sizeof(Row->Value));
      CopyMem(Row->Value, &Address, sizeof(Address));
    } else if (Point < 5 && (Row->PropertyId == PROP_X || Row->PropertyId == PROP_Y)) {
      UINT32 Value =
          Row->PropertyId == PROP_X ? Record.Manual.Temperature[Point] : Record.Manual.Duty[Point];
      *Row = StyleRow(Row->Key, Row->PropertyId, Value);
    }
  }
}

/// The charts' points, once their widgets exist: one point panel per point node.
VOID ArmChartPoints(VOID) {
  for (UINT32 Fan = 0; Fan < mFanCount; Fan++) {
    CFanCurveChart *Chart = ChartOf(ChartNode(Fan));
    // A chart that already has points is skipped, so calling this again adds no second set of
    // five.
    if (Chart == nullptr || Chart->pointLayout == nullptr || Chart->pointLayout->pointCount != 0) {
      continue;
    }
    const FAN_CURVE &Manual = mChartRecords[Fan].Manual;
    for (UINTN Point = 0; Point < 5; Point++) {
      Chart->AddPoint((INT32)Manual.Temperature[Point], (INT32)Manual.Duty[Point], RFAN_POINT_SIDE,
                      RFAN_POINT_SIDE);
    }
    Chart->SetMode((INT32)gActiveFanProfiles[Fan].Profile);
    Chart->fanStopFlag = gActiveFanProfiles[Fan].Auxiliary != 0;
    // Cleared last, so that freshly placed points do not count as an edit.
    Chart->modified = FALSE;
  }
}

} // namespace

// Lifts each manual point to the record's two lower limits and leaves higher values alone. With a
// lowest temperature of 20 and a start duty of 51, the point (10, 30) becomes (20, 51). The last
// duty is set after the loop and is full whatever the limits are.
VOID RaiseReloadedManualCurve(FAN_PROFILE *Record) {
  for (UINTN Point = 0; Point < 5; Point++) {
    if (Record->Manual.Temperature[Point] < Record->LowestTemperature) {
      Record->Manual.Temperature[Point] = Record->LowestTemperature;
    }
    if (Record->Manual.Duty[Point] < Record->StartDuty) {
      Record->Manual.Duty[Point] = Record->StartDuty;
    }
  }
  Record->Manual.Duty[4] = 255;
}

// Translates control events into the values OnRFanFanButton receives; that handler tests for the
// focused value and treats the rest alike.
UINT32 RFanFanEventValue(UINT32 ControlEvent) {
  switch (ControlEvent) {
  case CONTROL_EVENT_BUTTON_FOCUSED:
    return RFAN_FAN_EVENT_FOCUSED;
  case CONTROL_EVENT_BUTTON_BLURRED:
    return RFAN_FAN_EVENT_BLURRED;
  default:
    return RFAN_FAN_EVENT_NONE;
  }
}

// Releases an earlier page, builds the template tree, hangs a button, a chart and five points per
// fan into it and styles them. The active fan records must be loaded before, as the charts copy
// them. On failure the partial page is released and gRFanPage is null.
EFI_STATUS BuildFanChart(VOID) {
  ReleaseRFanPage();
  const PAGE_BUILD_RULES Rules = {PAGE_RECORD_ROW, 0, RFanKindOf, gRFanStyles};
  TEMPLATE_PAGE Page = {};
  EFI_STATUS Status = BuildTemplatePage(gRFanTemplate, RFAN_TEMPLATE_ROWS, &Rules, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The tree is handed over before the next step that can fail, because ReleaseRFanPage frees
  // mTree and does so only while gRFanPage is set.
  mTree = Page;
  gRFanPage = Page.Root;
  gRFanPage->Binding->Kind = RFAN_KIND_ROOT;
  // Follows the button ids counted up from RFAN_ID_STANDARD. Full Speed comes before Manual here,
  // while kProfileButtons has them the other way round.
  static const UINT32 kProfiles[5] = {FAN_PROFILE_STANDARD, FAN_PROFILE_SILENT, FAN_PROFILE_TURBO,
                                      FAN_PROFILE_FULL_SPEED, FAN_PROFILE_MANUAL};
  for (UINT32 Button = 0; Button < 5; Button++) {
    NodeBinding *Binding = NodeGetBinding(Find(RFAN_ID_STANDARD + Button));
    if (Binding != nullptr && Binding->Data != nullptr) {
      static_cast<ROW_RECORD *>(Binding->Data)->Argument = kProfiles[Button];
    }
  }
  LayoutNode *Switch = Find(RFAN_ID_SWITCH);
  if (NodeGetBinding(Switch) != nullptr && Switch->Binding->Data != nullptr) {
    // The switch's value record has the row record's size, its handler in the same place.
    static_assert(sizeof(RFAN_SWITCH_RECORD) <= sizeof(ROW_RECORD), "switch record fits");
    auto *Record = static_cast<RFAN_SWITCH_RECORD *>(Switch->Binding->Data);
    *Record = RFAN_SWITCH_RECORD{0, OnRFanDriveSwitch};
  }
  // The board's fan count is capped to the size of the fan table and the chart records.
  UINT32 Fans = BoardInfoOps.FanCount < RFAN_FAN_COUNT ? BoardInfoOps.FanCount : RFAN_FAN_COUNT;
  // Without fans nothing is allocated, and the null block is then no error: the page is built with
  // an empty list.
  mAdded = Fans != 0 ? static_cast<LayoutNode *>(
                           MemAllocZeroed(sizeof(LayoutNode) * RFAN_NODES_PER_FAN * Fans))
                     : nullptr;
  LayoutNode *List = Find(RFAN_ID_FAN_LIST);
  LayoutNode *Charts = Find(RFAN_ID_CHART_AREA);
  if ((Fans != 0 && mAdded == nullptr) || List == nullptr || Charts == nullptr) {
    ReleaseRFanPage();
    return EFI_OUT_OF_RESOURCES;
  }
  mFanCount = Fans;
  BOOLEAN Built = TRUE;
  for (UINT32 Fan = 0; Built && Fan < Fans; Fan++) {
    LayoutNode *Nodes = &mAdded[Fan * RFAN_NODES_PER_FAN];
    // The first failed node clears Built, which ends both loops and leads to the release below.
    Built = AddNode(&Nodes[0], List, WIDGET_BUTTON, RFAN_ID_FAN_BUTTON, RFAN_KIND_FAN_BUTTON,
                    gRFanFans[Fan], OnRFanFanButton) &&
            AddNode(&Nodes[1], Charts, WIDGET_FAN_CURVE_CHART, RFAN_ID_CHART, RFAN_KIND_CHART,
                    gRFanFans[Fan], OnFanChartChanged);
    for (UINT32 Point = 0; Built && Point < 5; Point++) {
      Built = AddNode(&Nodes[2 + Point], &Nodes[1], WIDGET_NONE, RFAN_ID_POINT_FIRST + Point,
                      RFAN_KIND_POINT, gRFanFans[Fan], nullptr);
    }
  }
  if (!Built) {
    ReleaseRFanPage();
    return EFI_OUT_OF_RESOURCES;
  }
  // The fan buttons were added after the template was built, so the table is applied to the list
  // again to reach them.
  ApplyStyleTable(List, gRFanStyles);
  for (UINT32 Fan = 0; Fan < Fans; Fan++) {
    // The charts share one id and one style table. Its rows are rewritten and applied fan by fan;
    // writing them all first would leave every chart with the last fan's curve.
    WriteChartStyles(Fan);
    ApplyStyleTable(ChartNode(Fan), gRFanStyles);
  }
  return EFI_SUCCESS;
}

VOID ReleaseRFanPage(VOID) {
  // Makes a repeated release harmless and lets BuildFanChart call this before the first build.
  if (gRFanPage == nullptr) {
    return;
  }
  // The shown page must not keep pointing at nodes that are about to be freed.
  if (gShownPage == gRFanPage) {
    gShownPage = nullptr;
  }
  // The tree still links to the nodes in mAdded, so it is taken down before that block is freed.
  FreeTemplatePage(&mTree);
  FreeAndNull(&mAdded);
  mFanCount = 0;
  gRFanPage = nullptr;
  gCurrentFanChart = nullptr;
}

VOID RFanOnF6Key(VOID) {
  // The null test matters: with no page shown and no ZO page built, both pointers would be null
  // and compare equal.
  if (gShownPage != nullptr && (gShownPage == gAdvancedPage || gShownPage == gZoPage)) {
    OpenRFanPage(nullptr, nullptr);
  }
}

VOID OpenRFanPage(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  if (Data != nullptr) {
    // The tip of the items that open the page comes with the hover road of those pages.
    return;
  }
  // Reopening the page from itself must not make it its own way back. This has to come before
  // BuildFanChart, which clears gShownPage when it releases the old page.
  if (gShownPage != gRFanPage) {
    mPageBefore = gShownPage;
  }
  LoadFanCalibration();
  if (EFI_ERROR(BuildFanChart())) {
    return;
  }
  // Shown before ArmChartPoints, which skips charts whose widgets do not exist yet.
  ShowPage(gRFanPage, NodeGetBinding(FanButtonNode(0)));
  ArmChartPoints();
  for (UINT32 Fan = 0; Fan < mFanCount; Fan++) {
    SetVisible(ChartNode(Fan), FALSE);
  }
  // After all charts are hidden the first fan's is shown, so exactly one is visible. Without fans
  // this is null and the current-chart helpers find no chart.
  gCurrentFanChart = ChartNode(0);
  SetVisible(gCurrentFanChart, TRUE);
  for (UINT32 Fan = 0; Fan < mFanCount; Fan++) {
    CFanCurveChart *Chart = ChartOf(ChartNode(Fan));
    if (Chart != nullptr) {
      Chart->SetMode((INT32)gActiveFanProfiles[Fan].Profile);
      Chart->fanStopFlag = gActiveFanProfiles[Fan].Auxiliary != 0;
    }
  }
  UpdateRFanLabels(FALSE);
  FocusProfileButton();
  ShowDriveSwitch();
  ShowFanOff();
  // Has to follow UpdateRFanLabels, which enables Undo and Apply together with the other controls.
  EnableUndoApply(FALSE);
}

// Compares in fan units rather than pixels, so a move too small to change a value does not count.
// For instance x 247 and x 248 both mean 50 degrees.
BOOLEAN IsFanChartModified(VOID) {
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  if (Chart == nullptr) {
    return FALSE;
  }
  INT32 Saved[10];
  ReadCurveTable(Chart->curveBlock, kFanModeManual, &Saved[0], &Saved[5]);
  INT32 Present[10];
  Chart->GetPoints(Present);
  UINT32 SavedCurve[10], PresentCurve[10];
  ChartPointsToCurve(Saved, SavedCurve);
  ChartPointsToCurve(Present, PresentCurve);
  return CompareBuffers(SavedCurve, PresentCurve, sizeof(SavedCurve)) != 0;
}

// Sends the current fan's points, mode, drive and fan-off flag to ApplyFanProfiles. The points go
// along in every mode, not just in Manual.
VOID ApplyRFanChart(VOID) {
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  const RFAN_FAN_RECORD *Record = FanRecordOf(gCurrentFanChart);
  if (Chart == nullptr || Record == nullptr) {
    return;
  }
  INT32 Points[10];
  Chart->GetPoints(Points);
  UINT32 Curve[10];
  ChartPointsToCurve(Points, Curve);
  ApplyFanProfiles(Record->FanId, (UINT32)Chart->mode, Curve, (UINT32)Chart->blockValue8,
                   Chart->fanStopFlag ? 1 : 0);
  if (FanIndexOf(Record->FanId) >= 0) {
    ZoRefreshFanPreview();
  }
}

VOID UpdateRFanLabels(BOOLEAN Disable) {
  UINT8 State = Disable ? NODE_STATE_DISABLED : NODE_STATE_NORMAL;
  static const UINT32 kControls[] = {RFAN_ID_SWITCH,     RFAN_ID_UNDO,   RFAN_ID_APPLY,
                                     RFAN_ID_STANDARD,   RFAN_ID_SILENT, RFAN_ID_TURBO,
                                     RFAN_ID_FULL_SPEED, RFAN_ID_MANUAL};
  for (UINT32 Id : kControls) {
    SetNodeState(Find(Id), State);
  }
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  if (Chart != nullptr && Chart->mode == kFanModeManual && Chart->pointLayout != nullptr) {
    // The two end points are left out: of five points, 1 to 3 start or stop taking the pointer.
    for (UINT16 Point = 1; Point + 1 < Chart->pointLayout->pointCount; Point++) {
      Chart->pointLayout->points[Point]->SetAcceptsPointer(Disable ? FALSE : TRUE);
    }
  }
  INTN Fan = CurrentFan();
  if (Fan >= 0 && gActiveFanProfiles[Fan].FanOffCapable != 0) {
    SetNodeState(Find(RFAN_ID_FAN_OFF), State);
    SetNodeState(Find(RFAN_ID_FAN_OFF_LABEL), State);
  }
  SetVisible(Find(RFAN_ID_FRAME_NORMAL), !Disable);
  SetVisible(Find(RFAN_ID_FRAME_GREYED), Disable);
}

VOID OnRFanFanButton(NodeBinding *Binding, VOID *Data) {
  // With Data the call reports a focus change of the fan button; without it the button was
  // activated and its fan is selected.
  if (Data != nullptr) {
    if (*static_cast<const UINT32 *>(Data) == RFAN_FAN_EVENT_FOCUSED) {
      UpdateRFanLabels(TRUE);
    } else {
      SetNodeState(Find(RFAN_ID_APPLY), NODE_STATE_NORMAL);
      UpdateRFanLabels(FALSE);
    }
    return;
  }
  const auto *Record =
      Binding != nullptr ? static_cast<const RFAN_FAN_RECORD *>(Binding->Data) : nullptr;
  INTN Fan = Record != nullptr ? FanIndexOf(Record->FanId) : -1;
  // The table may list more fans than the page has nodes for, so the index is checked against
  // mFanCount too.
  if (Fan < 0 || (UINT32)Fan >= mFanCount) {
    return;
  }
  for (UINT32 Other = 0; Other < mFanCount; Other++) {
    SetVisible(ChartNode(Other), FALSE);
  }
  gCurrentFanChart = ChartNode((UINT32)Fan);
  SetVisible(gCurrentFanChart, TRUE);
  // The fan button's focus greyed the right side; its buttons take the focus only when live.
  UpdateRFanLabels(FALSE);
  FocusProfileButton();
  // These two run after UpdateRFanLabels because they narrow what it enabled: the switch is hidden
  // for a fixed drive, and the fan-off toggle is greyed outside Manual.
  ShowDriveSwitch();
  ShowFanOff();
}

VOID OnRFanPresetButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  const RFAN_FAN_RECORD *Fan = FanRecordOf(gCurrentFanChart);
  if (Binding == nullptr || Binding->Data == nullptr || Chart == nullptr || Fan == nullptr) {
    return;
  }
  INT32 Profile = (INT32) static_cast<const ROW_RECORD *>(Binding->Data)->Argument;
  if (Profile == kFanModeManual) {
    SetFanControlMode(Fan->FanId, Chart->blockValue8 == FAN_CURVE_PWM);
    INTN Index = FanIndexOf(Fan->FanId);
    if (Index >= 0) {
      // Copied because the mapping below overwrites its input, and the active record has to stay
      // in fan units.
      FAN_CURVE Manual = gActiveFanProfiles[Index].Manual;
      MapFanPointToChart(Manual.Temperature, Manual.Duty, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
      INT32 Points[10];
      for (UINTN Point = 0; Point < 5; Point++) {
        Points[Point] = (INT32)Manual.Temperature[Point];
        Points[5 + Point] = (INT32)Manual.Duty[Point];
      }
      // The block's manual table takes the five x values and then the five y values. It is written
      // first, since MovePointsToBlock reads the positions back from it.
      CopyMem(&Chart->curveBlock[gCurveTableAt[kFanModeManual]], Points, sizeof(Points));
      MovePointsToBlock(Chart);
    }
  }
  Chart->SetMode(Profile);
  ShowFanOff();
  EnableUndoApply(Profile == kFanModeManual && Chart->modified && IsFanChartModified());
  // A profile takes effect as soon as it is chosen; the Apply button is for edits made afterwards.
  ApplyRFanChart();
}

VOID OnRFanDriveSwitch(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  const RFAN_FAN_RECORD *Fan = FanRecordOf(gCurrentFanChart);
  if (Binding == nullptr || Binding->Data == nullptr || Chart == nullptr || Fan == nullptr) {
    return;
  }
  BOOLEAN Dc = static_cast<const RFAN_SWITCH_RECORD *>(Binding->Data)->Value == 0;
  // Choosing DC also drops the fan-off choice; ReloadChart below is told to keep the chart's
  // settings, so the cleared flag stays.
  if (Dc) {
    Chart->fanStopFlag = FALSE;
  }
  SetFanControlMode(Fan->FanId, !Dc);
  // Set before ReloadChart, which carries the chart's present drive over the reload.
  Chart->blockValue8 = Dc ? FAN_CURVE_DC : FAN_CURVE_PWM;
  INTN Index = FanIndexOf(Fan->FanId);
  if (Index >= 0) {
    ReloadChart((UINT32)Index, FALSE);
  }
  ShowFanOff();
  // The new drive is applied at once through the Apply handler, which also disables Undo and Apply
  // again.
  OnRFanApplyButton(nullptr, nullptr);
}

VOID OnRFanFanOffToggle(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  auto *Toggle = static_cast<CImageButton *>((VOID *)NodeControl(Find(RFAN_ID_FAN_OFF)));
  if (Chart == nullptr) {
    return;
  }
  Chart->fanStopFlag = !Chart->fanStopFlag;
  if (Toggle != nullptr) {
    Toggle->toggled = Chart->fanStopFlag ? 1 : 0;
  }
  // The toggle changes just the chart; the fan receives the flag when Apply is pressed.
  Chart->modified = TRUE;
  EnableUndoApply(TRUE);
}

VOID OnRFanUndo(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  // Points are put back in Manual only; in another mode Undo just moves the focus and disables the
  // two buttons.
  if (Chart != nullptr && Chart->mode == kFanModeManual) {
    Chart->RestorePoints();
  }
  FocusProfileButton();
  EnableUndoApply(FALSE);
}

VOID OnRFanApplyButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  CFanCurveChart *Chart = ChartOf(gCurrentFanChart);
  if (Chart != nullptr && Chart->mode == kFanModeManual) {
    Chart->SavePoints();
  }
  ApplyRFanChart();
  // The focus moves to the profile button before Apply is disabled, so it does not rest on a
  // greyed button.
  FocusProfileButton();
  EnableUndoApply(FALSE);
}

VOID OnRFanExitButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // Without a remembered page the main page is the way back, and gReturnBinding is used as the
  // focus for that page alone.
  LayoutNode *Back = mPageBefore != nullptr ? mPageBefore : gMainPage;
  if (Back != nullptr) {
    NodeTreeMarkChanged(Back);
    Back->PendingUpdate = PENDING_FULL;
    ShowPage(Back, Back == gMainPage ? gReturnBinding : nullptr);
  }
}

VOID OnFanChartChanged(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // Asked afresh at each change, so dragging a point back to its saved value disables Undo and
  // Apply again.
  EnableUndoApply(IsFanChartModified());
}

VOID OnRFanOptimizeAll(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // The request is an event, not a service: one install and uninstall on one handle reaches
  // the fan driver's notification without leaving a handle behind per click.
  FireProtocolNotify(&gVelkFanCalibrateRequestGuid);
  // Loaded after the request has been sent and before the preview and the charts are refreshed
  // from the active records.
  LoadFanCalibration();
  ZoRefreshFanPreview();
  if (gRFanPage != nullptr) {
    ShowPage(gRFanPage, nullptr);
  }
  for (UINT32 Fan = 0; Fan < mFanCount; Fan++) {
    // TRUE makes each chart take the mode, fan-off flag and drive of its record, replacing choices
    // not yet applied. When the page is not built mFanCount is 0 and nothing is reloaded.
    ReloadChart(Fan, TRUE);
  }
  FocusProfileButton();
  ShowDriveSwitch();
  ShowFanOff();
}
