/** @file
  One default class of a page's questions loaded into the cache: what the
  reset-button control does with its DefaultId.
**/
#include "engine/ifr/Ifr.h"

#include "engine/expr/Condition.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

/// Room for the widest value a question keeps (an ordered list of 255 containers).
#define DEFAULT_VALUE_ROOM 256

// Walks the page's controls in order and writes their defaults into the variable cache. A default
// expression's value goes in first, whatever DefaultId is; stored entries with a matching id
// follow and overwrite it.
EFI_STATUS PageLoadDefaultsById(UINTN PageIndex, UINT16 DefaultId) {
  PAGE_INFO *Page = PageTableGetRecord(PageIndex);
  if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    const UINT8 *Opcode = (const UINT8 *)(UINTN)Control->Opcode;
    if (Opcode == nullptr) {
      continue;
    }
    UINTN Offset = IfrGetVarOffset(Opcode);
    if ((Control->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) != 0) {
      UINT8 Bytes[DEFAULT_VALUE_ROOM] = {};
      UINTN Width = ControlEvalDefaultExpr(Control, Bytes);
      if (Width != 0 && Width <= sizeof(Bytes)) {
        VarCacheSetValue(Control->VariableIndex, Offset, Width, Bytes);
        // For class 1 the computed value also goes into gStdDefaults, at the same variable and
        // offset.
        if ((DefaultId & 0xFF) == 1 && gStdDefaults != nullptr) {
          VarCacheCopyBytes(VAR_COPY_IN, gStdDefaults, Control->VariableIndex, Offset, Width,
                            Bytes);
        }
      }
    }
    // The standard default's bytes come first, then DefaultCount records of a 2-byte id and
    // DefaultSize value bytes: with DefaultSize 1, records start at 1, 4 and 7.
    UINT8 *Entry = ControlGetStdDefault(Control) + Control->DefaultSize;
    for (UINT8 Index = 0; Index < Control->DefaultCount; Index++) {
      UINT16 Id;
      // Odd value sizes leave ids unaligned, hence the byte copy.
      CopyMem(&Id, Entry, sizeof(Id));
      // Only the low bytes are compared, so 0x0101 matches 0x0001.
      if ((Id & 0xFF) == (DefaultId & 0xFF) && Control->DefaultSize != 0) {
        VarCacheSetValue(Control->VariableIndex, Offset, Control->DefaultSize, Entry + 2);
      }
      Entry += 2 + Control->DefaultSize;
    }
  }
  return EFI_SUCCESS;
}
