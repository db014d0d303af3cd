// Fuzz target: a DNS answer datagram, checked against the query the client
// sent for the update server's name. The query's id is taken from the
// answer's first bytes so that mutations get past the id check. An answer
// may only be taken (0) or refused (1), and a refused one must leave the
// shared server address as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/HostServices.h"
#include "net/Dns.h"
#include "platform/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  UINT8 *Copy = FuzzCopyInput(Data, Size);
  if (Copy == nullptr && Size != 0) {
    return 0;
  }
  UINT16 Id = Size >= 2 ? (UINT16)(Data[0] << 8 | Data[1]) : 0;
  UINT8 Query[DNS_QUERY_SIZE];
  UINTN QueryLength = 0;
  UINTN QnameLength = 0;
  if (DnsBuildQuery(Id, "update.velk.test", Query, &QueryLength, &QnameLength) != EFI_SUCCESS) {
    std::abort();
  }
  const UINT8 Marker[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  std::memcpy(gNetShared.ServerAddress, Marker, 4);
  EFI_STATUS Result = DNSParseResponse(Query, QnameLength, Copy, Size);
  if (Result != 0 && Result != 1) {
    std::abort();
  }
  if (Result == 1 && std::memcmp(gNetShared.ServerAddress, Marker, 4) != 0) {
    std::abort(); // a refused answer changed the address the HTTP client uses
  }
  FreeAndNull(&Copy);
  return 0;
}
