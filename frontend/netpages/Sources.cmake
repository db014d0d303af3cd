# The network update pages: the network page and the road's steps.
list(APPEND ORN_FRONTEND_SOURCES
  netpages/NetPage.cpp
  netpages/NetRoad.cpp
)
