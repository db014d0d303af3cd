/*
 * Turns the firmware's file-system handles into a numbered volume list, and opens, reads, writes
 * and lists files by paths that carry such a number. UsbRefreshVolumes has to run before
 * UsbOpenFile or UsbListDirectory is used with gUsbVolumes, because the number in a path is an
 * index into the list's Handles. USB volumes are numbered a second time, without gaps, in arrays
 * of their own that UsbToVolume links back to the full list. UsbGetFileSize, UsbReadFile and
 * UsbWriteFile work on a file the caller has opened and leave it open. When memory runs out, a
 * half-built list or listing is freed as a whole.
 */
#include "frontend/usb/UsbFiles.h"

#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/DevicePath.h"

// The volume list and the paths are rebuilt from the firmware's handles on
// every refresh: a stick pulled or plugged between two refreshes simply
// changes the numbering, as it does in the firmware's own shell.

USB_VOLUME_LIST gUsbVolumes = {};

namespace {

/// The information record's first guess when the caller gives none.
constexpr UINTN kDefaultInfoSize = 288;
/// The file-system information buffer: a label longer than 14 characters
/// does not fit and the volume is shown by its path alone.
constexpr UINTN kFileSystemInfoSize = 66;
/// "fs" + twenty digits + ":\" + " [USB " + twenty digits + " MB]" + terminator.
constexpr UINTN kTitleChars = 64;

// With Usb set the format must take a number, a string and a number, in that order; otherwise one
// or two numbers, and a format with a single number ignores Second. The longest text is 2 + 20 + 2
// + 6 + 20 + 4 characters and a terminator, 55 of the 64. The caller owns the copy, which is NULL
// when memory ran out.
CHAR16 *FormatDup(const CHAR16 *Format, UINT64 First, UINT64 Second, BOOLEAN Usb) {
  CHAR16 Text[kTitleChars];
  if (Usb) {
    WideFormat(Text, Format, First, u"USB", Second);
  } else {
    WideFormat(Text, Format, First, Second);
  }
  return WideStrDup(Text);
}

// Frees the strings but not the array that holds them. The array is NULL when its allocation
// failed, and single entries may be NULL, such as the title of a volume whose root did not open.
VOID FreeStrings(CHAR16 **Strings, UINT64 Count) {
  if (Strings == nullptr) {
    return;
  }
  for (UINT64 Index = 0; Index < Count; Index++) {
    FreeAndNull(&Strings[Index]);
  }
}

VOID FreeList(USB_VOLUME_LIST *List) {
  // The strings go before the arrays that point to them, while the counts are still valid.
  // Clearing the whole record at the end makes a second call harmless.
  FreeStrings(List->VolumePaths, List->VolumeCount);
  FreeStrings(List->VolumeTitles, List->VolumeCount);
  FreeStrings(List->UsbPaths, List->UsbVolumeCount);
  FreeStrings(List->UsbTitles, List->UsbVolumeCount);
  FreeAndNull(&List->UsbToVolume);
  FreeAndNull(&List->UsbFlags);
  FreeAndNull(&List->Handles);
  FreeAndNull(&List->VolumePaths);
  FreeAndNull(&List->VolumeTitles);
  FreeAndNull(&List->UsbPaths);
  FreeAndNull(&List->UsbTitles);
  *List = USB_VOLUME_LIST{};
}

/// The volume's size in bytes from its file-system information; FALSE when unreadable.
BOOLEAN ReadVolumeSize(EFI_FILE_PROTOCOL *Root, UINT64 *Size) {
  // Aligned to 8 because the bytes are read as a structure with 64-bit fields.
  alignas(8) UINT8 Buffer[kFileSystemInfoSize];
  UINTN BufferSize = sizeof(Buffer);
  // A success with fewer bytes than the fixed part of the record is refused as well, since
  // VolumeSize might not have been filled in.
  if (EFI_ERROR(Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &BufferSize, Buffer)) ||
      BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO) {
    return FALSE;
  }
  *Size = reinterpret_cast<const EFI_FILE_SYSTEM_INFO *>(Buffer)->VolumeSize;
  return TRUE;
}

