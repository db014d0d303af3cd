/** @file
  The pointer sprite: a plain widget whose 32 x 32 element shows the arrow
  (image 2560) or, over a control that reacts to it, the hand (image 2561).
  The application moves it with the pointer; the image itself comes from
  the image cache through the application's services.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CElement;
class CWidget;

constexpr UINT16 kSpriteArrowImage = 2560;
constexpr UINT16 kSpriteHandImage = 2561;
constexpr INT32 kSpriteSize = 32;

/**
  Makes the pointer sprite under Parent, showing the arrow. The widget has
  the count 2 of a new widget: the caller drops one reference afterwards.

  @return The sprite's widget; NULL when the pool is exhausted (nothing made).
**/
CWidget *InitPointerSprite(CElement *Parent);

/**
  Shows image ImageId on the sprite; a sprite without an element only
  remembers it.

  @param Sprite   The sprite's widget, or NULL.
  @param ImageId  kSpriteArrowImage, kSpriteHandImage or another image of the package.
**/
VOID PointerSpriteShowImage(CWidget *Sprite, UINT16 ImageId);

/**
  The image the sprite shows.

  @return The id last given to PointerSpriteShowImage; 0 before.
**/
UINT16 PointerSpriteImage(VOID);
