/** @file
  One boot attempt end to end: BootCurrent, the ReadyToBoot signal, the
  hooks and milestones around the start, the legacy boot, LoadImage with a
  driver-health repair and the removable-media default path as fallbacks,
  StartImage, and the return to the POST text screen when the image fails.
**/
#include "boot/bootmgr/BootLaunch.h"

#include "boot/post/BootFlow.h"
#include "boot/BootHooks.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/bootmgr/DriverHealth.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/security/HddSecurity.h"
#include "boot/post/PostDialogScreen.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/EngineEntry.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/Shell.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "platform/uefi/Protocol/UsbIo.h"
#include "platform/UefiLib.h"

// Carries one boot attempt from a device path to the returned image. Requests by option number,
// menu position, firmware-volume file or file path all end in BootLaunchOption, which signals
// ReadyToBoot and then takes the flow 7, legacy or UEFI route. The UEFI route loads the path
// itself, retries after a driver-health pass, falls back to the default file on the volume, and
// gives whatever loaded to StartBootImage. Hooks, notifications and the shell watch bracket the
// start, so their order around StartImage matters.
EFI_GUID gOrnBeforeBootEventGuid = {
    0x3677770F, 0xEFB2, 0x43B2, {0xB8, 0xAE, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82}};
// Fired once a start has returned, whether it succeeded or not, on the UEFI, legacy and flow 7
// routes. The legacy route does not fire the before-boot GUID, and a UEFI image that never loads
// fires neither, so a listener cannot count on the two coming in pairs.
EFI_GUID gOrnAfterBootEventGuid = {
    0x8C12A959, 0x70BC, 0x4362, {0xB4, 0x37, 0xB8, 0x05, 0x14, 0xA1, 0x91, 0x6E}};
// Installed as a protocol without an interface for the length of a BootLaunchMenuItem launch; its
// presence alone is the message.
EFI_GUID gOrnBootFromSetupGuid = {
    0xC8AC3A9A, 0x3AEA, 0x4526, {0xA2, 0xA3, 0xB5, 0x7E, 0x7F, 0x68, 0xC3, 0x7E}};

#define STATUS_PROGRESS_CODE 0x00000001u
#define STATUS_MAJOR_ERROR_CODE 0x80000002u
#define MSG_USB_WWID_NODE 0x10
#define BOOT_ATTEMPT_CODE 0x03051001u
#define BOOT_NO_IMAGE_CODE 0x03051002u
#define BOOT_IMAGE_FAILED_CODE 0x03051003u
// Without the non-volatile attribute BootCurrent lives in memory only and does not survive a
// reset.
#define BOOT_CURRENT_ATTRIBUTES (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
#define TEXT_ATTRIBUTE_WHITE 0x0F
#define POST_TEXT_COLUMNS 100
#define POST_TEXT_ROWS 31

// Used both to probe USB volumes and to load the fallback, so a volume accepted by the probe is
// one that held this same file.
static CONST CHAR16 mRemovableMediaFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

// The two shell-watch events, open from just before StartImage until the
// image returns or a shell starts.
static EFI_EVENT mShellWatch[2] = {nullptr, nullptr};

//
// ---- shell watch ---------------------------------------------------------------------------
//

static VOID BootCloseShellWatch(VOID) {
  // Can be called at any time and more than once, because empty slots are skipped. The notify, the
  // return from StartImage and the flow 7 route all rely on that.
  for (UINTN I = 0; I < 2; I++) {
    if (mShellWatch[I] != nullptr) {
      EventClose(&mShellWatch[I]);
    }
  }
}

/// A shell started from a boot option: give it a clean text console.
static VOID EFIAPI BootOnShellStarted(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Context;
  BgrtUpdateStatus();
  GfxClearScreen();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST != nullptr ? gST->ConOut : nullptr;
  if (Out != nullptr) {
    Out->ClearScreen(Out);
  }
  // Closes the event that fired first; the other one goes in BootCloseShellWatch below. Either
  // shell protocol therefore ends the whole watch, and the screen is reset once per start. Event
  // is a dead handle after this loop and must not be used again.
  for (UINTN I = 0; I < 2; I++) {
    if (mShellWatch[I] == Event) {
      EventClose(&mShellWatch[I]);
    }
  }
  if (Out != nullptr) {
    Out->EnableCursor(Out, TRUE);
  }
  BootCloseShellWatch();
  if (Out != nullptr) {
    Out->SetMode(Out, 3);
  }
}

