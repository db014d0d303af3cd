/** @file
  Legacy (BBS) device groups: LegacyDevOrder kept in step with BootOrder and
  the BBS table, the devices' names, and the BBS priorities written before
  a legacy boot.
**/
#include "boot/bootmgr/LegacyOrder.h"

#include "boot/bootmgr/BootOptions.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "platform/Hardware.h"
#include "platform/uefi/Protocol/BlockIo.h"

// LegacyDevOrder, LegacyDev and LegacyGroup.
static EFI_GUID mLegacyDevOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
// Fired by BootArrangeLegacyDevOrder when the order it arranged differs from the stored
// LegacyDevOrder or when nothing is stored.
static EFI_GUID mBootOrderChangedEventGuid = {
    0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}};

// Cached by BootLocateLegacyBios and NULL until a locate succeeds; BootLegacyReset clears it so
// that the next call looks the protocol up again.
EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios = nullptr;
// Points at an element of gBootOptions and owns nothing, so it must not outlive that array.
// BootSelectLegacyGroup sets it; the order page functions refuse to work while it is NULL.
BOOT_OPTION *gCurrentLegacyGroup = nullptr;

// An entry is a 16-bit word with the BBS index in its low byte. A high byte of 0xFF marks it
// disabled while the index stays readable: 0x0003 is device 3 enabled, 0xFF03 the same device
// disabled.
#define DISABLED_ENTRY_FLAG 0xFF00u
// Written over the type of a group in the working copy once an option has claimed it, so that a
// second option of the same type finds the next group instead.
#define GROUP_TAKEN 0xFFu
#define DEVICE_NAME_CHARS 50
// Used for BootOrder only; LegacyDevOrder is written back with the attributes it was read with.
#define ORDER_ATTRIBUTES                                                                           \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// BootGetLegacyDevName returns this array itself, so its callers must not free the result.
static CHAR16 mDisabledInBbsOrder[] = u"Disabled in BBS Order";

/// The BBS table as GetBbsInfo hands it out.
typedef struct {
  UINT16 HddCount;
  // One record covers two BBS entries; DescribeNode does the mapping.
  HDD_INFO *HddInfo;
  UINT16 BbsCount;
  // The pointer the protocol returned, not a copy: a BootPriority written through it changes the
  // protocol's table directly. Nothing in this code frees it.
  BBS_TABLE *Bbs;
} BBS_INFO;

// Safe to call repeatedly, as a pointer already found is returned without another lookup. A locate
// that succeeds but yields NULL is reported as EFI_NOT_FOUND, so success means gLegacyBios can be
// used.
EFI_STATUS BootLocateLegacyBios(VOID) {
  if (gLegacyBios != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr,
                                          reinterpret_cast<VOID **>(&gLegacyBios));
  if (EFI_ERROR(Status) || gLegacyBios == nullptr) {
    gLegacyBios = nullptr;
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS GetBbsInfo(BBS_INFO *Info) {
  ZeroMem(Info, sizeof(*Info));
  EFI_STATUS Status = BootLocateLegacyBios();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gLegacyBios->GetBbsInfo(gLegacyBios, &Info->HddCount, &Info->HddInfo, &Info->BbsCount,
                                   &Info->Bbs);
  // A missing table gets a count of 0, so loops and index checks that go by the count never touch
  // the NULL pointer. The same holds for the disk records below.
  if (!EFI_ERROR(Status) && Info->Bbs == nullptr) {
    Info->BbsCount = 0;
  }
  if (Info->HddInfo == nullptr) {
    Info->HddCount = 0;
  }
  return Status;
}

// The device lists hang on the options, so this has to run while gBootOptions still holds them.
// Afterwards the groups must be built again before names or the order page can be used.
VOID BootLegacyReset(VOID) {
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    FreeAndNull(&gBootOptions[I].Devices);
    gBootOptions[I].DeviceCount = 0;
    gBootOptions[I].GroupOffset = 0;
  }
  gLegacyBios = nullptr;
  gCurrentLegacyGroup = nullptr;
}

// Checks one group of a LegacyDevOrder image: a 32-bit device type, a 16-bit length, then 16-bit
// entries. The length counts its own two bytes but not the type. With three entries it is 2 + 3 *
// 2 = 8 and the group takes 12 bytes. Other code reads a group's fields directly and relies on
// this check having passed for that offset.
BOOLEAN BootLegacyGroupAt(IN CONST UINT8 *Image, IN UINTN ImageSize, IN UINTN Offset,
                          OUT UINTN *EntryCount) {
  BYTE_READER Reader = ByteReaderInit(Image, ImageSize);
  ByteReaderSeek(&Reader, Offset);
  ByteReaderSkip(&Reader, LEGACY_GROUP_HEADER_SIZE - 2); // the BBS device type
  UINTN Length = ByteReaderU16(&Reader);
  // The length counts itself and the entries; the entries must lie inside.
  if (Image == nullptr || Length < 2 || Length >= ImageSize) {
    ByteReaderFail(&Reader);
  }
  if (!ByteReaderSkip(&Reader, Length - 2)) {
    return FALSE;
  }
  if (EntryCount != nullptr) {
    *EntryCount = (Length - 2) / 2;
  }
  return TRUE;
}

/// Offset of the group after the one at Offset.
static UINTN NextGroup(const UINT8 *Image, UINTN Offset) {
  // Valid only for a group that passed BootLegacyGroupAt. The accepted length is at least 2, so
  // each step advances by 6 bytes or more and a walk over the image ends.
  return Offset + 4 + ByteLoadU16(Image + Offset + 4);
}

/// The BBS device type a legacy option's BBS node names.
static UINT16 OptionDeviceType(const BOOT_OPTION *Option) {
  const UINT8 *Node = static_cast<const UINT8 *>(Option->DevicePath);
  // The type follows the four-byte node header; a node too short to hold the fixed BBS fields
  // gives 0. The path is read without a check, so callers first make sure that BootIsLegacyOption
  // accepts the option.
  return ByteLoadU16(Node + 2) >= 8 ? ByteLoadU16(Node + 4) : 0;
}

// The path returned still belongs to the handle and must not be freed. NULL stands both for a
// missing handle and for a handle without a path.
static EFI_DEVICE_PATH_PROTOCOL *HandlePath(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid,
                                                         reinterpret_cast<VOID **>(&Path)))) {
    return nullptr;
  }
  return Path;
}

