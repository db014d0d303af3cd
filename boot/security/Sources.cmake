# Setup and boot passwords and hard-disk security.
list(APPEND ORN_BOOT_SOURCES security/Passwords.cpp security/HddSecurity.cpp)
