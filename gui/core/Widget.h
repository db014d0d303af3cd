/** @file
  The widget base: the controller of one element, which forwards input, focus,
  timer, geometry and event calls to it. A widget is reference counted; its
  element holds the reference that keeps it alive.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CElement;
class CPanel;
class SkCanvas;

/// The base of every widget; the operations are declared in slot order.
class CWidget {
public:
  ORN_GUI_POOL_DELETE
  /// Count 2: one for the element the creator attaches it to, one the creator drops.
  CWidget() = default;

  CElement *GetElement() const { return mElement; }
  /**
    With an element (or while the widget has none) the element becomes the
    widget's and the count is untouched; with null on a widget that has an
    element it is the element's release: the count drops, and at 0 the widget
    is destroyed.
  **/
  virtual void Attach(CElement *Element);
  /// Paints the widget into its element's render cache; nothing in the base.
  virtual void Paint(SkCanvas *Canvas) { (void)Canvas; }
  virtual void OnPointerSignal(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  /// The pointer operations below pass to the parent element unless overridden.
  virtual void OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnRightDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnRightUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void ReservedPointer11() { EmptyMethod(); }
  virtual void ReservedPointer12() { EmptyMethod(); }
  virtual void ReservedPointer13() { EmptyMethod(); }
  virtual void OnDragMove(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void Reserved17() { EmptyMethod(); }
  virtual void Reserved18() { EmptyMethod(); }
  virtual void Reserved19() { EmptyMethod(); }
  virtual void Reserved20() { EmptyMethod(); }
  /// A key code of the front end; FALSE when not handled.
  virtual BOOLEAN OnKey(UINT32 Key) {
    (void)Key;
    return FALSE;
  }
  virtual void OnFocusGained() { EmptyMethod(); }
  virtual void OnFocusLost() { EmptyMethod(); }
  virtual void OnXChanged() { EmptyMethod(); }
  virtual void OnYChanged() { EmptyMethod(); }
  virtual void OnWidthChanged() { EmptyMethod(); }
  virtual void OnHeightChanged() { EmptyMethod(); }
  virtual void OnTimer(UINT32 TimerId) { (void)TimerId; }
  virtual INT32 GetValue1() { return 0; }
  virtual void SetValue1(INT32 Value) { (void)Value; }
  virtual INT32 GetValue2() { return 0; }
  virtual void SetValue2(INT32 Value) { (void)Value; }
  virtual void OnEvent(UINT32 Code) { (void)Code; }
  virtual void Reserved34() { EmptyMethod(); }
  /// TRUE when the widget has a class identity and it is ClassInfo (addresses, not texts).
  virtual BOOLEAN IsKindOf(const CHAR8 *ClassInfo) const {
    return mClassInfo != nullptr && mClassInfo == ClassInfo;
  }
  virtual ~CWidget() = default;
  virtual void SetClassInfo(const CHAR8 *ClassInfo) { mClassInfo = ClassInfo; }
  virtual const CHAR8 *GetClassInfo() const { return mClassInfo; }
  /// The widget as a panel (the base of every control); NULL for other widgets.
  virtual CPanel *AsPanel() { return nullptr; }

  /// Adds one reference.
  void AddRef() { ++mRefCount; }
  /// Drops one reference; the last one destroys the widget.
  void Release();
  UINT32 GetRefCount() const { return mRefCount; }

protected:
  const CHAR8 *mClassInfo = nullptr;
  CElement *mElement = nullptr;
  UINT32 mRefCount = 2;
};

/// The element of Widget; NULL when there is no widget.
inline CElement *ElementOf(const CWidget *Widget) {
  return Widget != nullptr ? Widget->GetElement() : nullptr;
}

/// The root of the screen: its element is the page layer under the screen root.
class CDesktop : public CWidget {
public:
  /**
    The one desktop, made on the first call with a count of 1 and no element;
    the front end fills the rest.

    @return The desktop; NULL when the pool is exhausted.
  **/
  static CDesktop *GetInstance();
  ~CDesktop() override;

  CElement *mScreenRoot = nullptr;
  CWidget *mPointerSprite = nullptr;
  CWidget *mTipBox = nullptr;
  INT32 mScreenWidth = 0;
  INT32 mScreenHeight = 0;
};
