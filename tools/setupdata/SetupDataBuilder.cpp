// Laying out the setup-data blob from a checked description.
#include "tools/setupdata/SetupDataBuilder.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace setupdata {

namespace {

// Turns a SetupDescription into a blob in one forward pass over a growing buffer. BuildSetupData
// first checks indexes and sizes, then appends the sections in a fixed order and notes each start
// in a local header, which is copied over the reserved bytes at offset 0 once all of them are
// known. Page offsets count from the start of the blob, control offsets from the control area, and
// variable, GUID and form-set offsets from their own table. The SetupDataBuilder methods only fill
// Description; nothing is checked until the build.
constexpr size_t kNameChars = 40; // VARIABLE_INFO.Name and GUID_INFO.Text, NUL included

// For error messages only: each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair
// shows as two.
std::string Quote(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    Out += C < 0x80 ? (char)C : '?';
  }
  return "\"" + Out + "\"";
}

// Append-only buffer addressed by offset, because growing it can move the bytes and would
// invalidate pointers. Space is reserved first and filled later; the Put functions do not grow the
// buffer or check bounds, so they may only write inside reserved space.
class WRITER {
public:
  size_t Size() const { return mBytes.size(); }
  // Rounds the size up with zero bytes: 45 aligned to 8 gives (45 + 7) / 8 * 8 = 48, and 48 stays
  // 48.
  void Align(size_t To) { mBytes.resize((mBytes.size() + To - 1) / To * To, 0); }
  // Returns where the new space starts. It is zero-filled, and the writers rely on that for gaps,
  // spare bytes and omitted defaults.
  size_t Reserve(size_t Bytes) {
    size_t At = mBytes.size();
    mBytes.resize(At + Bytes, 0);
    return At;
  }
  // Copies bytewise because the target may be misaligned for T, as default entries after an
  // odd-sized value are.
  template <typename T> void Put(size_t At, const T &Value) {
    std::memcpy(mBytes.data() + At, &Value, sizeof(T));
  }
  // An empty vector writes nothing and so leaves the reserved zeros; this is how an omitted
  // default becomes zeros.
  void PutBytes(size_t At, const std::vector<uint8_t> &Data) {
    std::copy(Data.begin(), Data.end(), mBytes.begin() + (ptrdiff_t)At);
  }
  /// A u32 offset; the blob must stay addressable by them.
  void PutOffset(size_t At, size_t Offset) {
    if (Offset > UINT32_MAX) {
      throw BuildError(0, "setup data larger than 4 GiB");
    }
    Put<uint32_t>(At, (uint32_t)Offset);
  }
  std::vector<uint8_t> Take() { return std::move(mBytes); }

private:
  std::vector<uint8_t> mBytes;
};

/// Into a CHAR16[40] field of a packed record.
void CopyName(void *To, const std::u16string &Name, int Line, const char *What) {
  // Leaves room for the NUL: 39 UTF-16 units pass, 40 throw. The terminator itself is not copied,
  // so the caller's record must be zeroed beforehand.
  if (Name.size() >= kNameChars) {
    throw BuildError(Line, std::string(What) + " " + Quote(Name) + " is longer than " +
                               std::to_string(kNameChars - 1) + " characters");
  }
  std::memcpy(To, Name.data(), Name.size() * sizeof(char16_t));
}

/// The variables by index, checked: no duplicates, within what the engine supports.
std::map<uint32_t, const Variable *> VariablesByIndex(const SetupDescription &D) {
  // Holds pointers into D.Variables, so D must outlive the map unchanged. The key order also puts
  // the highest index last, from which BuildSetupData takes the table size.
  std::map<uint32_t, const Variable *> ByIndex;
  for (const Variable &V : D.Variables) {
    if (V.Index >= VARIABLE_TABLE_MAX_ENTRIES) {
      throw BuildError(V.Line, "variable index " + std::to_string(V.Index) +
                                   " is beyond the engine's " +
                                   std::to_string(VARIABLE_TABLE_MAX_ENTRIES) + " variables");
    }
    // emplace keeps the first variable and returns false for a second with the same index, so the
    // error names the line of the repeat.
    if (!ByIndex.emplace(V.Index, &V).second) {
      throw BuildError(V.Line, "variable index " + std::to_string(V.Index) + " given twice");
    }
  }
  return ByIndex;
}

