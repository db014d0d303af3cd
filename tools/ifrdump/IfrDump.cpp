/** @file
  The listing of ifrdump. Each opcode family has its own printer, found by
  opcode in a table; the walk checks every header, length and scope before a
  printer sees the opcode, and each printer checks what it reads beyond the
  opcode's minimum length.
**/
#include "tools/ifrdump/IfrDump.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "engine/ifr/IfrCheck.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/HiiPackages.h"

namespace ifrdump {

namespace {

// Checks HII data and lists it as text. DumpHii first runs DumpHiiListing, which checks the
// package framing and hands each forms package to DumpIfr; that walks the opcodes and lets the
// printer found in Table() complete each line. Only after the listing succeeds does
// ForEachFormsPackage go over the same bytes for the engine's check, because it relies on the
// framing having been checked. Walk carries store declarations from the store printers to the
// question printers. A fault sets Error and returns false, and lines already listed stay in Out.
// SummarizeHii runs all of this and prints totals.
constexpr int kMaxScopeDepth = 64;

/// The bytes of one opcode; every read is inside them.
struct OpBytes {
  const uint8_t *P;
  size_t Len;
  // Bytes beyond Len read as 0, and the wider reads are built on this one. With Len 5, U16(4) is
  // just byte 4. Printers still check lengths, because a 0 made here looks like real data.
  uint8_t U8(size_t O) const { return O < Len ? P[O] : 0; }
  uint16_t U16(size_t O) const { return (uint16_t)(U8(O) | U8(O + 1) << 8); }
  uint32_t U32(size_t O) const { return (uint32_t)U16(O) | (uint32_t)U16(O + 2) << 16; }
  uint64_t U64(size_t O) const { return (uint64_t)U32(O) | (uint64_t)U32(O + 4) << 32; }
  // Little-endian: bytes 34 12 with Size 2 give 0x1234. Size must not exceed 8, or the shift would
  // reach the width of the 64-bit value.
  uint64_t Sized(size_t O, size_t Size) const {
    uint64_t V = 0;
    for (size_t I = 0; I < Size; I++) {
      V |= (uint64_t)U8(O + I) << (8 * I);
    }
    return V;
  }
};

std::string Format(const char *Fmt, ...) __attribute__((format(printf, 1, 2)));

// The result is cut at 255 characters by the buffer. Text of open length, such as messages and
// store names, is therefore joined with + outside the call.
std::string Format(const char *Fmt, ...) {
  char Buf[256];
  va_list Args;
  va_start(Args, Fmt);
  vsnprintf(Buf, sizeof(Buf), Fmt, Args);
  va_end(Args);
  return Buf;
}

// The first three fields are little-endian numbers and the last eight bytes are shown in stored
// order, so a GUID that begins with bytes 04 03 02 01 prints as 01020304-...
std::string GuidText(const OpBytes &B, size_t O) {
  return Format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", B.U32(O), B.U16(O + 4),
                B.U16(O + 6), B.U8(O + 8), B.U8(O + 9), B.U8(O + 10), B.U8(O + 11), B.U8(O + 12),
                B.U8(O + 13), B.U8(O + 14), B.U8(O + 15));
}

/// Text from outside, with anything unprintable shown escaped.
std::string Printable(const uint8_t *P, size_t N) {
  std::string S;
  for (size_t I = 0; I < N; I++) {
    // The backslash is escaped as well (\x5c), so that a literal "\x41" in the input cannot be
    // mistaken for an escape made here.
    bool Plain = P[I] >= 0x20 && P[I] < 0x7F && P[I] != '\\';
    S += Plain ? std::string(1, (char)P[I]) : Format("\\x%02x", P[I]);
  }
  return S;
}

bool IsTianoGuid(const OpBytes &B, size_t O) {
  static const EFI_GUID kTiano = EFI_IFR_TIANO_GUID;
  // Compares with the constant's memory image, which equals the stored byte order on a
  // little-endian host.
  const uint8_t *T = reinterpret_cast<const uint8_t *>(&kTiano);
  for (size_t I = 0; I < sizeof(EFI_GUID); I++) {
    if (B.U8(O + I) != T[I]) {
      return false;
    }
  }
  return true;
}

// Lives for one DumpIfr call, so store ids declared in one forms package are unknown in the next.
struct Walk {
  std::map<uint16_t, bool> Stores; // varstore id -> is a name/value store
};

/// A printer appends to Line; it returns an error text or "" when the opcode
/// is well formed.
using Printer = std::string (*)(Walk &W, const OpBytes &B, std::string &Line);

// A null Name marks an opcode the table does not know; a null Print means that the name alone
// makes up the line.
struct OpInfo {
  const char *Name = nullptr;
  // The default equals the opcode header's size, so an unknown opcode passes the minimum check and
  // is stepped over by its own length.
  uint8_t MinLength = 2;
  Printer Print = nullptr;
};

const char *TypeName(uint8_t Type) {
  // Indexed by the type value, so the order is fixed: 0 is u8 and 12 is ref. Higher values read
  // "unknown".
  static const char *const kNames[] = {"u8",     "u16",    "u32",    "u64",   "bool",
                                       "time",   "date",   "string", "other", "undefined",
                                       "action", "buffer", "ref"};
  return Type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[Type] : "unknown";
}

/// A typed value of Size bytes at O (one-of options and defaults).
std::string ValueText(const OpBytes &B, size_t O, uint8_t Type, size_t Size) {
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_NUM_SIZE_16:
  case EFI_IFR_TYPE_NUM_SIZE_32:
  case EFI_IFR_TYPE_NUM_SIZE_64:
  case EFI_IFR_TYPE_BOOLEAN:
    return Format("%llu", (unsigned long long)B.Sized(O, Size));
  case EFI_IFR_TYPE_STRING:
    return Format("0x%04x", B.U16(O));
  case EFI_IFR_TYPE_TIME:
    return Format("%02u:%02u:%02u", B.U8(O), B.U8(O + 1), B.U8(O + 2));
  case EFI_IFR_TYPE_DATE:
    return Format("%04u-%02u-%02u", B.U16(O), B.U8(O + 2), B.U8(O + 3));
  case EFI_IFR_TYPE_REF:
    // The parts lie at 0, 2, 4 and 20 from O, 22 bytes in all.
    return Format("qid=%u,form=%u,formset=", B.U16(O), B.U16(O + 2)) + GuidText(B, O + 4) +
           Format(",path=0x%04x", B.U16(O + 20));
  // Buffers and types without a format of their own appear as hex bytes in stored order, and a
  // value of no bytes as "-".
  default: {
    std::string S;
    for (size_t I = 0; I < Size; I++) {
      S += Format("%02x", B.U8(O + I));
    }
    return S.empty() ? "-" : S;
  }
  }
}

