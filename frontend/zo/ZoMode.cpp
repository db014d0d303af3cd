// The ZO Mode page: building it, showing and leaving it, and its live monitor.
#include "frontend/zo/ZoMode.h"
#include "frontend/zo/ZoInternal.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/fan/FanProfiles.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/rfan/FanChartMap.h"
#include "frontend/services/SetupServices.h"
#include "gui/controls/Gauges.h"
#include "gui/controls/Line.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "platform/uefi/SetupVariable.h"

UINT8 gZoOpened = 0;
// The row the next monitor tick reads. The value ZO_MONITOR_ROWS is legal and marks the one tick
// that only wraps back to 0.
UINT8 gZoMonitorIndex = 0;
// Raw readings by summary item minus ZO_FAN_ITEM_FIRST, written by ReadMonitorRow and read by
// ZoUpdateFanSpinners; 0 counts as a stopped fan.
UINT64 gFanReadings[ZO_FAN_READINGS] = {};
// Oldest sample first, newest last; ZoMonitorTick shifts it by one for each new sample.
UINT16 gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES] = {};

// The row order matters: BuildZoFanRows gives fan n the strings of row n, so the fan rows have to
// come first.
const ZO_MONITOR_ROW gZoMonitorRows[ZO_MONITOR_ROWS] = {
    {16, 339, 340}, {17, 341, 342}, {18, 343, 344}, {5, 288, 289}, {7, 290, 291},
};

namespace {

// Owns the page's nodes. gZoPage is only a pointer to its Root, so both are set and dropped
// together.
TEMPLATE_PAGE mZoTree = {};

/// The fan rows BuildZoFanRows adds: a container, a spinner, the name and the value per fan.
#define ZO_FAN_ROW_NODES 4
// One block for all fans, ZO_FAN_ROW_NODES nodes each: fan 2 starts at node 8. Within a fan, node
// 1 is the spinner and node 3 the value, and ZoUpdateFanSpinners relies on those places.
LayoutNode *mFanRowNodes = nullptr;
UINT32 mFanRowCount = 0;

/// The temperature chart's scale: samples (mode 0), full scale 100 degrees at bytes 6-7.
UINT8 mTemperatureScale[LINE_CHART_SETTINGS_SIZE] = {0, 0, 0, 0, 0, 0, 100, 0};
/// The fan chart's: a curve (mode 1).
UINT8 mFanChartScale[LINE_CHART_SETTINGS_SIZE] = {1};
/// The CPU fan's record with its curves in the preview's pixels.
FAN_PROFILE mFanPreview = {};

/// "Setup" byte that hides the SATA lines.
#define SETUP_SATA_LINES_HIDDEN 250
/// "Setup" byte that opens ZO Mode at setup entry.
#define SETUP_ZO_MODE_AT_ENTRY 451
/// Longest text SetHiiStringFormatted-style stores may hold.
#define ZO_TEXT_CHARS 2048

/// The value row of a style set: the row of Key's set with PropertyId, NULL when none.
StyleEntry *FindStyleRow(StyleEntry *Table, UINT32 Key, UINT32 PropertyId) {
  auto *Row = const_cast<StyleEntry *>(StyleFindSet(Table, Key));
  for (; Row != nullptr && Row->PropertyId != PROP_END; Row++) {
    if (Row->PropertyId == PropertyId) {
      return Row;
    }
  }
  return nullptr;
}

VOID PointStyleRowAt(UINT32 Key, UINT32 PropertyId, const VOID *Record) {
  StyleEntry *Row = FindStyleRow(gZoStyles, Key, PropertyId);
  if (Row != nullptr) {
    // The row stores the record's address, not its contents, so the record must live as long as
    // the style table is used. The callers pass file-level variables for that reason. Clearing the
    // value first leaves no old bytes behind the pointer.
    UINTN Address = (UINTN)Record;
    ZeroMem(Row->Value, sizeof(Row->Value));
    CopyMem(Row->Value, &Address, sizeof(Address));
  }
}

/// One monitor row: its reading's text under the row's value string, a fan's raw reading kept.
VOID ReadMonitorRow(const ZO_MONITOR_ROW *Row) {
  CHAR16 *Text = nullptr;
  UINT64 Raw = 0;
  BoardInfoOps.GetSummaryText(Row->SummaryItem, &Text, &Raw);
  // Without a text the value string keeps what it showed before, but a fan's reading below is
  // still overwritten, with 0 if the call set none.
  if (Text != nullptr) {
    ZoStoreText(Row->ValueStringId, Text, nullptr);
    FreeAndNull(&Text);
  }
  if (Row->SummaryItem >= ZO_FAN_ITEM_FIRST &&
      Row->SummaryItem < ZO_FAN_ITEM_FIRST + ZO_FAN_READINGS) {
    gFanReadings[Row->SummaryItem - ZO_FAN_ITEM_FIRST] = Raw;
  }
}

} // namespace

