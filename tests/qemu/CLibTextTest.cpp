// The efi build's string, conversion and memory functions (platform/efi/clib/
// CLib.cpp, platform/efi/MemoryRoutines.cpp), here under the names
// OrnCLib_*, against the host's C library; and the C libraries' allocator on
// the hosted pool.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/UefiLib.h"
#include "tests/support/UefiFixture.h"

extern "C" {
// Runs the firmware build's C library routines and the host's on the same input and requires the
// same outcome, down to returned pointers, end positions and untouched neighbouring bytes. The
// prefixed names let both versions live in one program. The text, sorting and memory tests need no
// setup, while the allocator tests use a fixture that first connects the platform library to the
// simulated pool.
void *OrnCLib_memchr(const void *, int, size_t);
int OrnCLib_strcmp(const char *, const char *);
int OrnCLib_strncmp(const char *, const char *, size_t);
char *OrnCLib_strchr(const char *, int);
char *OrnCLib_strrchr(const char *, int);
char *OrnCLib_strstr(const char *, const char *);
char *OrnCLib_strncpy(char *, const char *, size_t);
char *OrnCLib_strcat(char *, const char *);
long OrnCLib_strtol(const char *, char **, int);
unsigned long OrnCLib_strtoul(const char *, char **, int);
void OrnCLib_qsort(void *, size_t, size_t, int (*)(const void *, const void *));
void *OrnCLib_memcpy(void *, const void *, size_t);
void *OrnCLib_memmove(void *, const void *, size_t);
void *OrnCLib_memset(void *, int, size_t);
void *OrnCLibMalloc(size_t);
void *OrnCLibCalloc(size_t, size_t);
void *OrnCLibRealloc(void *, size_t);
void OrnCLibFree(void *);
// Kept apart from the host's errno, so each side's error can be cleared and read on its own.
extern int OrnCLib_errno;
}
// These two have C++ linkage; inside the extern "C" block above they would name other symbols and
// fail to link.
size_t OrnCLibPoolInUse(void);
size_t OrnCLibPoolPeak(void);

