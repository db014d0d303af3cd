# The hosted HII protocols and the package builder of tests and tools.
list(APPEND ORN_SIM_SOURCES hii/Hii.cpp hii/Database.cpp hii/String.cpp hii/StringPackage.cpp
     hii/PackageBuilder.cpp hii/Font.cpp hii/Image.cpp hii/ImagePackage.cpp hii/ConfigRouting.cpp
     hii/ConfigString.cpp)
