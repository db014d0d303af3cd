// The board's Driver Health stand-in: a storage driver whose controller needs
// a repair at power-on.
#include "sim/board/DriverHealth.h"

#include "platform/uefi/Protocol/ComponentName2.h"
#include "sim/core/SimCore.h"

namespace sim {

// Simulates a driver that reports a controller's health and repairs it on request, with all state
// in one process-wide record. Installation fills the record, publishes its protocols on a new
// handle and opens the binding against the controller. The callbacks then reach the record through
// the global pointer and use This only to check that the call is meant for it. A successful repair
// turns the stored status healthy, which later status calls return.
const EFI_GUID kDriverHealthBindingGuid = {
    0x6E2A4C71, 0x93B5, 0x4D08, {0xA4, 0x1F, 0x58, 0xC2, 0x0E, 0x7D, 0x91, 0x3B}};

namespace {

struct STAND_IN {
  EFI_DRIVER_HEALTH_PROTOCOL Health;
  EFI_COMPONENT_NAME2_PROTOCOL Names;
  uint32_t Binding = 0; // the binding protocol's interface: nothing in it is read
  DriverHealthStandIn Options;
  EFI_DRIVER_HEALTH_STATUS Status = EfiDriverHealthStatusHealthy;
  EFI_HANDLE Handle = nullptr;
  int Repairs = 0;
  std::u16string NameText;
};

// One per process at most; a new core gets a new one (the old one's handles died with it).
STAND_IN *mStandIn = nullptr;
// A writable array, because SupportedLanguages takes a non-const pointer; StandInDriverName
// compares against the same text.
char mLanguages[] = "en-US";

EFI_STATUS EFIAPI StandInStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller,
                                EFI_HANDLE Child, EFI_DRIVER_HEALTH_STATUS *Status,
                                EFI_DRIVER_HEALTH_HII_MESSAGE **Messages,
                                EFI_HII_HANDLE *FormHandle) {
  if (mStandIn == nullptr || This != &mStandIn->Health || Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The optional outputs are cleared before the handle checks, so they are null even when the call
  // ends in EFI_UNSUPPORTED.
  if (Messages != nullptr) {
    *Messages = nullptr;
  }
  if (FormHandle != nullptr) {
    *FormHandle = nullptr;
  }
  if (Child != nullptr) {
    return EFI_UNSUPPORTED; // the controller has no children
  }
  // A null controller asks about the driver as a whole, which with one controller is that
  // controller's status.
  if (Controller != nullptr && Controller != mStandIn->Options.Controller) {
    return EFI_UNSUPPORTED;
  }
  *Status = mStandIn->Status;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StandInRepair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller,
                                EFI_HANDLE Child, EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify) {
  if (mStandIn == nullptr || This != &mStandIn->Health) {
    return EFI_INVALID_PARAMETER;
  }
  // Unlike the status call, a repair must name the controller: null never matches, since
  // installation refuses a null one.
  if (Controller != mStandIn->Options.Controller || Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Counted before the outcome is known, so a scripted failure counts as a repair while a rejected
  // call does not.
  mStandIn->Repairs++;
  if (mStandIn->Options.RepairFails) {
    Log("drvhealth", "repair failed");
    return EFI_DEVICE_ERROR;
  }
  if (Notify != nullptr) {
    Notify(1, 1);
  }
  // The file is added only on the step from unhealthy to healthy, so repairing twice does not add
  // it twice.
  if (mStandIn->Status != EfiDriverHealthStatusHealthy && !mStandIn->Options.FilePath.empty()) {
    AddFile(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(mStandIn->Options.FilePath.data()),
            mStandIn->Options.FileBytes);
  }
  mStandIn->Status = EfiDriverHealthStatusHealthy;
  Log("drvhealth", "controller repaired");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StandInDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language,
                                    CHAR16 **Name) {
  if (mStandIn == nullptr || This != &mStandIn->Names || Language == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The match is exact: "en-US" is served, "en" is not.
  if (std::string(reinterpret_cast<char *>(Language)) != mLanguages) {
    return EFI_UNSUPPORTED;
  }
  *Name = reinterpret_cast<CHAR16 *>(mStandIn->NameText.data());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StandInControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE,
                                        CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

} // namespace

EFI_STATUS InstallDriverHealthStandIn(const DriverHealthStandIn &Options,
                                      EFI_HANDLE *DriverHandle) {
  if (Options.Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static STAND_IN Storage;
  // A fresh record resets the repair count and the handle; the null handle makes the install below
  // create a new one.
  Storage = STAND_IN();
  mStandIn = &Storage;
  mStandIn->Options = Options;
  mStandIn->Status = Options.Initial;
  mStandIn->NameText = Options.Name;
  mStandIn->Health = {StandInStatus, StandInRepair};
  mStandIn->Names.GetDriverName = StandInDriverName;
  mStandIn->Names.GetControllerName = StandInControllerName;
  mStandIn->Names.SupportedLanguages = reinterpret_cast<CHAR8 *>(mLanguages);

  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_STATUS Status = Bs->InstallMultipleProtocolInterfaces(
      &mStandIn->Handle, &gEfiDriverHealthProtocolGuid, &mStandIn->Health,
      &gEfiComponentName2ProtocolGuid, &mStandIn->Names, &kDriverHealthBindingGuid,
      &mStandIn->Binding, nullptr);
  if (EFI_ERROR(Status)) {
    Log("drvhealth", "driver not installed: " + StatusText(Status));
    return Status;
  }
  VOID *Interface = nullptr;
  Status = Bs->OpenProtocol(mStandIn->Handle, const_cast<EFI_GUID *>(&kDriverHealthBindingGuid),
                            &Interface, mStandIn->Handle, Options.Controller,
                            EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    Log("drvhealth", "binding not opened: " + StatusText(Status));
    return Status;
  }
  if (DriverHandle != nullptr) {
    *DriverHandle = mStandIn->Handle;
  }
  Log("drvhealth", Options.Initial == EfiDriverHealthStatusRepairRequired
                       ? "driver installed, controller needs a repair"
                       : "driver installed");
  return EFI_SUCCESS;
}

int DriverHealthRepairCount() {
  return mStandIn != nullptr ? mStandIn->Repairs : 0;
}

} // namespace sim
