// The form compiler: each construct's bytes against hand-assembled IFR, the
// errors of malformed sources with their positions, and the command line's
// all-or-nothing output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/ToolCommon.h"
#include "tools/ifrdump/IfrDump.h"
#include "tools/vfrc/VfrCompiler.h"
#include "tests/support/Files.h"

namespace {

// {0x01020304, 0x0506, 0x0708, {0x09 ... 0x10}} as it lies in IFR.
#define G_BYTES                                                                                    \
  0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10
// A macro, so that the sixteen bytes can be spliced into brace lists. In the class, subclass and
// label opcodes they follow a two-byte header and precede one extended opcode byte and a 16-bit
// number: 2 + 16 + 1 + 2 = 21, the length 0x15 written there.
#define TIANO_BYTES                                                                                \
  0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE

// Every case compiles inside this form set; its body goes into form 1.
const char kHead[] = "#define G {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, "
                     "0x0e, 0x0f, 0x10}}\n"
                     "typedef struct {\n"
                     "  UINT8 A;\n"
                     "  UINT16 B;\n"
                     "  UINT32 C;\n"
                     "  UINT64 D;\n"
                     "  UINT8 L[4];\n"
                     "  CHAR16 S[6];\n"
                     "  EFI_HII_DATE Dt;\n"
                     "  EFI_HII_TIME Tm;\n"
                     "} DATA;\n"
                     "formset guid = G, title = 0x0001, help = 0x0002, class = 0x0003, "
                     "subclass = 0x0004,\n"
                     "  varstore DATA, varid = 1, name = Data, guid = G;\n"
                     "  efivarstore UINT32, attribute = 0x7, name = Efi, guid = G, varid = 3;\n"
                     "  namevaluevarstore NV, varid = 2, name = 0x20, name = 0x21, guid = G;\n"
                     "  defaultstore Mfg, prompt = 0x0003, attribute = 0x0001;\n"
                     "  form formid = 1, title = 0x0004;\n";
// Starts with a line break, so endform stands on the line after the body at column 3, where the
// MissingEndif case expects its error. Form 2 gives goto statements in a body a target that
// exists, and one declared only after them.
const char kTail[] = "\n  endform;\n"
                     "  form formid = 2, title = 0x0005;\n"
                     "  endform;\n"
                     "endformset;\n";
// END of form 1, form 2 with its END, END of the form set.
constexpr size_t kTailBytes = 2 + 6 + 2 + 2;

int BodyLine() {
  int Lines = 1;
  for (const char *P = kHead; *P; P++) {
    // The comparison is evaluated first and adds 1 for a line break, 0 otherwise.
    Lines += *P == '\n';
  }
  return Lines;
}

// Compiles the body between kHead and kTail under the name t.vfr, the name that expected error
// positions start with. A malformed body comes out as a thrown VfrError, which the error tests
// catch.
std::vector<uint8_t> CompileBody(const std::string &Body, const vfrc::VfrOptions &Options = {}) {
  return vfrc::CompileVfr(kHead + Body + kTail, "t.vfr", Options);
}

/// The bytes the body added to form 1, checked to leave the rest unchanged.
std::vector<uint8_t> BodyBytes(const std::string &Body) {
  // The form set compiled with no body serves as the baseline, so the surrounding bytes need not
  // be listed in each case.
  std::vector<uint8_t> Empty = CompileBody("");
  std::vector<uint8_t> Full = CompileBody(Body);
  // The point where the body's opcodes begin. The baseline has 186 bytes and its tail 12, so the
  // body starts at offset 174, right after the FORM opcode of form 1.
  size_t Prefix = Empty.size() - kTailBytes;
  // The first three bytes of a package hold its length, low byte first, and the fourth its type. A
  // 7-byte subtitle makes the length 193, stored as 0xC1, 0x00, 0x00.
  EXPECT_EQ(Full.size() & 0xFFFFFF, (size_t)(Full[0] | Full[1] << 8 | Full[2] << 16));
  // The comparison skips the 4-byte package header, because the length in it grows with the body.
  // The rest of the prefix must be untouched, so a body that changed a store or the form set
  // itself would fail here.
  EXPECT_TRUE(std::equal(Empty.begin() + 4, Empty.begin() + (long)Prefix, Full.begin() + 4));
  // Compared from the end backwards, as the tail moves by the size of the body.
  EXPECT_TRUE(std::equal(Empty.end() - kTailBytes, Empty.end(), Full.end() - kTailBytes));
  // What lies between the shared prefix and the shared tail is the body's own output.
  return std::vector<uint8_t>(Full.begin() + (long)Prefix, Full.end() - kTailBytes);
}

// Comparing hex text instead of vectors makes a mismatch readable in the test log and lets it be
// checked against the tables by eye.
std::string HexDump(const std::vector<uint8_t> &Bytes) {
  std::string S;
  // Room for two digits, a space and the terminating NUL.
  char Buf[4];
  for (uint8_t B : Bytes) {
    snprintf(Buf, sizeof(Buf), "%02X ", B);
    S += Buf;
  }
  return S;
}

TEST(VfrcFormSet, HeadersStoresAndFormsMatchHandAssembledBytes) {
  // The second byte of an opcode holds its length in the low seven bits and a scope flag in the
  // top bit: 0xA7 is 39 with a scope, which a later END, 0x29 0x02, closes. The DATA store is 38
  // bytes because its fields are packed without padding: 1 + 2 + 4 + 8 + 4 + 12 + 4 + 3. The same
  // packing puts B at offset 1, C at 3, D at 7, L at 15 and S at 19, the offsets used in the
  // construct table.
  const std::vector<uint8_t> Expected = {
      0xBA,    0x00, 0x00,        0x02, // forms package, 186 bytes
      0x0E,    0xA7,                    // FORM_SET, 39 bytes, scope
      G_BYTES,                          //   Guid
      0x01,    0x00, 0x02,        0x00, //   FormSetTitle, Help
      0x01,                             //   one class GUID: platform setup by default
      0x71,    0x99, 0x03,        0x93, 0x45, 0x85, 0x04, 0x4B,
      0xB4,    0x5E, 0x32,        0xEB, 0x83, 0x26, 0x04, 0x0E, //
      0x5F,    0x15, TIANO_BYTES,                               //   GUID class
      0x03,    0x03, 0x00,                                      //     extended op CLASS, Class 3
      0x5F,    0x15, TIANO_BYTES,                               //   GUID subclass
      0x04,    0x04, 0x00,                 //     extended op SUBCLASS, SubClass 4
      0x24,    0x1B, G_BYTES,              //   VARSTORE, 27 bytes, Guid
      0x01,    0x00, 0x26,        0x00,    //     VarStoreId 1, Size 38
      'D',     'a',  't',         'a',  0, //     Name
      0x26,    0x1E, 0x03,        0x00,    //   VARSTORE_EFI, 30 bytes, VarStoreId 3
      G_BYTES,                             //     Guid
      0x07,    0x00, 0x00,        0x00,    //     Attributes
      0x04,    0x00,                       //     Size of a UINT32
      'E',     'f',  'i',         0,       //     Name
      0x25,    0x14, 0x02,        0x00,    //   VARSTORE_NAME_VALUE, VarStoreId 2
      G_BYTES,                             //     Guid
      0x5C,    0x06, 0x03,        0x00,    //   DEFAULTSTORE, DefaultName 3
      0x01,    0x00,                       //     DefaultId manufacturing
      0x01,    0x86, 0x01,        0x00,    //   FORM, scope, FormId 1
      0x04,    0x00,                       //     FormTitle
      0x29,    0x02,                       //   END
      0x01,    0x86, 0x02,        0x00,    //   FORM 2
      0x05,    0x00,                       //
      0x29,    0x02,                       //   END
      0x29,    0x02,                       // END of the form set
  };
  EXPECT_EQ(HexDump(CompileBody("")), HexDump(Expected));
}

TEST(VfrcFormSet, ClassGuidsByTheirKnownNames) {
  // Neither class nor subclass is given, so the two GUID opcodes that follow the FORM_SET in the
  // previous test are absent here.
  std::vector<uint8_t> Out = vfrc::CompileVfr(
      "formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, title = 1, help = 2,\n"
      "  classguid = EFI_HII_DRIVER_HEALTH_FORMSET_GUID | EFI_HII_PLATFORM_SETUP_FORMSET_GUID,\n"
      "endformset;",
      "t.vfr", {});
  // Each class GUID adds 16 bytes to the FORM_SET opcode: 2 + 16 + 2 + 2 + 1 + 32 = 55, or 0x37,
  // which becomes 0xB7 with the scope flag. The package is then 4 + 55 + 2 = 61 bytes.
  const std::vector<uint8_t> Expected = {
      0x3D, 0x00, 0x00, 0x02, // forms package, 61 bytes
      0x0E, 0xB7,             // FORM_SET, 55 bytes, scope
      1,    0,    0,    0,    2,    0,    3,    0,    4,    5,    6,    7,    8,    9,    10,
      11,                     //   Guid
      0x01, 0x00, 0x02, 0x00, //   title, help
      0x02,                   //   two class GUIDs, in order
      0x0C, 0xC2, 0x2F, 0xF2, 0xF4, 0x8C, 0xEB, 0x45, 0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D,
      0xD3, //
      0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04,
      0x0E,       //
      0x29, 0x02, // END
  };
  EXPECT_EQ(HexDump(Out), HexDump(Expected));
}

TEST(VfrcFormSet, ConditionAroundForms) {
  // Here the condition stands at form set level and encloses a whole form, while the construct
  // table only places conditions inside form 1. CompileBody cannot express this, so the source is
  // written out in full.
  std::vector<uint8_t> Out = vfrc::CompileVfr(
      "formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, title = 1, help = 2,\n"
      "  classguid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID,\n"
      "  grayoutif TRUE;\n"
      "    form formid = 7, title = 3; endform;\n"
      "  endif;\n"
      "endformset;",
      "t.vfr", {});
  // Skips the 4-byte package header and the FORM_SET opcode, which is 39 bytes long with a single
  // class GUID.
  std::vector<uint8_t> Tail(Out.begin() + 4 + 39, Out.end());
  // Scopes close from the inside out: the first END belongs to the form, the second to the
  // condition and the last to the form set.
  EXPECT_EQ(HexDump(Tail), HexDump({0x19, 0x82, 0x46, 0x02,             // GRAY_OUT_IF TRUE
                                    0x01, 0x86, 0x07, 0x00, 0x03, 0x00, //   FORM 7
                                    0x29, 0x02, 0x29, 0x02,             //   END, END
                                    0x29, 0x02}));                      // END of the set
}

// One row of the construct table: a piece of source for form 1 and the bytes it must add there.
// Rows are independent, as each is compiled in a form set of its own, so question ids start again
// at 1 in each row.
struct ConstructCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char *Name;
  const char *Body;
  // Only the bytes of the body, with 16-bit fields low byte first. The scope flag appears only
  // when something is nested: the checkbox with a default line has 0x8E and a closing END, while a
  // plain one has 0x0E and none. A question without a store carries store 0 and offset 0xFFFF.
  std::vector<uint8_t> Expected;
};

