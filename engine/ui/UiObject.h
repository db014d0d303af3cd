/** @file
  The engine's UI objects: records whose first field points to their class's
  table of operations (OBJECT_METHODS), in one fixed slot order. A derived
  class is a larger record whose table reuses its parent's functions or
  replaces them; a class calls a parent operation through the parent's table,
  never directly, because the tables are writable and a slot may be replaced
  at run time.

  Also here: the input side (ACTION_SOURCE: a 100 ms tick counter and the
  keyboard turned into ACTION records), the CONTROL base class every popup and
  control builds on, the CONTROL_EVENT record a control reports through, and
  the two small input classes HOTKEY and HOTCLICK.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/ui/KeyMap.h"
#include "engine/ui/KeyRecord.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

typedef struct ACTION_SOURCE ACTION_SOURCE;
/// An action is the source itself: handle-action slots read its kind and payload.
typedef ACTION_SOURCE ACTION;

/// Told about an object's events: (container, object, data); data is the
/// cookie given at registration (for controls a CONTROL_EVENT).
typedef EFI_STATUS(EFIAPI *OBJECT_CALLBACK)(IN VOID *Container, IN VOID *Object, IN VOID *Data);

typedef EFI_STATUS(EFIAPI *OBJECT_CREATE)(IN OUT VOID **Object);
typedef EFI_STATUS(EFIAPI *OBJECT_DESTROY)(IN VOID *Object, IN BOOLEAN Free);
typedef EFI_STATUS(EFIAPI *OBJECT_INITIALISE)(IN VOID *Object, IN VOID *Data);
typedef EFI_STATUS(EFIAPI *OBJECT_DRAW)(IN VOID *Object);
typedef EFI_STATUS(EFIAPI *OBJECT_HANDLE_ACTION)(IN VOID *Object, IN ACTION *Action);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_CALLBACK)(IN VOID *Object, IN VOID *Container,
                                                IN OBJECT_CALLBACK Callback, IN VOID *Cookie);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_FOCUS)(IN VOID *Object, IN BOOLEAN On);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_POSITION)(IN VOID *Object, IN UINT16 Column, IN UINT16 Row);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_DIMENSIONS)(IN VOID *Object, IN UINT16 Width,
                                                  IN UINT16 Height);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_ATTRIBUTES)(IN VOID *Object, IN UINT8 Foreground,
                                                  IN UINT8 Background);
typedef EFI_STATUS(EFIAPI *OBJECT_GET_HEIGHT)(IN VOID *Object, IN VOID *Frame OPTIONAL,
                                              OUT UINT16 *Rows);
/// Slots 11 and 12: one pointer-sized argument whose meaning is the class's.
typedef EFI_STATUS(EFIAPI *OBJECT_EXTRA)(IN VOID *Object, IN UINTN Argument);

/// A class's table of operations, in the slot order every class shares.
typedef struct {
  OBJECT_CREATE Create;                // 0
  OBJECT_DESTROY Destroy;              // 1
  OBJECT_INITIALISE Initialise;        // 2
  OBJECT_DRAW Draw;                    // 3
  OBJECT_HANDLE_ACTION HandleAction;   // 4
  OBJECT_SET_CALLBACK SetCallback;     // 5
  OBJECT_SET_FOCUS SetFocus;           // 6: controls only
  OBJECT_SET_POSITION SetPosition;     // 7: controls only
  OBJECT_SET_DIMENSIONS SetDimensions; // 8: controls only
  OBJECT_SET_ATTRIBUTES SetAttributes; // 9: controls only; 0 keeps a value
  OBJECT_GET_HEIGHT GetHeight;         // 10: controls only
  OBJECT_EXTRA Extra1;                 // 11: class extras
  OBJECT_EXTRA Extra2;                 // 12
} OBJECT_METHODS;

/// The root of every class but ACTION_SOURCE.
typedef struct {
  OBJECT_METHODS *Methods;
  OBJECT_CALLBACK Callback; ///< NULL when none
  VOID *Container;          ///< first argument of the callback
  VOID *Cookie;             ///< third argument of the callback
} UI_OBJECT;

/**
  Puts ObjectNoop or ObjectUnsupported (or another routine that reads fewer
  arguments than the slot passes) into a slot of another shape. Under the x64
  calling convention the caller owns the argument registers and stack, so a
  routine that reads fewer arguments is safe to call through a wider slot.
**/
#define OBJECT_SLOT(SlotType, Routine)                                                             \
  reinterpret_cast<SlotType>(reinterpret_cast<OBJECT_ANY_ROUTINE>(&(Routine)))

