# The start page: its tiles and their order in FPLayoutOrder.
list(APPEND ORN_FRONTEND_SOURCES
  start/StartLayout.cpp
  # The five tiles and what they start.
  start/StartPage.cpp
)
