#include "sim/runner/BoardPassword.h"

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <sys/random.h>

#include <filesystem>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace sim {

namespace {

// The engine settings variable: the user's and the administrator's 40-byte
// password fields, then the logo mode.
const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
constexpr size_t kEngineSettingsSize = 81;
constexpr size_t kFieldSize = 40;
constexpr size_t kUserOffset = 0;
constexpr size_t kAdminOffset = 40;
constexpr size_t kMaxCharacters = 20;
// A stored field: marker, scheme (PBKDF2-HMAC-SHA-256), the iteration count
// in thousands, a 12-byte salt, then the hash over the rest of the field.
constexpr uint8_t kMarker = 0xA7;
constexpr uint8_t kScheme = 0x01;
constexpr uint16_t kThousands = 200; // the driver's own count for a new password
constexpr size_t kSaltOffset = 4;
constexpr size_t kSaltSize = 12;
constexpr size_t kHashOffset = kSaltOffset + kSaltSize;

void Wipe(std::vector<uint8_t> *Bytes) {
  volatile uint8_t *P = Bytes->data();
  for (size_t I = 0; I < Bytes->size(); I++) {
    P[I] = 0;
  }
}

bool StoredField(const std::string &Text, std::vector<uint8_t> *Field, std::string *Error) {
  Field->assign(kFieldSize, 0);
  if (Text.empty()) {
    return true; // an all-zero field: no password
  }
  (*Field)[0] = kMarker;
  (*Field)[1] = kScheme;
  (*Field)[2] = (uint8_t)(kThousands & 0xFF);
  (*Field)[3] = (uint8_t)(kThousands >> 8);
  if (getrandom(Field->data() + kSaltOffset, kSaltSize, 0) != (ssize_t)kSaltSize) {
    *Error = "no random salt from the host";
    return false;
  }
  // The prompt folds letters to upper case and hashes UTF-16LE.
  // Reserved at its full size, so that no copy of the password is left behind
  // by a reallocation where the wipe below cannot reach it.
  std::vector<uint8_t> Folded;
  Folded.reserve(2 * Text.size());
  for (char C : Text) {
    Folded.push_back((uint8_t)(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C));
    Folded.push_back(0);
  }
  // The host's PBKDF2 (mbed TLS), not the driver's: what the driver accepts
  // at its prompt was then made by another implementation of the same scheme.
  mbedtls_md_context_t Md;
  mbedtls_md_init(&Md);
  int Result = mbedtls_md_setup(&Md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
  if (Result == 0) {
    Result = mbedtls_pkcs5_pbkdf2_hmac(
        &Md, Folded.data(), Folded.size(), Field->data() + kSaltOffset, kSaltSize,
        (unsigned)kThousands * 1000, (uint32_t)(kFieldSize - kHashOffset),
        Field->data() + kHashOffset);
  }
  mbedtls_md_free(&Md);
  Wipe(&Folded);
  if (Result != 0) {
    *Error = "hash: mbed TLS error " + std::to_string(Result);
    return false;
  }
  return true;
}

} // namespace

bool SetBoardPassword(const std::string &StateDir, BoardPasswordKind Kind, const std::string &Text,
                      std::string *Error) {
  if (Text.size() > kMaxCharacters) {
    *Error = "a password has at most " + std::to_string(kMaxCharacters) + " characters";
    return false;
  }
  for (char C : Text) {
    if (C < 0x20 || C > 0x7E) {
      *Error = "a password is printable ASCII (letters, digits, punctuation, space)";
      return false;
    }
  }
  std::string Store = (std::filesystem::path(StateDir) / "variables.bin").string();
  std::error_code Code;
  if (StateDir.empty() || !std::filesystem::exists(Store, Code)) {
    *Error = "no variable store in '" + StateDir + "': boot the board once with --state first";
    return false;
  }
  std::vector<uint8_t> Field;
  if (!StoredField(Text, &Field, Error)) {
    return false;
  }
  CoreInit();
  RuntimeOptions Options;
  Options.StorePath = Store;
  bool Done = false;
  EFI_STATUS Status = RuntimeInit(Options);
  std::vector<uint8_t> Settings;
  if (EFI_ERROR(Status)) {
    *Error = "variable store " + Store + ": " + StatusText(Status);
  } else if (!GetVariableData(u"ORNHLXSetup", kEngineSettingsGuid, &Settings) ||
             Settings.size() != kEngineSettingsSize) {
    *Error = "the store holds no engine settings yet: boot the board once first";
  } else {
    size_t Offset = Kind == BoardPasswordKind::User ? kUserOffset : kAdminOffset;
    std::copy(Field.begin(), Field.end(), Settings.begin() + (long)Offset);
    Status = PutVariable(u"ORNHLXSetup", kEngineSettingsGuid,
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                             EFI_VARIABLE_RUNTIME_ACCESS,
                         Settings);
    Done = !EFI_ERROR(Status);
    if (!Done) {
      *Error = "writing the engine settings: " + StatusText(Status);
    }
  }
  Wipe(&Settings);
  Wipe(&Field);
  RuntimeShutdown();
  CoreShutdown();
  return Done;
}

} // namespace sim
