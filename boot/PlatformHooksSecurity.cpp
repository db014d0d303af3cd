/** @file
  Platform hook rows of Secure Boot and the TPM: the survey of the key
  databases published to the setup pages, the signature-list check it
  relies on, and the TPM state copied into the engine's setup variable.
**/
#include "boot/PlatformHooks.h"

#include "engine/expr/Callbacks.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/ImageAuthentication.h"
#include "platform/uefi/Protocol/Hash.h"
#include "platform/uefi/Protocol/TpmState.h"

#define SHA256_SIZE 32
#define TPM_ABSENT_BYTE 0xFF
/// Engine variable the TPM state is written into.
#define TPM_SETUP_VARIABLE_INDEX 0

// The certificates of the board maker's default KEK and db, known by the
// SHA-256 digest of their DER bytes.
const UINT8 gKnownCertDigests[2][SHA256_SIZE] = {
    {0x9C, 0xA4, 0xC0, 0x98, 0x42, 0xCD, 0x5A, 0x8E, 0x1B, 0x7B, 0x5C,
     0xEE, 0x6E, 0xA3, 0x52, 0x5A, 0xE4, 0x19, 0xEC, 0x90, 0x4C, 0xF1,
     0xDC, 0x40, 0x03, 0x13, 0x4A, 0x6F, 0x58, 0xE0, 0xBE, 0x83},
    {0x19, 0x34, 0x41, 0x96, 0xC4, 0x7C, 0xB2, 0x8E, 0xA7, 0xA4, 0x8D,
     0xA2, 0x7E, 0x2F, 0xA4, 0xC1, 0x94, 0x55, 0x51, 0x8A, 0xD0, 0x6B,
     0x9A, 0x6A, 0xF1, 0x74, 0x4D, 0xF9, 0xC1, 0x55, 0x01, 0xC9},
};

// The default's name has no GUID beside it because SurveyOne reads each default under the global
// variable GUID, also for the databases that live under the image security GUID.
typedef struct {
  const CHAR16 *Name;
  EFI_GUID *Guid;
  const CHAR16 *DefaultName;
} KEY_DATABASE;

// SecureVarPresent's order.
static const KEY_DATABASE mKeyDatabases[SECURE_VAR_COUNT] = {
    {u"dbx", &gEfiImageSecurityDatabaseGuid, u"dbxDefault"},
    {u"dbt", &gEfiImageSecurityDatabaseGuid, u"dbtDefault"},
    {u"dbr", &gEfiImageSecurityDatabaseGuid, u"dbrDefault"},
    {u"db", &gEfiImageSecurityDatabaseGuid, u"dbDefault"},
    {u"KEK", &gEfiGlobalVariableGuid, u"KEKDefault"},
    {u"PK", &gEfiGlobalVariableGuid, u"PKDefault"},
};

// The names serve twice in SecureBootPublishModes: as the one-byte global variables to read and as
// the varstore names handed to the browser.
static const CHAR16 *const mModeVariables[] = {u"SetupMode", u"SecureBoot", u"VendorKeys",
                                               u"AuditMode", u"DeployedMode"};

static BOOLEAN SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  return CompareBuffers(First, Second, sizeof(EFI_GUID)) == 0;
}