VOID ZoStoreText(UINT16 StringId, const CHAR16 *First, const CHAR16 *Second) {
  // The extra zeroed character is the terminator, even when the text fills all 2048 places.
  auto *Text = static_cast<CHAR16 *>(MemAllocZeroed((ZO_TEXT_CHARS + 1) * sizeof(CHAR16)));
  if (Text == nullptr) {
    return;
  }
  UINTN Length = 0;
  const CHAR16 *Parts[] = {First, Second};
  for (const CHAR16 *Part : Parts) {
    // Length runs on across both parts, so the limit applies to their sum: a First of 2000
    // characters leaves room for 48 of Second.
    for (UINTN At = 0; Part != nullptr && Part[At] != 0 && Length < ZO_TEXT_CHARS; At++) {
      Text[Length++] = Part[At];
    }
  }
  HiiStoreStringAllLanguages(HII_HANDLE_ENGINE, StringId, Text);
  FreeAndNull(&Text);
}

LayoutNode *ZoFindNode(UINT32 Id) {
  if (gZoPage == nullptr) {
    return nullptr;
  }
  return gZoPage->Id == Id ? gZoPage : NodeFindById(gZoPage, Id);
}

VOID ZoRefreshNode(LayoutNode *Node) {
  if (Node != nullptr) {
    NodeTreeMarkChanged(Node);
    Node->PendingUpdate = PENDING_FULL;
    NodeTreeApplyPending(Node);
  }
}

VOID ZoPrepareFanPreview(VOID) {
  // The mapping rewrites the points in place, so it works on a copy and the active profile keeps
  // its own units.
  CopyMem(&mFanPreview, &gActiveFanProfiles[0], sizeof(mFanPreview));
  MapFanChartPoints(&mFanPreview, FAN_PREVIEW_WIDTH, FAN_PREVIEW_HEIGHT);
}

VOID ZoRefreshFanPreview(VOID) {
  ZoPrepareFanPreview();
  LayoutNode *Chart = ZoFindNode(ZO_ID_FAN_CHART);
  auto *Widget = static_cast<CLineChart *>((VOID *)NodeControl(Chart));
  if (Widget != nullptr) {
    // The widget keeps its own curve block, so changing mFanPreview alone would not alter a chart
    // that already exists.
    CopyMem(Widget->curveBlock, &mFanPreview, sizeof(Widget->curveBlock));
    if (NodeElement(Chart) != nullptr) {
      NodeElement(Chart)->Invalidate();
    }
  }
}

