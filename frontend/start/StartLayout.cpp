// FPLayoutOrder: the start page's item order, read with a check and written on save.
#include "frontend/start/StartLayout.h"

#include "engine/SupportLib.h"
#include "platform/Memory.h"

EFI_GUID gOrnStartLayoutVariableGuid = {
    0x4DB88A62, 0x6721, 0x47A0, {0x90, 0x82, 0x28, 0x0B, 0x00, 0x32, 0x35, 0x94}};

UINT16 *gStartLayout = nullptr;
UINT16 gStartItemCount = 0;

namespace {

constexpr UINT32 kLayoutAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

} // namespace

// Data may be unaligned outside data or the array a drag has just built. The size test comes
// first, so the loop reads exactly START_ITEM_COUNT pairs of bytes.
BOOLEAN StartLayoutIsValid(IN CONST VOID *Data, IN UINTN Size) {
  if (Data == nullptr || Size != START_ITEM_COUNT * sizeof(UINT16)) {
    return FALSE;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Seen = 0;
  for (UINTN Place = 0; Place < START_ITEM_COUNT; ++Place) {
    // Joined low byte first, so the bytes 07 00 give row 7.
    UINT16 Row = (UINT16)(Bytes[2 * Place] | (Bytes[2 * Place + 1] << 8));
    if (Row < START_FIRST_ITEM_ROW || Row >= START_FIRST_ITEM_ROW + START_ITEM_COUNT) {
      return FALSE;
    }
    UINT32 Bit = 1u << (Row - START_FIRST_ITEM_ROW);
    // Rows 5 to 9 map to bits 0 to 4. Five places that are all in range and never repeat must name
    // each row once, so Seen needs no final test; 5, 5, 6, 7, 8 fails at the second place.
    if ((Seen & Bit) != 0) {
      return FALSE;
    }
    Seen |= Bit;
  }
  return TRUE;
}

EFI_STATUS StartLayoutLoad(VOID) {
  FreeAndNull(&gStartLayout);
  gStartItemCount = 0;
  auto *Layout = static_cast<UINT16 *>(MemAlloc(START_ITEM_COUNT * sizeof(UINT16)));
  if (Layout == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = 0;
  VOID *Stored = VarReadAlloc(u"FPLayoutOrder", &gOrnStartLayoutVariableGuid, nullptr, &Size);
  // A NULL or wrongly sized value fails here too and selects the template's order 5, 6, 7, 8, 9.
  if (StartLayoutIsValid(Stored, Size)) {
    const auto *Bytes = static_cast<const UINT8 *>(Stored);
    for (UINTN Place = 0; Place < START_ITEM_COUNT; ++Place) {
      Layout[Place] = (UINT16)(Bytes[2 * Place] | (Bytes[2 * Place + 1] << 8));
    }
  } else {
    for (UINT16 Place = 0; Place < START_ITEM_COUNT; ++Place) {
      Layout[Place] = (UINT16)(START_FIRST_ITEM_ROW + Place);
    }
  }
  FreeAndNull(&Stored);
  gStartLayout = Layout;
  gStartItemCount = START_ITEM_COUNT;
  return EFI_SUCCESS;
}

VOID SaveStartPageLayout(VOID) {
  if (gStartLayout == nullptr) {
    return;
  }
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"FPLayoutOrder"), &gOrnStartLayoutVariableGuid,
                          kLayoutAttributes, gStartItemCount * sizeof(UINT16), gStartLayout);
  // With the array gone, a second save writes nothing and OnStartPageTilesDragged ignores drags
  // until StartLayoutLoad runs again.
  FreeAndNull(&gStartLayout);
  gStartItemCount = 0;
}
