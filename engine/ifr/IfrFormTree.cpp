/** @file
  The form tree of the form set being parsed (which page each form gets and
  which page refers to it) and the REF targets resolved once the page area
  is assembled, within a form set, into another one, or by the device path
  of the driver that published the target.
**/
#include "engine/ifr/IfrInternal.h"

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/DevicePathToText.h"

typedef struct {
  UINT16 FormId;
  UINT16 ParentPageIndex;
  UINT16 PageIndex;
} FORM_TREE_ENTRY;

/**
  The entries, and two indexes into them so that a large form set's forms
  and REFs are looked up at a constant cost: ById, open-addressed by form id,
  and ByPage, by page index from the tree's first page on. A slot holds an
  entry's index plus one; 0 is an empty slot.
**/
typedef struct {
  UINT16 Count;
  UINT16 Capacity;
  UINT16 FirstPage;
  UINT32 IdMask; // ById has IdMask + 1 slots, a power of two above twice the capacity
  UINT16 *ById;
  UINT16 *ByPage; // Capacity slots
  FORM_TREE_ENTRY Entries[1];
} FORM_TREE;

static FORM_TREE *mFormTree;

static EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *mDevicePathToText;

VOID IfrFreeFormTree(VOID) {
  FreeAndNull(&mFormTree);
}

/// The ById slot of FormId: its entry's, or the empty one where it would go.
static UINT16 *IdSlot(UINT16 FormId) {
  UINT32 Slot = ((UINT32)FormId * 40503u) & mFormTree->IdMask;
  while (mFormTree->ById[Slot] != 0 &&
         mFormTree->Entries[mFormTree->ById[Slot] - 1].FormId != FormId) {
    Slot = (Slot + 1) & mFormTree->IdMask;
  }
  return &mFormTree->ById[Slot];
}

/// The ByPage slot of PageIndex; NULL for page 0 and pages past the tree's.
static UINT16 *PageSlot(UINT16 PageIndex) {
  UINT16 Slot = (UINT16)(PageIndex - mFormTree->FirstPage);
  return PageIndex == 0 || Slot >= mFormTree->Capacity ? nullptr : &mFormTree->ByPage[Slot];
}

/// Notes that an entry now has its page index (the first entry given a page keeps it).
static VOID IndexPage(const FORM_TREE_ENTRY *Entry) {
  UINT16 *Slot = PageSlot(Entry->PageIndex);
  UINT16 Index = (UINT16)(Entry - mFormTree->Entries);
  if (Slot != nullptr && (*Slot == 0 || *Slot - 1 > Index)) {
    *Slot = (UINT16)(Index + 1);
  }
}

static FORM_TREE_ENTRY *TreeFind(UINT16 FormId) {
  if (mFormTree == nullptr) {
    return nullptr;
  }
  UINT16 Slot = *IdSlot(FormId);
  return Slot == 0 ? nullptr : &mFormTree->Entries[Slot - 1];
}

static FORM_TREE_ENTRY *TreeByPage(UINT16 PageIndex) {
  if (mFormTree != nullptr) {
    UINT16 *Slot = PageSlot(PageIndex);
    if (Slot != nullptr) {
      return *Slot == 0 ? nullptr : &mFormTree->Entries[*Slot - 1];
    }
  }
  // A page the index cannot hold (page numbers wrapped in a huge package).
  for (UINT16 Index = 0; mFormTree != nullptr && Index < mFormTree->Count; Index++) {
    if (mFormTree->Entries[Index].PageIndex == PageIndex && PageIndex != 0) {
      return &mFormTree->Entries[Index];
    }
  }
  return nullptr;
}

UINT16 FormTreeFindPage(UINT16 FormId) {
  FORM_TREE_ENTRY *Entry = TreeFind(FormId);
  return Entry == nullptr ? 0 : Entry->PageIndex;
}

