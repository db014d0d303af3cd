/** @file
  Base types, status codes and GUIDs of the UEFI specification, written for
  this project. Every other header of platform/uefi/ builds on this one.
**/
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every function another driver can reach uses the firmware calling
// convention, whatever the host compiler's default is.
#define EFIAPI __attribute__((ms_abi))

#define IN
#define OUT
#define OPTIONAL
#define CONST const

// One byte, as the firmware interfaces lay it out, and not C++ bool: it can hold values other than
// 0 and 1, so test it for non-zero rather than comparing it with TRUE.
typedef uint8_t BOOLEAN;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
// The native-width integers are fixed at 64 bits, so these headers describe 64-bit firmware only.
// EFI_STATUS and EFI_ERROR depend on that width.
typedef int64_t INTN;
typedef uint64_t UINTN;
typedef char CHAR8;
// A 16-bit type on every host, so u"..." literals match it; wchar_t may be 32 bits wide.
typedef char16_t CHAR16;
typedef void VOID;

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

typedef UINTN EFI_STATUS;
// Handles and events are both plain VOID pointers, so the compiler does not notice when one is
// passed in place of the other.
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// The first three fields are integers in host byte order and Data4 is a byte string. On a
// little-endian machine a Data1 of 0x387477C2 lies in memory as C2 77 74 38, so bytes copied from
// a dump cannot be pasted into an initializer unchanged.
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

// The fields add up to 4 + 2 + 2 + 8, so there is no padding, and CompareGuid can compare raw
// bytes without reading indeterminate ones.
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");

/// True when two GUIDs hold the same 16 bytes.
inline bool CompareGuid(const EFI_GUID *A, const EFI_GUID *B) {
  // Byte pointers may view any object without breaking the aliasing rules. Neither argument is
  // tested for NULL, so both must point to a whole GUID.
  const UINT8 *X = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(B);
  for (int I = 0; I < 16; I++) {
    if (X[I] != Y[I]) {
      return false;
    }
  }
  return true;
}

typedef struct {
  UINT16 Year;  // 1900 - 9999
  UINT8 Month;  // 1 - 12
  UINT8 Day;    // 1 - 31
  UINT8 Hour;   // 0 - 23
  UINT8 Minute; // 0 - 59
  UINT8 Second; // 0 - 59
  // Explicit padding puts Nanosecond at offset 8, its natural alignment, with no hidden gap.
  UINT8 Pad1;
  UINT32 Nanosecond; // 0 - 999,999,999
  // The offset from UTC in minutes; 2047 is EFI_UNSPECIFIED_TIMEZONE, which means the time is
  // local with no known offset. Check for it before doing arithmetic.
  INT16 TimeZone;    // -1440 to 1440 or 2047
  // A mask of the two daylight bits defined below, not a boolean.
  UINT8 Daylight;
  UINT8 Pad2;
} EFI_TIME;

static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME is 16 bytes");

#define EFI_TIME_ADJUST_DAYLIGHT 0x01
#define EFI_TIME_IN_DAYLIGHT 0x02
#define EFI_UNSPECIFIED_TIMEZONE 0x07FF

typedef struct {
  // Counts per second: 1 for a clock that ticks once a second.
  UINT32 Resolution;
  // The error rate in units of 1e-6 parts per million, so 50 ppm is stored as 50,000,000.
  UINT32 Accuracy;
  // TRUE when setting the time clears the part of the clock below Resolution.
  BOOLEAN SetsToZero;
} EFI_TIME_CAPABILITIES;

