// The hardware-monitor side panel, the frame's buttons and the formatted
// HII strings that template rows show.
#include <stdarg.h>

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/dialog/Commands.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/pinboard/Pinboard.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/save/SaveResetPage.h"
#include "gui/app/Application.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

// Builds the monitor panel's rows as a tree of nodes that hold string ids, then keeps them current
// by rewriting the strings behind those ids. Each tick handles one reading, and the panel is
// redrawn as a whole between two rounds; the index below carries the position from tick to tick.
// The same formatted-string routine serves other callers that name a package list. The rest builds
// the FAQ popup from a template with movable ids and answers the frame's buttons, several of which
// read null Data as a press and non-null Data as a pointer to a hover state byte.
UINT64 gHwMonitorReadingIndex = 0;

namespace {

/// Node ids of the panel's rows.
enum : UINT32 {
  ID_GROUP_TITLE_ROW = 30756,
  ID_GROUP_TITLE = 30759,
  ID_ROW = 30760,
  ID_ROW_ODD_LAST = 30761,
  ID_LABEL = 30762,
  ID_LABEL_ODD_LAST = 30763,
  ID_VALUE = 30764,
  ID_VALUE_ODD_LAST = 30765,
  ID_GROUP_SEPARATOR = 30766,
};

/// One reading: its label and value strings.
struct MONITOR_ROW {
  UINT16 Label;
  UINT16 Value;
};

// A titled block of rows. Rows points at a static table that the group does not own, and Count
// must match its length.
struct MONITOR_GROUP {
  UINT16 Title;
  const MONITOR_ROW *Rows;
  UINT32 Count;
};

// These tables give the display order. kReadings has its own order: the ratio is shown above the
// core voltage here but refreshed after it.
const MONITOR_ROW kCpuRows[] = {
    {STR_FE_HWM_CPU_FREQUENCY, STR_FE_HWM_CPU_FREQUENCY_VALUE},
    {STR_FE_HWM_CPU_TEMPERATURE, STR_FE_HWM_CPU_TEMPERATURE_VALUE},
    {STR_FE_HWM_APU_FREQUENCY, STR_FE_HWM_APU_FREQUENCY_VALUE},
    {STR_FE_HWM_CPU_RATIO, STR_FE_HWM_CPU_RATIO_VALUE},
    {STR_FE_HWM_CORE_VOLTAGE, STR_FE_HWM_CORE_VOLTAGE_VALUE},
};
const MONITOR_ROW kMemoryRows[] = {
    {STR_FE_HWM_MEMORY_FREQUENCY, STR_FE_HWM_MEMORY_FREQUENCY_VALUE},
    {STR_FE_HWM_MEMORY_VOLTAGE, STR_FE_HWM_MEMORY_VOLTAGE_VALUE},
    {STR_FE_HWM_MEMORY_CAPACITY, STR_FE_HWM_MEMORY_CAPACITY_VALUE},
};
const MONITOR_ROW kVoltageRows[] = {
    {STR_FE_HWM_12V, STR_FE_HWM_12V_VALUE},
    {STR_FE_HWM_5V, STR_FE_HWM_5V_VALUE},
    {STR_FE_HWM_3V3, STR_FE_HWM_3V3_VALUE},
};

// The counts follow the tables by sizeof. A row added to a table also needs an entry in kReadings,
// or the tick will not refresh its value.
const MONITOR_GROUP kMonitorGroups[] = {
    {STR_FE_HWM_CPU, kCpuRows, sizeof(kCpuRows) / sizeof(kCpuRows[0])},
    {STR_FE_HWM_MEMORY, kMemoryRows, sizeof(kMemoryRows) / sizeof(kMemoryRows[0])},
    {STR_FE_HWM_VOLTAGE, kVoltageRows, sizeof(kVoltageRows) / sizeof(kVoltageRows[0])},
};

/// The panel's update order: one summary item per tick into its value string.
struct MONITOR_READING {
  UINT8 SummaryItem;
  UINT16 ValueString;
};

const MONITOR_READING kReadings[] = {
    {2, STR_FE_HWM_CPU_FREQUENCY_VALUE},
    {6, STR_FE_HWM_CPU_TEMPERATURE_VALUE},
    {3, STR_FE_HWM_APU_FREQUENCY_VALUE},
    {5, STR_FE_HWM_CORE_VOLTAGE_VALUE},
    {4, STR_FE_HWM_CPU_RATIO_VALUE},
    {9, STR_FE_HWM_MEMORY_FREQUENCY_VALUE},
    {10, STR_FE_HWM_MEMORY_VOLTAGE_VALUE},
    {12, STR_FE_HWM_MEMORY_CAPACITY_VALUE},
    {15, STR_FE_HWM_12V_VALUE},
    {14, STR_FE_HWM_5V_VALUE},
    {13, STR_FE_HWM_3V3_VALUE},
};
// One past the last reading, 11 with the table above. The index reaching it means a round is
// complete and the panel is due for a redraw.
constexpr UINT64 kRefreshIndex = sizeof(kReadings) / sizeof(kReadings[0]);

/// A text node showing StringId of the driver's package list; NULL without pool.
LayoutNode *NewTextNode(UINT32 WidgetType, UINT32 Id, UINT16 StringId) {
  auto *Node = static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode)));
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  auto *Record = static_cast<ROW_RECORD *>(MemAllocZeroed(sizeof(ROW_RECORD)));
  // All three blocks are requested before the test, so one failure releases whichever of the
  // others were obtained.
  if (Node == nullptr || Binding == nullptr || Record == nullptr) {
    FreeAndNull(&Node);
    FreeAndNull(&Binding);
    FreeAndNull(&Record);
    return nullptr;
  }
  Record->StringId = StringId;
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  // Rows and separators pass string id 0 and get Kind 0, which marks them as carrying no text.
  Binding->Kind = StringId != 0 ? 0x10013 : 0;
  Binding->Data = Record;
  Node->Binding = Binding;
  Node->WidgetType = WidgetType;
  Node->Id = Id;
  Node->PendingUpdate = PENDING_FULL;
  if (WidgetType == WIDGET_TEXT) {
    Node->ValueKind = VALUE_KIND_TEXT;
  }
  return Node;
}