UINT16 FormTreeFindParent(UINT16 PageIndex) {
  FORM_TREE_ENTRY *Entry = TreeByPage(PageIndex);
  return Entry == nullptr ? 0 : Entry->ParentPageIndex;
}

static FORM_TREE_ENTRY *TreeAdd(UINT16 FormId, UINT16 Parent, UINT16 PageIndex) {
  if (mFormTree->Count == mFormTree->Capacity) {
    return nullptr;
  }
  FORM_TREE_ENTRY *Entry = &mFormTree->Entries[mFormTree->Count++];
  Entry->FormId = FormId;
  Entry->ParentPageIndex = Parent;
  Entry->PageIndex = PageIndex;
  *IdSlot(FormId) = mFormTree->Count;
  IndexPage(Entry);
  return Entry;
}

/// A REF's target form inside its own form set; 0 for REF5 and REFs into other form sets.
static UINT16 LocalTarget(const UINT8 *Ref, const EFI_GUID *FormSetGuid) {
  UINTN Length = IfrOpLength(Ref);
  if (Length < sizeof(EFI_IFR_REF)) {
    return 0;
  }
  if (Length >= sizeof(EFI_IFR_REF3)) {
    static const EFI_GUID kZero = {};
    const UINT8 *Named = Ref + IFR_FIELD(EFI_IFR_REF3, FormSetId);
    if (!IfrGuidEqual(Named, &kZero) && !IfrGuidEqual(Named, FormSetGuid)) {
      return 0;
    }
  }
  return IfrOpU16(Ref, IFR_FIELD(EFI_IFR_REF, FormId));
}

/// Re-parents the first page of every parent chain that loops without reaching the root.
static VOID CutLoops(UINT16 RootPage) {
  for (UINT16 Index = 0; Index < mFormTree->Count; Index++) {
    FORM_TREE_ENTRY *Start = &mFormTree->Entries[Index];
    if (Start->ParentPageIndex == 0 || Start->PageIndex == 0) {
      continue;
    }
    UINT16 Page = Start->ParentPageIndex;
    for (UINT16 Step = 0; Step <= mFormTree->Count; Step++) {
      if (Page == RootPage || Page == 0) {
        break;
      }
      if (Page == Start->PageIndex) {
        Start->ParentPageIndex = RootPage;
        break;
      }
      FORM_TREE_ENTRY *Up = TreeByPage(Page);
      if (Up == nullptr) {
        break;
      }
      Page = Up->ParentPageIndex;
    }
  }
}

EFI_STATUS IfrFormTreeStart(IFR_FORM_TREE_BUILD *Build, const UINT8 *FormSet, UINTN Entries,
                            UINT16 FirstPageIndex) {
  IfrFreeFormTree();
  if (Build == nullptr || FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Build, sizeof(*Build));
  CopyMem(&Build->FormSetGuid, FormSet + 2, sizeof(EFI_GUID));
  Build->NextPage = FirstPageIndex;
  UINTN Upper = Entries > 0xFFFE ? 0xFFFE : Entries;
  UINTN Capacity = Upper + 1;
  UINTN IdSlots = 4;
  while (IdSlots < 2 * Capacity) {
    IdSlots *= 2;
  }
  UINTN EntryBytes = (sizeof(FORM_TREE) + sizeof(FORM_TREE_ENTRY) * Capacity + 1) & ~(UINTN)1;
  UINT8 *Block =
      static_cast<UINT8 *>(MemAllocZeroed(EntryBytes + sizeof(UINT16) * (IdSlots + Capacity)));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  mFormTree = reinterpret_cast<FORM_TREE *>(Block);
  mFormTree->Capacity = (UINT16)Capacity;
  mFormTree->FirstPage = FirstPageIndex;
  mFormTree->IdMask = (UINT32)(IdSlots - 1);
  mFormTree->ById = reinterpret_cast<UINT16 *>(Block + EntryBytes);
  mFormTree->ByPage = mFormTree->ById + IdSlots;
  return EFI_SUCCESS;
}