/// The root of a volume's file system; NULL when it cannot be opened.
EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE Handle) {
  // The protocol is needed only to open the volume and is closed again here; the caller closes the
  // returned root.
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid,
                                  reinterpret_cast<VOID **>(&FileSystem), gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      FileSystem == nullptr) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    // Set back to NULL so that whatever a failed OpenVolume wrote is not returned as a root.
    Root = nullptr;
  }
  gBS->CloseProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, gImageHandle, nullptr);
  return Root;
}

BOOLEAN HandleIsUsb(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  // A handle without a device path counts as not USB.
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&Path))) ||
      Path == nullptr) {
    return FALSE;
  }
  return UsbDevicePathIsUsb(Path, CountDevicePathBytes(Path));
}

/// Paths and titles of volume Index; FALSE only when memory ran out.
BOOLEAN DescribeVolume(USB_VOLUME_LIST *List, UINT64 Index) {
  // The path is made before the root is opened, so each listed volume has one even when its medium
  // cannot be read.
  List->VolumePaths[Index] = FormatDup(u"fs%ld:\\", Index, 0, FALSE);
  if (List->VolumePaths[Index] == nullptr) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *Root = OpenRoot(List->Handles[Index]);
  if (Root == nullptr) {
    return TRUE; // no titles, and not among the USB volumes
  }
  UINT64 Size = 0;
  BOOLEAN Sized = ReadVolumeSize(Root, &Size);
  Root->Close(Root);
  // The shift by 20 divides by 1048576 and rounds down: 16000000000 bytes are shown as 15258 MB.
  List->VolumeTitles[Index] = Sized ? FormatDup(u"fs%ld:\\ [%ld MB]", Index, Size >> 20, FALSE)
                                    : WideStrDup(List->VolumePaths[Index]);
  if (List->VolumeTitles[Index] == nullptr) {
    return FALSE;
  }
  if (List->UsbFlags[Index] == 0) {
    return TRUE;
  }
  // The next free USB place. If volumes 1 and 2 are on USB and volume 0 is not, volume 2 gets
  // ordinal 1: its path is "fs2:\", its title starts with "fs1:\" when the size is known, and
  // UsbToVolume[1] is 2. UsbOpenFile therefore needs the path or the volume index, not the number
  // in the title.
  UINT64 Ordinal = List->UsbVolumeCount;
  List->UsbPaths[Ordinal] = WideStrDup(List->VolumePaths[Index]);
  List->UsbTitles[Ordinal] = Sized ? FormatDup(u"fs%ld:\\ [%s %ld MB]", Ordinal, Size >> 20, TRUE)
                                   : WideStrDup(List->VolumePaths[Index]);
  List->UsbToVolume[Ordinal] = Index;
  // Counted before the two strings are tested, so that FreeList also reaches an entry of which
  // only one string could be made.
  List->UsbVolumeCount++;
  return List->UsbPaths[Ordinal] != nullptr && List->UsbTitles[Ordinal] != nullptr;
}

/// Grows an array of Count elements of ElementSize bytes by one (zeroed).
template <typename T> BOOLEAN GrowByOne(T **Array, UINT64 Count) {
  // The first call passes a NULL array and an old size of 0. The caller's pointer is replaced only
  // on success.
  T *Grown = static_cast<T *>(PoolRealloc(*Array, Count * sizeof(T), (Count + 1) * sizeof(T)));
  if (Grown == nullptr) {
    return FALSE;
  }
  *Array = Grown;
  return TRUE;
}