// Question header fields in order: Prompt, Help, QuestionId, VarStoreId,
// VarStoreInfo, Flags.
const ConstructCase kConstructs[] = {
    {"Subtitle",
     "subtitle text = 0x10, flags = HORIZONTAL;",
     {0x02, 0x07, 0x10, 0x00, 0x00, 0x00, // SUBTITLE, Prompt, Help 0
      0x01}},                             // Flags horizontal
    {"TextWithTwoStrings",
     "text help = 0x11, text = 0x10, text = 0x12;",
     {0x03, 0x08, 0x10, 0x00, 0x11, 0x00, // TEXT, Prompt, Help
      0x12, 0x00}},                       // TextTwo
    {"GotoForm",
     "goto 2, prompt = 0x10, help = 0x11;",
     {0x0F, 0x0F, 0x10, 0x00, 0x11, 0x00, // REF, Prompt, Help
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, // Qid 1, no store, no offset
      0x00, 0x02, 0x00}},                 // Flags, FormId 2
    {"GotoQuestion",
     "goto 2, question = 0x7, prompt = 0x10, help = 0x11, flags = INTERACTIVE;",
     {0x0F, 0x11, 0x10, 0x00, 0x11, 0x00, // REF2
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, //
      0x04, 0x02, 0x00, 0x07, 0x00}},     // callback, FormId, QuestionId
    {"GotoFormSet",
     "goto formsetguid = G, formid = 3, question = 0x22, prompt = 0x10, "
     "help = 0x11;",
     {0x0F, 0x21, 0x10, 0x00, 0x11, 0x00, // REF3
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, //
      0x00, 0x03, 0x00, 0x22, 0x00,       // FormId 3 (not checked), Qid
      G_BYTES}},                          // FormSetId
    {"GotoDevicePath",
     "goto formsetguid = G, formid = 3, question = 0x22, devicepath = 0x33, "
     "prompt = 0x10, help = 0x11;",
     {0x0F,    0x23, 0x10, 0x00, 0x11, 0x00, // REF4
      0x01,    0x00, 0x00, 0x00, 0xFF, 0xFF, //
      0x00,    0x03, 0x00, 0x22, 0x00,       //
      G_BYTES, 0x33, 0x00}},                 // FormSetId, DevicePath
    {"CheckboxWithDefaults",
     "checkbox varid = Data.A, prompt = 0x10, help = 0x11,"
     " flags = CHECKBOX_DEFAULT | RESET_REQUIRED, default = 1,"
     " defaultstore = Mfg, endcheckbox;",
     {0x06, 0x8E, 0x10, 0x00, 0x11, 0x00, // CHECKBOX, scope
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, // Qid 1, store 1, offset 0
      0x10, 0x01,                         // reset required; default on
      0x5B, 0x06, 0x01, 0x00, 0x04, 0x01, // DEFAULT mfg, BOOLEAN 1
      0x29, 0x02}},
    {"OneOfWithOptions",
     "oneof varid = Data.B, prompt = 0x10, help = 0x11,"
     " option text = 0x20, value = 1, flags = DEFAULT;"
     " option text = 0x21, value = 0x300, flags = MANUFACTURING; endoneof;",
     {0x05, 0x94, 0x10, 0x00, 0x11, 0x00, // ONE_OF, 20 bytes, scope
      0x01, 0x00, 0x01, 0x00, 0x01, 0x00, // offset of B
      0x00, 0x11,                         // 2-byte value, unsigned decimal
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // min/max/step unused
      0x09, 0x08, 0x20, 0x00, 0x10, 0x01, // ONE_OF_OPTION default, u16
      0x01, 0x00,                         //
      0x09, 0x08, 0x21, 0x00, 0x20, 0x01, // manufacturing default
      0x00, 0x03,                         //
      0x29, 0x02}},
    {"OneOfDefaultLine",
     "oneof varid = Data.A, prompt = 0x10, help = 0x11,"
     " option text = 0x20, value = 1, flags = 0;"
     " option text = 0x21, value = 2, flags = 0;"
     " default = 2, defaultstore = Mfg, endoneof;",
     {0x05, 0x91, 0x10, 0x00, 0x11, 0x00, // ONE_OF, 17 bytes
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x10, 0x00, 0x00, 0x00,       // 1-byte value
      0x09, 0x07, 0x20, 0x00, 0x00, 0x00, // options, u8
      0x01,                               //
      0x09, 0x07, 0x21, 0x00, 0x00, 0x00, //
      0x02,                               //
      0x5B, 0x06, 0x01, 0x00, 0x00, 0x02, // DEFAULT mfg, u8 2
      0x29, 0x02}},
    {"NumericU32WithRangeAndDefault",
     "numeric varid = Data.C, prompt = 0x10, help = 0x11, minimum = 1,"
     " maximum = 100, step = 5, default = 10, endnumeric;",
     {0x07, 0x9A, 0x10, 0x00, 0x11, 0x00, // NUMERIC, 26 bytes, scope
      0x01, 0x00, 0x01, 0x00, 0x03, 0x00, // offset of C
      0x00, 0x12,                         // 4-byte value, unsigned decimal
      0x01, 0x00, 0x00, 0x00,             // MinValue
      0x64, 0x00, 0x00, 0x00,             // MaxValue
      0x05, 0x00, 0x00, 0x00,             // Step
      0x5B, 0x09, 0x00, 0x00, 0x02,       // DEFAULT standard, u32
      0x0A, 0x00, 0x00, 0x00,             //
      0x29, 0x02}},
    {"NumericU8HexWithoutScope",
     "numeric varid = Data.A, prompt = 0x10, help = 0x11,"
     " flags = DISPLAY_UINT_HEX, endnumeric;",
     {0x07, 0x11, 0x10, 0x00, 0x11, 0x00, // NUMERIC, 17 bytes
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x20,                         // 1-byte value, hexadecimal
      0x00, 0xFF, 0x00}},                 // full range
    {"NumericSignedRange",
     "numeric varid = Data.A, prompt = 0x10, help = 0x11, flags = DISPLAY_INT_DEC,"
     " minimum = -5, maximum = 5, default = -1, endnumeric;",
     {0x07, 0x91, 0x10, 0x00, 0x11, 0x00, // NUMERIC, scope
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x00,                         // 1-byte value, signed decimal
      0xFB, 0x05, 0x00,                   // -5 .. 5, step 0
      0x5B, 0x06, 0x00, 0x00, 0x00, 0xFF, // DEFAULT standard, u8 -1
      0x29, 0x02}},
    {"NumericU64",
     "numeric varid = Data.D, prompt = 0x10, help = 0x11,"
     " maximum = 0x100000000, endnumeric;",
     {0x07, 0x26, 0x10, 0x00, 0x11, 0x00,         // NUMERIC, 38 bytes
      0x01, 0x00, 0x01, 0x00, 0x07, 0x00,         // offset of D
      0x00, 0x13,                                 // 8-byte value
      0,    0,    0,    0,    0,    0,    0, 0,   // MinValue
      0,    0,    0,    0,    1,    0,    0, 0,   // MaxValue
      0,    0,    0,    0,    0,    0,    0, 0}}, // Step
    {"NumericOnNameValueStore",
     "numeric varid = NV[1], prompt = 0x10, help = 0x11,"
     " flags = NUMERIC_SIZE_4 | READ_ONLY, endnumeric;",
     {0x07, 0x1A, 0x10, 0x00, 0x11, 0x00, //
      0x01, 0x00, 0x02, 0x00, 0x21, 0x00, // store 2, VarName = second name
      0x01, 0x12,                         // read-only; 4-byte value
      0x00, 0x00, 0x00, 0x00,             //
      0xFF, 0xFF, 0xFF, 0xFF,             //
      0x00, 0x00, 0x00, 0x00}},
    {"String",
     "string varid = Data.S, prompt = 0x10, help = 0x11, minsize = 1,"
     " maxsize = 5, flags = MULTI_LINE, endstring;",
     {0x1C, 0x10, 0x10, 0x00, 0x11, 0x00, // STRING
      0x01, 0x00, 0x01, 0x00, 0x13, 0x00, // offset of S
      0x00, 0x01, 0x05, 0x01}},           // MinSize, MaxSize, multi-line
    {"Password",
     "password varid = Data.S, prompt = 0x10, help = 0x11, minsize = 2,"
     " maxsize = 6, endpassword;",
     {0x08, 0x11, 0x10, 0x00, 0x11, 0x00, // PASSWORD
      0x01, 0x00, 0x01, 0x00, 0x13, 0x00, //
      0x00, 0x02, 0x00, 0x06, 0x00}},     // MinSize, MaxSize (16-bit)
    {"DateInStore",
     "date varid = Data.Dt, prompt = 0x10, help = 0x11, flags = DAY_SUPPRESS,"
     " enddate;",
     {0x1A, 0x0E, 0x10, 0x00, 0x11, 0x00, // DATE
      0x01, 0x00, 0x01, 0x00, 0x1F, 0x00, // offset of Dt
      0x00, 0x04}},                       // day suppressed, normal storage
    {"TimeOfTheClock",
     "time prompt = 0x10, help = 0x11, endtime;",
     {0x1B, 0x0E, 0x10, 0x00, 0x11, 0x00, // TIME without a store
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, //
      0x00, 0x10}},                       // kept in the real-time clock
    {"OrderedList",
     "orderedlist varid = Data.L, prompt = 0x10, help = 0x11,"
     " maxcontainers = 3, flags = UNIQUE,"
     " option text = 0x20, value = 7, flags = 0; endlist;",
     {0x23, 0x8F, 0x10, 0x00, 0x11, 0x00, // ORDERED_LIST, scope
      0x01, 0x00, 0x01, 0x00, 0x0F, 0x00, // offset of L
      0x00, 0x03, 0x01,                   // MaxContainers, unique
      0x09, 0x07, 0x20, 0x00, 0x00, 0x00, // option, u8 elements
      0x07,                               //
      0x29, 0x02}},
    {"ActionWithConfig",
     "action questionid = 0x50, prompt = 0x10, help = 0x11,"
     " flags = INTERACTIVE, config = 0x30, endaction;",
     {0x0C, 0x0F, 0x10, 0x00, 0x11, 0x00, // ACTION
      0x50, 0x00, 0x00, 0x00, 0xFF, 0xFF, // explicit Qid
      0x04, 0x30, 0x00}},                 // callback, QuestionConfig
    {"ResetButton",
     "resetbutton defaultstore = Mfg, prompt = 0x10, help = 0x11,"
     " endresetbutton;",
     {0x0D, 0x08, 0x10, 0x00, 0x11, 0x00,                                    // RESET_BUTTON
      0x01, 0x00}},                                                          // DefaultId of Mfg
    {"Label", "label 0x1234;", {0x5F, 0x15, TIANO_BYTES, 0x00, 0x34, 0x12}}, // GUID label, Number
    {"GuidOpWithData", "guidop guid = G, data = {0xAA, 0xBB};", {0x5F, 0x14, G_BYTES, 0xAA, 0xBB}},
    {"LockedAndModal", "locked; modal;", {0x0B, 0x02, 0x61, 0x02}},
    {"RefreshAndRefreshGuid",
     "checkbox varid = Data.A, prompt = 0x10, help = 0x11, refreshguid = G,"
     " refresh interval = 5 endcheckbox;",
     {0x06, 0x8E, 0x10,    0x00, 0x11, 0x00, //
      0x01, 0x00, 0x01,    0x00, 0x00, 0x00, //
      0x00, 0x00,                            //
      0x62, 0x12, G_BYTES,                   // REFRESH_ID
      0x1D, 0x03, 0x05,                      // REFRESH every 5 seconds
      0x29, 0x02}},
    {"AutomaticIdsSkipExplicitOnes",
     "checkbox varid = Data.A, prompt = 0x10, help = 0x11, endcheckbox;"
     " action questionid = 1, prompt = 0x12, help = 0x13, endaction;",
     {0x06, 0x0E, 0x10, 0x00, 0x11, 0x00, // CHECKBOX gets Qid 2: 1 is taken
      0x02, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x00,                         //
      0x0C, 0x0D, 0x12, 0x00, 0x13, 0x00, // ACTION without config
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, //
      0x00}},
    {"DefaultByExpression",
     "numeric varid = Data.B, prompt = 0x10, help = 0x11,"
     " default value = 3 + 4, defaultstore = Mfg, endnumeric;",
     {0x07, 0x94, 0x10, 0x00, 0x11, 0x00, // NUMERIC, scope
      0x01, 0x00, 0x01, 0x00, 0x01, 0x00, //
      0x00, 0x11, 0x00, 0x00, 0xFF, 0xFF, //
      0x00, 0x00,                         //
      0x5B, 0x85, 0x01, 0x00, 0x08,       //   DEFAULT mfg, type OTHER, scope
      0x5A, 0x82,                         //     VALUE, scope
      0x42, 0x03, 0x03, 0x42, 0x03, 0x04, //       3 4
      0x3A, 0x02,                         //       ADD
      0x29, 0x02, 0x29, 0x02,             //     END VALUE, END DEFAULT
      0x29, 0x02}},
    {"ComputedQuestion",
     "numeric varid = Data.B, prompt = 0x10, help = 0x11,"
     " read get(Data.C); write set(Data.C, pushthis); endnumeric;",
     {0x07, 0x94, 0x10, 0x00, 0x11, 0x00, //
      0x01, 0x00, 0x01, 0x00, 0x01, 0x00, //
      0x00, 0x11, 0x00, 0x00, 0xFF, 0xFF, //
      0x00, 0x00,                         //
      0x2D, 0x82,                         //   READ, scope
      0x2B, 0x07, 0x01, 0x00, 0x03, 0x00, //     GET store 1, offset of C
      0x00, 0x29, 0x02,                   //     buffer store; END
      0x2E, 0x82, 0x58, 0x02,             //   WRITE { THIS
      0x2C, 0x07, 0x01, 0x00, 0x03, 0x00, //     SET
      0x00, 0x29, 0x02,                   //   }
      0x29, 0x02}},
    {"SecurityCheck",
     "suppressif NOT security(G); endif;",
     {0x0A, 0x82, 0x60, 0x12, G_BYTES, // SUPPRESS_IF SECURITY Permissions
      0x17, 0x02, 0x29, 0x02}},        // NOT, END
    {"NestedConditionsWithForwardReferences",
     "suppressif ideqval Data.A == 1 OR ideqvallist Data.B == 1 2;\n"
     "  grayoutif NOT ideqid Data.A == Data.B;\n"
     "    checkbox varid = Data.A, prompt = 0x10, help = 0x11, endcheckbox;\n"
     "  endif;\n"
     "endif;\n"
     "disableif FALSE;\n"
     "  numeric varid = Data.B, prompt = 0x10, help = 0x11, endnumeric;\n"
     "endif;",
     {0x0A, 0x82,                         // SUPPRESS_IF
      0x12, 0x06, 0x01, 0x00, 0x01, 0x00, //   EQ_ID_VAL Qid 1 == 1
      0x14, 0x0A, 0x02, 0x00, 0x02, 0x00, //   EQ_ID_VAL_LIST Qid 2, 2 values
      0x01, 0x00, 0x02, 0x00,             //
      0x16, 0x02,                         //   OR
      0x19, 0x82,                         //   GRAY_OUT_IF
      0x13, 0x06, 0x01, 0x00, 0x02, 0x00, //     EQ_ID_ID
      0x17, 0x02,                         //     NOT
      0x06, 0x0E, 0x10, 0x00, 0x11, 0x00, //     CHECKBOX Qid 1
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x00,                         //
      0x29, 0x02, 0x29, 0x02,             //   END, END
      0x1E, 0x82, 0x47, 0x02,             // DISABLE_IF FALSE
      0x07, 0x14, 0x10, 0x00, 0x11, 0x00, //   NUMERIC Qid 2 on B
      0x02, 0x00, 0x01, 0x00, 0x01, 0x00, //
      0x00, 0x11, 0x00, 0x00, 0xFF, 0xFF, //
      0x00, 0x00,                         //
      0x29, 0x02}},
    {"ChecksInsideAQuestion",
     "numeric varid = Data.A, prompt = 0x10, help = 0x11,\n"
     "  inconsistentif prompt = 0x40, pushthis > 5 endif;\n"
     "  nosubmitif prompt = 0x41, questionref(Data.A) == 0 endif;\n"
     "  warningif prompt = 0x42, timeout = 3, pushthis < 2 endif;\n"
     "endnumeric;",
     {0x07, 0x91, 0x10, 0x00, 0x11, 0x00, // NUMERIC, scope
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
      0x00, 0x10, 0x00, 0xFF, 0x00,       //
      0x11, 0x84, 0x40, 0x00,             //   INCONSISTENT_IF, Error
      0x58, 0x02, 0x42, 0x03, 0x05,       //     THIS, UINT8 5
      0x31, 0x02, 0x29, 0x02,             //     GREATER_THAN, END
      0x10, 0x84, 0x41, 0x00,             //   NO_SUBMIT_IF
      0x40, 0x04, 0x01, 0x00,             //     QUESTION_REF1 Qid 1
      0x42, 0x03, 0x00, 0x2F, 0x02,       //     UINT8 0, EQUAL
      0x29, 0x02,                         //
      0x63, 0x85, 0x42, 0x00, 0x03,       //   WARNING_IF, Warning, TimeOut
      0x58, 0x02, 0x42, 0x03, 0x02,       //
      0x33, 0x02, 0x29, 0x02,             //     LESS_THAN, END
      0x29, 0x02}},
    {"ArithmeticPrecedenceAndConstants",
     "suppressif (1 + 2 * 3) << 1 >= 0x1234 AND ~ZERO != ONES"
     " OR UNDEFINED == VERSION; endif;",
     {0x0A, 0x82,                                           // SUPPRESS_IF
      0x42, 0x03, 0x01, 0x42, 0x03, 0x02, 0x42, 0x03, 0x03, // 1 2 3
      0x3C, 0x02, 0x3A, 0x02,                               // MULTIPLY ADD
      0x42, 0x03, 0x01, 0x38, 0x02,                         // 1 SHIFT_LEFT
      0x43, 0x04, 0x34, 0x12, 0x32, 0x02,                   // UINT16 GREATER_EQUAL
      0x52, 0x02, 0x37, 0x02, 0x54, 0x02, 0x30, 0x02,       // ZERO ~ ONES !=
      0x15, 0x02,                                           // AND
      0x55, 0x02, 0x28, 0x02, 0x2F, 0x02,                   // UNDEFINED VERSION ==
      0x16, 0x02,                                           // OR
      0x29, 0x02}},
    {"BitwiseOperatorsAndWideConstants",
     "suppressif 7 - 2 / 1 % 3 > 0x10000 & 0x100000000 | 4 >> 1 <= ONE; endif;",
     {0x0A, 0x82,                                              //
      0x42, 0x03, 0x07, 0x42, 0x03, 0x02, 0x42, 0x03, 0x01,    // 7 2 1
      0x3D, 0x02, 0x42, 0x03, 0x03, 0x3E, 0x02,                // DIVIDE 3 MODULO
      0x3B, 0x02,                                              // SUBTRACT
      0x44, 0x06, 0x00, 0x00, 0x01, 0x00, 0x31, 0x02,          // UINT32 GREATER_THAN
      0x45, 0x0A, 0,    0,    0,    0,    1,    0,    0,    0, // UINT64
      0x35, 0x02,                                              // BITWISE_AND
      0x42, 0x03, 0x04, 0x42, 0x03, 0x01, 0x39, 0x02,          // 4 1 SHIFT_RIGHT
      0x53, 0x02, 0x34, 0x02,                                  // ONE LESS_EQUAL
      0x36, 0x02,                                              // BITWISE_OR
      0x29, 0x02}},
    {"StringFunctionsAndConditional",
     "suppressif cond(TRUE ? 1 : 2) =="
     " length(catenate(stringref(0x10), toupper(tolower(stringref(0x11)))));"
     " endif;",
     {0x0A, 0x82,                         //
      0x46, 0x02,                         // TRUE
      0x42, 0x03, 0x02, 0x42, 0x03, 0x01, // else value, then then value
      0x50, 0x02,                         // CONDITIONAL
      0x4E, 0x04, 0x10, 0x00,             // STRING_REF1
      0x4E, 0x04, 0x11, 0x00,             //
      0x20, 0x02, 0x21, 0x02,             // TO_LOWER TO_UPPER
      0x5E, 0x02, 0x56, 0x02,             // CATENATE LENGTH
      0x2F, 0x02,                         // EQUAL
      0x29, 0x02}},
    {"StoreAccessAndSearchFunctions",
     "grayoutif match(stringref(1), tostring(format = 2, get(Data.B)))"
     " AND toboolean(touint(set(NV[0], 5)))"
     " AND find(format = INSENSITIVE, stringref(1), stringref(2), 0) =="
     " token(stringref(1), stringref(2), mid(stringref(3), 0,"
     " span(flags = FIRST_NON_MATCHING, stringref(1), stringref(2), 1)));"
     " endif;",
     {0x19, 0x82,                               // GRAY_OUT_IF
      0x4E, 0x04, 0x01, 0x00,                   //
      0x2B, 0x07, 0x01, 0x00, 0x01, 0x00, 0x00, // GET store 1, offset 1
      0x49, 0x03, 0x02,                         // TO_STRING format 2
      0x2A, 0x02,                               // MATCH
      0x42, 0x03, 0x05,                         //
      0x2C, 0x07, 0x02, 0x00, 0x20, 0x00, 0x01, // SET name/value store
      0x48, 0x02, 0x4A, 0x02,                   // TO_UINT TO_BOOLEAN
      0x15, 0x02,                               // AND
      0x4E, 0x04, 0x01, 0x00, 0x4E, 0x04, 0x02, 0x00,
      0x42, 0x03, 0x00, 0x4C, 0x03, 0x01,             // FIND case-insensitive
      0x4E, 0x04, 0x01, 0x00, 0x4E, 0x04, 0x02, 0x00, //
      0x4E, 0x04, 0x03, 0x00, 0x42, 0x03, 0x00,       //
      0x4E, 0x04, 0x01, 0x00, 0x4E, 0x04, 0x02, 0x00,
      0x42, 0x03, 0x01, 0x59, 0x03, 0x01, // SPAN first non-matching
      0x4B, 0x02, 0x4D, 0x02,             // MID TOKEN
      0x2F, 0x02, 0x15, 0x02,             // EQUAL AND
      0x29, 0x02}},
};