// Decides whether an option may claim the group whose first device has this handle. It reads the
// stored Boot#### variable rather than the option in memory, because a second device path there
// ties the option to one device. An option with a single path matches any device, and so does a
// device that has no path to compare.
BOOLEAN BootMatchLegacyGroup(IN CONST BOOT_OPTION *Option, IN EFI_HANDLE Handle) {
  if (Option == nullptr) {
    return FALSE;
  }
  CHAR16 Name[16];
  // The number is written as four upper-case hex digits, as UEFI names these variables: option 10
  // is Boot000A.
  WideFormat(Name, u"Boot%04X", Option->OptionNumber);
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(VarReadAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size));
  BOOT_LOAD_OPTION_VIEW View;
  if (Data == nullptr || EFI_ERROR(BootParseLoadOption(Data, Size, &View))) {
    FreeAndNull(&Data);
    return FALSE;
  }
  // Size of the first path alone. With a FilePathLength of 40 and a first path of 16 bytes, the
  // remaining 24 bytes are taken as the second path.
  UINTN First = BootCheckedDevicePathSize(View.FilePath, View.FilePathLength);
  BOOLEAN Match;
  if (First == View.FilePathLength) {
    Match = TRUE;
  } else {
    // A second path after the BBS node names the very device.
    const UINT8 *Second = View.FilePath + First;
    UINTN SecondSize = BootCheckedDevicePathSize(Second, View.FilePathLength - First);
    EFI_DEVICE_PATH_PROTOCOL *Own = HandlePath(Handle);
    // The sizes are compared first, so the byte comparison never runs past the shorter path.
    Match = Own == nullptr || (CountDevicePathBytes(Own) == SecondSize &&
                               CompareBuffers(Own, Second, SecondSize) == 0);
  }
  FreeAndNull(&Data);
  return Match;
}