// Empty means zeros and passes at any size. Otherwise the length must match exactly, because
// WriteControl steps by ValueSize and a longer value would run into the next field.
void CheckValue(const std::vector<uint8_t> &Value, const Control &C, const char *What) {
  if (!Value.empty() && Value.size() != C.ValueSize) {
    throw BuildError(C.Line, std::string(What) + " has " + std::to_string(Value.size()) +
                                 " bytes, the control's size is " + std::to_string(C.ValueSize));
  }
}

// Checks the cross-references before any byte is laid out. VariableCount is the highest index plus
// one, not the number of variables described.
void CheckReferences(const SetupDescription &D, size_t VariableCount) {
  for (size_t P = 0; P < D.Pages.size(); P++) {
    const Page &Pg = D.Pages[P];
    // Also rejects any page in a description without form sets, since even the default index 0
    // then points at nothing.
    if (Pg.FormSetIndex >= D.FormSets.size()) {
      throw BuildError(Pg.Line, "page " + std::to_string(P) + ": form set " +
                                    std::to_string(Pg.FormSetIndex) + " does not exist");
    }
    if (Pg.ParentPageIndex >= D.Pages.size()) {
      throw BuildError(Pg.Line, "page " + std::to_string(P) + ": parent page " +
                                    std::to_string(Pg.ParentPageIndex) + " does not exist");
    }
    for (const Control &C : Pg.Controls) {
      // Index 0, the value a control has when none is set, passes even with an empty table. Gaps
      // count as present: with variables 0 and 5 the count is 6, so a control may name 3 and gets
      // its zeroed record.
      if (C.VariableIndex >= VariableCount && C.VariableIndex != 0) {
        throw BuildError(C.Line, "control variable " + std::to_string(C.VariableIndex) +
                                     " is not in the variable table");
      }
      if (C.TargetPageIndex != CONTROL_TARGET_NONE && C.TargetPageIndex >= D.Pages.size()) {
        throw BuildError(C.Line, "control target page " + std::to_string(C.TargetPageIndex) +
                                     " does not exist");
      }
      // The record stores the count in a single byte.
      if (C.Defaults.size() > 0xFF) {
        throw BuildError(C.Line, "more than 255 default entries");
      }
      CheckValue(C.MfgDefault, C, "manufacturing default");
      CheckValue(C.StdDefault, C, "standard default");
      for (const DefaultEntry &E : C.Defaults) {
        CheckValue(E.Value, C, "default entry");
      }
    }
  }
  for (size_t F = 0; F < D.FormSets.size(); F++) {
    // The length table starts with form set 1, so a length given for form set 0 would have nowhere
    // to go.
    if (F == 0 && D.FormSets[F].PackageLength != 0) {
      throw BuildError(D.FormSets[F].Line,
                       "the first form set has no entry in the form-package length table");
    }
    // The length field of an HII package header is 24 bits wide.
    if (D.FormSets[F].PackageLength > 0xFFFFFF) {
      throw BuildError(D.FormSets[F].Line, "forms-package length beyond 24 bits");
    }
  }
}

