/** @file
  Driver health: listing the Driver Health drivers and their controllers,
  acting on one item, and the boot launch's repair chance.
**/
#include "boot/bootmgr/DriverHealth.h"

#include "boot/post/PostManager.h"
#include "engine/HiiHelpers.h"
#include "engine/ifr/Ifr.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/ComponentName2.h"
#include "resources/OrnSetupStrings.h"

// Keeps a list of controller and child pairs for one selected Driver Health driver and carries out
// what the user picks from it. DrvHealthBuildList empties the list and has DrvHealthCollect fill
// it and select the driver; the controller texts and DrvHealthRunItem then work on that same list
// and selection, so a build must come first. Drivers are chosen by their count among usable
// handles, items by their position in the list. The boot-launch check uses none of this state: it
// goes from a device path to the managing driver and allows one repair.
DRIVER_HEALTH_NODE *gDrvHealthNodes = nullptr;
// Set together with gDrvHealth, and both are cleared when the index names no driver. The handle is
// kept as well because Component Name 2 is looked up on it.
EFI_HANDLE gDrvHealthDriver = nullptr;
EFI_DRIVER_HEALTH_PROTOCOL *gDrvHealth = nullptr;

// Room for the longest text, "Configuration Required", which is 22 characters plus its terminator.
#define STATUS_TEXT_CHARS 23
#define OPEN_BY_RELATION (EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER | EFI_OPEN_PROTOCOL_BY_DRIVER)
// The open-protocol relations are walked without a visited set; a chain longer
// than any real driver stack is taken as a cycle.
#define RELATION_DEPTH_LIMIT 8
#define TEXT_CHARS 256

// Indexed by EFI_DRIVER_HEALTH_STATUS, so the order must follow that enumeration, from healthy at
// 0 to reboot required at 5.
static const CHAR16 mStatusText[][STATUS_TEXT_CHARS] = {
    u"Healthy", u"Repair Required",    u"Configuration Required",
    u"Failed",  u"Reconnect Required", u"Reboot Required",
};

static const CHAR16 *StatusText(UINT32 Status) {
  return Status < sizeof(mStatusText) / sizeof(mStatusText[0]) ? mStatusText[Status] : u"";
}

// Names returned by Component Name 2 belong to the driver, so callers get a pool copy that they
// can free like any other text.
static CHAR16 *DupText(const CHAR16 *Text) {
  UINTN Bytes = (WideStrLen(Text) + 1) * sizeof(CHAR16);
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAlloc(Bytes));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Bytes);
  }
  return Copy;
}

/// The n-th Driver Health handle that gives its interface, in the firmware's order.
static EFI_STATUS NthHealthDriver(UINT32 Index, EFI_HANDLE *Driver,
                                  EFI_DRIVER_HEALTH_PROTOCOL **Health) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_NOT_FOUND;
  UINT32 Seen = 0;
  for (UINTN I = 0; I < Count; I++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDriverHealthProtocolGuid, &Interface)) ||
        Interface == nullptr) {
      continue;
    }
    // Handles without a usable interface do not use up a number: if the second of three handles
    // fails, index 1 selects the third.
    if (Seen++ == Index) {
      *Driver = Handles[I];
      *Health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface);
      Status = EFI_SUCCESS;
      break;
    }
  }
  FreeAndNull(&Handles);
  return Status;
}

static EFI_COMPONENT_NAME2_PROTOCOL *ComponentNameOf(EFI_HANDLE Driver) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiComponentName2ProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
}

/// The first tag of a ';'-separated language list, in a fixed buffer.
static VOID FirstLanguage(const CHAR8 *Languages, CHAR8 (&Tag)[16]) {
  // Stops at 15 characters to leave room for the terminator. "en;fr" gives "en", and a NULL list
  // gives an empty tag.
  UINTN I = 0;
  for (; Languages != nullptr && Languages[I] != 0 && Languages[I] != ';' && I + 1 < sizeof(Tag);
       I++) {
    Tag[I] = Languages[I];
  }
  Tag[I] = 0;
}

