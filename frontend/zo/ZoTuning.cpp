// The ZO Mode page's memory-module profile combo and its ZO System Tuning profiles.
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/controls/ImageControls.h"
#include "gui/controls/TextControl.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/MemoryProfile.h"

// Keeps two independent selectors of one page in step with the firmware: a combo of memory-module
// profiles and a ring of tuning profiles. The combo's state lives in a record owned by its node
// binding. ZoAttachMemoryProfile must create it first, then ZoFillMemoryProfileCombo refills it
// from the protocol and OnZoMemoryProfile sends the user's pick back. The tuning side shares these
// four globals: ReadTuningChoice loads count and choice, the next and previous handlers move the
// choice and record a request, and ZoShowTuning draws it. A request of 255 means that no step has
// been made yet.
UINT8 gTuningCount = MEMORY_PROFILE_CHOICE_COUNT;
UINT8 gTuningChoice = 0;
UINT8 gTuningRequest = 255;
UINT8 gTuningShown = 255;

namespace {

/// The combo's options by availability code (0 none, 1 profile 1, 2 profile 2, 3 both).
const UINT16 kProfileOptions[4][3] = {
    {ZO_STR_PROFILE_DISABLED},
    {ZO_STR_PROFILE_1, ZO_STR_PROFILE_DISABLED},
    {ZO_STR_PROFILE_2, ZO_STR_PROFILE_DISABLED},
    {ZO_STR_PROFILE_1, ZO_STR_PROFILE_2, ZO_STR_PROFILE_DISABLED},
};
// How many entries of each kProfileOptions row are in use. The last one in use is the disabled
// option in every row, so count - 1 means "disabled" throughout.
const UINT16 kProfileOptionCounts[4] = {1, 2, 2, 3};

/// The profile-name button's colour per tuning profile.
const UINT32 kTuningColours[MEMORY_PROFILE_CHOICE_COUNT] = {0xFF6CE55A, 0xFFFFFFFF, 0xFFFF0037,
                                                            0xFF1CECFE};

MEMORY_PROFILE_PROTOCOL *Profiles(VOID) {
  return static_cast<MEMORY_PROFILE_PROTOCOL *>(gMemoryProfile);
}

// A missing protocol, a missing function or a code above 3 all count as 0. The result can
// therefore index the four-row option tables without another check.
UINT8 Availability(VOID) {
  MEMORY_PROFILE_PROTOCOL *Protocol = Profiles();
  UINT8 Code =
      Protocol != nullptr && Protocol->GetAvailability != nullptr ? Protocol->GetAvailability() : 0;
  return Code <= 3 ? Code : 0;
}

// The cast is unchecked: it relies on ZoAttachMemoryProfile having replaced the binding's data
// with this record type.
ZO_MEMORY_PROFILE_RECORD *ProfileRecord(VOID) {
  NodeBinding *Binding = NodeGetBinding(ZoFindNode(ZO_ID_MEMORY_PROFILE_COMBO));
  return Binding != nullptr ? static_cast<ZO_MEMORY_PROFILE_RECORD *>(Binding->Data) : nullptr;
}

/// The protocol's profile name, read with a bound: the other driver's text need not end inside
/// its field.
VOID StoreProfileName(VOID) {
  MEMORY_PROFILE_PROTOCOL *Protocol = Profiles();
  // One character longer than the field and zeroed, so the copy is terminated even when the field
  // is full.
  CHAR16 Name[MEMORY_PROFILE_NAME_CHARS + 1] = {};
  if (Protocol != nullptr) {
    for (UINTN At = 0; At < MEMORY_PROFILE_NAME_CHARS && Protocol->ProfileName[At] != 0; At++) {
      Name[At] = Protocol->ProfileName[At];
    }
  }
  // Nine characters take in the terminator after the eight letters, so a longer name that merely
  // starts with this word is not matched.
  if (Name[0] == 0 || WideStrNCompare(Name, u"Disabled", 9) == 0) {
    ZoStoreText(ZO_STR_MEMORY_PROFILE_NAME, u"Disabled", nullptr);
  } else {
    ZoStoreText(ZO_STR_MEMORY_PROFILE_NAME, Name, nullptr);
  }
}

/// The record's options for Code, the chosen index and the option it shows.
VOID FillRecord(ZO_MEMORY_PROFILE_RECORD *Record, UINT8 Code, UINT16 Chosen) {
  COMBO_VALUE_RECORD *Combo = &Record->Combo;
  Combo->IdList = kProfileOptions[Code];
  Combo->OptionCount = (UINT8)kProfileOptionCounts[Code];
  // No title: a combo with one shows it in place of the chosen option.
  Combo->TitleId = 0xFFFF;
  // An index past the end falls back to the disabled option: with Code 1 there are two options, so
  // a Chosen of 5 becomes 1.
  Combo->Head.Value = Chosen < Combo->OptionCount ? Chosen : (UINT16)(Combo->OptionCount - 1);
  Record->ShownStringId = Combo->IdList[Combo->Head.Value];
}

/// The stored choice, or the last but one option when none is stored.
UINT16 StoredChoice(UINT8 Code) {
  MEMORY_PROFILE_PROTOCOL *Protocol = Profiles();
  UINT8 Stored = 255;
  if (Protocol == nullptr || Protocol->GetStoredChoice == nullptr ||
      EFI_ERROR(Protocol->GetStoredChoice(&Stored))) {
    // A failed call may have written to Stored, so the "none" mark is set again.
    Stored = 255;
  }
  // 255 selects the last option: for Code 3 that is index 2, the disabled entry. Any other value
  // is passed on as it is, and FillRecord limits it to the list.
  return Stored == 255 ? (UINT16)(kProfileOptionCounts[Code] - 1) : Stored;
}

// Only flags the combo and its text. The update happens when the caller, or a later pass over the
// tree, applies pending changes.
VOID MarkProfileNodes(VOID) {
  LayoutNode *Nodes[] = {ZoFindNode(ZO_ID_MEMORY_PROFILE_COMBO),
                         ZoFindNode(ZO_ID_MEMORY_PROFILE_TEXT)};
  for (LayoutNode *Node : Nodes) {
    if (Node != nullptr) {
      Node->PendingUpdate = PENDING_FULL;
    }
  }
}

} // namespace

