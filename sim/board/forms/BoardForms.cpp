// The forms package the build embedded (BoardSetupIfr.cpp is generated).
#include "sim/board/forms/BoardForms.h"

#include <cstddef>

namespace sim {

extern const unsigned char kBoardSetupIfr[];
extern const size_t kBoardSetupIfrSize;

const std::vector<uint8_t> &BoardFormsPackage() {
  static const std::vector<uint8_t> Package(kBoardSetupIfr, kBoardSetupIfr + kBoardSetupIfrSize);
  return Package;
}

} // namespace sim