// Writes one record: head, manufacturing default, standard default, then the default entries, each
// a 2-byte id and a value. With ValueSize 2 and one entry, 2 + 2 + (2 + 2) = 8 bytes follow the
// head.
void WriteControl(WRITER &W, const Control &C, uint16_t PageIndex) {
  size_t At = W.Reserve(CONTROL_INFO_SIZE(C.ValueSize, C.Defaults.size()));
  CONTROL_INFO Head{};
  Head.HiiHandle = C.HiiHandle;
  Head.VariableIndex = C.VariableIndex;
  Head.QuestionId = C.QuestionId;
  Head.DevicePathStringId = C.DevicePathStringId;
  Head.DefaultCount = (UINT8)C.Defaults.size();
  Head.TargetQuestionId = C.TargetQuestionId;
  Head.ControlType = C.ControlType;
  Head.PageIndex = PageIndex;
  Head.TargetPageIndex = C.TargetPageIndex;
  Head.Flags = C.Flags;
  Head.HelpStringId = C.HelpStringId;
  Head.ScopeOpcodeBase = C.ScopeOpcodeBase;
  Head.Opcode = C.Opcode;
  Head.Condition = C.Condition;
  Head.ValueSize = C.ValueSize;
  // Both sizes come from the one ValueSize; ReadControl rejects a record where they differ.
  Head.DefaultSize = C.ValueSize;
  Head.PromptStringId = C.PromptStringId;
  W.Put(At, Head);
  size_t Pos = At + sizeof(CONTROL_INFO);
  W.PutBytes(Pos, C.MfgDefault);
  // Steps by ValueSize rather than by the vector's length, so an empty default still takes up its
  // place.
  Pos += C.ValueSize;
  W.PutBytes(Pos, C.StdDefault);
  Pos += C.ValueSize;
  for (const DefaultEntry &E : C.Defaults) {
    W.Put<uint16_t>(Pos, E.Id);
    W.PutBytes(Pos + 2, E.Value);
    Pos += 2 + C.ValueSize;
  }
  // The next control's offset is taken from the buffer size, so the padding has to be added here,
  // before that size is read.
  W.Align(CONTROL_INFO_ALIGNMENT);
}

/// Pages and their controls; fills the page table's offsets and the header's
/// control-area offset.
void WritePagesAndControls(WRITER &W, const SetupDescription &D, size_t PageTable,
                           SETUP_DATA_HEADER *Header) {
  // Page positions are kept because the controls follow after all the pages: the first loop writes
  // the page heads, the second comes back to fill in their control offsets.
  std::vector<size_t> PageAt(D.Pages.size());
  for (size_t P = 0; P < D.Pages.size(); P++) {
    const Page &Pg = D.Pages[P];
    W.Align(8);
    // With a 32-byte head, no controls would need 36 bytes and are raised to 40; one control needs
    // exactly 40, three need 48.
    PageAt[P] = W.Reserve(std::max<size_t>(40, sizeof(PAGE_INFO) + 4 * Pg.Controls.size() + 4));
    // The slot lies after the u32 count, so page 2 uses PageTable + 12. The offset is stored as it
    // is, from the start of the blob.
    W.PutOffset(PageTable + 4 + 4 * P, PageAt[P]);
    PAGE_INFO Head{};
    Head.HiiHandle = Pg.HiiHandle;
    Head.FormSetIndex = Pg.FormSetIndex;
    Head.FormId = Pg.FormId;
    Head.TitleStringId = Pg.TitleStringId;
    Head.PageIndex = (UINT16)P;
    Head.ParentPageIndex = Pg.ParentPageIndex;
    Head.Flags = Pg.Flags;
    Head.ControlCount = (UINT32)Pg.Controls.size();
    W.Put(PageAt[P], Head);
  }
  W.Align(CONTROL_INFO_ALIGNMENT);
  size_t ControlArea = W.Size();
  Header->ControlAreaOffset = (UINT32)ControlArea;
  bool Any = false;
  for (size_t P = 0; P < D.Pages.size(); P++) {
    for (size_t I = 0; I < D.Pages[P].Controls.size(); I++) {
      // Must run before WriteControl, while the size still marks where this control will begin.
      // The first control of the blob gets offset 0.
      W.PutOffset(PageAt[P] + sizeof(PAGE_INFO) + 4 * I, W.Size() - ControlArea);
      WriteControl(W, D.Pages[P].Controls[I], (uint16_t)P);
      Any = true;
    }
  }
  if (!Any) {
    W.Reserve(sizeof(CONTROL_INFO));
  }
}

