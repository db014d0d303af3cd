// Placeholders until the key map, click map and colour set are written: no key
// or click maps to an action yet and no colour is handed out.
#include "engine/ui/KeyMap.h"

UI_KEY EFIAPI KeyToUiKey(IN KEY_RECORD *Key) {
  (VOID) Key;
  return 0;
}

UI_KEY EFIAPI ClickToUiKey(IN CLICK_RECORD *Click OPTIONAL) {
  (VOID) Click;
  return 0;
}

EFI_STATUS EFIAPI UiGetColour(OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *,
                              OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *,
                              OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *, OUT UINT8 *) {
  return EFI_SUCCESS;
}