// Prints the question header that ends at offset 12; callers add their own fields from offset 13
// on. The result is "" in every case, which is why they ignore it.
std::string Question(Walk &W, const OpBytes &B, std::string &Line, const char *Type) {
  uint16_t Store = B.U16(8);
  Line += Format(" prompt=0x%04x help=0x%04x qid=%u", B.U16(2), B.U16(4), B.U16(6));
  if (Store == 0) {
    Line += " varstore=none";
  } else {
    // A store counts as declared only if its opcode came earlier in the same package. An unknown
    // id is marked in the listing, not refused here.
    auto It = W.Stores.find(Store);
    Line += Format(" varstore=%u%s", Store, It == W.Stores.end() ? "(undeclared)" : "");
    bool NameValue = It != W.Stores.end() && It->second;
    // The same two bytes hold a name's string id for a name/value store and a byte offset for the
    // others; with an undeclared store they are shown as an offset.
    Line += Format(NameValue ? " name=0x%04x" : " offset=0x%04x", B.U16(10));
  }
  Line += Format(" flags=0x%02x type=%s", B.U8(12), Type);
  return "";
}

std::string PrintFormSet(Walk &, const OpBytes &B, std::string &Line) {
  size_t Count = B.U8(22) & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
  // Class GUIDs start at 23 and take 16 bytes each, so two need 55 bytes. The table's minimum of
  // 23 keeps B.Len - 23 from wrapping.
  if (23 + 16 * Count > B.Len) {
    return Format("FORM_SET names %zu class GUIDs but has room for %zu", Count, (B.Len - 23) / 16);
  }
  Line += " guid=" + GuidText(B, 2) + Format(" title=0x%04x help=0x%04x", B.U16(18), B.U16(20));
  for (size_t I = 0; I < Count; I++) {
    Line += " class-guid=" + GuidText(B, 23 + 16 * I);
  }
  return "";
}

std::string PrintForm(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" id=%u title=0x%04x", B.U16(2), B.U16(4));
  return "";
}

std::string PrintStatement(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" prompt=0x%04x help=0x%04x", B.U16(2), B.U16(4));
  // The reads match the table's minimums: 7 for SUBTITLE, which has one byte at 6, and 8 for the
  // other two, which have a word there.
  switch (B.U8(0)) {
  case EFI_IFR_SUBTITLE_OP:
    Line += Format(" flags=0x%02x", B.U8(6));
    break;
  case EFI_IFR_TEXT_OP:
    Line += Format(" text2=0x%04x", B.U16(6));
    break;
  case EFI_IFR_RESET_BUTTON_OP:
    Line += Format(" defaultstore=0x%04x", B.U16(6));
    break;
  }
  return "";
}

std::string PrintRef(Walk &W, const OpBytes &B, std::string &Line) {
  // The length alone tells the forms apart. After the 13-byte header each longer form adds one
  // field: form (15), question (17), form set GUID (33) and device path (35).
  if (B.Len != 13 && B.Len != 15 && B.Len != 17 && B.Len != 33 && B.Len != 35) {
    return Format("REF of %zu bytes matches none of its forms", B.Len);
  }
  Question(W, B, Line, "ref");
  if (B.Len >= 15) {
    Line += Format(" form=%u", B.U16(13));
  }
  if (B.Len >= 17) {
    Line += Format(" target-qid=%u", B.U16(15));
  }
  if (B.Len >= 33) {
    Line += " formset=" + GuidText(B, 17);
  }
  if (B.Len >= 35) {
    Line += Format(" devicepath=0x%04x", B.U16(33));
  }
  return "";
}

std::string PrintNumeric(Walk &W, const OpBytes &B, std::string &Line) {
  uint8_t Flags = B.U8(13);
  // The two size bits count as a power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
  size_t Size = (size_t)1 << (Flags & EFI_IFR_NUMERIC_SIZE);
  // Minimum, maximum and step follow at offset 14, each Size bytes: with 4-byte values the opcode
  // needs 26. ONE_OF carries the three as well and gets the same check, but they are not printed
  // for it.
  if (14 + 3 * Size > B.Len) {
    return Format("%s with %zu-byte values needs %zu bytes, has %zu",
                  B.U8(0) == EFI_IFR_NUMERIC_OP ? "NUMERIC" : "ONE_OF", Size, 14 + 3 * Size, B.Len);
  }
  static const char *const kSizes[] = {"u8", "u16", "u32", "u64"};
  Question(W, B, Line, kSizes[Flags & EFI_IFR_NUMERIC_SIZE]);
  Line += Format(" numeric-flags=0x%02x", Flags);
  if (B.U8(0) == EFI_IFR_NUMERIC_OP) {
    Line += Format(" min=%llu max=%llu step=%llu", (unsigned long long)B.Sized(14, Size),
                   (unsigned long long)B.Sized(14 + Size, Size),
                   (unsigned long long)B.Sized(14 + 2 * Size, Size));
  }
  return "";
}