// The filter may stand anywhere in the name, so ".cap" also accepts "a.cap.bak". NULL filters are
// skipped, and with no filters no file matches.
BOOLEAN NameMatches(const CHAR16 *Name, const CHAR16 *const *Filters, UINTN FilterCount) {
  for (UINTN Index = 0; Index < FilterCount; Index++) {
    if (Filters[Index] != nullptr && WideStrFind(Name, Filters[Index]) != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

/// Appends one entry; FALSE when memory ran out (the listing stays consistent).
BOOLEAN AppendEntry(DIRECTORY_LISTING *Listing, const EFI_FILE_INFO *Info) {
  UINT64 Count = Listing->Count;
  // The four arrays grow one after another, so a failure can leave some longer than others. Count
  // is raised only at the very end, and entries below it are complete in all four.
  if (!GrowByOne(&Listing->Names, Count) || !GrowByOne(&Listing->IsDirectory, Count) ||
      !GrowByOne(&Listing->Sizes, Count) || !GrowByOne(&Listing->Times, Count)) {
    return FALSE;
  }
  Listing->Names[Count] = WideStrDup(Info->FileName);
  if (Listing->Names[Count] == nullptr) {
    return FALSE;
  }
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  Listing->IsDirectory[Count] = Directory ? 1 : 0;
  Listing->Sizes[Count] = Directory ? 0 : Info->FileSize;
  Listing->Times[Count] = Info->ModificationTime;
  Listing->Count = Count + 1;
  return TRUE;
}

/// Reads the next directory entry into *Info, growing it; FALSE at the end or on an error.
BOOLEAN ReadEntry(EFI_FILE_PROTOCOL *Directory, EFI_FILE_INFO **Info, UINTN *InfoSize) {
  UINTN Size = *InfoSize;
  EFI_STATUS Status = Directory->Read(Directory, &Size, *Info);
  // The firmware reports the size it needs and stays on the same entry, so the second Read fetches
  // the one that did not fit. The larger buffer is kept for the entries that follow.
  if (Status == EFI_BUFFER_TOO_SMALL && Size > *InfoSize) {
    EFI_FILE_INFO *Grown = static_cast<EFI_FILE_INFO *>(MemAllocZeroed(Size));
    if (Grown == nullptr) {
      return FALSE;
    }
    FreeAndNull(Info);
    *Info = Grown;
    *InfoSize = Size;
    Status = Directory->Read(Directory, &Size, *Info);
  }
  // The record must hold its own header and a terminated name inside what was read.
  if (EFI_ERROR(Status) || Size <= SIZE_OF_EFI_FILE_INFO || Size > *InfoSize) {
    return FALSE;
  }
  (*Info)->FileName[(Size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16) - 1] = 0;
  return TRUE;
}

} // namespace

VOID TrimChar(IN OUT CHAR16 *Text, IN CHAR16 Character) {
  if (Text == nullptr) {
    return;
  }
  UINTN Length = WideStrLen(Text);
  UINTN Start = 0;
  while (Start < Length && Text[Start] == Character) {
    Start++;
  }
  // Start is the lower limit, so a text made only of Character ends up empty and the length below
  // cannot go negative.
  while (Length > Start && Text[Length - 1] == Character) {
    Length--;
  }
  // Source and destination overlap when leading characters were removed; CopyMem allows that.
  CopyMem(Text, Text + Start, (Length - Start) * sizeof(CHAR16));
  Text[Length - Start] = 0;
}

// Walks the nodes from the controller towards the medium. PCI, USB, hard disk gives TRUE; PCI,
// SATA, hard disk stops at SATA with FALSE; PCI, USB, CD-ROM turns TRUE back to FALSE. Several USB
// nodes in a row, as behind a hub, change nothing. A NULL path gives FALSE.
BOOLEAN UsbDevicePathIsUsb(IN const EFI_DEVICE_PATH_PROTOCOL *Path, IN UINTN MaxBytes) {
  BOOLEAN Usb = FALSE;
  UINTN Offset = 0;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  while (Path != nullptr && Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= MaxBytes) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    UINT16 Length = DevicePathNodeLength(Node);
    // A length below the 4-byte header is malformed, and a length of 0 would keep the walk on the
    // same node for ever.
    if (Node->Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    if (Node->Type == MESSAGING_DEVICE_PATH) {
      if (Node->SubType != MSG_USB_DP) {
        break; // a SATA, NVMe ... bus: whatever follows is not the volume's own bus
      }
      Usb = TRUE;
    } else if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_CDROM_DP) {
      Usb = FALSE;
      break;
    }
    Offset += Length;
  }
  return Usb;
}

BOOLEAN UsbListVolumes(IN OUT USB_VOLUME_LIST *List) {
  EFI_HANDLE *Found = nullptr;
  UINTN Count = 0;
  if (List == nullptr ||
      EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr,
                                        &Count, &Found)) ||
      Count == 0) {
    FreeAndNull(&Found);
    return FALSE;
  }
  *List = USB_VOLUME_LIST{};
  // List's old pointers have just been overwritten, which is why it must come in empty. The USB
  // arrays also get Count places, since every volume may be on USB.
  List->Handles = static_cast<EFI_HANDLE *>(MemAllocZeroed(Count * sizeof(EFI_HANDLE)));
  List->UsbFlags = static_cast<UINT8 *>(MemAllocZeroed(Count));
  List->VolumePaths = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  List->VolumeTitles = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  List->UsbPaths = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  List->UsbTitles = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  List->UsbToVolume = static_cast<UINT64 *>(MemAllocZeroed(Count * sizeof(UINT64)));
  BOOLEAN Complete = List->Handles != nullptr && List->UsbFlags != nullptr &&
                     List->VolumePaths != nullptr && List->VolumeTitles != nullptr &&
                     List->UsbPaths != nullptr && List->UsbTitles != nullptr &&
                     List->UsbToVolume != nullptr;
  if (Complete) {
    CopyMem(List->Handles, Found, Count * sizeof(EFI_HANDLE));
    // Set only once all arrays exist, so that after a failed allocation FreeList has no strings to
    // visit.
    List->VolumeCount = Count;
    for (UINTN Index = 0; Index < Count; Index++) {
      // All flags are set before the first DescribeVolume, which reads them to decide whether a
      // volume gets a USB entry.
      List->UsbFlags[Index] = HandleIsUsb(Found[Index]) ? 1 : 0;
    }
    for (UINTN Index = 0; Complete && Index < Count; Index++) {
      Complete = DescribeVolume(List, Index);
    }
  }
  FreeAndNull(&Found);
  if (!Complete) {
    FreeList(List);
  }
  return Complete;
}

