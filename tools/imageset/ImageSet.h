// The board's interface images as one image set (platform/efi/launcher/ImageSet.h):
// every image the board draws itself, made by the hosted board's own drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace imageset {

/// The set of Package: one record of type 0 for each id ControlImage draws
/// itself; the ids it leaves to GeneratedImage get none (the reader draws them).
std::vector<uint8_t> BoardImageSet(const EFI_GUID &Package);

} // namespace imageset
