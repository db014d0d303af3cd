// The link check: a driver is loaded by firmware that has no C++ runtime and no
// C heap, so any undefined reference into them builds here (the hosted process
// supplies libstdc++) and fails on a real board. Every object of every driver
// library is scanned with nm for such references.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The verdict ClassifySymbol gives for one undefined reference. ForbiddenReferences drops Allowed
// and reports every other value, so a new value also needs its text in RuleName.
enum class SYMBOL_RULE {
  Allowed,
  ExceptionRuntime,
  StaticGuard,
  GlobalNewDelete,
  CHeap,
  Rtti,
  StdLibrary,
};

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a rule added without a text.
const char *RuleName(SYMBOL_RULE Rule) {
  switch (Rule) {
  case SYMBOL_RULE::Allowed:
    return "allowed";
  case SYMBOL_RULE::ExceptionRuntime:
    return "C++ exception runtime";
  case SYMBOL_RULE::StaticGuard:
    return "thread-safe static guard (-fno-threadsafe-statics lost)";
  case SYMBOL_RULE::GlobalNewDelete:
    return "global operator new/delete (use PoolNew/PoolDelete)";
  case SYMBOL_RULE::CHeap:
    return "C heap (use the pool helpers)";
  case SYMBOL_RULE::Rtti:
    return "RTTI";
  case SYMBOL_RULE::StdLibrary:
    return "C++ standard library";
  }
  // Reached only by a value outside the enumerators; it keeps a return on every path.
  return "?";
}

struct NAMED_SYMBOL {
  const char *Name;
  SYMBOL_RULE Rule;
};

