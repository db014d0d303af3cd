orn_test(sim_runtime_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/runtime/VariablesTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/runtime/StoreFileTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/runtime/TimeTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/runtime/ResetTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/runtime/VariablePolicyTest.cpp
  LIBS orn_sim)
