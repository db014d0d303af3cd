// A fresh core with the hosted consoles installed; text-only unless a test
// asks for graphics. Tear-down takes the consoles away before the core's
// balance checks run.
#pragma once

#include "sim/console/Console.h"
#include "tests/support/UefiFixture.h"

namespace sim {

class ConsoleTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(InstallConsoles(ConsoleSetup()), EFI_SUCCESS);
    Out = St->ConOut;
  }

  void TearDown() override {
    ShutdownConsoles();
    ClearInputScript();
    SimTest::TearDown();
  }

  virtual ConsoleOptions ConsoleSetup() const {
    ConsoleOptions Options;
    Options.Graphics = false;
    return Options;
  }

  EFI_STATUS Print(const char16_t *Text) {
    return Out->OutputString(Out, const_cast<CHAR16 *>(Text));
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
};

class GraphicsConsoleTest : public ConsoleTest {
protected:
  ConsoleOptions ConsoleSetup() const override {
    ConsoleOptions Options;
    Options.Graphics = true;
    Options.Gop.StartMode = 0; // 800 x 600
    return Options;
  }
};

} // namespace sim