/// The generic routine type a slot routine passes through on its way into a
/// slot of another shape.
typedef void (*OBJECT_ANY_ROUTINE)(void);

/// The root class's table.
extern OBJECT_METHODS gObjectMethods;

/**
  Allocates the instance when *Object is NULL (zero-filled, sizeof(UI_OBJECT))
  and installs gObjectMethods in it.

  @retval EFI_SUCCESS            *Object holds the table.
  @retval EFI_INVALID_PARAMETER  Object is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Object stays NULL.
**/
EFI_STATUS EFIAPI ObjectCreate(IN OUT VOID **Object);

/// Frees the instance when Free is TRUE. EFI_SUCCESS.
EFI_STATUS EFIAPI ObjectDestroy(IN VOID *Object, IN BOOLEAN Free);

/// Stores callback, container and cookie. EFI_SUCCESS (also for NULL Object).
EFI_STATUS EFIAPI ObjectSetCallback(IN VOID *Object, IN VOID *Container,
                                    IN OBJECT_CALLBACK Callback, IN VOID *Cookie);

/**
  The operation that does nothing: initialise and draw of the root class, the
  empty slots of classes, the rows of the spare object hooks.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI ObjectNoop(IN VOID *This);

/**
  Fills the handle-action, set-focus and get-height slots a class does not offer.

  @retval EFI_UNSUPPORTED  Always.
**/
EFI_STATUS EFIAPI ObjectUnsupported(IN VOID *This);

/// Set callback through gObjectMethods.
EFI_STATUS EFIAPI ObjectInheritSetCallback(IN VOID *Object, IN VOID *Container,
                                           IN OBJECT_CALLBACK Callback, IN VOID *Cookie);

/**
  The first steps of every derived create: allocates Size zero-filled bytes
  when *Object is NULL, runs the parent's create through Parent and installs
  Methods. A parent failure frees what this call allocated.

  @retval EFI_SUCCESS            *Object holds Methods.
  @retval EFI_INVALID_PARAMETER  Object is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Object stays NULL.
  @return The parent's failure.
**/
EFI_STATUS ObjectDeriveCreate(IN OUT VOID **Object, UINTN Size, const OBJECT_METHODS *Parent,
                              OBJECT_METHODS *Methods);

//
// ---- actions ------------------------------------------------------------------------
//

#define ACTION_NONE 0
#define ACTION_KEY 1
#define ACTION_TICK 2
#define ACTION_CLICK 3

/// Period of the action source's tick, in 100 ns units (100 ms).
#define ACTION_TICK_PERIOD 1000000

/// The table of an action source: four slots.
typedef struct {
  EFI_STATUS(EFIAPI *Create)(IN OUT ACTION_SOURCE **Source);
  EFI_STATUS(EFIAPI *Destroy)(IN ACTION_SOURCE *Source, IN BOOLEAN Free);
  EFI_STATUS(EFIAPI *GetAction)(IN ACTION_SOURCE *Source);
  EFI_STATUS(EFIAPI *Clear)(IN ACTION_SOURCE *Source);
} ACTION_SOURCE_METHODS;

/// The payload of a tick action.
typedef struct {
  UINT32 Ticks;
} TICK_RECORD;

struct ACTION_SOURCE {
  ACTION_SOURCE_METHODS *Methods;
  UINT32 Kind; ///< ACTION_NONE, _KEY, _TICK or _CLICK
  union {
    KEY_RECORD Key;     ///< ACTION_KEY
    TICK_RECORD Tick;   ///< ACTION_TICK
    CLICK_RECORD Click; ///< ACTION_CLICK
    UINT8 Bytes[20];
  } Payload;
  volatile UINT32 TickCount; ///< ticks since the last tick action; the timer only adds
  EFI_EVENT Timer;
};

