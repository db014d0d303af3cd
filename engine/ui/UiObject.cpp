/** @file
  The root class, the CONTROL base and the hot-key and hot-click classes.
**/
#include "engine/ui/UiObject.h"

#include "engine/setupdata/Tables.h"
#include "engine/ui/TextApp.h"
#include "platform/Memory.h"

// Implements a small class system in which each object starts with a UI_OBJECT whose Methods
// pointer selects a table of functions. Create takes storage, runs the parent's Create and then
// installs the class's own table; Initialise copies a definition record into the object, and
// SetCallback stores whom to notify. Controls hold position, size and colours and report through
// ControlNotify. Hot keys and hot clicks compare an incoming action with their stored definition,
// and a match runs the callback and clears the action, while a mismatch returns EFI_UNSUPPORTED
// and leaves it alone. Slots may be null, so a caller has to know or check that a class fills the
// one it wants.
OBJECT_METHODS gObjectMethods = {
    .Create = ObjectCreate,
    .Destroy = ObjectDestroy,
    .Initialise = OBJECT_SLOT(OBJECT_INITIALISE, ObjectNoop),
    .Draw = ObjectNoop,
    .HandleAction = OBJECT_SLOT(OBJECT_HANDLE_ACTION, ObjectUnsupported),
    .SetCallback = ObjectSetCallback,
    .SetFocus = nullptr,
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// A null *Object asks for a new zeroed root object. Otherwise the storage passed in is kept and
// only its method table is set, which is how derived classes reuse this function on their larger
// blocks.
EFI_STATUS EFIAPI ObjectCreate(IN OUT VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Object == nullptr) {
    *Object = MemAllocZeroed(sizeof(UI_OBJECT));
    if (*Object == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  static_cast<UI_OBJECT *>(*Object)->Methods = &gObjectMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ObjectDestroy(IN VOID *Object, IN BOOLEAN Free) {
  if (Object != nullptr && Free) {
    // This clears only the local parameter; the caller's own pointer keeps the old address and
    // must not be used again.
    FreeAndNull(&Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ObjectSetCallback(IN VOID *Object, IN VOID *Container,
                                    IN OBJECT_CALLBACK Callback, IN VOID *Cookie) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  UI_OBJECT *Self = static_cast<UI_OBJECT *>(Object);
  // One callback is held per object, so a later call replaces the earlier one. Passing a null
  // Callback turns notification off, as both ControlNotify and HotFire test for it.
  Self->Callback = Callback;
  Self->Container = Container;
  Self->Cookie = Cookie;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ObjectNoop(IN VOID *This) {
  (VOID) This;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ObjectUnsupported(IN VOID *This) {
  (VOID) This;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ObjectInheritSetCallback(IN VOID *Object, IN VOID *Container,
                                           IN OBJECT_CALLBACK Callback, IN VOID *Cookie) {
  // Goes through the root table rather than calling ObjectSetCallback directly, so a changed root
  // slot takes effect in the derived classes as well.
  return gObjectMethods.SetCallback(Object, Container, Callback, Cookie);
}

// Shared Create for derived classes. Size must cover the whole derived type, and that type must
// begin with its UI_OBJECT, because the method table is written through a cast to it. Storage
// supplied by the caller is neither zeroed nor checked for size.
EFI_STATUS ObjectDeriveCreate(IN OUT VOID **Object, UINTN Size, const OBJECT_METHODS *Parent,
                              OBJECT_METHODS *Methods) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Allocated = FALSE;
  // The full derived size is allocated before the parent runs. Left to itself, the parent would
  // see a null pointer and allocate only enough for its own type.
  if (*Object == nullptr) {
    *Object = MemAllocZeroed(Size);
    if (*Object == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Allocated = TRUE;
  }
  EFI_STATUS Status = Parent->Create(Object);
  if (EFI_ERROR(Status)) {
    // Only a block allocated here is released; storage that came from the caller stays with the
    // caller.
    if (Allocated) {
      FreeAndNull(Object);
    }
    return Status;
  }
  // This has to follow the parent's Create, which installs its own table and would otherwise
  // overwrite the derived one.
  static_cast<UI_OBJECT *>(*Object)->Methods = Methods;
  return EFI_SUCCESS;
}

/// Destroy of a class that keeps nothing beyond the root object's own.
static EFI_STATUS DeriveDestroy(VOID *Object, BOOLEAN Free) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  // The root's Destroy is told not to free, since the block is released just below; passing Free
  // on would release it twice.
  gObjectMethods.Destroy(Object, FALSE);
  if (Free) {
    FreeAndNull(&Object);
  }
  return EFI_SUCCESS;
}

//
// ---- CONTROL ------------------------------------------------------------------------
//

OBJECT_METHODS gControlMethods = {
    .Create = ControlCreate,
    .Destroy = ControlDestroy,
    .Initialise = ControlInitialise,
    .Draw = ObjectNoop,
    .HandleAction = OBJECT_SLOT(OBJECT_HANDLE_ACTION, ObjectUnsupported),
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, ObjectUnsupported),
    .SetPosition = ControlSetPosition,
    .SetDimensions = ControlSetDimensions,
    .SetAttributes = ControlSetAttributes,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI ControlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(CONTROL), &gObjectMethods, &gControlMethods);
}

EFI_STATUS EFIAPI ControlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  return DeriveDestroy(Control, Free);
}

EFI_STATUS EFIAPI ControlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gObjectMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A record is accepted only with a nonzero opcode and the parsed flag set. Anything else returns
  // EFI_UNSUPPORTED and leaves the control's Info as it was.
  const CONTROL_INFO *Record = static_cast<const CONTROL_INFO *>(Info);
  if (Control == nullptr || Record == nullptr || Record->Opcode == 0 ||
      (Record->Flags & CONTROL_FLAG_PARSED) == 0) {
    return EFI_UNSUPPORTED;
  }
  CopyMem(&static_cast<CONTROL *>(Control)->Info, Record, sizeof(CONTROL_INFO));
  return EFI_SUCCESS;
}

// Control must not be null here or in the two setters that follow, as they write through it
// directly. They only store values; drawing is a separate step.
EFI_STATUS EFIAPI ControlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  Self->Column = Column;
  Self->Row = Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  Self->Width = Width;
  Self->Height = Height;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetAttributes(IN VOID *Control, IN UINT8 Foreground, IN UINT8 Background) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  // Zero means "keep the current colour", so a call with 0x0F and 0 changes the foreground alone.
  // It also means that black, whose value is 0, cannot replace another colour through this
  // function.
  if (Foreground != 0) {
    Self->Foreground = Foreground;
  }
  if (Background != 0) {
    Self->Background = Background;
  }
  return EFI_SUCCESS;
}

UINT8 ControlAttribute(const CONTROL *Control) {
  // The background must already sit in the upper bits, as the EFI_BACKGROUND_ values do: white
  // 0x0F with blue background 0x10 gives 0x1F.
  return (UINT8)(Control->Foreground | Control->Background);
}

// Hands Data to the callback as its third argument, where HotFire passes the stored Cookie. A
// control without a callback counts as success; otherwise the callback's status is returned.
EFI_STATUS ControlNotify(CONTROL *Control, VOID *Data) {
  if (Control->Object.Callback == nullptr) {
    return EFI_SUCCESS;
  }
  return Control->Object.Callback(Control->Object.Container, Control, Data);
}

//
// ---- HOTKEY and HOTCLICK ----------------------------------------------------------------
//

OBJECT_METHODS gHotkeyMethods = {
    .Create = HotkeyCreate,
    .Destroy = HotDestroy,
    .Initialise = HotkeyInitialise,
    .Draw = ObjectNoop,
    .HandleAction = HotkeyHandleAction,
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = nullptr,
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// Differs from the hot-key table only in Create, Initialise and HandleAction. Neither class has a
// position, size or focus to set, so those slots are null.
OBJECT_METHODS gHotclickMethods = {
    .Create = HotclickCreate,
    .Destroy = HotDestroy,
    .Initialise = HotclickInitialise,
    .Draw = ObjectNoop,
    .HandleAction = HotclickHandleAction,
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = nullptr,
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI HotkeyCreate(IN OUT VOID **Object) {
  return ObjectDeriveCreate(Object, sizeof(HOTKEY), &gObjectMethods, &gHotkeyMethods);
}

EFI_STATUS EFIAPI HotclickCreate(IN OUT VOID **Object) {
  return ObjectDeriveCreate(Object, sizeof(HOTCLICK), &gObjectMethods, &gHotclickMethods);
}

EFI_STATUS EFIAPI HotDestroy(IN VOID *Object, IN BOOLEAN Free) {
  return DeriveDestroy(Object, Free);
}

EFI_STATUS EFIAPI HotkeyInitialise(IN VOID *Object, IN VOID *Definition) {
  HOTKEY *Self = static_cast<HOTKEY *>(Object);
  const HOTKEY_DEF *Row = static_cast<const HOTKEY_DEF *>(Definition);
  if (Self == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The fields are copied, so the object does not refer to the definition row afterwards. The
  // callback is not part of the row and has to be set through SetCallback.
  Self->ScanCode = Row->ScanCode;
  Self->UnicodeChar = Row->UnicodeChar;
  Self->ShiftState = Row->ShiftState;
  Self->Flag = Row->Flag;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HotclickInitialise(IN VOID *Object, IN VOID *Definition) {
  HOTCLICK *Self = static_cast<HOTCLICK *>(Object);
  const HOTCLICK_DEF *Row = static_cast<const HOTCLICK_DEF *>(Definition);
  if (Self == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Self->MinColumn = Row->MinColumn;
  Self->MinRow = Row->MinRow;
  Self->MaxColumn = Row->MaxColumn;
  Self->MaxRow = Row->MaxRow;
  Self->Flag = Row->Flag;
  return EFI_SUCCESS;
}

/// A hot key or hot click that matched: its callback runs and the action is used up.
static EFI_STATUS HotFire(UI_OBJECT *Self, ACTION *Action) {
  if (Self->Callback != nullptr) {
    // The callback's status is ignored: a match counts as handled even when the callback fails or
    // none is set. The action is cleared after the callback returns.
    Self->Callback(Self->Container, Self, Self->Cookie);
  }
  ActionClear(Action);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HotkeyHandleAction(IN VOID *Object, IN ACTION *Action) {
  HOTKEY *Self = static_cast<HOTKEY *>(Object);
  KEY_RECORD *Key = ActionKey(Action);
  // Scan code, character and shift state must all agree. KeyMatchShiftState decides the last, so
  // shift states are not simply compared for equality.
  if (Self == nullptr || Key == nullptr || Key->ScanCode != Self->ScanCode ||
      Key->UnicodeChar != Self->UnicodeChar ||
      !KeyMatchShiftState(Key->KeyShiftState, Self->ShiftState)) {
    return EFI_UNSUPPORTED;
  }
  return HotFire(&Self->Object, Action);
}

EFI_STATUS EFIAPI HotclickHandleAction(IN VOID *Object, IN ACTION *Action) {
  HOTCLICK *Self = static_cast<HOTCLICK *>(Object);
  CLICK_RECORD *Click = ActionClick(Action);
  if (Self == nullptr || Click == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Hot spots belong to the application's current page; a modal form keeps
  // its clicks to itself.
  PAGE_INFO *Page =
      gApplication != nullptr ? PageTableGetRecord(gApplication->CurrentPage) : nullptr;
  // With no application or no record for its current page, no hot spot fires.
  if (Page == nullptr || (Page->Flags & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  // The rectangle includes its edges: with MinColumn 10 and MaxColumn 12, columns 10, 11 and 12
  // match. A definition with a minimum above its maximum never matches.
  if (Click->Column < Self->MinColumn || Click->Column > Self->MaxColumn ||
      Click->Row < Self->MinRow || Click->Row > Self->MaxRow) {
    return EFI_UNSUPPORTED;
  }
  return HotFire(&Self->Object, Action);
}