EFI_STATUS UsbFreeVolumes(VOID) {
  FreeList(&gUsbVolumes);
  return EFI_SUCCESS;
}

EFI_STATUS UsbRefreshVolumes(VOID) {
  // Must come first, because UsbListVolumes overwrites the record without freeing it. Strings and
  // handles taken from the old list are invalid from here on.
  UsbFreeVolumes();
  return UsbListVolumes(&gUsbVolumes) && gUsbVolumes.VolumeCount != 0 ? EFI_SUCCESS
                                                                      : EFI_UNSUPPORTED;
}

UINT64 UsbSplitVolumePrefix(IN const CHAR16 *Path) {
  if (Path == nullptr) {
    return ~0ULL;
  }
  CHAR16 Prefix[24];
  UINTN Length = 0;
  while (Path[Length] != 0 && Path[Length] != u':') {
    Length++;
  }
  // At most 23 characters pass, which leaves room for the terminator; "fs" and the twenty digits
  // of the largest 64-bit number need 22.
  if (Length >= sizeof(Prefix) / sizeof(Prefix[0])) {
    return ~0ULL; // no volume number is that long
  }
  CopyMem(Prefix, Path, Length * sizeof(CHAR16));
  Prefix[Length] = 0;
  // The f has to go first, because it hides the s: "fs12" becomes "s12" and then "12".
  TrimChar(Prefix, u'f');
  TrimChar(Prefix, u's');
  const CHAR16 *Digit = Prefix;
  while (*Digit == u' ' || *Digit == u'\t') {
    Digit++;
  }
  UINT64 Value = 0;
  for (; *Digit >= u'0' && *Digit <= u'9'; Digit++) {
    UINT64 Next = (UINT64)(*Digit - u'0');
    // Tests for overflow before multiplying. With Value 1844674407370955161 a next digit of 5
    // still fits and 6 does not. The all-ones result is then refused by UsbOpenFile as an index
    // past the list.
    if (Value > (~0ULL - Next) / 10) {
      return ~0ULL;
    }
    Value = Value * 10 + Next;
  }
  // Reading stops at the first character that is not a digit, and a prefix without digits gives 0.
  return Value;
}

