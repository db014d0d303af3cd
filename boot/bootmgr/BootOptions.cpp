/** @file
  Boot and driver options: loading Boot####, Driver#### (and handing
  Key#### on) at POST, the disabled markers, the rewrite of BootOrder and
  DriverOrder, and the walk over boot-menu items.
**/
#include "boot/bootmgr/BootOptions.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/UnicodeCollation.h"

// Turns load-option variables under the global GUID into two pool arrays, gBootOptions and
// gDriverOptions, and answers the boot menu's questions from them. BootLoadOptions empties both
// lists, finds the collation protocol, sends the variable names through TakeName and
// LoadOneOption, then picks the disabled markers, trims the arrays and writes the order variables
// and counts. The item functions later map one flat item number onto an option and a device within
// it, either in list order or in the order of the cached BootOrder. Records live inside the
// arrays, so a pointer to one can go stale when its list grows, shrinks or is freed.
EFI_GUID gOrnBootManagerVariableGuid = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
EFI_GUID gOrnBootNowCountVariableGuid = {
    0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};
EFI_GUID gOrnDriverManagerVariableGuid = {
    0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};

static EFI_GUID mBootFlowGuid = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};

#define BOOT_FLOW_LAUNCH_NOW 7
#define OPTION_LIST_GROWTH 10
#define NAME_BUFFER_START_BYTES 80
// Counts CHAR16s, terminator included. It sizes both the suffix buffer and the spare room behind a
// boot option's description, so the append in LoadOneOption fits as long as both use this one
// value.
#define SIZE_SUFFIX_CHARS 32
#define ORDER_ATTRIBUTES                                                                           \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// Set by BootLoadOptions, or on demand by BootIsKeyOptionName. While it is null, Matches fails and
// each name classifies as NAME_OTHER.
static EFI_UNICODE_COLLATION_PROTOCOL *mCollation = nullptr;
// Allocated records, not bytes. The records in use are counted by gBootOptionCount, which may be
// lower while the walk is filling the list.
static UINTN mBootOptionCapacity = 0;
static UINTN mDriverOptionCapacity = 0;

//
// ---- checking outside bytes ------------------------------------------------------
//

UINTN BootCheckedDevicePathSize(IN CONST VOID *Path, IN UINTN MaxSize) {
  if (Path == nullptr) {
    return 0;
  }
  BYTE_READER Reader = ByteReaderInit(Path, MaxSize);
  // The result is the size in bytes up to and including the end node, or 0 when MaxSize runs out
  // first or a node states less than its own 4-byte header. A 12-byte node followed by a 4-byte
  // end node gives 16. The minimum length also makes each pass advance, so a stated length of 0
  // cannot loop.
  while (ByteReaderRemaining(&Reader) >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    UINT8 Type = ByteReaderU8(&Reader);
    UINT8 SubType = ByteReaderU8(&Reader);
    UINT16 Length = ByteReaderU16(&Reader);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) ||
        !ByteReaderSkip(&Reader, Length - sizeof(EFI_DEVICE_PATH_PROTOCOL))) {
      return 0;
    }
    // Other end subtypes, such as the end of one instance, are stepped over like ordinary nodes,
    // so a multi-instance path is measured as a whole.
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Reader.Offset;
    }
  }
  return 0;
}

// Splits a load option without copying: the view points into Data and is usable only while Data
// lives, which is why LoadOneOption copies each part before freeing the buffer. On failure View is
// left unwritten.
EFI_STATUS BootParseLoadOption(IN CONST VOID *Data, IN UINTN Size,
                               OUT BOOT_LOAD_OPTION_VIEW *View) {
  if (Data == nullptr || View == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Attributes, FilePathListLength and at least a terminator.
  if (Size < 8) {
    return EFI_COMPROMISED_DATA;
  }
  BYTE_READER Reader = ByteReaderInit(Data, Size);
  UINT32 Attributes = ByteReaderU32(&Reader);
  UINTN PathLength = ByteReaderU16(&Reader);
  UINTN DescriptionChars = 0;
  const UINT8 *Description = ByteReaderString16(&Reader, Size / 2, &DescriptionChars);
  // Errors are noted in the readers and tested once, after the path list has been walked. A list
  // shorter than one node header cannot even hold an end node.
  if (PathLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    ByteReaderFail(&Reader);
  }
  // Every path of the list must walk to its end node, the last one exactly
  // at the stated length.
  BYTE_READER Paths = ByteReaderSub(&Reader, PathLength);
  while (ByteReaderRemaining(&Paths) > 0) {
    UINTN One = BootCheckedDevicePathSize(Paths.Data + Paths.Offset, ByteReaderRemaining(&Paths));
    // A malformed path has size 0, so the skip below would not advance. The loop ends in that case
    // only because a failed reader reports nothing remaining.
    if (One == 0) {
      ByteReaderFail(&Paths);
    }
    ByteReaderSkip(&Paths, One);
  }
  if (!ByteReaderOk(&Reader) || !ByteReaderOk(&Paths)) {
    return EFI_COMPROMISED_DATA;
  }
  UINTN Rest = ByteReaderRemaining(&Reader);
  View->Attributes = Attributes;
  View->Description = Description;
  // In bytes, terminator included: three characters give 8.
  View->DescriptionSize = 2 * (DescriptionChars + 1);
  View->FilePath = Paths.Data;
  View->FilePathLength = PathLength;
  // Whatever follows the path list is optional data. With none, the pointer is null and the size
  // 0, and the size is what LoadOneOption goes by.
  View->OptionalData = Rest != 0 ? ByteReaderBytes(&Reader, Rest) : nullptr;
  View->OptionalDataSize = Rest;
  return EFI_SUCCESS;
}

// The mask ignores the top bit of the node type. Only the first node is looked at, and the answer
// decides whether an option counts as one menu item or as a group of devices.
BOOLEAN BootIsLegacyPath(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != nullptr && (Path->Type & 0x7F) == BBS_DEVICE_PATH && Path->SubType == BBS_BBS_DP;
}

BOOLEAN BootIsLegacyOption(IN CONST BOOT_OPTION *Option) {
  return Option != nullptr &&
         BootIsLegacyPath(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath));
}