// The nine signature types a key file may hold; any other type is refused.
static BOOLEAN KnownSignatureType(const EFI_GUID *Type) {
  // Types left out, such as SHA-1 or SHA-224 hashes, make CheckSignatureLists refuse the whole
  // chain, and with it the survey of the keys.
  static const EFI_GUID *const Known[] = {
      &gEfiCertX509Sha256Guid,    &gEfiCertX509Sha384Guid,  &gEfiCertX509Sha512Guid,
      &gEfiCertSha256Guid,        &gEfiCertX509Guid,        &gEfiCertRsa2048Guid,
      &gEfiCertRsa2048Sha256Guid, &gEfiCertRsa2048Sha1Guid, &gEfiCertExternalManagementGuid,
  };
  for (const EFI_GUID *Guid : Known) {
    if (SameGuid(Type, Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The list header at Offset (copied: the data need not be aligned).
static EFI_SIGNATURE_LIST ListAt(const UINT8 *Data, UINTN Offset) {
  // The caller must have checked that a full 28-byte header remains at Offset; nothing is tested
  // here.
  EFI_SIGNATURE_LIST List;
  CopyMem(&List, Data + Offset, sizeof(List));
  return List;
}

// Walks the chain list by list, each list's size leading to the next header. A SHA-256 list with
// two signatures, for example, is 28 + 2 * 48 = 124 bytes long: its body of 96 divides by 48 and
// Count grows by 2.
EFI_STATUS CheckSignatureLists(IN const VOID *Data, IN UINTN Size, OUT UINTN *Count OPTIONAL) {
  if (Data == nullptr || Size == 0 || Size > SIGNATURE_LIST_MAX_SIZE) {
    return EFI_SECURITY_VIOLATION;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINTN Signatures = 0;
  UINTN Offset = 0;
  while (Offset < Size) {
    if (Size - Offset < sizeof(EFI_SIGNATURE_LIST)) {
      return EFI_SECURITY_VIOLATION;
    }
    EFI_SIGNATURE_LIST List = ListAt(Bytes, Offset);
    // Key material must parse to its end: every signature at least its
    // owner GUID, the signatures filling the list's body exactly, and a
    // SHA-256 signature its owner and 32-byte hash.
    UINT32 Body = List.SignatureListSize - (UINT32)sizeof(EFI_SIGNATURE_LIST);
    // The order of the tests matters: SignatureSize is known to be at least 16 before the
    // remainder is taken, so a size of 0 can't cause a division by zero.
    if (!KnownSignatureType(&List.SignatureType) ||
        List.SignatureListSize < SIGNATURE_LIST_MIN_SIZE ||
        List.SignatureListSize > SIGNATURE_LIST_MAX_SIZE ||
        List.SignatureListSize > Size - Offset || List.SignatureHeaderSize != 0 ||
        List.SignatureSize < sizeof(EFI_GUID) || List.SignatureSize > Body ||
        Body % List.SignatureSize != 0 ||
        (SameGuid(&List.SignatureType, &gEfiCertSha256Guid) &&
         List.SignatureSize != SIGNATURE_SHA256_SIZE)) {
      return EFI_SECURITY_VIOLATION;
    }
    for (UINTN At = sizeof(EFI_SIGNATURE_LIST); At < List.SignatureListSize;
         At += List.SignatureSize) {
      Signatures++;
    }
    // The list is at least 45 bytes and no longer than what remained, so the loop moves on each
    // time and Offset can't pass Size.
    Offset += List.SignatureListSize;
  }
  if (Count != nullptr) {
    *Count = Signatures;
  }
  return EFI_SUCCESS;
}

/// State 2 or 3 when a list of Value starts with the whole default; else State.
static UINT8 CompareWithDefault(const UINT8 *Value, UINTN Size, const UINT8 *Default,
                                UINTN DefaultSize, UINT8 State) {
  // Compares the whole default, as one block, with the bytes at the start of each list in Value. A
  // default of several lists is thus found only where its lists stand together in the same order.
  UINTN Offset = 0;
  // An empty default would match anything, so it skips the loop and State comes back unchanged.
  // Size - Offset can't wrap, since Offset grows only by list sizes checked against the remainder.
  while (DefaultSize != 0 && Size - Offset >= sizeof(EFI_SIGNATURE_LIST)) {
    // The length test comes first to keep the comparison inside Value.
    if (DefaultSize <= Size - Offset && CompareBuffers(Value + Offset, Default, DefaultSize) == 0) {
      // The default is measured against the full Size, not the remainder. A 1000-byte default in a
      // 1000-byte value gives SECURE_VAR_DEFAULT; in a 1124-byte value it gives
      // SECURE_VAR_DEFAULT_AND_MORE, whether the extra list stands before or after it.
      return DefaultSize < Size ? SECURE_VAR_DEFAULT_AND_MORE : SECURE_VAR_DEFAULT;
    }
    EFI_SIGNATURE_LIST List = ListAt(Value, Offset);
    if (List.SignatureListSize < SIGNATURE_LIST_MIN_SIZE ||
        List.SignatureListSize > SIGNATURE_LIST_MAX_SIZE ||
        List.SignatureListSize > Size - Offset) {
      break;
    }
    Offset += List.SignatureListSize;
  }
  return State;
}

/// TRUE when the first signature of an RSA-2048 or X.509 list is a known certificate.
static BOOLEAN HoldsKnownCertificate(const UINT8 *Value, UINTN Size) {
  ORN_HASH_PROTOCOL *Hash = nullptr;
  if (EFI_ERROR(
          gBS->LocateProtocol(&gOrnHashProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hash))) ||
      Hash == nullptr) {
    // Without the hash service no digest can be made, so SurveyOne keeps the rating it got from
    // the comparison with the default.
    return FALSE;
  }
  UINTN Offset = 0;
  while (Size - Offset >= sizeof(EFI_SIGNATURE_LIST)) {
    EFI_SIGNATURE_LIST List = ListAt(Value, Offset);
    // A list below the minimum ends the scan, and the lists behind it aren't looked at. A SHA-256
    // list with one signature just reaches it (28 + 48 = 76), so it is stepped over and the scan
    // goes on.
    if (List.SignatureListSize < SIGNATURE_LIST_MIN_CERT_SIZE ||
        List.SignatureListSize > SIGNATURE_LIST_MAX_SIZE ||
        List.SignatureListSize > Size - Offset) {
      break;
    }
    // The certificate's bytes start behind the list header, the signature header and the owner
    // GUID: 28 + 0 + 16 = 44 in a chain that passed CheckSignatureLists, which accepts only a
    // header size of 0.
    UINTN DataAt = sizeof(EFI_SIGNATURE_LIST) + List.SignatureHeaderSize + sizeof(EFI_GUID);
    // The size must cover the owner GUID before that is subtracted, or the length to hash would
    // wrap. The last test keeps the hashed bytes inside this list.
    if ((SameGuid(&List.SignatureType, &gEfiCertRsa2048Guid) ||
         SameGuid(&List.SignatureType, &gEfiCertX509Guid)) &&
        List.SignatureSize >= sizeof(EFI_GUID) &&
        DataAt + List.SignatureSize - sizeof(EFI_GUID) <= List.SignatureListSize) {
      UINT8 Digest[SHA256_SIZE];
      if (!EFI_ERROR(Hash->Hash(&gOrnHashAlgorithmSha256Guid, Value + Offset + DataAt,
                                List.SignatureSize - sizeof(EFI_GUID), Digest))) {
        // Matching either digest is enough, and the first match ends the scan of the database.
        for (const UINT8 *Known : gKnownCertDigests) {
          if (CompareBuffers(Digest, Known, SHA256_SIZE) == 0) {
            return TRUE;
          }
        }
      }
    }
    Offset += List.SignatureListSize;
  }
  return FALSE;
}

/// The state of one key database; a database that is not a valid chain fails.
static EFI_STATUS SurveyOne(const KEY_DATABASE *Database, UINT8 *State) {
  *State = SECURE_VAR_ABSENT;
  // The size query separates an absent database, which is a normal result, from one that exists
  // and must then pass the check.
  UINTN Size = 0;
  EFI_STATUS Status =
      gRT->GetVariable((CHAR16 *)Database->Name, Database->Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // Absent (dbt and dbr usually are): nothing to rate.
    return EFI_SUCCESS;
  }
  *State = SECURE_VAR_PRESENT;
  UINT8 *Value = static_cast<UINT8 *>(VarReadAlloc(Database->Name, Database->Guid, nullptr, &Size));
  // The variable was there a moment ago, so a failed read counts as a bad database and stops the
  // survey instead of passing as absent.
  if (Value == nullptr) {
    return EFI_SECURITY_VIOLATION;
  }
  Status = CheckSignatureLists(Value, Size, nullptr);
  if (!EFI_ERROR(Status)) {
    UINTN DefaultSize = 0;
    UINT8 *Default = static_cast<UINT8 *>(
        VarReadAlloc(Database->DefaultName, &gEfiGlobalVariableGuid, nullptr, &DefaultSize));
    // Defaults are optional: without one the state stays SECURE_VAR_PRESENT.
    if (Default != nullptr) {
      *State = CompareWithDefault(Value, Size, Default, DefaultSize, *State);
      FreeAndNull(&Default);
    }
    // Runs last so that a known certificate replaces the rating from the default: a database equal
    // to its default ends as 4, not 2.
    if (HoldsKnownCertificate(Value, Size)) {
      *State = SECURE_VAR_KNOWN_CERT;
    }
  }
  FreeAndNull(&Value);
  return Status;
}

EFI_STATUS EFIAPI SecureBootSurveyKeys(VOID) {
  UINT8 Present[SECURE_VAR_COUNT];
  for (UINTN I = 0; I < SECURE_VAR_COUNT; I++) {
    // Ratings collect in a local array, so a bad database ends the survey while SecureVarPresent
    // still has its earlier content.
    EFI_STATUS Status = SurveyOne(&mKeyDatabases[I], &Present[I]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Without the non-volatile attribute the variable lasts only until the next reset. It has to be
  // written before SecureBootPublishModes, which reads it back from the variable store.
  EFI_STATUS Status = gRT->SetVariable((CHAR16 *)u"SecureVarPresent", &gOrnSecureBootSetupGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Present), Present);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return SecureBootPublishModes();
}

static EFI_STATUS ReadByte(const CHAR16 *Name, EFI_GUID *Guid, UINT8 *Value) {
  // Accepts one byte at most: a longer variable fails with EFI_BUFFER_TOO_SMALL. Value is zeroed
  // first, so the caller has a defined byte after a failure.
  UINTN Size = 1;
  *Value = 0;
  return gRT->GetVariable((CHAR16 *)Name, Guid, nullptr, &Size, Value);
}

EFI_STATUS SecureBootPublishModes(VOID) {
  // The flag is raised for the browser writes below and then put back to its earlier value rather
  // than FALSE, so a caller that already had it set keeps it. A return added in between would
  // leave it raised.
  BOOLEAN WasAllowed = gBrowserCallbackAllowed;
  gBrowserCallbackAllowed = TRUE;
  UINT8 Present[SECURE_VAR_COUNT];
  UINTN Size = sizeof(Present);
  // A variable shorter than six bytes reads without error, so the size is compared too and a
  // partly filled array isn't published.
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SecureVarPresent", &gOrnSecureBootSetupGuid, nullptr,
                                  &Size, Present)) &&
      Size == sizeof(Present)) {
    BrowserDataWrite(sizeof(Present), Present, &gOrnSecureBootSetupGuid, u"SecureVarPresent");
  }
  for (const CHAR16 *Name : mModeVariables) {
    UINT8 Value = 0;
    // A variable that can't be read is skipped, which leaves the browser's own value for it alone.
    if (!EFI_ERROR(ReadByte(Name, &gEfiGlobalVariableGuid, &Value))) {
      BrowserDataWrite(1, &Value, &gEfiGlobalVariableGuid, Name);
    }
  }
  gBrowserCallbackAllowed = WasAllowed;
  UINT8 Value = 0;
  ReadByte(u"DeploymentModeNv", &gOrnDeploymentModeNvGuid, &Value);
  return ReadByte(u"VendorKeysNv", &gOrnVendorKeysNvGuid, &Value);
}

EFI_STATUS EFIAPI PlatformSyncTpmSetup(VOID) {
  UINT8 *Setup = nullptr;
  UINTN SetupSize = 0;
  EFI_STATUS Status =
      PlatformFindCachedVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &SetupSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The tests run left to right: the TPM register is read only when Setup reaches byte 40 and that
  // byte is nonzero. With the TPM switched off there the flag is 0, whatever the hardware shows.
  UINT8 TpmAbsent = SetupSize > SETUP_TPM_ENABLE_OFFSET && Setup[SETUP_TPM_ENABLE_OFFSET] != 0 &&
                            MmioRead8(TPM_INTERFACE_BASE) == TPM_ABSENT_BYTE
                        ? 1
                        : 0;
  ORN_TPM_STATE_PROTOCOL *Tpm = nullptr;
  // The record and the bank mask below come from this service, so without it nothing is written,
  // not even the TPM-absent flag.
  Status = gBS->LocateProtocol(&gOrnTpmStateProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Tpm));
  if (EFI_ERROR(Status) || Tpm == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINT32 Pcr[5] = {0, 0, 0, 0, 0}; // the variable is read with a 20-byte buffer
  UINTN PcrSize = sizeof(Pcr);
  // A variable longer than 20 bytes fails here as well, and all five PCR flags then become 0. Only
  // the first 32-bit word is used.
  if (EFI_ERROR(
          gRT->GetVariable((CHAR16 *)u"PCRBitmap", &gOrnPcrBitmapGuid, nullptr, &PcrSize, Pcr))) {
    Pcr[0] = 0;
  }
  const UINT8 *Record = Tpm->State;
  UINT32 Banks = Tpm->PcrBanks;
  // Pairs a byte offset in the engine variable with its value. The flags keep the weight of their
  // bit, except the one at offset 37, which is shifted down to 0 or 1. Banks of 0x12, for example,
  // gives 2 at offset 34, 1 at offset 37 and 0 at 33, 35 and 36.
  const struct {
    UINT8 Offset;
    UINT8 Value;
  } Writes[] = {
      {20, Record[19]},
      {17, Record[3]},
      {9, Record[4]},
      {16, Record[8]},
      {10, Record[9]},
      {11, Record[10]},
      {12, Record[11]},
      {14, Record[12]},
      {15, Record[13]},
      {19, Record[14]},
      {18, TpmAbsent},
      {28, (UINT8)(Pcr[0] & 0x01)},
      {29, (UINT8)(Pcr[0] & 0x02)},
      {30, (UINT8)(Pcr[0] & 0x04)},
      {31, (UINT8)(Pcr[0] & 0x08)},
      {32, (UINT8)(Pcr[0] & 0x10)},
      {25, Record[23]},
      {33, (UINT8)(Banks & 0x01)},
      {34, (UINT8)(Banks & 0x02)},
      {35, (UINT8)(Banks & 0x04)},
      {36, (UINT8)(Banks & 0x08)},
      {37, (UINT8)((Banks >> 4) & 1)},
  };
  // The offsets are all different, so the order of the rows doesn't matter.
  for (const auto &Write : Writes) {
    VarCacheSetValue(TPM_SETUP_VARIABLE_INDEX, Write.Offset, 1, &Write.Value);
  }
  return EFI_SUCCESS;
}
