# The network client. The namespace tests run inside a user and network
# namespace of their own (tests/net/support/in-netns.sh), carry the label
# "net" and skip where no namespace can be made.
orn_host_library(orn_test_net SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net/support/TestNetwork.cpp)
target_compile_definitions(orn_test_net PRIVATE ORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

orn_test(net_client_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net/NetClientTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/CableTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/DnsQueryTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/HttpClientTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/PppoeTest.cpp
  LIBS orn_net orn_sim orn_test_net mbedcrypto)

add_executable(net_namespace_tests ${CMAKE_CURRENT_SOURCE_DIR}/net/DnsNamespaceTest.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/net/Udp4HostedTest.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/net/HttpNamespaceTest.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/net/NetClientTest.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/net/PppoeNamespaceTest.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/net/PppoeIpNamespaceTest.cpp)
target_compile_options(net_namespace_tests PRIVATE ${ORN_WARNINGS})
target_include_directories(net_namespace_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(net_namespace_tests PRIVATE orn_net orn_sim orn_test_net GTest::gtest
                                                  GTest::gtest_main)
target_compile_definitions(net_namespace_tests PRIVATE ORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                       ORN_BINARY_DIR="${PROJECT_BINARY_DIR}")
# Discovery and every test run through the namespace wrapper.
set_property(TARGET net_namespace_tests PROPERTY CROSSCOMPILING_EMULATOR
             sh ${CMAKE_CURRENT_SOURCE_DIR}/net/support/in-netns.sh)
gtest_discover_tests(net_namespace_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "netns."
                     PROPERTIES TIMEOUT 120 LABELS net)