VOID BootTrimTrailingBlanks(IN OUT CHAR16 *Text) {
  UINTN Length = WideStrLen(Text);
  while (Length > 0 && Text[Length - 1] == u' ') {
    Text[--Length] = 0;
  }
}

//
// ---- disks and their sizes ----------------------------------------------------------
//

static EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  // A non-null result has Media set too, so the callers read Media fields without testing the
  // pointer again.
  if (Handle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid,
                                    reinterpret_cast<VOID **>(&BlockIo))) ||
      BlockIo == nullptr || BlockIo->Media == nullptr) {
    return nullptr;
  }
  return BlockIo;
}

// Shortens the path in place by turning its last real node into the end node; the allocation keeps
// its size. A path with a single node is refused, because Last is then still 0. So A/B/End becomes
// A/End, and a second call returns FALSE and changes nothing.
BOOLEAN BootPathDropLastNode(IN OUT EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Path);
  UINTN Size = CountDevicePathBytes(Path);
  UINTN At = 0, Last = 0;
  BOOLEAN Found = FALSE;
  while (At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size) {
    EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes + At);
    if (IsDevicePathEnd(Node)) {
      break;
    }
    Last = At;
    Found = TRUE;
    At += DevicePathNodeLength(Node);
  }
  if (!Found || Last == 0) {
    return FALSE;
  }
  // The last node before the end becomes the end node.
  EFI_DEVICE_PATH_PROTOCOL *Cut = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Last);
  Cut->Type = END_DEVICE_PATH_TYPE;
  Cut->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Cut, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  return TRUE;
}

// Climbs from a partition to the disk that holds it by cutting nodes off the partition's path and
// looking up Block I/O for what is left. The given handle comes back when it is not a partition or
// when a step fails, so the result is null only for a null argument.
EFI_HANDLE BootFindWholeDisk(IN EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Handle);
  if (BlockIo == nullptr || !BlockIo->Media->LogicalPartition) {
    return Handle;
  }
  EFI_DEVICE_PATH_PROTOCOL *Own = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&Own))) ||
      Own == nullptr) {
    return Handle;
  }
  // The cuts are written into the path, so they are made on a clone; the path installed on the
  // handle belongs to the firmware and must stay as it is.
  EFI_DEVICE_PATH_PROTOCOL *Copy = DevicePathClone(Own);
  if (Copy == nullptr) {
    return Handle;
  }
  EFI_HANDLE Result = Handle;
  for (;;) {
    if (!BootPathDropLastNode(Copy)) {
      break;
    }
    // LocateDevicePath moves the pointer it is given past the part it matched. A fresh variable
    // per pass keeps Copy at the start for the next cut and for the free.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy;
    EFI_HANDLE Disk = nullptr;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Disk))) {
      continue;
    }
    EFI_BLOCK_IO_PROTOCOL *DiskIo = BlockIoOf(Disk);
    // The lookup may land on another partition, or on the same one again, so cutting goes on until
    // a device that is no partition turns up. The loop ends because each cut removes a node.
    if (DiskIo != nullptr && !DiskIo->Media->LogicalPartition) {
      Result = Disk;
      break;
    }
  }
  FreeAndNull(&Copy);
  return Result;
}

// Writes the size of the whole disk behind Path, even when Path names a partition. On FALSE a
// usable Buffer holds an empty string.
BOOLEAN BootFormatSizeSuffix(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, OUT CHAR16 *Buffer,
                             IN UINTN BufferChars) {
  if (Buffer == nullptr || BufferChars == 0) {
    return FALSE;
  }
  Buffer[0] = 0;
  // Measuring the path first lets the loop use the node lengths as they stand. A null or malformed
  // path measures 0 and the loop does not run.
  UINTN Size = BootCheckedDevicePathSize(Path, 0x10000);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size;) {
    UINT8 Type = Bytes[At], SubType = Bytes[At + 1];
    // At moves on before the node is judged, so each continue below goes to the next node instead
    // of repeating this one.
    At += ByteLoadU16(Bytes + At + 2);
    BOOLEAN Disk = (Type == MESSAGING_DEVICE_PATH &&
                    (SubType == MSG_ATAPI_DP || SubType == MSG_USB_DP || SubType == MSG_SATA_DP ||
                     SubType == MSG_NVME_NAMESPACE_DP)) ||
                   (Type == BBS_DEVICE_PATH && SubType == 9);
    if (!Disk) {
      continue;
    }
    // The node only decides whether a lookup is worthwhile; the lookup itself takes the complete
    // path and again needs a pointer it may move.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
    EFI_HANDLE Handle = nullptr;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
      continue;
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(BootFindWholeDisk(Handle));
    if (BlockIo == nullptr || !BlockIo->Media->MediaPresent ||
        BlockIo->Media->BlockSize == 0xFFFF) {
      continue;
    }
    // LastBlock is the index of the last block, hence the + 1; the shift rounds down to whole
    // megabytes. With 512-byte blocks and LastBlock 2097151 this is 2^30 >> 20 = 1024, shown as "
    // (1024MB) ".
    UINT64 Megabytes = ((UINT64)BlockIo->Media->BlockSize * (BlockIo->Media->LastBlock + 1)) >> 20;
    WideFormatN(Buffer, BufferChars, u" (%ldMB) ", Megabytes);
    return TRUE;
  }
  return FALSE;
}

