/*
 * Builds the widget and element pair that draws the pointer, and keeps the last requested image id
 * in one variable, whichever sprite was passed.
 */
#include "gui/input/PointerSprite.h"

#include "gui/app/AppServices.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"

namespace {
UINT16 mSpriteImage = 0;
} // namespace

CWidget *InitPointerSprite(CElement *Parent) {
  CWidget *Sprite = PoolNew<CWidget>();
  if (Sprite == nullptr) {
    return nullptr;
  }
  CElement *Element = PoolNew<CElement>(Parent);
  if (Element == nullptr) {
    PoolDelete(Sprite);
    return nullptr;
  }
  Element->SetWidget(Sprite);
  Element->SetWidth(kSpriteSize);
  Element->SetHeight(kSpriteSize);
  Element->SetShowImage(TRUE);
  // Needs the widget attached first, because the element is looked up through it.
  PointerSpriteShowImage(Sprite, kSpriteArrowImage);
  return Sprite;
}

VOID PointerSpriteShowImage(CWidget *Sprite, UINT16 ImageId) {
  // Stored before the checks, so the id is remembered even when nothing can show it.
  mSpriteImage = ImageId;
  CElement *Element = Sprite != nullptr ? Sprite->GetElement() : nullptr;
  if (Element != nullptr && GuiAppServices()->ShowSpriteImage != nullptr) {
    GuiAppServices()->ShowSpriteImage(Element, ImageId);
  }
}

UINT16 PointerSpriteImage(VOID) {
  return mSpriteImage;
}
