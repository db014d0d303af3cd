// The pins in memory and in the variables MyPin and CheckPinDelAll, and the
// board's default pins.
#include "frontend/pinboard/Pinboard.h"

#include "boot/post/BootFlow.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/save/EventLog.h"
#include "platform/Memory.h"

EFI_GUID gMyPinVariableGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

// While gPinList is set, slots 0 to gPinCount - 1 hold pins, gPinCount stays within gPinCapacity
// and the slots behind the pins are zero. FreePinRecords puts this whole group of variables back
// to the values given here.
MY_PIN_RECORD *gPinList = nullptr;
UINT32 gPinCount = 0;
UINT32 gPinCapacity = 0;
UINT8 gPinListState = PIN_LIST_NOT_LOOKED;
UINT8 gPinsChanged = 0;
UINT8 gPinForceDefaults = 0;
UINT8 gTreeExpanded = 0;

namespace {

constexpr CHAR16 kMyPinName[] = u"MyPin";
constexpr CHAR16 kCheckPinDelAllName[] = u"CheckPinDelAll";
constexpr UINT32 kMyPinAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Without the runtime bit, CheckPinDelAll can't be read once boot services have ended, unlike
// MyPin.
constexpr UINT32 kCheckPinDelAllAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

/// A default pin: the prompt of a question of the platform's forms and its form.
struct DEFAULT_PIN {
  UINT16 PromptId;
  UINT16 FormId;
};

// The zero row ends the table, so new rows belong before it. Ids are compared literally: a row
// whose numbers no longer match the platform's forms is passed over silently.
const DEFAULT_PIN kDefaultPins[] = {
    {2006, 10009}, {2052, 10009}, {1862, 10009}, {1866, 10009}, {1865, 10009}, {1869, 10009},
    {1872, 10009}, {1969, 10009}, {195, 10037},  {527, 10010},  {3027, 10010}, {38, 10015},
    {2463, 10015}, {36, 10089},   {1795, 10089}, {1240, 10015}, {0, 0},
};

/// Pages whose questions the defaults never name.
BOOLEAN SkippedForDefaults(const PAGE_INFO *Page) {
  return Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED ||
         (IsStartPageForm(Page) && gSetupStartPage == 0) || Page->FormId == FORM_ID_NEVER_SHOWN ||
         Page->FormId == FORM_ID_MAIN_MENU || Page->ControlCount == 0;
}

// The form id comes first here, while the table rows hold the prompt id first: IsDefaultPin(10037,
// 195) finds the row {195, 10037}.
BOOLEAN IsDefaultPin(UINT16 FormId, UINT16 PromptId) {
  for (const DEFAULT_PIN &Row : kDefaultPins) {
    if (Row.PromptId == 0 || Row.FormId == 0) {
      break;
    }
    if (Row.FormId == FormId && Row.PromptId == PromptId) {
      return TRUE;
    }
  }
  return FALSE;
}

/// An empty list with room for MY_PIN_SPARE_RECORDS records.
BOOLEAN CreateEmptyList(VOID) {
  // The old pointer is overwritten without being freed, so callers must make sure that gPinList is
  // null first.
  gPinList =
      static_cast<MY_PIN_RECORD *>(MemAllocZeroed(MY_PIN_SPARE_RECORDS * sizeof(MY_PIN_RECORD)));
  gPinCount = 0;
  gPinCapacity = gPinList != nullptr ? MY_PIN_SPARE_RECORDS : 0;
  return gPinList != nullptr;
}

/// The first look at MyPin decides whether the user's list or the defaults win.
VOID DecideListState(VOID) {
  // A probe with size 0 reads no data: an existing variable answers EFI_BUFFER_TOO_SMALL. Every
  // other status, not only "not found", counts as no stored list.
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(kMyPinName), &gMyPinVariableGuid,
                                       nullptr, &Size, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    gPinListState = PIN_LIST_STORED;
    return;
  }
  gPinListState = PIN_LIST_CREATED_EMPTY;
  if (gPinList == nullptr) {
    (VOID) CreateEmptyList();
  }
}