//
// ---- the option lists ---------------------------------------------------------------
//

static VOID FreeOptionRecord(BOOT_OPTION *Option) {
  FreeAndNull(&Option->Description);
  FreeAndNull(&Option->DevicePath);
  FreeAndNull(&Option->LoadOptions);
  FreeAndNull(&Option->Devices);
}

static VOID FreeList(BOOT_OPTION **List, UINTN *Count, UINTN *Capacity) {
  // The strings and buffers of each record go before the array that points to them. Count and
  // capacity end at 0, so AppendRecord starts again from an empty list.
  for (UINTN I = 0; *List != nullptr && I < *Count; I++) {
    FreeOptionRecord(&(*List)[I]);
  }
  FreeAndNull(List);
  *Count = 0;
  *Capacity = 0;
}

VOID BootFreeOptions(VOID) {
  gCurrentLegacyGroup = nullptr;
  FreeList(&gBootOptions, &gBootOptionCount, &mBootOptionCapacity);
  FreeList(&gDriverOptions, &gDriverOptionCount, &mDriverOptionCapacity);
  // Forgotten as well, so the next load or key-name check locates the protocol again.
  mCollation = nullptr;
}

// The first record with the number wins. The result points into the list and must not be kept
// across a reload.
BOOT_OPTION *BootFindOption(IN UINT16 Number) {
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    if (gBootOptions[I].OptionNumber == Number) {
      return &gBootOptions[I];
    }
  }
  return nullptr;
}

BOOT_OPTION *BootFindDriverOption(IN UINT16 Number) {
  for (UINTN I = 0; gDriverOptions != nullptr && I < gDriverOptionCount; I++) {
    if (gDriverOptions[I].OptionNumber == Number) {
      return &gDriverOptions[I];
    }
  }
  return nullptr;
}

/// Reads the four hex digits at Text; FALSE when one is not a digit.
static BOOLEAN ParseOptionNumber(const CHAR16 *Text, UINT16 *Number) {
  UINT16 Value = 0;
  // Exactly four characters are read, in either case, most significant first: u"001A" gives
  // 0x001A, which is 26. Number is written only when all four are digits.
  for (UINTN I = 0; I < 4; I++) {
    CHAR16 C = Text[I];
    UINT16 Digit;
    if (C >= u'0' && C <= u'9') {
      Digit = (UINT16)(C - u'0');
    } else if (C >= u'a' && C <= u'f') {
      Digit = (UINT16)(C - u'a' + 10);
    } else if (C >= u'A' && C <= u'F') {
      Digit = (UINT16)(C - u'A' + 10);
    } else {
      return FALSE;
    }
    Value = (UINT16)((Value << 4) | Digit);
  }
  *Number = Value;
  return TRUE;
}

/// A new record at the end of the list, growing it by OPTION_LIST_GROWTH when full.
static BOOT_OPTION *AppendRecord(BOOT_OPTION **List, UINTN *Count, UINTN *Capacity) {
  // Ten used of ten grows to twenty. The array may move, so record pointers taken earlier are no
  // longer good. When memory runs out, the list and its count stay as they were.
  if (*List == nullptr || *Count >= *Capacity) {
    UINTN NewCapacity = *Count + OPTION_LIST_GROWTH;
    BOOT_OPTION *Grown = static_cast<BOOT_OPTION *>(
        PoolRealloc(*List, *Count * sizeof(BOOT_OPTION), NewCapacity * sizeof(BOOT_OPTION)));
    if (Grown == nullptr) {
      return nullptr;
    }
    *List = Grown;
    *Capacity = NewCapacity;
  }
  BOOT_OPTION *Record = &(*List)[(*Count)++];
  // The reallocated tail has no defined contents. Zeroing leaves Devices null and DeviceCount 0,
  // which FreeOptionRecord and ItemsOf depend on for a record just loaded.
  ZeroMem(Record, sizeof(*Record));
  return Record;
}

