/** @file
  The notice queue of forms packages that come, go or change while setup
  runs, and the dynamic form sets it applies.

  Notices arrive in the HII database's notification context, possibly from
  inside a driver's callback while the tables are in use: they are only
  queued there. Every table change happens when the main flow applies the
  queue.
**/
#include "engine/HiiNotify.h"

#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

HII_NOTIFY_QUEUE *gHiiNotifyQueue = nullptr;
BOOLEAN gHiiNotifyPending = FALSE;
EFI_HII_HANDLE gRemovedFormSetHandle = nullptr;
const HII_NOTIFY_FRONT_END *gHiiNotifyFrontEnd = nullptr;

static const EFI_GUID mDynamicPageCountGuid = ORN_DYNAMIC_PAGE_COUNT_GUID;

//
// ---- queue upkeep ---------------------------------------------------------------------
//

//
// Notices arrive in notification context, often in bursts of a few (an
// update is a remove and an add); they take fixed slots first so that a
// burst needs no pool, and pool nodes only beyond them.
//
#define NOTICE_SLOTS 16
static HII_NOTIFY_QUEUE mQueue;
static HII_NOTIFY_NODE mSlots[NOTICE_SLOTS];
static BOOLEAN mSlotUsed[NOTICE_SLOTS];

static HII_NOTIFY_NODE *NodeAlloc(VOID) {
  for (UINTN Index = 0; Index < NOTICE_SLOTS; Index++) {
    if (!mSlotUsed[Index]) {
      mSlotUsed[Index] = TRUE;
      ZeroMem(&mSlots[Index], sizeof(mSlots[Index]));
      return &mSlots[Index];
    }
  }
  return static_cast<HII_NOTIFY_NODE *>(MemAllocZeroed(sizeof(HII_NOTIFY_NODE)));
}

static VOID NodeFree(HII_NOTIFY_NODE *Node) {
  if (Node >= &mSlots[0] && Node < &mSlots[NOTICE_SLOTS]) {
    mSlotUsed[Node - &mSlots[0]] = FALSE;
  } else {
    FreeAndNull(&Node);
  }
}

EFI_STATUS HiiNotifyQueueAdd(EFI_HII_HANDLE Handle, UINTN NotifyType) {
  if (gHiiNotifyQueue == nullptr) {
    ZeroMem(&mQueue, sizeof(mQueue));
    gHiiNotifyQueue = &mQueue;
  }
  HII_NOTIFY_NODE *Node = NodeAlloc();
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->HiiHandle = (UINT64)(UINTN)Handle;
  Node->NotifyType = NotifyType;
  if (NotifyType == EFI_HII_DATABASE_NOTIFY_NEW_PACK ||
      NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
    // The export is taken now: by the time the main flow applies the
    // notice, the package list may have changed again.
    Node->FormsPackage = HiiGetFormsPackage(Handle, &Node->ExportSize);
  }
  Node->Next = gHiiNotifyQueue->Head;
  if (gHiiNotifyQueue->Head != nullptr) {
    gHiiNotifyQueue->Head->Previous = Node;
  }
  gHiiNotifyQueue->Head = Node;
  if (gHiiNotifyQueue->Tail == nullptr) {
    gHiiNotifyQueue->Tail = Node;
  }
  gHiiNotifyQueue->Count++;
  gHiiNotifyPending = TRUE;
  return EFI_SUCCESS;
}

VOID HiiNotifyQueueUnlink(HII_NOTIFY_NODE *Node) {
  if (Node == nullptr || gHiiNotifyQueue == nullptr) {
    return;
  }
  if (Node->Previous != nullptr) {
    Node->Previous->Next = Node->Next;
  } else {
    gHiiNotifyQueue->Head = Node->Next;
  }
  if (Node->Next != nullptr) {
    Node->Next->Previous = Node->Previous;
  } else {
    gHiiNotifyQueue->Tail = Node->Previous;
  }
  if (gHiiNotifyQueue->Count > 0) {
    gHiiNotifyQueue->Count--;
  }
  NodeFree(Node);
}