// Handles questions that are the common header plus a few fixed fields. The minimum lengths in
// OpTable cover these reads, so a new field here needs a larger minimum there or its own length
// check.
std::string PrintQuestion(Walk &W, const OpBytes &B, std::string &Line) {
  switch (B.U8(0)) {
  case EFI_IFR_CHECKBOX_OP:
    Question(W, B, Line, "bool");
    Line += Format(" checkbox-flags=0x%02x", B.U8(13));
    break;
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
    Question(W, B, Line, B.U8(0) == EFI_IFR_DATE_OP ? "date" : "time");
    Line += Format(" date-flags=0x%02x", B.U8(13));
    break;
  case EFI_IFR_STRING_OP:
    Question(W, B, Line, "string");
    Line += Format(" minsize=%u maxsize=%u string-flags=0x%02x", B.U8(13), B.U8(14), B.U8(15));
    break;
  case EFI_IFR_PASSWORD_OP:
    Question(W, B, Line, "string");
    Line += Format(" minsize=%u maxsize=%u", B.U16(13), B.U16(15));
    break;
  case EFI_IFR_ORDERED_LIST_OP:
    Question(W, B, Line, "buffer");
    Line += Format(" maxcontainers=%u list-flags=0x%02x", B.U8(13), B.U8(14));
    break;
  case EFI_IFR_ACTION_OP:
    Question(W, B, Line, "action");
    // The config string is optional: the table admits 13 bytes, and the word at 13 needs 15.
    if (B.Len >= 15) {
      Line += Format(" config=0x%04x", B.U16(13));
    }
    break;
  }
  return "";
}

std::string PrintOption(Walk &, const OpBytes &B, std::string &Line) {
  uint8_t Type = B.U8(5);
  // A buffer value has no size of its own and takes the rest of the opcode; the minimum of 6 keeps
  // the subtraction from wrapping. Other types have a fixed size, and bytes beyond it are accepted
  // but not shown.
  size_t Size = Type == EFI_IFR_TYPE_BUFFER ? B.Len - 6 : IfrTypeValueSize(Type);
  if (6 + Size > B.Len) {
    return Format("ONE_OF_OPTION of type %s needs %zu bytes, has %zu", TypeName(Type), 6 + Size,
                  B.Len);
  }
  Line += Format(" text=0x%04x flags=0x%02x type=%s value=", B.U16(2), B.U8(4), TypeName(Type)) +
          ValueText(B, 6, Type, Size);
  return "";
}

std::string PrintDefault(Walk &, const OpBytes &B, std::string &Line) {
  uint8_t Type = B.U8(4);
  Line += Format(" defaultstore=0x%04x type=%s", B.U16(2), TypeName(Type));
  // Five bytes end right after the type, so the opcode holds no value itself; this has to be
  // settled before the size check below, which would refuse it.
  if (B.Len == 5) {
    Line += " value=(expression)";
    return "";
  }
  size_t Size = Type == EFI_IFR_TYPE_BUFFER ? B.Len - 5 : IfrTypeValueSize(Type);
  if (5 + Size > B.Len) {
    return Format("DEFAULT of type %s needs %zu bytes, has %zu", TypeName(Type), 5 + Size, B.Len);
  }
  Line += " value=" + ValueText(B, 5, Type, Size);
  return "";
}

std::string PrintDefaultStore(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" name=0x%04x id=0x%04x", B.U16(2), B.U16(4));
  return "";
}

/// A store's NUL-terminated name inside the opcode.
std::string StoreName(const OpBytes &B, size_t O, std::string &Line) {
  std::string Name;
  // The name is added to Line only once its NUL is found; without one the opcode is refused. Bytes
  // behind the NUL are ignored.
  for (size_t I = O; I < B.Len; I++) {
    if (B.P[I] == 0) {
      Line += " name=" + Name;
      return "";
    }
    Name += Printable(B.P + I, 1);
  }
  return "store name is not terminated inside the opcode";
}

std::string PrintVarStore(Walk &W, const OpBytes &B, std::string &Line) {
  switch (B.U8(0)) {
  case EFI_IFR_VARSTORE_OP:
    // Recording the id is what lets Question recognise the store later; false selects "offset"
    // there and true, set for name/value stores, selects "name". A repeated id takes the kind
    // declared last.
    W.Stores[B.U16(18)] = false;
    Line += Format(" id=%u guid=", B.U16(18)) + GuidText(B, 2) + Format(" size=%u", B.U16(20));
    return StoreName(B, 22, Line);
  case EFI_IFR_VARSTORE_EFI_OP:
    W.Stores[B.U16(2)] = false;
    Line +=
        Format(" id=%u guid=", B.U16(2)) + GuidText(B, 4) + Format(" attributes=0x%x", B.U32(20));
    if (B.Len > 24) {
      // 24 bytes is the form without size and name. A longer one needs two bytes of size and at
      // least the name's NUL, so 25 and 26 are refused.
      if (B.Len < 27) {
        return "VARSTORE_EFI size and name cut short";
      }
      Line += Format(" size=%u", B.U16(24));
      return StoreName(B, 26, Line);
    }
    return "";
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    W.Stores[B.U16(2)] = true;
    Line += Format(" id=%u guid=", B.U16(2)) + GuidText(B, 4);
    return "";
  default: // VARSTORE_DEVICE
    Line += Format(" devicepath=0x%04x", B.U16(2));
    return "";
  }
}

