# The flash update utility's pages and their handlers.
list(APPEND ORN_FRONTEND_SOURCES
  flash/FlashPages.cpp
  flash/FlashUtility.cpp
)