// Builds the tree from the template and publishes it as gZoPage. ZoFillSystemInfo releases the old
// page before calling this, since mZoTree is overwritten here without being freed.
EFI_STATUS BuildZoModePage(VOID) {
  // The style table has to hold these pointers before the build, because the build rules and the
  // final ApplyStyleTable both use gZoStyles.
  PointStyleRowAt(ZO_ID_TEMPERATURE_CHART, PROP_CHART_SCALE, mTemperatureScale);
  PointStyleRowAt(ZO_ID_FAN_CHART, PROP_CHART_SCALE, mFanChartScale);
  ZoPrepareFanPreview();
  PointStyleRowAt(ZO_ID_FAN_CHART, PROP_CURVE_RECORD, &mFanPreview);
  // A board without the maker's logo item leaves the logo row out.
  NodeTemplate Rows[ZO_TEMPLATE_ROWS + 1] = {};
  // Rows may be removed below, so the work is done on a copy and gZoTemplate stays whole for the
  // next build. Count includes the one zeroed row behind the copied ones.
  CopyMem(Rows, gZoTemplate, sizeof(gZoTemplate));
  UINT32 Count = ZO_TEMPLATE_ROWS + 1;
  if (gBoardItemFlag != 0) {
    const UINT32 Logo = 45060;
    (VOID) NodeTemplateRemoveRows(Rows, &Count, &Logo, 1);
  }
  const PAGE_BUILD_RULES Rules = {PAGE_RECORD_ROW, 0, ZoKindOf, gZoStyles};
  TEMPLATE_PAGE Page = {};
  EFI_STATUS Status = BuildTemplatePage(Rows, Count, &Rules, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Page.Root->Binding->Kind = ZO_KIND_ROOT;
  // The chart's refresh tick drives the monitor: it must reach the bridge.
  LayoutNode *Chart = NodeFindById(Page.Root, ZO_ID_TEMPERATURE_CHART);
  if (Chart != nullptr) {
    Chart->HasHandler = 1;
  }
  // From here the globals own the page, so a later failure must go through ReleaseZoModePage. A
  // failed BuildTemplatePage above leaves them untouched.
  mZoTree = Page;
  gZoPage = Page.Root;
  Status = ZoAttachMemoryProfile(NodeFindById(gZoPage, ZO_ID_MEMORY_PROFILE_COMBO));
  if (EFI_ERROR(Status)) {
    ReleaseZoModePage();
    return Status;
  }
  UINT8 *Setup = nullptr;
  UINTN SetupSize = 0;
  LayoutNode *Sata = NodeFindById(gZoPage, ZO_ID_SATA_LIST);
  // The size is checked before the byte is read: offset 250 needs a variable of at least 251
  // bytes. Only the value 1 removes the lines; without the variable they stay.
  if (Sata != nullptr &&
      !EFI_ERROR(SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &SetupSize)) &&
      SetupSize > SETUP_SATA_LINES_HIDDEN && Setup[SETUP_SATA_LINES_HIDDEN] == 1) {
    // The lines stay in the node block (freed with it) but leave the tree.
    while (Sata->FirstChild != nullptr) {
      // Takes the first child on each pass, since removing it makes the next line the first. The
      // links are cleared last, so the unlinked node points at nothing in the tree.
      LayoutNode *Line = Sata->FirstChild;
      NodeRemoveChild(Sata, Line);
      NodeTreeReleaseWidgets(Line);
      FreeNodeTree(Line);
      Line->Parent = nullptr;
      Line->NextSibling = nullptr;
      Line->PrevSibling = nullptr;
    }
  }
  ApplyStyleTable(gZoPage, gZoStyles);
  return EFI_SUCCESS;
}