std::string PrintGuid(Walk &, const OpBytes &B, std::string &Line) {
  if (IsTianoGuid(B, 2) && B.Len >= 19) {
    static const char *const kExt[] = {"label", "banner", "timeout", "class", "subclass"};
    uint8_t Ext = B.U8(18);
    // Reading the extended opcode at 18 takes 19 bytes, its word at 19 takes 21. Extended opcodes
    // that are unknown or too short fall through to the plain GUID line instead of failing.
    if (Ext < 5 && B.Len >= 21) {
      Line += Format(" %s=0x%04x", kExt[Ext], B.U16(19));
      return "";
    }
  }
  Line += " guid=" + GuidText(B, 2) + Format(" data=%zu bytes", B.Len - 18);
  return "";
}

std::string PrintCheck(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" error=0x%04x", B.U16(2));
  // Only WARNING_IF has the timeout byte; its table minimum is 5, against 4 for the other two
  // opcodes.
  if (B.U8(0) == EFI_IFR_WARNING_IF_OP) {
    Line += Format(" timeout=%u", B.U8(4));
  }
  return "";
}

std::string PrintByte(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" %u", B.U8(2));
  return "";
}

std::string PrintWord(Walk &, const OpBytes &B, std::string &Line) {
  Line += Format(" 0x%04x", B.U16(2));
  return "";
}

std::string PrintGuidOperand(Walk &, const OpBytes &B, std::string &Line) {
  Line += " " + GuidText(B, 2);
  return "";
}

std::string PrintConstant(Walk &, const OpBytes &B, std::string &Line) {
  size_t Size = B.Len - 2;
  // The opcode's length decides the width, not its name: everything after the 2-byte header is the
  // value, capped at the 8 bytes Sized can combine.
  Line += Format(" %llu", (unsigned long long)B.Sized(2, Size > 8 ? 8 : Size));
  return "";
}

std::string PrintIdEq(Walk &, const OpBytes &B, std::string &Line) {
  switch (B.U8(0)) {
  case EFI_IFR_EQ_ID_VAL_OP:
    Line += Format(" qid=%u value=%u", B.U16(2), B.U16(4));
    return "";
  case EFI_IFR_EQ_ID_ID_OP:
    Line += Format(" qid=%u qid=%u", B.U16(2), B.U16(4));
    return "";
  default: {
    size_t Count = B.U16(4);
    // Values start at 6 and take two bytes each: three of them need 12 bytes. Without this check
    // U16 would list zeros for the ones that are absent.
    if (6 + 2 * Count > B.Len) {
      return Format("EQ_ID_VAL_LIST names %zu values but has room for %zu", Count, (B.Len - 6) / 2);
    }
    Line += Format(" qid=%u values=", B.U16(2));
    for (size_t I = 0; I < Count; I++) {
      Line += Format(I ? ",%u" : "%u", B.U16(6 + 2 * I));
    }
    return "";
  }
  }
}

std::string PrintGetSet(Walk &, const OpBytes &B, std::string &Line) {
  // The store id is printed as it stands, without a lookup in Walk, so an undeclared store is not
  // marked here as it is for questions.
  Line += Format(" varstore=%u info=0x%04x storage=%u", B.U16(2), B.U16(4), B.U8(6));
  return "";
}

std::string PrintQuestionRef3(Walk &, const OpBytes &B, std::string &Line) {
  // As with REF, the length selects the form: the header alone, plus a device path string (4),
  // plus a form set GUID (20).
  if (B.Len != 2 && B.Len != 4 && B.Len != 20) {
    return Format("QUESTION_REF3 of %zu bytes matches none of its forms", B.Len);
  }
  if (B.Len >= 4) {
    Line += Format(" devicepath=0x%04x", B.U16(2));
  }
  if (B.Len == 20) {
    Line += " formset=" + GuidText(B, 4);
  }
  return "";
}

std::string PrintFormMap(Walk &, const OpBytes &B, std::string &Line) {
  // A method is a 2-byte string id and a 16-byte GUID. A 40-byte opcode holds (40 - 4) / 18 = 2
  // methods; a remainder means that one is cut short.
  if ((B.Len - 4) % 18 != 0) {
    return "FORM_MAP methods do not fill the opcode";
  }
  Line += Format(" id=%u methods=%zu", B.U16(2), (B.Len - 4) / 18);
  return "";
}

