/** @file
  The two base classes of every control and container: CPanel, a widget that
  owns an outer element and an inset content element, paints a frame and
  can drag or fling its outer element; and CControl, which binds a widget to
  a setting: state, hover and focus with per-state colours and images, a
  value with its kind, a descriptor, a callback with its context and the
  property list of the page's style tables.
**/
#pragma once

#include "gui/core/Animation.h"
#include "engine/ui/KeyMap.h"
#include "platform/uefi/Protocol/KeyCode.h"
#include "gui/core/Widget.h"
#include "gui/input/DragTracker.h"
#include "platform/uefi/UefiBaseType.h"

class CElement;
class CLayout;
class CPanel;

/// The framework's image package: the controls' state, icon and sprite images.
extern const EFI_GUID gVelkImagePackageGuid;

/**
  One property of a control's list: the value bytes (Length of them) follow
  the record in the same allocation.
**/
struct PROPERTY_RECORD {
  UINT32 Id;
  UINT16 Length;
  PROPERTY_RECORD *Next;
};

/// The value bytes of Record.
inline const UINT8 *PropertyValue(const PROPERTY_RECORD *Record) {
  return reinterpret_cast<const UINT8 *>(Record + 1);
}

/// The value as a little-endian integer of at most 4 bytes (shorter values zero-extended).
UINT32 PropertyU32(const PROPERTY_RECORD *Record);

/// The first record of List with Id, or NULL.
const PROPERTY_RECORD *FindProperty(const PROPERTY_RECORD *List, UINT32 Id);

/// The first field of every event record a control hands its callback.
struct CONTROL_EVENT_RECORD {
  UINT32 Code;
};

/// Called as Callback (context, event record, event data).
typedef VOID (*CONTROL_CALLBACK)(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);

/// Control states.
enum : UINT32 { CONTROL_STATE_NORMAL = 0, CONTROL_STATE_DISABLED = 1, CONTROL_STATE_HIDDEN = 2 };

/// Looks of the per-state colour and image tables, in table order.
enum : UINT32 {
  LOOK_NORMAL = 0,
  LOOK_FOCUSED = 1,
  LOOK_DISABLED = 2,
  LOOK_HOVERED = 3,
  LOOK_HOVERED_FOCUSED = 4,
  LOOK_COUNT = 5,
};

/// Image slots of a control: the four state images, then the five extra images.
enum : UINT32 {
  IMAGE_NORMAL = 0,
  IMAGE_FOCUSED = 1,
  IMAGE_HOVER = 2,
  IMAGE_HOVERED_FOCUSED = 3,
  IMAGE_EXTRA_1 = 4,
  IMAGE_SLOT_COUNT = 9,
  IMAGE_FILE_COUNT = 4,
};

/// Element events of the controls.
enum : UINT32 {
  CONTROL_EVENT_LEFT = 0x9006,
  CONTROL_EVENT_RIGHT = 0x9007,
  CONTROL_EVENT_UP = 0x9008,
  CONTROL_EVENT_DOWN = 0x9009,
  CONTROL_EVENT_PAGE_UP = 0x9010,
  CONTROL_EVENT_PAGE_DOWN = 0x9011,
  CONTROL_EVENT_NEXT = 0x900D,
  CONTROL_EVENT_HOME = 0x9012,
  CONTROL_EVENT_END = 0x9013,
  CONTROL_EVENT_SHOW_FOCUSED = 0x900C,
  CONTROL_EVENT_FOCUS_GAINED = 0x10001,
  CONTROL_EVENT_FOCUS_LOST = 0x10002,
  CONTROL_EVENT_POINTER_ENTERED = 0x10003,
  CONTROL_EVENT_POINTER_LEFT = 0x10004,
};

/**
  Codes of the events a control reports to its callback (the event record's
  Code). Each code has one name here, whichever control raises it.
**/
enum : UINT32 {
  /// Activation or a new value (Enter, a click, a picker's "Set").
  CONTROL_EVENT_ACTIVATED = 9,
  /// Escape: the user backs out (a list's cancel, a picker's button).
  CONTROL_EVENT_ESCAPE = 13,
  /// The page's one-second tick; a picker's editor opening or closing (its data tells which).
  CONTROL_EVENT_TICK = 23,
  CONTROL_EVENT_BUTTON_FOCUSED = 26,
  CONTROL_EVENT_BUTTON_BLURRED = 27,
  CONTROL_EVENT_HOVER_ENTERED = 28,
  CONTROL_EVENT_HOVER_LEFT = 29,
  /// A page container's control took the focus (its context is the data).
  PAGE_EVENT_FOCUSED_CONTROL = 30,
  /// An edit box's text changed while it is edited.
  CONTROL_EVENT_ENTRY_CHANGED = 31,
  CONTROL_EVENT_TEXT_CLICKED = 32,
};

/// Edit kinds whose descriptors the control releases.
enum : UINT32 {
  EDIT_KIND_TEXT_LIMITS = 201,
  EDIT_KIND_OPTION_LIST = 202,
  EDIT_KIND_RANGE_16 = 205,
};