// Arms one event per shell protocol. The two are independent: if one cannot be created or
// registered, its slot is left empty and the other still watches. The slots are overwritten
// without a check, so an earlier watch has to be closed before this is called.
static VOID BootWatchShellStart(VOID) {
  EFI_GUID *Watched[2] = {&gEfiShellInterfaceGuid, &gEfiShellProtocolGuid};
  for (UINTN I = 0; I < 2; I++) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BootOnShellStarted, nullptr,
                                   &mShellWatch[I]))) {
      mShellWatch[I] = nullptr;
      continue;
    }
    VOID *Registration = nullptr;
    if (EFI_ERROR(gBS->RegisterProtocolNotify(Watched[I], mShellWatch[I], &Registration))) {
      EventClose(&mShellWatch[I]);
    }
  }
}

//
// ---- paths ----------------------------------------------------------------------------------
//

static EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  // Returns NULL unless the handle carries Block I/O with a Media structure, which lets callers
  // read Media fields without testing the pointer again.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (Handle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid,
                                    reinterpret_cast<VOID **>(&BlockIo))) ||
      BlockIo == nullptr || BlockIo->Media == nullptr) {
    return nullptr;
  }
  return BlockIo;
}

/// The offset of a path's last node before its end node; FALSE for an empty path.
static BOOLEAN LastNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size, UINTN *Offset) {
  // Walks node by node and remembers where the latest one began. With nodes of 12, 6 and 42 bytes
  // and a 4-byte end node, At goes 0, 12, 18, 60 and Offset ends as 18. Offset is untouched when
  // the result is FALSE. Node lengths are trusted here, so the path must have gone through
  // BootCheckedDevicePathSize first.
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  BOOLEAN Any = FALSE;
  for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + At);
    if (IsDevicePathEnd(Node)) {
      break;
    }
    *Offset = At;
    Any = TRUE;
    At += DevicePathNodeLength(Node);
  }
  return Any;
}

// The size of a hard-drive node: header 4, partition number 4, start 8, size 8, signature 16,
// partition format 1 and signature type 1. The fixed offsets 4, 24 and 41 used below lie inside
// it, so shorter nodes are rejected before those reads.
#define HD_NODE_SIZE 42

// Turns a path that begins at a hard-drive node into the full path of a partition that is present
// now. It compares the node with the last node of each partition's own path, which lets an option
// still resolve after its disk moved to another port. NULL means no match or a malformed path; the
// caller frees the result.
EFI_DEVICE_PATH_PROTOCOL *BootExpandHardDrivePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *ShortPath) {
  UINTN ShortSize = BootCheckedDevicePathSize(ShortPath, 0x10000);
  const UINT8 *Short = reinterpret_cast<const UINT8 *>(ShortPath);
  if (ShortSize < HD_NODE_SIZE || Short[0] != MEDIA_DEVICE_PATH || Short[1] != MEDIA_HARDDRIVE_DP ||
      ByteLoadU16(Short + 2) < HD_NODE_SIZE) {
    return nullptr;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  for (UINTN I = 0; I < Count && Result == nullptr; I++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Handles[I]);
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    // Whole disks are passed over, since only a logical partition's path ends in a hard-drive
    // node.
    if (BlockIo == nullptr || !BlockIo->Media->LogicalPartition ||
        EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid,
                                      reinterpret_cast<VOID **>(&Path))) ||
        Path == nullptr) {
      continue;
    }
    UINTN Size = BootCheckedDevicePathSize(Path, 0x10000);
    UINTN Last = 0;
    if (!LastNode(Path, Size, &Last)) {
      continue;
    }
    const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path) + Last;
    if (Node[0] != MEDIA_DEVICE_PATH || Node[1] != MEDIA_HARDDRIVE_DP ||
        ByteLoadU16(Node + 2) < HD_NODE_SIZE) {
      continue;
    }
    // Partition number, signature and signature type must agree.
    if (ByteLoadU32(Node + 4) != ByteLoadU32(Short + 4) || Node[41] != Short[41] ||
        CompareBuffers(Node + 24, Short + 24, 16) != 0) {
      continue;
    }
    // Keeps everything after the short path's first node, usually the file node and the end node,
    // and appends it to the partition's path. The node's own length field gives the start of that
    // tail, so a node longer than 42 bytes is skipped whole.
    Result = DevicePathJoin(
        Path, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Short + ByteLoadU16(Short + 2)));
  }
  FreeAndNull(&Handles);
  return Result;
}

