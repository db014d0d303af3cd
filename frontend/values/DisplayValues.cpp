#include "frontend/page/DisplayValues.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

namespace {

// A pool text as a display value: its size counts the terminator.
EFI_STATUS TakeText(CHAR16 *Text, VOID **Data, UINT32 *Size) {
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Data = Text;
  *Size = (UINT32)((WideStrLen(Text) + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

EFI_STATUS FetchText(EFI_HII_HANDLE PackageList, UINT16 StringId, VOID **Data, UINT32 *Size) {
  if (StringId == 0) {
    return EFI_NOT_FOUND;
  }
  return TakeText(HiiFetchString(PackageList, StringId, nullptr), Data, Size);
}

EFI_STATUS EmptyText(VOID **Data, UINT32 *Size) {
  return TakeText(static_cast<CHAR16 *>(MemAllocZeroed(sizeof(CHAR16))), Data, Size);
}

EFI_STATUS EngineDisplayText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Control = static_cast<const CONTROL_INFO *>(Binding->Data);
  if (Control == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto PackageList = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  const auto *Opcode = (const UINT8 *)(UINTN)Control->Opcode;
  switch (Binding->Kind) {
  case BINDING_KIND_ENGINE_ROW:
  case BINDING_KIND_ENGINE_SPECIAL:
    return FetchText(PackageList, IfrGetPromptId(Opcode), Data, Size);
  case BINDING_KIND_ENGINE_HELP:
    return FetchText(PackageList, IfrGetHelpId(Opcode), Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

EFI_STATUS FrontEndDisplayText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  switch (Binding->Kind) {
  case BINDING_KIND_ROW_TEXT_1:
  case BINDING_KIND_ROW_TEXT_2:
  case BINDING_KIND_ROW_TEXT_3:
  case BINDING_KIND_ROW_TEXT_4:
  case BINDING_KIND_ROW_TEXT_5:
  case BINDING_KIND_ROW_TEXT_6:
    // Both record forms begin with the row's text id.
    if (Binding->Data == nullptr) {
      return EFI_NOT_FOUND;
    }
    return FetchText(HII_HANDLE_ENGINE, static_cast<const ROW_RECORD *>(Binding->Data)->StringId,
                     Data, Size);
  case BINDING_KIND_EMPTY_TEXT_1:
  case BINDING_KIND_EMPTY_TEXT_2:
    return EmptyText(Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

} // namespace

EFI_STATUS NodeGetDisplayText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  if (Binding == nullptr || Binding == NODE_NO_BINDING) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = Binding->Origin == NODE_ORIGIN_ENGINE ? EngineDisplayText(Binding, Data, Size)
                      : Binding->Origin == NODE_ORIGIN_FRONTEND
                          ? FrontEndDisplayText(Binding, Data, Size)
                          : EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    *Data = nullptr;
    *Size = 0;
  }
  return Status;
}

VOID *NodeBuildControlDescriptor(const LayoutNode *Node) {
  (VOID) Node;
  return nullptr;
}