/// Adds the default pins of one page's questions; FALSE once the user's list won.
BOOLEAN AddPageDefaults(PAGE_INFO *Page) {
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    if (Control == nullptr || IfrGetConditionValue(Control, nullptr) == 0xFFFF) {
      continue;
    }
    // Tested again for each control because the state may have been decided on an earlier page or
    // in an earlier rebuild. FALSE also ends the walk over the pages in RebuildMyPinList.
    if (gPinListState == PIN_LIST_STORED && gPinForceDefaults == 0) {
      return FALSE;
    }
    // The variable is probed once, at the first usable control, and the result holds until
    // FreePinRecords. In the stored case no list is created, so a forced rebuild needs
    // LoadPinRecords to have run; otherwise each append returns EFI_NOT_READY.
    if (gPinListState == PIN_LIST_NOT_LOOKED) {
      DecideListState();
      if (gPinListState == PIN_LIST_STORED && gPinForceDefaults == 0) {
        return FALSE;
      }
    }
    const auto *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
    if (Opcode == nullptr || !IsDefaultPin(Page->FormId, IfrGetPromptId(Opcode))) {
      continue;
    }
    // The append status is dropped on purpose: a default that is already pinned is refused as a
    // duplicate, so repeating the rebuild adds nothing twice.
    MY_PIN_RECORD Record = {0, 0, Page->FormId};
    PinKeysOf(Control, &Record.KeyA, &Record.KeyB);
    (VOID) AppendPinRecord(&Record);
  }
  return TRUE;
}

} // namespace

// A null control gives the keys 0 and 0, which lets FindPinnedControl call this before its own
// null check.
VOID PinKeysOf(IN CONST CONTROL_INFO *Control, OUT UINT16 *KeyA, OUT UINT16 *KeyB) {
  *KeyA = Control != nullptr ? Control->QuestionId : 0;
  *KeyB = Control != nullptr ? Control->PromptStringId : 0;
}

// PageIndex is a field of the record and need not equal its position in the table, hence the
// search.
PAGE_INFO *PinPageOfIndex(IN UINT16 PageIndex) {
  for (UINT32 Entry = 0; Entry < PageTableGetCount(); Entry++) {
    PAGE_INFO *Page = PageTableGetRecord(Entry);
    if (Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HANDLE_REMOVED &&
        Page->PageIndex == PageIndex) {
      return Page;
    }
  }
  return nullptr;
}

CONTROL_INFO *FindPinnedControl(IN CONST MY_PIN_RECORD *Record) {
  PAGE_INFO *Page = nullptr;
  if (Record == nullptr || EFI_ERROR(FindPageByFormId(Record->FormId, &Page))) {
    return nullptr;
  }
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    UINT16 KeyA = 0;
    UINT16 KeyB = 0;
    PinKeysOf(Control, &KeyA, &KeyB);
    // The null check matters for a record with both keys 0, which would otherwise match a missing
    // control.
    if (Control != nullptr && KeyA == Record->KeyA && KeyB == Record->KeyB) {
      return Control;
    }
  }
  return nullptr;
}