// One slot for each value of an opcode byte, so lookups need no range check. Min is what the
// printers rely on for their unchecked reads and for subtractions such as B.Len - 18; lowering it,
// or reading further in a printer, breaks that agreement.
struct OpTable {
  OpInfo Ops[256];
  void Add(uint8_t Op, const char *Name, uint8_t Min, Printer P = nullptr) {
    Ops[Op] = {Name, Min, P};
  }
  OpTable() {
    Add(EFI_IFR_FORM_OP, "FORM", 6, PrintForm);
    Add(EFI_IFR_SUBTITLE_OP, "SUBTITLE", 7, PrintStatement);
    Add(EFI_IFR_TEXT_OP, "TEXT", 8, PrintStatement);
    Add(EFI_IFR_IMAGE_OP, "IMAGE", 4, PrintWord);
    Add(EFI_IFR_ONE_OF_OP, "ONE_OF", 14, PrintNumeric);
    Add(EFI_IFR_CHECKBOX_OP, "CHECKBOX", 14, PrintQuestion);
    Add(EFI_IFR_NUMERIC_OP, "NUMERIC", 14, PrintNumeric);
    Add(EFI_IFR_PASSWORD_OP, "PASSWORD", 17, PrintQuestion);
    Add(EFI_IFR_ONE_OF_OPTION_OP, "ONE_OF_OPTION", 6, PrintOption);
    Add(EFI_IFR_SUPPRESS_IF_OP, "SUPPRESS_IF", 2);
    Add(EFI_IFR_LOCKED_OP, "LOCKED", 2);
    Add(EFI_IFR_ACTION_OP, "ACTION", 13, PrintQuestion);
    Add(EFI_IFR_RESET_BUTTON_OP, "RESET_BUTTON", 8, PrintStatement);
    Add(EFI_IFR_FORM_SET_OP, "FORM_SET", 23, PrintFormSet);
    Add(EFI_IFR_REF_OP, "REF", 13, PrintRef);
    Add(EFI_IFR_NO_SUBMIT_IF_OP, "NO_SUBMIT_IF", 4, PrintCheck);
    Add(EFI_IFR_INCONSISTENT_IF_OP, "INCONSISTENT_IF", 4, PrintCheck);
    Add(EFI_IFR_EQ_ID_VAL_OP, "EQ_ID_VAL", 6, PrintIdEq);
    Add(EFI_IFR_EQ_ID_ID_OP, "EQ_ID_ID", 6, PrintIdEq);
    Add(EFI_IFR_EQ_ID_VAL_LIST_OP, "EQ_ID_VAL_LIST", 6, PrintIdEq);
    Add(EFI_IFR_AND_OP, "AND", 2);
    Add(EFI_IFR_OR_OP, "OR", 2);
    Add(EFI_IFR_NOT_OP, "NOT", 2);
    Add(EFI_IFR_RULE_OP, "RULE", 3, PrintByte);
    Add(EFI_IFR_GRAY_OUT_IF_OP, "GRAY_OUT_IF", 2);
    Add(EFI_IFR_DATE_OP, "DATE", 14, PrintQuestion);
    Add(EFI_IFR_TIME_OP, "TIME", 14, PrintQuestion);
    Add(EFI_IFR_STRING_OP, "STRING", 16, PrintQuestion);
    Add(EFI_IFR_REFRESH_OP, "REFRESH", 3, PrintByte);
    Add(EFI_IFR_DISABLE_IF_OP, "DISABLE_IF", 2);
    Add(EFI_IFR_ANIMATION_OP, "ANIMATION", 4, PrintWord);
    Add(EFI_IFR_TO_LOWER_OP, "TO_LOWER", 2);
    Add(EFI_IFR_TO_UPPER_OP, "TO_UPPER", 2);
    Add(EFI_IFR_MAP_OP, "MAP", 2);
    Add(EFI_IFR_ORDERED_LIST_OP, "ORDERED_LIST", 15, PrintQuestion);
    // 22 bytes of fixed fields plus the NUL of an empty name.
    Add(EFI_IFR_VARSTORE_OP, "VARSTORE", 23, PrintVarStore);
    Add(EFI_IFR_VARSTORE_NAME_VALUE_OP, "VARSTORE_NAME_VALUE", 20, PrintVarStore);
    Add(EFI_IFR_VARSTORE_EFI_OP, "VARSTORE_EFI", 24, PrintVarStore);
    Add(EFI_IFR_VARSTORE_DEVICE_OP, "VARSTORE_DEVICE", 4, PrintVarStore);
    Add(EFI_IFR_VERSION_OP, "VERSION", 2);
    // Registered for its name in messages; DumpIfr handles END before it would look at the minimum
    // or the printer.
    Add(EFI_IFR_END_OP, "END", 2);
    Add(EFI_IFR_MATCH_OP, "MATCH", 2);
    Add(EFI_IFR_GET_OP, "GET", 7, PrintGetSet);
    Add(EFI_IFR_SET_OP, "SET", 7, PrintGetSet);
    Add(EFI_IFR_READ_OP, "READ", 2);
    Add(EFI_IFR_WRITE_OP, "WRITE", 2);
    static const char *const kBinary[] = {
        "EQUAL",       "NOT_EQUAL",  "GREATER_THAN", "GREATER_EQUAL", "LESS_THAN",   "LESS_EQUAL",
        "BITWISE_AND", "BITWISE_OR", "BITWISE_NOT",  "SHIFT_LEFT",    "SHIFT_RIGHT", "ADD",
        "SUBTRACT",    "MULTIPLY",   "DIVIDE",       "MODULO"};
    // Sixteen opcodes with consecutive values, so the order of kBinary must follow their
    // numbering: entry 0 is EQUAL and entry 11, ADD, goes to EFI_IFR_EQUAL_OP + 11.
    for (int I = 0; I < 16; I++) {
      Add((uint8_t)(EFI_IFR_EQUAL_OP + I), kBinary[I], 2);
    }
    Add(EFI_IFR_RULE_REF_OP, "RULE_REF", 3, PrintByte);
    Add(EFI_IFR_QUESTION_REF1_OP, "QUESTION_REF1", 4, PrintWord);
    Add(EFI_IFR_QUESTION_REF2_OP, "QUESTION_REF2", 2);
    Add(EFI_IFR_UINT8_OP, "UINT8", 3, PrintConstant);
    Add(EFI_IFR_UINT16_OP, "UINT16", 4, PrintConstant);
    Add(EFI_IFR_UINT32_OP, "UINT32", 6, PrintConstant);
    Add(EFI_IFR_UINT64_OP, "UINT64", 10, PrintConstant);
    Add(EFI_IFR_TRUE_OP, "TRUE", 2);
    Add(EFI_IFR_FALSE_OP, "FALSE", 2);
    Add(EFI_IFR_TO_UINT_OP, "TO_UINT", 2);
    Add(EFI_IFR_TO_STRING_OP, "TO_STRING", 3, PrintByte);
    Add(EFI_IFR_TO_BOOLEAN_OP, "TO_BOOLEAN", 2);
    Add(EFI_IFR_MID_OP, "MID", 2);
    Add(EFI_IFR_FIND_OP, "FIND", 3, PrintByte);
    Add(EFI_IFR_TOKEN_OP, "TOKEN", 2);
    Add(EFI_IFR_STRING_REF1_OP, "STRING_REF1", 4, PrintWord);
    Add(EFI_IFR_STRING_REF2_OP, "STRING_REF2", 2);
    Add(EFI_IFR_CONDITIONAL_OP, "CONDITIONAL", 2);
    Add(EFI_IFR_QUESTION_REF3_OP, "QUESTION_REF3", 2, PrintQuestionRef3);
    Add(EFI_IFR_ZERO_OP, "ZERO", 2);
    Add(EFI_IFR_ONE_OP, "ONE", 2);
    Add(EFI_IFR_ONES_OP, "ONES", 2);
    Add(EFI_IFR_UNDEFINED_OP, "UNDEFINED", 2);
    Add(EFI_IFR_LENGTH_OP, "LENGTH", 2);
    Add(EFI_IFR_DUP_OP, "DUP", 2);
    Add(EFI_IFR_THIS_OP, "THIS", 2);
    Add(EFI_IFR_SPAN_OP, "SPAN", 3, PrintByte);
    Add(EFI_IFR_VALUE_OP, "VALUE", 2);
    Add(EFI_IFR_DEFAULT_OP, "DEFAULT", 5, PrintDefault);
    Add(EFI_IFR_DEFAULTSTORE_OP, "DEFAULTSTORE", 6, PrintDefaultStore);
    Add(EFI_IFR_FORM_MAP_OP, "FORM_MAP", 4, PrintFormMap);
    Add(EFI_IFR_CATENATE_OP, "CATENATE", 2);
    Add(EFI_IFR_GUID_OP, "GUID", 18, PrintGuid);
    Add(EFI_IFR_SECURITY_OP, "SECURITY", 18, PrintGuidOperand);
    Add(EFI_IFR_MODAL_TAG_OP, "MODAL_TAG", 2);
    Add(EFI_IFR_REFRESH_ID_OP, "REFRESH_ID", 18, PrintGuidOperand);
    Add(EFI_IFR_WARNING_IF_OP, "WARNING_IF", 5, PrintCheck);
    Add(EFI_IFR_MATCH2_OP, "MATCH2", 18, PrintGuidOperand);
  }
};