/// TRUE when the default boot file loads from the volume (the test image is unloaded again).
static BOOLEAN VolumeHoldsDefaultFile(EFI_HANDLE Volume) {
  VOID *Fs = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, &Fs))) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *File = BuildFileDevicePath(Volume, mRemovableMediaFile);
  if (File == nullptr) {
    return FALSE;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, File, nullptr, 0, &Image);
  FreeAndNull(&File);
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  // The load was only a test that the file is a bootable image; an image
  // that will not unload is still one.
  (VOID) gBS->UnloadImage(Image);
  return TRUE;
}

// Compares a device with a USB class node or a WWID node. The caller has already checked that the
// node is one of these two, so everything that is not a class node is read as WWID.
static BOOLEAN UsbDeviceMatches(EFI_USB_IO_PROTOCOL *UsbIo, const UINT8 *Node, UINTN NodeLength) {
  EFI_USB_DEVICE_DESCRIPTOR Descriptor;
  if (EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Descriptor))) {
    return FALSE;
  }
  if (Node[1] == MSG_USB_CLASS_DP) {
    // The class node is a 4-byte header, two 16-bit ids and three single bytes, 11 in all. In the
    // comparison below 0xFFFF in an id or 0xFF in a class byte is a wildcard that matches every
    // device.
    if (NodeLength < 11) {
      return FALSE;
    }
    UINT16 Vendor = ByteLoadU16(Node + 4), Product = ByteLoadU16(Node + 6);
    return (Vendor == 0xFFFF || Vendor == Descriptor.IdVendor) &&
           (Product == 0xFFFF || Product == Descriptor.IdProduct) &&
           (Node[8] == 0xFF || Node[8] == Descriptor.DeviceClass) &&
           (Node[9] == 0xFF || Node[9] == Descriptor.DeviceSubClass) &&
           (Node[10] == 0xFF || Node[10] == Descriptor.DeviceProtocol);
  }
  // WWID: interface, vendor, product, then the serial number's characters.
  if (NodeLength < 10 || ByteLoadU16(Node + 6) != Descriptor.IdVendor ||
      ByteLoadU16(Node + 8) != Descriptor.IdProduct) {
    return FALSE;
  }
  // The serial fills the rest of the node as 16-bit characters without a length of its own. A node
  // of 26 bytes has room for (26 - 10) / 2 = 8 characters; if the last one is zero padding, the
  // loop reduces that to 7, the number compared with the device's string length.
  UINTN SerialChars = (NodeLength - 10) / 2;
  while (SerialChars > 0 && ByteLoadU16(Node + 10 + 2 * (SerialChars - 1)) == 0) {
    SerialChars--;
  }
  CHAR16 *Serial = nullptr;
  UINT16 *Languages = nullptr;
  UINT16 TableSize = 0;
  // String index 0 means the device has no serial number. TableSize counts bytes, so 2 is the
  // least that makes Languages[0] readable.
  if (Descriptor.StrSerialNumber != 0 &&
      !EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) &&
      Languages != nullptr && TableSize >= 2) {
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[0], Descriptor.StrSerialNumber,
                                                &Serial))) {
      Serial = nullptr;
    }
  }
  BOOLEAN Match;
  // A node without a serial matches only a device from which no serial could be read, and the
  // other way round. One missing side is a mismatch, never a wildcard.
  if (SerialChars == 0 || Serial == nullptr) {
    Match = SerialChars == 0 && Serial == nullptr;
  } else {
    Match = WideStrLen(Serial) == SerialChars;
    for (UINTN I = 0; Match && I < SerialChars; I++) {
      Match = Serial[I] == ByteLoadU16(Node + 10 + 2 * I);
    }
  }
  // Only the string is the caller's to free; the language table belongs to the USB bus driver.
  FreeAndNull(&Serial);
  return Match;
}