/**
  Reads one Boot#### or Driver#### into a new record.

  @retval EFI_SUCCESS           Stored.
  @retval EFI_NOT_FOUND         The variable cannot be read (skipped).
  @retval EFI_COMPROMISED_DATA  The load option does not add up (skipped).
  @retval EFI_OUT_OF_RESOURCES  The list cannot grow or a copy cannot be made.
**/
static EFI_STATUS LoadOneOption(const CHAR16 *Name, UINT16 Number, BOOLEAN IsBoot) {
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(VarReadAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  BOOT_LOAD_OPTION_VIEW View;
  EFI_STATUS Status = BootParseLoadOption(Data, Size, &View);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Data);
    return Status;
  }
  // The size suffix is appended in place later, so its room is allocated now. Driver options get
  // no suffix.
  UINTN SuffixChars = IsBoot ? SIZE_SUFFIX_CHARS : 0;
  CHAR16 *Description =
      static_cast<CHAR16 *>(MemAllocZeroed(View.DescriptionSize + SuffixChars * sizeof(CHAR16)));
  VOID *Path = MemAlloc(View.FilePathLength);
  VOID *Optional = View.OptionalDataSize != 0 ? MemAlloc(View.OptionalDataSize) : nullptr;
  BOOT_OPTION *Record = nullptr;
  // The record is appended only once all the copies have their memory, so a failure never leaves a
  // half-filled record in the list.
  if (Description != nullptr && Path != nullptr &&
      (View.OptionalDataSize == 0 || Optional != nullptr)) {
    Record = IsBoot ? AppendRecord(&gBootOptions, &gBootOptionCount, &mBootOptionCapacity)
                    : AppendRecord(&gDriverOptions, &gDriverOptionCount, &mDriverOptionCapacity);
  }
  if (Record == nullptr) {
    FreeAndNull(&Description);
    FreeAndNull(&Path);
    FreeAndNull(&Optional);
    FreeAndNull(&Data);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Description, View.Description, View.DescriptionSize);
  CopyMem(Path, View.FilePath, View.FilePathLength);
  if (Optional != nullptr) {
    CopyMem(Optional, View.OptionalData, View.OptionalDataSize);
  }
  // From here the record owns the description, path and load options, and FreeOptionRecord
  // releases them.
  Record->OptionNumber = Number;
  Record->Attributes = View.Attributes;
  Record->Description = Description;
  Record->DevicePath = Path;
  Record->LoadOptions = Optional;
  Record->LoadOptionsSize = View.OptionalDataSize;
  if (IsBoot) {
    CHAR16 Suffix[SIZE_SUFFIX_CHARS];
    if (BootFormatSizeSuffix(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), Suffix,
                             SIZE_SUFFIX_CHARS)) {
      // The suffix starts with a blank of its own, so trimming first avoids a gap: "Disk   "
      // becomes "Disk (1024MB) ".
      BootTrimTrailingBlanks(Description);
      WideStrAppend(Description, Suffix);
    }
  }
  FreeAndNull(&Data);
  return EFI_SUCCESS;
}

/// What one variable name is to the walk.
typedef enum { NAME_OTHER, NAME_BOOT, NAME_DRIVER, NAME_KEY } OPTION_NAME_KIND;

static BOOLEAN Matches(const CHAR16 *Name, const CHAR16 *Pattern) {
  return mCollation != nullptr && mCollation->MetaiMatch(mCollation, const_cast<CHAR16 *>(Name),
                                                         const_cast<CHAR16 *>(Pattern));
}

static OPTION_NAME_KIND ClassifyName(const CHAR16 *Name, UINTN Length) {
  // The patterns are copied into writable buffers: the protocol takes them unqualified.
  CHAR16 BootPattern[] = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  CHAR16 KeyPattern[] = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  CHAR16 DriverPattern[] = u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  // MetaiMatch ignores case, so "Boot001A" fits the lower-case pattern. The length test turns most
  // other names away before the protocol call: "BootOrder" has nine characters. "BootNext" has
  // eight and fails on the pattern, as N is not a hex digit.
  if (Length == 8 && Matches(Name, BootPattern)) {
    return NAME_BOOT;
  }
  if (Length == 10 && Matches(Name, DriverPattern)) {
    return NAME_DRIVER;
  }
  if (Length == 7 && Matches(Name, KeyPattern)) {
    return NAME_KEY;
  }
  return NAME_OTHER;
}

BOOLEAN BootIsKeyOptionName(IN CONST CHAR16 *Name, IN UINTN Length) {
  // This can be asked before BootLoadOptions has run, so the protocol is located here on first use
  // and kept for later calls.
  if (mCollation == nullptr) {
    VOID *Collation = nullptr;
    if (EFI_ERROR(LocateUnicodeCollation(&Collation))) {
      return FALSE;
    }
    mCollation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL *>(Collation);
  }
  return Name != nullptr && ClassifyName(Name, Length) == NAME_KEY;
}

/// Handles one name of the walk. Only EFI_OUT_OF_RESOURCES stops the walk.
static EFI_STATUS TakeName(const CHAR16 *Name, UINTN Length) {
  UINT16 Number = 0;
  switch (ClassifyName(Name, Length)) {
  case NAME_BOOT:
    // The digits start behind the four letters of "Boot", and behind the six of "Driver" in the
    // case below. A name that matched the pattern but does not parse is passed over without
    // stopping the walk.
    if (!ParseOptionNumber(Name + 4, &Number)) {
      return EFI_SUCCESS;
    }
    return LoadOneOption(Name, Number, TRUE) == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES
                                                                     : EFI_SUCCESS;
  case NAME_DRIVER:
    if (!ParseOptionNumber(Name + 6, &Number)) {
      return EFI_SUCCESS;
    }
    return LoadOneOption(Name, Number, FALSE) == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES
                                                                      : EFI_SUCCESS;
  case NAME_KEY:
    BootAddHotkey(Name);
    return EFI_SUCCESS;
  default:
    return EFI_SUCCESS;
  }
}