const OpTable &Table() {
  // Built on first use and shared by later calls, so the fill happens once per run.
  static const OpTable kTable;
  return kTable;
}

// Returns false in every case so that a caller can report and leave in one statement. Offset is a
// position in the input file, not in the package.
bool Fail(std::string *Error, size_t Offset, const std::string &Message) {
  *Error = Format("offset 0x%zx: ", Offset) + Message;
  return false;
}

// Has no bounds check, unlike OpBytes: the caller must know that four bytes are there. On a
// package header the low 24 bits are the length and the top 8 the type.
uint32_t ReadU32(const uint8_t *P) {
  return (uint32_t)P[0] | (uint32_t)P[1] << 8 | (uint32_t)P[2] << 16 | (uint32_t)P[3] << 24;
}

const char *PackageName(uint8_t Type) {
  switch (Type) {
  case EFI_HII_PACKAGE_TYPE_GUID:
    return "guid";
  case EFI_HII_PACKAGE_FORMS:
    return "forms";
  case EFI_HII_PACKAGE_STRINGS:
    return "strings";
  case EFI_HII_PACKAGE_FONTS:
    return "fonts";
  case EFI_HII_PACKAGE_IMAGES:
    return "images";
  case EFI_HII_PACKAGE_SIMPLE_FONTS:
    return "simple fonts";
  case EFI_HII_PACKAGE_DEVICE_PATH:
    return "device path";
  case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
    return "keyboard layout";
  case EFI_HII_PACKAGE_ANIMATIONS:
    return "animations";
  case EFI_HII_PACKAGE_END:
    return "end";
  default:
    return "unknown";
  }
}

/**
  The engine's own check of a forms package that the listing accepted, so
  that ifrdump accepts exactly what the engine parses. Base is the file
  offset of the package.
**/
bool EngineAccepts(const uint8_t *Package, size_t Size, size_t Base, std::string *Error,
                   IFR_CHECK_RESULT *Result) {
  EFI_STATUS Status = IfrCheckFormsPackage(Package, Size, Result);
  if (Status == EFI_SUCCESS) {
    return true;
  }
  // The engine counts from the start of the package; adding Base gives a file offset like those in
  // the listing.
  return Fail(Error, Base + Result->FaultOffset,
              std::string("the engine refuses the forms package: ") + IfrFaultText(Result->Fault));
}