/// The first volume on the device's Disk I/O consumers that holds the default file.
static EFI_HANDLE UsbDeviceVolume(EFI_HANDLE Device) {
  // The device itself is tried first, for media formatted without a partition table. Otherwise the
  // partitions are found through Disk I/O: a partition driver opens its parent's protocol on
  // behalf of each child, so the children appear as ControllerHandle in the open list.
  if (VolumeHoldsDefaultFile(Device)) {
    return Device;
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Device, &gEfiDiskIoProtocolGuid, &Entries, &Count))) {
    return nullptr;
  }
  EFI_HANDLE Result = nullptr;
  for (UINTN I = 0; I < Count && Result == nullptr; I++) {
    if (Entries[I].ControllerHandle != nullptr &&
        VolumeHoldsDefaultFile(Entries[I].ControllerHandle)) {
      Result = Entries[I].ControllerHandle;
    }
  }
  FreeAndNull(&Entries);
  return Result;
}

// Resolves a USB short-form path to a volume that can really be booted. Only the first node is
// looked at. A matching device without the default file does not end the search, so with two
// identical sticks the one that holds the file is found.
EFI_HANDLE BootFindUsbBootHandle(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = BootCheckedDevicePathSize(Path, 0x10000);
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path);
  if (Size < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Node[0] != MESSAGING_DEVICE_PATH ||
      (Node[1] != MSG_USB_CLASS_DP && Node[1] != MSG_USB_WWID_NODE)) {
    return nullptr;
  }
  UINTN NodeLength = ByteLoadU16(Node + 2);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(
          gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_HANDLE Result = nullptr;
  for (UINTN I = 0; I < Count && Result == nullptr; I++) {
    EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiUsbIoProtocolGuid,
                                      reinterpret_cast<VOID **>(&UsbIo))) ||
        UsbIo == nullptr || !UsbDeviceMatches(UsbIo, Node, NodeLength)) {
      continue;
    }
    Result = UsbDeviceVolume(Handles[I]);
  }
  FreeAndNull(&Handles);
  return Result;
}

//
// ---- loading --------------------------------------------------------------------------------
//

static VOID ShowLoadFailure(EFI_STATUS Status) {
  // Only a refusal by image verification or policy is shown to the user. Other errors, such as a
  // file that is not there, stay silent because a further fallback may still succeed.
  if (Status != EFI_SECURITY_VIOLATION && Status != EFI_ACCESS_DENIED) {
    return;
  }
  UINTN Kept = gPostState;
  // The changed state lasts only for the message; the earlier value is put back so that the rest
  // of the attempt sees the state it started with.
  gPostState = POST_STATE_SETUP_RUNNING;
  BootShowLoadFailure(Status);
  gPostState = Kept;
}

/// The file-system handle the removable-media default path is tried on, or NULL.
static EFI_HANDLE RemovableMediaVolume(EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Volume = nullptr;
  // LocateDevicePath moves Remaining past the part of the path the volume covers. Only a path that
  // names the volume itself leaves just the end node; one that goes on to a file is refused, so an
  // option for a specific file does not silently start the default file instead.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Volume)) ||
      !IsDevicePathEnd(Remaining)) {
    return nullptr;
  }
  return Volume;
}

// Reads the first node only, so the path must hold at least one node header.
static BOOLEAN IsUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *First = reinterpret_cast<const UINT8 *>(Path);
  return First[0] == MESSAGING_DEVICE_PATH &&
         (First[1] == MSG_USB_CLASS_DP || First[1] == MSG_USB_WWID_NODE);
}

/// Block 0 read, then LoadImage of the default file on the volume.
static EFI_STATUS LoadDefaultFileFrom(EFI_HANDLE Volume, EFI_HANDLE *Image) {
  EFI_DEVICE_PATH_PROTOCOL *File = BuildFileDevicePath(Volume, mRemovableMediaFile);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Touch the media first: some removable drives only report their file
  // system once a block has been read.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Volume);
  // A block size of zero would give an empty buffer. The read's status is ignored because its data
  // is not used; LoadImage alone decides the outcome.
  if (BlockIo != nullptr && BlockIo->Media->BlockSize != 0) {
    VOID *Scratch = MemAlloc(BlockIo->Media->BlockSize);
    if (Scratch != nullptr) {
      BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Scratch);
      FreeAndNull(&Scratch);
    }
  }
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, File, nullptr, 0, Image);
  FreeAndNull(&File);
  if (EFI_ERROR(Status)) {
    ShowLoadFailure(Status);
  }
  return Status;
}

