# Engine pages as node trees: control kinds, template expansion, re-pointing,
# row states and timed refreshes.
list(APPEND ORN_FRONTEND_SOURCES
  mirror/PageMirror.cpp
  mirror/SpecialExpand.cpp
)