// Whole names, compared after ClassifySymbol has cut any version tail, so entries carry no "@". An
// unmangled name that is neither here nor a personality routine counts as Allowed, so a further C
// heap function is only caught once it is added.
const NAMED_SYMBOL mNamedSymbols[] = {
    {"__cxa_throw", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_rethrow", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_allocate_exception", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_free_exception", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_begin_catch", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_end_catch", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_get_exception_ptr", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_current_exception_type", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_call_unexpected", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_call_terminate", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_bad_cast", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_bad_typeid", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_throw_bad_array_new_length", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_init_primary_exception", SYMBOL_RULE::ExceptionRuntime},
    {"_Unwind_Resume", SYMBOL_RULE::ExceptionRuntime},
    {"__cxa_guard_acquire", SYMBOL_RULE::StaticGuard},
    {"__cxa_guard_release", SYMBOL_RULE::StaticGuard},
    {"__cxa_guard_abort", SYMBOL_RULE::StaticGuard},
    {"malloc", SYMBOL_RULE::CHeap},
    {"calloc", SYMBOL_RULE::CHeap},
    {"realloc", SYMBOL_RULE::CHeap},
    {"reallocarray", SYMBOL_RULE::CHeap},
    {"free", SYMBOL_RULE::CHeap},
    {"aligned_alloc", SYMBOL_RULE::CHeap},
    {"posix_memalign", SYMBOL_RULE::CHeap},
    {"memalign", SYMBOL_RULE::CHeap},
    {"valloc", SYMBOL_RULE::CHeap},
    {"pvalloc", SYMBOL_RULE::CHeap},
    {"strdup", SYMBOL_RULE::CHeap},
    {"strndup", SYMBOL_RULE::CHeap},
    {"__dynamic_cast", SYMBOL_RULE::Rtti},
};

// Comparing at position 0 clips to the length of Text, so a Text shorter than Prefix gives false
// instead of throwing: "_Zn" does not start with "_Znw".
bool StartsWith(const std::string &Text, const char *Prefix) {
  return Text.compare(0, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

// Returns an empty string when the symbol has no plain form; callers use that as the sign of
// failure.
std::string Demangle(const std::string &Symbol) {
  int Status = 0;
  // With no output buffer passed in, __cxa_demangle allocates the result with malloc, and it must
  // be released with free on every path. Freeing null on the failure path is harmless.
  char *Plain = abi::__cxa_demangle(Symbol.c_str(), nullptr, nullptr, &Status);
  if (Status != 0 || Plain == nullptr) {
    free(Plain);
    return std::string();
  }
  // The copy has to be made before the buffer is freed.
  std::string Result(Plain);
  free(Plain);
  return Result;
}

// Plain ASCII ranges keep the answer independent of the locale and of whether char is signed.
bool IsIdentifierChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_';
}

/// True when "std::" appears as a namespace of its own (not "mystd::").
bool MentionsStd(const std::string &Demangled) {
  // One hit is not enough to decide, since it may be the tail of a longer name. In "f(mystd::A,
  // std::B)" the first hit follows 'y' and is passed over, the second follows a space and counts.
  for (size_t At = Demangled.find("std::"); At != std::string::npos;
       At = Demangled.find("std::", At + 1)) {
    // The test for 0 comes first because there is no character before the start to look at.
    if (At == 0 || !IsIdentifierChar(Demangled[At - 1])) {
      return true;
    }
  }
  return false;
}

/// _Znw/_Zna/_Zdl/_Zda are the global allocation operators; the placement forms
/// only return their pointer and are inline in <new>, which driver code may use.
bool IsGlobalNewDelete(const std::string &Symbol) {
  // Only the global operators have these prefixes. A class's own operator new is mangled as a
  // nested name, such as "_ZN7CWindownwEm", and does not match.
  if (StartsWith(Symbol, "_Znw") || StartsWith(Symbol, "_Zna")) {
    // One size_t code (m on LP64, j on 32-bit), then "Pv" for placement.
    return !(Symbol.size() == 7 && Symbol.compare(5, 2, "Pv") == 0);
  }
  if (StartsWith(Symbol, "_Zdl") || StartsWith(Symbol, "_Zda")) {
    // Placement delete takes two void pointers, the second written as the back reference "S_".
    // "_ZdlPvS_" leaves "PvS_" after the prefix and passes; "_ZdlPv" leaves "Pv" and "_ZdlPvm"
    // leaves "Pvm", so both are forbidden.
    return Symbol.compare(4, std::string::npos, "PvS_") != 0;
  }
  return false;
}

/**
  Which firmware rule an undefined reference breaks.

  @param Symbol  The mangled name as nm prints it (a "@VERSION" tail is ignored).
  @return SYMBOL_RULE::Allowed, or the rule the reference breaks.
**/
SYMBOL_RULE ClassifySymbol(std::string Symbol) {
  size_t Version = Symbol.find('@');
  if (Version != std::string::npos) {
    Symbol.resize(Version);
  }
  for (const NAMED_SYMBOL &Named : mNamedSymbols) {
    if (Symbol == Named.Name) {
      return Named.Rule;
    }
  }
  // Matched by prefix because the ending varies with the unwinding scheme, as in
  // "__gxx_personality_v0".
  if (StartsWith(Symbol, "__gxx_personality_") || StartsWith(Symbol, "__gcc_personality_")) {
    return SYMBOL_RULE::ExceptionRuntime;
  }
  // This must come before demangling. "_Znwm" demangles without any "std::" and would be allowed,
  // while the nothrow form mentions std::nothrow_t and would be reported under the wrong rule.
  if (IsGlobalNewDelete(Symbol)) {
    return SYMBOL_RULE::GlobalNewDelete;
  }
  // Type information objects and names, and the vtables of the type_info
  // classes that any emitted type information points at.
  if (StartsWith(Symbol, "_ZTI") || StartsWith(Symbol, "_ZTS") ||
      StartsWith(Symbol, "_ZTVN10__cxxabiv1")) {
    // Decided before demangling too: "_ZTI7CWindow" names nothing in std and would pass, and
    // "_ZTISt9exception" would be filed under the standard library. An ordinary vtable such as
    // "_ZTV7CWindow" goes on to the checks below.
    return SYMBOL_RULE::Rtti;
  }
  // What is left without "_Z" is a C name such as memcpy or gBS; the forbidden ones have already
  // returned.
  if (!StartsWith(Symbol, "_Z")) {
    return SYMBOL_RULE::Allowed;
  }
  // Demangling also catches the standard substitutions (Ss, Sa, So ...) and
  // std types inside the signature of a function of our own.
  std::string Demangled = Demangle(Symbol);
  if (!Demangled.empty()) {
    return MentionsStd(Demangled) ? SYMBOL_RULE::StdLibrary : SYMBOL_RULE::Allowed;
  }
  // Fallback for names the demangler rejects, where only the mangled prefix can tell. The test
  // case "_ZNSt not-a-mangled-name" takes this path.
  for (const char *Prefix : {"_ZSt", "_ZNSt", "_ZNKSt", "_ZNVSt", "_ZNKVSt", "_ZTVSt", "_ZTVNSt"}) {
    if (StartsWith(Symbol, Prefix)) {
      return SYMBOL_RULE::StdLibrary;
    }
  }
  return SYMBOL_RULE::Allowed;
}

// Symbol is kept as nm prints it, version tail included; ClassifySymbol cuts its own copy.
struct UNDEFINED_REFERENCE {
  std::string Object;
  std::string Symbol;
};

// Objects gets an entry for each member header, whether or not symbols follow it, so a caller can
// tell an archive with nothing undefined from one in which no member was seen.
struct ARCHIVE_SCAN {
  std::vector<std::string> Objects;
  std::vector<UNDEFINED_REFERENCE> Undefined;
  std::string Error; ///< Empty when nm ran and exited with 0.
};

// popen hands the command to a shell, where single quotes keep everything literal except another
// single quote. That one closes the string, adds an escaped quote and reopens it: a'b becomes
// 'a'\''b'.
std::string ShellQuote(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text) {
    if (C == '\'') {
      Quoted += "'\\''";
    } else {
      Quoted += C;
    }
  }
  return Quoted + "'";
}

/// Undefined symbols of every member of Library, from nm's POSIX format, where a
/// member starts with "archive[member]:" and each symbol line is "name type ...".
ARCHIVE_SCAN ScanUndefined(const std::string &Library) {
  ARCHIVE_SCAN Scan;
  std::string Command = std::string(ORN_NM) + " -P -u " + ShellQuote(Library);
  FILE *Pipe = popen(Command.c_str(), "r");
  // This covers a failure to start the shell. An nm that does not exist still yields a pipe, and
  // shows up as a nonzero status from pclose.
  if (Pipe == nullptr) {
    Scan.Error = "cannot run " + Command;
    return Scan;
  }
  // Symbols printed before any member header are credited to the file itself. Without a slash,
  // npos + 1 wraps to 0 and the whole name is kept.
  std::string Object = Library.substr(Library.find_last_of('/') + 1);
  std::string Line;
  // An int, so that EOF stays distinct from every byte value.
  int C;
  do {
    C = fgetc(Pipe);
    // EOF falls through like a newline, so a last line without a line break is still handled
    // before the loop ends.
    if (C != '\n' && C != EOF) {
      Line += static_cast<char>(C);
      continue;
    }
    // The size test keeps Line.size() - 2 from wrapping on an empty or one-character line.
    if (Line.size() > 2 && Line.compare(Line.size() - 2, 2, "]:") == 0) {
      size_t Open = Line.rfind('[');
      // For "libx.a[a.o]:" the size is 12 and Open is 6, so 12 - 6 - 3 = 3 characters from index 7
      // give "a.o". The 3 stands for the "[" and the closing "]:". Searching from the right skips
      // brackets in the archive's path.
      Object = Line.substr(Open + 1, Line.size() - Open - 3);
      Scan.Objects.push_back(Object);
    } else if (!Line.empty()) {
      // The name ends at the first space; a line without one is taken whole.
      Scan.Undefined.push_back({Object, Line.substr(0, Line.find(' '))});
    }
    Line.clear();
  } while (C != EOF);
  int Status = pclose(Pipe);
  // What was read before the failure stays in Scan, so callers have to look at Error before they
  // rely on the lists.
  if (Status != 0) {
    Scan.Error = Command + " exited with status " + std::to_string(Status);
  }
  return Scan;
}

/// One line per forbidden reference: library, object, symbol and broken rule.
std::vector<std::string> ForbiddenReferences(const std::string &Name, const ARCHIVE_SCAN &Scan) {
  // Lines keep nm's order and are not merged, so a symbol used by two objects is reported for
  // both.
  std::vector<std::string> Found;
  for (const UNDEFINED_REFERENCE &Reference : Scan.Undefined) {
    SYMBOL_RULE Rule = ClassifySymbol(Reference.Symbol);
    if (Rule == SYMBOL_RULE::Allowed) {
      continue;
    }
    std::string Plain = Demangle(Reference.Symbol);
    // A typical line reads "orn_gfx: a.o references malloc: C heap (use the pool helpers)"; the
    // parentheses with the plain name appear only when demangling worked. The fixture test checks
    // the wording up to "references ".
    Found.push_back(Name + ": " + Reference.Object + " references " + Reference.Symbol +
                    (Plain.empty() ? "" : " (" + Plain + ")") + ": " + RuleName(Rule));
  }
  return Found;
}

struct DRIVER_LIBRARY {
  std::string Name;
  std::string Path;
};

std::vector<DRIVER_LIBRARY> ReadLibraryList() {
  std::vector<DRIVER_LIBRARY> Libraries;
  // A list that cannot be opened ends the loop at once and gives an empty result, which the
  // library test refuses.
  std::ifstream List(ORN_LINKCHECK_LIST);
  std::string Line;
  while (std::getline(List, Line)) {
    // Each entry is a name, a tab and a path. Lines without a tab are skipped, and the split is at
    // the first tab, so any later one stays in the path.
    size_t Tab = Line.find('\t');
    if (Tab != std::string::npos) {
      Libraries.push_back({Line.substr(0, Tab), Line.substr(Tab + 1)});
    }
  }
  return Libraries;
}

struct SYMBOL_CASE {
  const char *Symbol;
  SYMBOL_RULE Rule;
};

TEST(LinkCheckSymbols, ClassifiesForbiddenAndAllowedReferences) {
  // Many cases are near misses of each other: "_Znwm" against "_ZnwmPv", "_ZdlPv" against
  // "_ZdlPvS_", and std against mystd. Keep both sides of such a pair when changing a rule.
  const SYMBOL_CASE Cases[] = {
      {"__cxa_throw", SYMBOL_RULE::ExceptionRuntime},
      {"__cxa_allocate_exception", SYMBOL_RULE::ExceptionRuntime},
      {"__cxa_begin_catch", SYMBOL_RULE::ExceptionRuntime},
      {"__gxx_personality_v0", SYMBOL_RULE::ExceptionRuntime},
      {"_Unwind_Resume", SYMBOL_RULE::ExceptionRuntime},
      {"__cxa_guard_acquire", SYMBOL_RULE::StaticGuard},
      {"_Znwm", SYMBOL_RULE::GlobalNewDelete},
      {"_Znam", SYMBOL_RULE::GlobalNewDelete},
      {"_Znwj", SYMBOL_RULE::GlobalNewDelete},
      {"_ZnwmRKSt9nothrow_t", SYMBOL_RULE::GlobalNewDelete},
      {"_ZnwmSt11align_val_t", SYMBOL_RULE::GlobalNewDelete},
      {"_ZnamSt11align_val_tRKSt9nothrow_t", SYMBOL_RULE::GlobalNewDelete},
      {"_ZdlPv", SYMBOL_RULE::GlobalNewDelete},
      {"_ZdlPvm", SYMBOL_RULE::GlobalNewDelete},
      {"_ZdaPv", SYMBOL_RULE::GlobalNewDelete},
      {"_ZdlPvmSt11align_val_t", SYMBOL_RULE::GlobalNewDelete},
      {"_ZdaPvRKSt9nothrow_t", SYMBOL_RULE::GlobalNewDelete},
      {"malloc", SYMBOL_RULE::CHeap},
      {"calloc", SYMBOL_RULE::CHeap},
      {"realloc", SYMBOL_RULE::CHeap},
      {"free", SYMBOL_RULE::CHeap},
      {"free@GLIBC_2.2.5", SYMBOL_RULE::CHeap},
      {"aligned_alloc", SYMBOL_RULE::CHeap},
      {"__dynamic_cast", SYMBOL_RULE::Rtti},
      {"_ZTISt9exception", SYMBOL_RULE::Rtti},
      {"_ZTSSt9exception", SYMBOL_RULE::Rtti},
      {"_ZTI7CWindow", SYMBOL_RULE::Rtti},
      {"_ZTVN10__cxxabiv117__class_type_infoE", SYMBOL_RULE::Rtti},
      {"_ZSt9terminatev", SYMBOL_RULE::StdLibrary},
      {"_ZSt4cout", SYMBOL_RULE::StdLibrary},
      {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC1EPKcRKS3_", SYMBOL_RULE::StdLibrary},
      {"_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv", SYMBOL_RULE::StdLibrary},
      {"_ZNSs4_Rep20_S_empty_rep_storageE", SYMBOL_RULE::StdLibrary},
      {"_ZNSolsEi", SYMBOL_RULE::StdLibrary},
      {"_ZNSt3__16vectorIiNS_9allocatorIiEEE9push_backEOi", SYMBOL_RULE::StdLibrary},
      {"_ZTVSt9exception", SYMBOL_RULE::StdLibrary},
      {"_Z6ReportRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", SYMBOL_RULE::StdLibrary},
      {"_ZNSt not-a-mangled-name", SYMBOL_RULE::StdLibrary},
      {"memcpy", SYMBOL_RULE::Allowed},
      {"memset", SYMBOL_RULE::Allowed},
      {"memmove", SYMBOL_RULE::Allowed},
      {"__asan_report_load8", SYMBOL_RULE::Allowed},
      {"__asan_init", SYMBOL_RULE::Allowed},
      {"__ubsan_handle_type_mismatch_v1_abort", SYMBOL_RULE::Allowed},
      {"gBS", SYMBOL_RULE::Allowed},
      {"freetype_helper", SYMBOL_RULE::Allowed},
      {"FT_Init_FreeType", SYMBOL_RULE::Allowed},
      {"png_create_read_struct", SYMBOL_RULE::Allowed},
      {"inflate", SYMBOL_RULE::Allowed},
      {"_Z15PlatformLibInitPvP17EFI_SYSTEM_TABLE_", SYMBOL_RULE::Allowed},
      {"_ZN5mystd3FooEv", SYMBOL_RULE::Allowed},
      {"_ZN7CWindownwEm", SYMBOL_RULE::Allowed},
      {"_ZTV7CWindow", SYMBOL_RULE::Allowed},
      {"_ZnwmPv", SYMBOL_RULE::Allowed},
      {"_ZnamPv", SYMBOL_RULE::Allowed},
      {"_ZdlPvS_", SYMBOL_RULE::Allowed},
  };
  for (const SYMBOL_CASE &Case : Cases) {
    EXPECT_EQ(ClassifySymbol(Case.Symbol), Case.Rule)
        << Case.Symbol << ": got " << RuleName(ClassifySymbol(Case.Symbol)) << ", want "
        << RuleName(Case.Rule);
  }
}

TEST(LinkCheck, DriverLibrariesReferenceNoRuntimeHeapOrStd) {
  std::vector<DRIVER_LIBRARY> Libraries = ReadLibraryList();
  // With an empty list the loop would check nothing and the test would pass.
  ASSERT_FALSE(Libraries.empty()) << "no driver library listed in " << ORN_LINKCHECK_LIST;
  std::vector<std::string> Forbidden;
  for (const DRIVER_LIBRARY &Library : Libraries) {
    ARCHIVE_SCAN Scan = ScanUndefined(Library.Path);
    // A failed scan is recorded without stopping the test, so the remaining libraries are still
    // checked.
    EXPECT_EQ(Scan.Error, "") << Library.Name;
    // An archive without members has no forbidden references either, so it has to fail here.
    EXPECT_FALSE(Scan.Objects.empty()) << Library.Name << ": no object found in " << Library.Path;
    // The returned vector lives until the loop ends, which allows its strings to be moved out.
    for (std::string &Line : ForbiddenReferences(Library.Name, Scan)) {
      Forbidden.push_back(std::move(Line));
    }
  }
  std::string Report;
  for (const std::string &Line : Forbidden) {
    Report += Line + "\n";
  }
  EXPECT_TRUE(Forbidden.empty()) << Forbidden.size() << " forbidden references:\n" << Report;
}

// Runs the same scan on a library that breaks the rules on purpose, because a scanner that finds
// nothing would let the driver library test pass.
TEST(LinkCheck, FindsEveryKindOfViolationInTheFixture) {
  ARCHIVE_SCAN Scan = ScanUndefined(ORN_LINKCHECK_FIXTURE);
  ASSERT_EQ(Scan.Error, "");
  ASSERT_EQ(Scan.Objects, std::vector<std::string>{"uses-heap-and-std.cpp.o"});
  // A set, since only the presence of each rule matters and not how many symbols break it.
  std::set<SYMBOL_RULE> Broken;
  for (const UNDEFINED_REFERENCE &Reference : Scan.Undefined) {
    EXPECT_EQ(Reference.Object, "uses-heap-and-std.cpp.o");
    Broken.insert(ClassifySymbol(Reference.Symbol));
  }
  // StaticGuard is not asked of the fixture; its classification is covered by the symbol cases
  // above.
  for (SYMBOL_RULE Rule : {SYMBOL_RULE::ExceptionRuntime, SYMBOL_RULE::GlobalNewDelete,
                           SYMBOL_RULE::CHeap, SYMBOL_RULE::Rtti, SYMBOL_RULE::StdLibrary}) {
    EXPECT_TRUE(Broken.count(Rule)) << "no reference found for: " << RuleName(Rule);
  }
  std::vector<std::string> Lines = ForbiddenReferences("orn_linkcheck_fixture", Scan);
  ASSERT_FALSE(Lines.empty());
  // rfind with start 0 can only match at the beginning, so this checks the prefix while leaving
  // the symbol open.
  EXPECT_EQ(Lines[0].rfind("orn_linkcheck_fixture: uses-heap-and-std.cpp.o references ", 0), 0u)
      << Lines[0];
}

} // namespace
