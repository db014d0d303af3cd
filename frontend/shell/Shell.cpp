#include "frontend/shell/Shell.h"

#include "engine/EngineEntry.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/ui/BrowserControls.h"
#include "engine/vars/Save.h"
#include "frontend/nodes/StyleTable.h"
#include "frontend/save/ChangeList.h"
#include "frontend/ocprofile/OcProfile.h"
#include "frontend/osk/OskBridge.h"
#include "gui/app/Application.h"
#include "gui/input/PointerFilter.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/FontTable.h"
#include "gui/controls/Control.h"
#include "platform/Hardware.h"
#include "platform/uefi/Protocol/ImagePackageService.h"

EFI_GRAPHICS_OUTPUT_PROTOCOL *gGopProtocol = nullptr;
POINTER_DEVICE_PROTOCOL *gPointerProtocol = nullptr;
BOOLEAN gSetupPagesReady = FALSE;

namespace {

constexpr UINT32 kDesignWidth = 1024;
constexpr UINT32 kDesignHeight = 768;

GUI_SHELL_SERVICES mServices = {};
/// The application polls the pointer through this filter while setup runs.
POINTER_FILTER mPointerFilter = {};

VOID FillFrameBuffer(VOID) {
  CFrameBuffer *Frame = CFrameBuffer::GetInstance();
  Frame->gop = gGopProtocol;
  Frame->screenWidth = gScreenWidth;
  Frame->screenHeight = gScreenHeight;
  ZeroMem(Frame->reserved, sizeof(Frame->reserved));
  for (UINTN Index = 0; Index < sizeof(Frame->tableA) / sizeof(Frame->tableA[0]); ++Index) {
    Frame->tableA[Index] = -1;
    Frame->tableB[Index] = -1;
  }
  FreeAndNull(&Frame->savedScreen);
  Frame->savedWidth = Frame->savedHeight = 0;
}

/// The firmware's pointer device, NULL when a locate fails in any way.
POINTER_DEVICE_PROTOCOL *LocatePointer(VOID) {
  POINTER_DEVICE_PROTOCOL *Device = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Device));
  return EFI_ERROR(Status) ? nullptr : Device;
}

/**
  Takes the pointer device for setup: bounds of the screen, both kinds of
  device, the cursor shown, and the application's filter over it.
**/
VOID ConnectPointer(POINTER_DEVICE_PROTOCOL *Device) {
  gPointerProtocol = Device;
  Device->SetBounds(Device, 0, 0, gScreenWidth, gScreenHeight);
  Device->SetMode(Device, ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE);
  Device->SetCursorVisibility(Device, ORN_POINTER_CURSOR_SHOWN);
  PointerFilterInit(&mPointerFilter, Device, (UINT32)gScreenWidth, (UINT32)gScreenHeight);
  CApplication::GetInstance()->pointerDevice = &mPointerFilter;
}

/// The interface-image package's load (slot 16) or unload (slot 18); results are not looked at.
VOID ImagePackage(BOOLEAN Load) {
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gImagePackageServiceProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Service))) ||
      Service == nullptr) {
    return;
  }
  if (Load) {
    Service->Load(&gVelkImagePackageGuid);
  } else {
    Service->Unload(&gVelkImagePackageGuid);
  }
}

VOID ClearScreenToBlack(VOID) {
  if (gGopProtocol == nullptr || gScreenWidth <= 0 || gScreenHeight <= 0) {
    return;
  }
  UINTN Pixels = (UINTN)gScreenWidth * (UINTN)gScreenHeight;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Black =
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(MemAllocZeroed(Pixels * 4));
  if (Black == nullptr) {
    return;
  }
  gGopProtocol->Blt(gGopProtocol, Black, EfiBltBufferToVideo, 0, 0, 0, 0, (UINTN)gScreenWidth,
                    (UINTN)gScreenHeight, (UINTN)gScreenWidth * 4);
  FreeAndNull(&Black);
}

} // namespace