/// Unlinks a node the queue drops unapplied: its package copy goes too.
static VOID DropNode(HII_NOTIFY_NODE *Node) {
  FreeAndNull(&Node->FormsPackage);
  HiiNotifyQueueUnlink(Node);
}

EFI_STATUS HiiNotifyQueueRemove(UINTN Mode, EFI_HII_HANDLE Handle, HII_NOTIFY_NODE *Node) {
  if (gHiiNotifyQueue == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Mode == HII_NOTIFY_REMOVE_NODE) {
    if (Node == nullptr) {
      return EFI_NOT_FOUND;
    }
    DropNode(Node);
    return EFI_SUCCESS;
  }
  if (Mode != HII_NOTIFY_REMOVE_HANDLE && Mode != HII_NOTIFY_REMOVE_SAME_KIND) {
    return EFI_INVALID_PARAMETER;
  }
  if (Mode == HII_NOTIFY_REMOVE_SAME_KIND && Node == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT64 Wanted = Mode == HII_NOTIFY_REMOVE_SAME_KIND ? Node->HiiHandle : (UINT64)(UINTN)Handle;
  BOOLEAN Removed = FALSE;
  for (HII_NOTIFY_NODE *At = gHiiNotifyQueue->Tail; At != nullptr;) {
    HII_NOTIFY_NODE *Newer = At->Previous;
    if (At != Node && At->HiiHandle == Wanted &&
        (Mode == HII_NOTIFY_REMOVE_HANDLE || At->NotifyType == Node->NotifyType)) {
      DropNode(At);
      Removed = TRUE;
    }
    At = Newer;
  }
  return Removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

static BOOLEAN HandleHasRow(UINT64 Handle) {
  for (UINTN Row = 0; gFormSetTable != nullptr && Row + 1 < gFormSetCount; Row++) {
    if (gFormSetTable[Row].HiiHandle == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

static HII_NOTIFY_NODE *FindOlder(HII_NOTIFY_NODE *From, UINT64 Handle, UINT64 Type,
                                  BOOLEAN Oldest) {
  HII_NOTIFY_NODE *Found = nullptr;
  for (HII_NOTIFY_NODE *At = From->Next; At != nullptr; At = At->Next) {
    if (At->HiiHandle == Handle && At->NotifyType == Type) {
      Found = At;
      if (!Oldest) {
        break;
      }
    }
  }
  return Found;
}

EFI_STATUS HiiNotifyQueueProcess(VOID) {
  if (gHiiNotifyQueue == nullptr || gHiiNotifyQueue->Head == nullptr) {
    return EFI_ABORTED;
  }
  // The newest remove and the newest add of each handle are all that count.
  for (HII_NOTIFY_NODE *At = gHiiNotifyQueue->Head; At != nullptr; At = At->Next) {
    if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK ||
        At->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_SAME_KIND, nullptr, At);
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  HII_NOTIFY_NODE *At = gHiiNotifyQueue->Head;
  while (At != nullptr) {
    HII_NOTIFY_NODE *Older = At->Next;
    BOOLEAN Listed = HandleHasRow(At->HiiHandle);
    Status = Listed ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
      // A package list that came and went before the loop saw it leaves
      // nothing behind, whether or not an earlier load gave it a row.
      if (FindOlder(At, At->HiiHandle, EFI_HII_DATABASE_NOTIFY_NEW_PACK, FALSE) != nullptr) {
        HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_HANDLE, (EFI_HII_HANDLE)(UINTN)At->HiiHandle,
                             nullptr);
        At = gHiiNotifyQueue->Head;
        continue;
      }
      if (!Listed) {
        DropNode(At);
      } else if (!EFI_ERROR(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_HANDLE,
                                                 (EFI_HII_HANDLE)(UINTN)At->HiiHandle, At))) {
        // Nodes behind this one may be gone: walk on from the newest.
        At = gHiiNotifyQueue->Head;
        continue;
      }
    } else if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      HII_NOTIFY_NODE *Remove =
          FindOlder(At, At->HiiHandle, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, TRUE);
      // An add to a list without a row is kept: forms given to a list that
      // had none become a new form set when the queue is applied.
      if (Remove != nullptr) {
        // The remove is applied first and its freed pages go to this add.
        Older = Remove->Next;
      }
    }
    At = Older;
  }
  return Status;
}

VOID HiiNotifyQueueDrop(VOID) {
  while (gHiiNotifyQueue != nullptr && gHiiNotifyQueue->Tail != nullptr) {
    DropNode(gHiiNotifyQueue->Tail);
  }
  gHiiNotifyPending = FALSE;
}

VOID HiiNotifyCleanup(VOID) {
  HiiNotifyQueueDrop();
  gHiiNotifyQueue = nullptr;
  gRemovedFormSetHandle = nullptr;
}

//
// ---- dynamic form sets -----------------------------------------------------------------
//

static VOID PublishDynamicPageCount(VOID) {
  if (gRT != nullptr && gRT->SetVariable != nullptr) {
    UINT64 Count = gDynamicPageCount;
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

static UINTN FindRow(UINT64 Handle) {
  for (UINTN Row = 0; gFormSetTable != nullptr && Row + 1 < gFormSetCount; Row++) {
    if (gFormSetTable[Row].HiiHandle == Handle) {
      return Row;
    }
  }
  return (UINTN)-1;
}

/// A table the parse built, unless the load still uses the setup data's copy.
static VOID FreeOldTable(VOID *Old, const VOID *Now, const VOID *SetupCopy) {
  if (Old != nullptr && Old != Now && Old != SetupCopy) {
    FreeAndNull(&Old);
  }
}

//
// ---- page slots of a removed form set ---------------------------------------------------
//
// A parse appends its pages to the builders. In re-use mode each page that
// has a freed slot of the same form set, FormId and control count moves into
// it, and the pages after it close up, so that an update (a remove and an
// add) leaves the page table as long as it was and page indexes stable.
//

/// Pages in the page builders, the main page's slot included.
static UINT32 BuiltPageCount(VOID) {
  return gPageOffsetBuilder.Buffer == nullptr || gPageOffsetBuilder.Used < 4
             ? 0
             : BuilderU32(&gPageOffsetBuilder, 0);
}

/// Page 1 and up in the page-record builder.
static PAGE_INFO *BuiltPage(UINT32 Index) {
  return reinterpret_cast<PAGE_INFO *>(gPageRecordBuilder.Buffer +
                                       BuilderU32(&gPageOffsetBuilder, 4 + 4 * Index));
}

static UINT32 BuiltPageSize(const PAGE_INFO *Page) {
  return (UINT32)sizeof(PAGE_INFO) + 4 * Page->ControlCount;
}

/// The parse's pages First..Count-1 become Map[index - First]; other indexes stay.
typedef struct {
  UINT32 First;
  UINT32 Count;
  UINT16 *Map;
} PAGE_RENUMBER;

static UINT16 Renumber(const PAGE_RENUMBER *R, UINT16 Index) {
  return Index >= R->First && Index < R->Count ? R->Map[Index - R->First] : Index;
}

/// The page and target indexes of a page's controls; the spacer at offset 0 is shared.
static VOID RenumberControls(const PAGE_RENUMBER *R, PAGE_INFO *Page) {
  UINT32 *Offsets = PageGetControlOffsets(Page);
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    UINT32 Offset;
    CopyMem(&Offset, Offsets + Position, sizeof(Offset));
    if (Offset == 0) {
      continue;
    }
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    Control->PageIndex = Renumber(R, Control->PageIndex);
    Control->TargetPageIndex = Renumber(R, Control->TargetPageIndex);
  }
}

/// A freed slot before First for Page; 0 when none.
static UINT32 FindFreedSlot(const PAGE_INFO *Page, UINT32 First) {
  for (UINT32 Slot = 1; Slot < First; Slot++) {
    PAGE_INFO *Old = BuiltPage(Slot);
    if (Old->HiiHandle == PAGE_HANDLE_REMOVED && Old->FormId == Page->FormId &&
        Old->FormSetIndex == Page->FormSetIndex && Old->ControlCount == Page->ControlCount) {
      return Slot;
    }
  }
  return 0;
}

/// Moves the pages First and up into their slots (Map) and closes the builders up.
static VOID MovePagesIntoSlots(const PAGE_RENUMBER *R) {
  UINT32 Write = BuilderU32(&gPageOffsetBuilder, 4 + 4 * R->First);
  UINT32 Index = R->First;
  for (UINT32 Page = R->First; Page < R->Count; Page++) {
    UINT32 From = BuilderU32(&gPageOffsetBuilder, 4 + 4 * Page);
    UINT32 Size = BuiltPageSize(reinterpret_cast<PAGE_INFO *>(gPageRecordBuilder.Buffer + From));
    UINT16 Target = R->Map[Page - R->First];
    if (Target < R->First) {
      CopyMem(BuiltPage(Target), gPageRecordBuilder.Buffer + From, Size);
      continue;
    }
    // Write never passes From: later records are still unread where they are.
    CopyMem(gPageRecordBuilder.Buffer + Write, gPageRecordBuilder.Buffer + From, Size);
    BuilderPutU32(&gPageOffsetBuilder, 4 + 4 * Index, Write);
    Write += Size;
    Index++;
  }
  gPageRecordBuilder.Used = Write;
  gPageOffsetBuilder.Used = 4 + 4 * Index;
  BuilderPutU32(&gPageOffsetBuilder, 0, Index);
}

/**
  Page re-use after a parse that began with First pages in the builders and
  MainControls controls on the main page. Without memory for the map the
  pages stay appended.
**/
static VOID ReuseFreedPageSlots(UINT32 First, UINT32 MainControls) {
  UINT32 Count = BuiltPageCount();
  if (!gTableReuseMode || First < 2 || First >= Count) {
    return;
  }
  PAGE_RENUMBER R = {First, Count, nullptr};
  R.Map = static_cast<UINT16 *>(MemAllocZeroed((Count - First) * sizeof(UINT16)));
  if (R.Map == nullptr) {
    return;
  }
  UINT32 Appended = 0;
  for (UINT32 Page = First; Page < Count; Page++) {
    PAGE_INFO *New = BuiltPage(Page);
    UINT32 Slot = FindFreedSlot(New, First);
    if (Slot != 0) {
      // Taken: the copy below overwrites the whole record anyway.
      BuiltPage(Slot)->HiiHandle = New->HiiHandle;
      R.Map[Page - First] = (UINT16)Slot;
    } else {
      // A page the removed form set did not have keeps a place of its own.
      R.Map[Page - First] = (UINT16)(First + Appended++);
    }
  }
  if (Appended != Count - First) {
    for (UINT32 Page = First; Page < Count; Page++) {
      PAGE_INFO *New = BuiltPage(Page);
      New->PageIndex = Renumber(&R, New->PageIndex);
      New->ParentPageIndex = Renumber(&R, New->ParentPageIndex);
      RenumberControls(&R, New);
    }
    if (gMainPageBuilder.Buffer != nullptr && gMainPageBuilder.Used >= sizeof(PAGE_INFO)) {
      RenumberControls(&R, reinterpret_cast<PAGE_INFO *>(gMainPageBuilder.Buffer));
    }
    for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
      CONTROL_INFO *Context = gRefreshEvents[Index].Context;
      if (Context != nullptr) {
        Context->PageIndex = Renumber(&R, Context->PageIndex);
        Context->TargetPageIndex = Renumber(&R, Context->TargetPageIndex);
      }
    }
    MovePagesIntoSlots(&R);
    MainPageDropRepeatedEntries(MainControls);
  }
  FreeAndNull(&R.Map);
}

EFI_STATUS FormSetReparse(UINTN Row) {
  if (gFormSetTable == nullptr || Row + 1 >= gFormSetCount) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *OldGuid = gFormSetGuidTable;
  VOID *OldPages = gPageArea;
  VOID *OldVariables = gVariableTable;
  EFI_STATUS Status = FormTablesTakeApart();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 FirstNewPage = BuiltPageCount();
  UINT32 MainControls =
      gMainPageBuilder.Buffer != nullptr && gMainPageBuilder.Used >= sizeof(PAGE_INFO)
          ? reinterpret_cast<PAGE_INFO *>(gMainPageBuilder.Buffer)->ControlCount
          : 0;
  EFI_STATUS ParseStatus = IfrParseFormSet(&gFormSetTable[Row]);
  ReuseFreedPageSlots(FirstNewPage, MainControls);
  Status = FormTablesBuildGuidTable();
  if (!EFI_ERROR(Status)) {
    Status = FormTablesBuildVariableTable();
  }
  if (!EFI_ERROR(Status)) {
    Status = FormTablesBuildPageArea();
  }
  // A table that could not be assembled keeps its old block in use.
  FreeOldTable(OldGuid, gFormSetGuidTable, gSetupFormSetGuidTable);
  FreeOldTable(OldPages, gPageArea, gSetupData);
  FreeOldTable(OldVariables, gVariableTable, gSetupVariableTable);
  if (gHiiNotifyFrontEnd != nullptr && gHiiNotifyFrontEnd->RebindPageNodes != nullptr) {
    gHiiNotifyFrontEnd->RebindPageNodes();
  }
  return EFI_ERROR(Status) ? Status : ParseStatus;
}

/// Tells the front end about the pages a new form set brought, one page at a time.
static VOID AnnounceNewPages(EFI_HII_HANDLE Handle) {
  if (gHiiNotifyFrontEnd == nullptr || gHiiNotifyFrontEnd->BuildFormPageControls == nullptr) {
    return;
  }
  for (UINT32 Index = 1; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page != nullptr && Page->HiiHandle == (UINT64)(UINTN)Handle) {
      gHiiNotifyFrontEnd->BuildFormPageControls(Index, Index + 1);
    }
  }
}