// DisabledDevs is a row of complete device paths, one after another, and a device is listed when
// one of them equals its own path byte for byte. A device that has no path cannot be looked up and
// counts as disabled, so SettleGroup does not re-enable it. A missing variable means nothing is
// disabled.
BOOLEAN BootIsDeviceInDisabledDevs(IN CONST BBS_TABLE *Entry) {
  if (Entry == nullptr) {
    return TRUE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Own = HandlePath(BbsEntryHandle(Entry));
  if (Own == nullptr) {
    return TRUE;
  }
  UINTN OwnSize = CountDevicePathBytes(Own);
  UINTN Size = 0;
  UINT8 *List = static_cast<UINT8 *>(
      VarReadAlloc(u"DisabledDevs", &gOrnBootManagerVariableGuid, nullptr, &Size));
  BOOLEAN Found = FALSE;
  for (UINTN At = 0; List != nullptr && At < Size;) {
    UINTN One = BootCheckedDevicePathSize(List + At, Size - At);
    // A size of 0 would also keep the position from moving and the loop from ending.
    if (One == 0) {
      break; // the rest cannot be walked
    }
    if (One == OwnSize && CompareBuffers(List + At, Own, One) == 0) {
      Found = TRUE;
      break;
    }
    At += One;
  }
  FreeAndNull(&List);
  return Found;
}

//
// ---- device names ------------------------------------------------------------------------------
//

/// Formats an engine string with up to two 64-bit arguments into Out.
static BOOLEAN FormatEngineString(CHAR16 *Out, UINTN OutChars, EFI_STRING_ID Id, UINT64 First,
                                  UINT64 Second) {
  CHAR16 *Template = HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
  // Out is left untouched in this case, so callers must go by the result and not by the buffer.
  if (Template == nullptr) {
    return FALSE;
  }
  WideFormatN(Out, OutChars, Template, First, Second);
  FreeAndNull(&Template);
  return TRUE;
}

/// The text of one messaging node, or FALSE when it has none.
static BOOLEAN DescribeNode(const UINT8 *Node, UINTN Length, UINTN BbsIndex, const HDD_INFO *Hdd,
                            UINTN HddCount, CHAR16 *Out, UINTN OutChars) {
  // Only the subtype is looked at; the caller has already checked that this is a messaging node.
  // Each case tests the node's length before it reads any field, since a path may carry a node
  // shorter than its type calls for.
  switch (Node[1]) {
  case 1: { // ATAPI
    if (Length < 6) {
      return FALSE;
    }
    // Channel and drive become one number: primary master 0, primary slave 1, secondary master 2,
    // secondary slave 3.
    UINTN Position = 2 * Node[4] + Node[5];
    // BBS entries from 1 on map in pairs to the disk records: entries 1 and 2 are the two drives
    // of record 0, entries 3 and 4 those of record 1. Entry 5 gives (5 - 1) / 2 = 2 and is odd, so
    // it is drive 0 of record 2. Entry 0 has no record.
    if (Hdd != nullptr && BbsIndex >= 1 && (BbsIndex - 1) / 2 < HddCount) {
      const HDD_INFO *Record = &Hdd[(BbsIndex - 1) / 2];
      UINT16 Word76 = ByteLoadU16(&Record->IdentifyDrive[(BbsIndex % 2 == 1) ? 0 : 1][76]);
      // 0xFFFF is excluded first because it would pass the bit test as well. When the test fails,
      // the name comes from the four fixed strings below.
      if (Word76 != 0xFFFF && (Word76 & 0x6) != 0) {
        return FormatEngineString(Out, OutChars, 17, Position, 0);
      }
    }
    static const EFI_STRING_ID Names[4] = {13, 14, 15, 16};
    // Both node bytes can be up to 255, so the position is bounded before it indexes the table.
    return Position < 4 && FormatEngineString(Out, OutChars, Names[Position], 0, 0);
  }
  case 2: // SCSI: target, LUN
    return Length >= 8 &&
           FormatEngineString(Out, OutChars, 90, ByteLoadU16(Node + 4), ByteLoadU16(Node + 6));
  case 3: // Fibre Channel: reserved u32, WWN u64, LUN u64
    if (Length < 24) {
      return FALSE;
    }
    // The 64-bit fields are put together from two 32-bit reads, low half first. The WWN starts at
    // 8, after the four-byte header and the reserved word.
    return FormatEngineString(Out, OutChars, 91,
                              ByteLoadU32(Node + 8) | ((UINT64)ByteLoadU32(Node + 12) << 32),
                              ByteLoadU32(Node + 16) | ((UINT64)ByteLoadU32(Node + 20) << 32));
  case 4:
    return FormatEngineString(Out, OutChars, 92, 0, 0);
  case 5: // USB: parent port
    return Length >= 6 && FormatEngineString(Out, OutChars, 89, Node[4], 0);
  case 6: // I2O: target id
    return Length >= 8 && FormatEngineString(Out, OutChars, 93, ByteLoadU32(Node + 4), 0);
  case 9: // InfiniBand: flags u32, GUID, service id u64, target port id u64, device id u64
    if (Length < 48) {
      return FALSE;
    }
    // Only the device id is shown. It lies at 40: 4 for the header, 4 for flags, 16 for the GUID
    // and 8 for each of the two ids before it.
    return FormatEngineString(Out, OutChars, 94,
                              ByteLoadU32(Node + 40) | ((UINT64)ByteLoadU32(Node + 44) << 32), 0);
  case 10:
    return FormatEngineString(Out, OutChars, 95, 0, 0);
  case 11: { // MAC: the first six address bytes as colon-separated hex
    if (Length < 10) {
      return FALSE;
    }
    CHAR16 *Template = HiiFetchString(HII_HANDLE_ENGINE, 96, nullptr);
    if (Template == nullptr) {
      return FALSE;
    }
    // Six pairs of digits, five colons and the terminator make 18 characters. The slot after the
    // last pair takes the terminator where the others take a colon.
    CHAR8 Mac[18];
    static const CHAR8 Hex[] = "0123456789ABCDEF";
    for (UINTN I = 0; I < 6; I++) {
      Mac[3 * I] = Hex[Node[4 + I] >> 4];
      Mac[3 * I + 1] = Hex[Node[4 + I] & 0xF];
      Mac[3 * I + 2] = I < 5 ? ':' : 0;
    }
    WideFormatN(Out, OutChars, Template, Mac);
    FreeAndNull(&Template);
    return TRUE;
  }
  case 12: // IPv4: local address, remote address, local port
    return Length >= 14 && FormatEngineString(Out, OutChars, 97, ByteLoadU16(Node + 12), 0);
  case 13: // IPv6: two 16-byte addresses, then the local port
    return Length >= 38 && FormatEngineString(Out, OutChars, 98, ByteLoadU16(Node + 36), 0);
  case 14: // UART: reserved u32, baud rate u64
    return Length >= 16 &&
           FormatEngineString(Out, OutChars, 99,
                              ByteLoadU32(Node + 8) | ((UINT64)ByteLoadU32(Node + 12) << 32), 0);
  case 15: { // USB class
    if (Length < 11) {
      return FALSE;
    }
    // The class byte comes after the header, the vendor id and the product id, hence offset 8.
    UINT8 Class = Node[8];
    EFI_STRING_ID Id = Class == 5 ? 101 : Class == 8 ? 102 : 100;
    return FormatEngineString(Out, OutChars, Id, Class, 0);
  }
  case 17: // logical unit
    return Length >= 5 && FormatEngineString(Out, OutChars, 103, Node[4], 0);
  case 18: // SATA: HBA port
    return Length >= 6 && FormatEngineString(Out, OutChars, 104, ByteLoadU16(Node + 4), 0);
  case 19: // iSCSI: protocol u16, options u16, LUN u64
    if (Length < 16) {
      return FALSE;
    }
    return FormatEngineString(Out, OutChars, 105,
                              ByteLoadU32(Node + 8) | ((UINT64)ByteLoadU32(Node + 12) << 32), 0);
  default:
    return FALSE;
  }
}

// Walks the device path and keeps the text of the last messaging node that has one, since each
// success overwrites the text before it. The node nearest the device therefore names it: behind a
// USB hub, the port on the hub wins over the port on the controller. The caller frees the result;
// NULL means that no node could be described.
CHAR16 *BootDescribeDevicePath(IN EFI_HANDLE Handle, IN UINTN BbsIndex, IN CONST HDD_INFO *HddInfo,
                               IN UINTN HddCount) {
  EFI_DEVICE_PATH_PROTOCOL *Path = HandlePath(Handle);
  if (Path == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed((DEVICE_NAME_CHARS + 1) * sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  CHAR16 Node[DEVICE_NAME_CHARS + 1];
  BOOLEAN Any = FALSE;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Size = BootCheckedDevicePathSize(Path, 0x10000);
  // The comparison stops before the four-byte end node: with a size of 30 that node sits at 26,
  // and 26 + 4 is not below 30. A path whose checked size is 0 gives no pass at all.
  for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size;
       At += ByteLoadU16(Bytes + At + 2)) {
    if (Bytes[At] != MESSAGING_DEVICE_PATH) {
      continue;
    }
    Node[0] = 0;
    if (DescribeNode(Bytes + At, ByteLoadU16(Bytes + At + 2), BbsIndex, HddInfo, HddCount, Node,
                     DEVICE_NAME_CHARS + 1)) {
      CopyMem(Text, Node, sizeof(Node));
      Any = TRUE;
    }
  }
  if (!Any) {
    FreeAndNull(&Text);
  }
  return Text;
}

// Gives the engine string that names a BBS device type. 0 means there is none, and NameDevice then
// writes "Unknown".
static EFI_STRING_ID TypeNameId(UINT16 Type) {
  switch (Type) {
  case BBS_FLOPPY:
    return 8;
  case BBS_HARDDISK:
    return 9;
  case BBS_CDROM:
    return 10;
  case BBS_USB:
    return 84;
  case BBS_EMBED_NETWORK:
    return 11;
  case BBS_BEV_DEVICE:
    return 12;
  default:
    return 0;
  }
}

/// The device path the size suffix of a BBS entry is taken from, or NULL.
static EFI_DEVICE_PATH_PROTOCOL *SizePathOf(const BBS_TABLE *Entry) {
  EFI_DEVICE_PATH_PROTOCOL *Path = HandlePath(BbsEntryHandle(Entry));
  // A CD-ROM without a handle gets no size suffix; for other types the search below follows.
  if (Path != nullptr || Entry->DeviceType == BBS_CDROM) {
    return Path;
  }
  // A disk without a handle: the Block IO path whose legacy node names its
  // bus, device, function and drive number.
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    return nullptr;
  }
  for (UINTN I = 0; I < Count && Path == nullptr; I++) {
    EFI_DEVICE_PATH_PROTOCOL *Candidate = HandlePath(Handles[I]);
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Candidate);
    UINTN Size = BootCheckedDevicePathSize(Candidate, 0x10000);
    for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size;
         At += ByteLoadU16(Bytes + At + 2)) {
      const UINT8 *Node = Bytes + At;
      // The fields are packed: bus, device and function at 4 to 6, then an unaligned 8-byte drive
      // number at 7, which makes 15 bytes the least length. The table's bus, device and function
      // are cut to a byte to compare with the node.
      if (Node[0] == BBS_DEVICE_PATH && Node[1] == 9 && ByteLoadU16(Node + 2) >= 15 &&
          Node[4] == (UINT8)Entry->Bus && Node[5] == (UINT8)Entry->Device &&
          Node[6] == (UINT8)Entry->Function &&
          (ByteLoadU32(Node + 7) | ((UINT64)ByteLoadU32(Node + 11) << 32)) ==
              Entry->AssignedDriveNumber) {
        Path = Candidate;
        break;
      }
    }
  }
  // Only the handle array is freed. The path found belongs to its handle and stays valid as long
  // as the protocol is installed.
  FreeAndNull(&Handles);
  return Path;
}

