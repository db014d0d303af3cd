/** @file
  Comparison, the string operators and the conversions of the evaluator.

  Strings are string ids of the control's package list; every operator that
  makes a text adds it as a new string in every language of that list.
**/
#include "engine/expr/Expression.h"
#include "engine/expr/ExpressionInternal.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/UnicodeCollation.h"

/// Characters of the TO_STRING buffer.
#define EXPR_NUMBER_TEXT_SIZE 60

// Kept for later calls once Collation() has found the protocol; null means not found so far.
static EFI_UNICODE_COLLATION_PROTOCOL *mCollation = nullptr;

// Looks the protocol up on first use. A failed lookup leaves the cache null, so the next call
// tries again, and callers must handle a null return.
static EFI_UNICODE_COLLATION_PROTOCOL *Collation(VOID) {
  if (mCollation == nullptr && gBS != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, &Interface))) {
      mCollation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL *>(Interface);
    }
  }
  return mCollation;
}

// The text returned is a pool copy that the caller frees. Id 0 stands for no string and gives null
// without asking the database.
CHAR16 *ExprFetchText(const CONTROL_INFO *Control, UINT16 StringId) {
  if (StringId == 0) {
    return nullptr;
  }
  return HiiFetchString(ExprControlHandle(Control), StringId, nullptr);
}

// Result is written only when the text has been stored; on failure it keeps what the caller had in
// it.
EFI_STATUS ExprNewString(const CONTROL_INFO *Control, const CHAR16 *Text, IFR_VALUE *Result) {
  EFI_STRING_ID Id = HiiStoreStringAllLanguages(ExprControlHandle(Control), 0, Text);
  if (Id == HII_STRING_ID_INVALID) {
    return EFI_OUT_OF_RESOURCES;
  }
  IfrValueSetNumber(Result, EFI_IFR_TYPE_STRING, Id);
  return EFI_SUCCESS;
}

// Reads the id low byte first: bytes 0x34, 0x12 give 0x1234. The type is not checked here, so
// callers make sure the value is a STRING before they use the id.
static UINT16 StringIdOf(const IFR_VALUE *Value) {
  return (UINT16)(Value->Value[0] | (Value->Value[1] << 8));
}

