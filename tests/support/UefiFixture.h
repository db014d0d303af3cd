// The first link of the tests' fixture chain (hosted UEFI -> platform ->
// engine -> a control on a page): every test starts with a new system table
// and ends by checking that the pool is balanced and no event is left open.
// Each later link releases what it set up before calling the one below, so
// the balance check here sees every link's leftovers.
#pragma once

#include <gtest/gtest.h>

#include "sim/core/SimCore.h"

namespace sim {

class SimTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoreInit(Options());
    St = SystemTable();
    Bs = St->BootServices;
  }

  void TearDown() override {
    if (CheckBalance) {
      EXPECT_EQ(Pool().Blocks, 0u) << "pool blocks left allocated";
      EXPECT_EQ(Pool().Pages, 0u) << "pages left allocated";
      EXPECT_EQ(OpenEvents(), 0u) << "events left open";
    }
    CoreShutdown();
  }

  virtual CoreOptions Options() const { return CoreOptions(); }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  /// A test that deliberately leaves state behind turns this off.
  bool CheckBalance = true;
};

} // namespace sim
