list(APPEND ORN_SIM_SOURCES runtime/Variables.cpp runtime/Time.cpp runtime/Runtime.cpp
     runtime/VariablePolicy.cpp)