namespace {

// The C standard fixes only the sign of a comparison result, so the magnitudes of the two
// libraries may differ.
int Sign(int V) {
  return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

TEST(CLibText, ComparesAndSearchesAsTheHostDoes) {
  // "\xff" must sort after "b", since strcmp compares bytes as unsigned char; signed comparison
  // would put it before "a". "abc" and "abd" differ only past the two characters strncmp is given.
  const char *const Texts[] = {"", "a", "ab", "abc", "abd", "b", "\xff", "abcabc"};
  for (const char *A : Texts) {
    for (const char *B : Texts) {
      EXPECT_EQ(Sign(OrnCLib_strcmp(A, B)), Sign(std::strcmp(A, B))) << A << "|" << B;
      EXPECT_EQ(Sign(OrnCLib_strncmp(A, B, 2)), Sign(std::strncmp(A, B, 2))) << A << "|" << B;
      // Both calls search the same string, so the pointers themselves must match. An empty needle
      // is found at the start of A.
      EXPECT_EQ(OrnCLib_strstr(A, B), std::strstr(A, B)) << A << "|" << B;
    }
    // Searching for 0 must find the terminator in strchr and strrchr, but not in memchr, whose
    // length stops just before it.
    for (int C : {int('a'), int('c'), 0, 0xff}) {
      EXPECT_EQ(OrnCLib_strchr(A, C), std::strchr(A, C)) << A << " " << C;
      EXPECT_EQ(OrnCLib_strrchr(A, C), std::strrchr(A, C)) << A << " " << C;
      EXPECT_EQ(OrnCLib_memchr(A, C, std::strlen(A)), std::memchr(A, C, std::strlen(A)));
    }
  }
  char Buffer[8];
  std::memset(Buffer, 'x', sizeof(Buffer));
  OrnCLib_strncpy(Buffer, "ab", 5);
  // The explicit length of 6 is needed because the literal contains zeros, which would otherwise
  // end the string after "ab".
  EXPECT_EQ(std::string(Buffer, 6), std::string("ab\0\0\0x", 6)); // padded, and no further
  OrnCLib_strcat(Buffer, "cd");
  EXPECT_STREQ(Buffer, "abcd");
}

TEST(CLibText, ConvertsNumbersWithTheirEndsAndOverflows) {
  // "0X" and "0xg" have no hex digit after the prefix, so only the 0 is read and the end is at
  // offset 1. "-" and "z" convert nothing and leave the end at the start. "017" is 15 in base 0,
  // 17 in base 10 and 23 in base 16.
  const char *const Numbers[] = {"0",
                                 "42",
                                 "  -17xyz",
                                 "+9",
                                 "0x1F",
                                 "0X",
                                 "017",
                                 "-",
                                 "z",
                                 "2147483647",
                                 "-2147483648",
                                 "99999999999999999999",
                                 "-99999999999999999999",
                                 "0xg"};
  for (int Base : {0, 10, 16}) {
    for (const char *Text : Numbers) {
      char *OurEnd = nullptr;
      char *HostEnd = nullptr;
      // A successful conversion does not clear errno, so an earlier ERANGE would look like an
      // overflow here.
      errno = 0;
      OrnCLib_errno = 0;
      long Ours = OrnCLib_strtol(Text, &OurEnd, Base);
      // The image's long is 32 bits: the host's conversion, clamped the same way.
      long long Host = std::strtoll(Text, &HostEnd, Base);
      bool Overflow = errno == ERANGE || Host > LONG_MAX || Host < LONG_MIN;
      if (sizeof(long) == 8 || !Overflow) {
        EXPECT_EQ((long long)Ours, Overflow ? (Host < 0 ? LONG_MIN : LONG_MAX) : Host)
            << Text << " base " << Base;
      }
      // The end must match after an overflow too, when all digits are still consumed. For "
      // -17xyz" it is offset 5 in each of the three bases.
      EXPECT_EQ(OurEnd - Text, HostEnd - Text) << Text << " base " << Base;
      EXPECT_EQ(OrnCLib_errno == ERANGE, Overflow && sizeof(long) == 8) << Text;
    }
  }
  char *End = nullptr;
  EXPECT_EQ(OrnCLib_strtoul("ff", &End, 16), 255ul);
  EXPECT_EQ(*End, '\0');
}

TEST(CLibText, SortsLikeTheHost) {
  // The two 3s test equal keys. qsort need not keep their order, but equal ints look alike, so the
  // vectors still compare equal.
  std::vector<int> Ours = {5, -1, 3, 3, 9, 0, -7, 2, 8, 1};
  std::vector<int> Host = Ours;
  auto Compare = [](const void *A, const void *B) {
    // Comparing instead of subtracting avoids signed overflow for values far apart.
    int X = *static_cast<const int *>(A), Y = *static_cast<const int *>(B);
    return X < Y ? -1 : (X > Y ? 1 : 0);
  };
  OrnCLib_qsort(Ours.data(), Ours.size(), sizeof(int), Compare);
  std::qsort(Host.data(), Host.size(), sizeof(int), Compare);
  EXPECT_EQ(Ours, Host);
  OrnCLib_qsort(nullptr, 0, sizeof(int), Compare); // nothing to sort is no fault
}

TEST(CLibText, MemoryRoutinesCopyMoveAndFillEverySizeAndOverlap) {
  std::vector<unsigned char> Source(96);
  for (size_t I = 0; I < Source.size(); I++) {
    // The 96 values are all different, so a byte copied from the wrong place shows up.
    Source[I] = (unsigned char)(I * 7 + 1);
  }
  for (size_t Size = 0; Size <= 40; Size++) {
    for (size_t From = 0; From < 12; From++) {
      for (size_t To = 0; To < 12; To++) {
        std::vector<unsigned char> Ours = Source, Host = Source;
        // When To lies above From inside the range, as with 40 bytes from 0 to 3, a plain forward
        // copy would overwrite bytes it has yet to read; the reverse holds for a backward one.
        // Comparing whole buffers also catches writes outside the range, which ends by offset 51
        // at most.
        OrnCLib_memmove(Ours.data() + To, Ours.data() + From, Size);
        std::memmove(Host.data() + To, Host.data() + From, Size);
        ASSERT_EQ(Ours, Host) << "memmove " << Size << " from " << From << " to " << To;
      }
      std::vector<unsigned char> Ours(Source.size(), 0), Host(Source.size(), 0);
      OrnCLib_memcpy(Ours.data() + From, Source.data(), Size);
      std::memcpy(Host.data() + From, Source.data(), Size);
      ASSERT_EQ(Ours, Host) << "memcpy " << Size << " at " << From;
      OrnCLib_memset(Ours.data() + From, 0xA5, Size);
      std::memset(Host.data() + From, 0xA5, Size);
      ASSERT_EQ(Ours, Host) << "memset " << Size << " at " << From;
    }
  }
}

class CLibAllocation : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // Must come before the first allocation, which draws on the pool this call connects.
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    PlatformLibDone();
    SimTest::TearDown();
  }
};

TEST_F(CLibAllocation, BlocksComeFromThePoolAndAreCountedOffAgain) {
  // Counts are taken relative to this value, so blocks still held from elsewhere do not matter.
  size_t Before = OrnCLibPoolInUse();
  char *A = static_cast<char *>(OrnCLibMalloc(100));
  ASSERT_NE(A, nullptr);
  std::memset(A, 'a', 100);
  char *B = static_cast<char *>(OrnCLibCalloc(10, 30));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(std::string(B, 300), std::string(300, '\0'));
  // 100 + 10 * 30: the counter holds the bytes asked for, without any overhead.
  EXPECT_EQ(OrnCLibPoolInUse(), Before + 400);
  A = static_cast<char *>(OrnCLibRealloc(A, 1000));
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(std::string(A, 100), std::string(100, 'a'));
  // The resized block counts as 1000 in place of 100, giving 1000 + 300. The peak may be higher,
  // as a resize can hold the old and new block at once.
  EXPECT_EQ(OrnCLibPoolInUse(), Before + 1300);
  EXPECT_GE(OrnCLibPoolPeak(), Before + 1300);
  EXPECT_EQ(OrnCLibCalloc(SIZE_MAX / 2, 4), nullptr); // the product overflows
  // This size fits in size_t, but adding more than 4 bytes to it would wrap to a small number, so
  // it must be refused.
  EXPECT_EQ(OrnCLibMalloc(SIZE_MAX - 4), nullptr);
  // B is gone after this call, so only A is freed below. The final count also shows that the two
  // refused requests added nothing.
  EXPECT_EQ(OrnCLibRealloc(B, 0), nullptr); // frees
  OrnCLibFree(A);
  OrnCLibFree(nullptr);
  EXPECT_EQ(OrnCLibPoolInUse(), Before);
}

} // namespace
