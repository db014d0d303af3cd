// The board's image-package service (IMAGE_PACKAGE_SERVICE_PROTOCOL): the
// interface images of packages known by GUID, made by a generator on each
// request, with a count of every call for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "platform/uefi/Uefi.h"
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
/// The default generator: a 16 x 16 24-bit BMP whose every pixel is red = Id's
/// low byte, green = Id's high byte, blue = Index + 1 for a typed fetch, else 0.
std::vector<uint8_t> GeneratedImage(uint16_t Id, uint32_t Type, int32_t Index);
/// The board's generator: the images the controls name drawn as what they
/// stand for (32 x 32: switch tracks with the knob left or right, spinner
/// frames, dial face and needles, the badge, the chart background, the arrow
/// and hand sprites, the help icon and the form rows' arrows 6-8); every other
/// id as GeneratedImage draws it.
std::vector<uint8_t> ControlImage(uint16_t Id, uint32_t Type, int32_t Index);
} // namespace sim
