#include "driver/DriverEntry.h"

#include "boot/BootFlow.h"
#include "boot/PostManager.h"
#include "engine/EngineEntry.h"
#include "engine/SupportLib.h"
#include "frontend/HookTable.h"
#include "platform/UefiLib.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

namespace {

// The engine installs the POST side's interfaces and registers its console
// notifications, but may not reach boot/; like the hook table, the pieces
// are handed over here, where every layer is visible.
const ENGINE_BOOT_SERVICES mBootServices = {PostInitBootRequest, &gPostManager, &gLogoInvalidate,
                                            PostRegisterConsoleNotifies};

} // namespace

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The engine runs hooks through the table from now on.
  HookSetTable(gHookTable);
  EngineSetBootServices(&mBootServices);
#if defined(ORN_EFI)
  // The qemu tests follow the driver on the debug console; the hosted board
  // has its own log.
  DebugPortWrite("orn-setup: driver entry\n");
#endif
  if (gST->ConOut != nullptr) {
    CHAR16 Line[] = u"orn-setup driver started\r\n";
    gST->ConOut->OutputString(gST->ConOut, Line);
  }
  Status = EngineEntry(ImageHandle, SystemTable);
#if defined(ORN_EFI)
  // A driver loaded from a disk rather than a firmware volume finds no setup
  // data; the qemu tests tell that apart from a crash by this line.
  DebugPortWrite(EFI_ERROR(Status) ? "orn-setup: engine not started\n"
                                   : "orn-setup: engine started\n");
#endif
  if (EFI_ERROR(Status)) {
    // A driver whose entry fails is unloaded: the library state goes first.
    SupportLibCleanup();
    PlatformLibDone();
  }
  return Status;
}