// GoogleTest finds this overload through the namespace of the type. Without it, a failing case
// would print the raw bytes of the struct, pointers included.
void PrintTo(const ConstructCase &C, std::ostream *Os) {
  *Os << C.Name;
}

// Carries no state; it only ties the table rows to the test body as parameters.
class VfrcConstruct : public testing::TestWithParam<ConstructCase> {};

// Some rows pin down ordering as well as layout. Conditions may refer to a question declared
// further down: the nested case emits EQ_ID_VAL with question id 1 before the checkbox that owns
// that id. Automatic ids also step around explicit ones wherever those stand, so a checkbox gets 2
// when a later action claims 1.
TEST_P(VfrcConstruct, MatchesHandAssembledBytes) {
  // Expressions are expected in postfix order, operands before their operator. For (1 + 2 * 3) <<
  // 1 the bytes push 1, 2 and 3, then MULTIPLY, ADD, push 1 and SHIFT_LEFT, which works out as 7
  // << 1 = 14. The cond() function is the odd one: the condition comes first, then the else value,
  // then the then value.
  EXPECT_EQ(HexDump(BodyBytes(GetParam().Body)), HexDump(GetParam().Expected));
  // And the whole package walks cleanly: lengths and scopes balance.
  std::string Listing, Error;
  // The body is compiled again because BodyBytes returns only a slice, while the dumper needs the
  // package from its header on. The listing itself is not compared; only the result counts, and
  // the dumper's message is shown on failure.
  EXPECT_TRUE(ifrdump::DumpHii(CompileBody(GetParam().Body), &Listing, &Error)) << Error;
}