/// The driver's name: Component Name 2, else its device path text, else its handle.
static CHAR16 *DriverName(EFI_HANDLE Driver, BOOLEAN *ByHandle) {
  *ByHandle = FALSE;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNameOf(Driver);
  if (Names != nullptr) {
    CHAR8 Tag[16];
    FirstLanguage(Names->SupportedLanguages, Tag);
    CHAR16 *Name = nullptr;
    if (!EFI_ERROR(Names->GetDriverName(Names, Tag, &Name)) && Name != nullptr) {
      return DupText(Name);
    }
  }
  VOID *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, &Path)) ||
      Path == nullptr) {
    *ByHandle = TRUE;
    // With neither a name nor a path, only the handle value is left; ByHandle tells
    // DrvHealthGetDriverText to leave the status out.
    CHAR16 Text[TEXT_CHARS];
    WideFormat(Text, u"Driver At Handle %lx", (UINT64)(UINTN)Driver);
    return DupText(Text);
  }
  CHAR16 *Text = nullptr;
  if (EFI_ERROR(
          DevicePathToTextViaProtocol(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), &Text))) {
    return DupText(u"");
  }
  return Text;
}

// Takes over Name and frees it even when the joined text cannot be allocated, so callers must not
// use it afterwards.
static CHAR16 *JoinNameAndStatus(CHAR16 *Name, UINT32 Status) {
  // The 5 is the run of spaces in the format. A ten-character name reserves 10 + 5 + 23 + 1 = 39
  // characters, while the longest status needs 38.
  UINTN Chars = WideStrLen(Name) + 5 + STATUS_TEXT_CHARS + 1;
  CHAR16 *Text = static_cast<CHAR16 *>(MemAlloc(Chars * sizeof(CHAR16)));
  if (Text != nullptr) {
    WideFormatN(Text, Chars, u"%s     %s", Name, StatusText(Status));
  }
  FreeAndNull(&Name);
  return Text;
}

// NULL for an index past the last usable driver, or when memory runs out; otherwise the caller
// frees the text.
CHAR16 *DrvHealthGetDriverText(UINT32 Index) {
  EFI_HANDLE Driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL *Health = nullptr;
  if (EFI_ERROR(NthHealthDriver(Index, &Driver, &Health))) {
    return nullptr;
  }
  EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
  // With neither controller nor child given, the driver reports the combined health of what it
  // manages.
  EFI_STATUS Status = Health->GetHealthStatus(Health, nullptr, nullptr, &State, nullptr, nullptr);
  BOOLEAN ByHandle = FALSE;
  CHAR16 *Name = DriverName(Driver, &ByHandle);
  if (Name == nullptr || EFI_ERROR(Status) || ByHandle) {
    return Name;
  }
  return JoinNameAndStatus(Name, (UINT32)State);
}

// Appends at the tail, so item numbers follow the order of collection. Without memory it returns
// NULL and leaves the list unchanged.
DRIVER_HEALTH_NODE *DrvHealthAddNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status) {
  DRIVER_HEALTH_NODE *Node =
      static_cast<DRIVER_HEALTH_NODE *>(MemAllocZeroed(sizeof(DRIVER_HEALTH_NODE)));
  if (Node == nullptr) {
    return nullptr;
  }
  Node->Controller = Controller;
  Node->Child = Child;
  Node->Status = Status;
  DRIVER_HEALTH_NODE **Tail = &gDrvHealthNodes;
  while (*Tail != nullptr) {
    Tail = &(*Tail)->Next;
  }
  *Tail = Node;
  return Node;
}

VOID DrvHealthFreeNodes(VOID) {
  while (gDrvHealthNodes != nullptr) {
    // Next is read first because FreeAndNull both releases the node and clears the list head.
    DRIVER_HEALTH_NODE *Next = gDrvHealthNodes->Next;
    FreeAndNull(&gDrvHealthNodes);
    gDrvHealthNodes = Next;
  }
}

// Adds to whatever the list already holds; DrvHealthBuildList empties it beforehand. The result
// counts only the nodes added by this call.
UINT16 DrvHealthCollect(UINT32 Index) {
  EFI_HANDLE Driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL *Health = nullptr;
  if (EFI_ERROR(NthHealthDriver(Index, &Driver, &Health))) {
    gDrvHealthDriver = nullptr;
    gDrvHealth = nullptr;
    return 0;
  }
  gDrvHealthDriver = Driver;
  gDrvHealth = Health;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
    return 0;
  }
  UINT16 Added = 0;
  for (UINTN K = 0; K < Count; K++) {
    EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
    // There is no list of managed controllers to ask for, so every handle is tried, and an error
    // means that this driver does not manage it.
    if (EFI_ERROR(Health->GetHealthStatus(Health, Handles[K], nullptr, &State, nullptr, nullptr))) {
      continue;
    }
    if (DrvHealthAddNode(Handles[K], nullptr, (UINT32)State) != nullptr) {
      Added++;
    }
    // Children are tried only under an accepted controller, but against all handles: 200 handles
    // with 3 accepted controllers make 200 + 3 * 200 = 800 calls.
    for (UINTN L = 0; L < Count; L++) {
      if (!EFI_ERROR(
              Health->GetHealthStatus(Health, Handles[K], Handles[L], &State, nullptr, nullptr)) &&
          DrvHealthAddNode(Handles[K], Handles[L], (UINT32)State) != nullptr) {
        Added++;
      }
    }
  }
  FreeAndNull(&Handles);
  return Added;
}

