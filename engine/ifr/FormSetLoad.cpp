/** @file
  Loading every form set of the HII database into the engine tables: the
  form-set rows, the built-in pages of the setup data joined with the form
  sets they were compiled from, the IFR parse of every other form set, the
  main page's entries, DynamicPageCount and the assembly of the run-time
  tables.

  The setup data is the seed and is only read: page, control and variable
  records are copied into the builders and the copies are adjusted, so that
  no pool address is ever written into the setup data.
**/
#include "engine/ifr/FormSetLoad.h"

#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/efi/DebugPort.h"
#include "platform/uefi/Protocol/PostManager.h"

UINT64 gDynamicPageCount;
EFI_HII_HANDLE *gSendFormHandles;
UINTN gSendFormHandleCount;
EFI_GUID *gSendFormFormSetGuid;
FORM_PAGE_ROW *gBootFlowPageList;
UINT16 gBootFlowPageCount;
BOOLEAN gBootFlowPageListBuilt;

#define FORM_SET_GUID_OF_BOARD                                                                     \
  {                                                                                                \
    0x7B59104A, 0xC00D, 0x4158, {                                                                  \
      0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15                                               \
    }                                                                                              \
  }

/// Pages of the board's form set that the main page lists (Table A).
static const FORM_PAGE_ROW mMainPageTable[] = {
    {FORM_SET_GUID_OF_BOARD, 10003, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10004, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10009, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10010, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10013, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10015, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10017, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10018, {}, 0},
    {{}, 0, {}, 0},
};

/// Pages that stay unlisted roots whatever the form tree says (Table B).
static const FORM_PAGE_ROW mUnlistedTable[] = {
    {FORM_SET_GUID_OF_BOARD, 10001, {}, 0},
    {FORM_SET_GUID_OF_BOARD, 10019, {}, 0},
    {{0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}}, 0, {}, 0},
    {{}, 0, {}, 0},
};

/// The boot-flow page list's source (Table C); this board names no pages.
static const FORM_PAGE_ROW mBootFlowTable[] = {{{}, 0, {}, 0}};

static const EFI_GUID mDynamicPageCountGuid = ORN_DYNAMIC_PAGE_COUNT_GUID;

#define PACKAGE_LIST_HEADER_SIZE 20
#define REF_SLOT_SIZE 15
#define MAIN_PACKAGE_SLOTS_START 27
#define MAIN_REF_SLOTS 9
/// Main-package slots whose form sets the main page's built-in controls follow.
#define MAIN_PAGE_MAX_SLOTS 64
#define MAIN_PAGE_SEPARATOR_AFTER 7

static EFI_HANDLE mNotifyHandles[3];
static UINTN mMainRefsUsed; // bytes of Table A's REF opcodes written
static UINTN mMainPageEntries;

//
// ---- the setup data's copies, read only ---------------------------------------------
//

static UINT32 SeedPageCount(VOID) {
  return gSetupPageTable == nullptr || gSetupData == nullptr ? 0 : gSetupPageTable->Count;
}

static const PAGE_INFO *SeedPage(UINT32 Index) {
  UINT32 Offset = ByteLoadU32(reinterpret_cast<const UINT8 *>(gSetupPageTable + 1) + 4 * Index);
  return reinterpret_cast<const PAGE_INFO *>(gSetupData + Offset);
}

static const CONTROL_INFO *SeedControl(const PAGE_INFO *Page, UINT32 Position) {
  UINT32 Offset = ByteLoadU32(reinterpret_cast<const UINT8 *>(Page + 1) + 4 * Position);
  return reinterpret_cast<const CONTROL_INFO *>(gSetupControlArea + Offset);
}

static UINT32 SeedVariableCount(VOID) {
  return gSetupVariableTable == nullptr ? 0 : gSetupVariableTable->Count;
}

static UINT32 SeedFormSetRecordCount(VOID) {
  return gSetupFormSetGuidTable == nullptr || gSetupFormSetGuidFirst == nullptr
             ? 0
             : gSetupFormSetGuidTable->Count;
}

static FORM_SET_GUID_INFO SeedFormSetRecord(UINT32 Index) {
  FORM_SET_GUID_INFO Record = {};
  if (Index < SeedFormSetRecordCount()) {
    CopyMem(&Record, gSetupFormSetGuidFirst + Index, sizeof(Record));
  }
  return Record;
}

//
// ---- errors and notifications --------------------------------------------------------
//

VOID ShowUnrecoverableError(const CHAR16 *Message) {
  if (Message == nullptr) {
    return;
  }
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (gBS != nullptr && gBS->LocateProtocol != nullptr &&
      !EFI_ERROR(
          gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, (VOID **)&PostManager)) &&
      PostManager != nullptr && PostManager->ShowInfoBox != nullptr &&
      !EFI_ERROR(PostManager->ShowInfoBox(const_cast<CHAR16 *>(u" Unrecoverable Error"),
                                          const_cast<CHAR16 *>(Message), 20, nullptr))) {
    return;
  }
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Message));
  }
}

EFI_STATUS EFIAPI HiiPackageNotify(IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
                                   IN CONST EFI_HII_PACKAGE_HEADER *Package,
                                   IN EFI_HII_HANDLE Handle, IN UINTN NotifyType) {
  (void)PackageType;
  (void)PackageGuid;
  (void)Package;
  // The notice queue (engine/HiiNotify.h) owns what happens next; this runs
  // in the database's notification context, so it only queues.
  return HiiNotifyQueueAdd(Handle, NotifyType);
}

static VOID UnregisterNotifications(VOID) {
  for (EFI_HANDLE &Handle : mNotifyHandles) {
    if (Handle != nullptr && gHiiDatabase != nullptr) {
      gHiiDatabase->UnregisterPackageNotify(gHiiDatabase, Handle);
    }
    Handle = nullptr;
  }
}

