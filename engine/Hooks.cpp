/*
 * Looks up a hook ID's row in a zero-terminated table of 64-bit words and calls the routines
 * listed there in turn. The runners share one path: HookFind turns the ID into a first and last
 * index, 0 selects the fallback, and otherwise HookAt casts each word in that range to a routine
 * pointer. They differ in the arguments they pass and in how they combine results.
 */
#include "engine/Hooks.h"

#include "engine/ui/KeyMap.h"
#include "platform/Memory.h"

// The table is fixed at build time; only where it lies is learnt at entry,
// because it names routines of layers above the engine.
static const UINT64 *mHookTable = nullptr;

// Keeps the pointer, not a copy, so the table must stay valid while hooks run. Changing it while a
// runner loops would apply the old table's indexes to the new one.
VOID HookSetTable(IN const UINT64 *Table) {
  mHookTable = Table;
}

const UINT64 *HookGetTable(VOID) {
  return mHookTable;
}

EFI_STATUS EFIAPI HookEmptyMethod(VOID) {
  return EFI_SUCCESS;
}

UINTN EFIAPI HookFind(IN UINT32 HookId, OUT UINTN *FirstIndex OPTIONAL,
                      OUT UINTN *LastIndex OPTIONAL) {
  UINTN First = 0;
  UINTN Last = 0;
  const UINT64 *Table = mHookTable;
  if (Table != nullptr) {
    for (UINTN Index = 0; Table[Index] != 0; Index++) {
      if (Table[Index] != HookId) {
        continue;
      }
      // The hook point word is never an implementation, so the row's end is
      // searched for from the first implementation on.
      First = Index + 2;
      Last = First;
      // A 0 in the hook point's place ends the table, so the word after it must not be read.
      if (Table[Index + 1] != 0) {
        while (Table[Last] != 0 && !HOOK_IS_ID_WORD(Table[Last])) {
          Last++;
        }
      }
      // With an ID at word 0 and implementations at words 2 and 3, Last stops at 4 and steps back
      // to 3. Without implementations it becomes 1, below First, and the runners' loops do
      // nothing.
      Last--;
      break;
    }
  }
  if (FirstIndex != nullptr) {
    *FirstIndex = First;
  }
  if (LastIndex != nullptr) {
    *LastIndex = Last;
  }
  return First;
}

/// The implementation at Index, as the runner's shape.
template <typename ROUTINE> static ROUTINE HookAt(UINTN Index) {
  // Needs a non-zero HookFind first, which proves the table is set. The cast checks nothing, so
  // ROUTINE must match the row's shape.
  return reinterpret_cast<ROUTINE>(mHookTable[Index]);
}

VOID EFIAPI HookRunAll(IN UINT32 HookId, IN HOOK_ROUTINE Default OPTIONAL) {
  UINTN First;
  UINTN Last;
  // A row without implementations also returns non-zero, so it silences the default too.
  if (HookFind(HookId, &First, &Last) == 0) {
    if (Default != nullptr) {
      Default();
    }
    return;
  }
  for (UINTN Index = First; Index <= Last; Index++) {
    HookAt<HOOK_ROUTINE>(Index)();
  }
}

EFI_STATUS EFIAPI HookRunAllWithObject(IN UINT32 HookId, IN HOOK_OBJECT_ROUTINE Default OPTIONAL,
                                       IN VOID *Object) {
  UINTN First;
  UINTN Last;
  if (HookFind(HookId, &First, &Last) == 0) {
    return Default != nullptr ? Default(Object) : EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = First; Index <= Last; Index++) {
    // A failure neither stops the loop nor survives it: EFI_NOT_FOUND followed by EFI_SUCCESS
    // returns EFI_SUCCESS.
    Status = HookAt<HOOK_OBJECT_ROUTINE>(Index)(Object);
  }
  return Status;
}

