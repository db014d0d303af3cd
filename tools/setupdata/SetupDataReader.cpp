// Reading setup data back: every field is taken through one checked accessor.
#include "tools/setupdata/SetupDataReader.h"

#include <cstdio>
#include <cstring>

namespace setupdata {

namespace {

// Parses a blob into the same SetupDescription that the builder takes, and prints such a
// description as text. ReadSetupData checks the header, narrows the READER to the size stated
// there, then has ReadPages, ReadVariables and ReadGuidTables append to one description. Each read
// passes the blob offset of the field that led to it, which becomes the position in a ReadError.
// The first error ends the read, so a caller gets a whole description or none. DumpSetupData works
// on the description alone and never sees the blob.
std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", (unsigned long long)Value);
  return Text;
}

// A bounds-checked view of the blob. It does not copy the bytes, so they must outlive it.
class READER {
public:
  explicit READER(std::span<const uint8_t> Blob) : mBlob(Blob) {}

  // Size must not exceed the current size, which is a precondition of span::first; ReadSetupData
  // compares the two beforehand.
  void Limit(size_t Size) { mBlob = mBlob.first(Size); }
  size_t Size() const { return mBlob.size(); }

  /// Throws unless Bytes bytes at At lie inside the blob; Field names the
  /// position reported (the field that led here).
  void Need(uint64_t At, uint64_t Bytes, size_t Field, const std::string &What) const {
    // Written as two tests because At + Bytes could wrap. Once At is known to be inside, the
    // subtraction cannot go below zero: in 100 bytes, 8 bytes at 96 fail since 8 > 4, while 0
    // bytes at 100 pass.
    if (At > mBlob.size() || Bytes > mBlob.size() - At) {
      throw ReadError(Field, What + " at " + Hex(At) + " runs past the end of the setup data (" +
                                 Hex(mBlob.size()) + " bytes)");
    }
  }

  // Copies the value out, so the blob's address in memory need not be aligned for T.
  template <typename T> T Get(uint64_t At, size_t Field, const std::string &What) const {
    Need(At, sizeof(T), Field, What);
    T Value;
    std::memcpy(&Value, mBlob.data() + At, sizeof(T));
    return Value;
  }

  std::vector<uint8_t> Bytes(uint64_t At, size_t Count, size_t Field,
                             const std::string &What) const {
    Need(At, Count, Field, What);
    return std::vector<uint8_t>(mBlob.begin() + (ptrdiff_t)At,
                                mBlob.begin() + (ptrdiff_t)(At + Count));
  }