EFI_STATUS FormSetAddDynamic(EFI_HII_HANDLE Handle, UINT8 *Package, UINT64 ExportSize) {
  if (gFormSetTable == nullptr || gFormSetCount == 0) {
    FreeAndNull(&Package);
    return EFI_SUCCESS;
  }
  if (Package == nullptr) {
    Package = HiiGetFormsPackage(Handle, &ExportSize);
    if (Package == nullptr) {
      return EFI_SUCCESS;
    }
  }
  UINTN Count = gFormSetCount;
  FORM_SET_INFO *Rows =
      static_cast<FORM_SET_INFO *>(MemAllocZeroed((Count + 1) * sizeof(FORM_SET_INFO)));
  EFI_HII_HANDLE *Handles =
      static_cast<EFI_HII_HANDLE *>(MemAllocZeroed((Count + 1) * sizeof(EFI_HII_HANDLE)));
  if (Rows == nullptr || Handles == nullptr) {
    FreeAndNull(&Rows);
    FreeAndNull(&Handles);
    FreeAndNull(&Package);
    return EFI_OUT_OF_RESOURCES;
  }
  // The main-page row stays last; the new form set takes the slot before it.
  CopyMem(Rows, gFormSetTable, (Count - 1) * sizeof(FORM_SET_INFO));
  CopyMem(&Rows[Count], &gFormSetTable[Count - 1], sizeof(FORM_SET_INFO));
  if (gFormSetHandles != nullptr) {
    CopyMem(Handles, gFormSetHandles, (Count - 1) * sizeof(EFI_HII_HANDLE));
  }
  Handles[Count - 1] = Handle;
  FORM_SET_INFO *Row = &Rows[Count - 1];
  Row->FormsPackage = Package;
  Row->HiiHandle = (UINT64)(UINTN)Handle;
  Row->ExportSize = ExportSize;
  IfrGetFormSetClass(Row);
  FreeAndNull(&gFormSetTable);
  FreeAndNull(&gFormSetHandles);
  gFormSetTable = Rows;
  gFormSetHandles = Handles;
  gFormSetCount = Count + 1;
  UINTN PreviousVariables = VarTableGetCount();
  EFI_STATUS Status = FormSetReparse(Count - 1);
  if (gVariableCache != nullptr) {
    VarCacheGrow(Handle, PreviousVariables);
  }
  if (Status == EFI_SUCCESS) {
    gDynamicPageCount++;
    AnnounceNewPages(Handle);
  }
  PublishDynamicPageCount();
  return Status;
}