/**
  Walks every variable name and hands those of the global variable GUID to
  Take. An option another vendor keeps under its own GUID with the same name
  is not ours: the walk would otherwise read the global one twice.
**/
EFI_STATUS BootWalkGlobalVariableNames(IN BOOT_NAME_VISITOR Take) {
  UINTN Capacity = NAME_BUFFER_START_BYTES;
  CHAR16 *Name = static_cast<CHAR16 *>(MemAllocZeroed(Capacity));
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GUID Vendor = {};
  EFI_STATUS Result = EFI_SUCCESS;
  for (;;) {
    // The service overwrites the size on each call, so it is set back to the full capacity every
    // time.
    UINTN NameSize = Capacity;
    // Name and Vendor are input as well as output: the service continues from the variable they
    // name, and the zeroed buffer, an empty name, starts the walk. Nothing in the loop may change
    // them between calls.
    EFI_STATUS Status = gRT->GetNextVariableName(&NameSize, Name, &Vendor);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      if (NameSize <= Capacity) {
        break; // a service that asks for less than it has is not to be trusted
      }
      // The old contents must move along, because the repeated call still needs the previous name
      // to continue from.
      CHAR16 *Larger = static_cast<CHAR16 *>(PoolRealloc(Name, Capacity, NameSize));
      if (Larger == nullptr) {
        Result = EFI_OUT_OF_RESOURCES;
        break;
      }
      Name = Larger;
      Capacity = NameSize;
      continue;
    }
    // EFI_NOT_FOUND is the normal end. Any other error also ends the walk with success, keeping
    // what was taken so far.
    if (EFI_ERROR(Status)) {
      break;
    }
    // The name's own length, never beyond the buffer.
    UINTN MaxChars = Capacity / sizeof(CHAR16);
    UINTN Length = 0;
    while (Length < MaxChars && Name[Length] != 0) {
      Length++;
    }
    // No terminator within the buffer means there is no usable name to hand on or to continue
    // from, so the walk ends.
    if (Length == MaxChars) {
      break;
    }
    if (CompareBuffers(&Vendor, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    if (Take(Name, Length) == EFI_OUT_OF_RESOURCES) {
      Result = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  FreeAndNull(&Name);
  return Result;
}

static UINT16 ComputeMarker(const BOOT_OPTION *List, UINTN Count) {
  UINT16 Marker = 0xFFFF;
  for (UINTN I = 0; List != nullptr && I < Count; I++) {
    if (List[I].OptionNumber == Marker) {
      Marker--;
      I = (UINTN)-1; // scan again from the start
    }
  }
  return Marker;
}

static VOID ShrinkList(BOOT_OPTION **List, UINTN Count, UINTN *Capacity) {
  if (*List == nullptr || Count == *Capacity) {
    return;
  }
  if (Count == 0) {
    FreeAndNull(List);
    *Capacity = 0;
    return;
  }
  // Both sizes are the used part, since the spare records hold nothing worth copying. If the
  // allocation fails, the larger array simply stays in use with its true capacity.
  BOOT_OPTION *Shrunk = static_cast<BOOT_OPTION *>(
      PoolRealloc(*List, Count * sizeof(BOOT_OPTION), Count * sizeof(BOOT_OPTION)));
  if (Shrunk != nullptr) {
    *List = Shrunk;
    *Capacity = Count;
  }
}

/// BootFlow 7 boots the first BootOrder entry at once: only that option is loaded.
static BOOLEAN LoadFirstBootOrderOption(EFI_STATUS *Status) {
  UINT32 Flow = 0;
  UINTN FlowSize = sizeof(Flow);
  // TRUE tells BootLoadOptions that the load is finished with *Status as its result; FALSE asks
  // for the full walk. An unreadable BootFlow, or one of another size or value, means the full
  // walk.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootFlow"), &mBootFlowGuid, nullptr,
                                 &FlowSize, &Flow)) ||
      FlowSize != sizeof(Flow) || Flow != BOOT_FLOW_LAUNCH_NOW) {
    return FALSE;
  }
  *Status = EFI_SUCCESS;
  UINTN Size = 0;
  UINT8 *Order = static_cast<UINT8 *>(VarGetCachedOrRead(VARIDX_BOOT_ORDER, &Size));
  // With no BootOrder to read there is nothing to load: the load still counts as finished,
  // successful and with an empty list.
  if (Order == nullptr) {
    return TRUE;
  }
  if (Size >= 2) {
    CHAR16 Name[16];
    // The variable name is rebuilt from the first entry: bytes 03 00 give 0x0003 and "Boot0003",
    // eight characters. If that variable is missing or malformed, the list stays empty and the
    // status is success.
    WideFormat(Name, u"Boot%04X", ByteLoadU16(Order));
    *Status = TakeName(Name, 8);
  }
  FreeAndNull(&Order);
  return TRUE;
}

