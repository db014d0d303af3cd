// The default board as the engine finds it at setup start: its platform setup
// (form sets, variables) published, and its setup data, compiled from the
// board's description, parsed into the engine's tables. Tests that run the
// engine over the board's own forms start from here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "sim/board/PlatformSetup.h"
#include "tools/setupdata/Description.h"

namespace engine_test {

/// Installs the board's platform setup, locates the HII protocols and parses
/// the board's setup data from Blob, which must outlive the parsed tables
/// (gPageArea points into it). Call under ASSERT_NO_FATAL_FAILURE; undo with
/// SetupDataFree.
inline void LoadBoardSetupData(std::vector<uint8_t> *Blob) {
  ASSERT_EQ(sim::InstallPlatformSetup(), EFI_SUCCESS);
  ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
  *Blob = setupdata::CompileDescriptionFile(ORN_BOARD_SETUP_DATA);
  gPageArea = Blob->data();
  gSetupDataSize = Blob->size();
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
}

} // namespace engine_test
