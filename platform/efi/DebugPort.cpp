/*
 * Sends a text to the debug console's port, byte by byte.
 */
#include "platform/efi/DebugPort.h"

#include "platform/Hardware.h"

void DebugPortWrite(const CHAR8 *Text) {
  if (Text == nullptr) {
    return;
  }
  for (; *Text != '\0'; Text++) {
    IoWrite8(ORN_DEBUG_PORT, (UINT8)*Text);
  }
}