VOID ShellSetServices(IN const GUI_SHELL_SERVICES *Services OPTIONAL) {
  mServices = Services != nullptr ? *Services : GUI_SHELL_SERVICES{};
}

const GUI_SHELL_SERVICES *ShellServices(VOID) {
  return &mServices;
}

VOID ShellSetDesignScale(IN UINT32 Width, IN UINT32 Height) {
  // Exactly the design size is 1.0 on both axes, not what an earlier entry
  // at another mode left behind.
  if (Width == kDesignWidth && Height == kDesignHeight) {
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    return;
  }
  gScaleX = (float)Width * (1.0f / 1024.0f);
  gScaleY = (float)Height / 768.0f;
}

EFI_STATUS SelectVideoMode1024(VOID) {
  if (gGopProtocol == nullptr || gGopProtocol->Mode == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  for (UINT32 Mode = 0;; ++Mode) {
    UINTN InfoSize = 0;
    FreeAndNull(&Info);
    if (EFI_ERROR(gGopProtocol->QueryMode(gGopProtocol, Mode, &InfoSize, &Info)) ||
        Info == nullptr) {
      break;
    }
    if (Info->HorizontalResolution == kDesignWidth) {
      FreeAndNull(&Info);
      return Mode == gGopProtocol->Mode->Mode ? EFI_SUCCESS
                                              : gGopProtocol->SetMode(gGopProtocol, Mode);
    }
  }
  FreeAndNull(&Info);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GuiSetupMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  gGopProtocol = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&gGopProtocol))) ||
      gGopProtocol == nullptr || gGopProtocol->Mode == nullptr ||
      gGopProtocol->Mode->Info == nullptr) {
    gGopProtocol = nullptr;
    return EFI_NOT_FOUND;
  }
  // Without a pointer setup gives up before it touches the screen mode the caller goes on with.
  POINTER_DEVICE_PROTOCOL *Pointer = LocatePointer();
  if (Pointer == nullptr) {
    gPointerProtocol = nullptr;
    return EFI_NOT_FOUND;
  }
  SelectVideoMode1024();
  gScreenWidth = (INT32)gGopProtocol->Mode->Info->HorizontalResolution;
  gScreenHeight = (INT32)gGopProtocol->Mode->Info->VerticalResolution;
  ShellSetDesignScale((UINT32)gScreenWidth, (UINT32)gScreenHeight);
  FillFrameBuffer();
  ConnectPointer(Pointer);
  ImagePackage(TRUE);
  RunGuiSetup();
  ImagePackage(FALSE);
  return ShellLeave();
}

VOID GuiSetupTeardown(VOID) {
  if (gPointerProtocol != nullptr) {
    gPointerProtocol->Disable(gPointerProtocol);
  }
  CApplication::GetInstance()->pointerDevice = nullptr;
  OskRelease();
  OcProfileRelease();
  FontTableClear();
}

EFI_STATUS ShellLeave(VOID) {
  ClearScreenToBlack();
  GuiSetupTeardown();
  FontPurgeGlyphCaches();
  if (gSetupPagesReady) {
    EngineCleanup(EFI_SUCCESS);
    // The copy is indexed by the variable table the clean-up dropped; the next
    // entry (another SendForm's form sets) takes its own.
    FreeSetupEntryValues();
    gSetupPagesReady = FALSE;
  }
  // A save or loaded defaults ask for the reset through the engine's own flag.
  if (!gResetOnExit && !gSavePending) {
    return EFI_SUCCESS;
  }
  HookRunAll(HOOK_BEFORE_RESET, nullptr);
  // A chipset whose reset register reads its full-reset bit set takes the
  // reset there; any other goes through the runtime service.
  if ((IoRead8(SHELL_RESET_PORT) & SHELL_RESET_PORT_FULL) != 0) {
    IoWrite8(SHELL_RESET_PORT, SHELL_RESET_PORT_COLD_RESET);
  } else {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
  return EFI_SUCCESS;
}
