# Hook table runners and hook points, and the engine routines the table's rows
# name before their own areas are written (each moves to its area's list then).
list(APPEND ORN_ENGINE_SOURCES
  Hooks.cpp
  HooksPoints.cpp
  HooksSata.cpp
)