EFI_STATUS LoadPinRecords(VOID) {
  if (gPinList != nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  VOID *Stored = VarReadAlloc(kMyPinName, &gMyPinVariableGuid, nullptr, &Size);
  // A tail shorter than a record is no pin: the whole records before it stay.
  UINTN Records = Stored != nullptr ? Size / sizeof(MY_PIN_RECORD) : 0;
  // With 20 stored bytes, 20 / 6 gives 3 records and a capacity of 103; the 2 bytes left over are
  // not copied.
  UINTN Capacity = Records + MY_PIN_SPARE_RECORDS;
  // Count and capacity are kept as UINT32, so a larger total is treated like a failed allocation
  // instead of being cut short by the casts below.
  gPinList = Capacity <= 0xFFFFFFFFu
                 ? static_cast<MY_PIN_RECORD *>(MemAllocZeroed(Capacity * sizeof(MY_PIN_RECORD)))
                 : nullptr;
  if (gPinList == nullptr) {
    FreeAndNull(&Stored);
    gPinCount = 0;
    gPinCapacity = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  if (Records != 0) {
    CopyMem(gPinList, Stored, Records * sizeof(MY_PIN_RECORD));
  }
  FreeAndNull(&Stored);
  gPinCount = (UINT32)Records;
  gPinCapacity = (UINT32)Capacity;
  // Loading counts as a change, so that OnMyPinTab builds its rows from the loaded pins on its
  // next call.
  gPinsChanged = 1;
  return EFI_SUCCESS;
}

VOID FreePinRecords(VOID) {
  FreeAndNull(&gPinList);
  gPinCount = 0;
  gPinCapacity = 0;
  gPinListState = PIN_LIST_NOT_LOOKED;
  gPinsChanged = 0;
  gPinForceDefaults = 0;
  gTreeExpanded = 0;
}

EFI_STATUS AppendPinRecord(IN CONST MY_PIN_RECORD *Record) {
  if (gPinList == nullptr) {
    return EFI_NOT_READY;
  }
  // All three fields must match for a duplicate; the same keys under another form id make a
  // separate pin.
  for (UINT32 Index = 0; Index < gPinCount; Index++) {
    const MY_PIN_RECORD &Pin = gPinList[Index];
    if (Pin.KeyA == Record->KeyA && Pin.KeyB == Record->KeyB && Pin.FormId == Record->FormId) {
      return EFI_ALREADY_STARTED;
    }
  }
  if (gPinCount >= gPinCapacity) {
    // A full list grows: the record is never written past the buffer.
    UINT32 Capacity = gPinCapacity + MY_PIN_SPARE_RECORDS;
    // The larger buffer is filled before the old one is freed, so a failed allocation leaves the
    // list intact. A list of 100 grows to 200. Pointers into gPinList taken before the call are
    // stale after a growth.
    auto *Grown =
        static_cast<MY_PIN_RECORD *>(MemAllocZeroed((UINTN)Capacity * sizeof(MY_PIN_RECORD)));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Grown, gPinList, (UINTN)gPinCount * sizeof(MY_PIN_RECORD));
    FreeAndNull(&gPinList);
    gPinList = Grown;
    gPinCapacity = Capacity;
  }
  gPinList[gPinCount++] = *Record;
  gPinsChanged = 1;
  return EFI_SUCCESS;
}

BOOLEAN RemovePinRecord(IN UINT16 KeyA, IN UINT16 KeyB, IN UINT16 FormId) {
  for (UINT32 Index = 0; gPinList != nullptr && Index < gPinCount; Index++) {
    const MY_PIN_RECORD &Pin = gPinList[Index];
    if (Pin.KeyA != KeyA || Pin.FormId != FormId || Pin.KeyB != KeyB) {
      continue;
    }
    // Removing index 1 of 4 moves records 2 and 3 down and then clears slot 3. Pin refers to the
    // slot being overwritten, so it must not be read after this loop.
    for (UINT32 Next = Index + 1; Next < gPinCount; Next++) {
      gPinList[Next - 1] = gPinList[Next];
    }
    gPinCount--;
    ZeroMem(&gPinList[gPinCount], sizeof(MY_PIN_RECORD));
    gPinsChanged = 1;
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS SaveMyPinList(VOID) {
  if (gPinList == nullptr) {
    return EFI_SUCCESS;
  }
  // Three pins write 18 bytes; the spare slots are not stored. With no pins the size is 0, which
  // deletes MyPin, and a later first look then finds no stored list.
  return gRT->SetVariable(const_cast<CHAR16 *>(kMyPinName), &gMyPinVariableGuid, kMyPinAttributes,
                          (UINTN)gPinCount * sizeof(MY_PIN_RECORD), gPinList);
}

VOID WriteCheckPinDelAll(IN UINT8 Value) {
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(kCheckPinDelAllName), &gMyPinVariableGuid,
                          kCheckPinDelAllAttributes, sizeof(Value), &Value);
}

BOOLEAN PinDefaultsWanted(VOID) {
  UINT8 Value = 0;
  UINTN Size = sizeof(Value);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(kCheckPinDelAllName),
                                       &gMyPinVariableGuid, nullptr, &Size, &Value);
  // A failed read counts as wanting the defaults, and that includes a stored value longer than one
  // byte, which doesn't fit the buffer.
  return EFI_ERROR(Status) || Value == 0;
}

// Only the list in memory changes here; SaveMyPinList has to follow if the defaults are to
// persist.
VOID RebuildMyPinList(VOID) {
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (!SkippedForDefaults(Page) && !AddPageDefaults(Page)) {
      return;
    }
  }
}