// The lambda names each instance after its row, so a failure shows the construct instead of an
// index, and one row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, VfrcConstruct, testing::ValuesIn(kConstructs),
                         [](const auto &Info) { return Info.param.Name; });

TEST(VfrcStrings, StringTokensResolveThroughTheIdHeader) {
  vfrc::VfrOptions Options;
  // A define without a value, such as the include guard, yields no string id and no error. Values
  // may be hexadecimal or decimal: 0x0012 and 7.
  Options.Strings = vfrc::ParseStringIds("#ifndef IDS\n#define IDS\n"
                                         "#define STR_TITLE 0x0012\n"
                                         "#define STR_HELP 7\n#endif\n",
                                         "ids.h");
  std::vector<uint8_t> Body =
      CompileBody("subtitle text = STRING_TOKEN(STR_TITLE);\n"
                  "text help = STRING_TOKEN(STR_HELP), text = STRING_TOKEN(STR_TITLE);",
                  Options);
  // The baseline needs no options, because kHead and kTail write their string ids as plain
  // numbers.
  std::vector<uint8_t> Empty = CompileBody("");
  // The same cut as in BodyBytes, repeated because that helper does not take options.
  std::vector<uint8_t> Added(Body.begin() + (long)(Empty.size() - kTailBytes),
                             Body.end() - kTailBytes);
  // STR_TITLE appears as 0x12, 0x00 in the subtitle and again as the prompt of the text, and
  // STR_HELP as 0x07, 0x00 in the help field.
  EXPECT_EQ(HexDump(Added), HexDump({0x02, 0x07, 0x12, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x12,
                                     0x00, 0x07, 0x00, 0x00, 0x00}));
  try {
    vfrc::ParseStringIds("\n#define STR_BAD 0x1zz\n", "ids.h");
    FAIL() << "a malformed id was accepted";
  } catch (const vfrc::VfrError &E) {
    EXPECT_STREQ(E.what(), "ids.h:2:17: string id '0x1zz' is not a 16-bit "
                           "number");
  }
}