void WriteVariables(WRITER &W, const std::map<uint32_t, const Variable *> &ByIndex, size_t Count) {
  size_t Table = W.Reserve(4 + 4 * Count);
  W.Put<uint32_t>(Table, (uint32_t)Count);
  // The table is 4 + 4 * Count bytes long, so an even count leaves it 4 bytes short of the 8-byte
  // alignment that the reader demands of variable records.
  W.Align(8);
  for (size_t I = 0; I < Count; I++) {
    size_t At = W.Reserve(sizeof(VARIABLE_INFO));
    // Filled in before the lookup, so that a gap's slot also points at a real record, the zeroed
    // one just reserved.
    W.PutOffset(Table + 4 + 4 * I, At - Table);
    auto Found = ByIndex.find((uint32_t)I);
    if (Found == ByIndex.end()) {
      continue;
    }
    const Variable &V = *Found->second;
    VARIABLE_INFO R{};
    R.VendorGuid = V.Guid;
    CopyName(R.Name, V.Name, V.Line, "variable name");
    R.Attributes = V.Attributes;
    R.VarStoreId = V.VarStoreId;
    R.Flags = V.Flags;
    R.NameStringId = V.NameStringId;
    R.HiiHandle = V.HiiHandle;
    R.Size = V.Size;
    W.Put(At, R);
  }
}

void WriteGuidTable(WRITER &W, const SetupDescription &D) {
  size_t Table = W.Reserve(4 + 4 * D.Guids.size());
  W.Put<uint32_t>(Table, (uint32_t)D.Guids.size());
  W.Align(8);
  for (size_t I = 0; I < D.Guids.size(); I++) {
    const GuidRecord &G = D.Guids[I];
    size_t At = W.Reserve(sizeof(GUID_INFO));
    // Relative to the table's own start, not to the blob.
    W.PutOffset(Table + 4 + 4 * I, At - Table);
    GUID_INFO R{};
    R.Guid = G.Guid;
    CopyName(R.Text, G.Text, G.Line, "GUID record text");
    R.Flags = G.Flags;
    R.Kind = G.Kind;
    W.Put(At, R);
  }
}

void WriteFormSetGuidTable(WRITER &W, const SetupDescription &D) {
  size_t Count = D.FormSets.size();
  size_t Table = W.Reserve(4 + 4 * Count);
  W.Put<uint32_t>(Table, (uint32_t)Count);
  // Back to back right after the offsets: the engine also steps through
  // them as first record + 20 x k.
  for (size_t I = 0; I < Count; I++) {
    size_t At = W.Reserve(sizeof(FORM_SET_GUID_INFO));
    W.PutOffset(Table + 4 + 4 * I, At - Table);
    FORM_SET_GUID_INFO R{};
    R.Guid = D.FormSets[I].Guid;
    R.Class = D.FormSets[I].Class;
    R.SubClass = D.FormSets[I].SubClass;
    W.Put(At, R);
  }
}

} // namespace

// The low byte comes first: 0x1234 in 2 bytes gives 34 12, and in 1 byte just 34. Bytes past the
// eighth stay zero, and stopping there avoids shifting a 64-bit value by 64 or more.
std::vector<uint8_t> LittleEndian(uint64_t Value, size_t Size) {
  std::vector<uint8_t> Bytes(Size, 0);
  for (size_t I = 0; I < Size && I < 8; I++) {
    Bytes[I] = (uint8_t)(Value >> (8 * I));
  }
  return Bytes;
}

