# MyPinboard: the pins and their variables, the page with the setup tree map
# and the pinned list, its template and looks, and the MyPinboard menu item's
# pinned-controls form.
list(APPEND ORN_FRONTEND_SOURCES
  pinboard/PinList.cpp
  pinboard/PinboardPage.cpp
  pinboard/PinboardTemplate.cpp
  pinboard/PinTab.cpp
)
