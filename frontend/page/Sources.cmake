# The page switch and node-tree upkeep, what a node's widget shows, and the
# callback node-bound widgets report to.
list(APPEND ORN_FRONTEND_SOURCES
  page/PageDisplay.cpp
  page/DisplayValues.cpp
  page/NodeEvents.cpp
)