/// Names one device of a group into Name (at most 50 characters).
static VOID NameDevice(const BBS_INFO *Info, UINTN BbsIndex, CHAR16 *Name) {
  // Clearing all 51 characters up front supplies the terminator for the copy loop, which writes at
  // most 50.
  ZeroMem(Name, (DEVICE_NAME_CHARS + 1) * sizeof(CHAR16));
  const BBS_TABLE *Entry = &Info->Bbs[BbsIndex];
  // A real-mode segment and offset turned into a linear address: 0xF000:0x1234 becomes 0xF1234. A
  // sum of 0 means the entry has no description, and the name is made from the device path and the
  // type instead.
  UINT64 Description = (UINT64)Entry->DescStringSegment * 16 + Entry->DescStringOffset;
  if (Description != 0) {
    // The description lies in the legacy region as ASCII.
    for (UINTN I = 0; I < DEVICE_NAME_CHARS; I++) {
      UINT8 C = MmioRead8(Description + I);
      if (C == 0) {
        break;
      }
      Name[I] = C;
    }
  } else {
    CHAR16 *Where =
        BootDescribeDevicePath(BbsEntryHandle(Entry), BbsIndex, Info->HddInfo, Info->HddCount);
    EFI_STRING_ID TypeId = TypeNameId(Entry->DeviceType);
    CHAR16 *Type = TypeId != 0 ? HiiFetchString(HII_HANDLE_ENGINE, TypeId, nullptr) : nullptr;
    WideFormatN(Name, DEVICE_NAME_CHARS + 1, u"%s %s", Where != nullptr ? Where : u"Unknown",
                Type != nullptr ? Type : u"Unknown");
    FreeAndNull(&Where);
    FreeAndNull(&Type);
  }
  CHAR16 Suffix[32];
  EFI_DEVICE_PATH_PROTOCOL *SizePath = SizePathOf(Entry);
  if (SizePath != nullptr && BootFormatSizeSuffix(SizePath, Suffix, 32)) {
    // The name is both source and target of the next format call, so it is copied first. Trimming
    // the copy keeps padding in the description from opening a gap before the size.
    CHAR16 Plain[DEVICE_NAME_CHARS + 1];
    CopyMem(Plain, Name, sizeof(Plain));
    BootTrimTrailingBlanks(Plain);
    WideFormatN(Name, DEVICE_NAME_CHARS + 1, u"%s %s ", Plain, Suffix);
  }
}

//
// ---- rebuilding the groups
// -----------------------------------------------------------------------
//

/// TRUE when every group of the image lies inside it.
static BOOLEAN ImageIsSound(const UINT8 *Image, UINTN Size) {
  // NextGroup runs only after the body has accepted the group at this offset, so it never reads a
  // length outside the image. An empty image counts as sound. TakeGroup relies on this check and
  // ignores the result of its own BootLegacyGroupAt calls.
  for (UINTN At = 0; At < Size; At = NextGroup(Image, At)) {
    if (!BootLegacyGroupAt(Image, Size, At, nullptr)) {
      return FALSE;
    }
  }
  return TRUE;
}

/// TRUE when the group's entries all name BBS entries of the table.
static BOOLEAN GroupIndexesValid(const UINT8 *Group, UINTN Entries, const BBS_INFO *Info) {
  for (UINTN I = 0; I < Entries; I++) {
    // The mask drops the disabled flag, so disabled entries are checked too; SettleGroup looks up
    // their table entry as well.
    UINTN Index = ByteLoadU16(Group + 2 * I) & 0xFF;
    if (Index >= Info->BbsCount) {
      return FALSE;
    }
  }
  return TRUE;
}

/// Re-enables the entries that may boot and moves the disabled ones behind the enabled.
static VOID SettleGroup(UINT8 *Group, UINTN Entries, UINT32 Type, const BBS_INFO *Info) {
  for (UINTN I = 0; I < Entries; I++) {
    UINT16 Value = ByteLoadU16(Group + 2 * I);
    if ((Value & DISABLED_ENTRY_FLAG) != DISABLED_ENTRY_FLAG) {
      continue;
    }
    UINT16 Index = Value & 0xFF;
    // Embedded network entries are enabled again without asking DisabledDevs.
    if (Type == BBS_EMBED_NETWORK || !BootIsDeviceInDisabledDevs(&Info->Bbs[Index])) {
      BootWriteU16(Group + 2 * I, Index);
    }
  }
  // Each disabled entry is swapped with the next enabled one behind it. Enabled entries keep their
  // order, disabled ones may not: FF02, 3, FF04, 5 becomes 3, FF02, FF04, 5 and then 3, 5, FF04,
  // FF02.
  for (UINTN I = 0; I < Entries; I++) {
    if (ByteLoadU16(Group + 2 * I) < 0x100) {
      continue;
    }
    UINTN J = I + 1;
    while (J < Entries && ByteLoadU16(Group + 2 * J) >= 0x100) {
      J++;
    }
    if (J == Entries) {
      // No enabled entry is left behind this place, so the group is settled.
      break;
    }
    UINT16 Disabled = ByteLoadU16(Group + 2 * I);
    BootWriteU16(Group + 2 * I, ByteLoadU16(Group + 2 * J));
    BootWriteU16(Group + 2 * J, Disabled);
  }
}

