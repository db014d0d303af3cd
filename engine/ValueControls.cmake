# The numeric, popup-select, ordered-list, date and time controls.
list(APPEND ORN_ENGINE_SOURCES
  ui/DateTime.cpp
  ui/ControlNumeric.cpp
  ui/ControlSelect.cpp
  ui/ControlOrdered.cpp
  ui/ControlDateTime.cpp
)