static EFI_STATUS RegisterNotifications(VOID) {
  static const UINTN kTypes[] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                 EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                 EFI_HII_DATABASE_NOTIFY_ADD_PACK};
  for (UINTN Index = 0; Index < 3; Index++) {
    EFI_STATUS Status = gHiiDatabase->RegisterPackageNotify(gHiiDatabase, EFI_HII_PACKAGE_FORMS,
                                                            nullptr, HiiPackageNotify,
                                                            kTypes[Index], &mNotifyHandles[Index]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

//
// ---- package lists and form-set rows ----------------------------------------------------
//

EFI_HII_HANDLE *HiiCollectPackageListHandles(UINTN *Count) {
  if (Count == nullptr) {
    return nullptr;
  }
  *Count = 0;
  if (gHiiDatabase == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  EFI_STATUS Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL,
                                                     nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    *Count = Size / sizeof(EFI_HII_HANDLE);
    return nullptr;
  }
  EFI_HII_HANDLE *Handles = static_cast<EFI_HII_HANDLE *>(MemAllocZeroed(Size));
  if (Handles == nullptr) {
    return nullptr;
  }
  Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size,
                                          Handles);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Handles);
    return nullptr;
  }
  *Count = Size / sizeof(EFI_HII_HANDLE);
  return Handles;
}

UINT8 *HiiGetFormsPackage(EFI_HII_HANDLE Handle, UINT64 *ExportSize) {
  if (gHiiDatabase == nullptr || ExportSize == nullptr) {
    return nullptr;
  }
  UINTN Size = (UINTN)*ExportSize;
  UINT8 *Export = Size == 0 ? nullptr : static_cast<UINT8 *>(MemAlloc(Size));
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(
      gHiiDatabase, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Export));
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull(&Export);
    Export = static_cast<UINT8 *>(MemAlloc(Size));
    Status = Export == nullptr ? EFI_OUT_OF_RESOURCES
                               : gHiiDatabase->ExportPackageLists(
                                     gHiiDatabase, Handle, &Size,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Export));
  }
  UINT8 *Copy = nullptr;
  if (!EFI_ERROR(Status) && Export != nullptr && Size >= PACKAGE_LIST_HEADER_SIZE) {
    *ExportSize = Size;
    UINTN ListEnd = ByteLoadU32(Export + 16);
    BYTE_READER List = ByteReaderInit(Export, ListEnd < Size ? ListEnd : Size);
    ByteReaderSeek(&List, PACKAGE_LIST_HEADER_SIZE);
    while (ByteReaderRemaining(&List) >= 4) {
      BYTE_READER Header = List;
      UINT32 LengthAndType = ByteReaderU32(&Header);
      UINT32 Length = LengthAndType & 0x00FFFFFF;
      UINT8 Type = (UINT8)(LengthAndType >> 24);
      const UINT8 *Package =
          Length < 4 || Type == EFI_HII_PACKAGE_END ? nullptr : ByteReaderBytes(&List, Length);
      if (Package == nullptr) {
        break;
      }
      if (Type == EFI_HII_PACKAGE_FORMS) {
        if (Length >= IFR_PACKAGE_HEADER_SIZE + sizeof(EFI_IFR_OP_HEADER) &&
            IfrOpCode(IfrPackageFirstOp(Package)) == EFI_IFR_FORM_SET_OP) {
          Copy = static_cast<UINT8 *>(MemAlloc(Length));
          if (Copy != nullptr) {
            CopyMem(Copy, Package, Length);
          }
        } else {
          *ExportSize = 0;
        }
        break;
      }
    }
  }
  FreeAndNull(&Export);
  return Copy;
}

static EFI_STATUS FormSetAddLinkedHandles(UINTN *Kept);

