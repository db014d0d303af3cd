// The POST screens: the quiet-boot logo with badges, BGRT and the enter-setup
// prompt, the 4K logo, the POST text view, and the logo's video mode.
#include "boot/post/PostScreen.h"

#include "boot/security/Passwords.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/EdidActive.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/OemBadging.h"

EFI_GUID gOrnDefaultLogoFileGuid = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
EFI_GUID gOrnTextLogoFileGuid = {
    0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};
EFI_GUID gVelkUhdLogoFileGuid = {
    0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};
EFI_GUID gOrnBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
const CHAR16 gPostSetupPrompt[] = u"Please press DEL or F2 to enter UEFI BIOS setting";

namespace {

EFI_GUID mEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

#define NO_MODE 255
#define EDID_BLOCK_SIZE 128
#define PROMPT_BOTTOM_OFFSET 60
#define PROMPT_GREY 0x98

/**
  Byte 80 of the engine settings: quiet boot with the logo when it is 2. The
  password layer's copy comes first (it follows the variable cache); the
  variable itself when that layer has none.
**/
BOOLEAN QuietBootRequested(VOID) {
  VOID *Settings = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(PwdReadVariable(&Settings, nullptr, &Size)) || Size < POST_ENGINE_SETTINGS_SIZE) {
    FreeAndNull(&Settings);
    Size = 0;
    Settings = VarReadAlloc(u"ORNHLXSetup", &mEngineSettingsGuid, nullptr, &Size);
  }
  BOOLEAN Quiet = Settings != nullptr && Size >= POST_ENGINE_SETTINGS_SIZE &&
                  static_cast<UINT8 *>(Settings)[POST_QUIET_BOOT_BYTE] == POST_QUIET_BOOT_LOGO;
  FreeAndNull(&Settings);
  return Quiet;
}

BOOLEAN PromptEnabled(VOID) {
  UINTN Size = 0;
  UINT8 *Control = static_cast<UINT8 *>(
      VarReadAlloc(u"SIBoardItemControl", &gOrnBoardItemControlGuid, nullptr, &Size));
  BOOLEAN Enabled =
      Control != nullptr && Size > POST_PROMPT_ENABLE_BYTE && Control[POST_PROMPT_ENABLE_BYTE] != 0;
  FreeAndNull(&Control);
  return Enabled;
}

/// Draws every OEM badge. FirstMayChangeMode: no image was drawn before in this screen.
BOOLEAN DrawBadges(BOOLEAN FirstMayChangeMode) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  BOOLEAN Failed = FALSE;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiOemBadgingProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    return FALSE;
  }
  BOOLEAN MayChangeMode = FirstMayChangeMode;
  for (UINTN I = 0; I < Count; I++) {
    EFI_OEM_BADGING_PROTOCOL *Badging = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiOemBadgingProtocolGuid,
                                      reinterpret_cast<VOID **>(&Badging))) ||
        Badging == nullptr) {
      continue;
    }
    UINT32 Instance = 0;
    for (;;) {
      EFI_BADGING_FORMAT Format = EfiBadgingFormatUnknown;
      UINT8 *Image = nullptr;
      UINTN ImageSize = 0, X = 0, Y = 0;
      EFI_BADGING_DISPLAY_ATTRIBUTE Attribute = EfiBadgingDisplayAttributeCustomized;
      if (EFI_ERROR(Badging->GetImage(Badging, &Instance, &Format, &Image, &ImageSize, &Attribute,
                                      &X, &Y))) {
        break;
      }
      if (gDirtyRectMode == 0) {
        gDirtyRectMode = 1;
      }
      EFI_STATUS Status =
          GfxDrawImage(Image, ImageSize, static_cast<UINTN>(Attribute), static_cast<INTN>(X),
                       static_cast<INTN>(Y), MayChangeMode, nullptr, nullptr);
      FreeAndNull(&Image);
      if (EFI_ERROR(Status)) {
        Failed = TRUE;
      } else {
        MayChangeMode = FALSE;
      }
    }
  }
  FreeAndNull(&Handles);
  return Failed;
}

VOID RememberResolution(VOID) {
  UINTN W = 0, H = 0;
  if (!EFI_ERROR(GfxGetResolution(&W, &H))) {
    gPostScreenWidth = W;
    gPostScreenHeight = H;
  }
}

VOID FillBlack(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  if (Gop->Mode != nullptr && Gop->Mode->Info != nullptr) {
    Gop->Blt(Gop, &Black, EfiBltVideoFill, 0, 0, 0, 0, Gop->Mode->Info->HorizontalResolution,
             Gop->Mode->Info->VerticalResolution, 0);
  }
}

