// The board's ACPI tables and the ACPI table protocol, and its OEM badges.
#include "sim/board/Acpi.h"

#include <cstring>
#include <map>

#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// Keeps copies of installed ACPI tables, lists them in an XSDT that an RSDP points to, and hands
// out badge images read from a firmware volume. InstallAcpiTables must run first: it empties the
// state, publishes an empty XSDT and registers the protocol and the RSDP. Each later install or
// uninstall through the protocol edits the table map and calls Publish, which rewrites the RSDP in
// place, so AcpiTables and FindAcpiTable see the change by following it. Badging has its own state
// and shares only the boot services with this.
struct ACPI_STATE {
  EFI_HANDLE Handle = nullptr;
  UINTN NextKey = 1;
  std::map<UINTN, std::vector<uint8_t>> Tables; // by key; keys grow, so the map keeps the order
  std::vector<uint8_t> Xsdt;
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER Rsdp = {};
};

ACPI_STATE mAcpi;

// Returns the byte that brings the sum to 0 modulo 256: bytes adding up to 0xF0 give 0x10. Run
// over a finished table, whose checksum is already included, it returns 0 when the table is
// intact, which is what AcpiChecksumValid tests.
uint8_t ChecksumOf(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t I = 0; I < Size; I++) {
    Sum = static_cast<uint8_t>(Sum + Data[I]);
  }
  return static_cast<uint8_t>(0 - Sum);
}

// The ID fields have fixed widths and no terminator, so exactly 6 and 8 bytes are copied; the
// trailing space fills the eighth.
void SetHeaderIds(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  std::memcpy(Header->OemId, "ORNSIM", 6);
  std::memcpy(&Header->OemTableId, "HOSTBRD ", 8);
  Header->OemRevision = 1;
  Header->CreatorId = EFI_ACPI_SIGNATURE32('O', 'S', 'I', 'M');
  Header->CreatorRevision = 1;
}

/// Rebuilds the XSDT from the installed tables and points the RSDP at it.
void Publish() {
  // One header plus an 8-byte address per table: with the 36-byte ACPI header, two tables give 36
  // + 16 = 52 bytes, and no tables give a bare header.
  const size_t Size = sizeof(EFI_ACPI_DESCRIPTION_HEADER) + 8 * mAcpi.Tables.size();
  std::vector<uint8_t> Xsdt(Size, 0);
  auto *Header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Xsdt.data());
  Header->Signature = EFI_ACPI_XSDT_SIGNATURE;
  Header->Length = static_cast<UINT32>(Size);
  Header->Revision = 1;
  SetHeaderIds(Header);
  size_t Offset = sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  for (auto &Entry : mAcpi.Tables) {
    uint64_t Address = reinterpret_cast<uint64_t>(Entry.second.data());
    // Entries start right after the 36-byte header and so are not aligned to 8 bytes; copying
    // avoids a misaligned 64-bit store.
    std::memcpy(Xsdt.data() + Offset, &Address, 8);
    Offset += 8;
  }
  // Must come after the last entry is written. The checksum byte itself is still 0 from the
  // vector's fill, so it does not disturb the sum.
  Header->Checksum = ChecksumOf(Xsdt.data(), Size);
  mAcpi.Xsdt = std::move(Xsdt);

  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER &Rsdp = mAcpi.Rsdp;
  Rsdp = {};
  Rsdp.Signature = EFI_ACPI_RSDP_SIGNATURE;
  std::memcpy(Rsdp.OemId, "ORNSIM", 6);
  Rsdp.Revision = 2;
  Rsdp.Length = sizeof(Rsdp);
  // Taken after the move, which frees the previous XSDT. Until this line the RSDP holds no XSDT
  // address.
  Rsdp.XsdtAddress = reinterpret_cast<uint64_t>(mAcpi.Xsdt.data());
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Rsdp);
  // The first checksum covers only the 20 bytes of the ACPI 1.0 structure. It has to be stored
  // before the extended one, whose sum over the whole structure includes it.
  Rsdp.Checksum = ChecksumOf(Bytes, 20);
  Rsdp.ExtendedChecksum = ChecksumOf(Bytes, sizeof(Rsdp));
}

EFI_STATUS EFIAPI AcpiInstallTable(EFI_ACPI_TABLE_PROTOCOL *This, VOID *Buffer, UINTN Size,
                                   UINTN *Key) {
  // The length stated in the header must equal Size, since readers of the table later rely on the
  // header alone to know where it ends.
  if (This == nullptr || Buffer == nullptr || Key == nullptr ||
      Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER) ||
      static_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Buffer)->Length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(Buffer), static_cast<uint8_t *>(Buffer) + Size);
  auto *Header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Copy.data());
  // The caller's checksum may hold anything, so it is cleared first and then recalculated on the
  // copy; the caller's buffer stays unchanged.
  Header->Checksum = 0;
  Header->Checksum = ChecksumOf(Copy.data(), Size);
  *Key = mAcpi.NextKey++;
  char Signature[5] = {};
  std::memcpy(Signature, &Header->Signature, 4);
  // Moving the vector keeps its buffer, and map nodes do not move on later inserts, so addresses
  // already listed in the XSDT stay valid until that table is erased.
  mAcpi.Tables[*Key] = std::move(Copy);
  Publish();
  Log("acpi", "install " + std::string(Signature) + " key " + std::to_string(*Key));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiUninstallTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN Key) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mAcpi.Tables.erase(Key) == 0) {
    return EFI_NOT_FOUND;
  }
  // The erase has already freed the table, so the XSDT must be rebuilt to drop its address.
  Publish();
  Log("acpi", "uninstall key " + std::to_string(Key));
  return EFI_SUCCESS;
}

