/** @file
  The form compiler: a VFR subset to an HII forms package.

  Everything a firmware engineer writes to describe a board's pages: form
  sets, forms, the three kinds of variable store with the C structures that
  give their layout, statements, questions, defaults, conditions and the IFR
  expression operators. Errors are thrown as VfrError with the position
  "file:line:col: message"; nothing is produced half-way.

  The language, briefly (attributes are "key = value" separated by commas):

    #include "ids.h"             type declarations and #defines only
    #define NAME tokens          object-like macros (GUIDs, form ids, ...)
    typedef struct { UINT8 A; UINT16 B[2]; CHAR16 S[8]; EFI_HII_DATE D; } T;
                                 packed layout for sizes and offsets
    formset guid = G, title = S, help = S, [classguid = G | G,]
            [class = N, subclass = N,]   (class GUID default: platform setup)
      varstore T, [varid = N,] [name = Name,] guid = G;
      efivarstore T, attribute = N, [varid = N,] [name = Name,] guid = G;
      namevaluevarstore Name, [varid = N,] name = S, name = S ..., guid = G;
      defaultstore Name, prompt = S, attribute = N;  (STANDARD and
                                 MANUFACTURING are known without one)
      suppressif | grayoutif | disableif EXPR; forms and stores endif;
      form formid = N, title = S;
        subtitle text = S [, flags = HORIZONTAL];
        text help = S, text = S [, text = S];
        goto N | formid = N [, question = N] [, formsetguid = G]
             [, devicepath = S], prompt = S, help = S [, flags = F];
        label N;   guidop guid = G [, data = {bytes}];   locked;   modal;
        suppressif | grayoutif | disableif EXPR; statements endif;
        checkbox | oneof | numeric | string | password | date | time |
        orderedlist | action  varid = Store.Field[.Field][[i]] | NV[i],
            prompt = S, help = S [, questionid = N] [, name = Q]
            [, flags = F | F] [, default = V [, defaultstore = Name]]...
            [, minimum/maximum/step] [, minsize/maxsize] [, maxcontainers]
            [, config = S] [, refreshguid = G],
          option text = S, value = N [, flags = DEFAULT | MANUFACTURING];
          default = V [, defaultstore = Name],
          default value = EXPR [, defaultstore = Name],
          read EXPR;   write EXPR;
          inconsistentif | nosubmitif | warningif prompt = S
              [, timeout = N], EXPR endif;
          refresh interval = N
        endcheckbox | endoneof | endnumeric | endstring | endpassword |
        enddate | endtime | endlist | endaction;
        resetbutton [defaultstore = Name,] prompt = S, help = S,
        endresetbutton;
      endform;
    endformset;

  S is STRING_TOKEN(NAME) or a number; G is {Data1, Data2, Data3, {8 bytes}}.
  EXPR: OR, AND, |, &, == != < <= > >=, << >>, + -, * / %, NOT, ~,
  parentheses, numbers, TRUE FALSE ONE ONES ZERO UNDEFINED VERSION pushthis
  dup, ideqval Q op N, ideqid Q op Q, ideqvallist Q == N N ..., questionref(Q),
  stringref(S), get(Store.Field), set(Store.Field, EXPR), cond(E ? E : E),
  match, match2, catenate, mid, token, find(format = F, ...),
  span(flags = F, ...), tolower, toupper, length, tostring([format = N,] E),
  touint, toboolean, questionref2, stringref2, security(G). Q is a
  question's name or its storage; references may come before the question.
  Operands are emitted in the order written, the operator after them, except
  that cond(C ? A : B) puts A last, as CONDITIONAL yields its last operand
  when C holds.
**/
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace vfrc {

/// A compile error; what() is "file:line:col: message".
class VfrError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct VfrOptions {
  /// STRING_TOKEN names to string ids (from the string compiler's header).
  std::map<std::string, uint16_t> Strings;
  /// Folders searched by #include after the including file's own folder.
  std::vector<std::string> IncludeDirs;
};

/// Reads the `#define STR_NAME 0x0001` lines of a generated string id header.
std::map<std::string, uint16_t> ParseStringIds(const std::string &Text,
                                               const std::string &FileName);

/// Compiles VFR source text to one forms package (its 4-byte header included).
/// Files, when given, receives every file read by #include (for depfiles).
std::vector<uint8_t> CompileVfr(const std::string &Source, const std::string &FileName,
                                const VfrOptions &Options,
                                std::vector<std::string> *Files = nullptr);

/// Wraps packages in a package list with the given GUID and an end package.
std::vector<uint8_t> MakePackageList(const EFI_GUID &Guid,
                                     const std::vector<std::vector<uint8_t>> &Packages);

} // namespace vfrc
