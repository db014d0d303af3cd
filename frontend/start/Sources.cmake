# The start page: its item order in FPLayoutOrder.
list(APPEND ORN_FRONTEND_SOURCES
  start/StartLayout.cpp
)