// Accepts the result of a failed allocation as Child, so callers can chain creation and linking in
// one condition. After TRUE the child belongs to Parent's tree.
BOOLEAN Append(LayoutNode *Parent, LayoutNode *Child) {
  if (Child == nullptr) {
    return FALSE;
  }
  NodeAppendChild(Parent, Child);
  return TRUE;
}

// Adds a title row, then one row per reading with a label and a value. On failure the nodes
// already linked stay under Rows, and the caller stops adding groups.
BOOLEAN AddMonitorGroup(LayoutNode *Rows, const MONITOR_GROUP *Group) {
  LayoutNode *TitleRow = NewTextNode(WIDGET_PACKING_CONTAINER, ID_GROUP_TITLE_ROW, 0);
  if (!Append(Rows, TitleRow) ||
      !Append(TitleRow, NewTextNode(WIDGET_TEXT, ID_GROUP_TITLE, Group->Title))) {
    return FALSE;
  }
  BOOLEAN Odd = (Group->Count % 2) != 0;
  for (UINT32 Index = 0; Index < Group->Count; Index++) {
    // A group with an odd count gives its last row separate ids, so styles can treat it
    // differently. With the five CPU rows that is index 4; a group of four would have none.
    BOOLEAN OddLast = Odd && Index + 1 == Group->Count;
    LayoutNode *Row = NewTextNode(WIDGET_PACKING_CONTAINER, OddLast ? ID_ROW_ODD_LAST : ID_ROW, 0);
    if (!Append(Rows, Row)) {
      return FALSE;
    }
    LayoutNode *Label =
        NewTextNode(WIDGET_TEXT, OddLast ? ID_LABEL_ODD_LAST : ID_LABEL, Group->Rows[Index].Label);
    LayoutNode *Value =
        NewTextNode(WIDGET_TEXT, OddLast ? ID_VALUE_ODD_LAST : ID_VALUE, Group->Rows[Index].Value);
    if (!Append(Row, Label) || !Append(Row, Value)) {
      // If the label could not be made, the condition stops before Value is linked, so no tree
      // owns Value and it has to be released here.
      FreeEngineNodeTree(Value);
      return FALSE;
    }
    Label->EditKind = EDIT_KIND_TEXT_LIMITS;
    Value->EditKind = EDIT_KIND_TEXT_LIMITS;
  }
  return TRUE;
}