EFI_STATUS DrvHealthBuildList(UINT32 Index) {
  DrvHealthFreeNodes();
  // Widened to 64 bits, so the variable holds eight bytes. A failed collection publishes 0, and
  // without the non-volatile attribute the value is gone after a reset.
  UINT64 Count = DrvHealthCollect(Index);
  return gRT->SetVariable((CHAR16 *)u"DrvHealthCtrlCnt", &gOrnDrvHealthCountGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Count), &Count);
}

CHAR16 *DrvHealthGetControllerText(DRIVER_HEALTH_NODE *Node) {
  if (Node == nullptr || gDrvHealth == nullptr) {
    return nullptr;
  }
  EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
  if (EFI_ERROR(gDrvHealth->GetHealthStatus(gDrvHealth, Node->Controller, Node->Child, &State,
                                            nullptr, nullptr))) {
    return nullptr;
  }
  // The fresh status is stored because DrvHealthRunItem chooses its action from the node, which
  // keeps the action in line with the text last built.
  Node->Status = (UINT32)State;
  CHAR16 *Name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNameOf(gDrvHealthDriver);
  CHAR16 *Found = nullptr;
  if (Names != nullptr &&
      !EFI_ERROR(Names->GetControllerName(Names, Node->Controller, Node->Child,
                                          Names->SupportedLanguages, &Found)) &&
      Found != nullptr) {
    Name = DupText(Found);
  } else {
    CHAR16 Text[TEXT_CHARS];
    // Both handles are printed so that entries stay distinguishable; a node for the controller
    // itself shows Child 0.
    WideFormat(Text, u"Controller %lx Child %lx", (UINT64)(UINTN)Node->Controller,
               (UINT64)(UINTN)Node->Child);
    Name = DupText(Text);
  }
  return Name != nullptr ? JoinNameAndStatus(Name, Node->Status) : nullptr;
}

static ORN_POST_MANAGER_PROTOCOL *PostManager(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<ORN_POST_MANAGER_PROTOCOL *>(Interface);
}

/// Shows a message box of the engine's strings; the pressed button, or 0xFF.
static UINT8 AskUser(EFI_STRING_ID TextId) {
  ORN_POST_MANAGER_PROTOCOL *Post = PostManager();
  // Stays 0xFF when the box cannot be shown. Callers act only on 0, so a missing box counts as a
  // refusal.
  UINT8 Button = 0xFF;
  CHAR16 *Title = HiiFetchString(gEngineHiiHandle, STR_DRIVER_HEALTH, nullptr);
  CHAR16 *Text = HiiFetchString(gEngineHiiHandle, TextId, nullptr);
  if (Post != nullptr && Title != nullptr && Text != nullptr) {
    Post->ShowMessageBox(Title, Text, MSGBOX_BUTTONS_OK_CANCEL, &Button);
  }
  FreeAndNull(&Title);
  FreeAndNull(&Text);
  return Button;
}

VOID DrvHealthShowMessages(EFI_DRIVER_HEALTH_HII_MESSAGE *Messages) {
  if (Messages == nullptr) {
    return;
  }
  CHAR16 *All = nullptr;
  UINTN Chars = 0;
  // A NULL handle ends the driver's list; the fixed limit bounds the walk if that end mark does
  // not come.
  for (UINTN I = 0; I < DRV_HEALTH_MAX_MESSAGES && Messages[I].HiiHandle != nullptr; I++) {
    if (Messages[I].StringId == 0xFFFF) {
      continue;
    }
    CHAR16 *Line = HiiFetchString(Messages[I].HiiHandle, Messages[I].StringId, nullptr);
    if (Line == nullptr) {
      continue;
    }
    UINTN LineChars = WideStrLen(Line);
    // The new size covers the old text, the line, a newline and the terminator. With 6 characters
    // held and a line of 4, that is (6 + 4 + 2) * 2 = 24 bytes.
    CHAR16 *Grown = static_cast<CHAR16 *>(PoolRealloc(All, All != nullptr ? (Chars + 1) * 2 : 0,
                                                      (Chars + LineChars + 2) * sizeof(CHAR16)));
    // All and Chars change only together after a successful growth; otherwise just this line is
    // dropped.
    if (Grown != nullptr) {
      All = Grown;
      CopyMem(All + Chars, Line, LineChars * sizeof(CHAR16));
      Chars += LineChars;
      All[Chars++] = u'\n';
      All[Chars] = 0;
    }
    FreeAndNull(&Line);
  }
  ORN_POST_MANAGER_PROTOCOL *Post = PostManager();
  if (All != nullptr && Post != nullptr) {
    CHAR16 *Title = HiiFetchString(gEngineHiiHandle, STR_DRIVER_HEALTH, nullptr);
    UINT8 Button = 0;
    Post->ShowMessageBox(Title != nullptr ? Title : (CHAR16 *)u"", All, MSGBOX_BUTTONS_OK, &Button);
    FreeAndNull(&Title);
  }
  FreeAndNull(&All);
}

