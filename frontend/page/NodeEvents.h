/** @file
  The one callback every node-bound widget reports to. The context is the
  node's binding; event 9 is an activation or a new value, 13 Esc, 23 the
  one-second page tick.

  Front-end rows reach their handlers here. The engine's controls, Esc and
  the hot keys are handled by the bridge's other parts as they are added.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// Control events the node callback reads.
enum : UINT32 {
  NODE_EVENT_ACTIVATED = 9,
  NODE_EVENT_ESCAPE = 13,
  NODE_EVENT_TICK = 23,
};

/**
  Handles a control event of a node-bound widget: on event 9 a front-end
  row's record handler runs with the binding and the event data (the row
  handler of a ROW_RECORD_EX when the binding's record form says so, else
  the ROW_RECORD's handler). Other
  events and bindings are ignored here. A NULL or all-ones context is
  ignored.
**/
VOID OnNodeControlEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