  /// A table: its u32 count and the offsets after it, each checked to lie in the blob.
  std::vector<uint64_t> Table(size_t HeaderField, uint32_t TableAt, uint64_t Base,
                              const std::string &Name) const {
    // Base is what the stored offsets count from: 0 for the page table, the table's own offset for
    // the others.
    if (TableAt % 4 != 0) {
      throw ReadError(HeaderField, Name + " at " + Hex(TableAt) + " is not 4-byte aligned");
    }
    uint32_t Count = Get<uint32_t>(TableAt, HeaderField, Name);
    // Comes before the vector is sized, so a huge count fails here instead of allocating. Get has
    // already shown that the 4 count bytes fit, so the subtraction cannot wrap. A table at 0x80 in
    // a 0x100-byte blob has 124 bytes left, enough for 31 offsets.
    if ((uint64_t)Count * 4 > mBlob.size() - TableAt - 4) {
      throw ReadError(TableAt, Name + " count " + std::to_string(Count) +
                                   " needs more offsets than the setup data holds");
    }
    std::vector<uint64_t> Records(Count);
    for (uint32_t I = 0; I < Count; I++) {
      size_t Slot = TableAt + 4 + 4 * (size_t)I;
      // Base is 64 bits wide, so adding a u32 offset to a u32 table position cannot wrap.
      Records[I] = Base + Get<uint32_t>(Slot, Slot, Name);
      // Only the first byte is tested, as the record's type is not known here; the caller's Get
      // checks the full length.
      Need(Records[I], 1, Slot, Name + " record " + std::to_string(I));
    }
    return Records;
  }

private:
  std::span<const uint8_t> mBlob;
};

// Tests the offset within the blob, not the address in memory.
void Aligned(uint64_t At, uint64_t To, size_t Field, const std::string &What) {
  if (At % To != 0) {
    throw ReadError(Field,
                    What + " at " + Hex(At) + " is not " + std::to_string(To) + "-byte aligned");
  }
}

/// A NUL-terminated CHAR16[40] field; Field is the record's copy of it.
std::u16string Name(const void *Field, size_t At, const std::string &What) {
  // Copied to an aligned local array because a field of a packed record may not be aligned for
  // CHAR16.
  CHAR16 Chars[40];
  std::memcpy(Chars, Field, sizeof(Chars));
  for (size_t I = 0; I < 40; I++) {
    if (Chars[I] == 0) {
      return std::u16string(Chars, I);
    }
  }
  // All 40 units were in use, so the text has no end inside its field.
  throw ReadError(At, What + " has no terminating NUL");
}

// Field is the blob offset of the slot that pointed here; it is reported while the record itself
// cannot be read yet.
Control ReadControl(const READER &R, uint64_t At, size_t Field) {
  Aligned(At, CONTROL_INFO_ALIGNMENT, Field, "control record");
  CONTROL_INFO Head = R.Get<CONTROL_INFO>(At, Field, "control record");
  // The head has to be read first, since its sizes give the length of the whole record. From here
  // on errors point into the record, whose own values lead past the end.
  R.Need(At, CONTROL_INFO_SIZE(Head.DefaultSize, Head.DefaultCount), At + 16,
         "control record with its defaults");
  // Control keeps one size for both, so a record with two different ones could not be represented.
  // Equality also makes the length check above, done with DefaultSize, hold for the reads below,
  // done with ValueSize.
  if (Head.DefaultSize != Head.ValueSize) {
    throw ReadError(At + 58, "control default size " + std::to_string(Head.DefaultSize) +
                                 " differs from its value size " + std::to_string(Head.ValueSize));
  }
  // The record's page index is not carried over; a control belongs to the page whose list holds
  // it.
  Control C;
  C.HiiHandle = Head.HiiHandle;
  C.VariableIndex = Head.VariableIndex;
  C.QuestionId = Head.QuestionId;
  C.DevicePathStringId = Head.DevicePathStringId;
  C.TargetQuestionId = Head.TargetQuestionId;
  C.ControlType = Head.ControlType;
  C.TargetPageIndex = Head.TargetPageIndex;
  C.Flags = Head.Flags;
  C.HelpStringId = Head.HelpStringId;
  C.ScopeOpcodeBase = Head.ScopeOpcodeBase;
  C.Opcode = Head.Opcode;
  C.Condition = Head.Condition;
  C.PromptStringId = Head.PromptStringId;
  C.ValueSize = Head.ValueSize;
  size_t Size = Head.ValueSize;
  uint64_t Pos = At + sizeof(CONTROL_INFO);
  // A default that was left empty in the description comes back as ValueSize explicit zero bytes.
  C.MfgDefault = R.Bytes(Pos, Size, At, "manufacturing default");
  C.StdDefault = R.Bytes(Pos + Size, Size, At, "standard default");
  // With Size 2 the standard default is at +2 and the entries start at +4, each 4 bytes long.
  Pos += 2 * Size;
  for (unsigned I = 0; I < Head.DefaultCount; I++) {
    DefaultEntry E;
    E.Id = R.Get<uint16_t>(Pos, At, "default entry");
    E.Value = R.Bytes(Pos + 2, Size, At, "default entry");
    C.Defaults.push_back(E);
    Pos += 2 + Size;
  }
  return C;
}

// Follows page table to page head to control offsets to control records, appending pages in table
// order so that a page's position remains its index.
void ReadPages(const READER &R, const SETUP_DATA_HEADER &H, SetupDescription *D) {
  std::vector<uint64_t> Pages =
      R.Table(offsetof(SETUP_DATA_HEADER, PageTableOffset), H.PageTableOffset, 0, "page table");
  Aligned(H.ControlAreaOffset, CONTROL_INFO_ALIGNMENT,
          offsetof(SETUP_DATA_HEADER, ControlAreaOffset), "control area");
  for (size_t P = 0; P < Pages.size(); P++) {
    // Blob offset of this page's table entry, used as the error position: page 2 is at the table
    // plus 12.
    size_t Slot = H.PageTableOffset + 4 + 4 * P;
    Aligned(Pages[P], 8, Slot, "page record");
    PAGE_INFO Head = R.Get<PAGE_INFO>(Pages[P], Slot, "page record");
    uint64_t Offsets = Pages[P] + sizeof(PAGE_INFO);
    // Checks the whole offset array at once, so a huge ControlCount fails before the loop begins.
    // The product is taken in 64 bits because count * 4 can exceed 32.
    R.Need(Offsets, (uint64_t)Head.ControlCount * 4, Pages[P] + 28, "page control offsets");
    Page Pg;
    Pg.HiiHandle = Head.HiiHandle;
    Pg.FormSetIndex = Head.FormSetIndex;
    Pg.FormId = Head.FormId;
    Pg.TitleStringId = Head.TitleStringId;
    Pg.ParentPageIndex = Head.ParentPageIndex;
    Pg.Flags = Head.Flags;
    for (uint32_t I = 0; I < Head.ControlCount; I++) {
      size_t ControlSlot = Offsets + 4 * (size_t)I;
      // Control offsets count from the control area; the sum is 64-bit so that two large u32
      // values cannot wrap back into the blob.
      uint64_t At = (uint64_t)H.ControlAreaOffset +
                    R.Get<uint32_t>(ControlSlot, ControlSlot, "control offset");
      Pg.Controls.push_back(ReadControl(R, At, ControlSlot));
    }
    D->Pages.push_back(std::move(Pg));
  }
}

void ReadVariables(const READER &R, const SETUP_DATA_HEADER &H, SetupDescription *D) {
  std::vector<uint64_t> Records =
      R.Table(offsetof(SETUP_DATA_HEADER, VariableTableOffset), H.VariableTableOffset,
              H.VariableTableOffset, "variable table");
  for (size_t I = 0; I < Records.size(); I++) {
    size_t Slot = H.VariableTableOffset + 4 + 4 * I;
    Aligned(Records[I], 8, Slot, "variable record");
    VARIABLE_INFO Rec = R.Get<VARIABLE_INFO>(Records[I], Slot, "variable record");
    Variable V;
    // Records carry no index, so the slot number supplies it. Zeroed gap records are kept as
    // variables too, leaving position and Index equal.
    V.Index = (uint32_t)I;
    // The name follows the 16-byte GUID, so the error points at the text itself.
    V.Name = Name(Rec.Name, Records[I] + 16, "variable name");
    V.Guid = Rec.VendorGuid;
    V.Attributes = Rec.Attributes;
    V.VarStoreId = Rec.VarStoreId;
    V.Flags = Rec.Flags;
    V.NameStringId = Rec.NameStringId;
    V.HiiHandle = Rec.HiiHandle;
    V.Size = Rec.Size;
    D->Variables.push_back(V);
  }
}

// The length table has no count of its own. Its entries are worked out from two header offsets but
// read last, because the number of form sets must be known to check them.
void ReadGuidTables(const READER &R, const SETUP_DATA_HEADER &H, SetupDescription *D) {
  // The engine takes the length table's size as the distance to the GUID table.
  size_t LengthField = offsetof(SETUP_DATA_HEADER, FormLengthTableOffset);
  // The order test comes first, as the unsigned difference would wrap if the GUID table came
  // earlier. Offsets 0x200 and 0x210 are 16 bytes apart, which makes 2 entries.
  if (H.GuidTableOffset < H.FormLengthTableOffset ||
      (H.GuidTableOffset - H.FormLengthTableOffset) % sizeof(FORM_PACKAGE_LENGTH) != 0) {
    throw ReadError(LengthField, "form-package length table from " + Hex(H.FormLengthTableOffset) +
                                     " to " + Hex(H.GuidTableOffset) +
                                     " is not whole 8-byte entries");
  }
  Aligned(H.FormLengthTableOffset, 4, LengthField, "form-package length table");
  size_t Entries = (H.GuidTableOffset - H.FormLengthTableOffset) / sizeof(FORM_PACKAGE_LENGTH);
  std::vector<uint64_t> Guids = R.Table(offsetof(SETUP_DATA_HEADER, GuidTableOffset),
                                        H.GuidTableOffset, H.GuidTableOffset, "GUID table");
  for (size_t I = 0; I < Guids.size(); I++) {
    size_t Slot = H.GuidTableOffset + 4 + 4 * I;
    Aligned(Guids[I], 4, Slot, "GUID record");
    GUID_INFO Rec = R.Get<GUID_INFO>(Guids[I], Slot, "GUID record");
    GuidRecord G;
    G.Guid = Rec.Guid;
    G.Text = Name(Rec.Text, Guids[I] + 16, "GUID record text");
    G.Flags = Rec.Flags;
    G.Kind = Rec.Kind;
    D->Guids.push_back(G);
  }

  std::vector<uint64_t> Sets =
      R.Table(offsetof(SETUP_DATA_HEADER, FormSetGuidTableOffset), H.FormSetGuidTableOffset,
              H.FormSetGuidTableOffset, "form-set GUID table");
  for (size_t I = 0; I < Sets.size(); I++) {
    size_t Slot = H.FormSetGuidTableOffset + 4 + 4 * I;
    Aligned(Sets[I], 4, Slot, "form-set GUID record");
    FORM_SET_GUID_INFO Rec = R.Get<FORM_SET_GUID_INFO>(Sets[I], Slot, "form-set GUID record");
    // The engine also steps through the records as first + 20 x k.
    if (Sets[I] != Sets[0] + sizeof(FORM_SET_GUID_INFO) * I) {
      throw ReadError(Slot, "form-set GUID record " + std::to_string(I) +
                                " does not follow the one before it");
    }
    FormSet F;
    F.Guid = Rec.Guid;
    F.Class = Rec.Class;
    F.SubClass = Rec.SubClass;
    D->FormSets.push_back(F);
  }

  // The first form set has no length entry, so three form sets expect two. None is handled apart,
  // since 0 - 1 would wrap.
  size_t Expected = D->FormSets.empty() ? 0 : D->FormSets.size() - 1;
  if (Entries != Expected) {
    throw ReadError(LengthField, "form-package length table has " + std::to_string(Entries) +
                                     " entries for " + std::to_string(D->FormSets.size()) +
                                     " form sets");
  }
  for (size_t I = 0; I < Entries; I++) {
    size_t At = H.FormLengthTableOffset + sizeof(FORM_PACKAGE_LENGTH) * I;
    // Entry 0 belongs to form set 1. The count check above keeps I + 1 within FormSets.
    D->FormSets[I + 1].PackageLength = R.Get<uint32_t>(At, LengthField, "form-package length");
  }
}

// ---- dump ---------------------------------------------------------------------

std::string GuidText(const EFI_GUID &G) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1,
                G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4],
                G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

