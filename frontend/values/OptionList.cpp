/*
 * Turns the engine's answer about a selection control into one pool block hung on the control's
 * binding. IfrGetOptionList hands back two parallel arrays, string ids and values; BuildOptionList
 * pairs them up as items behind the list head and then frees both arrays. RebuildOptionList drops
 * the old block first and takes the same path again.
 */
#include "frontend/values/OptionList.h"

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

EFI_STATUS BuildOptionList(NodeBinding *Binding) {
  if (Binding == nullptr || Binding->Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Control = static_cast<const CONTROL_INFO *>(Binding->Data);
  EFI_HII_HANDLE PackageList = nullptr;
  UINT16 *StringIds = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Callback = 0;
  UINT16 QuestionId = 0;
  // Cleared before the engine is asked, so a later error return leaves no stale pointer. The old
  // list is not freed here, which is why RebuildOptionList frees it first.
  Binding->Options = nullptr;
  EFI_STATUS Status =
      IfrGetOptionList(Control, &PackageList, &StringIds, &Values, &Count, &Callback, &QuestionId);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The count is a u16 wherever the list is shown; more options than that
  // cannot come from one question's scope.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  auto *List =
      static_cast<OPTION_LIST *>(MemAllocZeroed(sizeof(OPTION_LIST) + Count * sizeof(OPTION_ITEM)));
  if (List == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    List->Count = (UINT16)Count;
    // When the engine names no package list, the control's own HII handle stands in.
    List->PackageList =
        PackageList != nullptr ? PackageList : (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
    List->Items = Count != 0 ? reinterpret_cast<OPTION_ITEM *>(List + 1) : nullptr;
    for (UINTN Index = 0; Index < Count; Index++) {
      List->Items[Index].StringId = StringIds[Index];
      List->Items[Index].Value = Values[Index];
    }
    Binding->Options = List;
  }
  FreeAndNull(&StringIds);
  FreeAndNull(&Values);
  return Status;
}

EFI_STATUS RebuildOptionList(NodeBinding *Binding) {
  if (Binding == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeAndNull(&Binding->Options);
  return BuildOptionList(Binding);
}
