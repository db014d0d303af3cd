// The board's interface images, drawn on request: the controls' images as
// what they stand for, every other id as a generated stand-in.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/uefi/UefiBaseType.h"
namespace sim {
/// The default generator: a 16 x 16 24-bit BMP whose every pixel is red = Id's
/// low byte, green = Id's high byte, blue = Index + 1 for a typed fetch, else 0.
std::vector<uint8_t> GeneratedImage(uint16_t Id, uint32_t Type, int32_t Index);
/// The board's generator: the images the controls name drawn as what they
/// stand for (32 x 32: switch tracks with the knob left or right, spinner
/// frames, dial face and needles, the badge, the chart background, the arrow
/// and hand sprites, the help icon and the form rows' arrows 6-8, the ZO
/// Mode tuning dials (64 x 64), stopped fan, frame spinners (185 x 40), the
/// top bar's logo (120 x 40) and its two small icons (16 x 16), the fan
/// chart's heading icon (16 x 16), the boot menu's icon, the divider
/// line (1 x 29) and the tuning's two side icons (30 x 30)); every other id
/// as GeneratedImage draws it.
std::vector<uint8_t> ControlImage(uint16_t Id, uint32_t Type, int32_t Index);
/// Ids First to Last (inclusive) that ControlImage draws itself, whatever
/// the fetch's Type and Index.
struct ControlImageRange {
  uint16_t First;
  uint16_t Last;
};
/// The ranges of ids ControlImage draws; every id outside them is GeneratedImage's.
const std::vector<ControlImageRange> &ControlImageRanges();
/// The package of the tree map's expand toggle, apart from the board's: its ids 522-527
/// name other images there.
extern const EFI_GUID kTreeToggleImagePackageGuid;
/// The toggle's images (24 x 24): 522-524 a plus ("expand all"), 525-527 a minus
/// ("collapse all"), on the normal, hover and focused background in turn; every other
/// id as GeneratedImage draws it.
std::vector<uint8_t> TreeToggleImage(uint16_t Id, uint32_t Type, int32_t Index);
} // namespace sim