// Converts UTF-16 to UTF-8 inside double quotes.
std::string Quoted(const std::u16string &Text) {
  std::string Out = "\"";
  for (size_t I = 0; I < Text.size(); I++) {
    uint32_t C = Text[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
        Text[I + 1] < 0xE000) {
      // Joins a surrogate pair and steps past its second half: D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
    }
    // Without the backslash, a quote in the text would look like the end of the string.
    if (C == '"' || C == '\\') {
      Out += '\\';
    }
    if (C < 0x80) {
      Out += (char)C;
    } else if (C < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte and the low six, 0x29, into the
      // second.
      Out += (char)(0xC0 | C >> 6);
      Out += (char)(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += (char)(0xE0 | C >> 12);
      Out += (char)(0x80 | ((C >> 6) & 0x3F));
      Out += (char)(0x80 | (C & 0x3F));
    } else {
      Out += (char)(0xF0 | C >> 18);
      Out += (char)(0x80 | ((C >> 12) & 0x3F));
      Out += (char)(0x80 | ((C >> 6) & 0x3F));
      Out += (char)(0x80 | (C & 0x3F));
    }
  }
  return Out + "\"";
}

// Prints stored little-endian bytes as one number, highest byte first: 34 12 gives 0x1234. Leading
// zeros are kept, so a 2-byte 5 reads 0x0005.
std::string ValueText(const std::vector<uint8_t> &Bytes) {
  std::string Out = "0x";
  for (size_t I = Bytes.size(); I-- > 0;) {
    char Two[4];
    std::snprintf(Two, sizeof(Two), "%02X", Bytes[I]);
    Out += Two;
  }
  // No bytes at all print as a plain 0, since a bare 0x is not a number.
  return Bytes.empty() ? "0" : Out;
}

// Recognises the record that WriteVariables leaves for a gap. Index is not compared, because
// ReadVariables sets it even for gaps.
bool AllZero(const Variable &V) {
  return V.Name.empty() && V.Guid.Data1 == 0 && V.Guid.Data2 == 0 && V.Guid.Data3 == 0 &&
         std::memcmp(V.Guid.Data4, "\0\0\0\0\0\0\0\0", 8) == 0 && V.Attributes == 0 &&
         V.VarStoreId == 0 && V.Flags == 0 && V.NameStringId == 0 && V.HiiHandle == 0 &&
         V.Size == 0;
}

void DumpControl(std::string &Out, const Control &C) {
  Out += "  control " + std::to_string(C.ControlType);
  // Leaves out a field that holds its default, which keeps the lines short without losing a value.
  auto Field = [&](const char *Name, uint64_t Value, uint64_t Default = 0) {
    if (Value != Default) {
      Out += std::string(" ") + Name + " " + Hex(Value);
    }
  };
  Field("variable", C.VariableIndex);
  Field("question", C.QuestionId);
  Field("prompt", C.PromptStringId);
  Field("help", C.HelpStringId);
  Field("flags", C.Flags);
  // Compared with CONTROL_TARGET_NONE rather than 0, because 0 is a valid page and has to be
  // printed.
  Field("target-page", C.TargetPageIndex, CONTROL_TARGET_NONE);
  Field("target-question", C.TargetQuestionId);
  if (C.HiiHandle == CONTROL_HANDLE_ENGINE) {
    Out += " handle engine";
  } else {
    Field("handle", C.HiiHandle);
  }
  Field("opcode", C.Opcode);
  Field("condition", C.Condition);
  Field("device-path", C.DevicePathStringId);
  Field("scope-base", C.ScopeOpcodeBase);
  // With size 0 both defaults are empty, so there is nothing to print.
  if (C.ValueSize != 0) {
    Out += " size " + std::to_string(C.ValueSize) + " mfg " + ValueText(C.MfgDefault) + " std " +
           ValueText(C.StdDefault);
  }
  for (const DefaultEntry &E : C.Defaults) {
    Out += " default " + Hex(E.Id) + " " + ValueText(E.Value);
  }
  Out += "\n";
}

} // namespace