static_assert(sizeof(ACTION_SOURCE) == 48, "an action source is 48 bytes");

extern ACTION_SOURCE_METHODS gActionSourceMethods;

/**
  Allocates 48 zero-filled bytes when *Source is NULL, installs the table and
  starts the 100 ms periodic tick (a failure to start it is not reported).

  @retval EFI_SUCCESS            *Source is ready.
  @retval EFI_INVALID_PARAMETER  Source is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Source stays NULL.
**/
EFI_STATUS EFIAPI ActionSourceCreate(IN OUT ACTION_SOURCE **Source);

/// Closes the tick timer and frees the source when Free is TRUE. EFI_SUCCESS.
EFI_STATUS EFIAPI ActionSourceDestroy(IN ACTION_SOURCE *Source, IN BOOLEAN Free);

/**
  Fills the pending action: one already pending stays; else the ticks counted
  since the last tick action; else one key, waiting at most 50 ms. Keys typed
  ahead of it are thrown away.

  @retval EFI_SUCCESS      An action is pending.
  @retval EFI_UNSUPPORTED  None: no key came (or only a modifier change), or
                           the keyboard could not be read.
**/
EFI_STATUS EFIAPI ActionSourceGetAction(IN ACTION_SOURCE *Source);

/// Kind and payload become 0; the tick counter is kept. EFI_SUCCESS.
EFI_STATUS EFIAPI ActionSourceClear(IN ACTION_SOURCE *Source);

/**
  The action source's key read, DlgReadKey: a key already there at once,
  else at most 50 ms of waiting for one; the keys typed ahead of it are read
  and thrown away.

  @retval EFI_SUCCESS            *Key is a real key.
  @retval EFI_NOT_READY          No key in time, or a modifier change only.
  @retval EFI_INVALID_PARAMETER  Key is NULL.
  @return The key-code protocol's lookup, the timer's or the wait's failure.
**/
EFI_STATUS ActionReadKey(OUT KEY_RECORD *Key);

/// The key record of a key action; NULL for another kind or a NULL action.
KEY_RECORD *ActionKey(IN ACTION *Action);
/// The click record of a click action; NULL otherwise.
CLICK_RECORD *ActionClick(IN ACTION *Action);
/// Clears the action through its source's table; nothing for NULL.
VOID ActionClear(IN ACTION *Action);

//
// ---- controls -----------------------------------------------------------------------
//

/// The base of every popup and control class.
typedef struct {
  UI_OBJECT Object;
  CONTROL_INFO Info; ///< copy of the head of the control's CONTROL_INFO
  UINT16 Column;
  UINT16 Row;
  UINT16 Width;
  UINT16 Height;
  UINT8 Foreground; ///< drawn attribute = Foreground | Background
  UINT8 Background; ///< bits 4-6
  UINT8 Focus;      ///< TRUE while focused
  UINT8 State;      ///< class-specific (editing, changed, drop-down open)
  UINT32 ClassData; ///< for a control placed in a frame: the frame's kind
} CONTROL;

static_assert(sizeof(CONTROL_INFO) == 64, "a control copies a 64-byte head");

extern OBJECT_METHODS gControlMethods;

/// The CONTROL create: parent UI_OBJECT.
EFI_STATUS EFIAPI ControlCreate(IN OUT VOID **Control);
/// UI_OBJECT destroy; frees when asked; nothing for NULL.
EFI_STATUS EFIAPI ControlDestroy(IN VOID *Control, IN BOOLEAN Free);
/**
  UI_OBJECT initialise, then copies the record's 64-byte head.

  @retval EFI_SUCCESS      Copied.
  @retval EFI_UNSUPPORTED  No record, no opcode pointer or flag bit 0 clear; the
                           control keeps its contents.
**/
EFI_STATUS EFIAPI ControlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI ControlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row);
EFI_STATUS EFIAPI ControlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
/// Stores each value that is not 0.
EFI_STATUS EFIAPI ControlSetAttributes(IN VOID *Control, IN UINT8 Foreground, IN UINT8 Background);