// Replaces the option's device list with one named device per group entry, disabled ones included,
// in the group's order. Later edits on the order page change only the group words, so devices are
// looked up by BbsIndex and not by place. When memory runs out the count is set back to 0 to match
// the missing list.
static EFI_STATUS BuildDeviceList(BOOT_OPTION *Option, const UINT8 *Group, UINTN Entries,
                                  const BBS_INFO *Info) {
  FreeAndNull(&Option->Devices);
  Option->DeviceCount = (UINT16)Entries;
  if (Entries == 0) {
    return EFI_SUCCESS;
  }
  Option->Devices =
      static_cast<LEGACY_DEVICE_ENTRY *>(MemAllocZeroed(Entries * sizeof(LEGACY_DEVICE_ENTRY)));
  if (Option->Devices == nullptr) {
    Option->DeviceCount = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN J = 0; J < Entries; J++) {
    UINT16 Index = ByteLoadU16(Group + 2 * J) & 0xFF;
    Option->Devices[J].BbsIndex = Index;
    NameDevice(Info, Index, Option->Devices[J].Name);
  }
  return EFI_SUCCESS;
}

/// Finds, copies and settles the group of one legacy option; FALSE when it has none.
static BOOLEAN TakeGroup(BOOT_OPTION *Option, UINT8 *Old, UINTN OldSize, UINT8 *New, UINTN *NewSize,
                         const BBS_INFO *Info) {
  UINT16 Type = OptionDeviceType(Option);
  for (UINTN At = 0; At < OldSize; At = NextGroup(Old, At)) {
    UINTN Entries = 0;
    BootLegacyGroupAt(Old, OldSize, At, &Entries);
    UINT32 GroupType = ByteLoadU32(Old + At);
    const UINT8 *Entry = Old + At + LEGACY_GROUP_HEADER_SIZE;
    // The order of these tests matters. The group must have an entry before the first one is read,
    // and its indexes must be valid before one of them selects a table entry. The group's first
    // device stands for the whole group when it is matched to the option.
    if (Entries == 0 || GroupType != Type || GroupType == GROUP_TAKEN ||
        !GroupIndexesValid(Entry, Entries, Info) ||
        !BootMatchLegacyGroup(Option, BbsEntryHandle(&Info->Bbs[ByteLoadU16(Entry) & 0xFF]))) {
      continue;
    }
    UINTN GroupSize = 4 + ByteLoadU16(Old + At + 4);
    // New is as large as the old image, and a claimed group is never taken again, so the copies
    // always fit. The copy comes before the marking, so New keeps the true device type.
    CopyMem(New + *NewSize, Old + At, GroupSize);
    Old[At] = GROUP_TAKEN;
    Old[At + 1] = Old[At + 2] = Old[At + 3] = 0;
    // Offsets refer to the new image, in which groups follow BootOrder, not to the one that was
    // read.
    Option->GroupOffset = (UINT16)*NewSize;
    UINT8 *Copied = New + *NewSize + LEGACY_GROUP_HEADER_SIZE;
    *NewSize += GroupSize;
    // Settling comes first so that the device list starts with an enabled device whenever the
    // group has one; BootArrangeLegacyDevOrder uses the first device to find the group again.
    SettleGroup(Copied, Entries, GroupType, Info);
    BuildDeviceList(Option, Copied, Entries, Info);
    return TRUE;
  }
  return FALSE;
}

static VOID WriteGroupCounts(UINT16 Groups) {
  UINT16 Zero = 0;
  // Both are volatile hints for the setup pages, written again at every POST;
  // a refused write leaves the pages the counts they had.
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDev"), &mLegacyDevOrderGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Groups), &Groups);
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyGroup"), &mLegacyDevOrderGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Zero), &Zero);
}

// Walks BootOrder and lets each legacy option claim its group from LegacyDevOrder, then writes
// both variables back. Order numbers without an option and legacy options without a matching group
// drop out of BootOrder; other options keep their relative order. Needs gBootOptions to be filled
// already.
EFI_STATUS BootBuildLegacyGroups(VOID) {
  BBS_INFO Info;
  EFI_STATUS Status = GetBbsInfo(&Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Old lists and offsets are dropped first, so an option that claims no group this time does not
  // keep stale ones.
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    if (BootIsLegacyOption(&gBootOptions[I])) {
      FreeAndNull(&gBootOptions[I].Devices);
      gBootOptions[I].DeviceCount = 0;
      gBootOptions[I].GroupOffset = 0;
    }
  }
  UINT32 Attributes = 0;
  UINTN OldSize = 0, OrderSize = 0;
  UINT8 *Old = static_cast<UINT8 *>(
      VarReadAlloc(u"LegacyDevOrder", &mLegacyDevOrderGuid, &Attributes, &OldSize));
  UINT8 *Order = static_cast<UINT8 *>(
      VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  // Without either variable there is nothing to settle; neither is written and the page counts
  // become 0.
  if (Old == nullptr || Order == nullptr) {
    FreeAndNull(&Old);
    FreeAndNull(&Order);
    WriteGroupCounts(0);
    return EFI_SUCCESS;
  }
  // An image that cannot be walked is refused before anything is written, so both variables stay
  // as they are.
  if (!ImageIsSound(Old, OldSize)) {
    FreeAndNull(&Old);
    FreeAndNull(&Order);
    return EFI_COMPROMISED_DATA;
  }
  UINT8 *New = static_cast<UINT8 *>(MemAllocZeroed(OldSize + 1));
  UINT16 *Kept = static_cast<UINT16 *>(MemAllocZeroed(OrderSize + 2));
  if (New == nullptr || Kept == nullptr) {
    FreeAndNull(&Old);
    FreeAndNull(&Order);
    FreeAndNull(&New);
    FreeAndNull(&Kept);
    return EFI_OUT_OF_RESOURCES;
  }
  // When a size is still 0 at the end, the write below deletes that variable, as UEFI defines for
  // SetVariable with no data.
  UINTN NewSize = 0, KeptCount = 0;
  UINT16 Groups = 0;
  // Only whole 16-bit numbers are read; a size of 5 yields two and leaves the last byte alone.
  for (UINTN I = 0; I + 2 <= OrderSize; I += 2) {
    BOOT_OPTION *Option = BootFindOption(ByteLoadU16(Order + I));
    if (Option == nullptr) {
      continue;
    }
    if (!BootIsLegacyOption(Option)) {
      Kept[KeptCount++] = Option->OptionNumber;
    } else if (TakeGroup(Option, Old, OldSize, New, &NewSize, &Info)) {
      Kept[KeptCount++] = Option->OptionNumber;
      Groups++;
    }
  }
  // This boot runs on the groups just built in memory. A refused write keeps
  // the stored variable as it was, and the next POST settles it again from
  // there, so nothing stored is lost.
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &mLegacyDevOrderGuid, Attributes,
                          NewSize, New);
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid,
                          ORDER_ATTRIBUTES, KeptCount * sizeof(UINT16), Kept);
  FreeAndNull(&Old);
  FreeAndNull(&Order);
  FreeAndNull(&New);
  FreeAndNull(&Kept);
  WriteGroupCounts(Groups);
  return EFI_SUCCESS;
}