/// The native size from the first detailed timing, when the EDID says it is the native format.
BOOLEAN EdidNativeSize(const UINT8 *Edid, UINTN *Width, UINTN *Height) {
  if ((Edid[0x18] & 0x02) == 0) {
    return FALSE;
  }
  *Width = (static_cast<UINTN>(Edid[0x3A] >> 4) << 8) | Edid[0x38];
  *Height = (static_cast<UINTN>(Edid[0x3D] >> 4) << 8) | Edid[0x3B];
  return *Width != 0 && *Height != 0;
}

/// The display's Graphics Output handle: the first that also has a device path.
EFI_GRAPHICS_OUTPUT_PROTOCOL *FindDisplay(EFI_HANDLE *Display) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Found = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr,
                                        &Count, &Handles))) {
    return nullptr;
  }
  for (UINTN I = 0; I < Count && Found == nullptr; I++) {
    VOID *Path = nullptr;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Path)) &&
        !EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiGraphicsOutputProtocolGuid,
                                       reinterpret_cast<VOID **>(&Gop)))) {
      Found = Gop;
      *Display = Handles[I];
    }
  }
  FreeAndNull(&Handles);
  return Found;
}

} // namespace

EFI_STATUS EFIAPI PostSetQuietBootMode(VOID) {
  EFI_HANDLE Display = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindDisplay(&Display);
  if (Gop == nullptr || Gop->Mode == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN NativeWidth = 0, NativeHeight = 0;
  BOOLEAN Native = FALSE;
  EFI_EDID_ACTIVE_PROTOCOL *Edid = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Display, &gEfiEdidActiveProtocolGuid,
                                     reinterpret_cast<VOID **>(&Edid))) &&
      Edid != nullptr) {
    if (!QuietBootRequested()) {
      FillBlack(Gop);
      return EFI_SUCCESS;
    }
    UINT8 Block[EDID_BLOCK_SIZE] = {};
    if (Edid->Edid != nullptr && Edid->SizeOfEdid >= EDID_BLOCK_SIZE) {
      CopyMem(Block, Edid->Edid, EDID_BLOCK_SIZE);
      Native = EdidNativeSize(Block, &NativeWidth, &NativeHeight);
    }
  }
  UINT32 NativeMode = NO_MODE, AspectMode = NO_MODE, XgaMode = NO_MODE;
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode && Mode < NO_MODE; Mode++) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    UINTN InfoSize = 0;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info)) || Info == nullptr) {
      continue;
    }
    UINTN W = Info->HorizontalResolution, H = Info->VerticalResolution;
    FreeAndNull(&Info);
    if (Native && W == NativeWidth && H == NativeHeight) {
      NativeMode = Mode;
    }
    if (Native && NativeWidth * H == NativeHeight * W) {
      AspectMode = Mode;
    }
    if (W == 1024 && H == 768) {
      XgaMode = Mode;
    }
  }
  UINT32 Chosen = XgaMode;
  if (Native) {
    Chosen = NativeMode != NO_MODE ? NativeMode : AspectMode != NO_MODE ? AspectMode : XgaMode;
  }
  if (Chosen != NO_MODE) {
    Gop->SetMode(Gop, Chosen);
    FillBlack(Gop);
  }
  return EFI_SUCCESS;
}

VOID GfxShowPostScreen(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == nullptr) {
    return;
  }
  if (gPostState <= POST_STATE_SETUP_RUNNING) {
    gPostState = POST_STATE_TEXT_VIEW;
  }
  GfxSetConsoleScreen(FALSE);
  UINTN Columns = 80, Rows = 24;
  if (Out->Mode == nullptr ||
      EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows))) {
    Columns = 80;
    Rows = 24;
  }
  // The quiet-boot logo may have set a video mode of its own behind the
  // console's back: setting the text mode again lays the console out on the
  // screen anew (a firmware console that keeps the old layout draws a line
  // that would end past the screen's edge not at all).
  if ((Columns > gScreenColumns && Rows > gScreenRows) || gQuietBootMode) {
    ScreenSelectTextMode();
  }
  Out->EnableCursor(Out, FALSE);
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Out->ClearScreen(Out);
  if (gPostState > POST_STATE_SETUP_RUNNING) {
    BgrtUpdateStatus();
    return;
  }
  UINTN LogoRows = 0;
  UINTN W = 0, H = 0;
  if (gGop != nullptr && !EFI_ERROR(GfxGetResolution(&W, &H))) {
    INTN Left = (static_cast<INTN>(W) - static_cast<INTN>(gScreenColumns * POST_CELL_WIDTH)) / 2;
    INTN Top = (static_cast<INTN>(H) - static_cast<INTN>(gScreenRows * POST_CELL_HEIGHT)) / 2;
    VOID *Logo = nullptr;
    UINTN Size = 0;
    if (!EFI_ERROR(FvReadRawSectionAnyVolume(&gOrnTextLogoFileGuid, &Logo, &Size))) {
      UINTN LogoWidth = 0, LogoHeight = 0;
      if (!EFI_ERROR(GfxDrawImage(Logo, Size, POST_PLACE_LEFT_TOP, Left, Top, FALSE, &LogoWidth,
                                  &LogoHeight))) {
        LogoRows = (LogoHeight + POST_CELL_HEIGHT - 1) / POST_CELL_HEIGHT;
      }
      FreeAndNull(&Logo);
    }
    BgrtUpdateStatus();
  }
  // The console was cleared before the logo: clearing it again would take
  // the logo with it on a console that draws its text on the graphics screen.
  Out->EnableCursor(Out, FALSE);
  ScreenMoveMessageRows(LogoRows);
  HookShowPostScreen();
}

