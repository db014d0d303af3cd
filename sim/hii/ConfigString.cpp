// Configuration-string parsing and encoding for the hosted ConfigRouting.
#include "sim/hii/ConfigString.h"

#include <cstring>

#include "platform/uefi/DevicePath.h"
#include "sim/core/SimCore.h"

namespace sim::hii {

namespace {

// Turns configuration text into checked sections, and encodes GUIDs, names, paths and values back
// into hex text. Parsing has two stages: the text is split at '&' into elements, then ParseHeader
// consumes a section's fixed header sequence and the body loop takes elements until the next GUID
// label. Both stages build their results in local vectors and move them out on success, so a
// failed parse leaves the caller's output untouched. Elements hold views into the parsed text,
// which must therefore outlive them and the sections' bodies.
int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') {
    return C - u'0';
  }
  if (C >= u'a' && C <= u'f') {
    return C - u'a' + 10;
  }
  if (C >= u'A' && C <= u'F') {
    return C - u'A' + 10;
  }
  return -1;
}

bool AllHex(std::u16string_view S) {
  for (char16_t C : S) {
    if (HexDigit(C) < 0) {
      return false;
    }
  }
  return true;
}

// Bytes come out in text order: "1aF0" gives 0x1A, 0xF0. Empty text succeeds with no bytes, so a
// caller that needs content must check for it.
bool DecodeBytes(std::u16string_view S, std::vector<uint8_t> *Out) {
  if (S.size() % 2 != 0 || !AllHex(S)) {
    return false;
  }
  Out->clear();
  for (size_t I = 0; I < S.size(); I += 2) {
    Out->push_back((uint8_t)(HexDigit(S[I]) * 16 + HexDigit(S[I + 1])));
  }
  return true;
}

char16_t HexChar(unsigned V) {
  return (char16_t)(V < 10 ? u'0' + V : u'a' + (V - 10));
}

// The '=' is required, so a bare "GUID" does not count as a header element.
bool Is(const ConfigElement &E, std::u16string_view Label) {
  return E.HasValue && E.Label == Label;
}

/// Checks the elements of a section body that the routing itself reads.
bool BodyElementValid(const ConfigElement &E) {
  if (E.Label.empty()) {
    return false;
  }
  // Parsed only for the verdict, which also refuses numbers that do not fit 64 bits.
  uint64_t Unused;
  if (E.Label == u"OFFSET" || E.Label == u"WIDTH") {
    return E.HasValue && ParseHexNumber(E.Value, &Unused);
  }
  // VALUE may describe a field wider than 64 bits, so only its digits are checked, not its range.
  if (E.Label == u"VALUE") {
    return E.HasValue && !E.Value.empty() && AllHex(E.Value);
  }
  return true;
}

