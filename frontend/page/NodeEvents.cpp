/*
 * Sorts each widget event by its code and hands it, with the node's binding and the untouched
 * Data, to the bridge function that carries it out.
 */
#include "frontend/page/NodeEvents.h"

#include "frontend/bridge/Bridge.h"

VOID OnNodeControlEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  // A NULL Context must stop here: past this check it would become a NULL Binding and pass for a
  // node without binding.
  if (Context == nullptr || Event == nullptr) {
    return;
  }
  // A node without binding still reports keys and the focus it took.
  NodeBinding *Binding = Context != NODE_NO_BINDING ? static_cast<NodeBinding *>(Context) : nullptr;
  switch (Event->Code) {
  case NODE_EVENT_ACTIVATED:
    // An activation whose binding has neither origin is dropped.
    if (Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE) {
      BridgeEngineActivated(Binding, Data);
    } else if (Binding != nullptr && Binding->Origin == NODE_ORIGIN_FRONTEND) {
      BridgeFrontEndActivated(Binding, Data);
    }
    return;
  case NODE_EVENT_ESCAPE:
    if (Binding != nullptr) {
      BridgeEscape(Binding, Data);
    }
    return;
  case NODE_EVENT_TICK:
    if (Binding != nullptr) {
      BridgeTick(Binding, Data);
    }
    return;
  case NODE_EVENT_ROW:
  case CONTROL_EVENT_BUTTON_FOCUSED:
  case CONTROL_EVENT_BUTTON_BLURRED:
  case CONTROL_EVENT_HOVER_ENTERED:
  case CONTROL_EVENT_HOVER_LEFT:
  case PAGE_EVENT_FOCUSED_CONTROL:
  case CONTROL_EVENT_ENTRY_CHANGED:
  case CONTROL_EVENT_TEXT_CLICKED:
    // Binding may be NULL here and in the default case, unlike in the cases above.
    BridgeRowEvent(Binding, Event->Code, Data);
    return;
  default:
    // Codes without a case count as keys, so a new control event needs its own case.
    BridgeKey(Binding, Event->Code, Data);
    return;
  }
}