/// The drawing attribute of a control.
UINT8 ControlAttribute(const CONTROL *Control);

/// Calls the control's callback with (container, control, cookie) when one is set.
EFI_STATUS ControlNotify(CONTROL *Control, VOID *Data);

/// Event kinds of CONTROL_EVENT.
#define CONTROL_EVENT_GO_TO_PAGE 1
#define CONTROL_EVENT_VALUE_CHANGED 2
#define CONTROL_EVENT_BUTTON 3
#define CONTROL_EVENT_PASSWORD 7
#define CONTROL_EVENT_TAB 8

/// What a control reports to whoever registered for it.
typedef struct {
  UINT32 Kind;
  UINT32 Size; ///< 12 (kinds 1, 8), 16 (3), 32 (2), 40 (7)
  union {
    UINT64 Button;    ///< kind 3
    UINT16 PageIndex; ///< kinds 1, 8
    struct {
      UINT32 VariableIndex;
      UINT32 ValueOffset;
      UINT32 ValueSize;
      VOID *Value; ///< new value bytes, or the entered password (kind 7)
    } Value;       ///< kinds 2, 7
  } Data;
} CONTROL_EVENT;

static_assert(__builtin_offsetof(CONTROL_EVENT, Data.Value.Value) == 24,
              "the value pointer follows three u32 after alignment");

//
// ---- hot keys and hot clicks --------------------------------------------------------
//

/// A row that defines a hot key.
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  OBJECT_CALLBACK Handler;
  UINT32 Flag;
} HOTKEY_DEF;

static_assert(sizeof(HOTKEY_DEF) == 24, "a hot-key row is 24 bytes");

/// A row that defines a hot click rectangle (bounds included).
typedef struct {
  UINT32 MinColumn;
  UINT32 MinRow;
  UINT32 MaxColumn;
  UINT32 MaxRow;
  OBJECT_CALLBACK Handler;
  UINT32 Flag;
} HOTCLICK_DEF;

static_assert(sizeof(HOTCLICK_DEF) == 32, "a hot-click row is 32 bytes");

typedef struct {
  UI_OBJECT Object;
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  UINT32 Flag;
} HOTKEY;

typedef struct {
  UI_OBJECT Object;
  UINT32 MinColumn;
  UINT32 MinRow;
  UINT32 MaxColumn;
  UINT32 MaxRow;
  UINT32 Flag;
} HOTCLICK;

extern OBJECT_METHODS gHotkeyMethods;
extern OBJECT_METHODS gHotclickMethods;

EFI_STATUS EFIAPI HotkeyCreate(IN OUT VOID **Object);
EFI_STATUS EFIAPI HotclickCreate(IN OUT VOID **Object);
EFI_STATUS EFIAPI HotDestroy(IN VOID *Object, IN BOOLEAN Free);
/// Copies scan code, character, shift state and flag of a HOTKEY_DEF.
EFI_STATUS EFIAPI HotkeyInitialise(IN VOID *Object, IN VOID *Definition);
/// Copies the four bounds and the flag of a HOTCLICK_DEF.
EFI_STATUS EFIAPI HotclickInitialise(IN VOID *Object, IN VOID *Definition);
/**
  A key action equal to the hot key (scan code, character, KeyMatchShiftState)
  calls the callback, is cleared and taken.

  @retval EFI_SUCCESS      Taken.
  @retval EFI_UNSUPPORTED  Not the hot key.
**/
EFI_STATUS EFIAPI HotkeyHandleAction(IN VOID *Object, IN ACTION *Action);
/**
  A click action inside the bounds, while the current page is not modal,
  calls the callback, is cleared and taken.

  @retval EFI_SUCCESS      Taken.
  @retval EFI_UNSUPPORTED  Not a click inside, or a modal page is current.
**/
EFI_STATUS EFIAPI HotclickHandleAction(IN VOID *Object, IN ACTION *Action);

/// Calls a slot of an object's table with the object first.
#define OBJECT_CALL(Object, Slot, ...)                                                             \
  ((reinterpret_cast<UI_OBJECT *>(Object))->Methods->Slot((Object)__VA_OPT__(, ) __VA_ARGS__))
