# What a node's widget shows: display values, control descriptors, the
# option lists of engine selection controls and the title path of a form.
list(APPEND ORN_FRONTEND_SOURCES
  values/DisplayValues.cpp
  values/ControlDescriptors.cpp
  values/OptionList.cpp
)
