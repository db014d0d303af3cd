# Advanced Mode: the frame and its menu, the form pages and the moves between
# them, the hardware-monitor panel and the frame's looks.
list(APPEND ORN_FRONTEND_SOURCES
  advanced/AdvancedFrame.cpp
  advanced/FormPages.cpp
  advanced/HwMonitor.cpp
  advanced/AdvancedStyles.cpp
  advanced/HoverTip.cpp
)
