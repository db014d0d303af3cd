# The page trees: layout nodes and their tree primitives, the style tables
# and the property lists they become, the page builder, the page roots and
# the blank page.
list(APPEND ORN_FRONTEND_SOURCES
  nodes/LayoutNode.cpp
  nodes/StyleTable.cpp
  nodes/PageBuilder.cpp
  nodes/PageRoots.cpp
  nodes/BlankPage.cpp
)
