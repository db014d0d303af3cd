/*
 * Turns strings, glyphs and raw bodies into finished HII packages, joins packages into a list and
 * cuts a list apart again. Strings go through hii::StringPackage and its serializer, while the
 * GUID and font builders lay out a body and hand it to BuildPackage for the header.
 * BuildPackageList copies finished packages as they are, so each must already carry its own
 * length, which SplitPackageList later steps by. No state is kept between calls.
 */
#include "sim/hii/PackageBuilder.h"

#include <cstring>

#include "sim/hii/HiiInternal.h"

namespace sim {

std::vector<uint8_t> BuildStringPackage(const std::string &Language,
                                        const std::map<uint16_t, std::u16string> &Strings,
                                        uint16_t LanguageName) {
  hii::StringPackage P;
  P.Languages = Language;
  P.LanguageName = LanguageName;
  for (const auto &[Id, Text] : Strings) {
    if (Id == 0) {
      continue; // id 0 never names a string
    }
    // Id N sits at index N - 1. With ids 1 and 4 given, the vector ends at four entries and ids 2
    // and 3 stay absent.
    if (P.Strings.size() < Id) {
      P.Strings.resize(Id);
    }
    P.Strings[Id - 1].Present = true;
    P.Strings[Id - 1].Text = Text;
  }
  return hii::SerializeStringPackage(P);
}

std::vector<uint8_t> BuildPackage(uint8_t Type, const std::vector<uint8_t> &Body) {
  std::vector<uint8_t> Out(sizeof(EFI_HII_PACKAGE_HEADER));
  Out.insert(Out.end(), Body.begin(), Body.end());
  HiiSetPackageHeader(Out.data(), (uint32_t)Out.size(), Type);
  return Out;
}

std::vector<uint8_t> BuildGuidPackage(const EFI_GUID &Guid, const std::vector<uint8_t> &Data) {
  std::vector<uint8_t> Body(sizeof(EFI_GUID));
  memcpy(Body.data(), &Guid, sizeof(Guid));
  Body.insert(Body.end(), Data.begin(), Data.end());
  return BuildPackage(EFI_HII_PACKAGE_TYPE_GUID, Body);
}

std::vector<uint8_t> BuildSimpleFontPackage(const std::vector<EFI_NARROW_GLYPH> &Narrow,
                                            const std::vector<EFI_WIDE_GLYPH> &Wide) {
  // The body opens with two little-endian 16-bit counts, narrow then wide: 300 narrow glyphs give
  // 0x2C, 0x01. Neither list may pass 0xFFFF glyphs, as the higher bits are dropped.
  std::vector<uint8_t> Body(4);
  Body[0] = (uint8_t)Narrow.size();
  Body[1] = (uint8_t)(Narrow.size() >> 8);
  Body[2] = (uint8_t)Wide.size();
  Body[3] = (uint8_t)(Wide.size() >> 8);
  const uint8_t *N = reinterpret_cast<const uint8_t *>(Narrow.data());
  Body.insert(Body.end(), N, N + Narrow.size() * sizeof(EFI_NARROW_GLYPH));
  const uint8_t *W = reinterpret_cast<const uint8_t *>(Wide.data());
  Body.insert(Body.end(), W, W + Wide.size() * sizeof(EFI_WIDE_GLYPH));
  return BuildPackage(EFI_HII_PACKAGE_SIMPLE_FONTS, Body);
}

std::vector<uint8_t> BuildPackageList(const EFI_GUID &Guid,
                                      const std::vector<std::vector<uint8_t>> &Packages) {
  std::vector<uint8_t> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  memcpy(Out.data(), &Guid, sizeof(Guid));
  for (const auto &P : Packages) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  uint8_t End[sizeof(EFI_HII_PACKAGE_HEADER)];
  HiiSetPackageHeader(End, sizeof(End), EFI_HII_PACKAGE_END);
  Out.insert(Out.end(), End, End + sizeof(End));
  // Taken after the end package is added, because PackageLength covers the whole list: 24 bytes
  // for an empty one.
  uint32_t Length = (uint32_t)Out.size();
  memcpy(Out.data() + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Length,
         sizeof(Length));
  return Out;
}

bool SplitPackageList(const uint8_t *Data, size_t Size, std::vector<std::vector<uint8_t>> *Packages,
                      size_t *ErrorOffset) {
  size_t Fault = 0;
  std::vector<std::vector<uint8_t>> Out;
  uint32_t Length = 0;
  bool Ok = Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  if (Ok) {
    memcpy(&Length, Data + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), sizeof(Length));
    Fault = offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength);
    Ok = Length >= sizeof(EFI_HII_PACKAGE_LIST_HEADER) && Length <= Size;
  }
  size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Ok && Pos < Length) {
    Fault = Pos;
    // Fewer than 4 bytes cannot hold a package header; the 0 then fails the test below, which also
    // keeps Pos moving forward.
    uint32_t PkgLength = Length - Pos >= 4 ? HiiPackageLength(Data + Pos) : 0;
    if (PkgLength < sizeof(EFI_HII_PACKAGE_HEADER) || PkgLength > Length - Pos) {
      Ok = false;
      break;
    }
    // A list may also end without this package, when the others fill Length exactly.
    if (HiiPackageType(Data + Pos) == EFI_HII_PACKAGE_END) {
      break;
    }
    Out.emplace_back(Data + Pos, Data + Pos + PkgLength);
    Pos += PkgLength;
  }
  if (!Ok) {
    if (ErrorOffset != nullptr) {
      *ErrorOffset = Fault;
    }
    return false;
  }
  *Packages = std::move(Out);
  return true;
}

} // namespace sim
