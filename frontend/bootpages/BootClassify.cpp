// The device kind of a boot option, from the first node of its device path.
#include "frontend/bootpages/BootClassify.h"

#include "boot/bootmgr/BootOptions.h"
#include "platform/uefi/DevicePath.h"

#include <stddef.h>

namespace {

// BBS device types of legacy options.
constexpr UINT16 kBbsFloppy = 1;
constexpr UINT16 kBbsCdrom = 3;
constexpr UINT16 kBbsUsb = 5;

UINT16 KindOfBbsType(UINT16 DeviceType) {
  switch (DeviceType) {
  case kBbsFloppy:
    return BOOT_KIND_FLOPPY;
  case kBbsCdrom:
    return BOOT_KIND_CDROM;
  case kBbsUsb:
    return BOOT_KIND_USB;
  default:
    return BOOT_KIND_DISK;
  }
}

} // namespace

UINT16 ClassifyBootOption(IN UINT16 Number) {
  const BOOT_OPTION *Option = BootFindOption(Number);
  const auto *Node = Option != nullptr
                         ? static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath)
                         : nullptr;
  if (Node == nullptr) {
    return BOOT_KIND_DISK;
  }
  if (BootIsLegacyPath(Node)) {
    // The load option was checked against its own lengths, but the node may
    // still be too short to hold the device type.
    constexpr UINTN kTypeAt = offsetof(BBS_BBS_DEVICE_PATH, DeviceType);
    if (DevicePathNodeLength(Node) < kTypeAt + sizeof(UINT16)) {
      return BOOT_KIND_DISK;
    }
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
    return KindOfBbsType((UINT16)(Bytes[kTypeAt] | (Bytes[kTypeAt + 1] << 8)));
  }
  if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_CDROM_DP) {
    return BOOT_KIND_CDROM;
  }
  return BOOT_KIND_DISK;
}