// Orders two numbers or two strings; a string against a number is an error, not an inequality.
// Result is negative, zero or positive, and for strings it can be any difference, so callers
// should test its sign and not compare it with 1 or -1.
EFI_STATUS ExprCompare(const IFR_VALUE *Left, const IFR_VALUE *Right, EFI_HII_HANDLE Handle,
                       INTN *Result) {
  // Relies on the order of the type codes: whatever lies at or above OTHER is refused as not
  // comparable.
  if (Left == nullptr || Right == nullptr || Result == nullptr ||
      Left->Type >= EFI_IFR_TYPE_OTHER || Right->Type >= EFI_IFR_TYPE_OTHER) {
    return EFI_INVALID_PARAMETER;
  }
  if (Left->Type != EFI_IFR_TYPE_STRING && Right->Type != EFI_IFR_TYPE_STRING) {
    // Compared rather than subtracted, because a difference of two distant 64-bit values could
    // overflow and come out with the wrong sign.
    INT64 A = (INT64)IfrValueGetNumber(Left), B = (INT64)IfrValueGetNumber(Right);
    *Result = A < B ? -1 : (A > B ? 1 : 0);
    return EFI_SUCCESS;
  }
  // The type test comes first, so both values are known to be strings by the time their ids are
  // read. Two ids of 0 are refused here and never reach the equality shortcut below.
  if (Left->Type != Right->Type || StringIdOf(Left) == 0 || StringIdOf(Right) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Equal ids mean equal texts, so nothing is fetched; this also succeeds when the text itself
  // could not be read.
  if (StringIdOf(Left) == StringIdOf(Right)) {
    *Result = 0;
    return EFI_SUCCESS;
  }
  CHAR16 *First = HiiFetchString(Handle, StringIdOf(Left), nullptr);
  CHAR16 *Second = HiiFetchString(Handle, StringIdOf(Right), nullptr);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  // If either text is missing, Result stays untouched and the status remains
  // EFI_INVALID_PARAMETER.
  if (First != nullptr && Second != nullptr) {
    UINTN At = 0;
    // Testing the end of First is enough: where Second ends earlier, its terminator differs from
    // First's character and stops the loop. "AB" against "AD" stops at index 1 and gives 0x42 -
    // 0x44 = -2.
    while (First[At] != 0 && First[At] == Second[At]) {
      At++;
    }
    *Result = (INTN)First[At] - (INTN)Second[At];
    Status = EFI_SUCCESS;
  }
  FreeAndNull(&First);
  FreeAndNull(&Second);
  return Status;
}

//
// ---- operand helpers ------------------------------------------------------------
//

/// Pops a STRING and fetches its text (*Text is pool).
static EFI_STATUS PopText(const CONTROL_INFO *Control, CHAR16 **Text) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The operand has already left the stack when its type is refused. *Text is not written on this
  // path, so callers start it at null to be able to free it regardless.
  if (Value.Type != EFI_IFR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  *Text = ExprFetchText(Control, StringIdOf(&Value));
  return *Text == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

/// Pops an unsigned integer (UINT8 to UINT64) used as an index or length.
static EFI_STATUS PopIndex(UINT64 *Index) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // No upper limit is applied: the full 64-bit number goes out, and each caller has to bound it
  // against its text.
  if (!IfrValueIsInteger(&Value)) {
    return EFI_UNSUPPORTED;
  }
  *Index = IfrValueGetNumber(&Value);
  return EFI_SUCCESS;
}

/// Pops Count texts, the last operand first; Texts[0] is the leftmost.
static EFI_STATUS PopTexts(const CONTROL_INFO *Control, CHAR16 **Texts, UINTN Count) {
  // Runs downwards because the operand pushed last is popped first. With Count 2, Texts[1] is
  // filled before Texts[0].
  for (UINTN Index = Count; Index > 0; Index--) {
    EFI_STATUS Status = PopText(Control, &Texts[Index - 1]);
    if (EFI_ERROR(Status)) {
      // Texts fetched before the failure stay in the array, and the caller releases them with
      // FreeTexts.
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Called after success and failure alike, so the array must start out as nulls: entries that
// PopTexts did not reach are passed on as they are.
static VOID FreeTexts(CHAR16 **Texts, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeAndNull(&Texts[Index]);
  }
}

// Folds the letters a to z only; an accented letter comes back unchanged. It needs no collation
// protocol, so FIND and TO_UINT work without one.
static CHAR16 FoldCase(CHAR16 Char) {
  return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char;
}

/// A new string of Count characters of Text.
static EFI_STATUS NewStringPart(const CONTROL_INFO *Control, const CHAR16 *Text, UINTN Count,
                                IFR_VALUE *Result) {
  // The extra zeroed character is the terminator. Text need not end after Count characters, which
  // lets MID and TOKEN pass a pointer into the middle of a longer text.
  CHAR16 *Part = static_cast<CHAR16 *>(MemAllocZeroed((Count + 1) * sizeof(CHAR16)));
  if (Part == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Count != 0) {
    CopyMem(Part, Text, Count * sizeof(CHAR16));
  }
  EFI_STATUS Status = ExprNewString(Control, Part, Result);
  FreeAndNull(&Part);
  return Status;
}

//
// ---- the operations -------------------------------------------------------------
//

EFI_STATUS ExprToString(const CONTROL_INFO *Control, UINT8 Format, IFR_VALUE *Result) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A string is handed back under its own id, with no new string made. Strings and booleans are
  // settled before Format is looked at, so an unknown format is no error for them.
  if (Value.Type == EFI_IFR_TYPE_STRING) {
    CopyMem(Result, &Value, sizeof(Value));
    return EFI_SUCCESS;
  }
  if (Value.Type == EFI_IFR_TYPE_BOOLEAN) {
    return ExprNewString(Control, Value.Value[0] != 0 ? u"True" : u"False", Result);
  }
  const CHAR16 *Pattern = nullptr;
  switch (Format) {
  case EFI_IFR_STRING_UNSIGNED_DEC:
  case EFI_IFR_STRING_SIGNED_DEC:
    Pattern = u"%ld";
    break;
  case EFI_IFR_STRING_LOWERCASE_HEX:
    Pattern = u"%lx";
    break;
  case EFI_IFR_STRING_UPPERCASE_HEX:
    Pattern = u"%lX";
    break;
  default:
    return EFI_UNSUPPORTED;
  }
  if (!IfrValueIsInteger(&Value)) {
    return EFI_UNSUPPORTED;
  }
  // A 64-bit number takes at most 20 characters in decimal and 16 in hexadecimal, so the text and
  // its terminator fit.
  CHAR16 Text[EXPR_NUMBER_TEXT_SIZE];
  WideFormat(Text, Pattern, IfrValueGetNumber(&Value));
  return ExprNewString(Control, Text, Result);
}

EFI_STATUS ExprToUint(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Numbers of every width are widened to 64 bits, and their text is never needed.
  if (IfrValueIsNumber(&Value)) {
    IfrValueSetNumber(Result, EFI_IFR_TYPE_NUM_SIZE_64, IfrValueGetNumber(&Value));
    return EFI_SUCCESS;
  }
  if (Value.Type != EFI_IFR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = ExprFetchText(Control, StringIdOf(&Value));
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT64 Number = 0;
  // Finds the first "0x" or "0X" anywhere in the text. Looking one character ahead stays inside
  // the text, since Text[At] is not the terminator and the next character is at worst the
  // terminator.
  for (UINTN At = 0; Text[At] != 0; At++) {
    if (Text[At] == u'0' && FoldCase(Text[At + 1]) == u'X') {
      UINTN Digits = 0;
      // Stops at the first character that is no hexadecimal digit, or after 16 digits, which fill
      // 64 bits; one more would shift the first digit out. "0x1Fz" gives 1, then 1 * 16 + 15 = 31.
      for (const CHAR16 *Digit = Text + At + 2; *Digit != 0 && Digits < 16; Digit++, Digits++) {
        CHAR16 Upper = FoldCase(*Digit);
        UINT64 Nibble = 0;
        if (Upper >= u'0' && Upper <= u'9') {
          Nibble = (UINT64)(Upper - u'0');
        } else if (Upper >= u'A' && Upper <= u'F') {
          Nibble = (UINT64)(Upper - u'A' + 10);
        } else {
          break;
        }
        Number = (Number << 4) | Nibble;
      }
      // Only the first prefix counts, so the search ends even if no digit followed it.
      break;
    }
  }
  FreeAndNull(&Text);
  IfrValueSetNumber(Result, EFI_IFR_TYPE_NUM_SIZE_64, Number);
  return EFI_SUCCESS;
}

EFI_STATUS ExprCatenate(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  CHAR16 *Texts[2] = {nullptr, nullptr};
  EFI_STATUS Status = PopTexts(Control, Texts, 2);
  if (!EFI_ERROR(Status)) {
    UINTN Left = WideStrLen(Texts[0]), Right = WideStrLen(Texts[1]);
    // Room for both texts and one terminator: "ab" and "c" need 2 + 1 + 1 = 4 characters. The
    // zeroed last one ends the joined text.
    CHAR16 *Joined = static_cast<CHAR16 *>(MemAllocZeroed((Left + Right + 1) * sizeof(CHAR16)));
    if (Joined == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      CopyMem(Joined, Texts[0], Left * sizeof(CHAR16));
      CopyMem(Joined + Left, Texts[1], Right * sizeof(CHAR16));
      Status = ExprNewString(Control, Joined, Result);
      FreeAndNull(&Joined);
    }
  }
  FreeTexts(Texts, 2);
  return Status;
}

EFI_STATUS ExprMatch(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  // The string is the first value popped, the pattern the second.
  CHAR16 *String = nullptr, *Pattern = nullptr;
  EFI_STATUS Status = PopText(Control, &String);
  if (!EFI_ERROR(Status)) {
    Status = PopText(Control, &Pattern);
  }
  // The protocol is looked up only once both texts are at hand. Without it the result is
  // EFI_NOT_FOUND, the same status as for a text that cannot be fetched.
  EFI_UNICODE_COLLATION_PROTOCOL *Unicode = EFI_ERROR(Status) ? nullptr : Collation();
  if (!EFI_ERROR(Status) && Unicode == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    // MetaiMatch ignores case and takes wildcards such as * and ? in the pattern.
    IfrValueSetNumber(Result, EFI_IFR_TYPE_BOOLEAN,
                      Unicode->MetaiMatch(Unicode, String, Pattern) ? 1 : 0);
  }
  FreeAndNull(&String);
  FreeAndNull(&Pattern);
  return Status;
}

EFI_STATUS ExprFind(const CONTROL_INFO *Control, UINT8 Format, IFR_VALUE *Result) {
  // Checked before anything is popped, so a bad format leaves the operands on the stack.
  if (Format > EFI_IFR_FF_CASE_INSENSITIVE) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Start = 0;
  EFI_STATUS Status = PopIndex(&Start);
  CHAR16 *Texts[2] = {nullptr, nullptr}; // searched in, looked for
  if (!EFI_ERROR(Status)) {
    Status = PopTexts(Control, Texts, 2);
  }
  if (!EFI_ERROR(Status)) {
    // All ones means not found. It is a valid result pushed with success, and it also keeps the
    // loop below running until a match replaces it.
    UINT64 Found = ~(UINT64)0;
    UINTN Length = WideStrLen(Texts[0]), Wanted = WideStrLen(Texts[1]);
    // Looking for "an" in "banana" from 2 fails at 2 and matches at 3. An empty text to look for
    // matches at Start itself, but a Start at or beyond the end finds nothing.
    for (UINT64 At = Start; At < Length && Found == ~(UINT64)0; At++) {
      UINTN Same = 0;
      // The bound on At + Same stops a candidate that would run past the end; Same then stays
      // below Wanted and the position is no match.
      while (Same < Wanted && At + Same < Length &&
             (Format == EFI_IFR_FF_CASE_SENSITIVE
                  ? Texts[0][At + Same] == Texts[1][Same]
                  : FoldCase(Texts[0][At + Same]) == FoldCase(Texts[1][Same]))) {
        Same++;
      }
      if (Same == Wanted) {
        Found = At;
      }
    }
    IfrValueSetNumber(Result, EFI_IFR_TYPE_NUM_SIZE_64, Found);
  }
  FreeTexts(Texts, 2);
  return Status;
}

EFI_STATUS ExprMid(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  UINT64 Length = 0, Start = 0;
  CHAR16 *Text = nullptr;
  // The operands come off in reverse: length, start, then the text.
  EFI_STATUS Status = PopIndex(&Length);
  if (!EFI_ERROR(Status)) {
    Status = PopIndex(&Start);
  }
  if (!EFI_ERROR(Status)) {
    Status = PopText(Control, &Text);
  }
  if (!EFI_ERROR(Status)) {
    UINTN TextLength = WideStrLen(Text);
    UINTN Count = 0;
    // Start < TextLength must hold before the subtraction, which would wrap otherwise. Comparing
    // Length with the rest, rather than adding it to Start, keeps a huge Length from overflowing.
    // "ABCDE" with start 3 and length 9 has 2 characters left and gives "DE".
    if (Length != 0 && TextLength != 0 && Start < TextLength) {
      Count = Length < TextLength - Start ? (UINTN)Length : TextLength - (UINTN)Start;
    }
    // Nothing to copy is no error: the result is a new empty string.
    Status = NewStringPart(Control, Count == 0 ? u"" : Text + Start, Count, Result);
  }
  FreeAndNull(&Text);
  return Status;
}

EFI_STATUS ExprToken(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  UINT64 Index = 0;
  EFI_STATUS Status = PopIndex(&Index);
  CHAR16 *Texts[2] = {nullptr, nullptr}; // string, delimiter
  if (!EFI_ERROR(Status)) {
    Status = PopTexts(Control, Texts, 2);
  }
  if (!EFI_ERROR(Status)) {
    // At marks the start of the current token and becomes null once the text has fewer tokens than
    // Index asks for. For token 1 of "a;b;c" it moves behind the first ";" and the token is "b".
    const CHAR16 *At = Texts[0];
    UINTN Delimiter = WideStrLen(Texts[1]);
    // An empty delimiter separates nothing: the whole text is token 0.
    for (UINT64 Skipped = 0; At != nullptr && Skipped < Index; Skipped++) {
      const CHAR16 *Next = Delimiter == 0 ? nullptr : WideStrFind(At, Texts[1]);
      At = Next == nullptr ? nullptr : Next + Delimiter;
    }
    if (At == nullptr) {
      // An index beyond the last token gives an empty string with success.
      Status = NewStringPart(Control, u"", 0, Result);
    } else {
      // The token runs to the next delimiter or to the end of the text. Two delimiters in a row
      // enclose an empty token: token 1 of "a;;b" has Count 0.
      const CHAR16 *Next = Delimiter == 0 ? nullptr : WideStrFind(At, Texts[1]);
      UINTN Count = Next == nullptr ? WideStrLen(At) : (UINTN)(Next - At);
      Status = NewStringPart(Control, At, Count, Result);
    }
  }
  FreeTexts(Texts, 2);
  return Status;
}

EFI_STATUS ExprSpan(const CONTROL_INFO *Control, UINT8 Flags, IFR_VALUE *Result) {
  if (Flags > EFI_IFR_FLAGS_FIRST_NON_MATCHING) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Start = 0;
  EFI_STATUS Status = PopIndex(&Start);
  CHAR16 *Texts[2] = {nullptr, nullptr}; // string, character set
  if (!EFI_ERROR(Status)) {
    Status = PopTexts(Control, Texts, 2);
  }
  if (!EFI_ERROR(Status)) {
    UINTN Length = WideStrLen(Texts[0]);
    // Unlike FIND, a start outside the text is an error here, and an empty text has no valid
    // start.
    if (Length == 0 || Start >= Length) {
      Status = EFI_UNSUPPORTED;
    } else {
      // Length stands for "no character stopped the scan"; it serves as loop condition and as the
      // result in that case.
      UINT64 Stop = Length;
      for (UINT64 At = Start; At < Length && Stop == Length; At++) {
        CHAR16 Char = Texts[0][At];
        // The set is a list of low and high pairs, both ends included: "09AF" covers 0 to 9 and A
        // to F. A last character without a partner is ignored.
        for (const CHAR16 *Pair = Texts[1]; Pair[0] != 0 && Pair[1] != 0; Pair += 2) {
          BOOLEAN Inside = Char >= Pair[0] && Char <= Pair[1];
          if (Inside == (Flags == EFI_IFR_FLAGS_FIRST_MATCHING)) {
            Stop = At;
            break;
          }
        }
      }
      IfrValueSetNumber(Result, EFI_IFR_TYPE_NUM_SIZE_64, Stop);
    }
  }
  FreeTexts(Texts, 2);
  return Status;
}

/// TO_LOWER and TO_UPPER through the collation protocol.
static EFI_STATUS ChangeCase(const CONTROL_INFO *Control, BOOLEAN Upper, IFR_VALUE *Result) {
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopText(Control, &Text);
  EFI_UNICODE_COLLATION_PROTOCOL *Unicode = EFI_ERROR(Status) ? nullptr : Collation();
  if (!EFI_ERROR(Status) && Unicode == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    // Both calls change the text in place. That is the fetched copy, so the operand's own string
    // keeps its case and the result gets a new id.
    if (Upper) {
      Unicode->StrUpr(Unicode, Text);
    } else {
      Unicode->StrLwr(Unicode, Text);
    }
    Status = ExprNewString(Control, Text, Result);
  }
  FreeAndNull(&Text);
  return Status;
}

static EFI_STATUS ToBoolean(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Copied first so that an operand that is neither number nor string passes through unchanged.
  CopyMem(Result, &Value, sizeof(Value));
  if (IfrValueIsNumber(&Value)) {
    IfrValueSetNumber(Result, EFI_IFR_TYPE_BOOLEAN, IfrValueGetNumber(&Value) != 0 ? 1 : 0);
  } else if (Value.Type == EFI_IFR_TYPE_STRING) {
    CHAR16 *Text = ExprFetchText(Control, StringIdOf(&Value));
    if (Text == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // The counts 5 and 6 include the terminator, so the whole text has to match: "true1" is not
    // taken for "true".
    if (WideStrNCompare(Text, u"true", 5) == 0) {
      IfrValueSetNumber(Result, EFI_IFR_TYPE_BOOLEAN, 1);
    } else if (WideStrNCompare(Text, u"false", 6) == 0) {
      IfrValueSetNumber(Result, EFI_IFR_TYPE_BOOLEAN, 0);
    } else {
      // Text that is neither word still returns success; the result's type OTHER tells that it has
      // no boolean value.
      IfrValueSetNumber(Result, EFI_IFR_TYPE_OTHER, 0);
    }
    FreeAndNull(&Text);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS Length(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopText(Control, &Text);
  if (EFI_ERROR(Status)) {
    // A non-string and a missing text are both the operand's fault here.
    return Status == EFI_ACCESS_DENIED ? Status : EFI_INVALID_PARAMETER;
  }
  IfrValueSetNumber(Result, EFI_IFR_TYPE_NUM_SIZE_64, WideStrLen(Text));
  FreeAndNull(&Text);
  return EFI_SUCCESS;
}

static EFI_STATUS StringRef2(const CONTROL_INFO *Control, IFR_VALUE *Result) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The range is tested before the cast to 16 bits, which would otherwise turn 0x10001 into id 1.
  if (!IfrValueIsNumber(&Value) || IfrValueGetNumber(&Value) > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  UINT16 Id = (UINT16)IfrValueGetNumber(&Value);
  CHAR16 *Text = ExprFetchText(Control, Id);
  // The text is fetched only to learn whether the id exists. If so, the id itself is the result
  // and no string is added.
  if (Text != nullptr) {
    FreeAndNull(&Text);
    IfrValueSetNumber(Result, EFI_IFR_TYPE_STRING, Id);
    return EFI_SUCCESS;
  }
  // An id without text, 0 included, yields a new empty string instead of an error.
  return ExprNewString(Control, u"", Result);
}

// Runs one string opcode: the chosen operation pops its operands and fills Result, which is pushed
// here in one place. The operations themselves never push.
EFI_STATUS ExprOpString(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  const CONTROL_INFO *Control = Context->Control;
  IFR_VALUE Result;
  // Gives Result a defined type and value before an operation gets to fill it.
  IfrValueSetNumber(&Result, EFI_IFR_TYPE_OTHER, 0);
  UINT8 Argument = IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_TO_STRING, Format)); // FIND and SPAN alike
  EFI_STATUS Status = EFI_SUCCESS;
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_TO_LOWER_OP:
  case EFI_IFR_TO_UPPER_OP:
    Status = ChangeCase(Control, IfrOpCode(Opcode) == EFI_IFR_TO_UPPER_OP, &Result);
    break;
  case EFI_IFR_MATCH_OP:
    Status = ExprMatch(Control, &Result);
    break;
  case EFI_IFR_TO_UINT_OP:
    Status = ExprToUint(Control, &Result);
    break;
  case EFI_IFR_TO_STRING_OP:
  case EFI_IFR_FIND_OP:
  case EFI_IFR_SPAN_OP:
    // These three opcodes carry a format or flags byte behind the header; a shorter opcode is
    // refused before any operand is popped.
    if (Length < sizeof(EFI_IFR_TO_STRING)) {
      return EFI_INVALID_PARAMETER;
    }
    Status = IfrOpCode(Opcode) == EFI_IFR_TO_STRING_OP ? ExprToString(Control, Argument, &Result)
             : IfrOpCode(Opcode) == EFI_IFR_FIND_OP    ? ExprFind(Control, Argument, &Result)
                                                       : ExprSpan(Control, Argument, &Result);
    break;
  case EFI_IFR_TO_BOOLEAN_OP:
    Status = ToBoolean(Control, &Result);
    break;
  case EFI_IFR_MID_OP:
    Status = ExprMid(Control, &Result);
    break;
  case EFI_IFR_TOKEN_OP:
    Status = ExprToken(Control, &Result);
    break;
  case EFI_IFR_STRING_REF1_OP:
    if (Length < sizeof(EFI_IFR_STRING_REF1)) {
      return EFI_INVALID_PARAMETER;
    }
    // The id comes from the opcode, so nothing is popped, and whether it has a text is not checked
    // here.
    IfrValueSetNumber(&Result, EFI_IFR_TYPE_STRING,
                      IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_STRING_REF1, StringId)));
    break;
  case EFI_IFR_STRING_REF2_OP:
    Status = StringRef2(Control, &Result);
    break;
  case EFI_IFR_LENGTH_OP:
    // The :: is needed because the parameter Length hides the function of that name.
    Status = ::Length(Control, &Result);
    break;
  case EFI_IFR_CATENATE_OP:
    Status = ExprCatenate(Control, &Result);
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  // A failed operation pushes nothing, yet the operands it popped are gone, so the stack is not as
  // it was before the call.
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Result);
}