/**
  The head of an option-list descriptor (edit kind 202). The count takes 16
  bits of the room before the pointer (the fields keep their offsets), so a
  list row of more than 255 lines, such as a long change list, shows all of
  them.
**/
struct OPTION_LIST_DESCRIPTOR {
  UINT32 Kind;
  UINT16 Count;
  VOID *Options;
  CHAR16 *Title;
};

/// The panel that is Element's widget; NULL without one or when the widget is no panel.
CPanel *PanelOf(const CElement *Element);

/// A widget with an outer element, an inset content element, a frame and the three drag modes.
class CPanel : public CWidget {
public:
  ORN_GUI_POOL_DELETE
  /**
    The outer element under Parent (its layout is told), the drag helpers
    aimed at it, and the inner element at the inset with clipping on.
  **/
  explicit CPanel(CElement *Parent);
  ~CPanel() override;

  /// The frame within the shadow margin: shadow, outline, fill, by the element's switches.
  void Paint(SkCanvas *Canvas) override;
  /// By the drag modes, the first set wins; with none the press goes to the parent.
  void OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Copies the drag tracker's record into *Copy.
  virtual void GetDragTracker(CDragTracker *Copy) const;
  CPanel *AsPanel() override { return this; }

  /// The frame painter shared by panels and controls.
  void PaintFrame(SkCanvas *Canvas);
  CElement *GetInner() const { return mInner; }

  INT32 insetX = 30;
  INT32 insetY = 30;
  UINT32 fillColour = 0x80ffffff;
  UINT32 frameColour = 0xff404040;
  UINT32 shadowColour = 0xff000000;
  INT32 cornerRadius = 5;
  INT32 frameInset = 10;
  UINT8 dragToMove = 0;
  UINT8 dragListenerOn = 0;
  UINT8 kineticScrollOn = 0;
  CDragTracker dragTracker;
  CDragListener dragListener;
  CKineticScroller kineticScroller{DRAG_MODE_BOTH};

protected:
  CElement *mInner = nullptr;
};

/// The base of every control: a panel bound to a setting.
class CControl : public CPanel, public CAnimationSink {
public:
  ORN_GUI_POOL_DELETE
  explicit CControl(CElement *Parent);
  ~CControl() override;

  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// The navigation keys become control events to the nearest ancestor; TRUE for them.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  /// 0x900C, 0x10001 and 0x10002 go on to the nearest ancestor with a widget.
  void OnEvent(UINT32 Code) override;

  /// The control's action; nothing in the base.
  virtual void Activate() {}
  /// Releases the font and image-file copies, then applies List in order.
  virtual void ApplyProperties(const PROPERTY_RECORD *List);
  virtual void SetContext(VOID *Context) { mContext = Context; }
  virtual VOID *GetContext() const { return mContext; }
  virtual void SetValueKind(UINT32 Kind) { mValueKind = Kind; }
  virtual void SetEditKind(UINT32 Kind) { mEditKind = Kind; }
  virtual void SetCallback(CONTROL_CALLBACK Callback) { mCallback = Callback; }
  /// Releases the held value buffer and keeps Value (owned); Argument is the subclass's.
  virtual void SetValue(VOID *Value, UINT32 Argument);
  /// Stores the state; visible unless hidden, enabled only when normal; no repaint.
  virtual void SetState(UINT32 State);
  virtual UINT32 GetState() const { return state; }
  /// Releases the held descriptor by the edit kind and keeps Descriptor (owned).
  virtual void SetDescriptor(VOID *Descriptor);
  virtual void SetFocusable(BOOLEAN On);
  /// A focusable outer element joins every focus chain, enabled when the state is normal.
  virtual void JoinFocusChains();
  /// Where the widgets of child nodes go; NULL for a plain control.
  virtual CElement *GetChildHost() { return nullptr; }
  virtual CHAR16 GetLastKeyChar() const;
  virtual UINT16 GetLastKeyScanCode() const;
  /**
    The application's last key record.

    @return The record; NULL when WithShiftState is 1 and the firmware has no
            key-code protocol to report the shift state.
  **/
  virtual KEY_RECORD *GetLastKeyRecord(UINT32 WithShiftState) const;
  /// Navigate (Kind, Out) on each of the application's focus chains.
  virtual void NavigateFocus(UINT8 Kind, CElement **Out);
  /// Puts the listed elements in the given order in each focus chain.
  virtual void ReorderFocus(CElement *const *Elements, INT32 Count);
  /// New entries after Anchor in each focus chain.
  virtual void InsertFocusAfter(CElement *Anchor, CElement *const *Elements, INT32 Count);
  /// Removes the listed entries after Anchor from each focus chain.
  virtual void RemoveFocusAfter(CElement *Anchor, CElement *const *Elements, INT32 Count);
  /// Frame and fill colours of the current look, stored only when they change.
  virtual void UpdateStateVisuals();