VOID EFIAPI HookRunAllWithArgs(IN UINT32 HookId, IN HOOK_ARGS_ROUTINE Default OPTIONAL,
                               IN VOID *First, IN VOID *Second) {
  UINTN FirstIndex;
  UINTN LastIndex;
  if (HookFind(HookId, &FirstIndex, &LastIndex) == 0) {
    if (Default != nullptr) {
      Default(First, Second);
    }
    return;
  }
  for (UINTN Index = FirstIndex; Index <= LastIndex; Index++) {
    HookAt<HOOK_ARGS_ROUTINE>(Index)(First, Second);
  }
}

UINT8 EFIAPI HookRunAllOrLowBytes(IN UINT32 HookId, IN HOOK_ROUTINE Default OPTIONAL) {
  UINTN First;
  UINTN Last;
  if (HookFind(HookId, &First, &Last) == 0) {
    return Default != nullptr ? (UINT8)Default() : 0;
  }
  UINT8 Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    // Results 0 and 1 give 1 in either order. The cast drops a status's error bit but keeps its
    // code, so EFI_NOT_FOUND adds 0x0E.
    Result |= (UINT8)HookAt<HOOK_ROUTINE>(Index)();
  }
  return Result;
}

UI_KEY EFIAPI HookMapKey(IN KEY_RECORD *Key) {
  if (Key == nullptr) {
    return 0;
  }
  // Saved once, so an implementation that rewrites its record cannot change
  // what the next one sees.
  KEY_RECORD Saved;
  CopyMem(&Saved, Key, sizeof(Saved));
  KEY_RECORD Copy;
  CopyMem(&Copy, &Saved, sizeof(Copy));
  UINTN First;
  UINTN Last;
  if (HookFind(HOOK_MAP_KEY, &First, &Last) == 0) {
    return KeyToUiKey(&Copy);
  }
  UI_KEY Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    CopyMem(&Copy, &Saved, sizeof(Copy));
    Result = HookAt<HOOK_MAP_KEY_ROUTINE>(Index)(&Copy);
  }
  return Result;
}

UI_KEY EFIAPI HookMapClick(IN CLICK_RECORD *Click OPTIONAL) {
  UINTN First;
  UINTN Last;
  if (HookFind(HOOK_MAP_CLICK, &First, &Last) == 0) {
    return ClickToUiKey(Click);
  }
  UI_KEY Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    // Unlike key records, the click is not copied, so a change made by one implementation reaches
    // the next.
    Result = HookAt<HOOK_MAP_CLICK_ROUTINE>(Index)(Click);
  }
  return Result;
}

EFI_STATUS EFIAPI HookGetColors(OUT UINT8 *Colour1, OUT UINT8 *Colour2, OUT UINT8 *Colour3,
                                OUT UINT8 *Colour4, OUT UINT8 *Colour5, OUT UINT8 *Colour6,
                                OUT UINT8 *Colour7, OUT UINT8 *Colour8, OUT UINT8 *Colour9,
                                OUT UINT8 *Colour10, OUT UINT8 *Colour11, OUT UINT8 *Colour12,
                                OUT UINT8 *Colour13, OUT UINT8 *Colour14, OUT UINT8 *Colour15) {
#define HOOK_COLOUR_ARGS                                                                           \
  Colour1, Colour2, Colour3, Colour4, Colour5, Colour6, Colour7, Colour8, Colour9, Colour10,       \
      Colour11, Colour12, Colour13, Colour14, Colour15
  UINTN First;
  UINTN Last;
  if (HookFind(HOOK_GET_COLORS, &First, &Last) == 0) {
    return UiGetColour(HOOK_COLOUR_ARGS);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = First; Index <= Last; Index++) {
    // All implementations share the outputs, so the later one in the row wins where two set the
    // same colour.
    Status = HookAt<HOOK_GET_COLORS_ROUTINE>(Index)(HOOK_COLOUR_ARGS);
  }
#undef HOOK_COLOUR_ARGS
  return Status;
}