VOID IfrFormTreeNote(IFR_FORM_TREE_BUILD *Build, const UINT8 *Op) {
  if (mFormTree == nullptr) {
    return;
  }
  if (IfrOpCode(Op) == EFI_IFR_FORM_OP || IfrOpCode(Op) == EFI_IFR_FORM_MAP_OP) {
    UINT16 FormId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_FORM, FormId));
    Build->HolderPage = Build->NextPage++;
    Build->HolderForm = FormId;
    BOOLEAN Root = Build->RootPage == 0;
    if (Root) {
      Build->RootPage = Build->HolderPage;
      Build->RootForm = FormId;
    }
    FORM_TREE_ENTRY *Entry = TreeFind(FormId);
    if (Entry == nullptr) {
      TreeAdd(FormId, Root ? 0 : Build->RootPage, Build->HolderPage);
    } else if (Entry->PageIndex == 0) {
      Entry->PageIndex = Build->HolderPage;
      IndexPage(Entry);
    }
  } else if (IfrOpCode(Op) == EFI_IFR_REF_OP && Build->HolderPage != 0) {
    UINT16 Target = LocalTarget(Op, &Build->FormSetGuid);
    if (Target == 0 || Target == Build->RootForm || Target == Build->HolderForm) {
      return;
    }
    FORM_TREE_ENTRY *Entry = TreeFind(Target);
    if (Entry != nullptr) {
      Entry->ParentPageIndex = Build->HolderPage;
    } else {
      TreeAdd(Target, Build->HolderPage, 0);
    }
  }
}

VOID IfrFormTreeFinish(const IFR_FORM_TREE_BUILD *Build) {
  if (mFormTree != nullptr) {
    CutLoops(Build->RootPage);
  }
}

//
// ---- REF targets -----------------------------------------------------------------
//

EFI_STATUS HiiGetDriverDevicePath(EFI_HII_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || gHiiDatabase == nullptr || gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handle, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, (VOID **)DevicePath);
}

EFI_STATUS DevicePathToTextViaProtocol(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text) {
  if (DevicePath == nullptr || Text == nullptr || gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (mDevicePathToText == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr,
                                    (VOID **)&mDevicePathToText))) {
    mDevicePathToText = nullptr;
    return EFI_NOT_FOUND;
  }
  *Text = mDevicePathToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
  return *Text == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

/// Whether Page belongs to the form set Guid names; every page does for a zero Guid.
static BOOLEAN PageOfFormSet(const PAGE_INFO *Page, const EFI_GUID *Guid) {
  static const EFI_GUID kZero = {};
  if (IfrGuidEqual(Guid, &kZero)) {
    return TRUE;
  }
  FORM_SET_GUID_INFO *Record = FormSetGuidGetRecord(Page->FormSetIndex);
  return Record != nullptr && IfrGuidEqual(&Record->Guid, Guid);
}