/// Calls Visit(package, size, file offset) for every forms package of a checked input.
template <typename VISIT> bool ForEachFormsPackage(const std::vector<uint8_t> &Data, VISIT Visit) {
  const size_t HeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
  // The same test as in DumpHiiListing, and the two must agree: otherwise one pass would treat the
  // data as a lone package and the other as a list.
  if (Data.size() >= HeaderSize && Data[3] == EFI_HII_PACKAGE_FORMS &&
      (ReadU32(Data.data()) & 0xFFFFFF) == Data.size()) {
    return Visit(Data.data(), Data.size(), (size_t)0);
  }
  // Read without a size check. This holds because DumpHiiListing has accepted the data first,
  // which proves that a full list header is present and that ListLength lies within the data.
  size_t ListLength = ReadU32(Data.data() + 16);
  for (size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); Pos + HeaderSize <= ListLength;) {
    uint32_t Word = ReadU32(Data.data() + Pos);
    size_t Length = Word & 0xFFFFFF;
    uint8_t Type = (uint8_t)(Word >> 24);
    // Besides ending at the end package, this stops on a length below the header's, with which the
    // loop might not advance.
    if (Type == EFI_HII_PACKAGE_END || Length < HeaderSize) {
      break;
    }
    if (Type == EFI_HII_PACKAGE_FORMS && !Visit(Data.data() + Pos, Length, Pos)) {
      return false;
    }
    Pos += Length;
  }
  return true;
}

} // namespace

// Appends one line per opcode, indented by scope; END closes a scope and gets no line. Base, the
// file offset of Ifr, affects the printed offsets alone. The checks run in a fixed order, header,
// length, room, scope and minimum, so that a printer sees just opcodes that passed them all.
bool DumpIfr(const uint8_t *Ifr, size_t Size, size_t Base, std::string *Out, std::string *Error) {
  Walk W;
  int Depth = 0;
  size_t Pos = 0;
  while (Pos < Size) {
    size_t At = Base + Pos;
    if (Size - Pos < sizeof(EFI_IFR_OP_HEADER)) {
      return Fail(Error, At, "opcode header runs past the end of the package");
    }
    uint8_t Op = Ifr[Pos];
    // The second header byte packs two things: the low seven bits are the length and the top bit
    // says that the opcode opens a scope. 0x8E means 14 bytes and a scope.
    size_t Len = Ifr[Pos + 1] & 0x7F;
    bool Scope = (Ifr[Pos + 1] & 0x80) != 0;
    const OpInfo &Info = Table().Ops[Op];
    std::string Name = Info.Name ? Info.Name : Format("UNKNOWN 0x%02x", Op);
    // Also keeps the walk moving: a length of 0 would leave Pos where it is for good.
    if (Len < sizeof(EFI_IFR_OP_HEADER)) {
      return Fail(Error, At, Format("%s has length %zu", Name.c_str(), Len));
    }
    // Written as a subtraction because Pos is below Size here, so nothing can wrap.
    if (Len > Size - Pos) {
      return Fail(Error, At,
                  Format("%s of %zu bytes runs past the end of the package "
                         "(%zu bytes left)",
                         Name.c_str(), Len, Size - Pos));
    }
    if (Op == EFI_IFR_END_OP) {
      if (Depth == 0) {
        return Fail(Error, At, "END without an open scope");
      }
      Depth--;
      Pos += Len;
      continue;
    }
    if (Len < Info.MinLength) {
      return Fail(Error, At,
                  Format("%s is %zu bytes, needs at least %u", Name.c_str(), Len, Info.MinLength));
    }
    // Depth is raised further down, so an opcode that opens a scope stands at the outer level and
    // its contents two blanks deeper.
    std::string Line = Format("%06zx ", At) + std::string(2 * Depth, ' ') + Name;
    if (!Info.Name) {
      Line += Format(" (%zu bytes, skipped)", Len);
    } else if (Info.Print) {
      // The printer's view is limited to this opcode's bytes, so it cannot pick up data of the
      // next one.
      std::string Problem = Info.Print(W, OpBytes{Ifr + Pos, Len}, Line);
      if (!Problem.empty()) {
        return Fail(Error, At, Problem);
      }
    }
    *Out += Line + "\n";
    if (Scope) {
      // The 64th open scope is accepted and the 65th refused; its line has been added to the
      // listing by then.
      if (++Depth > kMaxScopeDepth) {
        return Fail(Error, At, Format("scopes nested deeper than %d", kMaxScopeDepth));
      }
    }
    Pos += Len;
  }
  if (Depth != 0) {
    return Fail(
        Error, Base + Size,
        Format("%d scope%s still open at the end of the package", Depth, Depth == 1 ? "" : "s"));
  }
  return true;
}

