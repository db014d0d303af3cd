# Each engine area keeps its own test list.
foreach(PART Support Hooks Ui Entry Data Forms Logic Save Controls Passwords ValueControls Browser)
  include(${CMAKE_CURRENT_SOURCE_DIR}/engine/${PART}.cmake)
endforeach()
