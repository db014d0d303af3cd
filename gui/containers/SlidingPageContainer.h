/** @file
  The sliding page container: the page container that the page templates
  use as the root of many pages and dialogs. Up and left, down, right and
  Tab move the focus among its children with wrap-around from the child it
  remembers, and a second slide animation moves the page between positions
  its owner gives.
**/
#pragma once

#include "gui/containers/PageContainer.h"

class CSlidingPageContainer : public CPageContainer {
public:
  ORN_GUI_POOL_DELETE
  /// The page container with a second 400 ms slide (ease-in cubic) and nothing sliding.
  explicit CSlidingPageContainer(CElement *Parent);

  /**
    The previous or next focusable element among the children, starting
    beside the remembered child and wrapping around once; the focus stays
    where it is when no child has one. 0x10001 remembers the focused child.
  **/
  void OnEvent(UINT32 Code) override;

  /**
    Moves the outer element from (FromX, FromY) to (ToX, ToY) over 400 ms,
    where it ends; a slide still running is replaced.
  **/
  void Slide(INT32 FromX, INT32 FromY, INT32 ToX, INT32 ToY);

  void Finished(UINT32 Tag) override;
  void Progress(UINT32 Tag, double Value) override;

  INT32 slideStartX = 0;
  INT32 slideStartY = 0;
  INT32 slideEndX = 0;
  INT32 slideEndY = 0;
  INT32 slideFinalX = 0;
  INT32 slideFinalY = 0;
  CAnimation slide;
  BOOLEAN sliding = FALSE;
};