std::vector<uint8_t> BuildSetupData(const SetupDescription &D) {
  std::map<uint32_t, const Variable *> ByIndex = VariablesByIndex(D);
  // One record for each index up to the highest: variables 0 and 5 make a table of six.
  size_t VariableCount = ByIndex.empty() ? 0 : ByIndex.rbegin()->first + 1;
  CheckReferences(D, VariableCount);

  WRITER W;
  SETUP_DATA_HEADER Header{};
  std::memcpy(Header.Signature, SETUP_DATA_SIGNATURE, SETUP_DATA_SIGNATURE_SIZE);
  Header.FormatVersion = SETUP_DATA_FORMAT_VERSION;
  Header.HeaderSize = sizeof(SETUP_DATA_HEADER);
  Header.FormSetGuid = D.FormSetGuid;
  Header.DataVersion = D.DataVersion;
  // Claims offset 0 for the header, whose contents are only complete after the last section.
  W.Reserve(sizeof(Header));

  W.Align(8);
  Header.ScreenInfoOffset = (UINT32)W.Reserve(sizeof(SCREEN_INFO));
  SCREEN_INFO Screen{};
  Screen.TitleStringId = D.TitleStringId;
  Screen.VersionStringId = D.VersionStringId;
  W.Put(Header.ScreenInfoOffset, Screen);

  size_t PageTable = W.Reserve(4 + 4 * D.Pages.size());
  Header.PageTableOffset = (UINT32)PageTable;
  W.Put<uint32_t>(PageTable, (uint32_t)D.Pages.size());
  WritePagesAndControls(W, D, PageTable, &Header);

  W.Align(8);
  Header.VariableTableOffset = (UINT32)W.Size();
  WriteVariables(W, ByIndex, VariableCount);

  W.Align(8);
  Header.FormLengthTableOffset = (UINT32)W.Size();
  // Just the leading u32 of each entry is written; the rest stays zero. With one form set or none
  // the table is empty and its offset equals that of the GUID table.
  for (size_t F = 1; F < D.FormSets.size(); F++) {
    W.Put<uint32_t>(W.Reserve(sizeof(FORM_PACKAGE_LENGTH)), D.FormSets[F].PackageLength);
  }
  // The engine takes the length table's size from the next offset, so the
  // GUID table follows it without padding (both are 8-byte multiples).
  Header.GuidTableOffset = (UINT32)W.Size();
  WriteGuidTable(W, D);

  W.Align(8);
  Header.FormSetGuidTableOffset = (UINT32)W.Size();
  WriteFormSetGuidTable(W, D);

  W.Align(8);
  // Also covers the plain UINT32 casts above: no section offset exceeds the final size, so if one
  // had been cut short this throws before the blob is returned.
  if (W.Size() > UINT32_MAX) {
    throw BuildError(0, "setup data larger than 4 GiB");
  }
  Header.BlobSize = (UINT32)W.Size();
  // Last write, because the size and the final table offsets are known only now.
  W.Put(0, Header);
  return W.Take();
}

SetupDataBuilder::SetupDataBuilder(const EFI_GUID &EngineFormSet, uint32_t DataVersion) {
  Description.FormSetGuid = EngineFormSet;
  Description.DataVersion = DataVersion;
}

SetupDataBuilder &SetupDataBuilder::Screen(uint16_t TitleStringId, uint16_t VersionStringId) {
  Description.TitleStringId = TitleStringId;
  Description.VersionStringId = VersionStringId;
  return *this;
}

FormSet &SetupDataBuilder::AddFormSet(const EFI_GUID &Guid, uint16_t Class, uint16_t SubClass,
                                      uint32_t PackageLength) {
  FormSet F;
  F.Guid = Guid;
  F.Class = Class;
  F.SubClass = SubClass;
  F.PackageLength = PackageLength;
  Description.FormSets.push_back(F);
  return Description.FormSets.back();
}

// A repeated or too large Index is accepted here and throws in Build. Attributes keeps its default
// of 7 unless the caller changes it through the returned reference.
Variable &SetupDataBuilder::AddVariable(uint32_t Index, const std::u16string &Name,
                                        const EFI_GUID &Guid, uint16_t Size) {
  Variable V;
  V.Index = Index;
  V.Name = Name;
  V.Guid = Guid;
  V.Size = Size;
  Description.Variables.push_back(V);
  return Description.Variables.back();
}

GuidRecord &SetupDataBuilder::AddGuid(const EFI_GUID &Guid, uint32_t Kind, uint8_t Flags) {
  GuidRecord G;
  G.Guid = Guid;
  G.Kind = Kind;
  G.Flags = Flags;
  Description.Guids.push_back(G);
  return Description.Guids.back();
}

Page &SetupDataBuilder::AddPage(uint16_t FormSetIndex, uint16_t FormId, uint16_t TitleStringId) {
  Page P;
  P.FormSetIndex = FormSetIndex;
  P.FormId = FormId;
  P.TitleStringId = TitleStringId;
  Description.Pages.push_back(P);
  return Description.Pages.back();
}

// The implied page keeps its defaults and so belongs to form set 0, which must have been added by
// the time of the build.
Control &SetupDataBuilder::AddControl(uint16_t ControlType) {
  if (Description.Pages.empty()) {
    Description.Pages.emplace_back();
  }
  Control C;
  C.ControlType = ControlType;
  Description.Pages.back().Controls.push_back(C);
  return Description.Pages.back().Controls.back();
}

} // namespace setupdata
