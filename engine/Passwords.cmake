# The password control and password encoding.
list(APPEND ORN_ENGINE_SOURCES
  ui/Password.cpp
)