EFI_STATUS BootLoadOptions(VOID) {
  // Set before anything can fail, so the early returns below leave defined markers.
  gBootDisabledMarker = 0xFFFF;
  gDriverDisabledMarker = 0xFFFF;
  gCurrentLegacyGroup = nullptr; // it points into the list that is replaced
  FreeList(&gBootOptions, &gBootOptionCount, &mBootOptionCapacity);
  FreeList(&gDriverOptions, &gDriverOptionCount, &mDriverOptionCapacity);
  VOID *Collation = nullptr;
  EFI_STATUS Status = LocateUnicodeCollation(&Collation);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // TakeName classifies through this protocol, so it has to be in place before either way of
  // loading starts.
  mCollation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL *>(Collation);
  BootClearHotkeys();

  EFI_STATUS FlowStatus = EFI_SUCCESS;
  // The order variables and counts are left alone on this path. The list holds one option at most,
  // and RewriteOrder would drop every other number from BootOrder.
  if (LoadFirstBootOrderOption(&FlowStatus)) {
    ShrinkList(&gBootOptions, gBootOptionCount, &mBootOptionCapacity);
    BootShrinkHotkeys();
    return FlowStatus;
  }
  Status = BootWalkGlobalVariableNames(TakeName);
  // A walk that ran out of memory leaves a partial list, and writing the orders from it would lose
  // the options not yet read.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Needs the complete lists, because a marker has to differ from each loaded option number.
  gBootDisabledMarker = ComputeMarker(gBootOptions, gBootOptionCount);
  gDriverDisabledMarker = ComputeMarker(gDriverOptions, gDriverOptionCount);
  // Trimming may move the arrays, so it comes before later steps can take pointers to records.
  ShrinkList(&gBootOptions, gBootOptionCount, &mBootOptionCapacity);
  ShrinkList(&gDriverOptions, gDriverOptionCount, &mDriverOptionCapacity);
  BootShrinkHotkeys();
  BootWriteManagerList();
  BootWriteDriverManagerList();
  return EFI_SUCCESS;
}

//
// ---- order variables -------------------------------------------------------------------
//

static BOOT_OPTION *FindIn(BOOT_OPTION *List, UINTN Count, UINT16 Number) {
  for (UINTN I = 0; List != nullptr && I < Count; I++) {
    if (List[I].OptionNumber == Number) {
      return &List[I];
    }
  }
  return nullptr;
}

static BOOLEAN InOrder(const UINT16 *Order, UINTN Count, UINT16 Number) {
  for (UINTN I = 0; I < Count; I++) {
    if (Order[I] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

/// Hidden options behind the visible ones (only under gSuppressHiddenBootOptions).
static VOID BootMoveHiddenLast(UINT16 *Order, UINTN Count, BOOT_OPTION *List, UINTN ListCount) {
  for (UINTN I = 0; I + 1 < Count; I++) {
    BOOT_OPTION *Option = FindIn(List, ListCount, Order[I]);
    if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
      continue;
    }
    // A hidden entry changes places with the next visible one. H1 V2 V3 becomes V2 H1 V3, then V2
    // V3 H1. Visible options keep their relative order; hidden ones may change theirs.
    for (UINTN J = I + 1; J < Count; J++) {
      BOOT_OPTION *Later = FindIn(List, ListCount, Order[J]);
      if (Later != nullptr && (Later->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
        UINT16 Swap = Order[I];
        Order[I] = Order[J];
        Order[J] = Swap;
        break;
      }
    }
  }
}

/**
  Rewrites an order variable so that it names every option of the list
  once: the stored order's active options first, then the other active
  ones, then the inactive ones.
**/
static EFI_STATUS RewriteOrder(const CHAR16 *Name, BOOT_OPTION *List, UINTN Count) {
  // The extra entry keeps the allocation above zero bytes for an empty list. Each number is added
  // once and only if the list has it, so Used never passes Count.
  UINT16 *Order = static_cast<UINT16 *>(MemAllocZeroed((Count + 1) * sizeof(UINT16)));
  if (Order == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  UINTN StoredSize = 0;
  UINT8 *Stored =
      static_cast<UINT8 *>(VarReadAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &StoredSize));
  // Take options 1 and 3 active, 2 inactive, and a stored order of 3, 9, 3. This pass keeps 3,
  // drops the unknown 9 and the repeated 3; the next adds 1 and the last adds 2, giving 3, 1, 2.
  // An odd byte at the end is ignored.
  for (UINTN I = 0; Stored != nullptr && I + 2 <= StoredSize; I += 2) {
    UINT16 Number = ByteLoadU16(Stored + I);
    BOOT_OPTION *Option = FindIn(List, Count, Number);
    if (Option != nullptr && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) != 0 &&
        !InOrder(Order, Used, Number)) {
      Order[Used++] = Number;
    }
  }
  FreeAndNull(&Stored);
  for (UINTN I = 0; I < Count; I++) {
    if ((List[I].Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) != 0 &&
        !InOrder(Order, Used, List[I].OptionNumber)) {
      Order[Used++] = List[I].OptionNumber;
    }
  }
  for (UINTN I = 0; I < Count; I++) {
    if ((List[I].Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) == 0 &&
        !InOrder(Order, Used, List[I].OptionNumber)) {
      Order[Used++] = List[I].OptionNumber;
    }
  }
  if (gSuppressHiddenBootOptions) {
    BootMoveHiddenLast(Order, Used, List, Count);
  }
  // With no options the size is 0, which for SetVariable means deleting the variable.
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid,
                                       ORDER_ATTRIBUTES, Used * sizeof(UINT16), Order);
  FreeAndNull(&Order);
  return Status;
}

static VOID WriteCount(const CHAR16 *Name, EFI_GUID *Guid, UINT16 Value) {
  // Without the non-volatile and runtime attributes, the count lasts until the next reset and is
  // out of reach once boot services end.
  gRT->SetVariable(const_cast<CHAR16 *>(Name), Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value),
                   &Value);
}