// Builds an image from the groups in Default, put in the sequence of BootOrder, and hands it over
// in *Image. The previous buffer is freed only on success, and the caller owns the new one.
// Options need the device lists made by BootBuildLegacyGroups. The stored variable is only
// compared, not written.
EFI_STATUS BootArrangeLegacyDevOrder(IN OUT VOID **Image, IN OUT UINTN *ImageSize,
                                     IN CONST VOID *Default, IN UINTN DefaultSize) {
  if (Image == nullptr || ImageSize == nullptr || Default == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BBS_INFO Info;
  EFI_STATUS Status = GetBbsInfo(&Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(
      VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  UINT8 *New = static_cast<UINT8 *>(MemAllocZeroed(DefaultSize + 1));
  if (Order == nullptr || New == nullptr) {
    FreeAndNull(&Order);
    FreeAndNull(&New);
    return Order == nullptr ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  const UINT8 *Source = static_cast<const UINT8 *>(Default);
  UINTN NewSize = 0;
  BOOLEAN Corrupt = FALSE;
  for (UINTN I = 0; I + 2 <= OrderSize && !Corrupt; I += 2) {
    BOOT_OPTION *Option = BootFindOption(ByteLoadU16(Order + I));
    if (Option == nullptr || !BootIsLegacyOption(Option) || Option->Devices == nullptr ||
        Option->DeviceCount == 0) {
      continue;
    }
    // The option's group in Default is the one of its type that lists the option's first device,
    // enabled or disabled.
    UINT16 Wanted = Option->Devices[0].BbsIndex;
    for (UINTN At = 0; At < DefaultSize; At = NextGroup(Source, At)) {
      UINTN Entries = 0;
      if (!BootLegacyGroupAt(Source, DefaultSize, At, &Entries)) {
        Corrupt = TRUE;
        break;
      }
      BOOLEAN Holds = FALSE;
      for (UINTN J = 0; J < Entries && !Holds; J++) {
        Holds = (ByteLoadU16(Source + At + LEGACY_GROUP_HEADER_SIZE + 2 * J) & 0xFF) == Wanted;
      }
      UINTN GroupSize = 4 + ByteLoadU16(Source + At + 4);
      // Groups in Default are not marked as used, so two options could pick the same one. The size
      // test keeps such repeats inside the buffer, and since NewSize never exceeds DefaultSize the
      // subtraction cannot wrap.
      if (ByteLoadU32(Source + At) == OptionDeviceType(Option) && Holds &&
          GroupSize <= DefaultSize - NewSize) {
        CopyMem(New + NewSize, Source + At, GroupSize);
        Option->GroupOffset = (UINT16)NewSize;
        NewSize += GroupSize;
        break;
      }
    }
  }
  FreeAndNull(&Order);
  UINTN StoredSize = 0;
  VOID *Stored = VarReadAlloc(u"LegacyDevOrder", &mLegacyDevOrderGuid, nullptr, &StoredSize);
  if (Stored == nullptr || StoredSize != NewSize || CompareBuffers(Stored, New, NewSize) != 0) {
    FireProtocolNotify(&mBootOrderChangedEventGuid);
  }
  FreeAndNull(&Stored);
  FreeAndNull(Image);
  *Image = New;
  *ImageSize = NewSize;
  return EFI_SUCCESS;
}

//
// ---- names and the legacy device order page
// -------------------------------------------------------
//

CHAR16 *BootGetLegacyDevName(IN BOOT_OPTION *Option) {
  // The name comes from the setup pages' cached variable, so it follows a cached order that is not
  // stored yet. The string returned is the fixed disabled text, a device's name or the option's
  // description; it is borrowed in each case and must not be freed.
  if (Option == nullptr || gVariableCache == nullptr ||
      gVariableCacheCount <= VARIDX_LEGACY_DEV_ORDER) {
    return nullptr;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[VARIDX_LEGACY_DEV_ORDER];
  const UINT8 *Image = static_cast<const UINT8 *>(Entry->Buffer);
  UINTN Entries = 0;
  if (!BootLegacyGroupAt(Image, (UINTN)Entry->Size, Option->GroupOffset, &Entries) ||
      Entries == 0) {
    return nullptr;
  }
  UINT16 First = ByteLoadU16(Image + Option->GroupOffset + LEGACY_GROUP_HEADER_SIZE);
  if (First == gBootDisabledMarker) {
    return mDisabledInBbsOrder;
  }
  // The place in the cached group need not match the place in the device list once the order was
  // edited, hence the search by index.
  for (UINTN I = 0; Option->Devices != nullptr && I < Option->DeviceCount; I++) {
    if (Option->Devices[I].BbsIndex == First) {
      return Option->Devices[I].Name;
    }
  }
  return Option->Description;
}

// Index counts only legacy options that are shown. With a UEFI option, a suppressed legacy option
// and then legacy options A and B, index 1 selects B. An index past the last one leaves the
// current group unchanged.
VOID BootSelectLegacyGroup(IN UINTN Index) {
  UINTN Seen = 0;
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    BOOT_OPTION *Option = &gBootOptions[I];
    if (gSuppressHiddenBootOptions && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0) {
      continue;
    }
    if (!BootIsLegacyOption(Option)) {
      continue;
    }
    if (Seen++ == Index) {
      gCurrentLegacyGroup = Option;
      return;
    }
  }
}

/// The current group in the cached image: its entries and count.
static UINT8 *CurrentGroupEntries(UINT8 *Image, UINTN Size, UINTN *Entries) {
  if (gCurrentLegacyGroup == nullptr ||
      !BootLegacyGroupAt(Image, Size, gCurrentLegacyGroup->GroupOffset, Entries)) {
    return nullptr;
  }
  // The cached group may hold more entries than the option has devices; the smaller count bounds
  // every access through the pointer returned.
  if (*Entries > gCurrentLegacyGroup->DeviceCount) {
    *Entries = gCurrentLegacyGroup->DeviceCount;
  }
  return Image + gCurrentLegacyGroup->GroupOffset + LEGACY_GROUP_HEADER_SIZE;
}

// Finds the value that a question on the order page would trade with when moved up or down. A
// disabled entry returns itself, the first entry has no predecessor and returns itself, and the
// last enabled entry does not step into the disabled ones.
EFI_STATUS BootLegacyOrderNeighbour(IN UINTN QuestionOffset, IN UINTN Previous, OUT UINT16 *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVariableCache == nullptr || gVariableCacheCount <= VARIDX_LEGACY_DEV_ORDER) {
    return EFI_NOT_READY;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[VARIDX_LEGACY_DEV_ORDER];
  UINTN Entries = 0;
  UINT8 *Group =
      CurrentGroupEntries(static_cast<UINT8 *>(Entry->Buffer), (UINTN)Entry->Size, &Entries);
  if (Group == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN Start = gCurrentLegacyGroup->GroupOffset + LEGACY_GROUP_HEADER_SIZE;
  // The first test keeps the unsigned subtraction from wrapping. With a group at 12 the entries
  // start at 18, so a question at offset 22 is place 2.
  if (QuestionOffset < Start || (QuestionOffset - Start) / 2 >= Entries) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Place = (QuestionOffset - Start) / 2;
  UINT16 Current = ByteLoadU16(Group + 2 * Place);
  if (Current == gBootDisabledMarker) {
    *Value = Current;
  } else if (Previous != 0) {
    *Value = ByteLoadU16(Group + 2 * (Place > 0 ? Place - 1 : 0));
  } else if (Place + 1 < Entries && ByteLoadU16(Group + 2 * (Place + 1)) != gBootDisabledMarker) {
    *Value = ByteLoadU16(Group + 2 * (Place + 1));
  } else {
    *Value = Current;
  }
  return EFI_SUCCESS;
}

// Works out the group after one question got a new value. The change is made in a copy, and the
// cache stays as it is. On success the caller receives and owns the whole image, with the offset
// set to 0 to say that it replaces everything. Enabled entries stay in front of the disabled ones.
EFI_STATUS BootLegacyOrderApply(IN UINT16 Value, IN OUT UINTN *Offset, OUT UINTN *Size,
                                OUT VOID **Buffer) {
  if (Offset == nullptr || Size == nullptr || Buffer == nullptr || gVariableCache == nullptr ||
      gVariableCacheCount <= VARIDX_LEGACY_DEV_ORDER) {
    return EFI_INVALID_PARAMETER;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[VARIDX_LEGACY_DEV_ORDER];
  if (Entry->Buffer == nullptr || Entry->Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN ImageSize = (UINTN)Entry->Size;
  UINT8 *Image = static_cast<UINT8 *>(MemAlloc(ImageSize));
  if (Image == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Image, Entry->Buffer, ImageSize);
  UINTN Entries = 0;
  UINT8 *Group = CurrentGroupEntries(Image, ImageSize, &Entries);
  UINTN Start = gCurrentLegacyGroup != nullptr
                    ? (UINTN)gCurrentLegacyGroup->GroupOffset + LEGACY_GROUP_HEADER_SIZE
                    : 0;
  if (Group == nullptr || *Offset < Start || (*Offset - Start) / 2 >= Entries) {
    FreeAndNull(&Image);
    return EFI_INVALID_PARAMETER;
  }
  UINTN Place = (*Offset - Start) / 2;
  UINT16 Old = ByteLoadU16(Group + 2 * Place);
  UINT16 Marker = gBootDisabledMarker;
  // Entries as a value means that no other place holds the new device.
  UINTN Held = Entries;
  for (UINTN J = 0; J < Entries; J++) {
    if (J != Place && ByteLoadU16(Group + 2 * J) == Value) {
      Held = J;
      break;
    }
  }
  if (Value == Old) {
    // nothing changes
  } else if (Value == Marker) {
    // Disabling closes the gap: with M as the marker, clearing the first place of 1, 2, 3 gives 2,
    // 3, M.
    for (UINTN J = Place; J + 1 < Entries; J++) {
      BootWriteU16(Group + 2 * J, ByteLoadU16(Group + 2 * (J + 1)));
    }
    BootWriteU16(Group + 2 * (Entries - 1), Marker);
  } else if (Old == Marker) {
    // A disabled place is given a device that is already enabled elsewhere: choosing 1 for the
    // last place of 1, 2, 3, M gives 2, 3, 1, M.
    if (Held < Entries) {
      // The device leaves its place and becomes the last enabled one.
      UINTN J = Held;
      while (J + 1 < Entries && ByteLoadU16(Group + 2 * (J + 1)) != Marker) {
        BootWriteU16(Group + 2 * J, ByteLoadU16(Group + 2 * (J + 1)));
        J++;
      }
      BootWriteU16(Group + 2 * J, Value);
    } else {
      // A new device goes to the first disabled place and not to the one chosen, so no gap opens:
      // 4 picked for the last place of 1, M, M gives 1, 4, M.
      for (UINTN J = 0; J < Entries; J++) {
        if (ByteLoadU16(Group + 2 * J) == Marker) {
          BootWriteU16(Group + 2 * J, Value);
          break;
        }
      }
    }
  } else {
    // Two enabled places trade their devices, so none is listed twice: 3 chosen for the first
    // place of 1, 2, 3 gives 3, 2, 1.
    BootWriteU16(Group + 2 * Place, Value);
    if (Held < Entries) {
      BootWriteU16(Group + 2 * Held, Old);
    }
  }
  *Offset = 0;
  *Size = ImageSize;
  *Buffer = Image;
  return EFI_SUCCESS;
}

//
// ---- BBS priorities
// -------------------------------------------------------------------------------
//

static VOID UnprioritiseAll(const BBS_INFO *Info) {
  for (UINTN I = 0; I < Info->BbsCount; I++) {
    UINT16 P = Info->Bbs[I].BootPriority;
    // These three values are states rather than places in the order, so they survive; only earlier
    // sequence numbers are wiped.
    if (P != BBS_DO_NOT_BOOT_FROM && P != BBS_LOWEST_PRIORITY && P != BBS_IGNORE_ENTRY) {
      Info->Bbs[I].BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
  }
}

/// The option's group in the stored LegacyDevOrder; NULL when it cannot be read.
static const UINT8 *StoredGroup(const UINT8 *Stored, UINTN Size, const BOOT_OPTION *Option,
                                UINTN *Entries) {
  if (!BootLegacyGroupAt(Stored, Size, Option->GroupOffset, Entries)) {
    return nullptr;
  }
  return Stored + Option->GroupOffset + LEGACY_GROUP_HEADER_SIZE;
}

static BOOLEAN GroupEnables(const UINT8 *Group, UINTN Entries, UINT16 Index) {
  for (UINTN I = 0; I < Entries; I++) {
    // The whole word is compared, so a disabled entry such as 0xFF03 does not count as device 3.
    if (ByteLoadU16(Group + 2 * I) == Index) {
      return TRUE;
    }
  }
  return FALSE;
}

/**
  Devices the group does not list as enabled may not boot; the group's
  enabled devices that have no place yet take the next numbers.
  OnlyUnprioritised: only devices still at 0xFFFE take a number.
**/
static VOID BootAssignGroupPriorities(const BOOT_OPTION *Option, const UINT8 *Stored,
                                      UINTN StoredSize, const BBS_INFO *Info, UINT16 *Counter,
                                      BOOLEAN OnlyUnprioritised) {
  UINTN Entries = 0;
  const UINT8 *Group = StoredGroup(Stored, StoredSize, Option, &Entries);
  if (Group == nullptr) {
    return;
  }
  // Exclusion runs before numbering, so a device the group disables loses any priority it had. A
  // group that cannot be read returned above and leaves its devices as they are.
  for (UINTN D = 0; Option->Devices != nullptr && D < Option->DeviceCount; D++) {
    UINT16 Index = Option->Devices[D].BbsIndex;
    if (Index < Info->BbsCount && !GroupEnables(Group, Entries, Index)) {
      Info->Bbs[Index].BootPriority = BBS_DO_NOT_BOOT_FROM;
    }
  }
  for (UINTN I = 0; I < Entries; I++) {
    UINT16 Index = ByteLoadU16(Group + 2 * I);
    // The first test skips disabled entries, whose high byte is set; the second guards against an
    // index beyond the current table.
    if (Index >= 0x100 || Index >= Info->BbsCount) {
      continue;
    }
    UINT16 P = Info->Bbs[Index].BootPriority;
    // Priority 0 is kept in both modes, since it marks a device that already holds first place.
    BOOLEAN Takes =
        OnlyUnprioritised ? P == BBS_UNPRIORITIZED_ENTRY : (P != 0 && P != BBS_DO_NOT_BOOT_FROM);
    if (Takes) {
      Info->Bbs[Index].BootPriority = (*Counter)++;
    }
  }
}

// Rewrites the table's priorities from the stored group order. Without Order only the option's own
// group is numbered; otherwise the legacy options in Order are handled one after another.
EFI_STATUS BootSetBbsPriorities(IN CONST BOOT_OPTION *Option, IN CONST UINT16 *Order OPTIONAL,
                                IN UINTN OrderCount) {
  BBS_INFO Info;
  EFI_STATUS Status = GetBbsInfo(&Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UnprioritiseAll(&Info);
  UINTN StoredSize = 0;
  UINT8 *Stored = static_cast<UINT8 *>(
      VarReadAlloc(u"LegacyDevOrder", &mLegacyDevOrderGuid, nullptr, &StoredSize));
  // One counter serves all groups, so numbers run on: if the first group has two enabled devices
  // they get 0 and 1, and the next group starts at 2.
  UINT16 Counter = 0;
  if (Order == nullptr) {
    if (BootIsLegacyOption(Option)) {
      BootAssignGroupPriorities(Option, Stored, StoredSize, &Info, &Counter, FALSE);
    }
  } else {
    for (UINTN I = 0; I < OrderCount; I++) {
      BOOT_OPTION *Entry = BootFindOption(Order[I]);
      if (BootIsLegacyOption(Entry)) {
        BootAssignGroupPriorities(Entry, Stored, StoredSize, &Info, &Counter, FALSE);
      }
    }
  }
  FreeAndNull(&Stored);
  return EFI_SUCCESS;
}

// Puts one chosen device first and the rest behind it in BootOrder sequence. With an enabled group
// 4, 2, 7 and device 2 chosen, 2 gets priority 0, 4 gets 1 and 7 gets 2.
EFI_STATUS BootPrioritizeLegacyDevice(IN CONST BOOT_OPTION *Option, IN UINTN Device) {
  if (Option == nullptr || Option->Devices == nullptr || Device >= Option->DeviceCount) {
    return EFI_INVALID_PARAMETER;
  }
  BBS_INFO Info;
  EFI_STATUS Status = GetBbsInfo(&Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 Chosen = Option->Devices[Device].BbsIndex;
  // Checked before any priority is touched, so a refused call leaves the table as it was.
  if (Chosen >= Info.BbsCount) {
    return EFI_INVALID_PARAMETER;
  }
  UnprioritiseAll(&Info);
  Info.Bbs[Chosen].BootPriority = 0;
  UINTN StoredSize = 0, OrderSize = 0;
  UINT8 *Stored = static_cast<UINT8 *>(
      VarReadAlloc(u"LegacyDevOrder", &mLegacyDevOrderGuid, nullptr, &StoredSize));
  UINT8 *Order = static_cast<UINT8 *>(
      VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  // Numbering starts at 1 because 0 is given to the chosen device. The TRUE passed below lets only
  // devices without a number take one, so the numbering passes over the chosen device.
  UINT16 Counter = 1;
  for (UINTN I = 0; Order != nullptr && I + 2 <= OrderSize; I += 2) {
    BOOT_OPTION *Entry = BootFindOption(ByteLoadU16(Order + I));
    if (BootIsLegacyOption(Entry)) {
      BootAssignGroupPriorities(Entry, Stored, StoredSize, &Info, &Counter, TRUE);
    }
  }
  FreeAndNull(&Stored);
  FreeAndNull(&Order);
  return EFI_SUCCESS;
}
