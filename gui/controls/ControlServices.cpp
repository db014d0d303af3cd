/*
 * Holds one static record that is overwritten whole, so a pointer fetched earlier sees later
 * changes.
 */
#include "gui/controls/ControlServices.h"

namespace {
GUI_CONTROL_SERVICES mServices = {};
} // namespace

VOID GuiSetControlServices(IN const GUI_CONTROL_SERVICES *Services OPTIONAL) {
  mServices = Services != nullptr ? *Services : GUI_CONTROL_SERVICES{};
}

const GUI_CONTROL_SERVICES *GuiControlServices(VOID) {
  return &mServices;
}