EFI_STATUS BootWriteManagerList(VOID) {
  // The writes' results do not matter: POST goes on with what it has.
  RewriteOrder(u"BootOrder", gBootOptions, gBootOptionCount);
  BootBuildLegacyGroups();
  // The menu walk and the disabled checks read the cached images, not the stores, so the cache is
  // refreshed after the order has been rewritten.
  VarCacheReload(VARIDX_BOOT_ORDER);
  VarCacheReload(VARIDX_LEGACY_DEV_ORDER);
  WriteCount(u"BootManager", &gOrnBootManagerVariableGuid, (UINT16)gBootOptionCount);
  // Counts menu items, not options: a legacy option adds its DeviceCount, so this may differ from
  // the BootManager value above.
  WriteCount(u"BootNowCount", &gOrnBootNowCountVariableGuid, BootCountMenuItems());
  return EFI_SUCCESS;
}

EFI_STATUS BootWriteDriverManagerList(VOID) {
  RewriteOrder(u"DriverOrder", gDriverOptions, gDriverOptionCount);
  WriteCount(u"DriverManager", &gOrnDriverManagerVariableGuid, (UINT16)gDriverOptionCount);
  VarCacheReload(VARIDX_DRIVER_ORDER);
  return EFI_SUCCESS;
}

//
// ---- boot-menu items ---------------------------------------------------------------------
//

CHAR16 *BootGetOptionName(IN BOOT_OPTION *Option) {
  if (Option == nullptr) {
    return nullptr;
  }
  if (BootIsLegacyOption(Option)) {
    return BootGetLegacyDevName(Option);
  }
  // This is the record's own string, so the caller must not free it, and it goes away when the
  // options are reloaded.
  return Option->Description;
}

static UINTN ItemsOf(const BOOT_OPTION *Option) {
  // The unit of all item numbers here: a legacy option takes one number per device, and none at
  // all while it has no devices.
  return BootIsLegacyOption(Option) ? Option->DeviceCount : 1;
}

UINT16 BootCountMenuItems(VOID) {
  UINTN Count = 0;
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    Count += ItemsOf(&gBootOptions[I]);
  }
  return (UINT16)Count;
}

/// The cached BootOrder image as a walk order (see the walk's rule); NULL when unreadable.
static UINT16 *CopyWalkOrder(UINTN *Count) {
  *Count = 0;
  UINTN Size = 0;
  UINT8 *Image = static_cast<UINT8 *>(VarCacheCopyVariable(VARIDX_BOOT_ORDER, &Size));
  if (Image == nullptr) {
    return nullptr;
  }
  UINTN Entries = Size / 2;
  // The larger of the two counts, so the fill below has a place for every option even when the
  // image is short.
  UINTN Room = Entries > gBootOptionCount ? Entries : gBootOptionCount;
  UINT16 *Order = static_cast<UINT16 *>(MemAllocZeroed((Room + 1) * sizeof(UINT16)));
  if (Order == nullptr) {
    FreeAndNull(&Image);
    return nullptr;
  }
  for (UINTN I = 0; I < Entries; I++) {
    Order[I] = ByteLoadU16(Image + 2 * I);
  }
  FreeAndNull(&Image);
  UINTN N = gBootOptionCount;
  UINTN Head = Entries < N ? Entries : N;
  for (UINTN M = 0; M < Head; M++) {
    // Example: options 1, 2, 3, an image of 2, 0xFFFF and marker 0xFFFF. Head is 2 and the marker
    // sits at 1, so 1 and 3, which the image does not name, go to places 1 and 2. The walk order
    // is 2, 1, 3 and Entries grows from 2 to 3. Without a marker the image is used as it is.
    if (Order[M] != gBootDisabledMarker) {
      continue;
    }
    // The options the image does not name fill the places from the marker on.
    UINT16 *Named = static_cast<UINT16 *>(MemAlloc((Head + 1) * sizeof(UINT16)));
    if (Named == nullptr) {
      break;
    }
    // The fill overwrites Order while it searches, so the comparison runs on a copy of the image's
    // own numbers.
    CopyMem(Named, Order, Head * sizeof(UINT16));
    UINTN At = M;
    for (UINTN I = 0; I < gBootOptionCount && At < Room; I++) {
      if (!InOrder(Named, Head, gBootOptions[I].OptionNumber)) {
        Order[At++] = gBootOptions[I].OptionNumber;
      }
    }
    FreeAndNull(&Named);
    if (At > Entries) {
      Entries = At;
    }
    break;
  }
  *Count = Entries;
  return Order;
}

/// The option and device position the item falls on; FALSE beyond the last item.
static BOOLEAN FindItem(UINTN Item, BOOLEAN InBootOrder, BOOLEAN *Unreadable, BOOT_OPTION **Found,
                        UINTN *Device) {
  *Unreadable = FALSE;
  // First is the number of the current option's first item. With a plain option, a legacy one with
  // three devices and another plain one, the firsts are 0, 1 and 4: item 3 is device 2 of the
  // legacy option and item 4 is the last option.
  UINTN First = 0;
  if (!InBootOrder) {
    for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
      UINTN Items = ItemsOf(&gBootOptions[I]);
      if (Item < First + Items) {
        *Found = &gBootOptions[I];
        *Device = Item - First;
        return TRUE;
      }
      First += Items;
    }
    return FALSE;
  }
  UINTN Count = 0;
  UINT16 *Order = CopyWalkOrder(&Count);
  // Kept apart from a number beyond the last item, because BootIsMenuItemDisabled answers the two
  // differently.
  if (Order == nullptr) {
    *Unreadable = TRUE;
    return FALSE;
  }
  BOOLEAN Result = FALSE;
  for (UINTN I = 0; I < Count; I++) {
    BOOT_OPTION *Option = BootFindOption(Order[I]);
    // A number without an option ends the walk. A marker that CopyWalkOrder could not fill for
    // lack of memory stops it here.
    if (Option == nullptr) {
      break;
    }
    UINTN Items = ItemsOf(Option);
    if (Item < First + Items) {
      *Found = Option;
      *Device = Item - First;
      Result = TRUE;
      break;
    }
    First += Items;
  }
  FreeAndNull(&Order);
  return Result;
}