/// \EFI\BOOT\BOOTX64.EFI on the volume the path names.
static EFI_STATUS LoadRemovableMediaDefault(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  if (IsUsbShortForm(Path)) {
    EFI_HANDLE Volume = BootFindUsbBootHandle(Path);
    return Volume != nullptr ? LoadDefaultFileFrom(Volume, Image) : EFI_NOT_FOUND;
  }
  EFI_HANDLE Volume = RemovableMediaVolume(Path);
  return Volume != nullptr ? LoadDefaultFileFrom(Volume, Image) : EFI_NOT_FOUND;
}

/// Loads the UEFI image an option's path names, with its fallbacks.
static EFI_STATUS LoadBootImage(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Image) {
  EFI_DEVICE_PATH_PROTOCOL *Expanded = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePath;
  // Only a path whose very first node is a hard-drive node is a short form. A full path has
  // hardware nodes ahead of it and is used unchanged.
  if (DevicePath->Type == MEDIA_DEVICE_PATH && DevicePath->SubType == MEDIA_HARDDRIVE_DP) {
    Expanded = BootExpandHardDrivePath(DevicePath);
    if (Expanded == nullptr) {
      return EFI_NOT_FOUND; // the partition is gone: no default path either
    }
    Path = Expanded;
  }
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Path, nullptr, 0, Image);
  if (EFI_ERROR(Status)) {
    ShowLoadFailure(Status);
    // The second load is worth trying only when the health pass reports success; otherwise the
    // first error stands and control drops to the default file.
    if (!EFI_ERROR(DrvHealthCheckBootDevice(Path))) {
      Status = gBS->LoadImage(TRUE, gImageHandle, Path, nullptr, 0, Image);
      if (EFI_ERROR(Status)) {
        ShowLoadFailure(Status);
      }
    }
  }
  // Reached with the expanded path, not the stored one, because the volume lookup needs the full
  // path. The status of this fallback replaces the earlier load error.
  if (EFI_ERROR(Status)) {
    Status = LoadRemovableMediaDefault(Path, Image);
  }
  // Path may point into this buffer, so it can be freed only after the last fallback has finished.
  // It is still NULL when nothing was expanded.
  FreeAndNull(&Expanded);
  return Status;
}

/// Back to a whole POST text screen after an image failed.
static VOID RestorePostTextScreen(VOID) {
  if (gScreenShadow != nullptr) {
    // The shadow no longer describes what is on the screen after an image has drawn there. It is
    // emptied and the rows marked dirty, so that later drawing does not skip cells it believes are
    // already shown.
    ZeroMem(gScreenShadow, sizeof(SCREEN_BUFFER));
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out != nullptr) {
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, TEXT_ATTRIBUTE_WHITE);
    Out->ClearScreen(Out);
  }
  // The last row is gScreenRows - 1, for example rows 0 to 30 with 31 rows. The test keeps a count
  // of zero from wrapping round to a huge row number.
  ScreenMarkDirty(0, gScreenRows > 0 ? gScreenRows - 1 : 0);
}

/// Back to the video mode the POST screen was drawn in, when the mode changed since.
static VOID RestorePostVideoMode(VOID) {
  UINTN Width = 0, Height = 0;
  // A recorded size of zero means there is no POST mode to return to, and the current mode is then
  // left alone.
  if (gGop == nullptr || gPostScreenWidth == 0 || gPostScreenHeight == 0 ||
      EFI_ERROR(GfxGetResolution(&Width, &Height))) {
    return;
  }
  if (Width != gPostScreenWidth || Height != gPostScreenHeight) {
    GfxSetNearestMode(gPostScreenWidth, gPostScreenHeight);
  }
}

