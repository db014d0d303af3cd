/** @file
  The download: the firmware package fetched over the HTTP connection, the
  first entry of its zip archive inflated and checked against its CRC-32,
  and a copy written to every USB stick.

  The archive comes from the network: every size in its local header is
  checked against the body and the image limit before anything is copied,
  and the entry's name names the USB copy only when it is a bare image
  name, so a server cannot place a file of its choosing on the stick.
**/
#include "engine/SupportLib.h"
#include "net/Http.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"

namespace {

constexpr UINT32 kLocalHeaderSignature = 0x04034B50;
// The fixed part of the header; the entry's name, the extra field and then the data follow it.
constexpr UINTN kLocalHeaderSize = 30;
constexpr UINT16 kMethodDeflate = 8;
/// General-purpose flag bit 3: the sizes and CRC follow the data.
constexpr UINT16 kFlagStreamed = 0x0008;
/// The longest name the interface's FileName buffer holds.
constexpr UINTN kMaxCopyName = HTTP_FILE_NAME_SIZE - 1;

// The name used when the archive itself is kept. UnzipRom replaces it with the entry's name, or
// with an empty one.
const CHAR16 kDownloadName[] = u"\\Download.zip";

// Fills the shared name buffer that CopyFileToUSB reads later. A longer name is cut so that the
// terminator still fits. An empty name is meaningful: it tells CopyFileToUSB to write nothing.
VOID SetFileName(const CHAR16 *Name) {
  CHAR16 *FileName = NetClientFileName();
  UINTN At = 0;
  while (At < HTTP_FILE_NAME_SIZE - 1 && Name[At] != 0) {
    FileName[At] = Name[At];
    At++;
  }
  FileName[At] = 0;
}

/// True when Path begins with exactly an ACPI, a PCI and a USB node.
BOOLEAN IsUsbPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  static const UINT8 kWanted[3][2] = {{ACPI_DEVICE_PATH, ACPI_DP},
                                      {HARDWARE_DEVICE_PATH, HW_PCI_DP},
                                      {MESSAGING_DEVICE_PATH, MSG_USB_DP}};
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  for (UINTN Index = 0; Index < 3; Index++) {
    // The length is checked before it is used to step on, as a node shorter than its own 4-byte
    // header is malformed. Nodes after the third are not looked at, so ACPI, PCI, USB, USB (a
    // stick behind a hub) passes, while ACPI, PCI, PCI, USB does not.
    if (IsDevicePathEnd(Node) || Node->Type != kWanted[Index][0] ||
        Node->SubType != kWanted[Index][1] || DevicePathNodeLength(Node) < 4) {
      return FALSE;
    }
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node));
  }
  return TRUE;
}