/// The header elements of the section that starts at Elements[*I]; advances
/// *I past them.
EFI_STATUS ParseHeader(std::u16string_view Text, const std::vector<ConfigElement> &Elements,
                       size_t *I, ConfigSection *S, size_t *ErrorPos) {
  // An index past the last element means the string stopped too early, and the end of the text is
  // reported.
  auto Fail = [&](size_t Index) {
    *ErrorPos = Index < Elements.size() ? Elements[Index].Lead : Text.size();
    return EFI_INVALID_PARAMETER;
  };
  size_t N = *I;
  std::vector<uint8_t> Bytes;
  // The size check must come before the memcpy below, which reads exactly sizeof(EFI_GUID) bytes.
  if (N >= Elements.size() || !Is(Elements[N], u"GUID") ||
      !DecodeBytes(Elements[N].Value, &Bytes) || Bytes.size() != sizeof(EFI_GUID)) {
    return Fail(N);
  }
  S->Lead = Elements[N].Lead;
  S->GuidBegin = Elements[N].Begin;
  memcpy(&S->Guid, Bytes.data(), sizeof(EFI_GUID));
  N++;
  // An empty NAME passes, because zero is a multiple of four; the section then has an empty name.
  if (N >= Elements.size() || !Is(Elements[N], u"NAME") || Elements[N].Value.size() % 4 != 0 ||
      !AllHex(Elements[N].Value)) {
    return Fail(N);
  }
  // Each group of four digits is one character, most significant digit first: "0041" becomes u'A'.
  for (size_t C = 0; C < Elements[N].Value.size(); C += 4) {
    uint64_t V = 0;
    ParseHexNumber(Elements[N].Value.substr(C, 4), &V);
    S->Name.push_back((char16_t)V);
  }
  N++;
  if (N >= Elements.size() || !Is(Elements[N], u"PATH") || Elements[N].Value.empty() ||
      !DecodeBytes(Elements[N].Value, &S->Path)) {
    return Fail(N);
  }
  S->HeaderEnd = Elements[N].End;
  S->HeaderTextEnd = S->HeaderEnd;
  N++;
  // ALTCFG is optional and recognised only directly after PATH; anywhere later it is an ordinary
  // body element.
  if (N < Elements.size() && Elements[N].Label == u"ALTCFG") {
    uint64_t Id = 0;
    // Exactly four digits are required, so the cast to 16 bits below loses nothing.
    if (!Elements[N].HasValue || Elements[N].Value.size() != 4 ||
        !ParseHexNumber(Elements[N].Value, &Id)) {
      return Fail(N);
    }
    S->HasAltCfg = true;
    S->AltCfg = (uint16_t)Id;
    S->HeaderTextEnd = Elements[N].End;
    N++;
  }
  *I = N;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS SplitConfigElements(std::u16string_view Text, std::vector<ConfigElement> *Out,
                               size_t *ErrorPos) {
  std::vector<ConfigElement> Elements;
  size_t Begin = 0;
  while (true) {
    size_t Amp = Text.find(u'&', Begin);
    size_t End = Amp == std::u16string_view::npos ? Text.size() : Amp;
    ConfigElement E;
    // In "A=1&B=2" the second element has Lead 3, Begin 4 and End 7.
    E.Lead = Begin == 0 ? 0 : Begin - 1;
    E.Begin = Begin;
    E.End = End;
    std::u16string_view Body = Text.substr(Begin, End - Begin);
    size_t Eq = Body.find(u'=');
    // Without '=', Eq is npos and the whole element becomes the label. Only the first '=' splits:
    // "A=B=C" has the value "B=C".
    E.Label = Body.substr(0, Eq);
    if (Eq != std::u16string_view::npos) {
      E.HasValue = true;
      E.Value = Body.substr(Eq + 1);
    }
    bool Last = Amp == std::u16string_view::npos;
    if (Body.empty()) {
      // The engine ends name/value routes with '&': that empty tail is fine.
      if (!(Last && Begin > 0 && Text[Begin - 1] == u'&' && !Elements.empty())) {
        *ErrorPos = E.Lead;
        return EFI_INVALID_PARAMETER;
      }
    } else {
      Elements.push_back(E);
    }
    if (Last) {
      break;
    }
    Begin = Amp + 1;
  }
  *Out = std::move(Elements);
  return EFI_SUCCESS;
}

EFI_STATUS ParseConfigString(std::u16string_view Text, std::vector<ConfigSection> *Out,
                             size_t *ErrorPos) {
  std::vector<ConfigElement> Elements;
  if (Text.empty()) {
    *ErrorPos = 0;
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = SplitConfigElements(Text, &Elements, ErrorPos);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::vector<ConfigSection> Sections;
  size_t I = 0;
  // Each successful ParseHeader consumes at least three elements, so the loop always advances.
  while (I < Elements.size()) {
    ConfigSection S;
    Status = ParseHeader(Text, Elements, &I, &S, ErrorPos);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A section without body elements ends where its header text ends.
    S.End = S.HeaderTextEnd;
    while (I < Elements.size() && Elements[I].Label != u"GUID") {
      if (!BodyElementValid(Elements[I])) {
        *ErrorPos = Elements[I].Lead;
        return EFI_INVALID_PARAMETER;
      }
      S.Body.push_back(Elements[I]);
      S.End = Elements[I].End;
      I++;
    }
    Sections.push_back(std::move(S));
  }
  *Out = std::move(Sections);
  return EFI_SUCCESS;
}

bool ParseHexNumber(std::u16string_view Digits, uint64_t *Value) {
  if (Digits.empty()) {
    return false;
  }
  uint64_t V = 0;
  for (char16_t C : Digits) {
    int D = HexDigit(C);
    // The top four bits must be clear before another digit is shifted in. This limits the value,
    // not the digit count: sixteen zeros and a 1 pass, while a 1 and sixteen zeros fail.
    if (D < 0 || (V >> 60) != 0) {
      return false;
    }
    V = V * 16 + (uint64_t)D;
  }
  *Value = V;
  return true;
}

bool DecodeHexValue(std::u16string_view Digits, size_t Width, std::vector<uint8_t> *Bytes) {
  if (Digits.empty() || Digits.size() > Width * 2 || !AllHex(Digits)) {
    return false;
  }
  Bytes->assign(Width, 0);
  for (size_t K = 0; K < Digits.size(); K++) {
    // Digits are taken from the last one backwards. "123" with Width 2 puts 3 and 2 into byte 0
    // (0x23) and 1 into byte 1 (0x01).
    unsigned Nibble = (unsigned)HexDigit(Digits[Digits.size() - 1 - K]);
    (*Bytes)[K / 2] |= (uint8_t)(K % 2 == 0 ? Nibble : Nibble << 4);
  }
  return true;
}

std::u16string EncodeHexValue(const uint8_t *Bytes, size_t Width) {
  std::u16string Out;
  // Walks from the highest byte down, the reverse of DecodeHexValue: bytes 23 01 become "0123".
  for (size_t I = Width; I > 0; I--) {
    Out.push_back(HexChar(Bytes[I - 1] >> 4));
    Out.push_back(HexChar(Bytes[I - 1] & 0xF));
  }
  return Out;
}

std::u16string EncodeHexBytes(const uint8_t *Bytes, size_t Count) {
  std::u16string Out;
  for (size_t I = 0; I < Count; I++) {
    Out.push_back(HexChar(Bytes[I] >> 4));
    Out.push_back(HexChar(Bytes[I] & 0xF));
  }
  return Out;
}

std::u16string EncodeHexName(std::u16string_view Name) {
  std::u16string Out;
  for (char16_t C : Name) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Out.push_back(HexChar((C >> Shift) & 0xF));
    }
  }
  return Out;
}