// Starts a loaded image and cleans up when it returns. A successful return is possible too, for
// instance when the user leaves a boot application, so the after-boot steps run for both results
// and only the screen repair depends on the status.
static EFI_STATUS StartBootImage(EFI_HANDLE Image, VOID *LoadOptions, UINTN LoadOptionsSize,
                                 BOOLEAN Report) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out != nullptr) {
    Out->EnableCursor(Out, FALSE);
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid,
                                     reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded != nullptr) {
    // Must be set before StartImage, since the image reads its options from here. The pointer is
    // stored and not copied: the caller's buffer has to stay valid while the image runs.
    Loaded->LoadOptions = LoadOptions;
    Loaded->LoadOptionsSize = (UINT32)LoadOptionsSize;
  }
  HookBeforeEfiBoot();
  RestorePostVideoMode();
  FireProtocolNotify(&gOrnBeforeBootEventGuid);
  // Armed last, so that a shell protocol installed by the hooks or listeners above does not
  // trigger it, and disarmed straight after the return, so that a later shell cannot clear the
  // screen.
  BootWatchShellStart();
  EFI_STATUS Status = gBS->StartImage(Image, nullptr, nullptr);
  BootCloseShellWatch();
  HookRunAll(HOOK_AFTER_EFI_BOOT, nullptr);
  FireProtocolNotify(&gOrnAfterBootEventGuid);
  GfxClearScreen();
  if (EFI_ERROR(Status)) {
    if (Report) {
      SendStatusCode(STATUS_MAJOR_ERROR_CODE, BOOT_IMAGE_FAILED_CODE);
    }
    RestorePostTextScreen();
  } else {
    BgrtUpdateStatus();
  }
  return Status;
}

// The caller returns this result directly, so KeptState is passed in and gPostState is restored
// here. The after-boot hooks, the restore and the notification run on failure as well.
static EFI_STATUS LaunchLegacy(EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN KeptState) {
  GfxShowTextScreen();
  HookRunAll(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  BgrtRemove();
  // gLegacyBios may be used only after this succeeds; its error takes the place of the boot status
  // and is shown in the same way.
  EFI_STATUS Status = BootLocateLegacyBios();
  if (!EFI_ERROR(Status)) {
    Status = gLegacyBios->LegacyBoot(
        gLegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(DevicePath), 0, nullptr);
  }
  if (EFI_ERROR(Status)) {
    BootShowFailure(Status);
  }
  HookRunAll(HOOK_AFTER_LEGACY_BOOT, nullptr);
  gPostState = KeptState;
  FireProtocolNotify(&gOrnAfterBootEventGuid);
  return Status;
}

/// Boot flow 7: another driver's launcher decides the boot.
static EFI_STATUS LaunchFlow7(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (BootIsLegacyPath(DevicePath)) {
    HookRunAll(HOOK_BEFORE_LEGACY_BOOT, nullptr);
    BgrtRemove();
  } else {
    HookBeforeEfiBoot();
    // Drops any watch still open before BootWatchShellStart fills both slots again; their old
    // events could not be closed afterwards.
    BootCloseShellWatch();
    RestorePostVideoMode();
    FireProtocolNotify(&gOrnBeforeBootEventGuid);
    BootWatchShellStart();
  }
  ORN_FLOW7_LAUNCH_PROTOCOL *Launcher = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gOrnFlow7LaunchProtocolGuid, nullptr,
                                          reinterpret_cast<VOID **>(&Launcher));
  // A missing launcher is reported as EFI_UNSUPPORTED whatever LocateProtocol returned, and
  // control still passes through the clean-up below.
  if (EFI_ERROR(Status) || Launcher == nullptr || Launcher->Launch == nullptr) {
    Status = EFI_UNSUPPORTED;
  } else {
    Status = Launcher->Launch();
  }
  // The launcher's boot is over once it returns: nothing is left to watch.
  BootCloseShellWatch();
  FireProtocolNotify(&gOrnAfterBootEventGuid);
  return Status;
}

// Does nothing on purpose: an EVT_NOTIFY_SIGNAL event needs a notify function, and
// BootLaunchOption creates its event only to signal the group.
static VOID EFIAPI EmptyNotify(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
}

