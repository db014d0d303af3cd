// The engine on the hosted UEFI with form-set rows for hand-built forms
// packages, for the tests of the IFR parse: each package is copied into a
// pool block of its own, as the loader does, and the main page's row follows.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/Ifr.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/support/UefiFixture.h"

namespace ifrtest {

class IfrParseFixture : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    PlatformLibInit(nullptr, St);
  }
  void TearDown() override {
    VarCacheFree();
    FormSetLoadCleanup();
    HiiHelpersCleanup();
    SupportLibCleanup();
    SimTest::TearDown();
  }

  /// The HII handle of a package's row.
  virtual UINT64 HandleOf(size_t Row) const { return Row == 0 ? 0xA000 : 0xB000; }

  /// Rows for the packages (handles by HandleOf) plus the main-page row.
  void UsePackages(const std::vector<Bytes> &Packages) {
    gFormSetCount = Packages.size() + 1;
    gFormSetTable =
        static_cast<FORM_SET_INFO *>(MemAllocZeroed(gFormSetCount * sizeof(FORM_SET_INFO)));
    for (size_t I = 0; I < Packages.size(); I++) {
      UINT8 *Copy = static_cast<UINT8 *>(MemAlloc(Packages[I].size()));
      std::memcpy(Copy, Packages[I].data(), Packages[I].size());
      gFormSetTable[I].FormsPackage = Copy;
      gFormSetTable[I].HiiHandle = HandleOf(I);
    }
  }

  EFI_STATUS ParseRow(size_t Row) { return IfrParseFormSet(&gFormSetTable[Row]); }

  void Assemble() {
    ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
    ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
    ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  }
};

} // namespace ifrtest