// The offset goes into the message text as well as the field, so what() is complete once the
// caller puts the file name in front.
ReadError::ReadError(size_t AtOffset, const std::string &Message)
    : std::runtime_error("offset " + Hex(AtOffset) + ": " + Message), Offset(AtOffset) {}

SetupDescription ReadSetupData(std::span<const uint8_t> Blob) {
  READER R(Blob);
  // Get also rejects a blob shorter than the header, so the fields below are readable.
  SETUP_DATA_HEADER H = R.Get<SETUP_DATA_HEADER>(0, 0, "setup-data header");
  if (std::memcmp(H.Signature, SETUP_DATA_SIGNATURE, SETUP_DATA_SIGNATURE_SIZE) != 0) {
    throw ReadError(0, "no \"" SETUP_DATA_SIGNATURE "\" signature");
  }
  if (H.FormatVersion != SETUP_DATA_FORMAT_VERSION || H.HeaderSize != sizeof(H)) {
    throw ReadError(8, "format version " + std::to_string(H.FormatVersion) + " header size " +
                           std::to_string(H.HeaderSize) + " is not version " +
                           std::to_string(SETUP_DATA_FORMAT_VERSION));
  }
  // The stated size may be smaller than the bytes given, in which case the extra bytes at the end
  // are ignored.
  if (H.BlobSize < sizeof(H) || H.BlobSize > Blob.size()) {
    throw ReadError(12, "size " + Hex(H.BlobSize) + " does not fit the " + Hex(Blob.size()) +
                            " bytes given");
  }
  // Later bounds checks measure against the stated size, so no offset can reach into bytes after
  // the blob.
  R.Limit(H.BlobSize);

  SetupDescription D;
  D.FormSetGuid = H.FormSetGuid;
  D.DataVersion = H.DataVersion;
  size_t ScreenField = offsetof(SETUP_DATA_HEADER, ScreenInfoOffset);
  Aligned(H.ScreenInfoOffset, 4, ScreenField, "screen info");
  SCREEN_INFO Screen = R.Get<SCREEN_INFO>(H.ScreenInfoOffset, ScreenField, "screen info");
  D.TitleStringId = Screen.TitleStringId;
  D.VersionStringId = Screen.VersionStringId;
  ReadPages(R, H, &D);
  ReadVariables(R, H, &D);
  ReadGuidTables(R, H, &D);
  return D;
}