// The common end of every launch. The path and options stay the caller's and must outlive the
// call. Report controls only the two failure status codes of the UEFI route; the boot-attempt code
// is sent regardless.
EFI_STATUS BootLaunchOption(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *LoadOptions OPTIONAL,
                            IN UINTN LoadOptionsSize, IN BOOLEAN Report) {
  if (DevicePath == nullptr || BootCheckedDevicePathSize(DevicePath, 0x10000) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN KeptState = gPostState;
  gPostState = POST_STATE_BOOTING;
  EFI_EVENT ReadyToBoot = nullptr;
  // Creating an event in the ReadyToBoot group and signalling it runs the notify functions of all
  // events in that group, so drivers do their last work before anything is loaded.
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr,
                                         &gEfiEventReadyToBootGuid, &ReadyToBoot);
  if (EFI_ERROR(Status)) {
    gPostState = KeptState;
    return Status;
  }
  // Signalling and closing an event just created succeed; there is nothing
  // to act on.
  (VOID) gBS->SignalEvent(ReadyToBoot);
  (VOID) gBS->CloseEvent(ReadyToBoot);
  SendStatusCode(STATUS_PROGRESS_CODE, BOOT_ATTEMPT_CODE);
  HddFreezeAllDisks();

  // Tested before the path type, because LaunchFlow7 separates legacy from UEFI paths itself. The
  // text geometry and the TPL are left as they were on this route.
  if (gPendingBootFlow == BOOT_FLOW_BOOT_AT_ONCE) {
    return LaunchFlow7(DevicePath);
  }
  ScreenSetGeometry(POST_TEXT_COLUMNS, POST_TEXT_ROWS);
  if (BootIsLegacyPath(DevicePath)) {
    return LaunchLegacy(DevicePath, KeptState);
  }

  // The image runs at application level.
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // RaiseTPL is the way to learn the current level, and raising to the top is valid from any
  // level. RestoreTPL then drops to application level, which also lets pending notifications run.
  // Without this an image started from a callback would run with timers and events at that level
  // held back.
  gBS->RestoreTPL(TPL_APPLICATION);
  EFI_HANDLE Image = nullptr;
  Status = LoadBootImage(DevicePath, &Image);
  if (EFI_ERROR(Status)) {
    if (Report) {
      SendStatusCode(STATUS_MAJOR_ERROR_CODE, BOOT_NO_IMAGE_CODE);
    }
  } else {
    Status = StartBootImage(Image, LoadOptions, LoadOptionsSize, Report);
  }
  gPostState = KeptState;
  // Returns to the caller's level, which it may rely on to keep its own callbacks out. Nothing is
  // needed if it was already at application level.
  if (OldTpl > TPL_APPLICATION) {
    gBS->RaiseTPL(OldTpl);
  }
  return Status;
}

//
// ---- entry points ------------------------------------------------------------------------
//

static VOID WriteBootCurrent(UINT16 Number, BOOLEAN Set) {
  // BootCurrent only informs the started image; the boot goes on without it.
  (VOID)
      gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid,
                       BOOT_CURRENT_ATTRIBUTES, Set ? sizeof(Number) : 0, Set ? &Number : nullptr);
}

// Boots a stored option. BootCurrent is written before the launch so that the image can read it,
// and deleted afterwards, since a SetVariable with size 0 removes the variable.
EFI_STATUS BootLaunchByNumber(IN UINT16 Number, IN UINT16 *Order OPTIONAL, IN UINTN OrderCount) {
  BOOT_OPTION *Option = BootFindOption(Number);
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }
  WriteBootCurrent(Number, TRUE);
  if (gPendingBootFlow != BOOT_FLOW_BOOT_AT_ONCE) {
    BootSetBbsPriorities(Option, Order, OrderCount);
  }
  EFI_STATUS Status = BootLaunchOption(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath),
                                       Option->LoadOptions, (UINTN)Option->LoadOptionsSize, TRUE);
  WriteBootCurrent(Number, FALSE);
  return Status;
}