EFI_STATUS FormSetCollectHandles(VOID) {
  HiiLocateProtocols();
  if (gHiiDatabase == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Count = 0;
  EFI_HII_HANDLE *Handles = nullptr;
  BOOLEAN Own = gSendFormHandles == nullptr;
  if (Own) {
    Handles = HiiCollectPackageListHandles(&Count);
  } else {
    Handles = gSendFormHandles;
    Count = gSendFormHandleCount;
  }
  FreeAndNull(&gFormSetHandles);
  gFormSetCount = 1;
  if (Count == 0 || Handles == nullptr) {
    return EFI_SUCCESS;
  }
  gFormSetHandles = static_cast<EFI_HII_HANDLE *>(MemAllocZeroed(Count * sizeof(EFI_HII_HANDLE)));
  if (gFormSetHandles == nullptr) {
    if (Own) {
      FreeAndNull(&Handles);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 ExportSize = 0;
    UINT8 *Package = HiiGetFormsPackage(Handles[Index], &ExportSize);
    if (Package != nullptr) {
      gFormSetHandles[Kept++] = Handles[Index];
      FreeAndNull(&Package);
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Own) {
    FreeAndNull(&Handles);
  } else {
    Status = FormSetAddLinkedHandles(&Kept);
  }
  gFormSetCount = Kept + 1;
  return Status;
}

/// Calls Visit for every opcode of the first FORM_SET scope of a package, bounded by its length.
template <typename VISIT> static VOID WalkFormSetScope(const UINT8 *Package, VISIT Visit) {
  if (Package == nullptr) {
    return;
  }
  UINTN Length = IfrPackageLength(Package);
  UINTN Depth = 0;
  for (UINTN Pos = 4; Pos + 2 <= Length;) {
    const UINT8 *Op = Package + Pos;
    UINTN OpLength = IfrOpLength(Op);
    if (OpLength < 2 || OpLength > Length - Pos) {
      return;
    }
    if (Pos == 4 && IfrOpCode(Op) != EFI_IFR_FORM_SET_OP) {
      return;
    }
    if (!Visit(Op, OpLength)) {
      return;
    }
    if (IfrOpCode(Op) == EFI_IFR_END_OP) {
      if (Depth == 0 || --Depth == 0) {
        return;
      }
    } else if (IfrOpScope(Op)) {
      Depth++;
    }
    Pos += OpLength;
  }
}

//
// ---- form sets SendForm's form sets link into -------------------------------------------
//

/// The GUID a forms package's FORM_SET names; FALSE when the package is too short to name one.
static BOOLEAN FormsPackageGuid(const UINT8 *Package, EFI_GUID *Guid) {
  const UINTN GuidEnd = IFR_FIELD(EFI_IFR_FORM_SET, Guid) + sizeof(EFI_GUID);
  if (Package == nullptr || IfrPackageLength(Package) < IFR_PACKAGE_HEADER_SIZE + GuidEnd ||
      IfrOpLength(IfrPackageFirstOp(Package)) < GuidEnd) {
    return FALSE;
  }
  CopyMem(Guid, IfrPackageFirstOp(Package) + IFR_FIELD(EFI_IFR_FORM_SET, Guid), sizeof(*Guid));
  return TRUE;
}

/// The form set of every package list the loader may add: its GUID, or none.
typedef struct {
  EFI_HII_HANDLE Handle;
  EFI_GUID Guid;
  BOOLEAN Named; // the package list carries a form set
  BOOLEAN Taken; // its form set is loaded already
} LINK_CANDIDATE;

/// Takes the first package list that holds Guid into the loaded handles, unless one is loaded.
static BOOLEAN TakeCandidate(LINK_CANDIDATE *Candidates, UINTN Count, const EFI_GUID *Guid,
                             UINTN *Kept) {
  LINK_CANDIDATE *First = nullptr;
  for (UINTN Index = 0; Index < Count; Index++) {
    LINK_CANDIDATE *Candidate = &Candidates[Index];
    if (Candidate->Named && CompareGuid(&Candidate->Guid, Guid)) {
      if (Candidate->Taken) {
        return FALSE;
      }
      First = First == nullptr ? Candidate : First;
    }
  }
  if (First == nullptr) {
    return FALSE;
  }
  First->Taken = TRUE;
  gFormSetHandles[(*Kept)++] = First->Handle;
  return TRUE;
}

/// Takes the package lists holding the other form sets that Handle's REF3 and REF4 links name.
static UINTN TakeLinkTargets(EFI_HII_HANDLE Handle, LINK_CANDIDATE *Candidates, UINTN Count,
                             UINTN *Kept) {
  UINT64 ExportSize = 0;
  UINT8 *Package = HiiGetFormsPackage(Handle, &ExportSize);
  UINTN Added = 0;
  static const EFI_GUID kZero = {};
  WalkFormSetScope(Package, [&](const UINT8 *Op, UINTN Length) {
    if (IfrOpCode(Op) == EFI_IFR_REF_OP && Length >= sizeof(EFI_IFR_REF3)) {
      EFI_GUID Target;
      CopyMem(&Target, Op + IFR_FIELD(EFI_IFR_REF3, FormSetId), sizeof(Target));
      if (!CompareGuid(&Target, &kZero) && TakeCandidate(Candidates, Count, &Target, Kept)) {
        Added++;
      }
    }
    return TRUE;
  });
  FreeAndNull(&Package);
  return Added;
}

/**
  SendForm hands over its caller's form sets only, but their links may lead
  into form sets of other package lists (a front page into its device
  manager, say): those are found in the whole database and loaded as well,
  and so are the ones they link into in turn. gFormSetHandles has room for
  every package list of the database behind the caller's.
**/
static EFI_STATUS FormSetAddLinkedHandles(UINTN *Kept) {
  UINTN Count = 0;
  EFI_HII_HANDLE *All = HiiCollectPackageListHandles(&Count);
  if (All == nullptr || Count == 0) {
    FreeAndNull(&All);
    return EFI_SUCCESS;
  }
  EFI_HII_HANDLE *Room =
      static_cast<EFI_HII_HANDLE *>(MemAllocZeroed((*Kept + Count) * sizeof(EFI_HII_HANDLE)));
  LINK_CANDIDATE *Candidates =
      static_cast<LINK_CANDIDATE *>(MemAllocZeroed(Count * sizeof(LINK_CANDIDATE)));
  if (Room == nullptr || Candidates == nullptr) {
    FreeAndNull(&Room);
    FreeAndNull(&Candidates);
    FreeAndNull(&All);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Room, gFormSetHandles, *Kept * sizeof(EFI_HII_HANDLE));
  FreeAndNull(&gFormSetHandles);
  gFormSetHandles = Room;
  for (UINTN Index = 0; Index < Count; Index++) {
    LINK_CANDIDATE *Candidate = &Candidates[Index];
    Candidate->Handle = All[Index];
    UINT64 ExportSize = 0;
    UINT8 *Package = HiiGetFormsPackage(All[Index], &ExportSize);
    Candidate->Named = FormsPackageGuid(Package, &Candidate->Guid);
    FreeAndNull(&Package);
    for (UINTN Loaded = 0; Loaded < *Kept; Loaded++) {
      Candidate->Taken |= gFormSetHandles[Loaded] == All[Index];
    }
  }
  // A form set the caller handed over in another package list is loaded already.
  for (UINTN Index = 0; Index < Count; Index++) {
    for (UINTN Other = 0; Candidates[Index].Taken && Other < Count; Other++) {
      Candidates[Other].Taken |=
          Candidates[Other].Named && CompareGuid(&Candidates[Other].Guid, &Candidates[Index].Guid);
    }
  }
  UINTN Linked = 0;
  for (UINTN Next = 0; Next < *Kept; Next++) {
    Linked += TakeLinkTargets(gFormSetHandles[Next], Candidates, Count, Kept);
  }
  FreeAndNull(&Candidates);
  FreeAndNull(&All);
  if (Linked != 0) {
    DebugPortWrite("orn-setup: linked form sets loaded\n");
  }
  return EFI_SUCCESS;
}

BOOLEAN FormSetHandedOver(EFI_HII_HANDLE Handle) {
  for (UINTN Index = 0; gSendFormHandles != nullptr && Index < gSendFormHandleCount; Index++) {
    if (gSendFormHandles[Index] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID IfrGetFormSetClass(FORM_SET_INFO *Row) {
  if (Row == nullptr) {
    return;
  }
  Row->Class = 0;
  Row->SubClass = 0;
  static const EFI_GUID kTiano = EFI_IFR_TIANO_GUID;
  WalkFormSetScope(Row->FormsPackage, [&](const UINT8 *Op, UINTN Length) {
    if (IfrOpCode(Op) != EFI_IFR_GUID_OP || Length < sizeof(EFI_IFR_GUID_CLASS) ||
        CompareBuffers(Op + IFR_FIELD(EFI_IFR_GUID, Guid), &kTiano, sizeof(kTiano)) != 0) {
      return TRUE;
    }
    UINT8 Extend = IfrOpU8(Op, IFR_FIELD(EFI_IFR_GUID_CLASS, ExtendOpCode));
    if (Extend == EFI_IFR_EXTEND_OP_CLASS) {
      Row->Class = IfrOpU16(Op, IFR_FIELD(EFI_IFR_GUID_CLASS, Class));
    } else if (Extend == EFI_IFR_EXTEND_OP_SUBCLASS) {
      Row->SubClass = IfrOpU16(Op, IFR_FIELD(EFI_IFR_GUID_SUBCLASS, SubClass));
      return FALSE;
    }
    return TRUE;
  });
}

UINTN FormSetFindRow(const FORM_SET_GUID_INFO *Record, UINT16 FormId) {
  UINTN Last = gFormSetCount == 0 ? 0 : gFormSetCount - 1;
  if (Record == nullptr || gFormSetTable == nullptr) {
    return Last;
  }
  for (UINTN Row = 0; Row < Last; Row++) {
    const FORM_SET_INFO *Info = &gFormSetTable[Row];
    const UINT8 *Package = Info->FormsPackage;
    if (Package == nullptr ||
        IfrPackageLength(Package) <= IFR_PACKAGE_HEADER_SIZE + IFR_FIELD(EFI_IFR_FORM_SET, Flags) ||
        CompareBuffers(IfrPackageFirstOp(Package) + IFR_FIELD(EFI_IFR_FORM_SET, Guid),
                       &Record->Guid, sizeof(EFI_GUID)) != 0 ||
        Info->Class != Record->Class || Info->SubClass != Record->SubClass) {
      continue;
    }
    BOOLEAN Found = FALSE;
    WalkFormSetScope(Package, [&](const UINT8 *Op, UINTN Length) {
      if ((IfrOpCode(Op) == EFI_IFR_FORM_OP || IfrOpCode(Op) == EFI_IFR_FORM_MAP_OP) &&
          Length >= IFR_FIELD(EFI_IFR_FORM, FormTitle) &&
          IfrOpU16(Op, IFR_FIELD(EFI_IFR_FORM, FormId)) == FormId) {
        Found = TRUE;
        return FALSE;
      }
      return TRUE;
    });
    if (Found) {
      return Row;
    }
  }
  return Last;
}

EFI_STATUS FormSetGetTitleAndHelp(EFI_HII_HANDLE Handle, UINT16 *Title, UINT16 *Help) {
  if (Title == nullptr || Help == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Row = 0; gFormSetTable != nullptr && Row < gFormSetCount; Row++) {
    const UINT8 *Package = gFormSetTable[Row].FormsPackage;
    if (gFormSetTable[Row].HiiHandle == (UINT64)(UINTN)Handle && Package != nullptr &&
        IfrPackageLength(Package) >= IFR_PACKAGE_HEADER_SIZE + IFR_FIELD(EFI_IFR_FORM_SET, Flags)) {
      const UINT8 *FormSet = IfrPackageFirstOp(Package);
      *Title = ByteLoadU16(FormSet + IFR_FIELD(EFI_IFR_FORM_SET, FormSetTitle));
      *Help = ByteLoadU16(FormSet + IFR_FIELD(EFI_IFR_FORM_SET, Help));
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

BOOLEAN FormSetIsBuiltInGuid(const EFI_GUID *Guid) {
  // Read from the seed each time: nothing to keep, nothing to free.
  for (UINT32 Index = 0; Guid != nullptr && Index < SeedPageCount(); Index++) {
    FORM_SET_GUID_INFO Record = SeedFormSetRecord(SeedPage(Index)->FormSetIndex);
    if (CompareBuffers(&Record.Guid, Guid, sizeof(EFI_GUID)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The main page's block (the last row's package): its REF slots, then Table A's.
static UINTN MainBlockSize(VOID) {
  return MAIN_PACKAGE_SLOTS_START + REF_SLOT_SIZE * ((UINTN)SeedPageCount() + MAIN_REF_SLOTS);
}

static UINT8 *MainRefs(VOID) {
  if (gFormSetTable == nullptr || gFormSetCount == 0 ||
      gFormSetTable[gFormSetCount - 1].FormsPackage == nullptr) {
    return nullptr;
  }
  return gFormSetTable[gFormSetCount - 1].FormsPackage + MAIN_PACKAGE_SLOTS_START +
         REF_SLOT_SIZE * (UINTN)SeedPageCount();
}

BOOLEAN IfrOpcodeBounds(const UINT8 *Op, const UINT8 **End) {
  if (Op == nullptr || End == nullptr) {
    return FALSE;
  }
  for (UINTN Row = 0; gFormSetTable != nullptr && Row < gFormSetCount; Row++) {
    const UINT8 *Package = gFormSetTable[Row].FormsPackage;
    if (Package == nullptr) {
      continue;
    }
    const UINT8 *PackageEnd = Package + IfrPackageLength(Package);
    if (Row + 1 == gFormSetCount) {
      // The main page's block: its length is not in a header.
      PackageEnd = Package + MainBlockSize();
    }
    if (Op >= Package + 4 && Op + 2 <= PackageEnd && Op + IfrOpLength(Op) <= PackageEnd) {
      *End = PackageEnd;
      return TRUE;
    }
  }
  return FALSE;
}

//
// ---- the main page -----------------------------------------------------------------------
//

EFI_STATUS MainPageAddEntry(UINT64 Handle, UINT16 TargetPageIndex, const UINT8 *Opcode) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (gMainPageBuilder.Buffer == nullptr) {
    UINT8 Head[40] = {};
    Status = BuilderAppend(&gMainPageBuilder, Head, sizeof(Head));
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The spacer at offset 0 of the control area separates the entries.
  if (gControlAreaCapacity != 0 && gControlAreaUsed != 0) {
    UINT32 Spacer = 0;
    UINTN Spacers = mMainPageEntries == MAIN_PAGE_SEPARATOR_AFTER ? 2 : 1;
    for (UINTN Index = 0; Index < Spacers && !EFI_ERROR(Status); Index++) {
      Status = BuilderAppend(&gMainPageBuilder, &Spacer, sizeof(Spacer));
    }
  }
  CONTROL_INFO Entry = {};
  Entry.HiiHandle = Handle;
  Entry.ControlType = 1;
  Entry.TargetPageIndex = TargetPageIndex;
  Entry.Flags = CONTROL_FLAG_PARSED;
  Entry.Opcode = (UINT64)(UINTN)Opcode;
  UINT32 Offset = 0;
  if (!EFI_ERROR(Status)) {
    Status = ControlAreaAppend(&Entry, sizeof(Entry), &Offset);
  }
  if (!EFI_ERROR(Status)) {
    Status = BuilderAppend(&gMainPageBuilder, &Offset, sizeof(Offset));
  }
  if (!EFI_ERROR(Status)) {
    mMainPageEntries++;
  }
  return Status;
}

/// The control an entry of the main-page builder refers to; NULL for a spacer.
static CONTROL_INFO *MainPageEntry(UINT32 Position) {
  UINT32 Offset;
  CopyMem(&Offset, gMainPageBuilder.Buffer + sizeof(PAGE_INFO) + 4 * Position, sizeof(Offset));
  return Offset == 0 ? nullptr : reinterpret_cast<CONTROL_INFO *>(gControlArea + Offset);
}

static BOOLEAN MainPageHasEntry(UINT32 Before, const CONTROL_INFO *Entry) {
  for (UINT32 Position = 0; Position < Before; Position++) {
    CONTROL_INFO *Old = MainPageEntry(Position);
    if (Old != nullptr && Old != Entry && Old->HiiHandle == Entry->HiiHandle &&
        Old->TargetPageIndex == Entry->TargetPageIndex) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID MainPageDropRepeatedEntries(UINT32 Kept) {
  if (gMainPageBuilder.Buffer == nullptr || gMainPageBuilder.Used < sizeof(PAGE_INFO)) {
    return;
  }
  PAGE_INFO *Main = reinterpret_cast<PAGE_INFO *>(gMainPageBuilder.Buffer);
  UINT32 Count = Main->ControlCount;
  UINT32 *Offsets = PageGetControlOffsets(Main);
  UINT32 Write = Kept;
  UINT32 Spacers = Kept; // the first spacer not yet written that waits for its entry
  for (UINT32 Position = Kept; Position < Count; Position++) {
    UINT32 Offset;
    CopyMem(&Offset, Offsets + Position, sizeof(Offset));
    CONTROL_INFO *Entry = MainPageEntry(Position);
    if (Entry == nullptr) {
      continue;
    }
    if (MainPageHasEntry(Kept, Entry)) {
      Entry->HiiHandle = 0;
      if (mMainPageEntries > 0) {
        mMainPageEntries--;
      }
    } else {
      for (UINT32 Spacer = Spacers; Spacer < Position; Spacer++) {
        CopyMem(Offsets + Write++, Offsets + Spacer, sizeof(UINT32));
      }
      CopyMem(Offsets + Write++, &Offset, sizeof(Offset));
    }
    Spacers = Position + 1;
  }
  // Spacers after the last entry stay: the next entry is placed behind them.
  for (UINT32 Spacer = Spacers; Spacer < Count; Spacer++) {
    CopyMem(Offsets + Write++, Offsets + Spacer, sizeof(UINT32));
  }
  Main->ControlCount = Write;
  gMainPageBuilder.Used = (UINT32)sizeof(PAGE_INFO) + 4 * Write;
}

/// A REF opcode {0x0F, 15, Prompt, Help, zeros} in a slot.
static VOID WriteRefSlot(UINT8 *Slot, UINT16 Prompt, UINT16 Help) {
  ZeroMem(Slot, REF_SLOT_SIZE);
  Slot[0] = EFI_IFR_REF_OP;
  Slot[1] = REF_SLOT_SIZE;
  CopyMem(Slot + 2, &Prompt, sizeof(Prompt));
  CopyMem(Slot + 4, &Help, sizeof(Help));
}

static BOOLEAN RowMatches(const FORM_PAGE_ROW *Row, const EFI_GUID *Guid, UINT16 FormId,
                          UINT64 Handle) {
  return Row->FormId == FormId && (Row->HiiHandle == 0 || Row->HiiHandle == Handle) &&
         CompareBuffers(&Row->FormSetGuid, Guid, sizeof(EFI_GUID)) == 0;
}

static BOOLEAN RowIsEnd(const FORM_PAGE_ROW *Row) {
  static const EFI_GUID kZero = {};
  return CompareBuffers(&Row->FormSetGuid, &kZero, sizeof(kZero)) == 0;
}

//
// ---- the load ----------------------------------------------------------------------------
//

VOID FormSetLoadCleanup(VOID) {
  HiiNotifyCleanup();
  IfrCloseRefreshEvents();
  UnregisterNotifications();
  mMainRefsUsed = 0;
  mMainPageEntries = 0;
  FreeAndNull(&gBootFlowPageList);
  gBootFlowPageCount = 0;
  gBootFlowPageListBuilt = FALSE;
  FormTablesFree();
}

static BOOLEAN LoadedBefore(VOID) {
  const TABLE_BUILDER *Builders[] = {&gFormSetGuidRecordBuilder, &gFormSetGuidOffsetBuilder,
                                     &gPageOffsetBuilder,        &gMainPageBuilder,
                                     &gPageRecordBuilder,        &gVariableOffsetBuilder,
                                     &gVariableRecordBuilder};
  for (const TABLE_BUILDER *Builder : Builders) {
    if (Builder->Buffer != nullptr || Builder->Capacity != 0) {
      return TRUE;
    }
  }
  return gFormSetTable != nullptr || gControlAreaCapacity != 0;
}

/// Rows for the handles, their packages and classes, and the main page's row.
static EFI_STATUS BuildRows(VOID) {
  gFormSetTable =
      static_cast<FORM_SET_INFO *>(MemAllocZeroed(gFormSetCount * sizeof(FORM_SET_INFO)));
  if (gFormSetTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Row = 0; Row + 1 < gFormSetCount; Row++) {
    FORM_SET_INFO *Info = &gFormSetTable[Row];
    Info->FormsPackage = HiiGetFormsPackage(gFormSetHandles[Row], &Info->ExportSize);
    if (Info->FormsPackage != nullptr) {
      Info->HiiHandle = (UINT64)(UINTN)gFormSetHandles[Row];
      IfrGetFormSetClass(Info);
    }
  }
  UINT8 *Main = static_cast<UINT8 *>(MemAllocZeroed(MainBlockSize()));
  if (Main == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gSetupDataHeader != nullptr) {
    CopyMem(Main + 6, &gSetupDataHeader->FormSetGuid, sizeof(EFI_GUID));
  }
  FORM_SET_INFO *MainRow = &gFormSetTable[gFormSetCount - 1];
  MainRow->FormsPackage = Main;
  MainRow->Parsed = 1;
  if (gFormSetCount > 1) {
    MainRow->HiiHandle = gFormSetTable[0].HiiHandle;
  }
  return EFI_SUCCESS;
}

/// What the main page's built-in controls learn from the built-in root pages' form sets.
typedef struct {
  UINT64 SlotHandle[MAIN_PAGE_MAX_SLOTS]; // the form set behind each main-package slot; 0: none
  UINTN Slots;
  UINT64 MarkerHandle; // handle the type-0 controls of the main page take
  BOOLEAN AnyRoot;
} MAIN_PAGE_FIXUPS;

static VOID CollectRootPages(MAIN_PAGE_FIXUPS *Fixups) {
  UINT8 *Main = gFormSetTable[gFormSetCount - 1].FormsPackage;
  UINTN Roots = 0;
  for (UINT32 Index = 1; Index < SeedPageCount(); Index++) {
    const PAGE_INFO *Page = SeedPage(Index);
    if (Page->ParentPageIndex != 0) {
      continue;
    }
    // Each root page owns the slot of its position among the roots: the
    // main page's controls are bound by slot, so a missing form set leaves
    // its slot empty rather than handing it to the next root's.
    UINTN Slot = Roots++;
    if (Slot >= MAIN_PAGE_MAX_SLOTS) {
      continue;
    }
    Fixups->SlotHandle[Slot] = 0;
    Fixups->Slots = Slot + 1;
    FORM_SET_GUID_INFO Record = SeedFormSetRecord(Page->FormSetIndex);
    UINTN Row = FormSetFindRow(&Record, Page->FormId);
    if (Row + 1 >= gFormSetCount) {
      continue;
    }
    UINT16 Title = 0, Help = 0;
    FormSetGetTitleAndHelp((EFI_HII_HANDLE)(UINTN)gFormSetTable[Row].HiiHandle, &Title, &Help);
    WriteRefSlot(Main + MAIN_PACKAGE_SLOTS_START + REF_SLOT_SIZE * Slot, Title, Help);
    Fixups->SlotHandle[Slot] = gFormSetTable[Row].HiiHandle;
    Fixups->MarkerHandle = gFormSetTable[Row].HiiHandle;
    Fixups->AnyRoot = TRUE;
  }
  mMainPageEntries = Roots;
}

static EFI_STATUS CopySeedTables(VOID) {
  for (UINT32 Index = 0; Index < SeedVariableCount(); Index++) {
    VARIABLE_INFO Info;
    UINT32 Offset =
        ByteLoadU32(reinterpret_cast<const UINT8 *>(gSetupVariableTable + 1) + 4 * Index);
    CopyMem(&Info, reinterpret_cast<const UINT8 *>(gSetupVariableTable) + Offset, sizeof(Info));
    if (EFI_ERROR(VarTableAddEntry(&Info))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (UINT32 Index = 0; Index < SeedFormSetRecordCount(); Index++) {
    FORM_SET_GUID_INFO Record = SeedFormSetRecord(Index);
    if (EFI_ERROR(FormSetGuidAdd(&Record))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

/// FALSE when the built-in copy of a row's form set is out of date (its forms changed).
static BOOLEAN SeedIsCurrent(const FORM_SET_INFO *Row) {
  IFR_CHECK_RESULT Check;
  UINTN Length = IfrPackageLength(Row->FormsPackage);
  if (EFI_ERROR(IfrCheckFormsPackage(Row->FormsPackage, Length, &Check))) {
    return FALSE; // never point built-in controls into a package the parser would refuse
  }
  UINT32 Entries = gFormPackageLengthTableSize / sizeof(FORM_PACKAGE_LENGTH);
  for (UINT32 Record = 1; Record < SeedFormSetRecordCount() && Record - 1 < Entries; Record++) {
    FORM_SET_GUID_INFO Info = SeedFormSetRecord(Record);
    if (Info.Class == Row->Class && Info.SubClass == Row->SubClass &&
        CompareBuffers(&Info.Guid,
                       IfrPackageFirstOp(Row->FormsPackage) + IFR_FIELD(EFI_IFR_FORM_SET, Guid),
                       sizeof(EFI_GUID)) == 0) {
      return gFormPackageLengthTable[Record - 1].PackageLength == Length;
    }
  }
  return TRUE;
}

/// An offset into a row's package as an address; 0 when it lies outside.
static UINT64 RebaseOffset(UINT64 Offset, const FORM_SET_INFO *Row) {
  if (Offset == 0 || Row == nullptr || Row->FormsPackage == nullptr ||
      Offset + 2 > IfrPackageLength(Row->FormsPackage)) {
    return 0;
  }
  return (UINT64)(UINTN)(Row->FormsPackage + Offset);
}

/// One built-in control, copied and adjusted; its new offset out.
static EFI_STATUS CopySeedControl(const CONTROL_INFO *Seed, BOOLEAN MainPage,
                                  const FORM_SET_INFO *Row, const MAIN_PAGE_FIXUPS *Fixups,
                                  UINT32 *Offset) {
  UINTN Size = ControlGetRecordSize(Seed);
  UINT8 *Copy = static_cast<UINT8 *>(MemAlloc(Size));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Seed, Size);
  CONTROL_INFO *Control = reinterpret_cast<CONTROL_INFO *>(Copy);
  EFI_STATUS Status = EFI_SUCCESS;
  if (MainPage) {
    Control->Flags &= ~(UINT32)CONTROL_FLAG_PARSED;
    UINT64 Main = (UINT64)(UINTN)gFormSetTable[gFormSetCount - 1].FormsPackage;
    for (UINTN Slot = 0; Slot < Fixups->Slots; Slot++) {
      if (Control->Opcode != MAIN_PACKAGE_SLOTS_START + REF_SLOT_SIZE * Slot) {
        continue;
      }
      // An empty slot (its form set is missing) leaves the control without
      // handle and opcode: an empty entry.
      Control->HiiHandle = Fixups->SlotHandle[Slot];
      Control->Opcode = Control->HiiHandle == 0 ? 0 : Main + Control->Opcode;
      break;
    }
    if (Control->ControlType == 0 && Fixups->AnyRoot) {
      Control->HiiHandle = Fixups->MarkerHandle;
    }
  } else if (Row != nullptr) {
    Control->HiiHandle = Row->HiiHandle;
    Control->Opcode = RebaseOffset(Control->Opcode, Row);
    Control->Condition = RebaseOffset(Control->Condition, Row);
    if ((Control->Flags & CONTROL_FLAG_REFRESH_EVENT) != 0) {
      Status = ControlCreateRefreshEvent(Control);
    }
    if (Control->ControlType == CONTROL_TYPE_CHECKBOX ||
        Control->ControlType == CONTROL_TYPE_CHECKBOX_GUID) {
      Control->ControlType = IfrGetGuidOpControlKind(Control);
    }
    VARIABLE_INFO *Variable = nullptr;
    if (gVariableOffsetBuilder.Buffer != nullptr &&
        Control->VariableIndex < ByteLoadU32(gVariableOffsetBuilder.Buffer)) {
      UINT32 At = ByteLoadU32(gVariableOffsetBuilder.Buffer + 4 + 4 * Control->VariableIndex);
      Variable = reinterpret_cast<VARIABLE_INFO *>(gVariableRecordBuilder.Buffer + At);
    }
    if (Variable != nullptr && Variable->HiiHandle == 0) {
      Variable->HiiHandle = Row->HiiHandle;
    }
  }
  (void)Status; // a built-in control keeps its place even without its refresh event
  Status = ControlAreaAppend(Copy, (UINT32)Size, Offset);
  FreeAndNull(&Copy);
  return Status;
}

/// Built-in page j: its copy, its controls and, for Table A pages, a main-page entry.
static EFI_STATUS CopySeedPage(UINT32 Index, const MAIN_PAGE_FIXUPS *Fixups) {
  const PAGE_INFO *Seed = SeedPage(Index);
  UINTN RowIndex = gFormSetCount - 1;
  if (Index != 0) {
    FORM_SET_GUID_INFO Record = SeedFormSetRecord(Seed->FormSetIndex);
    RowIndex = FormSetFindRow(&Record, Seed->FormId);
  }
  FORM_SET_INFO *Row = RowIndex + 1 < gFormSetCount ? &gFormSetTable[RowIndex] : nullptr;
  if (Row != nullptr && !SeedIsCurrent(Row)) {
    if (!Row->Parsed) {
      IfrParseFormSet(Row);
    }
    return EFI_SUCCESS;
  }
  UINT32 Count = Seed->ControlCount;
  UINTN Size = sizeof(PAGE_INFO) + 4 * (Count < 2 ? 2 : (UINTN)Count);
  UINT8 *Copy = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Seed, sizeof(PAGE_INFO) + 4 * (UINTN)Count);
  PAGE_INFO *Page = reinterpret_cast<PAGE_INFO *>(Copy);
  Page->HiiHandle = Row == nullptr ? 0 : Row->HiiHandle;
  if (Row != nullptr) {
    Row->Parsed = 1;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Count == 0 && gSetupControlArea != nullptr) {
    const CONTROL_INFO *First = reinterpret_cast<const CONTROL_INFO *>(gSetupControlArea);
    UINT32 Ignored = 0;
    Status =
        ControlAreaAppend(First, (UINT32)(sizeof(CONTROL_INFO) + 2 * First->DefaultSize), &Ignored);
  }
  for (UINT32 Position = 0; Position < Count && !EFI_ERROR(Status); Position++) {
    UINT32 Offset = 0;
    Status = CopySeedControl(SeedControl(Seed, Position), Index == 0, Row, Fixups, &Offset);
    CopyMem(Copy + sizeof(PAGE_INFO) + 4 * Position, &Offset, sizeof(Offset));
  }
  if (!EFI_ERROR(Status)) {
    UINT32 Used = Count == 0 ? 40 : (UINT32)(sizeof(PAGE_INFO) + 4 * Count);
    Status =
        Index == 0 ? BuilderAppend(&gMainPageBuilder, Copy, Used) : PageRecordAppend(Copy, Used);
  }
  if (!EFI_ERROR(Status) && Index != 0) {
    FORM_SET_GUID_INFO Record = SeedFormSetRecord(Seed->FormSetIndex);
    for (const FORM_PAGE_ROW *Main = mMainPageTable; !RowIsEnd(Main); Main++) {
      if (RowMatches(Main, &Record.Guid, Page->FormId, Page->HiiHandle) &&
          mMainRefsUsed + REF_SLOT_SIZE <= MAIN_REF_SLOTS * REF_SLOT_SIZE) {
        UINT8 *Slot = MainRefs() + mMainRefsUsed;
        WriteRefSlot(Slot, Page->TitleStringId, 0);
        mMainRefsUsed += REF_SLOT_SIZE;
        Status = MainPageAddEntry(Page->HiiHandle, (UINT16)Index, Slot);
        break;
      }
    }
  }
  FreeAndNull(&Copy);
  return Status;
}

static VOID PublishDynamicPageCount(UINT64 Count) {
  gDynamicPageCount = Count;
  if (gRT != nullptr && gRT->SetVariable != nullptr) {
    // Published for other drivers and the pages; the engine's own count is
    // gDynamicPageCount, which stands whatever the store keeps.
    (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"DynamicPageCount"),
                            const_cast<EFI_GUID *>(&mDynamicPageCountGuid),
                            EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Count), &Count);
  }
  if (gVariableCache != nullptr) {
    VarCacheReload(VARIDX_DYNAMIC_PAGE_COUNT);
  }
}

EFI_STATUS FormSetsLoadAll(VOID) {
  if (LoadedBefore()) {
    FormSetLoadCleanup();
  }
  // Tables freed by the engine's clean-up alone leave the registrations behind.
  UnregisterNotifications();
  mMainRefsUsed = 0;
  mMainPageEntries = 0;
  // Without an HII database there are no form sets: the built-in pages load alone.
  HiiLocateProtocols();
  EFI_STATUS Status = EFI_SUCCESS;
  gFormSetCount = 1;
  if (gHiiDatabase != nullptr) {
    Status = RegisterNotifications();
    if (!EFI_ERROR(Status)) {
      Status = FormSetCollectHandles();
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = BuildRows();
  }
  MAIN_PAGE_FIXUPS *Fixups = static_cast<MAIN_PAGE_FIXUPS *>(MemAllocZeroed(sizeof(*Fixups)));
  if (!EFI_ERROR(Status) && Fixups == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status)) {
    CollectRootPages(Fixups);
    Status = CopySeedTables();
  }
  for (UINT32 Index = 0; !EFI_ERROR(Status) && Index < SeedPageCount(); Index++) {
    Status = CopySeedPage(Index, Fixups);
  }
  FreeAndNull(&Fixups);
  if (EFI_ERROR(Status)) {
    FormSetLoadCleanup();
    return Status;
  }
  UINT64 Parsed = 0;
  for (UINTN Row = 0; Row + 1 < gFormSetCount; Row++) {
    if (gFormSetTable[Row].FormsPackage != nullptr && !gFormSetTable[Row].Parsed &&
        IfrParseFormSet(&gFormSetTable[Row]) == EFI_SUCCESS) {
      Parsed++;
    }
  }
  PublishDynamicPageCount(Parsed);
  Status = FormTablesBuildGuidTable();
  if (!EFI_ERROR(Status)) {
    Status = FormTablesBuildVariableTable();
  }
  if (!EFI_ERROR(Status)) {
    Status = FormTablesBuildPageArea();
  }
  return Status;
}

EFI_STATUS EFIAPI PageTableApplyFixups(VOID) {
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    FORM_SET_GUID_INFO *Record = FormSetGuidGetRecord(Page->FormSetIndex);
    if (Record == nullptr) {
      continue;
    }
    EFI_GUID Guid;
    CopyMem(&Guid, &Record->Guid, sizeof(Guid));
    for (const FORM_PAGE_ROW *Row = mMainPageTable; !RowIsEnd(Row); Row++) {
      if (RowMatches(Row, &Guid, Page->FormId, Page->HiiHandle)) {
        Page->ParentPageIndex = 0;
      }
    }
    for (const FORM_PAGE_ROW *Row = mUnlistedTable; !RowIsEnd(Row); Row++) {
      if (RowMatches(Row, &Guid, Page->FormId, Page->HiiHandle)) {
        Page->Flags |= PAGE_FLAG_UNLISTED_ROOT;
        Page->Flags &= ~(UINT32)PAGE_FLAG_UNDER_DEFAULT_PARENT;
      }
    }
  }
  // The boot-flow page list: this board's table names no pages, so none is built.
  if (RowIsEnd(&mBootFlowTable[0]) || gBootFlowPageListBuilt) {
    return EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}
