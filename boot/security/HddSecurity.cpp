/*
 * Keeps a list of disks with the security protocol, asks for passwords of locked ones during POST,
 * and serves the setup form that sets, clears and checks those passwords. A protocol notification
 * starts the work: the list is rebuilt, locked disks are prompted for, controllers are connected
 * and a list-ready protocol is announced. gHddDisks and the private mKept array run in parallel
 * and share gHddDiskCount, so they must be replaced together. The setup functions act on
 * gHddCurrentDisk, which HddReadSecurityState selects. HddFreezeAllDisks ends the password phase
 * and wipes the kept passwords.
 */
#include "boot/security/HddSecurity.h"

#include "boot/BootHooks.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/Password.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Protocol/DiskInfo.h"
#include "resources/OrnSetupStrings.h"
#include "platform/UefiLib.h"

EFI_GUID gOrnIdeSecDevVariableGuid = {
    0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}};
EFI_GUID gOrnHddPromptStartGuid = {
    0x8E8D584A, 0x6E32, 0x44BF, {0xB9, 0x6E, 0x1D, 0x27, 0x07, 0xC4, 0xEB, 0x5C}};
EFI_GUID gOrnHddPromptEndGuid = {
    0xE22AF903, 0xFD6F, 0x4D22, {0x94, 0xCE, 0xF8, 0x49, 0xC6, 0x14, 0xC3, 0x45}};
EFI_GUID gOrnHddHandleMarkGuid = {
    0x1FD29BE6, 0x70D0, 0x42A4, {0xA6, 0xE7, 0xE5, 0xD1, 0x0E, 0x6A, 0xC3, 0x76}};
EFI_GUID gOrnHddListReadyGuid = {
    0x6DE538E4, 0xE391, 0x4881, {0x80, 0x6C, 0xC8, 0xF9, 0x66, 0xFB, 0xEE, 0x35}};

HDD_DISK_ENTRY *gHddDisks = nullptr;
UINT16 gHddDiskCount = 0;
// Handles seen at the last rebuild, including those RecordDisk rejected. With three handles and
// two usable disks, gHddHandleCount is 3 and gHddDiskCount is 2.
EFI_HANDLE *gHddHandles = nullptr;
UINTN gHddHandleCount = 0;
UINT16 gHddCurrentDisk = 0;
// Set once at least one disk has accepted the freeze; prompting is skipped from then on.
BOOLEAN gHddFrozen = FALSE;

namespace {

/// The password that unlocked each listed disk, in list order, kept apart
/// from the list the security driver sees.
typedef struct {
  UINT8 Bytes[HDD_PASSWORD_SIZE];
} KEPT_PASSWORD;

KEPT_PASSWORD *mKept = nullptr;
EFI_EVENT mNotifyEvent = nullptr;
VOID *mRegistration = nullptr;
// Tells the next notification to take in the handles already present instead of just the newly
// installed ones.
BOOLEAN mFirstRun = FALSE;
EFI_HANDLE mListReadyHandle = nullptr;
/// The engine package's languages, read once.
CHAR8 *mLanguages = nullptr;

constexpr UINT8 kBoardFlagByte = 21;
constexpr UINTN kBoardItemControlSize = 29;
// Without the non-volatile and runtime attributes the variable is held in memory and is not
// visible to the operating system.
constexpr UINT32 kIdeSecDevAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
/// Disks one notification takes in (a board has a handful of ports).
constexpr UINTN kMaxNewHandles = 32;

// The wipe length comes from gHddDiskCount, so this must run before the count is changed for a new
// list.
VOID FreeList() {
  if (mKept != nullptr) {
    SecureZeroMem(mKept, sizeof(KEPT_PASSWORD) * gHddDiskCount);
  }
  FreeAndNull(&mKept);
  FreeAndNull(&gHddDisks);
  gHddDiskCount = 0;
}

// Turns an entry pointer into its list index, which also selects the kept password. A null pointer
// or one outside the current list gives -1.
INTN EntryIndex(const HDD_DISK_ENTRY *Entry) {
  if (Entry == nullptr || gHddDisks == nullptr || Entry < gHddDisks ||
      Entry >= gHddDisks + gHddDiskCount) {
    return -1;
  }
  return Entry - gHddDisks;
}

/// The 33-byte ASCII form of a folded text: the low byte of each character,
/// at most the 32 the drive compares, zero-filled.
VOID AsciiPassword(const CHAR16 *Text, UINT8 Password[HDD_PASSWORD_SIZE]) {
  ZeroMem(Password, HDD_PASSWORD_SIZE);
  // The loop stops at 32 characters, so the last of the 33 bytes stays zero even for a longer
  // text.
  for (UINTN I = 0; I < HDD_ATA_PASSWORD_SIZE && Text[I] != 0; I++) {
    Password[I] = (UINT8)Text[I];
  }
}

UINTN TextLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Reads the variable offset that tells the user password question from the master one. The header
// is copied out because opcodes are packed bytes with no alignment guarantee. A null opcode gives
// 0, which callers compare like a real offset.
UINT16 QuestionOffset(const VOID *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Opcode);
  EFI_IFR_QUESTION_HEADER Question;
  CopyMem(&Question, Bytes + sizeof(EFI_IFR_OP_HEADER), sizeof(Question));
  return Question.VarStoreInfo.VarOffset;
}