//
// Status codes. Errors have the top bit set; warnings do not.
//
#define EFI_MAX_BIT 0x8000000000000000ULL
// ENCODE_ERROR(14) is 0x800000000000000E, which is EFI_NOT_FOUND.
#define ENCODE_ERROR(a) ((EFI_STATUS)(EFI_MAX_BIT | (a)))
#define ENCODE_WARNING(a) ((EFI_STATUS)(a))
// The signed cast turns the top bit into the sign, so errors are negative. Warnings count as no
// error here; code that needs complete success must compare with EFI_SUCCESS.
#define EFI_ERROR(a) (((INTN)(EFI_STATUS)(a)) < 0)

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER ENCODE_ERROR(2)
#define EFI_UNSUPPORTED ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL ENCODE_ERROR(5)
#define EFI_NOT_READY ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED ENCODE_ERROR(10)
#define EFI_VOLUME_FULL ENCODE_ERROR(11)
#define EFI_NO_MEDIA ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED ENCODE_ERROR(13)
#define EFI_NOT_FOUND ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED ENCODE_ERROR(15)
#define EFI_NO_RESPONSE ENCODE_ERROR(16)
#define EFI_NO_MAPPING ENCODE_ERROR(17)
#define EFI_TIMEOUT ENCODE_ERROR(18)
#define EFI_NOT_STARTED ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED ENCODE_ERROR(20)
#define EFI_ABORTED ENCODE_ERROR(21)
#define EFI_ICMP_ERROR ENCODE_ERROR(22)
#define EFI_TFTP_ERROR ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION ENCODE_ERROR(26)
#define EFI_CRC_ERROR ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA ENCODE_ERROR(28)
// The numbering jumps from 28 to 31; the name table in EfiStatusName fills the two gaps with null
// entries to stay aligned.
#define EFI_END_OF_FILE ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA ENCODE_ERROR(33)
#define EFI_IP_ADDRESS_CONFLICT ENCODE_ERROR(34)
#define EFI_HTTP_ERROR ENCODE_ERROR(35)

// Warnings reuse the small numbers of the errors and differ only in the top bit: 5 is
// EFI_WARN_STALE_DATA, while 5 with the top bit is EFI_BUFFER_TOO_SMALL.
#define EFI_WARN_UNKNOWN_GLYPH ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM ENCODE_WARNING(6)
#define EFI_WARN_RESET_REQUIRED ENCODE_WARNING(7)

/**
  The specification's name of a status code ("Not Found", "Success" ...), as
  the `%r` conversion prints it.

  @return A static ASCII text; NULL for a code the specification does not name.
**/
inline const CHAR8 *EfiStatusName(EFI_STATUS Status) {
  // Indexed by the error number without its top bit, so the order must follow the ENCODE_ERROR
  // values above. Entry 0 only holds the place; the lookup below never returns it.
  static const CHAR8 *const Errors[] = {"Success",
                                        "Load Error",
                                        "Invalid Parameter",
                                        "Unsupported",
                                        "Bad Buffer Size",
                                        "Buffer Too Small",
                                        "Not Ready",
                                        "Device Error",
                                        "Write Protected",
                                        "Out of Resources",
                                        "Volume Corrupt",
                                        "Volume Full",
                                        "No Media",
                                        "Media changed",
                                        "Not Found",
                                        "Access Denied",
                                        "No Response",
                                        "No mapping",
                                        "Time out",
                                        "Not started",
                                        "Already started",
                                        "Aborted",
                                        "ICMP Error",
                                        "TFTP Error",
                                        "Protocol Error",
                                        "Incompatible Version",
                                        "Security Violation",
                                        "CRC Error",
                                        "End of Media",
                                        nullptr,
                                        nullptr,
                                        "End of File",
                                        "Invalid Language",
                                        "Compromised Data",
                                        "IP Address Conflict",
                                        "HTTP Error"};
  // Indexed by the status itself; here entry 0 is used, for EFI_SUCCESS.
  static const CHAR8 *const Warnings[] = {"Success",
                                          "Warning Unknown Glyph",
                                          "Warning Delete Failure",
                                          "Warning Write Failure",
                                          "Warning Buffer Too Small",
                                          "Warning Stale Data",
                                          "Warning File System",
                                          "Warning Reset Required"};
  if (EFI_ERROR(Status)) {
    // Removing the top bit leaves the table index: EFI_TIMEOUT becomes 18, "Time out".
    UINTN Code = Status & ~EFI_MAX_BIT;
    // Code 0 is the bare top bit, which must not read as "Success". The upper bound rejects
    // numbers past the table's last index, 35, such as the 105 of EFI_CONNECTION_RESET.
    if (Code > 0 && Code < sizeof(Errors) / sizeof(Errors[0])) {
      // Still NULL for 29 and 30, so a caller must handle NULL even for numbers within the table.
      return Errors[Code];
    }
    return nullptr;
  }
  // The top bit is clear here, so the whole value serves as the index; 0 to 7 have names.
  if (Status < sizeof(Warnings) / sizeof(Warnings[0])) {
    return Warnings[Status];
  }
  return nullptr;
}