TEMPLATE_PAGE mFaqPopup = {};

// Each parent stands before its children: 28719 holds 28720 and 28721, and 28721 holds 28722 and
// 28723. BuildFaqPopup subtracts the first row's ids, 28719 and 30774, so those constants must
// change together with this table.
const NodeTemplate kFaqRows[] = {
    {nullptr, 0, 0, 2010, 0, 28719, 30774},
    {nullptr, 0, 0, 1005, 28719, 28720, 30775},
    {nullptr, 0, 0, 2001, 28719, 28721, 30776},
    {nullptr, 0, 0, 1005, 28721, 28722, 30777},
    {nullptr, STR_FE_FAQ_MORE_ANSWERS, 105, 1001, 28721, 28723, 30778},
};

#define FAQ_ROW_COUNT (sizeof(kFaqRows) / sizeof(kFaqRows[0]))

/// The local id of the popup being built in place of 28719 (its rows keep their order).
UINT32 mFaqLocalBase = 28719;

// Sees rows whose ids are already moved, hence the comparison with mFaqLocalBase. The fourth row
// is tested first because it has no string id and would otherwise get 0.
UINT32 FaqKindOf(const NodeTemplate *Row) {
  return Row->LocalId == mFaqLocalBase + 3 ? 0x10015 : Row->StringId != 0 ? 0x10013 : 0;
}

} // namespace

// Hands out the static table with its original ids. The caller must not free it, and Count must
// not be null.
const NodeTemplate *AdvancedFaqTemplate(UINT32 *Count) {
  *Count = sizeof(kFaqRows) / sizeof(kFaqRows[0]);
  return kFaqRows;
}

VOID BuildHwMonitorPanel(VOID) {
  LayoutNode *Rows = NodeFindById(gAdvancedPage, ADVANCED_ID_MONITOR_ROWS);
  if (Rows == nullptr) {
    return;
  }
  BOOLEAN Built = TRUE;
  for (UINTN Group = 0; Built && Group < sizeof(kMonitorGroups) / sizeof(kMonitorGroups[0]);
       Group++) {
    if (kMonitorGroups[Group].Count == 0) {
      continue;
    }
    // Groups with rows on both sides get a separator between them.
    if (Group > 0) {
      Built = Append(Rows, NewTextNode(WIDGET_IMAGE_BOX, ID_GROUP_SEPARATOR, 0));
    }
    // Built is tested again because the separator may just have failed.
    Built = Built && AddMonitorGroup(Rows, &kMonitorGroups[Group]);
  }
  // Styles go on after the rows exist, and also when an allocation cut the building short.
  ApplyStyleTable(NodeFindById(gAdvancedPage, ADVANCED_ID_MONITOR), gAdvancedFrameStyles);
}

