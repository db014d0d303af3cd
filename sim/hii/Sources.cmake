# The hosted HII protocols. The package builder and the string-package codec
# are a library of their own (orn_hiipkg, sim/CMakeLists.txt), which the
# string compiler links without the rest of the hosted firmware.
list(APPEND ORN_SIM_SOURCES hii/Hii.cpp hii/Database.cpp hii/String.cpp hii/Font.cpp hii/Image.cpp
     hii/ImagePackage.cpp hii/ConfigRouting.cpp hii/ConfigString.cpp)
