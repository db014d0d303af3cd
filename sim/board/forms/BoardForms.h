// The board's setup form set as the build made it: the forms package that
// the form compiler produced from BoardSetup.vfr, and the string packages
// of its texts.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

/// The forms package (header included), compiled from BoardSetup.vfr.
const std::vector<uint8_t> &BoardFormsPackage();

/// One string package per setup language, English first. Texts without a
/// translation are left out of a language (the browser falls back to English).
std::vector<std::vector<uint8_t>> BoardStringPackages();

} // namespace sim