/// Closes the refresh events of a control that goes away with its form set.
static VOID CloseControlRefreshEvents(const CONTROL_INFO *Control) {
  for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
    IFR_REFRESH_EVENT *Entry = &gRefreshEvents[Index];
    if (Entry->Event == nullptr || Entry->Context == nullptr ||
        Entry->Context->HiiHandle != Control->HiiHandle ||
        Entry->Context->Condition != Control->Condition ||
        Entry->Context->Opcode != Control->Opcode) {
      continue;
    }
    if (!EFI_ERROR(gBS->CloseEvent(Entry->Event))) {
      Entry->Event = nullptr;
      FreeAndNull(&Entry->Context);
    }
  }
}

EFI_STATUS FormSetRemoveDynamic(EFI_HII_HANDLE Handle) {
  if (gFormSetTable == nullptr || gFormSetCount == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Wanted = (UINT64)(UINTN)Handle;
  // Page 0 is the engine's main page: its entries to this form set stay
  // and lead nowhere until a replacement fills the freed pages.
  for (UINT32 Index = 1; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page == nullptr || Page->HiiHandle != Wanted) {
      continue;
    }
    for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
      CONTROL_INFO *Control = PageGetControl(Page, Position);
      if (Control == nullptr) {
        continue;
      }
      CloseControlRefreshEvents(Control);
      Control->HiiHandle = 0;
    }
    if (gHiiNotifyFrontEnd != nullptr && gHiiNotifyFrontEnd->PageRemoved != nullptr) {
      gHiiNotifyFrontEnd->PageRemoved(Page);
    }
    Page->HiiHandle = PAGE_HANDLE_REMOVED;
  }
  UINTN Row = FindRow(Wanted);
  if (Row != (UINTN)-1) {
    FORM_SET_INFO *Info = &gFormSetTable[Row];
    if (Info->Parsed && gDynamicPageCount > 0) {
      gDynamicPageCount--;
    }
    Info->Class = 0;
    Info->SubClass = 0;
    Info->ExportSize = 0;
    Info->Parsed = 0;
    FreeAndNull(&Info->FormsPackage);
  }
  PublishDynamicPageCount();
  return EFI_SUCCESS;
}