EFI_STATUS ZoAttachMemoryProfile(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The new record is allocated before the old data is freed, so running out of memory leaves the
  // binding as it was.
  auto *Record =
      static_cast<ZO_MEMORY_PROFILE_RECORD *>(MemAllocZeroed(sizeof(ZO_MEMORY_PROFILE_RECORD)));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeAndNull(&Binding->Data);
  Record->Combo.Head.Handler = OnZoMemoryProfile;
  Binding->Data = Record;
  Binding->Options = nullptr;
  // The combo lists the record's options.
  Node->EditKind = EDIT_KIND_OPTION_LIST;
  UINT8 Code = Availability();
  // With no profile available the disabled option is the only one, at index 0, and the stored
  // choice is not asked for.
  FillRecord(Record, Code, Code == 0 ? 0 : StoredChoice(Code));
  return EFI_SUCCESS;
}

// Force shows the disabled state whatever is stored. It changes only the display: SelectProfile is
// not called here.
VOID ZoFillMemoryProfileCombo(BOOLEAN Force) {
  ZO_MEMORY_PROFILE_RECORD *Record = ProfileRecord();
  MarkProfileNodes();
  UINT8 Code = Availability();
  if (Force || Code == 0) {
    ZoStoreText(ZO_STR_MEMORY_PROFILE_NAME, u"Disabled", nullptr);
    if (Record != nullptr) {
      FillRecord(Record, Code, (UINT16)(kProfileOptionCounts[Code] - 1));
    }
    return;
  }
  UINT16 Chosen = StoredChoice(Code);
  StoreProfileName();
  if (Record != nullptr) {
    FillRecord(Record, Code, Chosen);
  }
}

VOID OnZoMemoryProfile(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  gReturnBinding = Binding;
  ZO_MEMORY_PROFILE_RECORD *Record = ProfileRecord();
  if (Record == nullptr || Record->Combo.OptionCount == 0) {
    return;
  }
  COMBO_VALUE_RECORD *Combo = &Record->Combo;
  // The value is limited before it is used as an index into IdList and passed to the protocol.
  if (Combo->Head.Value >= Combo->OptionCount) {
    Combo->Head.Value = (UINT16)(Combo->OptionCount - 1);
  }
  MEMORY_PROFILE_PROTOCOL *Protocol = Profiles();
  if (Protocol != nullptr && Protocol->SelectProfile != nullptr) {
    // The protocol receives the position in the list, not a profile number: with availability code
    // 2, profile 2 is sent as 0. The call comes before StoreProfileName, so the name is read after
    // the selection.
    Protocol->SelectProfile((UINT8)Combo->Head.Value);
  }
  if (Combo->Head.Value == Combo->OptionCount - 1) {
    ZoStoreText(ZO_STR_MEMORY_PROFILE_NAME, u"Disabled", nullptr);
  } else {
    StoreProfileName();
  }
  Record->ShownStringId = Combo->IdList[Combo->Head.Value];
  MarkProfileNodes();
  if (gMainPage != nullptr) {
    NodeTreeMarkChanged(gMainPage);
    NodeTreeApplyPending(gMainPage);
  }
}

UINT8 ReadTuningChoice(VOID) {
  UINT8 Choice = 0;
  UINT8 Count = 0;
  if (BoardInfoOps.GetMemoryProfileChoice == nullptr ||
      EFI_ERROR(BoardInfoOps.GetMemoryProfileChoice(&Choice, &Count)) || Count < 2 ||
      Count > MEMORY_PROFILE_CHOICE_COUNT) {
    // Without a readable choice the page still cycles over its three profiles.
    Choice = 0;
    Count = MEMORY_PROFILE_CHOICE_COUNT;
  }
  gTuningCount = Count;
  // Count is at least 2 here, which also keeps the handlers' gTuningCount - 2 from going below
  // zero.
  gTuningChoice = Choice < Count ? Choice : (UINT8)(Count - 1);
  return gTuningChoice;
}

