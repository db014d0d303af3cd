# The board maker's hook implementations.
list(APPEND ORN_FRONTEND_SOURCES hooks/MakerHooks.cpp)