// Needs gZoPage, which ZoFindNode searches, and does nothing when the rows already exist or the
// board reports no fans.
VOID BuildZoFanRows(VOID) {
  LayoutNode *Container = ZoFindNode(ZO_ID_FAN_ROWS);
  UINT32 Fans = BoardInfoOps.MonitorFanCount;
  if (Container == nullptr || mFanRowNodes != nullptr || Fans == 0) {
    return;
  }
  // Each fan indexes gZoMonitorRows, so a larger count would read past that table.
  Fans = Fans > ZO_MONITOR_ROWS ? ZO_MONITOR_ROWS : Fans;
  mFanRowNodes =
      static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode) * ZO_FAN_ROW_NODES * Fans));
  if (mFanRowNodes == nullptr) {
    return;
  }
  static const UINT32 kTypes[ZO_FAN_ROW_NODES] = {WIDGET_PACKING_CONTAINER, WIDGET_BUSY_SPINNER,
                                                  WIDGET_TEXT, WIDGET_TEXT};
  static const UINT32 kIds[ZO_FAN_ROW_NODES] = {ZO_ID_FAN_ROW, ZO_ID_FAN_SPINNER, ZO_ID_FAN_NAME,
                                                ZO_ID_FAN_VALUE};
  for (UINT32 Fan = 0; Fan < Fans; Fan++) {
    LayoutNode *Row = &mFanRowNodes[Fan * ZO_FAN_ROW_NODES];
    const UINT16 Texts[ZO_FAN_ROW_NODES] = {0, 0, gZoMonitorRows[Fan].NameStringId,
                                            gZoMonitorRows[Fan].ValueStringId};
    for (UINT32 Part = 0; Part < ZO_FAN_ROW_NODES; Part++) {
      LayoutNode *Node = &Row[Part];
      // A part with a string id becomes a text node with ZO_KIND_TEXT and value kind 105; the
      // container and the spinner have id 0 and get 0 for both.
      NodeBinding *Binding =
          ZoNewBinding(Texts[Part] != 0 ? (UINT32)ZO_KIND_TEXT : 0u, sizeof(ROW_RECORD));
      if (Binding == nullptr) {
        continue;
      }
      static_cast<ROW_RECORD *>(Binding->Data)->StringId = Texts[Part];
      Node->Binding = Binding;
      Node->WidgetType = kTypes[Part];
      Node->ValueKind = Texts[Part] != 0 ? 105 : 0;
      Node->Id = kIds[Part];
      Node->PendingUpdate = PENDING_FULL;
      // Part 0 is the row's container and hangs in the page; the other three parts hang below it.
      NodeAppendChild(Part == 0 ? Container : Row, Node);
    }
  }
  mFanRowCount = Fans;
  ApplyStyleTable(Container, gZoStyles);
}

// Rebuilds the whole page: the old one is released, the board's texts go into the string package,
// and only then are the new nodes built. It also resets gZoOpened through the release.
VOID ZoFillSystemInfo(VOID) {
  ReleaseZoModePage();
  CHAR16 *Text = nullptr;
  UINT64 Raw = 0;
  BoardInfoOps.GetSummaryText(0, &Text, &Raw);
  if (Text != nullptr) {
    ZoStoreText(279, Text, nullptr);
  }
  FreeAndNull(&Text);
  BoardInfoOps.GetSummaryText(1, &Text, &Raw);
  if (Text != nullptr) {
    ZoStoreText(280, Text, nullptr);
  }
  FreeAndNull(&Text);
  // Each entry is a prefix string, a summary item and a target string: {281, 2, 282} stores string
  // 281 followed by the text of item 2 under string 282.
  static const UINT16 kPrefixed[][3] = {{281, 2, 282}, {283, 8, 284}};
  for (const auto &Line : kPrefixed) {
    BoardInfoOps.GetSummaryText(Line[1], &Text, &Raw);
    CHAR16 *Prefix = HiiFetchString(HII_HANDLE_ENGINE, Line[0], nullptr);
    if (Text != nullptr) {
      ZoStoreText(Line[2], Prefix, Text);
    }
    FreeAndNull(&Prefix);
    FreeAndNull(&Text);
  }
  for (UINT32 Slot = 0; Slot < BoardInfoOps.DimmCount; Slot++) {
    BoardInfoOps.GetDimmText(Slot, &Text);
    if (Text != nullptr) {
      // Slots take every second string id, so slot 3 is stored under ZO_STR_DIMM_FIRST + 6. The
      // drives below use the same step.
      ZoStoreText((UINT16)(ZO_STR_DIMM_FIRST + 2 * Slot), Text, nullptr);
    }
    FreeAndNull(&Text);
  }
  for (UINT32 Slot = 0; Slot < BoardInfoOps.DriveCount; Slot++) {
    CHAR16 *Drive = nullptr;
    BoardInfoOps.GetDrive(Slot, &Drive);
    if (Drive != nullptr) {
      ZoStoreText((UINT16)(ZO_STR_SATA_FIRST + 2 * Slot), Drive, nullptr);
    }
  }
  SyncMemoryProfileChoice();
  ReadTuningChoice();
  // The popup and the fan rows follow only a successful build, because BuildZoFanRows looks up its
  // container in gZoPage.
  if (!EFI_ERROR(BuildZoModePage())) {
    BuildZoFaqPopup();
    BuildZoFanRows();
  }
}