// When TRUE, the step handlers skip choice 0. If the board type cannot be read, the processor
// check alone decides.
BOOLEAN ZoTuningRestricted(VOID) {
  UINT8 Type = 0;
  UINT8 Flag = 0;
  if (!EFI_ERROR(PlatformReadBoardType(&Type, &Flag)) && Type >= 3 && Type <= 5) {
    return TRUE;
  }
  return IsCpuFamily17Model8();
}

VOID OnZoTuningNext(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // The ring leaves out the last index: with a count of 4 the steps go 0, 1, 2, 0. Index 3 can
  // only come from ReadTuningChoice, and a step from there leads to 0.
  gTuningChoice = gTuningChoice < gTuningCount - 2 ? (UINT8)(gTuningChoice + 1) : 0;
  if (gTuningChoice == 0 && ZoTuningRestricted()) {
    gTuningChoice = 1;
  }
  gTuningRequest = gTuningChoice;
  ZoShowTuning();
}

VOID OnZoTuningIcon(NodeBinding *Binding, VOID *Data) {
  OnZoTuningNext(Binding, Data);
}

VOID OnZoTuningPrev(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  if (gTuningChoice != 0) {
    // Taken before the decrement, because a restricted system has to jump from 1 to 2 instead of
    // landing on 0.
    BOOLEAN WasOne = gTuningChoice == 1;
    gTuningChoice--;
    if (WasOne && ZoTuningRestricted()) {
      gTuningChoice = 2;
    }
  } else {
    gTuningChoice = (UINT8)(gTuningCount - 2);
  }
  gTuningRequest = gTuningChoice;
  ZoShowTuning();
}

namespace {

VOID ShowTuningName(UINT8 Choice) {
  LayoutNode *Name = ZoFindNode(ZO_ID_TUNING_NAME);
  NodeBinding *Binding = NodeGetBinding(Name);
  if (Binding == nullptr || Binding->Data == nullptr) {
    return;
  }
  UINT8 Index = Choice < MEMORY_PROFILE_CHOICE_COUNT ? Choice : 0;
  // The name strings must have consecutive ids in the order of the choices.
  static_cast<ROW_RECORD *>(Binding->Data)->StringId = (UINT16)(ZO_STR_TUNING_FIRST_NAME + Index);
  CControl *Button = NodeControl(Name);
  if (Button != nullptr) {
    // The four text colours are set alike, so the button keeps the profile's colour whichever of
    // them it uses.
    for (UINT32 Look = 0; Look < 4; Look++) {
      Button->textColours[Look] = kTuningColours[Index];
    }
    Button->UpdateStateVisuals();
  }
  Name->PendingUpdate = PENDING_FULL;
  NodeTreeApplyPending(Name);
}

// The node with this Id must hold a CAnimatedImage, since the cast is unchecked. Image ids run
// consecutively from Base, so Choice is simply added.
VOID ShowTuningImage(UINT32 Id, UINT16 Base, UINT8 Choice, BOOLEAN Animate) {
  LayoutNode *Node = ZoFindNode(Id);
  auto *Image = static_cast<CAnimatedImage *>((VOID *)NodeControl(Node));
  if (Image == nullptr) {
    return;
  }
  Image->SetImageId((UINT16)(Base + Choice));
  if (Animate) {
    Image->Start(0);
  }
  if (NodeElement(Node) != nullptr) {
    NodeElement(Node)->Invalidate();
  }
}

} // namespace

VOID ZoShowTuning(VOID) {
  // Before the first step the stored choice is drawn without animation. Once a handler sets
  // gTuningRequest, later calls take the animated path below.
  if (gTuningRequest == 255) {
    UINT8 Choice = gTuningChoice < gTuningCount ? gTuningChoice : (UINT8)(gTuningCount - 1);
    ShowTuningName(Choice);
    auto *First =
        static_cast<CAnimatedImage *>((VOID *)NodeControl(ZoFindNode(ZO_ID_TUNING_FIRST_IMAGE)));
    if (First != nullptr) {
      First->grow = 1;
    }
    ShowTuningImage(ZO_ID_TUNING_FIRST_IMAGE, ZO_IMAGE_TUNING_FIRST, Choice, FALSE);
    ShowTuningImage(ZO_ID_TUNING_SECOND_IMAGE, ZO_IMAGE_TUNING_SECOND, Choice, FALSE);
    gTuningShown = Choice;
    return;
  }
  // A step can end where it began: with a count of 2, unrestricted, choice 0 stays 0. The
  // animation is not restarted then.
  if (gTuningChoice == gTuningShown) {
    return;
  }
  ShowTuningName(gTuningChoice);
  ShowTuningImage(ZO_ID_TUNING_FIRST_IMAGE, ZO_IMAGE_TUNING_FIRST, gTuningChoice, TRUE);
  ShowTuningImage(ZO_ID_TUNING_SECOND_IMAGE, ZO_IMAGE_TUNING_SECOND, gTuningChoice, TRUE);
  gTuningShown = gTuningChoice;
}