EFI_STATUS EFIAPI PostDrawLogoScreen(VOID) {
  BOOLEAN Failed = FALSE;
  BOOLEAN Drawn = FALSE;
  gDirtyRect = {0, 0, 0, 0};
  VOID *Logo = nullptr;
  UINTN Size = 0;
  if (!EFI_ERROR(FvReadRawSectionAnyVolume(&gOrnDefaultLogoFileGuid, &Logo, &Size))) {
    UINTN Placement = POST_PLACE_CENTER;
    gQuietBootMode = QuietBootRequested();
    if (gQuietBootMode) {
      PostSetQuietBootMode();
      Placement = POST_PLACE_CENTER_TOP;
    }
    gDirtyRectMode = 1;
    if (EFI_ERROR(GfxDrawImage(Logo, Size, Placement, 0, 0, TRUE, nullptr, nullptr))) {
      Failed = TRUE;
    } else {
      Drawn = TRUE;
    }
    // The override keeps drawing from the file itself.
    if (!gPostScreenFlags.LogoPlacementOverride) {
      FreeAndNull(&Logo);
    }
  }
  if (DrawBadges(!Drawn)) {
    Failed = TRUE;
  }
  gDirtyRectMode = 0;
  if (!Failed) {
    UINTN X = 0, Y = 0, Width = 0, Height = 0;
    GfxUnionDirtyRect(&X, &Y, &Width, &Height, FALSE);
    VOID *Capture = GfxCaptureBmp();
    // The table says the logo is on the screen: it was drawn just now.
    // Dismissing it (Tab, the text view, a dialog) clears the flag again.
    if (Capture == nullptr || !gQuietBootMode || EFI_ERROR(BgrtInstall(Capture, X, Y, TRUE))) {
      FreeAndNull(&Capture);
    }
    UINTN W = 0, H = 0;
    if (!EFI_ERROR(GfxGetResolution(&W, &H)) && W < UHD_WIDTH && H < UHD_HEIGHT &&
        PromptEnabled()) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL Grey = {PROMPT_GREY, PROMPT_GREY, PROMPT_GREY, 0};
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
      PostMgrPrintGraphicText(const_cast<CHAR16 *>(gPostSetupPrompt), 0, PROMPT_BOTTOM_OFFSET,
                              POST_PLACE_CENTER_BOTTOM, Grey, Black);
    }
  }
  RememberResolution();
  return EFI_SUCCESS;
}

VOID PostDrawUhdImage(POST_UHD_IMAGE_CHECK Check) {
  UINTN W = 0, H = 0;
  if (EFI_ERROR(GfxGetResolution(&W, &H)) || (W < UHD_WIDTH && H < UHD_HEIGHT)) {
    return;
  }
  VOID *Image = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(FvReadRawSectionAnyVolume(&gVelkUhdLogoFileGuid, &Image, &Size))) {
    return;
  }
  if (Check != nullptr && !Check(static_cast<UINT8 *>(Image), Size)) {
    FreeAndNull(&Image);
    return;
  }
  gDirtyRectMode = 1;
  GfxDrawImage(Image, Size, POST_PLACE_CENTER_BOTTOM, 0, 0, TRUE, nullptr, nullptr);
  gDirtyRectMode = 0;
  if (!gPostScreenFlags.LogoPlacementOverride) {
    FreeAndNull(&Image);
  }
}

EFI_STATUS EFIAPI PostDrawUhdLogo(VOID) {
  // The large logo is drawn as it is: quiet boot's scaling is for the normal one.
  PostDrawUhdImage([](UINT8 *, UINTN) -> BOOLEAN {
    gQuietBootMode = FALSE;
    return TRUE;
  });
  return EFI_SUCCESS;
}