EFI_ACPI_TABLE_PROTOCOL mAcpiProtocol = {AcpiInstallTable, AcpiUninstallTable};

struct BADGING_STATE {
  EFI_OEM_BADGING_PROTOCOL Protocol;
  EFI_HANDLE Volume = nullptr;
  std::vector<BoardBadge> Badges;
};

BADGING_STATE mBadging;

// Instance is the caller's cursor: start at 0 and call again with the same variable until
// EFI_NOT_FOUND. It advances only on success, and the other outputs are also written only then.
EFI_STATUS EFIAPI BadgingGetImage(EFI_OEM_BADGING_PROTOCOL *This, UINT32 *Instance,
                                  EFI_BADGING_FORMAT *Format, UINT8 **ImageData, UINTN *ImageSize,
                                  EFI_BADGING_DISPLAY_ATTRIBUTE *Attribute, UINTN *CoordinateX,
                                  UINTN *CoordinateY) {
  if (This == nullptr || Instance == nullptr || Format == nullptr || ImageData == nullptr ||
      ImageSize == nullptr || Attribute == nullptr || CoordinateX == nullptr ||
      CoordinateY == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Instance >= mBadging.Badges.size()) {
    return EFI_NOT_FOUND;
  }
  const BoardBadge &Badge = mBadging.Badges[*Instance];
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  if (EFI_ERROR(BootServices()->HandleProtocol(mBadging.Volume, &gEfiFirmwareVolume2ProtocolGuid,
                                               reinterpret_cast<VOID **>(&Fv)))) {
    return EFI_NOT_FOUND;
  }
  // A null pointer asks ReadSection to allocate the buffer. That buffer is passed on as ImageData
  // and is not freed here.
  VOID *Data = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  // A local copy, because ReadSection takes a pointer to a modifiable GUID and the badge is const.
  EFI_GUID File = Badge.File;
  EFI_STATUS Status = Fv->ReadSection(Fv, &File, EFI_SECTION_RAW, 0, &Data, &Size, &Authentication);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  *Format = Size >= 2 && Bytes[0] == 'B' && Bytes[1] == 'M'     ? EfiBadgingFormatBMP
            : Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xD8 ? EfiBadgingFormatJPEG
                                                                : EfiBadgingFormatUnknown;
  *ImageData = static_cast<UINT8 *>(Data);
  *ImageSize = Size;
  *Attribute = Badge.Attribute;
  *CoordinateX = Badge.X;
  *CoordinateY = Badge.Y;
  (*Instance)++;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS InstallAcpiTables() {
  mAcpi.Tables.clear();
  mAcpi.NextKey = 1;
  Publish();
  mAcpi.Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &mAcpi.Handle, &gEfiAcpiTableProtocolGuid, EFI_NATIVE_INTERFACE, &mAcpiProtocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The configuration table keeps the address of this RSDP, which has static storage. Later calls
  // to Publish change its contents but not its address, so no second registration is needed.
  return BootServices()->InstallConfigurationTable(&gEfiAcpi20TableGuid, &mAcpi.Rsdp);
}

std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> AcpiTables() {
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Tables;
  const auto *Xsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(
      static_cast<uintptr_t>(mAcpi.Rsdp.XsdtAddress));
  // Before the first Publish the RSDP is all zero, which gives an empty list.
  if (Xsdt == nullptr) {
    return Tables;
  }
  const uint8_t *Entries = reinterpret_cast<const uint8_t *>(Xsdt) + sizeof(*Xsdt);
  // The count comes from the XSDT's own length: (52 - 36) / 8 = 2 tables.
  for (size_t I = 0; I < (Xsdt->Length - sizeof(*Xsdt)) / 8; I++) {
    uint64_t Address = 0;
    std::memcpy(&Address, Entries + 8 * I, 8);
    Tables.push_back(
        reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(static_cast<uintptr_t>(Address)));
  }
  return Tables;
}

const EFI_ACPI_DESCRIPTION_HEADER *FindAcpiTable(uint32_t Signature) {
  for (const EFI_ACPI_DESCRIPTION_HEADER *Table : AcpiTables()) {
    if (Table->Signature == Signature) {
      return Table;
    }
  }
  return nullptr;
}

bool AcpiChecksumValid(const EFI_ACPI_DESCRIPTION_HEADER *Table) {
  return Table != nullptr &&
         ChecksumOf(reinterpret_cast<const uint8_t *>(Table), Table->Length) == 0;
}

std::vector<BoardBadge> DefaultBoardBadges() {
  // The files of sim/board/data/badge-*.{bmp,jpg} in the board's volume.
  return {
      {{0x2F6B8E01, 0x5C3A, 0x4D77, {0x9B, 0x10, 0x6E, 0x42, 0xA1, 0x0C, 0x33, 0x01}},
       EfiBadgingDisplayAttributeRightBottom,
       40,
       40},
      {{0x2F6B8E01, 0x5C3A, 0x4D77, {0x9B, 0x10, 0x6E, 0x42, 0xA1, 0x0C, 0x33, 0x02}},
       EfiBadgingDisplayAttributeLeftBottom,
       40,
       40},
  };
}

EFI_STATUS InstallOemBadging(EFI_HANDLE Volume, const std::vector<BoardBadge> &Badges) {
  // The installed interface is this one static structure, so a further call also changes the
  // volume and badges seen through an earlier handle.
  mBadging.Protocol.GetImage = BadgingGetImage;
  mBadging.Volume = Volume;
  mBadging.Badges = Badges;
  EFI_HANDLE Handle = nullptr;
  return BootServices()->InstallProtocolInterface(&Handle, &gEfiOemBadgingProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mBadging.Protocol);
}

} // namespace sim
