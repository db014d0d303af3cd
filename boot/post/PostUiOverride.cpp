/*
 * Finds another driver's graphical POST interface and passes engine state to it. A successful
 * lookup is cached in gPostUiOverride, while the data and image calls are repeated each time an
 * interface is at hand. State such as gLogoShown goes over as the address of a global, so the
 * other driver works on the live value.
 */
#include "boot/post/PostUiOverride.h"

#include "boot/post/PostManager.h"
#include "engine/HiiHelpers.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextScreen.h"
#include "platform/UefiLib.h"

ORN_POST_UI_OVERRIDE_PROTOCOL *gPostUiOverride = nullptr;
BOOLEAN gLogoShown = FALSE;
POST_SCREEN_FLAGS gPostScreenFlags = {0, 0, 0, 0, 0, 0};
VOID *gBgrtTable = nullptr;
UINTN gBgrtTableKey = 0;

EFI_STATUS PostUiOverrideLocate(VOID) {
  if (gPostUiOverride == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->LocateProtocol(&gOrnPostUiOverrideProtocolGuid, nullptr, &Interface);
    if (EFI_ERROR(Status) || Interface == nullptr) {
      gPostUiOverride = nullptr;
      // A lookup that succeeds but yields no interface becomes EFI_NOT_FOUND, so success is not
      // reported while the pointer is null.
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    gPostUiOverride = static_cast<ORN_POST_UI_OVERRIDE_PROTOCOL *>(Interface);
  }
  ORN_POST_UI_OVERRIDE_PROTOCOL *Ui = gPostUiOverride;
  Ui->SetEngineData(POST_UI_DATA_HII_HANDLE, TRUE, gEngineHiiHandle, nullptr);
  Ui->SetEngineData(POST_UI_DATA_LANGUAGES, TRUE, gLanguageTable, &gLanguageCount);
  Ui->SetEngineData(POST_UI_DATA_GOP, TRUE, &gGop, nullptr);
  Ui->SetEngineData(POST_UI_DATA_POST_STATE, TRUE, nullptr, &gPostState);
  Ui->SetEngineData(POST_UI_DATA_LOGO_SHOWN, TRUE, nullptr, &gLogoShown);
  Ui->SetEngineData(POST_UI_DATA_SCREEN_FLAGS, TRUE, nullptr, &gPostScreenFlags);
  Ui->SetEngineData(POST_UI_DATA_BOOT_DISABLED_MARKER, TRUE, nullptr, &gBootDisabledMarker);
  Ui->SetEngineData(POST_UI_DATA_DRIVER_DISABLED_MARKER, TRUE, nullptr, &gDriverDisabledMarker);
  Ui->SetEngineData(POST_UI_DATA_BGRT_TABLE, TRUE, nullptr, &gBgrtTable);
  // Only this answer becomes the return value; the results of the calls above are not looked at.
  EFI_STATUS Status = Ui->SetEngineData(POST_UI_DATA_BGRT_KEY, TRUE, nullptr, &gBgrtTableKey);
  Ui->SetImage(gImageHandle, gST);
  return Status;
}