// Returns NULL for an empty list or an item past its end, which DrvHealthRunItem takes as nothing
// to do.
static DRIVER_HEALTH_NODE *NthNode(UINT32 Item) {
  DRIVER_HEALTH_NODE *Node = gDrvHealthNodes;
  for (UINT32 I = 0; Node != nullptr && I < Item; I++) {
    Node = Node->Next;
  }
  return Node;
}

/// Points the control at the setup page of the driver's form set.
static VOID OpenConfigurationPage(CONTROL_INFO *Control, EFI_HII_HANDLE FormHandle) {
  if (Control == nullptr || FormHandle == nullptr) {
    return;
  }
  UINT32 Count = PageTableGetCount();
  for (UINT32 I = 0; I < Count; I++) {
    PAGE_INFO *Page = PageTableGetRecord(I);
    if (Page == nullptr || Page->HiiHandle != (UINT64)(UINTN)FormHandle) {
      continue;
    }
    Control->TargetPageIndex = (UINT16)I;
    // The driver's page stops being an unlisted root and becomes a child of the page that holds
    // the control.
    Page->Flags &= ~(UINT32)PAGE_FLAG_UNLISTED_ROOT;
    Page->ParentPageIndex = Control->PageIndex;
    // In the text application the driver's page opens at once (no
    // application: the caller follows the control's target).
    if (gApplication != nullptr) {
      AppOpenPage(I);
    }
    return;
  }
}

// Relies on DrvHealthRunItem having checked gDrvHealth. Repairs are chosen by the status stored in
// each node, and their results are ignored since the reset follows either way.
static VOID RebootAfterRepairs(VOID) {
  for (DRIVER_HEALTH_NODE *Node = gDrvHealthNodes; Node != nullptr; Node = Node->Next) {
    if (Node->Status == EfiDriverHealthStatusRepairRequired) {
      gDrvHealth->Repair(gDrvHealth, Node->Controller, Node->Child, nullptr);
    }
  }
  DrvHealthFreeNodes();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

VOID DrvHealthRunItem(CONTROL_INFO *Control, UINT32 Item) {
  DRIVER_HEALTH_NODE *Node = NthNode(Item);
  if (PostManager() == nullptr || Node == nullptr || gDrvHealth == nullptr) {
    return;
  }
  EFI_DRIVER_HEALTH_PROTOCOL *Health = gDrvHealth;
  EFI_DRIVER_HEALTH_HII_MESSAGE *Messages = nullptr;
  EFI_HII_HANDLE FormHandle = nullptr;
  EFI_DRIVER_HEALTH_STATUS State = (EFI_DRIVER_HEALTH_STATUS)Node->Status;
  // The stored status decides, not a new query. It is not updated after an action; the next
  // DrvHealthGetControllerText or rebuild does that.
  switch (Node->Status) {
  case EfiDriverHealthStatusRepairRequired:
    // The status is asked for again after the repair to fetch the driver's messages about it; if
    // the repair fails, no box appears.
    if (!EFI_ERROR(Health->Repair(Health, Node->Controller, Node->Child, nullptr)) &&
        !EFI_ERROR(Health->GetHealthStatus(Health, Node->Controller, Node->Child, &State, &Messages,
                                           &FormHandle))) {
      DrvHealthShowMessages(Messages);
      // The driver allocated the list for us (Driver Health's contract).
      FreeAndNull(&Messages);
    }
    return;
  case EfiDriverHealthStatusReconnectRequired:
    if (AskUser(STR_DRIVER_HEALTH_RECONNECT) == 0) {
      // A reconnect that fails leaves the controller unhealthy, which its
      // driver goes on reporting; the user may choose it again.
      (VOID) gBS->DisconnectController(Node->Controller, nullptr, nullptr);
      (VOID) gBS->ConnectController(Node->Controller, nullptr, nullptr, TRUE);
    }
    return;
  case EfiDriverHealthStatusRebootRequired:
    if (AskUser(STR_DRIVER_HEALTH_REBOOT) == 0) {
      RebootAfterRepairs();
    }
    return;
  default:
    break;
  }
  // Healthy, failed and configuration required: the driver's own words first.
  if (EFI_ERROR(Health->GetHealthStatus(Health, Node->Controller, Node->Child, &State, &Messages,
                                        &FormHandle))) {
    return;
  }
  DrvHealthShowMessages(Messages);
  FreeAndNull(&Messages);
  // The driver's state may have changed since the node was filled, so either the stored or the
  // fresh status is enough to open the page.
  if (Node->Status == EfiDriverHealthStatusConfigurationRequired ||
      State == EfiDriverHealthStatusConfigurationRequired) {
    OpenConfigurationPage(Control, FormHandle);
  }
}

/// TRUE when an open-protocol record on Handle's protocols leads to the device.
static BOOLEAN DrvHealthFindBootController(EFI_HANDLE Handle, EFI_HANDLE Device, UINTN Depth) {
  // The first call passes depth 0, so handles at depths 0 to 8 are examined and the ninth step
  // ends the search.
  if (Handle == nullptr || Depth > RELATION_DEPTH_LIMIT) {
    return FALSE;
  }
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  // Found is tested in both loop conditions rather than returned at once, so the entry and
  // protocol buffers are still freed.
  for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[P], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN E = 0; E < EntryCount && !Found; E++) {
      // Only opens made by a driver or for a child controller tie handles together; a record of a
      // plain protocol lookup says nothing about who manages the device.
      if ((Entries[E].Attributes & OPEN_BY_RELATION) == 0) {
        continue;
      }
      // Direct matches are tried first. An agent equal to Handle is not followed, as that would
      // search the same handle again at each depth.
      Found = Entries[E].AgentHandle == Device || Entries[E].ControllerHandle == Device ||
              (Entries[E].AgentHandle != Handle &&
               DrvHealthFindBootController(Entries[E].AgentHandle, Device, Depth + 1));
    }
    FreeAndNull(&Entries);
  }
  FreeAndNull(&Protocols);
  return Found;
}