/**
  The id of the first form, in IFR order, of form set Guid (any form set
  when Guid is zero) in package list Handle (any when 0); 0 when none. A link
  with form id 0 opens this form: the page table's order is no guide, since
  a form set parsed again after its driver updated it appends the pages
  that grew.
**/
static UINT16 FirstFormId(UINT64 Handle, const EFI_GUID *Guid) {
  static const EFI_GUID kZero = {};
  for (UINTN Row = 0; gFormSetTable != nullptr && Row + 1 < gFormSetCount; Row++) {
    const UINT8 *Package = gFormSetTable[Row].FormsPackage;
    if (Package == nullptr || (Handle != 0 && gFormSetTable[Row].HiiHandle != Handle)) {
      continue;
    }
    UINTN Length = IfrPackageLength(Package);
    BOOLEAN InWanted = FALSE;
    for (UINTN Pos = IFR_PACKAGE_HEADER_SIZE; Pos + 2 <= Length;) {
      const UINT8 *Op = Package + Pos;
      UINTN OpLength = IfrOpLength(Op);
      if (OpLength < 2 || OpLength > Length - Pos) {
        break;
      }
      if (IfrOpCode(Op) == EFI_IFR_FORM_SET_OP &&
          OpLength >= IFR_FIELD(EFI_IFR_FORM_SET, Guid) + sizeof(EFI_GUID)) {
        InWanted = IfrGuidEqual(Guid, &kZero) ||
                   IfrGuidEqual(Op + IFR_FIELD(EFI_IFR_FORM_SET, Guid), Guid);
      } else if (InWanted &&
                 (IfrOpCode(Op) == EFI_IFR_FORM_OP || IfrOpCode(Op) == EFI_IFR_FORM_MAP_OP) &&
                 OpLength >= IFR_FIELD(EFI_IFR_FORM, FormId) + sizeof(UINT16)) {
        return IfrOpU16(Op, IFR_FIELD(EFI_IFR_FORM, FormId));
      }
      Pos += OpLength;
    }
  }
  return 0;
}

/**
  The first page whose package list's driver has the device path the string
  PathStringId names. One driver often publishes several form sets: a
  non-zero FormSet then picks the page among that form set's alone.
**/
static BOOLEAN PageByDevicePath(EFI_HII_HANDLE From, UINT16 PathStringId, UINT16 FormId,
                                const EFI_GUID *FormSet, UINT16 *PageIndex) {
  CHAR16 *Wanted = HiiFetchString(From, PathStringId, nullptr);
  if (Wanted == nullptr) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Row = 0; !Found && gFormSetTable != nullptr && Row + 1 < gFormSetCount; Row++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    CHAR16 *Text = nullptr;
    EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)gFormSetTable[Row].HiiHandle;
    if (Handle == nullptr || EFI_ERROR(HiiGetDriverDevicePath(Handle, &Path)) ||
        EFI_ERROR(DevicePathToTextViaProtocol(Path, &Text))) {
      continue;
    }
    if (WideStrNCompare(Text, Wanted, 0xFFFF) == 0) {
      if (FormId == 0) {
        FormId = FirstFormId((UINT64)(UINTN)Handle, FormSet);
      }
      UINT16 First = 0;
      BOOLEAN Any = FALSE;
      for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
        PAGE_INFO *Page = PageTableGetRecord(Index);
        if (Page->HiiHandle != (UINT64)(UINTN)Handle || !PageOfFormSet(Page, FormSet)) {
          continue;
        }
        if (!Any) {
          First = Page->PageIndex;
          Any = TRUE;
        }
        if (Page->FormId == FormId) {
          First = Page->PageIndex;
          break;
        }
      }
      Found = Any;
      *PageIndex = First;
    }
    FreeAndNull(&Text);
  }
  FreeAndNull(&Wanted);
  return Found;
}