std::u16string BuildConfigHeader(const EFI_GUID &Guid, std::u16string_view Name,
                                 const uint8_t *Path, size_t PathSize) {
  return u"GUID=" + EncodeHexBytes(reinterpret_cast<const uint8_t *>(&Guid), sizeof(Guid)) +
         u"&NAME=" + EncodeHexName(Name) + u"&PATH=" + EncodeHexBytes(Path, PathSize);
}

size_t DevicePathBytes(const void *Path, size_t Max) {
  const uint8_t *P = static_cast<const uint8_t *>(Path);
  size_t Size = 0;
  // Each accepted length fits the remaining room, so Size never exceeds Max and the subtraction
  // cannot wrap.
  while (Max - Size >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    size_t Length = (size_t)P[Size + 2] | ((size_t)P[Size + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Max - Size) {
      return 0;
    }
    bool End = P[Size] == END_DEVICE_PATH_TYPE && P[Size + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Size += Length;
    if (End) {
      return Size;
    }
  }
  return 0;
}

std::u16string ReadCallerText(const CHAR16 *Text, size_t Max) {
  std::u16string Out;
  const uint8_t *B = reinterpret_cast<const uint8_t *>(Text);
  for (size_t I = 0; I < Max; I++) {
    char16_t C;
    memcpy(&C, B + 2 * I, sizeof(C));
    if (C == 0) {
      break;
    }
    Out.push_back(C);
  }
  return Out;
}

CHAR16 *PoolString(std::u16string_view Text) {
  CHAR16 *Out = nullptr;
  size_t Size = (Text.size() + 1) * sizeof(CHAR16);
  if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Size, (VOID **)&Out))) {
    return nullptr;
  }
  // The terminator is written separately because a string view need not be followed by one.
  memcpy(Out, Text.data(), Text.size() * sizeof(CHAR16));
  Out[Text.size()] = 0;
  return Out;
}

} // namespace sim::hii
