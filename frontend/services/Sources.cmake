# The setup-services protocol other drivers call.
list(APPEND ORN_FRONTEND_SOURCES services/SetupServices.cpp)