BOOLEAN HandleKnown(EFI_HANDLE Handle, const EFI_HANDLE *Handles, UINTN Count) {
  for (UINTN I = 0; I < Count; I++) {
    if (Handles[I] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

/// Model text of IDENTIFY DEVICE words 27-46 (two characters per word, high
/// byte first), trailing blanks removed.
VOID ReadModel(const ORN_HDD_SECURITY_PROTOCOL *Security, CHAR16 Model[41]) {
  for (UINTN I = 0; I < ATA_IDENTIFY_MODEL_WORDS; I++) {
    UINT16 Word = Security->Identify[ATA_IDENTIFY_MODEL_WORD + I];
    // The first character sits in the high byte: word 0x5354 gives 'S' and then 'T'.
    Model[2 * I] = (CHAR16)(UINT8)(Word >> 8);
    Model[2 * I + 1] = (CHAR16)(UINT8)Word;
  }
  Model[40] = 0;
  // Zero characters are trimmed along with blanks, so a model field holding nothing else ends up
  // as an empty text.
  for (UINTN I = 40; I > 0 && (Model[I - 1] == u' ' || Model[I - 1] == 0); I--) {
    Model[I - 1] = 0;
  }
}

/// Adds Text to the engine's package list in every language the package
/// reports: a new id in the first, the same id set in the others.
UINT16 HddAddString(const CHAR16 *Text) {
  EFI_STRING_ID Id = 0;
  if (gHiiString != nullptr && gEngineHiiHandle != nullptr) {
    if (mLanguages == nullptr) {
      mLanguages = HiiPackageLanguages(gEngineHiiHandle);
    }
    const CHAR8 *Next = mLanguages;
    while (Next != nullptr && *Next != 0) {
      CHAR8 Tag[32];
      UINTN Length = 0;
      // Languages are separated by semicolons: "en-US;fr-FR" is taken as "en-US" on the first pass
      // and "fr-FR" on the second.
      while (Next[Length] != 0 && Next[Length] != ';') {
        Length++;
      }
      // Empty tags and tags that would not fit with their terminator are skipped, and the walk
      // goes on behind them.
      if (Length > 0 && Length < sizeof(Tag)) {
        CopyMem(Tag, Next, Length);
        Tag[Length] = 0;
        EFI_STRING String = const_cast<EFI_STRING>(Text);
        if (Id == 0) {
          if (EFI_ERROR(gHiiString->NewString(gHiiString, gEngineHiiHandle, &Id, Tag, nullptr,
                                              String, nullptr))) {
            Id = 0;
            // No id exists yet, so the loop is left and the text goes through
            // HiiStoreStringAllLanguages below.
            break;
          }
        } else {
          gHiiString->SetString(gHiiString, gEngineHiiHandle, Id, Tag, String, nullptr);
        }
      }
      Next += Length;
      if (*Next == ';') {
        Next++;
      }
    }
  }
  if (Id == 0) {
    Id = HiiStoreStringAllLanguages(HII_HANDLE_ENGINE, 0, Text);
  }
  // Callers see 0 for a string that could not be stored, whichever of the two ways failed.
  return Id == HII_STRING_ID_INVALID ? 0 : Id;
}

/// Fills a new entry for a handle not seen before. FALSE: the handle is not
/// a usable disk.
BOOLEAN RecordDisk(EFI_HANDLE Handle, UINTN Position, HDD_DISK_ENTRY *Entry) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gOrnHddSecurityProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return FALSE;
  }
  ORN_HDD_SECURITY_PROTOCOL *Security = static_cast<ORN_HDD_SECURITY_PROTOCOL *>(Interface);
  // The security driver gets the addresses of the globals, not their values, so it sees a rebuilt
  // list without being told again.
  Security->DiskCount = &gHddDiskCount;
  Security->DiskList = &gHddDisks;
  BOOLEAN PortKnown = FALSE;
  UINT32 Port = 0;
  // Only this bus kind must also carry the disk info protocol. If WhichIde fails the disk is still
  // accepted, but its name is numbered by list position instead of port.
  if (Security->BusKind == HDD_BUS_CONTROLLER) {
    VOID *Info = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, &Info)) ||
        Info == nullptr) {
      return FALSE;
    }
    EFI_DISK_INFO_PROTOCOL *DiskInfo = static_cast<EFI_DISK_INFO_PROTOCOL *>(Info);
    UINT32 Device = 0;
    PortKnown = !EFI_ERROR(DiskInfo->WhichIde(DiskInfo, &Port, &Device));
  }
  VOID *PathInterface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &PathInterface)) ||
      PathInterface == nullptr) {
    return FALSE;
  }
  BOOLEAN HasPci = FALSE;
  const EFI_DEVICE_PATH_PROTOCOL *Node =
      static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathInterface);
  // The walk is bounded twice: at 64 nodes, and at a node shorter than its own header, since a
  // length of 0 would never move the pointer on.
  for (UINTN Walked = 0; Walked < 64 && !IsDevicePathEnd(Node); Walked++) {
    if (DevicePathNodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    HasPci = HasPci || (Node->Type == HARDWARE_DEVICE_PATH && Node->SubType == HW_PCI_DP);
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node));
  }
  // A device path without a PCI node does not count as a usable disk here.
  if (!HasPci) {
    return FALSE;
  }
  UINT16 Status = 0;
  if (EFI_ERROR(Security->GetSecurityStatus(Security, &Status))) {
    return FALSE;
  }
  // The entry is written only after the last check that can fail, so a rejected handle leaves it
  // untouched.
  Entry->Security = Security;
  Entry->Locked = (Status & HDD_STATUS_LOCKED) ? 1 : 0;
  Entry->HiiHandle = gEngineHiiHandle;
  Entry->Handle = Handle;
  CHAR16 Model[41];
  ReadModel(Security, Model);
  Entry->ModelStringId = HddAddString(Model);
  CHAR16 Name[96];
  // With model "ABC", a disk on port 1 is named "P1:ABC". Without a known port, the first listed
  // disk gets the STR_HDD text, or "HDD" if that cannot be fetched, giving "HDD0:ABC".
  if (Security->BusKind == HDD_BUS_MODEL_ONLY) {
    WideFormat(Name, u"%s", Model);
  } else if (PortKnown) {
    WideFormat(Name, u"%s%d:%s", u"P", (INT32)Port, Model);
  } else {
    CHAR16 *Hdd = HiiFetchString(HII_HANDLE_ENGINE, STR_HDD, nullptr);
    WideFormat(Name, u"%s%d:%s", Hdd != nullptr ? Hdd : u"HDD", (INT32)Position, Model);
    FreeAndNull(&Hdd);
  }
  Entry->NameStringId = HddAddString(Name);
  return TRUE;
}