EFI_STATUS DynamicPagesFixup(VOID) {
  if (gTableReuseMode && gRemovedFormSetHandle != nullptr) {
    if (gVariableCache != nullptr) {
      VarCacheGrow(gRemovedFormSetHandle, VarTableGetCount());
    }
    gRemovedFormSetHandle = nullptr;
    gTableReuseMode = FALSE;
  }
  if (PageTableGetCount() == 0 || gFormSetTable == nullptr || gFormSetCount == 0) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page != nullptr && Page->HiiHandle == PAGE_HANDLE_REMOVED) {
      Page->HiiHandle = 0;
    }
  }
  return EFI_SUCCESS;
}

//
// ---- applying the queue ------------------------------------------------------------------
//

/// TRUE when a node's package is one the parser would take.
static BOOLEAN PackageIsWellFormed(const HII_NOTIFY_NODE *Node) {
  if (Node->FormsPackage == nullptr) {
    return FALSE;
  }
  IFR_CHECK_RESULT Result;
  return IfrCheckFormsPackage(Node->FormsPackage, IfrPackageLength(Node->FormsPackage), &Result) ==
         EFI_SUCCESS;
}

/// The newer add notice of the remove's handle, if one is queued.
static HII_NOTIFY_NODE *FindNewerAdd(const HII_NOTIFY_NODE *Remove) {
  for (HII_NOTIFY_NODE *At = Remove->Previous; At != nullptr; At = At->Previous) {
    if (At->HiiHandle == Remove->HiiHandle && At->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      return At;
    }
  }
  return nullptr;
}