// One row of the error table: a faulty body for form 1 and the place and text of the error it must
// raise.
struct ErrorCase {
  const char *Name;
  // A std::string where the construct table has a plain pointer, because one row's source is built
  // at run time by LongValueList.
  std::string Body;
  // Counted from 0, since it is added to BodyLine(): 0 is the first line of the body, and 1 is the
  // line of the endform after a one-line body.
  int Line; // within the body
  // Counted from 1, as in the message, and independent of kHead because a body starts at column 1.
  int Col;
  // The text after the position only; the test puts the file name, line and column in front.
  const char *Message;
};

// Builds a condition whose opcode is one byte too long. The value list takes 2 bytes of header, 2
// of question id, 2 of count and 2 for each value: 6 + 2 * 61 = 128, against the 127 that a
// seven-bit length can hold. Sixty values would give 126 and fit.
std::string LongValueList() {
  std::string S = "suppressif ideqvallist Data.A ==";
  for (int I = 0; I < 61; I++) {
    S += " " + std::to_string(I);
  }
  // The checkbox gives Data.A a question to refer to, so the length is the only thing wrong with
  // the source.
  return S + "; endif; checkbox varid = Data.A, prompt = 1, help = 2, "
             "endcheckbox;";
}

// Positions point at the narrowest wrong token. After "checkbox varid = " an unknown store is
// reported at column 18, where its name starts, and an unknown field at column 23, past "Data.".
// When something is absent, such as a prompt or the options of a oneof, there is no such token and
// the statement's own start, column 1, is used. An unterminated comment is reported where it
// opens, although it swallows the rest of the source.
const ErrorCase kErrors[] = {
    {"UnknownString", "subtitle text = STRING_TOKEN(STR_NOPE);", 0, 30,
     "unknown string 'STR_NOPE'"},
    {"UnknownField", "checkbox varid = Data.Z, prompt = 1, help = 2, endcheckbox;", 0, 23,
     "'DATA' has no field 'Z'"},
    {"UnknownStore", "checkbox varid = Nope.A, prompt = 1, help = 2, endcheckbox;", 0, 18,
     "unknown varstore 'Nope'"},
    {"CheckboxOnWideField", "checkbox varid = Data.B, prompt = 1, help = 2, endcheckbox;", 0, 18,
     "checkbox needs a 1-byte field; 'Data.B' is 2 bytes"},
    {"IndexPastArray", "checkbox varid = Data.L[4], prompt = 1, help = 2, endcheckbox;", 0, 25,
     "index 4 is past the 4 elements of 'L'"},
    {"OptionTooWide",
     "oneof varid = Data.A, prompt = 1, help = 2, option text = 3, value = "
     "256, flags = 0; endoneof;",
     0, 70, "option value does not fit the question's 1-byte value"},
    {"DefaultOutsideRange",
     "numeric varid = Data.A, prompt = 1, help = 2, minimum = 1, maximum = 10, "
     "default = 11, endnumeric;",
     0, 84, "default 0xb is outside 0x1..0xa"},
    {"StringLongerThanField",
     "string varid = Data.S, prompt = 1, help = 2, maxsize = 7, endstring;", 0, 56,
     "maxsize 7 does not fit the field of 6 characters"},
    {"NameValueWithoutSize", "numeric varid = NV[0], prompt = 1, help = 2, endnumeric;", 0, 1,
     "numeric on a name/value store needs a NUMERIC_SIZE_n flag"},
    {"MissingPrompt", "checkbox varid = Data.A, help = 2, endcheckbox;", 0, 1,
     "checkbox needs 'prompt'"},
    {"UnknownAttribute", "subtitle txt = 1;", 0, 10, "unknown attribute 'txt' for subtitle"},
    {"UnknownFlag",
     "checkbox varid = Data.A, prompt = 1, help = 2, flags = BOGUS, "
     "endcheckbox;",
     0, 56, "unknown flag 'BOGUS' for checkbox"},
    {"DuplicateQuestionId",
     "action questionid = 5, prompt = 1, help = 2, endaction; action "
     "questionid = 5, prompt = 1, help = 2, endaction;",
     0, 77, "question id 0x5 is already used"},
    {"OneOfWithoutOptions", "oneof varid = Data.A, prompt = 1, help = 2, endoneof;", 0, 1,
     "oneof has no options"},
    {"GotoMissingForm", "goto 9, prompt = 1, help = 2;", 0, 1,
     "goto names form 0x9 that does not exist"},
    {"UnresolvedQuestion", "suppressif ideqval Nobody == 1; endif;", 0, 20,
     "no question for 'Nobody'"},
    {"BadComparison", "suppressif ideqval Data.A = 1; endif;", 0, 27,
     "expected a comparison but found '='"},
    {"MissingEndif", "suppressif TRUE; subtitle text = 1;", 1, 3,
     "expected a statement or 'endif' inside suppressif but found 'endform'"},
    {"OpcodeTooLong", LongValueList(), 0, 12, "opcode is 128 bytes long; IFR allows 127"},
    {"MalformedNumber", "subtitle text = 0x;", 0, 17, "malformed number '0x'"},
    {"UnterminatedComment", "/* text", 0, 1, "unterminated comment"},
    {"MissingInclude", "#include \"nope.h\"", 0, 1, "cannot open include file 'nope.h'"},
};

