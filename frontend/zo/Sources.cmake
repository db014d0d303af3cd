# The ZO Mode page: template and styles, build and monitor, tuning and the
# memory profile, the boot priority list, leaving the page.
list(APPEND ORN_FRONTEND_SOURCES
  zo/ZoTemplate.cpp
  zo/ZoStyles.cpp
  zo/ZoMode.cpp
  zo/ZoTuning.cpp
  zo/ZoBootList.cpp
  zo/ZoCommands.cpp
)