VOID UpdateHwMonitorPanel(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  POINTER_FILTER *Filter = CApplication::GetInstance()->pointerDevice;
  // While the pointer device reports busy the tick does nothing, and the index stays put, so the
  // same reading is taken up next time.
  if (Filter != nullptr && Filter->Device != nullptr && Filter->Device->IsBusy != nullptr &&
      Filter->Device->IsBusy(Filter)) {
    return;
  }
  // This must come before the table lookup, since index 11 is outside kReadings. The same call
  // redraws, returns to 0 and goes on to refresh reading 0.
  if (gHwMonitorReadingIndex == kRefreshIndex) {
    LayoutNode *Panel = NodeFindById(gAdvancedPage, ADVANCED_ID_MONITOR);
    if (Panel != nullptr) {
      NodeTreeMarkChanged(Panel);
      Panel->PendingUpdate = PENDING_FULL;
      NodeTreeApplyPending(Panel);
    }
    gHwMonitorReadingIndex = 0;
  }
  const MONITOR_READING *Reading = &kReadings[gHwMonitorReadingIndex];
  CHAR16 *Text = nullptr;
  BoardInfoGetSummaryText(Reading->SummaryItem, &Text, nullptr);
  if (Text != nullptr) {
    // The text goes in as an argument, not as the format, so a percent sign in it is kept
    // literally. Without a text the old string stays and the index still moves on.
    SetHiiStringFormatted(HII_HANDLE_ENGINE, Reading->ValueString, u"%s", Text);
    FreeAndNull(&Text);
  }
  gHwMonitorReadingIndex++;
}

VOID AdvancedMonitorTick(VOID) {
  UpdateHwMonitorPanel(nullptr, nullptr);
}

// Formats once and stores the same text under StringId for each language of the package list, so
// the value shows whatever language is active.
EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE PackageList, UINT16 StringId, const CHAR16 *Format,
                                 ...) {
  CHAR16 Text[2048];
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Text, sizeof(Text) / sizeof(Text[0]), Format, Args);
  va_end(Args);
  // Guarantees a terminator even if the output filled the buffer, which leaves room for 2047
  // characters.
  Text[sizeof(Text) / sizeof(Text[0]) - 1] = 0;
  HiiLocateProtocols();
  if (gHiiString == nullptr) {
    return EFI_NOT_FOUND;
  }
  // HII_HANDLE_ENGINE is a marker, and the protocol needs the real handle in its place.
  EFI_HII_HANDLE Handle = PackageList == HII_HANDLE_ENGINE ? gEngineHiiHandle : PackageList;
  UINTN Size = 0;
  // Asking with size 0 is expected to fail with EFI_BUFFER_TOO_SMALL and report the needed size;
  // another status ends the call.
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, Handle, nullptr, &Size);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  auto *Languages = static_cast<CHAR8 *>(MemAllocZeroed(Size + 1));
  if (Languages == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiString->GetLanguages(gHiiString, Handle, Languages, &Size);
  // Each language of the ';'-separated list in turn; the first failure ends the walk.
  for (CHAR8 *Language = Languages; !EFI_ERROR(Status) && *Language != 0;) {
    CHAR8 *End = Language;
    while (*End != 0 && *End != ';') {
      End++;
    }
    // The list is cut in place. For "en-US;fr-FR" the semicolon becomes 0, SetString gets "en-US",
    // the semicolon is put back and the walk resumes at "fr-FR". At the last entry Saved is 0, so
    // Language stops on the terminator and the loop ends.
    CHAR8 Saved = *End;
    *End = 0;
    Status = gHiiString->SetString(gHiiString, Handle, StringId, Language, Text, nullptr);
    *End = Saved;
    Language = Saved != 0 ? End + 1 : End;
  }
  FreeAndNull(&Languages);
  return Status;
}