// Prints the row's name in failure messages in place of its raw bytes.
void PrintTo(const ErrorCase &C, std::ostream *Os) {
  *Os << C.Name;
}

class VfrcError : public testing::TestWithParam<ErrorCase> {};

TEST_P(VfrcError, ReportsThePosition) {
  const ErrorCase &C = GetParam();
  // For UnknownField this gives "t.vfr:18:23: 'DATA' has no field 'Z'": BodyLine() is 18 and the
  // row's line is 0.
  std::string Expected = "t.vfr:" + std::to_string(BodyLine() + C.Line) + ":" +
                         std::to_string(C.Col) + ": " + C.Message;
  try {
    CompileBody(C.Body);
    // Reached only if nothing was thrown. FAIL records the failure and returns from the test; it
    // does not throw, so the catch below is not involved.
    FAIL() << "compiled without an error";
  } catch (const vfrc::VfrError &E) {
    // One operand is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(E.what(), Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VfrcError, testing::ValuesIn(kErrors),
                         [](const auto &Info) { return Info.param.Name; });

// Shares its suite name with the fixture above without a clash, because the parameterized cases
// are registered under the prefix Table/.
TEST(VfrcError, FormSetLevelErrors) {
  // These sources are compiled as they stand, without kHead, so the positions are absolute. In the
  // typedef case the second A is the 33rd character of the line, and it is the repeated field that
  // gets the blame, not the first one.
  const struct {
    const char *Source;
    const char *Message;
  } kCases[] = {
      {"", "t.vfr:1:1: no formset in the source"},
      {"formset title = 1, help = 2,\nendformset;", "t.vfr:1:1: formset needs 'guid'"},
      {"typedef struct { UINT8 A; UINT8 A; } X;", "t.vfr:1:33: duplicate field 'A'"},
      {"form formid = 1, title = 2; endform;",
       "t.vfr:1:1: expected 'formset' or 'typedef' but found 'form'"},
  };
  for (const auto &C : kCases) {
    try {
      vfrc::CompileVfr(C.Source, "t.vfr", {});
      // ADD_FAILURE lets the loop go on to the remaining sources, where FAIL would leave the test
      // at the first one.
      ADD_FAILURE() << "compiled: " << C.Source;
    } catch (const vfrc::VfrError &E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(VfrcPackageList, WrapsThePackageWithAnEndPackage) {
  EFI_GUID Guid;
  ASSERT_TRUE(tools::ParseGuidText("01020304-0506-0708-090a-0b0c0d0e0f10", &Guid));
  // The last group is one digit short, so the text must be refused instead of being padded.
  EXPECT_FALSE(tools::ParseGuidText("01020304-0506-0708-090a-0b0c0d0e0f1", &Guid));
  // Has the right length and digits but a plus sign where the first dash belongs.
  EXPECT_FALSE(tools::ParseGuidText("01020304+0506-0708-090a-0b0c0d0e0f10", &Guid));
  // Guid is used after both refused texts, so the expected bytes also require that it still holds
  // the value parsed first. The package is a minimal one: a 4-byte header that gives the length 6,
  // and two bytes of data.
  std::vector<uint8_t> List = vfrc::MakePackageList(Guid, {{0x06, 0, 0, 0x02, 0xAA, 0xBB}});
  // PackageLength covers the whole list, its own header and the end package included: 20 + 6 + 4 =
  // 30, or 0x1E.
  EXPECT_EQ(HexDump(List), HexDump({0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09,
                                    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, // PackageListGuid
                                    0x1E, 0x00, 0x00, 0x00,                   // PackageLength 30
                                    0x06, 0,    0,    0x02, 0xAA, 0xBB,       // the package
                                    0x04, 0x00, 0x00, 0xDF}));                // end package
}

// The command line writes its output whole or not at all.
TEST(VfrcCommandLine, WritesNothingOnError) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  // mkdir fails if the folder already exists, so the test never starts among old files.
  std::string Dir = testing::TempDir() + "vfrc-cli-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(Dir.c_str(), 0755), 0);
  std::string Good = Dir + "/good.vfr", Bad = Dir + "/bad.vfr", Out = Dir + "/out.hpk",
              Err = Dir + "/err.txt";
  // Each temporary stream closes its file at the end of the statement, before the tool is started.
  std::ofstream(Good) << kHead << kTail;
  // The goto parses well, and its target could still be declared further down, so the fault is
  // known only once the forms have been read.
  std::ofstream(Bad) << kHead << "goto 9, prompt = 1, help = 2;" << kTail;
  // Unlike the tests above, this one starts the built program through the shell, so the executable
  // must exist before the test runs.
  std::string Tool = ORN_BINARY_DIR "/tools/vfrc/vfrc";

  std::string Strings = Dir + "/strings.hpk";
  // The explicit length is needed because the text contains NUL bytes and would otherwise end
  // after the first byte. It forms a complete package: length 5, type 4 and one byte of data.
  std::ofstream(Strings, std::ios::binary) << std::string("\x05\0\0\x04\0", 5);
  std::string Run = Tool + " --package-list 01020304-0506-0708-090a-0b0c0d0e0f10" + " --package " +
                    Strings + " -o " + Out + " " + Good;
  ASSERT_EQ(std::system(Run.c_str()), 0);
  // Kept as the reference for the failing run further down.
  std::string Written = support::ReadFileText(Out);
  // List header, forms package, the extra package, end package.
  ASSERT_EQ(Written.size(), 20u + 186u + 5u + 4u);
  // Packages given with --package follow the forms package, so this one starts at 20 + 186 = 206
  // and is copied unchanged.
  EXPECT_EQ(Written.substr(20 + 186, 5), std::string("\x05\0\0\x04\0", 5));

  // Aims at the same output file as the good run, so there is earlier content that a failing run
  // could damage. The error text goes to a file to be read back.
  Run = Tool + " -o " + Out + " " + Bad + " 2>" + Err;
  EXPECT_NE(std::system(Run.c_str()), 0);
  std::ifstream ErrIn(Err);
  std::string Message;
  // Only the first line is taken, as the message with the position must come first.
  std::getline(ErrIn, Message);
  EXPECT_EQ(Message,
            Bad + ":" + std::to_string(BodyLine()) + ":1: goto names form 0x9 that does not exist");
  // Compares the full content, so a truncated or partly rewritten file would be noticed as well.
  EXPECT_EQ(support::ReadFileText(Out), Written) << "the earlier output was touched";
  // ls prints bare entry names, so a "tmp" in the folder's own path is not counted. The count may
  // overwrite the error file because its message has been read already.
  std::string List = "ls " + Dir + " | grep -c tmp > " + Err;
  // The status is not checked: grep prints 0 but exits with 1 when nothing matches, which is the
  // good case here.
  std::system(List.c_str());
  std::ifstream Count(Err);
  // If the count file is missing or empty, the value stays -1 and the check fails, where a start
  // value of 0 would let it pass.
  int Temps = -1;
  Count >> Temps;
  EXPECT_EQ(Temps, 0) << "a temporary file was left behind";
  std::system(("rm -rf " + Dir).c_str());
}

} // namespace