// The first matching handle in the firmware's order wins, and Driver is written only on a match;
// it may be NULL when just the answer is wanted.
BOOLEAN DrvHealthIsManaged(EFI_HANDLE Device, EFI_HANDLE *Driver) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN I = 0; I < Count && !Found; I++) {
    Found = Handles[I] == Device || DrvHealthFindBootController(Handles[I], Device, 0);
    if (!Found) {
      // A driver that answers for the device manages it even when its
      // bindings are not visible in the open-protocol records.
      VOID *Interface = nullptr;
      EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
      Found =
          !EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDriverHealthProtocolGuid, &Interface)) &&
          Interface != nullptr &&
          !EFI_ERROR(static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface)->GetHealthStatus(
              static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface), Device, nullptr, &State,
              nullptr, nullptr));
    }
    if (Found && Driver != nullptr) {
      *Driver = Handles[I];
    }
  }
  FreeAndNull(&Handles);
  return Found;
}

// EFI_SUCCESS means that a managing driver finally reported the device healthy. EFI_UNSUPPORTED
// also covers a device that no driver manages, so it does not by itself mean bad health.
EFI_STATUS DrvHealthCheckBootDevice(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Device = nullptr;
  // Finds the deepest handle on the path. Remaining is not examined, so a path that goes on past
  // that handle is judged by the handle's device.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Driver = nullptr;
  if (!DrvHealthIsManaged(Device, &Driver)) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Driver, &gEfiDriverHealthProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DRIVER_HEALTH_PROTOCOL *Health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface);
  EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
  Status = Health->GetHealthStatus(Health, Device, nullptr, &State, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only a repair-required device gets a repair, and only once; other unhealthy states go straight
  // to the final query.
  if (State == EfiDriverHealthStatusRepairRequired &&
      EFI_ERROR(Health->Repair(Health, Device, nullptr, nullptr))) {
    return EFI_UNSUPPORTED;
  }
  // This second answer decides. Repair required, a successful repair and then healthy gives
  // EFI_SUCCESS, while a device still reporting failed gives EFI_UNSUPPORTED.
  if (EFI_ERROR(Health->GetHealthStatus(Health, Device, nullptr, &State, nullptr, nullptr)) ||
      State != EfiDriverHealthStatusHealthy) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}