static EFI_STATUS ApplyAdd(HII_NOTIFY_NODE *Node) {
  EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Node->HiiHandle;
  UINTN Row = FindRow(Node->HiiHandle);
  if (Row == (UINTN)-1) {
    UINT8 *Package = Node->FormsPackage;
    Node->FormsPackage = nullptr;
    return FormSetAddDynamic(Handle, Package, Node->ExportSize);
  }
  if (Node->FormsPackage == nullptr) {
    Node->FormsPackage = HiiGetFormsPackage(Handle, &Node->ExportSize);
  }
  if (Node->FormsPackage == nullptr || !PackageIsWellFormed(Node)) {
    // The form set on show stays as it was.
    return EFI_INVALID_PARAMETER;
  }
  if (gFormSetTable[Row].Parsed) {
    // An update without a remove notice: its old pages make way first, so
    // that the parse re-uses them instead of doubling them.
    FormSetRemoveDynamic(Handle);
    gTableReuseMode = TRUE;
    gRemovedFormSetHandle = Handle;
  }
  FORM_SET_INFO *Info = &gFormSetTable[Row];
  FreeAndNull(&Info->FormsPackage);
  Info->FormsPackage = Node->FormsPackage;
  Info->ExportSize = Node->ExportSize;
  Node->FormsPackage = nullptr;
  IfrGetFormSetClass(Info);
  UINTN PreviousVariables = VarTableGetCount();
  EFI_STATUS Status = FormSetReparse(Row);
  if (gVariableCache != nullptr) {
    VarCacheGrow(Handle, PreviousVariables);
  }
  if (Status == EFI_SUCCESS) {
    gDynamicPageCount++;
    AnnounceNewPages(Handle);
  }
  PublishDynamicPageCount();
  return Status;
}

