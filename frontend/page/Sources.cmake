# The page switch and node-tree upkeep, and the
# callback node-bound widgets report to.
list(APPEND ORN_FRONTEND_SOURCES
  page/PageDisplay.cpp
  page/NodeEvents.cpp
)
