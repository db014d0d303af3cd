// The board's image-package service (IMAGE_PACKAGE_SERVICE_PROTOCOL): the
// interface images of packages known by GUID, made by a generator on each
// request, with a count of every call for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "platform/uefi/Uefi.h"
#include "sim/board/ControlImages.h"
namespace sim {
/// The bytes of image Id of a package; Type and Index are those of a typed
/// fetch (Type 0 for a plain one). Empty: no such image.
using ImageGenerator =
    std::function<std::vector<uint8_t>(uint16_t Id, uint32_t Type, int32_t Index)>;
/// The calls the service answered since it was installed.
struct ImagePackageCalls {
  size_t Load = 0;
  size_t Get = 0;
  size_t Unload = 0;
  size_t GetTyped = 0;
  size_t Other = 0;
  uint16_t LastId = 0;   ///< of the last Get or GetTyped
  uint32_t LastType = 0; ///< of the last GetTyped
  int32_t LastIndex = 0; ///< of the last GetTyped
};
/// Installs the service on a new handle (no packages yet) and resets the counts.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallImagePackageService();
/// Makes Package known, its images made by Generator; Loaded says whether
/// it starts loaded (Get answers EFI_NOT_READY for a package not loaded).
void AddImagePackage(const EFI_GUID &Package, ImageGenerator Generator, bool Loaded = true);
const ImagePackageCalls &ImagePackageCallCounts();
} // namespace sim