EFI_FILE_PROTOCOL *UsbOpenFile(IN const USB_VOLUME_LIST *List, IN const CHAR16 *Path,
                               IN UINT64 OpenMode) {
  if (List == nullptr || List->VolumeCount == 0 || Path == nullptr) {
    return nullptr;
  }
  const CHAR16 *Colon = Path;
  while (*Colon != 0 && *Colon != u':') {
    Colon++;
  }
  // Name keeps its backslash, since the file is opened from the volume's root: "fs2:\dir\file.cap"
  // gives "\dir\file.cap".
  const CHAR16 *Name = Colon;
  while (*Name != 0 && *Name != u'\\') {
    Name++;
  }
  UINT64 Volume = UsbSplitVolumePrefix(Path);
  if (*Colon == 0 || *Name == 0 || Volume >= List->VolumeCount) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *Root = OpenRoot(List->Handles[Volume]);
  if (Root == nullptr) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  if (EFI_ERROR(Root->Open(Root, &File, const_cast<CHAR16 *>(Name), OpenMode, 0))) {
    File = nullptr;
  }
  // The opened file does not depend on the root's handle, so the root is closed whether or not the
  // open succeeded.
  Root->Close(Root);
  if (File != nullptr && OpenMode == EFI_FILE_MODE_READ) {
    // For a directory, position 0 restarts the listing at its first entry, which UsbListDirectory
    // relies on.
    File->SetPosition(File, 0);
  }
  return File;
}

EFI_STATUS UsbGetFileSize(IN EFI_FILE_PROTOCOL *File, OUT UINT64 *Size, IN UINTN InfoSize) {
  if (File == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN BufferSize = InfoSize != 0 ? InfoSize : kDefaultInfoSize;
  // A guess smaller than the fixed part of the record is raised to it.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO) {
    BufferSize = SIZE_OF_EFI_FILE_INFO;
  }
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(MemAllocZeroed(BufferSize));
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Needed = BufferSize;
  EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &Needed, Info);
  // One retry with the size the firmware asked for, which happens when a long file name exceeds
  // the guess. *Size is written only on success.
  if (Status == EFI_BUFFER_TOO_SMALL && Needed > BufferSize) {
    FreeAndNull(&Info);
    Info = static_cast<EFI_FILE_INFO *>(MemAllocZeroed(Needed));
    BufferSize = Needed;
    Status = Info == nullptr ? EFI_OUT_OF_RESOURCES
                             : File->GetInfo(File, &gEfiFileInfoGuid, &Needed, Info);
  }
  if (!EFI_ERROR(Status) && Needed < SIZE_OF_EFI_FILE_INFO) {
    Status = EFI_VOLUME_CORRUPTED;
  }
  if (!EFI_ERROR(Status)) {
    *Size = Info->FileSize;
  }
  FreeAndNull(&Info);
  return Status;
}

