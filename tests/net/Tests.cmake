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

orn_netns_test(net_namespace_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net/DnsNamespaceTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/Udp4HostedTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/HttpNamespaceTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/NetClientTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/PppoeNamespaceTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/net/PppoeIpNamespaceTest.cpp
  LIBS orn_net orn_sim orn_test_net)