// Safe to call without a page. The shown and main page pointers are cleared first if they point
// here, so they cannot dangle after the free.
VOID ReleaseZoModePage(VOID) {
  if (gZoPage == nullptr) {
    return;
  }
  if (gShownPage == gZoPage) {
    gShownPage = nullptr;
  }
  if (gMainPage == gZoPage) {
    gMainPage = nullptr;
  }
  // The order counts: the boot list is found through the tree, so its items go while the tree
  // exists. The fan row nodes are linked into the tree but live in their own block, so that block
  // goes after FreeTemplatePage has walked it.
  LayoutNode *List = NodeFindById(gZoPage, ZO_ID_BOOT_LIST);
  FreeZoBootList(List);
  FreeTemplatePage(&mZoTree);
  FreeZoFaqPopup();
  FreeAndNull(&mFanRowNodes);
  mFanRowCount = 0;
  gZoPage = nullptr;
  gZoOpened = 0;
}

// Offset 451 needs at least 452 bytes; a missing or shorter variable means no. Unlike the SATA
// byte, any nonzero value counts.
BOOLEAN ZoOpensAtEntry(VOID) {
  UINT8 *Setup = nullptr;
  UINTN SetupSize = 0;
  return !EFI_ERROR(
             SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &SetupSize)) &&
         SetupSize > SETUP_ZO_MODE_AT_ENTRY && Setup[SETUP_ZO_MODE_AT_ENTRY] != 0;
}

VOID OpenZoModePage(VOID) {
  if (gZoPage == nullptr) {
    return;
  }
  // On a reopening the old items go first, because BuildZoBootPriority returns early while they
  // exist and the list would keep its former order.
  if (gZoOpened) {
    LayoutNode *List = ZoFindNode(ZO_ID_BOOT_LIST);
    FreeZoBootList(List);
  }
  BuildZoBootPriority();
  ZoFillMemoryProfileCombo(FALSE);
  SyncMemoryProfileChoice();
  ReadTuningChoice();
  NodeTreeMarkChanged(gZoPage);
  gZoPage->PendingUpdate = PENDING_FULL;
  // Comes before the steps that write straight into widgets. ZoRefreshFanPreview and the spinner
  // functions skip a widget that is not there, so their changes would be lost without notice.
  ShowPage(gZoPage, nullptr);
  LoadFanCalibration();
  ZoRefreshFanPreview();
  // The fan icons follow the readings from the first frame on, not from the monitor's first
  // round five seconds later: a running fan never shows the stopped icon.
  for (UINT32 Fan = 0; Fan < mFanRowCount; Fan++) {
    ReadMonitorRow(&gZoMonitorRows[Fan]);
  }
  ZoRefreshNode(ZoFindNode(ZO_ID_FAN_ROWS));
  ZoUpdateFanSpinners(TRUE);
  ZoShowTuning();
  gMainPage = gZoPage;
  gReturnBinding = NodeGetBinding(gZoPage);
  gZoOpened = 1;
  ZoRunFrameSpinners(TRUE);
}

VOID ZoRunFrameSpinners(BOOLEAN Run) {
  static const struct {
    UINT32 Id;
    UINT16 Image;
  } kSpinners[] = {{ZO_ID_SPINNER_BOTTOM, ZO_IMAGE_SPINNER_BOTTOM},
                   {ZO_ID_SPINNER_TOP, ZO_IMAGE_SPINNER_TOP}};
  for (const auto &Spinner : kSpinners) {
    auto *Widget = static_cast<CBusySpinner *>((VOID *)NodeControl(ZoFindNode(Spinner.Id)));
    if (Widget == nullptr) {
      continue;
    }
    // The frames come from the package by id: the spinner shows them unturned.
    Widget->fixedImage = Spinner.Image;
    Widget->rotate = 0;
    // Only the bottom spinner gets the callback, because OnZoSpinnerTick advances both images; a
    // second callback would do the work twice per step. Stopping clears it.
    Widget->tickCallback = Run && Spinner.Id == ZO_ID_SPINNER_BOTTOM ? OnZoSpinnerTick : nullptr;
    if (Run) {
      Widget->SetStyle(5);
    }
    Widget->SetRunning(Run ? 1 : 0);
  }
}