// Publishes the disk count with every other field zero, which drops any per-disk state
// HddUpdateSecDevVariable stored earlier.
VOID WriteSecDevCount() {
  HDD_SECURITY_STATE State;
  ZeroMem(&State, sizeof(State));
  State.DiskCount = gHddDiskCount;
  // IDESecDev is volatile and written again at every refresh of the disk
  // list; a refused write leaves the previous state there until then.
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gOrnIdeSecDevVariableGuid,
                          kIdeSecDevAttributes, sizeof(State), &State);
}

UINTN WidestCells(const UINT16 *Ids, UINTN Count) {
  UINTN Widest = 0;
  for (UINTN I = 0; I < Count; I++) {
    UINTN Cells = TextWidthInCells(HII_HANDLE_ENGINE, Ids[I]);
    Widest = Cells > Widest ? Cells : Widest;
  }
  return Widest;
}

VOID DrawLine(UINTN Column, UINTN Row, UINTN Width, UINT16 Id) {
  // The full width is painted first, so a shorter text leaves no tail of the line it replaces.
  ScreenFillRect(Column, Row, Width, 1, PWD_BOX_ATTRIBUTE);
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
  if (Text != nullptr) {
    ScreenDrawString(Column, Row, Text, PWD_BOX_ATTRIBUTE);
  }
  FreeAndNull(&Text);
  ScreenMarkDirty(Row, Row);
}

// A status that cannot be read counts as not expired, so prompting goes on.
BOOLEAN AttemptsExpired(const HDD_DISK_ENTRY *Entry) {
  UINT16 Status = 0;
  return !EFI_ERROR(Entry->Security->GetSecurityStatus(Entry->Security, &Status)) &&
         (Status & HDD_STATUS_COUNT_EXPIRED) != 0;
}

/// One round of attempts (user or master) until the disk unlocks, Esc, the
/// attempt limit or an expired counter. FALSE when the counter expired.
BOOLEAN PromptRound(HDD_DISK_ENTRY *Entry, BOOLEAN User, UINTN Limit, UINTN *Made, UINTN Width,
                    UINTN Column, UINTN Row, CHAR16 *Typed) {
  // Made is shared by the user and master rounds, so Limit is a ceiling on the running total and
  // not a fresh allowance per round.
  while (*Made < Limit && Entry->Locked) {
    // Asked before each attempt, because a drive whose counter has expired refuses further unlocks
    // until it is power-cycled.
    if (AttemptsExpired(Entry)) {
      PwdShowError(Width, STR_HDD_POWER_CYCLE, Column, Row, TRUE);
      return FALSE;
    }
    DrawLine(Column, Row - 1, Width,
             User ? STR_HDD_ENTER_USER_PASSWORD : STR_HDD_ENTER_MASTER_PASSWORD);
    if (User) {
      DrawLine(Column, Row + 1, Width, STR_HDD_PRESS_ESC_FOR_MASTER);
    }
    ScreenFlush();
    EFI_STATUS Status = PwdReadText(Typed, HDD_PROMPT_CHARS, Column, Row);
    if (EFI_ERROR(Status)) {
      // Leaving the field here comes before the counter moves, so it costs no attempt. The
      // function still returns TRUE, and the caller tells the outcome from Entry->Locked.
      break;
    }
    (*Made)++;
    Status = HddUnlockDisk(Typed, Entry, User);
    SecureZeroMem(Typed, (HDD_PROMPT_CHARS + 1) * sizeof(CHAR16));
    if (!EFI_ERROR(Status)) {
      break;
    }
    // The comparison uses the overall total, not Limit, so the last user attempt still counts as
    // one with more to come.
    PwdShowError(Width, STR_INVALID_PASSWORD, Column, Row, *Made < HDD_TOTAL_ATTEMPTS);
  }
  return TRUE;
}

} // namespace

