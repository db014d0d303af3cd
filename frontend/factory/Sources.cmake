# The widget factory: a node's widget type becomes a widget, bound to its node.
list(APPEND ORN_FRONTEND_SOURCES
  factory/WidgetFactory.cpp
)
