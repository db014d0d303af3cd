/** @file
  The one callback every node-bound widget reports to. The context is the
  node's binding; the event code says what happened: 9 an activation or a
  new value, 13 Esc, 23 the one-second page tick (or a picker's editor
  opening or closing), 3 and 26-32 row notifications; any other code is a
  key. The engine bridge (frontend/bridge/) carries each out.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// Control events the node callback reads.
enum : UINT32 {
  NODE_EVENT_ROW = 3,
  NODE_EVENT_ACTIVATED = 9,
  NODE_EVENT_ESCAPE = 13,
  NODE_EVENT_TICK = 23,
};

/**
  Handles a control event of a node-bound widget: an engine binding's
  activation goes into the engine (its value, submenu, clock, password or
  action), a front-end row's into its handler or its page's fields; Esc
  leaves by the binding's kind; the tick refreshes the shown page; keys no
  control took become hot keys. A NULL context is ignored, and an all-ones
  one for codes 9, 13 and 32.
**/
VOID OnNodeControlEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
