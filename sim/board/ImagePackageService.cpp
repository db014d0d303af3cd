// The image-package service. Its answers are pool copies the caller frees,
// as the firmware's would be.
#include "sim/board/ImagePackageService.h"

#include <cstring>
#include <map>

#include "platform/uefi/Protocol/ImagePackageService.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

struct Package {
  ImageGenerator Generator;
  bool Loaded;
};

struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const {
    return std::memcmp(&A, &B, sizeof(EFI_GUID)) < 0;
  }
};

std::map<EFI_GUID, Package, GuidLess> mPackages;
ImagePackageCalls mCalls;
IMAGE_PACKAGE_SERVICE_PROTOCOL mService;

Package *Find(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return nullptr;
  }
  auto It = mPackages.find(*Guid);
  return It == mPackages.end() ? nullptr : &It->second;
}

EFI_STATUS Answer(const EFI_GUID *Guid, uint16_t Id, uint32_t Type, int32_t Index, VOID **Data,
                  UINTN *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  Package *P = Find(Guid);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (!P->Loaded) {
    return EFI_NOT_READY;
  }
  std::vector<uint8_t> Bytes = P->Generator(Id, Type, Index);
  if (Bytes.empty()) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = BootServices()->AllocatePool(EfiBootServicesData, Bytes.size(), Data);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  std::memcpy(*Data, Bytes.data(), Bytes.size());
  *Size = Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceOther(VOID) {
  mCalls.Other++;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ServiceLoad(const EFI_GUID *Guid) {
  mCalls.Load++;
  Package *P = Find(Guid);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  P->Loaded = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceUnload(const EFI_GUID *Guid) {
  mCalls.Unload++;
  Package *P = Find(Guid);
  if (P == nullptr || !P->Loaded) {
    return EFI_NOT_FOUND;
  }
  P->Loaded = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceGet(const EFI_GUID *Guid, UINT16 Id, VOID **Data, UINTN *Size) {
  mCalls.Get++;
  mCalls.LastId = Id;
  return Answer(Guid, Id, 0, 0, Data, Size);
}

EFI_STATUS EFIAPI ServiceGetTyped(const EFI_GUID *Guid, UINT16 Id, UINT32 Type, INT32 Index,
                                  VOID **Data, UINTN *Size) {
  mCalls.GetTyped++;
  mCalls.LastId = Id;
  mCalls.LastType = Type;
  mCalls.LastIndex = Index;
  return Answer(Guid, Id, Type, Index, Data, Size);
}

} // namespace

EFI_STATUS InstallImagePackageService() {
  mPackages.clear();
  mCalls = {};
  for (auto &Other : mService.Other) {
    Other = ServiceOther;
  }
  mService.Load = ServiceLoad;
  mService.Get = ServiceGet;
  mService.Unload = ServiceUnload;
  mService.GetTyped = ServiceGetTyped;
  EFI_HANDLE Handle = nullptr;
  return BootServices()->InstallProtocolInterface(&Handle, &gImagePackageServiceProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mService);
}

void AddImagePackage(const EFI_GUID &Guid, ImageGenerator Generator, bool Loaded) {
  mPackages[Guid] = Package{std::move(Generator), Loaded};
}

const ImagePackageCalls &ImagePackageCallCounts() {
  return mCalls;
}

} // namespace sim