// Both allocations are tried before the check, so either one failing releases the other and the
// caller never gets a binding without its record.
NodeBinding *ZoNewBinding(UINT32 Kind, UINTN RecordSize) {
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  VOID *Record = MemAllocZeroed(RecordSize);
  if (Binding == nullptr || Record == nullptr) {
    FreeAndNull(&Binding);
    FreeAndNull(&Record);
    return nullptr;
  }
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  Binding->Kind = Kind;
  Binding->Data = Record;
  return Binding;
}

// Step grows without limit and the remainder picks the frame, so the image ids of each spinner
// must be consecutive from its first. Both spinners get the same frame number and stay in step.
VOID OnZoSpinnerTick(UINT64 Step) {
  UINT16 Frame = (UINT16)(Step % ZO_SPINNER_FRAMES);
  auto *Bottom = static_cast<CBusySpinner *>((VOID *)NodeControl(ZoFindNode(ZO_ID_SPINNER_BOTTOM)));
  auto *Top = static_cast<CBusySpinner *>((VOID *)NodeControl(ZoFindNode(ZO_ID_SPINNER_TOP)));
  if (Bottom != nullptr) {
    Bottom->fixedImage = (UINT16)(ZO_IMAGE_SPINNER_BOTTOM + Frame);
  }
  if (Top != nullptr) {
    Top->fixedImage = (UINT16)(ZO_IMAGE_SPINNER_TOP + Frame);
    if (NodeElement(ZoFindNode(ZO_ID_SPINNER_TOP)) != nullptr) {
      NodeElement(ZoFindNode(ZO_ID_SPINNER_TOP))->Invalidate();
    }
  }
}

VOID ZoUpdateFanSpinners(BOOLEAN Run) {
  for (UINT32 Fan = 0; Fan < mFanRowCount && mFanRowNodes != nullptr; Fan++) {
    LayoutNode *Row = &mFanRowNodes[Fan * ZO_FAN_ROW_NODES];
    const auto *Value = static_cast<const ROW_RECORD *>(Row[3].Binding->Data);
    UINT64 Reading = 0;
    // The node's value string id is the key that leads back to the monitor row and from there to
    // the reading. Without a match Reading stays 0 and the fan shows as stopped.
    for (const ZO_MONITOR_ROW &Monitor : gZoMonitorRows) {
      if (Value != nullptr && Monitor.ValueStringId == Value->StringId &&
          Monitor.SummaryItem >= ZO_FAN_ITEM_FIRST &&
          Monitor.SummaryItem < ZO_FAN_ITEM_FIRST + ZO_FAN_READINGS) {
        Reading = gFanReadings[Monitor.SummaryItem - ZO_FAN_ITEM_FIRST];
      }
    }
    auto *Spinner = static_cast<CBusySpinner *>((VOID *)NodeControl(&Row[1]));
    if (Spinner == nullptr) {
      continue;
    }
    ZO_FAN_SPINNER_LOOK Look = ZoFanSpinnerLook(Reading, Run);
    if (Look.Running) {
      // Image ids left from the stopped state are cleared before the style is set and the spinner
      // runs.
      Spinner->stillImage = 0;
      Spinner->fixedImage = 0;
      Spinner->SetStyle(Look.Style);
      Spinner->SetRunning(1);
    } else {
      Spinner->SetRunning(0);
      Spinner->stillImage = Look.StillImage;
    }
  }
}