// Expects variables in index order, as ReadVariables leaves them, because the gap test below
// depends on which one is last.
std::string DumpSetupData(const SetupDescription &D) {
  std::string Out =
      "setup-data " + GuidText(D.FormSetGuid) + " version " + std::to_string(D.DataVersion) + "\n";
  Out += "screen title " + Hex(D.TitleStringId) + " version " + Hex(D.VersionStringId) + "\n";
  for (const FormSet &F : D.FormSets) {
    Out +=
        "formset " + GuidText(F.Guid) + " class " + Hex(F.Class) + " subclass " + Hex(F.SubClass);
    Out += F.PackageLength != 0 ? " length " + Hex(F.PackageLength) + "\n" : "\n";
  }
  for (const GuidRecord &G : D.Guids) {
    Out +=
        "guid " + GuidText(G.Guid) + " kind " + std::to_string(G.Kind) + " flags " + Hex(G.Flags);
    Out += G.Text.empty() ? "\n" : " text " + Quoted(G.Text) + "\n";
  }
  for (size_t I = 0; I < D.Variables.size(); I++) {
    const Variable &V = D.Variables[I];
    // Gaps in the index range are zeroed records; the compiler makes them again.
    if (AllZero(V) && I + 1 != D.Variables.size()) {
      continue;
    }
    Out += "variable " + std::to_string(V.Index) + " " + Quoted(V.Name) + " " + GuidText(V.Guid) +
           " size " + std::to_string(V.Size) + " attributes " + Hex(V.Attributes) + " flags " +
           Hex(V.Flags);
    if (V.VarStoreId != 0) {
      Out += " varstore " + Hex(V.VarStoreId);
    }
    if (V.NameStringId != 0) {
      Out += " name-string " + Hex(V.NameStringId);
    }
    if (V.HiiHandle != 0) {
      Out += " handle " + Hex(V.HiiHandle);
    }
    Out += "\n";
  }
  for (size_t P = 0; P < D.Pages.size(); P++) {
    const Page &Pg = D.Pages[P];
    Out += "page " + std::to_string(Pg.FormSetIndex) + " " + Hex(Pg.FormId) + " title " +
           Hex(Pg.TitleStringId) + " parent " + std::to_string(Pg.ParentPageIndex) + " flags " +
           Hex(Pg.Flags);
    Out += Pg.HiiHandle != 0 ? " handle " + Hex(Pg.HiiHandle) : "";
    // Pages are numbered by position alone, so the number is added after a # to help match parent
    // and target-page values.
    Out += "   # page " + std::to_string(P) + "\n";
    for (const Control &C : Pg.Controls) {
      DumpControl(Out, C);
    }
  }
  return Out;
}

} // namespace setupdata