namespace {

bool DumpHiiListing(const std::vector<uint8_t> &Data, std::string *Out, std::string *Error) {
  const size_t HeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
  const size_t ListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // A lone forms package says so in its header and its length is the file's.
  if (Data.size() >= HeaderSize && Data[3] == EFI_HII_PACKAGE_FORMS &&
      (ReadU32(Data.data()) & 0xFFFFFF) == Data.size()) {
    *Out += Format("forms package, %zu bytes\n", Data.size());
    return DumpIfr(Data.data() + HeaderSize, Data.size() - HeaderSize, HeaderSize, Out, Error);
  }
  // A forms package cut short: its header still says what it was.
  size_t ListLength = Data.size() >= ListHeaderSize ? ReadU32(Data.data() + 16) : 0;
  bool ListFits = ListLength >= ListHeaderSize && ListLength <= Data.size();
  // ListFits is asked first because a package list begins with a GUID, whose fourth byte may
  // happen to equal the forms type. Only when the data fails as a list is that byte taken as the
  // type of a forms package that was cut short.
  if (!ListFits && Data.size() >= HeaderSize && Data[3] == EFI_HII_PACKAGE_FORMS &&
      (ReadU32(Data.data()) & 0xFFFFFF) > Data.size()) {
    return Fail(Error, 0,
                Format("forms package truncated: its header gives 0x%zx bytes, the file has "
                       "0x%zx",
                       (size_t)(ReadU32(Data.data()) & 0xFFFFFF), Data.size()));
  }
  if (Data.size() < ListHeaderSize) {
    return Fail(Error, 0,
                Format("%zu bytes are neither a package list nor a forms "
                       "package",
                       Data.size()));
  }
  OpBytes Header{Data.data(), ListHeaderSize};
  if (!ListFits) {
    return Fail(Error, 16,
                Format("package list length 0x%zx does not fit the file of "
                       "0x%zx bytes",
                       ListLength, Data.size()));
  }
  *Out += "package list " + GuidText(Header, 0) + Format(", %zu bytes\n", ListLength);
  size_t Pos = ListHeaderSize;
  // The bound is the list's own length, not the file's, so bytes behind the list are not looked
  // at.
  while (Pos < ListLength) {
    if (ListLength - Pos < HeaderSize) {
      return Fail(Error, Pos, "package header runs past the package list");
    }
    uint32_t Word = ReadU32(Data.data() + Pos);
    size_t Length = Word & 0xFFFFFF;
    uint8_t Type = (uint8_t)(Word >> 24);
    // Rejects lengths below the header's size, which would make Length - HeaderSize wrap and, at
    // 0, stop Pos from advancing.
    if (Length < HeaderSize) {
      return Fail(Error, Pos, Format("package length %zu is shorter than its header", Length));
    }
    if (Length > ListLength - Pos) {
      return Fail(Error, Pos,
                  Format("package length 0x%zx runs past the package list "
                         "(0x%zx bytes left)",
                         Length, ListLength - Pos));
    }
    *Out += Format("%06zx package %s (0x%02x), %zu bytes", Pos, PackageName(Type), Type, Length);
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      // The language runs from the fixed header up to a NUL inside HdrSize.
      const size_t Fixed = EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE;
      // The header size is a word at offset 4 and needs 8 bytes. A shorter package gets 0 and is
      // refused below, since End starts at Fixed.
      size_t HdrSize = Length >= 8 ? ReadU32(Data.data() + Pos + 4) : 0;
      size_t End = Fixed;
      while (End < HdrSize && End < Length && Data[Pos + End] != 0) {
        End++;
      }
      // The loop stops at a NUL or at one of its bounds; a stop at a bound means that no NUL was
      // found. The newline completes the package line already begun before the fault is returned.
      if (HdrSize > Length || End >= HdrSize || End >= Length) {
        *Out += "\n";
        return Fail(Error, Pos, "string package language runs past its header");
      }
      *Out += " language=" + Printable(Data.data() + Pos + Fixed, End - Fixed);
    }
    *Out += "\n";
    // The end package is the one way a package list is accepted; running out of list without it is
    // the fault after the loop.
    if (Type == EFI_HII_PACKAGE_END) {
      return true;
    }
    if (Type == EFI_HII_PACKAGE_FORMS &&
        !DumpIfr(Data.data() + Pos + HeaderSize, Length - HeaderSize, Pos + HeaderSize, Out,
                 Error)) {
      return false;
    }
    Pos += Length;
  }
  return Fail(Error, Pos, "package list has no end package");
}

} // namespace

bool DumpHii(const std::vector<uint8_t> &Data, std::string *Out, std::string *Error) {
  if (!DumpHiiListing(Data, Out, Error)) {
    return false;
  }
  // The first package the engine refuses ends the loop and makes the whole call fail, although the
  // complete listing is in Out by then.
  return ForEachFormsPackage(Data, [&](const uint8_t *Package, size_t Size, size_t Base) {
    IFR_CHECK_RESULT Result;
    return EngineAccepts(Package, Size, Base, Error, &Result);
  });
}

bool SummarizeHii(const std::vector<uint8_t> &Data, std::string *Out, std::string *Error) {
  std::string Listing;
  // Runs the full listing into a scratch string, so a summary is given for the same inputs that
  // DumpHii accepts. Out is not touched until everything has passed.
  if (!DumpHii(Data, &Listing, Error)) {
    return false;
  }
  uint64_t Forms = 0, Questions = 0, Stores = 0;
  // Repeats the engine's check because DumpHii does not hand out its results. The totals cover
  // every forms package visited: two with 3 and 4 forms give forms=7.
  ForEachFormsPackage(Data, [&](const uint8_t *Package, size_t Size, size_t Base) {
    IFR_CHECK_RESULT Result;
    if (!EngineAccepts(Package, Size, Base, Error, &Result)) {
      return false;
    }
    Forms += Result.Forms;
    Questions += Result.Questions;
    Stores += Result.VarStores;
    return true;
  });
  *Out += Format("forms=%llu questions=%llu varstores=%llu\n", (unsigned long long)Forms,
                 (unsigned long long)Questions, (unsigned long long)Stores);
  return true;
}

} // namespace ifrdump