// With Run set, a reading of 800 spins in style 1 and 1000 or more in style 0. A reading of 0
// gives the stopped icon whatever Run is; 1200 with Run FALSE stands still with still image 0.
ZO_FAN_SPINNER_LOOK ZoFanSpinnerLook(UINT64 Reading, BOOLEAN Run) {
  if (Reading != 0 && Run) {
    return ZO_FAN_SPINNER_LOOK{TRUE, (UINT8)(Reading < 1000 ? 1 : 0), 0};
  }
  return ZO_FAN_SPINNER_LOOK{FALSE, 0, (UINT16)(Reading == 0 ? ZO_IMAGE_FAN_STOPPED : 0)};
}

VOID ZoModeMonitorTick(NodeBinding *Binding) {
  // The page's one-second tick arrives with the root's binding; the chart's own refresh tick
  // with the chart's. Either is one step of the monitor.
  LayoutNode *Chart = ZoFindNode(ZO_ID_TEMPERATURE_CHART);
  if (Binding != nullptr && Chart != nullptr &&
      (NodeGetBinding(Chart) == Binding || NodeGetBinding(gZoPage) == Binding)) {
    ZoMonitorTick(NodeGetBinding(Chart));
  }
}

// Reads one row per call to spread the work. A full round takes ZO_MONITOR_ROWS + 1 calls: the one
// for the last row also updates the spinners and the temperature, and the extra one only resets
// the index.
VOID ZoMonitorTick(NodeBinding *Binding) {
  (VOID) Binding;
  if (gZoMonitorIndex >= ZO_MONITOR_ROWS) {
    gZoMonitorIndex = 0;
    return;
  }
  ReadMonitorRow(&gZoMonitorRows[gZoMonitorIndex]);
  CHAR16 *Text = nullptr;
  UINT64 Raw = 0;
  ZoRefreshNode(ZoFindNode(ZO_ID_FAN_ROWS));
  ZoRefreshNode(ZoFindNode(ZO_ID_TEMPERATURE_GROUP));
  ZoRefreshNode(ZoFindNode(ZO_ID_VOLTAGE_GROUP));
  // Was is the row just read; the index has already moved on, past the table after the last row.
  UINT8 Was = gZoMonitorIndex++;
  if (Was != ZO_MONITOR_ROWS - 1) {
    return;
  }
  ZoUpdateFanSpinners(TRUE);
  UINT64 Temperature = 0;
  BoardInfoOps.GetSensorValue(4, &Temperature);
  // Drops the oldest sample to free the last place. Source and destination overlap, so this
  // depends on CopyMem handling overlapping buffers, as the UEFI one does.
  CopyMem(&gZoTemperatureHistory[0], &gZoTemperatureHistory[1],
          (ZO_TEMPERATURE_SAMPLES - 1) * sizeof(gZoTemperatureHistory[0]));
  // Samples are 16 bits wide: a reading of 70000 is stored as 65535 instead of wrapping to 4464.
  gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 1] =
      (UINT16)(Temperature > 0xFFFF ? 0xFFFF : Temperature);
  auto *Widget =
      static_cast<CLineChart *>((VOID *)NodeControl(ZoFindNode(ZO_ID_TEMPERATURE_CHART)));
  if (Widget != nullptr && Widget->samples != nullptr) {
    // A chart with fewer places than the history gets the newest samples, taken from its end; a
    // larger one has only its first ZO_TEMPERATURE_SAMPLES places written.
    UINT64 Count =
        Widget->sampleCount < ZO_TEMPERATURE_SAMPLES ? Widget->sampleCount : ZO_TEMPERATURE_SAMPLES;
    CopyMem(Widget->samples, &gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - Count],
            Count * sizeof(UINT16));
    if (NodeElement(ZoFindNode(ZO_ID_TEMPERATURE_CHART)) != nullptr) {
      NodeElement(ZoFindNode(ZO_ID_TEMPERATURE_CHART))->Invalidate();
    }
  }
  BoardInfoOps.GetSummaryText(6, &Text, &Raw);
  if (Text != nullptr) {
    ZoStoreText(ZO_STR_CPU_TEMPERATURE_VALUE, Text, nullptr);
    FreeAndNull(&Text);
  }
  ZoRefreshNode(ZoFindNode(ZO_ID_TEMPERATURE_TEXT));
}
