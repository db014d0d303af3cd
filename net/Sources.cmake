# The network client's sources, as paths under net/: its interfaces and shared
# records, the DHCP link and the DNS client over UDP4. The library and the fuzz
# targets both take their list from here.
set(ORN_NET_SOURCES
  NetClient.cpp
  NetDebug.cpp
  PppoeData.cpp
  Cable.cpp
  Dns.cpp
  Http.cpp
  UpdateIndex.cpp
  Download.cpp
  Inflate.cpp
  Pppoe.cpp
  PppSession.cpp
  Lcp.cpp
  Ipcp.cpp
  PppAuth.cpp
)
