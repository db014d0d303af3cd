// Fixture of the boot pages' and boot popup's tests: an engine over a small
// setup blob with one stored variable (the dialog page's saves need a cache),
// and the page switch's singletons released at the end.
#pragma once

#include "boot/post/PostManager.h"
#include "engine/ui/BrowserControls.h"
#include "frontend/shell/Desktop.h"
#include "gui/app/Application.h"
#include "gui/input/PointerRouter.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace frontendtest {

class BootSetupTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    static constexpr EFI_GUID FormSet = {0x7C1E0A10, 0x3333, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
    setupdata::SetupDataBuilder B(FormSet, 31);
    B.AddFormSet(FormSet);
    B.AddVariable(30, u"Settings", FormSet, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 0x20);
    Put(u"Settings", FormSet, {1, 2, 3, 4});
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(B.Build()));
    gResetOnExit = FALSE;
    gBootBlocked = FALSE;
  }
  void TearDown() override {
    gResetOnExit = FALSE;
    gBootBlocked = FALSE;
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    EngineTest::TearDown();
  }
};

} // namespace frontendtest