// Creates the event and registration once, then signals the event to handle disks that are already
// there. It returns 0 on failure too, so the caller cannot learn from the result whether the
// registration worked.
EFI_STATUS EFIAPI HddRegisterNotify(VOID) {
  if (gBS == nullptr || gRT == nullptr) {
    return 0;
  }
  if (mNotifyEvent == nullptr) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HddOnSecurityNotify, nullptr,
                                   &mNotifyEvent))) {
      mNotifyEvent = nullptr;
      return 0;
    }
    if (EFI_ERROR(
            gBS->RegisterProtocolNotify(&gOrnHddSecurityInitGuid, mNotifyEvent, &mRegistration))) {
      EventClose(&mNotifyEvent);
      return 0;
    }
  }
  // Must be set before the signal, because the handler reads it to decide how to look for handles.
  mFirstRun = TRUE;
  // The event is ours and open: the signal cannot be refused.
  gBS->SignalEvent(mNotifyEvent);
  return 0;
}

// Takes in the reported handles, unlocks what it can and then tells the rest of the firmware that
// the list is ready. The order matters: controllers are connected after the prompts, since a
// locked drive refuses reads of its data.
VOID EFIAPI HddOnSecurityNotify(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
  UINTN Size = 0;
  VOID *Existing = VarReadAlloc(u"IDESecDev", &gOrnIdeSecDevVariableGuid, nullptr, &Size);
  // Makes sure the variable exists even when no disk handle turns up and the function returns
  // early.
  if (Existing == nullptr) {
    WriteSecDevCount();
  }
  FreeAndNull(&Existing);

  EFI_HANDLE *Found = nullptr;
  UINTN FoundCount = 0;
  if (mFirstRun) {
    mFirstRun = FALSE;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gOrnHddSecurityInitGuid, nullptr,
                                          &FoundCount, &Found))) {
      FoundCount = 0;
    }
  } else {
    // A registration hands out the handles installed since the last call, one per call.
    Found = static_cast<EFI_HANDLE *>(MemAllocZeroed(sizeof(EFI_HANDLE) * kMaxNewHandles));
    while (Found != nullptr && FoundCount < kMaxNewHandles) {
      UINTN Bytes = sizeof(EFI_HANDLE);
      if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, mRegistration, &Bytes,
                                      &Found[FoundCount]))) {
        break;
      }
      FoundCount++;
    }
  }
  if (FoundCount == 0) {
    FreeAndNull(&Found);
    return;
  }
  HddBuildDiskList();
  BOOLEAN Pending = FALSE;
  for (UINTN I = 0; I < gHddDiskCount; I++) {
    // A disk that was prompted for and stayed locked is not pending, so later notifications do not
    // ask for it again.
    Pending = Pending || (gHddDisks[I].Locked && !gHddDisks[I].Prompted);
  }
  if (Pending) {
    // This branch writes the disk count itself after prompting, which is why only the other branch
    // does it here.
    HddPromptAllLocked();
  } else {
    WriteSecDevCount();
  }
  for (UINTN I = 0; I < gHddDiskCount; I++) {
    gBS->ConnectController(gHddDisks[I].Handle, nullptr, nullptr, TRUE);
  }
  for (UINTN I = 0; I < FoundCount; I++) {
    // InstallProtocolInterface takes the address of a handle, so a local copy is passed instead of
    // the array element.
    EFI_HANDLE Handle = Found[I];
    gBS->InstallProtocolInterface(&Handle, &gOrnHddHandleMarkGuid, EFI_NATIVE_INTERFACE, nullptr);
  }
  FreeAndNull(&Found);
  // The null handle makes the first install create a new one. Later rounds reinstall on that same
  // handle, which fires the notifications of drivers waiting for the protocol once more.
  if (mListReadyHandle == nullptr) {
    gBS->InstallProtocolInterface(&mListReadyHandle, &gOrnHddListReadyGuid, EFI_NATIVE_INTERFACE,
                                  nullptr);
  } else {
    gBS->ReinstallProtocolInterface(mListReadyHandle, &gOrnHddListReadyGuid, nullptr, nullptr);
  }
}

