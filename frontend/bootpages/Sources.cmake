# The boot pages: the merge of a reordered boot list into BootOrder, the
# device kinds of boot options, the BBS Menu and Boot Order pages.
list(APPEND ORN_FRONTEND_SOURCES
  bootpages/BootOrderMerge.cpp
  # The device kind that picks a boot item's style.
  bootpages/BootClassify.cpp
  # The BBS Menu and Boot Order pages.
  bootpages/BootPages.cpp
)
