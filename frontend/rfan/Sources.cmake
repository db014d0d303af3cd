# The R-Fan Control page: the fan-curve mapping, its template and styles,
# the page and its handlers.
list(APPEND ORN_FRONTEND_SOURCES
  rfan/FanChartMap.cpp
  rfan/RFanTemplate.cpp
  rfan/RFanPage.cpp
)