// Builds a copy of the FAQ rows under other ids. With LocalBase 100 and KeyBase 200, row 28722
// under 28721 with id 30777 becomes 103 under 102 with id 203.
EFI_STATUS BuildFaqPopup(UINT32 LocalBase, UINT32 KeyBase, const StyleEntry *Styles,
                         TEMPLATE_PAGE *Page) {
  if (Page == nullptr || Styles == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NodeTemplate Rows[FAQ_ROW_COUNT];
  for (UINTN Index = 0; Index < FAQ_ROW_COUNT; Index++) {
    Rows[Index] = kFaqRows[Index];
    Rows[Index].LocalId = kFaqRows[Index].LocalId - 28719 + LocalBase;
    // Parent 0 means the root and must stay 0, not be moved with the others.
    Rows[Index].ParentLocalId =
        kFaqRows[Index].ParentLocalId != 0 ? kFaqRows[Index].ParentLocalId - 28719 + LocalBase : 0;
    Rows[Index].Id = kFaqRows[Index].Id - 30774 + KeyBase;
  }
  const PAGE_BUILD_RULES Rules = {PAGE_RECORD_ROW, 0, FaqKindOf, Styles};
  // FaqKindOf receives just the row, so the base reaches it through this variable, set before the
  // build and put back afterwards.
  mFaqLocalBase = LocalBase;
  EFI_STATUS Status = BuildTemplatePage(Rows, FAQ_ROW_COUNT, &Rules, Page);
  mFaqLocalBase = 28719;
  return Status;
}

// A Root that is already set keeps the popup from being built twice.
VOID BuildAdvancedFaqPopup(VOID) {
  if (mFaqPopup.Root == nullptr) {
    BuildFaqPopup(28719, 30774, gAdvancedFaqStyles, &mFaqPopup);
  }
}

VOID FreeAdvancedFaqPopup(VOID) {
  FreeTemplatePage(&mFaqPopup);
}

// Passes TRUE for AlwaysShow, so near a screen edge the tip moves to a fixed distance from the
// right edge instead of being left unplaced.
VOID OnHotKeysButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  if (Data != nullptr) {
    ShowHoverTip(STR_FE_HOT_KEYS_TIP, HOVER_TIP_WIDTH, TRUE, *static_cast<const UINT8 *>(Data));
    return;
  }
  OnF1Key(nullptr, nullptr, nullptr);
}

VOID OnAdvancedFaqButton(NodeBinding *Binding, VOID *Data) {
  ShowFaqPopup(mFaqPopup.Root, gAdvancedPage, Binding, Data);
}

// Widgets are created on first use, for a hover as well as a press. A hover merely changes the
// stacking: state 0 raises the popup, other values send it back.
VOID ShowFaqPopup(LayoutNode *Root, LayoutNode *Page, NodeBinding *Binding, VOID *Data) {
  if (Root == nullptr) {
    return;
  }
  if (Root->Widget == nullptr) {
    NodeTreeCreateWidgets(Root);
    NodeTreeBind(Root, NODE_BIND_PASS_BIND);
    NodeTreeMarkChanged(Root);
    NodeTreeApplyPending(Root);
  }
  CElement *Element = NodeElement(Root);
  if (Data != nullptr) {
    if (Element != nullptr) {
      if (*static_cast<const UINT8 *>(Data) == 0) {
        Element->BringToFront();
      } else {
        Element->SendToBack();
      }
    }
    return;
  }
  ShowPage(Root, nullptr);
  // Page is shown after the popup, so the popup is raised last to end up in front.
  ShowPage(Page, Binding);
  if (Element != nullptr) {
    Element->BringToFront();
  }
}

VOID OnLastModifiedButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  OpenLastModifiedPage();
}

VOID OnZoModeButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  OnF7Key(nullptr, nullptr, nullptr);
}

// The tip passes FALSE for AlwaysShow, so it is not placed where it does not fit.
VOID OnMyPinHover(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  if (Data != nullptr) {
    ShowHoverTip(STR_FE_MY_PIN_TIP, HOVER_TIP_WIDTH, FALSE, *static_cast<const UINT8 *>(Data));
    return;
  }
  OpenMyPinboard();
}

// A press hands the row's Binding on to the page it opens; a hover does not use it.
VOID OnRFanRow(NodeBinding *Binding, VOID *Data) {
  if (Data != nullptr) {
    ShowHoverTip(STR_FE_RFAN_TIP, HOVER_TIP_WIDTH, FALSE, *static_cast<const UINT8 *>(Data));
    return;
  }
  OpenRFanPage(Binding, nullptr);
}
