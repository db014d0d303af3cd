// What the tests of HII notices at run time share: the stored
// DynamicPageCount and the release of what a form-set load and the notice
// queue hold.
#pragma once

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiNotify.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/UefiLib.h"

namespace engine_test {

/// DynamicPageCount as the variable store holds it.
inline UINT64 StoredDynamicPageCount() {
  static constexpr EFI_GUID Guid = ORN_DYNAMIC_PAGE_COUNT_GUID;
  UINT64 Value = ~0ull;
  UINTN Size = sizeof(Value);
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"DynamicPageCount"),
                             const_cast<EFI_GUID *>(&Guid), nullptr, &Size, &Value),
            EFI_SUCCESS);
  return Value;
}

/// Frees the queue, the variable cache, the loaded form sets and the setup
/// data, and leaves re-use mode.
inline void FreeLoadedFormSets() {
  HiiNotifyCleanup();
  VarCacheFree();
  VarCacheFreeNvramCopy();
  FormSetLoadCleanup();
  SetupDataFree();
  gTableReuseMode = FALSE;
}

} // namespace engine_test