EFI_STATUS HiiNotifyQueueApply(VOID) {
  EFI_STATUS Result = EFI_SUCCESS;
  if (gInDriverCallback) {
    // The driver's caller still holds pointers into the tables.
    return EFI_NOT_READY;
  }
  if (gHiiNotifyQueue == nullptr) {
    gHiiNotifyPending = FALSE;
    return Result;
  }
  HiiNotifyQueueProcess();
  while (gHiiNotifyQueue->Tail != nullptr) {
    HII_NOTIFY_NODE *Node = gHiiNotifyQueue->Tail;
    EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Node->HiiHandle;
    EFI_STATUS Status = EFI_SUCCESS;
    if (Node->NotifyType == EFI_HII_DATABASE_NOTIFY_NEW_PACK) {
      UINT8 *Package = Node->FormsPackage;
      Node->FormsPackage = nullptr;
      Status = FormSetAddDynamic(Handle, Package, Node->ExportSize);
      DynamicPagesFixup();
    } else if (Node->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
      HII_NOTIFY_NODE *Add = FindNewerAdd(Node);
      if (Add != nullptr && !PackageIsWellFormed(Add)) {
        // An update whose new forms the parser refuses: the form set on
        // show is kept rather than replaced by nothing.
        DropNode(Add);
        Status = EFI_INVALID_PARAMETER;
      } else {
        Status = FormSetRemoveDynamic(Handle);
        gTableReuseMode = TRUE;
        gRemovedFormSetHandle = Handle;
      }
    } else if (Node->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      Status = ApplyAdd(Node);
      DynamicPagesFixup();
      gTableReuseMode = FALSE;
      gRemovedFormSetHandle = nullptr;
    }
    if (EFI_ERROR(Status)) {
      Result = Status;
    }
    DropNode(Node);
  }
  // A remove that no add followed frees its pages for good.
  if (gTableReuseMode && gRemovedFormSetHandle != nullptr) {
    DynamicPagesFixup();
  }
  gHiiNotifyPending = FALSE;
  return Result;
}