  /// Image setters: a non-zero Id copies Bytes into the package GUID buffer; id 0 keeps a file
  /// copy.
  void SetNormalImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id);
  void SetFocusedImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id);
  void SetHoverImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id);
  /// Bytes (a font-file GUID) become the owned font copy.
  void SetFont(UINT16 Length, const UINT8 *Bytes);

  /**
    Animates Target so that Reference (a descendant of Target) lines up with
    the near (Mode 1) or far (Mode 2) edge of View, vertically (Axis 0) or
    horizontally (Axis 1), Offset pixels in.
  **/
  void ScrollIntoView(CElement *Target, CElement *Reference, CElement *View, INT32 Offset,
                      UINT32 Axis, UINT32 Mode);
  /// The same, vertically and at once.
  void ScrollIntoViewNow(CElement *Target, CElement *Reference, CElement *View, INT32 Offset,
                         UINT32 Mode);

  void Started(UINT32 Tag) override { (void)Tag; }
  void Finished(UINT32 Tag) override { (void)Tag; }
  void Progress(UINT32 Tag, double Value) override;

  /// The look the state, hover and focus flags pick (state 2 counts as 0).
  UINT32 CurrentLook() const;
  /// Shows image Slot on Element (file copy first, else package image); FALSE when it has none.
  BOOLEAN ShowSlotImage(CElement *Element, UINT32 Slot) const;
  /// The image slot has a file copy or a non-zero id.
  BOOLEAN HasImage(UINT32 Slot) const;
  /// Raises Code to the callback when it exists and the context is real; Focusable must hold too.
  BOOLEAN RaiseEvent(UINT32 Code, VOID *Data, BOOLEAN Focusable) const;
  /// The callback exists and the context is neither 0 nor all ones.
  BOOLEAN HasRealCallback() const;
  /// The margins (properties 342, 343) and gaps (344, 345) of the layout
  /// parameters, design pixels scaled by the screen, onto Layout.
  void ApplyLayoutSpacing(CLayout *Layout) const;
  /// Disabled or hidden: the pointer is ignored.
  BOOLEAN IsIdle() const {
    return state == CONTROL_STATE_DISABLED || state == CONTROL_STATE_HIDDEN;
  }
  /// The controls' entry: unless idle or already hovered, the base's entry and the looks.
  BOOLEAN EnterShowing(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  /// The controls' leave: unless idle, the base's leave and the looks.
  BOOLEAN LeaveShowing(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  /// Child takes the inner element's width (Width TRUE) or height, unless it
  /// follows its content on that axis.
  void FitToInner(CElement *Child, BOOLEAN Width) const;

  UINT32 state = CONTROL_STATE_NORMAL;
  UINT32 hovered = 0;
  UINT8 focusedImageSet = 0;
  UINT8 disabledImagesSet = 0;
  UINT8 hoverImageSet = 0;
  UINT8 hoveredFocusedImageSet = 0;
  UINT8 focused = 0;
  UINT8 selected = 0;
  UINT8 held = 0;
  UINT32 textColours[LOOK_COUNT] = {0xff404040, 0, 0, 0, 0};
  UINT32 backgroundColours[LOOK_COUNT] = {};
  UINT32 frameColours[LOOK_COUNT] = {0xffffffff, 0xfff2b700, 0, 0xfff2b700, 0};
  UINT32 fillColours[LOOK_COUNT] = {0x33ffffff, 0x33ffffff, 0x0cffffff, 0x33ffffff, 0};
  UINT32 extraColour = 0;
  EFI_GUID *imageFiles[IMAGE_FILE_COUNT] = {};
  UINT16 imageIds[IMAGE_SLOT_COUNT] = {};
  EFI_GUID *imagePackages[IMAGE_SLOT_COUNT] = {};
  EFI_GUID *font = nullptr;
  INT32 fontSize = 0;
  UINT8 textVAlign = 0;
  INT32 layoutParameters[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
  CAnimation *animation = nullptr;
  INT32 moveFromX = 0;
  INT32 moveFromY = 0;
  INT32 moveToX = 0;
  INT32 moveToY = 0;
  CElement *movedElement = nullptr;

protected:
  VOID *mContext = nullptr;
  UINT32 mValueKind = 0;
  UINT32 mEditKind = 0;
  CONTROL_CALLBACK mCallback = nullptr;
  VOID *mValue = nullptr;
  VOID *mDescriptor = nullptr;
  const PROPERTY_RECORD *mProperties = nullptr;

private:
  void ApplyProperty(const PROPERTY_RECORD *Record);
  void ApplyImageProperty(const PROPERTY_RECORD *Record);
  void SetSlotImage(UINT32 Slot, UINT16 Length, const UINT8 *Bytes, UINT16 Id);
  void ReleaseDescriptor();
  void ReleaseCopies();
  void ShowSprite(UINT16 ImageId) const;
};

/**
  Shows image ImageId of the framework's image package on Sprite through the
  image cache: the application's ShowSpriteImage service.
**/
VOID ShowSpriteImageFromCache(CElement *Sprite, UINT16 ImageId);

/// Frees a descriptor of EditKind: 201, the ranges 204-211 and 111 the block, 202 the option
/// array then the block.
VOID ReleaseControlDescriptor(UINT32 EditKind, VOID *Descriptor);
