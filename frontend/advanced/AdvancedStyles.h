/** @file
  The looks of Advanced Mode: the frame's table and the one the form pages
  share with the pinned-controls page, in design units of 1024 x 768.
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

extern const StyleEntry gAdvancedFrameStyles[];
extern const StyleEntry gFormPageStyles[];
extern const StyleEntry gAdvancedFaqStyles[];