/// REF5: the REF value of the standard default chooses page and question.
static VOID ResolveRef5(PAGE_INFO *Page, CONTROL_INFO *Control) {
  Control->TargetPageIndex = Page->PageIndex;
  Control->TargetQuestionId = Control->PromptStringId;
  if (Control->DefaultSize < sizeof(EFI_HII_REF)) {
    return;
  }
  const UINT8 *Value = ControlGetStdDefault(Control);
  UINT16 QuestionId = ByteLoadU16(Value + offsetof(EFI_HII_REF, QuestionId));
  UINT16 FormId = ByteLoadU16(Value + offsetof(EFI_HII_REF, FormId));
  EFI_GUID FormSet;
  CopyMem(&FormSet, Value + offsetof(EFI_HII_REF, FormSetGuid), sizeof(FormSet));
  UINT16 PathId = ByteLoadU16(Value + offsetof(EFI_HII_REF, DevicePath));
  static const EFI_GUID kZero = {};
  UINT16 Target = 0;
  BOOLEAN Found = PathId != 0 ? PageByDevicePath((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, PathId,
                                                 FormId, &FormSet, &Target)
                              : !IfrGuidEqual(&FormSet, &kZero) &&
                                    !EFI_ERROR(PageFindByFormSetAndForm(&FormSet, FormId, &Target));
  UINTN Position = 0;
  if (Found && !EFI_ERROR(PageFindQuestion(Target, QuestionId, &Position))) {
    Control->TargetPageIndex = Target;
    Control->TargetQuestionId = QuestionId;
  }
}

/// A link into another package list's form set returns to the page that holds it.
static VOID ParentCrossLinkTarget(const PAGE_INFO *Page, UINT16 Target) {
  PAGE_INFO *TargetPage = PageTableGetRecord(Target);
  if (TargetPage != nullptr && TargetPage != Page && TargetPage->HiiHandle != Page->HiiHandle) {
    TargetPage->ParentPageIndex = Page->PageIndex;
  }
}

EFI_STATUS IfrResolveRefTarget(PAGE_INFO *Page, CONTROL_INFO *Control) {
  if (Page == nullptr || Control == nullptr || Control->Opcode == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
  const UINT8 *End = nullptr;
  if (!IfrOpcodeBounds(Op, &End) || IfrOpCode(Op) != EFI_IFR_REF_OP) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = IfrOpLength(Op);
  if (Length == sizeof(EFI_IFR_REF5)) {
    ResolveRef5(Page, Control);
    return EFI_SUCCESS;
  }
  if (Length < sizeof(EFI_IFR_REF2)) {
    return EFI_SUCCESS; // REF: the form walk's target stands
  }
  Control->TargetQuestionId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_REF2, QuestionId));
  UINT16 FormId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_REF, FormId));
  UINT16 Target = 0;
  static const EFI_GUID kZero = {};
  EFI_GUID FormSet = {};
  if (Length >= sizeof(EFI_IFR_REF3)) {
    CopyMem(&FormSet, Op + IFR_FIELD(EFI_IFR_REF3, FormSetId), sizeof(FormSet));
  }
  BOOLEAN Named = !IfrGuidEqual(&FormSet, &kZero);
  if (Length >= sizeof(EFI_IFR_REF4)) {
    UINT16 PathId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_REF4, DevicePath));
    // Without a device path a REF4 names its form set by GUID alone, as a REF3 does.
    if (PathId != 0 || !Named) {
      if (PathId == 0 || !PageByDevicePath((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, PathId,
                                           FormId, &FormSet, &Target)) {
        Target = Page->PageIndex;
      }
      Control->TargetPageIndex = Target;
      ParentCrossLinkTarget(Page, Target);
      return EFI_SUCCESS;
    }
  }
  // FormId 0 names no form: the link opens the form set's first form.
  UINT16 Wanted = Named && FormId == 0 ? FirstFormId(0, &FormSet) : FormId;
  if (Named && !EFI_ERROR(Wanted != 0 ? PageFindByFormSetAndForm(&FormSet, Wanted, &Target)
                                      : PageFindByFormSetGuid(&FormSet, &Target))) {
    Control->TargetPageIndex = Target;
    PAGE_INFO *TargetPage = PageTableGetRecord(Target);
    if (TargetPage != nullptr && TargetPage != Page) {
      TargetPage->ParentPageIndex = Page->PageIndex;
    }
    return EFI_SUCCESS;
  }
  FORM_SET_GUID_INFO *Own = FormSetGuidGetRecord(Page->FormSetIndex);
  if (Own != nullptr) {
    EFI_GUID OwnGuid;
    CopyMem(&OwnGuid, &Own->Guid, sizeof(OwnGuid));
    if (!EFI_ERROR(PageFindByFormSetAndForm(&OwnGuid, FormId, &Target))) {
      Control->TargetPageIndex = Target;
    }
  }
  return EFI_SUCCESS;
}