// Brings the list in line with the handles now present and returns the number of usable disks.
// Entry pointers obtained earlier become invalid when the list is replaced, so callers must fetch
// them again.
UINT16 HddBuildDiskList(VOID) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gOrnHddSecurityProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    Count = 0;
  }
  // Equal counts plus every old handle found again mean the same set, whatever its order. The list
  // then stays in place, along with pointers into it. With no list at all, the rebuild is always
  // tried.
  if (gHddDisks != nullptr && Count == gHddHandleCount) {
    BOOLEAN Same = TRUE;
    for (UINTN I = 0; I < gHddHandleCount && Same; I++) {
      Same = HandleKnown(gHddHandles[I], Handles, Count);
    }
    if (Same) {
      FreeAndNull(&Handles);
      return gHddDiskCount;
    }
  }
  HDD_DISK_ENTRY *Disks = nullptr;
  KEPT_PASSWORD *Kept = nullptr;
  if (Count > 0) {
    Disks = static_cast<HDD_DISK_ENTRY *>(MemAllocZeroed(sizeof(HDD_DISK_ENTRY) * Count));
    Kept = static_cast<KEPT_PASSWORD *>(MemAllocZeroed(sizeof(KEPT_PASSWORD) * Count));
    if (Disks == nullptr || Kept == nullptr) {
      FreeAndNull(&Disks);
      FreeAndNull(&Kept);
      FreeAndNull(&Handles);
      // Out of memory, the old list, passwords and handle array all stay in force.
      return gHddDiskCount;
    }
  }
  UINT16 Recorded = 0;
  for (UINTN I = 0; I < Count; I++) {
    INTN Old = -1;
    for (UINTN J = 0; J < gHddDiskCount; J++) {
      if (gHddDisks[J].Handle == Handles[I]) {
        Old = (INTN)J;
      }
    }
    if (Old >= 0) {
      // Lock state, prompt flag and the unlocking password survive the rebuild.
      CopyMem(&Disks[Recorded], &gHddDisks[Old], sizeof(HDD_DISK_ENTRY));
      // The password moves to the same new index as its entry, which keeps both arrays parallel
      // when disks before it have gone.
      CopyMem(&Kept[Recorded], &mKept[Old], sizeof(KEPT_PASSWORD));
      Recorded++;
    } else if (RecordDisk(Handles[I], Recorded, &Disks[Recorded])) {
      Recorded++;
    } else {
      // Recorded does not advance, so the next handle reuses this slot and the list has no gaps.
      ZeroMem(&Disks[Recorded], sizeof(HDD_DISK_ENTRY));
    }
  }
  // Runs after the copies above and before the new count is stored: it wipes the old passwords
  // using the old count.
  FreeList();
  FreeAndNull(&gHddHandles);
  gHddHandles = Handles;
  gHddHandleCount = Count;
  // With no usable disk both pointers end up null, which makes the next HddFindDisk call try a
  // rebuild.
  if (Recorded == 0) {
    FreeAndNull(&Disks);
    if (Kept != nullptr) {
      SecureZeroMem(Kept, sizeof(KEPT_PASSWORD) * Count);
    }
    FreeAndNull(&Kept);
  }
  gHddDisks = Disks;
  mKept = Kept;
  gHddDiskCount = Recorded;
  if (gHddCurrentDisk >= gHddDiskCount) {
    gHddCurrentDisk = 0;
  }
  return gHddDiskCount;
}

// Builds the list on first use. The pointer returned is good until the next rebuild; an index past
// the end gives null.
HDD_DISK_ENTRY *HddFindDisk(IN UINTN Index) {
  if (gHddDisks == nullptr) {
    HddBuildDiskList();
  }
  return Index < gHddDiskCount ? &gHddDisks[Index] : nullptr;
}

VOID HddPromptAllLocked(VOID) {
  UINTN Width = 0, Height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = GfxSaveScreen(&Width, &Height);
  HddBuildDiskList();
  // A frozen drive rejects unlock commands, so asking would be pointless; the count is still
  // published below.
  if (!gHddFrozen) {
    for (UINTN I = 0; I < gHddDiskCount; I++) {
      HDD_DISK_ENTRY *Entry = &gHddDisks[I];
      if (Entry->Locked && !Entry->Prompted) {
        // Marked whatever the outcome will be. The flag is copied on a rebuild, so the disk is
        // asked for once as long as it stays listed.
        Entry->Prompted = 1;
        HddPromptLockedDisks(Entry->NameStringId, Entry);
      }
    }
  }
  WriteSecDevCount();
  GfxRestoreScreen(Saved, Width, Height);
}