UINT64 UsbReadFile(IN EFI_FILE_PROTOCOL *File, OUT VOID **Buffer, OUT UINT64 *Size,
                   IN UINTN InfoSize) {
  if (File == nullptr || Buffer == nullptr || Size == nullptr) {
    return 0;
  }
  *Buffer = nullptr;
  *Size = 0;
  UINT64 FileSize = 0;
  // The size limit matters where UINTN has 32 bits: a file of 4 GB or more would otherwise be cut
  // to a smaller allocation.
  if (EFI_ERROR(File->SetPosition(File, 0)) ||
      EFI_ERROR(UsbGetFileSize(File, &FileSize, InfoSize)) || FileSize == 0 ||
      FileSize > (UINT64)(UINTN) ~(UINTN)0) {
    return 0;
  }
  VOID *Data = MemAlloc((UINTN)FileSize);
  if (Data == nullptr) {
    return 0;
  }
  UINTN Read = (UINTN)FileSize;
  // A short read is a failure too: a half file must never pass for the whole one.
  if (EFI_ERROR(File->Read(File, &Read, Data)) || Read != FileSize) {
    FreeAndNull(&Data);
    return 0;
  }
  *Buffer = Data;
  *Size = FileSize;
  return FileSize;
}

UINT64 UsbWriteFile(IN EFI_FILE_PROTOCOL *File, IN VOID **Buffer, OUT UINT64 *Written,
                    IN UINT64 Count) {
  if (Buffer == nullptr || *Buffer == nullptr || Written == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Written = 0;
  if (File == nullptr || Count > (UINT64)(UINTN) ~(UINTN)0 ||
      EFI_ERROR(File->SetPosition(File, 0))) {
    return 0;
  }
  // Write replaces Size by the bytes actually written, so callers compare the result with Count. A
  // longer existing file keeps its tail, because writing does not shorten it.
  UINTN Size = (UINTN)Count;
  if (EFI_ERROR(File->Write(File, &Size, *Buffer))) {
    return 0;
  }
  *Written = Size;
  return Size;
}

DIRECTORY_LISTING *UsbListDirectory(IN const USB_VOLUME_LIST *List, IN const CHAR16 *Directory,
                                    IN const CHAR16 *const *Filters, IN UINTN FilterCount) {
  EFI_FILE_PROTOCOL *Folder = UsbOpenFile(List, Directory, EFI_FILE_MODE_READ);
  if (Folder == nullptr) {
    return nullptr;
  }
  DIRECTORY_LISTING *Listing =
      static_cast<DIRECTORY_LISTING *>(MemAllocZeroed(sizeof(DIRECTORY_LISTING)));
  UINTN InfoSize = kDefaultInfoSize;
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(MemAllocZeroed(InfoSize));
  BOOLEAN Complete = Listing != nullptr && Info != nullptr;
  // The loop ends in the same way at the end of the directory and on a read error; in both cases
  // the entries gathered so far are returned.
  while (Complete && ReadEntry(Folder, &Info, &InfoSize)) {
    BOOLEAN IsDirectory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    // Both characters are tested so that only "." is skipped; ".." has a second dot and stays, as
    // the way up.
    if (IsDirectory && Info->FileName[0] == u'.' && Info->FileName[1] == 0) {
      continue;
    }
    // Directories pass without a filter so that the user can go down into them.
    if (IsDirectory || NameMatches(Info->FileName, Filters, FilterCount)) {
      Complete = AppendEntry(Listing, Info);
    }
  }
  Folder->Close(Folder);
  FreeAndNull(&Info);
  // Only a lack of memory leads here. The partial listing is freed and the pointer becomes NULL,
  // which is then the result.
  if (!Complete) {
    UsbFreeDirectoryListing(&Listing);
  }
  return Listing;
}

VOID UsbFreeDirectoryListing(IN OUT DIRECTORY_LISTING **Listing) {
  if (Listing == nullptr || *Listing == nullptr) {
    return;
  }
  DIRECTORY_LISTING *Entries = *Listing;
  // Names is freed after its strings, and the record itself last, because Count and the array
  // pointers are read from it.
  FreeStrings(Entries->Names, Entries->Count);
  FreeAndNull(&Entries->Names);
  FreeAndNull(&Entries->IsDirectory);
  FreeAndNull(&Entries->Sizes);
  FreeAndNull(&Entries->Times);
  FreeAndNull(Listing);
}
