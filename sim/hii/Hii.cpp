// InstallHii and the package list of a driver image.
#include "sim/hii/Hii.h"

#include <cstring>
#include <map>
#include <memory>

#include "platform/uefi/Protocol/HiiPackageList.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

using InstallFn = EFI_STATUS (*)(EFI_HANDLE *Handle);

// Every hosted HII protocol, installed on one handle in this order. The
// database comes first: the others read its packages.
const InstallFn kHiiProtocols[] = {
    InstallHiiDatabase, InstallHiiString, InstallHiiFont, InstallHiiImage, InstallHiiConfigRouting,
};

// The package lists behind EFI_HII_PACKAGE_LIST_PROTOCOL interfaces, by image
// handle. They outlive a core on purpose: a driver may still hold the pointer.
std::map<EFI_HANDLE, std::unique_ptr<std::vector<uint8_t>>> mImageLists;

} // namespace

EFI_STATUS InstallHii() {
  EFI_HANDLE Handle = nullptr;
  for (InstallFn Install : kHiiProtocols) {
    EFI_STATUS Status = Install(&Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallPackageListOnImage(EFI_HANDLE Image, const std::vector<uint8_t> &PackageList) {
  // NewPackageList can only trust the length in the header, so the copy must
  // hold at least that many bytes.
  if (PackageList.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Length;
  memcpy(&Length, PackageList.data() + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength),
         sizeof(Length));
  if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || Length > PackageList.size()) {
    return EFI_INVALID_PARAMETER;
  }
  auto Copy = std::make_unique<std::vector<uint8_t>>(PackageList);
  EFI_HANDLE Handle = Image;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, &gEfiHiiPackageListProtocolGuid, EFI_NATIVE_INTERFACE, Copy->data());
  if (!EFI_ERROR(Status)) {
    mImageLists[Image] = std::move(Copy);
  }
  return Status;
}

} // namespace sim