CHAR16 *BootGetMenuItemName(IN UINTN Item, IN BOOLEAN InBootOrder) {
  BOOT_OPTION *Option = nullptr;
  UINTN Device = 0;
  BOOLEAN Unreadable = FALSE;
  if (!FindItem(Item, InBootOrder, &Unreadable, &Option, &Device)) {
    return nullptr;
  }
  // A hidden option loses its name but keeps its item number, so the numbers of the items behind
  // it do not shift.
  if (gSuppressHiddenBootOptions && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0) {
    return nullptr;
  }
  if (BootIsLegacyOption(Option)) {
    return Option->Devices != nullptr && Device < Option->DeviceCount ? Option->Devices[Device].Name
                                                                      : nullptr;
  }
  return Option->Description;
}

/// TRUE when Number is among the first N (= boot option count) entries of the cached BootOrder.
static BOOLEAN InCachedBootOrder(UINT16 Number, BOOLEAN *Readable) {
  UINTN Size = 0;
  UINT8 *Image = static_cast<UINT8 *>(VarCacheCopyVariable(VARIDX_BOOT_ORDER, &Size));
  *Readable = Image != nullptr;
  BOOLEAN Found = FALSE;
  // Bounded by the option count and by whole entries in the image, so a trailing odd byte is never
  // read as half a number.
  for (UINTN I = 0; Image != nullptr && I < gBootOptionCount && 2 * I + 2 <= Size; I++) {
    if (ByteLoadU16(Image + 2 * I) == Number) {
      Found = TRUE;
      break;
    }
  }
  FreeAndNull(&Image);
  return Found;
}

BOOLEAN BootIsOptionDisabled(IN CONST BOOT_OPTION *Option, IN UINTN Mode) {
  if (Option == nullptr) {
    return TRUE;
  }
  // Mode 0 goes by the option's active attribute. Any other mode asks whether the cached BootOrder
  // names it, and an unreadable image then counts as disabled.
  if (Mode == 0) {
    return (Option->Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) == 0;
  }
  BOOLEAN Readable = FALSE;
  return !InCachedBootOrder(Option->OptionNumber, &Readable);
}

BOOLEAN BootIsLegacyDeviceDisabled(IN CONST BOOT_OPTION *Option, IN UINTN Device, IN UINTN Mode) {
  if (Option == nullptr) {
    return TRUE;
  }
  // A disabled option disables all its devices, so it is tested by the mode's own rule before the
  // device order is read.
  if (Mode == 0 && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) == 0) {
    return TRUE;
  }
  if (Mode != 0 && BootIsOptionDisabled(Option, 1)) {
    return TRUE;
  }
  UINTN Size = 0;
  UINT8 *Image = static_cast<UINT8 *>(VarCacheCopyVariable(VARIDX_LEGACY_DEV_ORDER, &Size));
  UINTN Entries = 0;
  // GroupOffset is a byte offset into the cached legacy device order. If there is no image or no
  // valid group there, the device counts as disabled.
  if (Image == nullptr || !BootLegacyGroupAt(Image, Size, Option->GroupOffset, &Entries)) {
    FreeAndNull(&Image);
    return TRUE;
  }
  const UINT8 *Group = Image + Option->GroupOffset + LEGACY_GROUP_HEADER_SIZE;
  BOOLEAN Disabled;
  if (Mode == 0) {
    // Mode 0 goes by position: with marker 0xFFFF and a group of 2, 0xFFFF, device 0 is enabled
    // and device 1 disabled. A position past the group's entries is not disabled.
    Disabled = Device < Entries && ByteLoadU16(Group + 2 * Device) == gBootDisabledMarker;
  } else {
    // Other modes go by identity: the device is disabled unless its BbsIndex stands somewhere in
    // the group, whatever the position. A device without a record is looked up as 0xFFFF.
    Disabled = TRUE;
    UINT16 Bbs = Option->Devices != nullptr && Device < Option->DeviceCount
                     ? Option->Devices[Device].BbsIndex
                     : 0xFFFF;
    for (UINTN I = 0; I < Entries; I++) {
      if (ByteLoadU16(Group + 2 * I) == Bbs) {
        Disabled = FALSE;
        break;
      }
    }
  }
  FreeAndNull(&Image);
  return Disabled;
}

BOOLEAN BootIsMenuItemDisabled(IN UINTN Item, IN BOOLEAN InBootOrder, IN UINTN Mode) {
  BOOT_OPTION *Option = nullptr;
  UINTN Device = 0;
  BOOLEAN Unreadable = FALSE;
  if (!FindItem(Item, InBootOrder, &Unreadable, &Option, &Device)) {
    // An item past the end is reported as not disabled, an unreadable BootOrder as disabled. A
    // caller therefore has to bound Item itself, for instance by BootCountMenuItems.
    return Unreadable;
  }
  if (BootIsLegacyOption(Option)) {
    return BootIsLegacyDeviceDisabled(Option, Device, Mode);
  }
  return BootIsOptionDisabled(Option, Mode);
}
