#include "gui/core/Widget.h"

#include "gui/core/Element.h"

namespace {
CDesktop *mDesktop = nullptr;
} // namespace

void CWidget::Attach(CElement *Element) {
  if (mElement == nullptr || Element != nullptr) {
    mElement = Element;
    return;
  }
  // The element is going: nothing may reach it through this widget any more,
  // even while another reference keeps the widget alive.
  mElement = nullptr;
  Release();
}

void CWidget::Release() {
  if (--mRefCount == 0) {
    delete this;
  }
}

// The default pointer operations hand the call to the parent of the widget's
// element, which gives it to its own widget or passes it further up.
#define WIDGET_POINTER_TO_PARENT(Name)                                                             \
  void CWidget::Name(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {                         \
    CElement *Parent = mElement != nullptr ? mElement->GetParent() : nullptr;                      \
    if (Parent != nullptr) {                                                                       \
      Parent->Name(X, Y, Buttons, Target);                                                         \
    }                                                                                              \
  }
WIDGET_POINTER_TO_PARENT(OnLeftDown)
WIDGET_POINTER_TO_PARENT(OnLeftUp)
WIDGET_POINTER_TO_PARENT(OnLeftUpOutside)
WIDGET_POINTER_TO_PARENT(OnClick)
WIDGET_POINTER_TO_PARENT(OnThirdButton)
WIDGET_POINTER_TO_PARENT(OnPointerEnter)
WIDGET_POINTER_TO_PARENT(OnPointerLeave)
#undef WIDGET_POINTER_TO_PARENT

#define WIDGET_POINTER_NOTHING(Name)                                                               \
  void CWidget::Name(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {                         \
    (void)X, (void)Y, (void)Buttons, (void)Target;                                                 \
    EmptyMethod();                                                                                 \
  }
WIDGET_POINTER_NOTHING(OnPointerSignal)
WIDGET_POINTER_NOTHING(OnRightDown)
WIDGET_POINTER_NOTHING(OnRightUp)
WIDGET_POINTER_NOTHING(OnDragMove)
#undef WIDGET_POINTER_NOTHING

CDesktop *CDesktop::GetInstance() {
  if (mDesktop == nullptr) {
    mDesktop = PoolNew<CDesktop>();
    if (mDesktop != nullptr) {
      mDesktop->Release();
    }
  }
  return mDesktop;
}

CDesktop::~CDesktop() {
  if (mElement != nullptr) {
    mElement->SetWidget(nullptr);
  }
  if (mScreenRoot != nullptr) {
    CElement *Root = mScreenRoot;
    mScreenRoot = nullptr;
    Root->Release();
  }
  if (mDesktop == this) {
    mDesktop = nullptr;
  }
}
