# The boot pages: the merge of a reordered boot list into BootOrder, the
# device kinds of boot options.
list(APPEND ORN_FRONTEND_SOURCES
  bootpages/BootOrderMerge.cpp
  # The device kind that picks a boot item's style.
  bootpages/BootClassify.cpp
)
