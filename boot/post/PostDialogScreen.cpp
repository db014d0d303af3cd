// Dialogs over the quiet-boot logo. A console control in graphics mode keeps
// text output off the screen (it is shown again when the console returns to
// text), so a box drawn there would wait on a screen that shows only the
// logo. Firmware without a console control draws text over the picture at
// once; both end up showing the dialog, and the logo is put back afterwards.
#include "boot/post/PostDialogScreen.h"

#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/ConsoleControl.h"

BOOLEAN GfxShowTextScreen(VOID) {
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = gConsoleControl;
  if (Control == nullptr && EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr,
                                                          reinterpret_cast<VOID **>(&Control)))) {
    return FALSE;
  }
  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode = EfiConsoleControlScreenText;
  if (Control == nullptr || EFI_ERROR(Control->GetMode(Control, &Mode, nullptr, nullptr)) ||
      Mode != EfiConsoleControlScreenGraphics) {
    return FALSE;
  }
  Control->SetMode(Control, EfiConsoleControlScreenText);
  BgrtUpdateStatus();
  return TRUE;
}

VOID PostDialogScreenOpen(OUT POST_DIALOG_SCREEN *Screen) {
  Screen->Logo = nullptr;
  Screen->Width = 0;
  Screen->Height = 0;
  if (gLogoShown) {
    // Kept even without a console control: the box's own restore gives back
    // text cells, not the picture under them.
    Screen->Logo = GfxSaveScreen(&Screen->Width, &Screen->Height);
  }
  GfxShowTextScreen();
}

VOID PostDialogScreenClose(IN OUT POST_DIALOG_SCREEN *Screen) {
  if (Screen->Logo != nullptr) {
    GfxRestoreScreen(Screen->Logo, Screen->Width, Screen->Height);
  }
  Screen->Logo = nullptr;
}
