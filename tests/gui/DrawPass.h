// The drawing steps of one application loop pass, for tests and benchmarks
// that drive the compositor without the loops: the raised layout event,
// then the raised paint event.
#pragma once

#include "gui/app/Application.h"

namespace guitest {

inline void RaisePendingDrawing() {
  CApplication *App = CApplication::GetInstance();
  if (App->raiseLayout) {
    App->raiseLayout = FALSE;
    App->RaiseEvent(GUI_EVENT_LAYOUT);
  }
  if (App->raisePaint) {
    App->raisePaint = FALSE;
    App->RaiseEvent(GUI_EVENT_PAINT);
  }
}

} // namespace guitest