// Item counts menu rows, not options: a legacy option takes one row per device, any other option a
// single row. With a legacy option of 3 devices followed by a UEFI option, rows 0 to 2 belong to
// the first and row 3 to the second.
EFI_STATUS BootLaunchMenuItem(IN UINT32 Item) {
  HookRunAll(HOOK_BOOT_FROM_SETUP, nullptr);
  if (gBootOptions == nullptr || gBootOptionCount == 0) {
    return EFI_NOT_FOUND;
  }
  BOOT_OPTION *Option = nullptr;
  UINTN First = 0;
  for (UINTN I = 0; I < gBootOptionCount; I++) {
    UINTN Items = BootIsLegacyOption(&gBootOptions[I]) ? gBootOptions[I].DeviceCount : 1;
    // First is the row where this option begins. For row 2 in a legacy option that begins at row
    // 0, Item - First later gives device 2. An option with no devices takes no rows and cannot be
    // picked.
    if (Item < First + Items) {
      Option = &gBootOptions[I];
      break;
    }
    First += Items;
  }
  if (Option == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The legacy path names a device type rather than one device, so the chosen device has to be
  // moved forward first; if that fails, nothing is started.
  if (BootIsLegacyOption(Option) && EFI_ERROR(BootPrioritizeLegacyDevice(Option, Item - First))) {
    return EFI_UNSUPPORTED;
  }
  // The fields are read out before the launch, so the option record itself is not touched again.
  // Only pointers are taken, and the buffers behind them must last until the launch returns.
  UINT16 Number = Option->OptionNumber;
  VOID *DevicePath = Option->DevicePath;
  VOID *LoadOptions = Option->LoadOptions;
  UINTN LoadOptionsSize = (UINTN)Option->LoadOptionsSize;
  WriteBootCurrent(Number, TRUE);
  EFI_HANDLE Marker = nullptr;
  // A NULL Marker makes the firmware create a new handle for the protocol. A failed install does
  // not stop the boot; it only skips the uninstall.
  EFI_STATUS Installed =
      gBS->InstallProtocolInterface(&Marker, &gOrnBootFromSetupGuid, EFI_NATIVE_INTERFACE, nullptr);
  EFI_STATUS Status = BootLaunchOption(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath),
                                       LoadOptions, LoadOptionsSize, TRUE);
  if (!EFI_ERROR(Installed)) {
    gBS->UninstallProtocolInterface(Marker, &gOrnBootFromSetupGuid, nullptr);
  }
  WriteBootCurrent(Number, FALSE);
  return Status;
}

/// A path built for one handle of a launch target's protocol, or NULL to skip it.
typedef EFI_DEVICE_PATH_PROTOCOL *(*BOOT_TARGET_PATH)(EFI_HANDLE Handle, const VOID *Target);

/// Launches the path MakePath builds for each handle of Protocol in turn until
/// one starts; EFI_UNSUPPORTED without a handle or a path, else the last
/// launch's failure.
static EFI_STATUS BootLaunchOnEachHandle(EFI_GUID *Protocol, BOOT_TARGET_PATH MakePath,
                                         const VOID *Target) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles))) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  for (UINTN I = 0; I < Count; I++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = MakePath(Handles[I], Target);
    if (Path == nullptr) {
      continue;
    }
    // Report is FALSE because a miss on one handle is expected while others remain. The path is
    // freed whatever the result, and a skipped handle leaves the previous failure in Status.
    Status = BootLaunchOption(Path, nullptr, 0, FALSE);
    FreeAndNull(&Path);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  FreeAndNull(&Handles);
  return Status;
}

/// The volume's own path with the file's node (Target is its EFI_GUID).
static EFI_DEVICE_PATH_PROTOCOL *BootFvFilePath(EFI_HANDLE Volume, const VOID *Target) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&VolumePath)))) {
    VolumePath = nullptr;
  }
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  // The length covers the header and the GUID, so the node can be appended as it stands. It lives
  // on the stack, and the path returned is a separate allocation that BootLaunchOnEachHandle
  // frees.
  SetDevicePathNodeLength(&Node.Header, sizeof(Node));
  CopyMem(&Node.FvFileName, Target, sizeof(EFI_GUID));
  return DevicePathAddNode(VolumePath, &Node.Header);
}

/// The file system's path with the file path node (Target is its CHAR16 text).
static EFI_DEVICE_PATH_PROTOCOL *BootFileSystemFilePath(EFI_HANDLE FileSystem, const VOID *Target) {
  return BuildFileDevicePath(FileSystem, static_cast<const CHAR16 *>(Target));
}

// The volume is not known in advance, so each firmware volume is tried in turn; one that lacks the
// file fails to load it and the next is tried.
EFI_STATUS BootLaunchFvFile(IN CONST EFI_GUID *FileGuid) {
  if (FileGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return BootLaunchOnEachHandle(&gEfiFirmwareVolume2ProtocolGuid, BootFvFilePath, FileGuid);
}

// The first file system from which the file starts and returns success ends the search, in the
// order the handles are listed. An image that starts but returns an error lets the search go on to
// the next volume.
EFI_STATUS BootLaunchFilePath(IN CONST CHAR16 *FilePath) {
  if (FilePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return BootLaunchOnEachHandle(&gEfiSimpleFileSystemProtocolGuid, BootFileSystemFilePath,
                                FilePath);
}
