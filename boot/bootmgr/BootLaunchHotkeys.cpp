/** @file
  The Key#### boot hot keys: each accepted binding names a boot option whose
  Boot#### still has the CRC-32 the binding was made for.
**/
#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "engine/SupportLib.h"

// Turns the Key#### variables into an in-memory list of bindings. BootLoadHotkeys empties the
// list, announces key support in BootOptionSupport, then walks the global variable names;
// TakeKeyName hands the matching ones to BootAddHotkey, which appends a binding if its boot option
// still has the expected CRC. The pointer, count and capacity describe one pool block and have to
// change together. Loading ends by trimming the spare capacity.
#define HOTKEY_GROWTH 10
#define SHIFT_STATE_VALID 0x80000000u
#define KEY_OPTION_SUPPORT_KEY 0x00000001u

BOOT_HOTKEY *gBootHotkeys = nullptr;
UINTN gBootHotkeyCount = 0;
UINTN gBootHotkeyCapacity = 0;

VOID BootClearHotkeys(VOID) {
  FreeAndNull(&gBootHotkeys);
  gBootHotkeyCount = 0;
  gBootHotkeyCapacity = 0;
}

// With 3 bindings in a block for 10, the block is cut to 3 entries. If the reallocation fails, the
// larger block and its capacity stay in use, so the list remains valid. An empty list is freed
// instead of being resized to zero bytes.
VOID BootShrinkHotkeys(VOID) {
  if (gBootHotkeys == nullptr || gBootHotkeyCount == gBootHotkeyCapacity) {
    return;
  }
  if (gBootHotkeyCount == 0) {
    BootClearHotkeys();
    return;
  }
  BOOT_HOTKEY *Shrunk =
      static_cast<BOOT_HOTKEY *>(PoolRealloc(gBootHotkeys, gBootHotkeyCount * sizeof(BOOT_HOTKEY),
                                             gBootHotkeyCount * sizeof(BOOT_HOTKEY)));
  if (Shrunk != nullptr) {
    gBootHotkeys = Shrunk;
    gBootHotkeyCapacity = gBootHotkeyCount;
  }
}

/// The CRC-32 of the whole Boot#### of Number; 0 when it cannot be read.
static UINT32 BootOptionCrc(UINT16 Number) {
  CHAR16 Name[16];
  WideFormat(Name, u"Boot%04X", Number);
  UINTN Size = 0;
  VOID *Data = VarReadAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size);
  if (Data == nullptr) {
    return 0;
  }
  // 0 doubles as the failure value, so BootAddHotkey treats a CRC of 0 as no match.
  UINT32 Crc = 0;
  if (EFI_ERROR(gBS->CalculateCrc32(Data, Size, &Crc))) {
    Crc = 0;
  }
  FreeAndNull(&Data);
  return Crc;
}

// The variable does not say left or right, so Shift, Control, Alt and Logo each set the bits of
// both sides. KeyData 0x300 (Shift and Control) gives 0x80000000 | 0x3 | 0xC = 0x8000000F.
static UINT32 ShiftStateOf(UINT32 KeyData) {
  UINT32 State = SHIFT_STATE_VALID;
  if ((KeyData & KEY_DATA_SHIFT) != 0) {
    State |= 0x3;
  }
  if ((KeyData & KEY_DATA_CONTROL) != 0) {
    State |= 0xC;
  }
  if ((KeyData & KEY_DATA_ALT) != 0) {
    State |= 0x30;
  }
  if ((KeyData & KEY_DATA_LOGO) != 0) {
    State |= 0xC0;
  }
  if ((KeyData & KEY_DATA_MENU) != 0) {
    State |= 0x100;
  }
  if ((KeyData & KEY_DATA_SYSREQ) != 0) {
    State |= 0x200;
  }
  return State;
}

VOID BootAddHotkey(IN CONST CHAR16 *VariableName) {
  if (VariableName == nullptr) {
    return;
  }
  // Room is made before the variable is read, so the append below cannot fail. A full list of 10
  // grows to 20; if that fails, the old list is kept and this binding is dropped.
  if (gBootHotkeys == nullptr || gBootHotkeyCount >= gBootHotkeyCapacity) {
    UINTN NewCapacity = gBootHotkeyCount + HOTKEY_GROWTH;
    BOOT_HOTKEY *Grown = static_cast<BOOT_HOTKEY *>(PoolRealloc(
        gBootHotkeys, gBootHotkeyCount * sizeof(BOOT_HOTKEY), NewCapacity * sizeof(BOOT_HOTKEY)));
    if (Grown == nullptr) {
      return;
    }
    gBootHotkeys = Grown;
    gBootHotkeyCapacity = NewCapacity;
  }
  UINTN Size = 0;
  UINT8 *Data =
      static_cast<UINT8 *>(VarReadAlloc(VariableName, &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Data == nullptr) {
    return;
  }
  // The packed record: the keys follow the option number directly, and
  // they must all lie inside the variable.
  BYTE_READER Reader = ByteReaderInit(Data, Size);
  UINT32 KeyData = ByteReaderU32(&Reader);
  UINT32 Crc = ByteReaderU32(&Reader);
  UINT16 Number = ByteReaderU16(&Reader);
  // The top two bits hold the count, so it is 0 to 3. KeyData 0x40000100 means one key with Shift,
  // and the record then needs 10 + 4 = 14 bytes.
  UINTN KeyCount = KeyData >> KEY_DATA_COUNT_SHIFT;
  BYTE_READER Keys = ByteReaderSub(&Reader, KeyCount * 4);
  UINT32 Actual = ByteReaderOk(&Reader) ? BootOptionCrc(Number) : 0;
  if (Actual == 0 || Actual != Crc) {
    FreeAndNull(&Data);
    return;
  }
  BOOT_HOTKEY *Key = &gBootHotkeys[gBootHotkeyCount++];
  ZeroMem(Key, sizeof(*Key));
  Key->ShiftState = ShiftStateOf(KeyData);
  Key->OptionNumber = Number;
  Key->OptionCrc = Crc;
  for (UINTN I = 0; I < KeyCount; I++) {
    Key->ScanCode |= ByteReaderU16(&Keys);
    Key->UnicodeChar |= ByteReaderU16(&Keys);
  }
  FreeAndNull(&Data);
}

// Returns success even when BootAddHotkey drops the binding, so one stale Key#### is not reported
// to the walk as an error.
static EFI_STATUS TakeKeyName(const CHAR16 *Name, UINTN Length) {
  if (BootIsKeyOptionName(Name, Length)) {
    BootAddHotkey(Name);
  }
  return EFI_SUCCESS;
}

VOID BootLoadHotkeys(VOID) {
  BootClearHotkeys();
  UINT32 Support = 0;
  UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINTN Size = sizeof(Support);
  // The stored attributes are read as well, because SetVariable refuses to change the attributes
  // of an existing variable.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"),
                                 &gEfiGlobalVariableGuid, &Attributes, &Size, &Support)) ||
      Size != sizeof(Support)) {
    Support = 0;
    Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }
  // OR keeps the other support bits already stored.
  Support |= KEY_OPTION_SUPPORT_KEY;
  // Only tells OS loaders that key options exist; the hot keys read below
  // work without it.
  (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"), &gEfiGlobalVariableGuid,
                          Attributes, sizeof(Support), &Support);
  BootWalkGlobalVariableNames(TakeKeyName);
  BootShrinkHotkeys();
}
