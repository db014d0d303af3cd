// Shared between the HII protocols of sim/hii only: the database's package
// lists, for the String, Font, Image and ConfigRouting protocols to read (and,
// for strings and images, to change).
//
// The database owns every registered list. A list keeps its packages in list
// order without the end package (export appends one). Each package holds its
// bytes, header included; the bytes were validated when the list was
// registered (lengths, and for string packages every block). A protocol that
// changes a package replaces its Bytes and calls PackagesChanged(); pointers
// into the old bytes are then stale, exactly as after a firmware update of a
// package. Packages are shared_ptr so a notification in progress keeps its
// package alive even when the notified driver removes the list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HiiDatabase.h"

namespace sim::hii {

// ---- string packages ---------------------------------------------------------

struct StringFont {
  uint16_t Size = 0;
  EFI_HII_FONT_STYLE Style = 0;
  std::u16string Name;
};

struct StringEntry {
  bool Present = false; // false: the id is skipped in this language
  std::u16string Text;
  bool HasFont = false;
  uint8_t FontId = 0;
};

/// A string package, decoded: DUPLICATE blocks are expanded to copies, SCSU
/// texts to UCS-2. Entry I holds string id I + 1.
struct StringPackage {
  std::string Languages; // the header's Language: primary first, then ';' secondaries
  EFI_STRING_ID LanguageName = 0;
  CHAR16 LanguageWindow[16] = {};
  std::vector<StringEntry> Strings;
  std::map<uint8_t, StringFont> Fonts;

  /// The language before the first ';'.
  std::string Primary() const;
};

/// Decodes a string package (header included, Size bytes). Every read is
/// bounded by Size and by the package's own length.
/// @retval EFI_SUCCESS           *Out holds the package.
/// @retval EFI_INVALID_PARAMETER The package is malformed; *ErrorOffset (when
///                               given) is the offset of the fault and *Error
///                               (when given) says what it is.
EFI_STATUS ParseStringPackage(const uint8_t *Data, size_t Size, StringPackage *Out,
                              size_t *ErrorOffset = nullptr, std::string *Error = nullptr);
/// Encodes a string package: fonts as FONT blocks, then UCS-2 blocks (the
/// _FONT kind for strings with a font), SKIP1/SKIP2 for absent ids, END.
std::vector<uint8_t> SerializeStringPackage(const StringPackage &Package);
/// The size SerializeStringPackage's bytes have, counted without building them.
size_t StringPackageSize(const StringPackage &Package);

// ---- the database -----------------------------------------------------------

struct Package {
  // Header included. A string package's strings are edited in Strings, and its
  // bytes rebuilt from them only when read: a driver adding its strings one at
  // a time does not encode the whole package for each.
  mutable std::vector<uint8_t> Bytes;
  std::shared_ptr<StringPackage> Strings; // string packages only
  mutable bool Stale = false;             // Bytes lag behind Strings
  UINT8 Type() const { return HiiPackageType(Bytes.data()); }
  /// The package's bytes as they stand now (a stale string package's rebuilt).
  const std::vector<uint8_t> &Current() const {
    if (Stale) {
      Bytes = SerializeStringPackage(*Strings);
      Stale = false;
    }
    return Bytes;
  }
  /// The GUID of a GUID package; NULL for other types.
  const EFI_GUID *Guid() const;
};
using PackagePtr = std::shared_ptr<Package>;

struct PackageList {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid = {};
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<PackagePtr> Packages;
};

/// The registered list of Handle; NULL when there is none.
PackageList *FindPackageList(EFI_HII_HANDLE Handle);
/// Every registered list's handle, in registration order.
std::vector<EFI_HII_HANDLE> PackageListHandles();

struct PackageRef {
  EFI_HII_HANDLE Handle;
  PackagePtr Pkg;
};
/// The packages of Type (EFI_HII_PACKAGE_TYPE_ALL: every type) of one list, or
/// of every list when Handle is NULL, in registration and list order.
std::vector<PackageRef> FindPackages(EFI_HII_HANDLE Handle, UINT8 Type);

/// The packages of Type (EFI_HII_PACKAGE_TYPE_ALL: every type) of one list.
std::vector<PackagePtr> FindPackagesIn(const PackageList &List, UINT8 Type);

/// Adds a package at the end of a registered list and sends ADD_PACK
/// notifications. The package must be valid (the caller built it).
/// @retval EFI_NOT_FOUND No list has that handle.
EFI_STATUS AppendPackage(EFI_HII_HANDLE Handle, PackagePtr Pkg);

/// Call after changing a package's bytes: bumps Generation().
void PackagesChanged();
/// Grows on every change to the database (lists, packages, bytes); caches of
/// other protocols (glyphs, images) compare it to know when to rebuild.
uint64_t Generation();

/// Checks one package (header included, Size bytes, Size == its length field).
/// @retval EFI_INVALID_PARAMETER It is malformed (*Error says why, at *ErrorOffset).
/// A string package's parsed strings go to *Strings when it is not NULL.
EFI_STATUS ValidatePackage(const uint8_t *Data, size_t Size, size_t *ErrorOffset,
                           std::string *Error, StringPackage *Strings = nullptr);

/// The hosted database protocol (valid after InstallHiiDatabase).
EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol();
/// Forgets every list and notification (InstallHiiDatabase calls it).
void ResetDatabase();

} // namespace sim::hii