/// Writes Size bytes as Name in the root of one volume, replacing any file of that name.
EFI_STATUS WriteToVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs, CHAR16 *Name, VOID *Data,
                         UINTN Size) {
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_STATUS Status = Fs->OpenVolume(Fs, &Root);
  NetDebugPrint(u"OpenVolume Status = %r\n", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  // A longer file of the same name would keep its tail behind the new image.
  if (!EFI_ERROR(Root->Open(Root, &File, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    // Delete closes the handle whatever it returns, so File is dropped without a Close. Its status
    // is only logged; the next Open decides whether the write goes on.
    Status = File->Delete(File);
    NetDebugPrint(u"Delete old file Status = %r\n", Status);
    File = nullptr;
  }
  Status = Root->Open(Root, &File, Name,
                      EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  NetDebugPrint(u"Open file Status = %r\n", Status);
  if (!EFI_ERROR(Status)) {
    // Write takes the size and returns the number of bytes written in the same variable. A copy
    // keeps Size intact for the comparison, which turns a short write reported as success into
    // EFI_VOLUME_FULL.
    UINTN Written = Size;
    Status = File->Write(File, &Written, Data);
    NetDebugPrint(u"Write file Status = %r\n", Status);
    if (!EFI_ERROR(Status) && Written != Size) {
      Status = EFI_VOLUME_FULL;
    }
    // The result of Close is logged but does not replace the status of the write.
    EFI_STATUS Closed = File->Close(File);
    NetDebugPrint(u"Close file Status = %r\n", Closed);
  }
  (VOID) Root->Close(Root);
  return Status;
}

} // namespace

// Name points into the archive and has no terminator, so Length alone bounds the reads. At least 5
// characters are needed, one before the four of the extension. "BIOS1.cap" passes; ".CAP" is too
// short, "A..CAP" has two dots in a row, and "DIR\A.CAP" contains a backslash.
BOOLEAN UsbCopyNameAllowed(const CHAR8 *Name, UINTN Length) {
  if (Name == nullptr || Length < 5 || Length > kMaxCopyName) {
    return FALSE;
  }
  for (UINTN At = 0; At < Length; At++) {
    CHAR8 Char = Name[At];
    BOOLEAN Plain = (Char >= 'A' && Char <= 'Z') || (Char >= 'a' && Char <= 'z') ||
                    (Char >= '0' && Char <= '9') || Char == '-' || Char == '_' || Char == '.';
    if (!Plain || (Char == '.' && At + 1 < Length && Name[At + 1] == '.')) {
      return FALSE;
    }
  }
  // Length is at least 5 here, so the tail starts at index 1 or later.
  const CHAR8 *Tail = Name + Length - 4;
  return Tail[0] == '.' && (Tail[1] == 'C' || Tail[1] == 'c') &&
         (Tail[2] == 'A' || Tail[2] == 'a') && (Tail[3] == 'P' || Tail[3] == 'p');
}

// Fills Entry from the header at the start of Body. Name and Data point into Body, so the entry
// can be used only while Body exists. The fields are written before the size checks, so Entry
// means something only on EFI_SUCCESS.
EFI_STATUS ZipReadFirstEntry(const UINT8 *Body, UINTN Size, ZIP_ENTRY *Entry) {
  if (Body == nullptr || Entry == nullptr || Size < kLocalHeaderSize) {
    return EFI_CRC_ERROR;
  }
  if (ByteLoadU32(Body) != kLocalHeaderSignature) {
    NetDebugPrint(u"Not a zip local header\n");
    return EFI_UNSUPPORTED;
  }
  UINT16 Flags = ByteLoadU16(Body + 6);
  UINT16 Method = ByteLoadU16(Body + 8);
  if (Method != kMethodDeflate) {
    NetDebugPrint(u"Zip method %d not supported\n", (INT32)Method);
    return EFI_UNSUPPORTED;
  }
  if ((Flags & kFlagStreamed) != 0) {
    NetDebugPrint(u"Zip entry sizes follow its data: not supported\n");
    return EFI_UNSUPPORTED;
  }
  Entry->Crc32 = ByteLoadU32(Body + 14);
  Entry->CompressedSize = ByteLoadU32(Body + 18);
  Entry->UncompressedSize = ByteLoadU32(Body + 22);
  Entry->NameLength = ByteLoadU16(Body + 26);
  UINT16 ExtraLength = ByteLoadU16(Body + 28);
  // Computed in 64 bits so that it cannot wrap: the two 16-bit lengths and a 32-bit size stay far
  // below the limit. A name of 8 bytes and no extra field put the data at 38, and 1000 compressed
  // bytes then need a body of at least 1038. Passing this check also places the name inside the
  // body.
  UINT64 DataAt = (UINT64)kLocalHeaderSize + Entry->NameLength + ExtraLength;
  if (DataAt + Entry->CompressedSize > Size) {
    NetDebugPrint(u"Zip entry runs past the body\n");
    return EFI_CRC_ERROR;
  }
  // The uncompressed size becomes an allocation in UnzipRom, so it is limited here, before that
  // happens.
  if (Entry->UncompressedSize == 0 || Entry->UncompressedSize > HTTP_MAX_BODY_SIZE ||
      Entry->CompressedSize == 0) {
    NetDebugPrint(u"Zip entry size %d refused\n", (INT32)Entry->UncompressedSize);
    return EFI_CRC_ERROR;
  }
  Entry->Name = reinterpret_cast<const CHAR8 *>(Body + kLocalHeaderSize);
  Entry->Data = Body + DataAt;
  return EFI_SUCCESS;
}

// Inflates the first entry of zipRom into a new buffer, which goes to Context->Rom only after its
// CRC matches. Rom is overwritten without being freed, so it must not own a buffer on entry;
// Download_File sees to that by clearing it after each unzip.
EFI_STATUS UnzipRom(HTTP_CONTEXT *Context) {
  NetDebugPrint(u"Unzip ROM \n");
  if (Context == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZIP_ENTRY Entry;
  EFI_STATUS Status =
      ZipReadFirstEntry(static_cast<const UINT8 *>(Context->zipRom), Context->zipRomSize, &Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gNetShared.ExpectedCrc = Entry.Crc32;
  UINT8 *Output = static_cast<UINT8 *>(MemAlloc(Entry.UncompressedSize));
  if (Output == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetDebugPrint(u"puff \n");
  UINTN Produced = 0;
  Status =
      NetInflateRaw(Entry.Data, Entry.CompressedSize, Output, Entry.UncompressedSize, &Produced);
  NetDebugPrint(u"puff2 \n");
  // These two statuses are passed on unchanged. Any other inflate error goes on to the check below
  // and is reported as EFI_CRC_ERROR.
  if (Status == EFI_OUT_OF_RESOURCES || Status == EFI_UNSUPPORTED) {
    FreeAndNull(&Output);
    return Status;
  }
  UINT32 Crc = 0;
  if (EFI_ERROR(gBS->CalculateCrc32(Output, Produced, &Crc))) {
    // When the CRC cannot be calculated, the complement of the expected value stands in for it.
    // The two can never be equal, so the check below fails: 0x12345678 against 0xEDCBA987.
    Crc = ~gNetShared.ExpectedCrc;
  }
  // The inflate status is tested as well, so a stream that ended in an error is refused whatever
  // its CRC.
  if (EFI_ERROR(Status) || Crc != gNetShared.ExpectedCrc) {
    NetDebugPrint(u"Check CRC32 error: %x != %x\n", gNetShared.ExpectedCrc, Crc);
    FreeAndNull(&Output);
    return EFI_CRC_ERROR;
  }
  NetDebugPrint(u"Check CRC32 ok!!\n");
  NetDebugPrint(u"Unzip ROM2 \n");
  Context->Rom = Output;
  Context->RomSize = Produced;
  // The log shows bytes 0 to 7 and 16 to 23, so it needs at least 24 bytes of output.
  if (Produced >= 24) {
    UINT64 First = 0;
    UINT64 Third = 0;
    CopyMem(&First, Output, 8);
    CopyMem(&Third, Output + 16, 8);
    NetDebugPrint(u"Unzip outputBuffer = %lx, 10h = %lx\n", First, Third);
  }
  NetDebugPrint(u"Unzip outputBufferSize = %x, HTTPptr->RomSize = %ld\n", (UINT32)Produced,
                (UINT64)Produced);
  UINTN NameLength = Entry.NameLength;
  // One element is kept back for the terminator; a longer name is cut.
  UINTN Kept = NameLength < HTTP_OUT_FILE_NAME_SIZE ? NameLength : HTTP_OUT_FILE_NAME_SIZE - 1;
  for (UINTN At = 0; At < Kept; At++) {
    // The cast to UINT8 widens bytes above 0x7F without their sign: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    Context->outFileName[At] = (UINT8)Entry.Name[At];
  }
  Context->outFileName[Kept] = 0;
  // The check runs on the name as it stands in the archive, with its full length, and not on the
  // copy that may have been cut.
  if (UsbCopyNameAllowed(Entry.Name, NameLength)) {
    SetFileName(Context->outFileName);
  } else {
    // No copy under a name the server chose freely; the image itself is fine.
    NetDebugPrint(u"Zip entry name is not a plain image name: no USB copy\n");
    SetFileName(u"");
  }
  NetDebugPrint(u"HTTPptr->outFileName = %s, outFileName = %s\n", Context->outFileName,
                Context->outFileName);
  NetDebugPrint(u"gStg2BackupFileNames1[0].FileName = %s, outFileName = %s\n", NetClientFileName(),
                Context->outFileName);
  return EFI_SUCCESS;
}

// Writes the image (Unzip set) or the archive to each volume whose path passes IsUsbPath. The
// buffers stay with the context. The status returned is that of the last volume written; when no
// volume qualifies, it is the success of the handle search.
EFI_STATUS CopyFileToUSB(HTTP_CONTEXT *Context, UINT8 Unzip) {
  CHAR16 *Name = NetClientFileName();
  NetDebugPrint(u"CopyFileToUSB\n");
  NetDebugPrint(u"gStg2BackupFileNames1[0].FileName = %s\n", Name);
  if (Context == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Name[0] == 0) {
    NetDebugPrint(u"CopyFileToUSB: no file name to write\n");
    return EFI_SECURITY_VIOLATION;
  }
  VOID *Data = Unzip ? Context->Rom : Context->zipRom;
  UINTN Size = Unzip ? Context->RomSize : Context->zipRomSize;
  if (Data == nullptr || Size == 0) {
    return EFI_NOT_READY;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid,
                                              nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid,
                                      reinterpret_cast<VOID **>(&Fs))) ||
        EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid,
                                      reinterpret_cast<VOID **>(&Path)))) {
      // A volume without a device path cannot be recognised as USB, so it is skipped without
      // ending the loop.
      continue;
    }
    NetDebugPrint(u"PartitionDevicePath->Type = %x\n", (UINT32)Path->Type);
    if (!IsUsbPath(Path)) {
      continue;
    }
    Status = WriteToVolume(Fs, Name, Data, Size);
  }
  FreeAndNull(&Handles);
  return Status;
}

// Fetches Path, optionally unzips it and copies it to USB, then hands the image to the caller. If
// the download or the unzip fails, Image and ImageSize are not written. On success the buffer
// behind Image belongs to the caller, while the archive stays in the context until the next
// download replaces it.
EFI_STATUS EFIAPI Download_File(VELK_DOWNLOAD_PROTOCOL *This, CHAR8 *HostName, CHAR8 *Path,
                                UINT8 Unzip, UINT8 CopyToUsb, VOID **Image, UINTN *ImageSize) {
  NetDebugPrint(u"Download_File\n");
  if (This == nullptr || Path == nullptr || This->Context == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HTTP_CONTEXT *Context = This->Context;
  // Set before the transfer so that a name left by an earlier download cannot be used for this
  // one.
  SetFileName(kDownloadName);
  if (HTTP_GET(Context, HostName, Path) != 0) {
    NetDebugPrint(u"HTTP_GET File cmd Fail\n");
    return HTTP_FAIL;
  }
  // The previous archive is released only after the request went through; a failed HTTP_GET leaves
  // it in place.
  FreeAndNull(&Context->zipRom);
  Context->zipRomSize = 0;
  EFI_STATUS Status =
      HTTP_RecieveFile(Context, Context->Tcp4pack, &Context->zipRom, &Context->zipRomSize);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"HTTP_RecieveFile Fail\n");
    return Status;
  }
  NetDebugPrint(u"HTTPptr->zipRomSize = %ld\n", (UINT64)Context->zipRomSize);
  if (Unzip) {
    Status = UnzipRom(Context);
    NetDebugPrint(u"gStg2BackupFileNames1[0].FileName = %s\n", NetClientFileName());
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"File Unzip fail, Status = %r\n", Status);
      return Status;
    }
    if (Image != nullptr) {
      *Image = Context->Rom;
    }
    if (ImageSize != nullptr) {
      *ImageSize = Context->RomSize;
    }
    NetDebugPrint(u"*Rom = %lx\n", (UINT64)(UINTN)Context->Rom);
    NetDebugPrint(u"*RomSize = %ld\n", (UINT64)Context->RomSize);
  }
  // Must run before Rom is cleared below, since CopyFileToUSB reads it from the context. Its
  // result is dropped on purpose: a missing or full stick does not make the download fail.
  if (CopyToUsb) {
    (VOID) CopyFileToUSB(Context, Unzip);
  }
  if (Unzip) {
    // The image is the caller's now; one no caller took is freed here, so the
    // next unzip neither leaks it nor leaves the context pointing at it.
    if (Image == nullptr) {
      FreeAndNull(&Context->Rom);
    }
    Context->Rom = nullptr;
    Context->RomSize = 0;
  }
  return Status;
}

// Either pointer may be null when the caller wants only one of the two numbers.
EFI_STATUS EFIAPI GetProgress(VELK_DOWNLOAD_PROTOCOL *This, UINT64 *Total, UINT64 *Received) {
  (VOID) This;
  if (Total != nullptr) {
    *Total = gDownloadTotal;
  }
  if (Received != nullptr) {
    *Received = gDownloadReceived;
  }
  return EFI_SUCCESS;
}
