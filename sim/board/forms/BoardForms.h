// The board's setup form set as the build made it: the forms package that
// the form compiler produced from BoardSetup.vfr, and the string packages
// that the string compiler produced from BoardStrings.str.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

/// The forms package (header included), compiled from BoardSetup.vfr.
const std::vector<uint8_t> &BoardFormsPackage();

/// One string package per setup language, in the order of the source's
/// #langdef lines (English first). Texts without a translation are left out
/// of a language (the browser falls back to English).
std::vector<std::vector<uint8_t>> BoardStringPackages();

} // namespace sim