// Runs the whole dialog for one entry: the user round, then a master round if the disk is still
// locked. An entry outside the current list is ignored.
VOID HddPromptLockedDisks(IN UINT16 NameStringId, IN HDD_DISK_ENTRY *Entry) {
  if (EntryIndex(Entry) < 0) {
    return;
  }
  HookCheckPostKeys(nullptr, nullptr);
  if (gST != nullptr && gST->ConIn != nullptr) {
    // The reset drops keystrokes still queued, which would otherwise land in the password field.
    // The POST key hook therefore runs before it.
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  // From here on there is no early return, so the end notification below always follows this one.
  FireProtocolNotify(&gOrnHddPromptStartGuid);
  static const UINT16 WidthIds[] = {STR_HDD_ENTER_USER_PASSWORD, STR_HDD_POWER_CYCLE,
                                    STR_HDD_PRESS_ESC_FOR_MASTER};
  UINTN Width = WidestCells(WidthIds, sizeof(WidthIds) / sizeof(WidthIds[0]));
  if (Width < HDD_PROMPT_CHARS) {
    Width = HDD_PROMPT_CHARS;
  }
  UINTN Column = 0, Row = 0;
  PwdDrawBox(NameStringId, Width, &Column, &Row);
  CHAR16 *Typed = static_cast<CHAR16 *>(MemAllocZeroed((HDD_PROMPT_CHARS + 1) * sizeof(CHAR16)));
  UINTN Made = 0;
  BOOLEAN Expired = FALSE;
  if (Typed != nullptr) {
    Expired = !PromptRound(Entry, TRUE, HDD_USER_ATTEMPTS, &Made, Width, Column, Row, Typed);
    UINT32 Flags = 0;
    // The master round needs a set master password and attempts left over. After one wrong user
    // try, Made is 1 and four of the five attempts remain.
    if (!Expired && Entry->Locked && Made < HDD_TOTAL_ATTEMPTS &&
        !EFI_ERROR(Entry->Security->GetPasswordFlags(Entry->Security, &Flags)) &&
        (Flags & HDD_FLAG_MASTER_SET)) {
      // The same box again, still titled with the disk's name; the master
      // prompt goes above the field.
      PwdDrawBox(NameStringId, Width, &Column, &Row);
      Expired = !PromptRound(Entry, FALSE, HDD_TOTAL_ATTEMPTS, &Made, Width, Column, Row, Typed);
    }
    SecureZeroMem(Typed, (HDD_PROMPT_CHARS + 1) * sizeof(CHAR16));
    FreeAndNull(&Typed);
  }
  // By the drive's real state: a disk the last of the five attempts unlocked
  // is not locked.
  if (!Expired && Entry->Locked) {
    PwdShowError(Width, STR_HDD_LOCKED, Column, Row, FALSE);
    SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, HDD_STATUS_STAYS_LOCKED);
  }
  FireProtocolNotify(&gOrnHddPromptEndGuid);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

// Folds the text in the caller's buffer, sends it to the drive and, on success, records the
// password and the unlocked state. HddSetPassword folds the same way, so the case typed at either
// place does not matter.
EFI_STATUS HddUnlockDisk(IN OUT CHAR16 *Text, IN HDD_DISK_ENTRY *Entry, IN BOOLEAN User) {
  INTN Index = EntryIndex(Entry);
  if (Text == nullptr || Index < 0 || Entry->Security == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = TextLength(Text);
  PwdUpperCase(Text, Length);
  UINT8 Password[HDD_PASSWORD_SIZE];
  AsciiPassword(Text, Password);
  EFI_STATUS Status = Entry->Security->Unlock(
      Entry->Security, User ? HDD_PASSWORD_USER : HDD_PASSWORD_MASTER, Password);
  if (EFI_ERROR(Status)) {
    SecureZeroMem(Password, sizeof(Password));
    // Whatever error the drive gave, the caller sees a refused password.
    return EFI_ACCESS_DENIED;
  }
  // Kept only for clearing the password in setup; wiped at the freeze.
  CopyMem(mKept[Index].Bytes, Password, sizeof(Password));
  SecureZeroMem(Password, sizeof(Password));
  Entry->Locked = 0;
  if (!User) {
    // Remembered because HddReadSecurityState bars a user password change after a master unlock.
    Entry->MasterUnlocked = 1;
  }
  return EFI_SUCCESS;
}

// Sets the password of an unlocked disk; an empty text clears it instead. The result is TRUE only
// when the drive accepted the command.
BOOLEAN HddSetPassword(IN UINT16 Disk, IN OUT CHAR16 *Text, IN BOOLEAN User) {
  if (Text == nullptr) {
    return FALSE;
  }
  UINTN Length = TextLength(Text);
  PwdUpperCase(Text, Length);
  HDD_DISK_ENTRY *Entry = HddFindDisk(Disk);
  if (Entry == nullptr) {
    static const MSGBOX_STRINGS NotSupported = {.Reserved0 = 0,
                                                .TitleId = 71,
                                                .Reserved1 = {},
                                                .MessageId = STR_HDD_PASSWORD_NOT_SUPPORTED,
                                                .Reserved2 = 0};
    DlgMessageBoxWait(&NotSupported, MSGBOX_BUTTONS_OK);
    return FALSE;
  }
  if (Entry->Locked) {
    return FALSE;
  }
  UINT16 Type = User ? HDD_PASSWORD_USER : HDD_PASSWORD_MASTER;
  // Taken after HddFindDisk, which may rebuild the arrays and has checked that Disk is in range.
  KEPT_PASSWORD *Kept = &mKept[Disk];
  EFI_STATUS Status;
  if (Length > 0) {
    UINT8 Password[HDD_PASSWORD_SIZE];
    AsciiPassword(Text, Password);
    Status = Entry->Security->SetPassword(Entry->Security, Type, Password, 0);
    if (!EFI_ERROR(Status) && User) {
      // The new user password is the one a later clear must present.
      CopyMem(Kept->Bytes, Password, sizeof(Password));
    }
    SecureZeroMem(Password, sizeof(Password));
  } else {
    // The drive wants the present password to disable it, so the one kept from the unlock or the
    // last user change is sent.
    Status = Entry->Security->DisablePassword(Entry->Security, Type, Kept->Bytes);
    if (!EFI_ERROR(Status)) {
      SecureZeroMem(Kept->Bytes, sizeof(Kept->Bytes));
    }
  }
  return EFI_ERROR(Status) ? FALSE : TRUE;
}

VOID HddReadSecurityState(OUT HDD_SECURITY_STATE *State, IN UINT16 Disk) {
  // Selects the disk for the later form calls, even when the function returns early below.
  gHddCurrentDisk = Disk;
  HDD_DISK_ENTRY *Entry = HddFindDisk(Disk);
  if (State == nullptr || Entry == nullptr || Entry->Security == nullptr) {
    return;
  }
  UINT16 Status = 0;
  Entry->Security->GetSecurityStatus(Entry->Security, &Status);
  State->Supported = (Status & HDD_STATUS_SUPPORTED) ? 1 : 0;
  State->Enabled = (Status & HDD_STATUS_ENABLED) ? 1 : 0;
  State->Locked = (Status & HDD_STATUS_LOCKED) ? 1 : 0;
  State->Frozen = (Status & HDD_STATUS_FROZEN) ? 1 : 0;
  UINT32 Flags = 0;
  if (EFI_ERROR(Entry->Security->GetPasswordFlags(Entry->Security, &Flags))) {
    // The password fields keep what the caller had in them, while the four status fields above are
    // already new.
    return;
  }
  State->UserPasswordSet = (Flags & HDD_FLAG_USER_SET) ? 1 : 0;
  State->MasterPasswordSet = (Flags & HDD_FLAG_MASTER_SET) ? 1 : 0;
  // The user password may be changed only if it is set, the disk is unlocked and the master
  // password was not what unlocked it.
  State->UserChangeBarred =
      (State->Locked || Entry->MasterUnlocked || !State->UserPasswordSet) ? 1 : 0;
  UINTN Size = 0;
  UINT8 *Board = static_cast<UINT8 *>(
      VarReadAlloc(u"SIBoardItemControl", &gOrnBoardItemControlGuid, nullptr, &Size));
  // The exact size is tested before the byte is read, so index 21 lies within the 29 bytes.
  // Otherwise BoardFlag keeps its earlier value.
  if (Board != nullptr && Size == kBoardItemControlSize && Board[kBoardFlagByte] == 1) {
    State->BoardFlag = State->MasterPasswordSet;
  }
  FreeAndNull(&Board);
}

// Checks against the cached form state whether the question applies, and on request unlocks the
// current disk with the text. With Unlock false the text is not used and may be null.
EFI_STATUS HddVerifyPassword(IN const VOID *Opcode, IN CHAR16 *Text OPTIONAL, IN BOOLEAN Unlock) {
  UINTN Size = 0;
  HDD_SECURITY_STATE *State =
      static_cast<HDD_SECURITY_STATE *>(VarCacheCopyVariable(VARIDX_HDD_SECURITY, &Size));
  if (State == nullptr || Size < sizeof(HDD_SECURITY_STATE)) {
    FreeAndNull(&State);
    return EFI_NOT_FOUND;
  }
  BOOLEAN User = QuestionOffset(Opcode) == HDD_USER_PASSWORD_OFFSET;
  EFI_STATUS Status = EFI_SUCCESS;
  // Either question needs security enabled; the master question also needs a master password to be
  // set.
  if (!State->Enabled || (!User && !State->MasterPasswordSet)) {
    Status = EFI_UNSUPPORTED;
  }
  // The cached copy also holds the form's password questions.
  SecureZeroMem(State, Size);
  FreeAndNull(&State);
  if (EFI_ERROR(Status) || !Unlock) {
    return Status;
  }
  HDD_DISK_ENTRY *Entry = HddFindDisk(gHddCurrentDisk);
  if (Text == nullptr || Entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return EFI_ERROR(HddUnlockDisk(Text, Entry, User)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// Asks the drive itself rather than the cached variable whether the password behind this question
// is set. A missing disk or a failed query means none is required.
BOOLEAN HddCurrentPasswordRequired(IN const VOID *Opcode) {
  HDD_DISK_ENTRY *Entry = HddFindDisk(gHddCurrentDisk);
  UINT32 Flags = 0;
  if (Entry == nullptr || Entry->Security == nullptr ||
      EFI_ERROR(Entry->Security->GetPasswordFlags(Entry->Security, &Flags))) {
    return FALSE;
  }
  BOOLEAN User = QuestionOffset(Opcode) == HDD_USER_PASSWORD_OFFSET;
  return (Flags & (User ? HDD_FLAG_USER_SET : HDD_FLAG_MASTER_SET)) ? TRUE : FALSE;
}

EFI_STATUS HddSetPasswordFromControl(IN const CONTROL_INFO *Control, IN OUT CHAR16 *Text) {
  if (Control == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Controls bound to another variable are turned away before their opcode is read.
  if (Control->VariableIndex != VARIDX_HDD_SECURITY) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN User = QuestionOffset((const VOID *)(UINTN)Control->Opcode) == HDD_USER_PASSWORD_OFFSET;
  return HddSetPassword(gHddCurrentDisk, Text, User) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

// Copies the cached variable, updates the state of the current disk in the copy and writes it all
// back, so the form's other fields survive. The copy is wiped because those fields include typed
// passwords.
VOID HddRefreshCacheState(VOID) {
  UINTN Size = 0;
  HDD_SECURITY_STATE *State =
      static_cast<HDD_SECURITY_STATE *>(VarCacheCopyVariable(VARIDX_HDD_SECURITY, &Size));
  if (State == nullptr || Size < sizeof(HDD_SECURITY_STATE)) {
    FreeAndNull(&State);
    return;
  }
  HddReadSecurityState(State, gHddCurrentDisk);
  VarCacheSetValue(VARIDX_HDD_SECURITY, 0, Size, State);
  SecureZeroMem(State, Size);
  FreeAndNull(&State);
  // The disk page shows the new state at the text application's next pass.
  if (gApplication != nullptr) {
    gApplication->Redraw = 1;
  }
}

// Publishes the state of one disk in IDESecDev, makes that disk the current one and returns its
// name string, or 0 if there is no such disk.
UINT16 HddUpdateSecDevVariable(IN UINT16 Disk) {
  HDD_DISK_ENTRY *Entry = HddFindDisk(Disk);
  if (Entry == nullptr || gRT == nullptr) {
    return 0;
  }
  HDD_SECURITY_STATE State;
  ZeroMem(&State, sizeof(State));
  UINTN Size = sizeof(State);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gOrnIdeSecDevVariableGuid,
                                 nullptr, &Size, &State))) {
    // A missing or oversized variable starts from zeros, so no partly read data is published.
    ZeroMem(&State, sizeof(State));
  }
  State.DiskCount = gHddDiskCount;
  HddReadSecurityState(&State, Disk);
  // IDESecDev is volatile and written again at every refresh of the disk
  // list; a refused write leaves the previous state there until then.
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gOrnIdeSecDevVariableGuid,
                          kIdeSecDevAttributes, sizeof(State), &State);
  SecureZeroMem(&State, sizeof(State));
  return Entry->NameStringId;
}

VOID HddFreezeAllDisks(VOID) {
  if (!gHddFrozen) {
    // Called for its side effect: it builds the list if none exists, so the loop has disks to
    // freeze.
    HddFindDisk(0);
    for (UINTN I = 0; I < gHddDiskCount; I++) {
      ORN_HDD_SECURITY_PROTOCOL *Security = gHddDisks[I].Security;
      // A disk that refuses does not stop the loop. One success is enough to set the flag and make
      // later calls skip the freezing.
      if (Security != nullptr && !EFI_ERROR(Security->FreezeLock(Security))) {
        gHddFrozen = TRUE;
      }
    }
  }
  // Past the freeze no password can change, so none needs to be kept.
  if (mKept != nullptr) {
    // The array is wiped but not freed, because the unlock and set functions still index it.
    SecureZeroMem(mKept, sizeof(KEPT_PASSWORD) * gHddDiskCount);
  }
}

VOID HddSecurityCleanup(VOID) {
  // The event goes first, so that no notification can rebuild the list while it is being torn
  // down.
  if (mNotifyEvent != nullptr) {
    EventClose(&mNotifyEvent);
  }
  mRegistration = nullptr;
  mFirstRun = FALSE;
  if (mListReadyHandle != nullptr) {
    gBS->UninstallProtocolInterface(mListReadyHandle, &gOrnHddListReadyGuid, nullptr);
    mListReadyHandle = nullptr;
  }
  // Also wipes the kept passwords, and depends on the disk count still being the one the arrays
  // were built with.
  FreeList();
  FreeAndNull(&gHddHandles);
  FreeAndNull(&mLanguages);
  gHddHandleCount = 0;
  gHddCurrentDisk = 0;
  gHddFrozen = FALSE;
}
