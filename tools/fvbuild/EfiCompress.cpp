// UEFI standard compression (the EFI 1.1 format): greedy LZ77 matching in
// an 8 KiB window, then per block canonical Huffman codes of at most 16
// bits for the characters (literals and match lengths), the positions and
// the code lengths themselves. Written for the update images of tests and
// boards; it favours a plain encoder over the best ratio.
#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "tools/fvbuild/FvBuild.h"

namespace fvbuild {
namespace {

// 256 literals plus the 254 match lengths 3 to 256, coded as 253 + length, so the highest symbol
// is 253 + 256 = 509.
constexpr unsigned kNc = 510;
// Symbols 0 to 2 describe zero lengths; 3 to 18 are the code lengths 1 to 16 plus 2.
constexpr unsigned kNt = 19;
constexpr unsigned kNp = 14; // positions below 8 KiB
constexpr unsigned kMaxLength = 16;
constexpr size_t kWindow = 8192;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
// Must fit the 16-bit symbol count that opens a block in PutBlock.
constexpr size_t kBlockSymbols = 0x4000;

struct TOKEN {
  uint16_t Char; // literal, or 253 + match length
  // Match distance minus 1, so 0 means the byte just before; unused for a literal.
  uint32_t Distance;
};

struct BIT_WRITER {
  std::vector<uint8_t> Bytes;
  unsigned Used = 0; // bits in the last byte

  // Appends the low Count bits of Value, highest first: Put(5, 3) on an empty writer gives the
  // byte 0xA0.
  void Put(uint32_t Value, unsigned Count) {
    for (unsigned I = Count; I-- > 0;) {
      if (Used == 0) {
        Bytes.push_back(0);
      }
      Bytes.back() |= (uint8_t)(((Value >> I) & 1) << (7 - Used));
      Used = (Used + 1) % 8;
    }
  }
};

/// Huffman code lengths of at most kMaxLength bits; all zero for fewer than two symbols.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> Freq) {
  std::vector<uint8_t> Lengths(Freq.size(), 0);
  size_t Used = std::count_if(Freq.begin(), Freq.end(), [](uint32_t F) { return F != 0; });
  // A single symbol would be a leaf at depth 0 and have no code; the block names that symbol in
  // its tables instead.
  if (Used < 2) {
    return Lengths;
  }
  for (;;) {
    struct NODE {
      uint64_t Weight;
      int Left, Right;
    };
    std::vector<NODE> Nodes;
    using ITEM = std::pair<uint64_t, int>;
    std::priority_queue<ITEM, std::vector<ITEM>, std::greater<ITEM>> Queue;
    for (size_t S = 0; S < Freq.size(); S++) {
      if (Freq[S] != 0) {
        Nodes.push_back({Freq[S], -1, (int)S});
        Queue.push({Freq[S], (int)Nodes.size() - 1});
      }
    }
    while (Queue.size() > 1) {
      ITEM A = Queue.top();
      Queue.pop();
      ITEM B = Queue.top();
      Queue.pop();
      Nodes.push_back({A.first + B.first, A.second, B.second});
      Queue.push({A.first + B.first, (int)Nodes.size() - 1});
    }
    std::fill(Lengths.begin(), Lengths.end(), 0);
    unsigned Deepest = 0;
    std::vector<std::pair<int, unsigned>> Stack = {{Queue.top().second, 0}};
    while (!Stack.empty()) {
      auto [Index, Depth] = Stack.back();
      Stack.pop_back();
      const NODE &N = Nodes[Index];
      if (N.Left < 0) {
        Lengths[N.Right] = (uint8_t)Depth;
        Deepest = std::max(Deepest, Depth);
      } else {
        Stack.push_back({N.Left, Depth + 1});
        Stack.push_back({N.Right, Depth + 1});
      }
    }
    if (Deepest <= kMaxLength) {
      return Lengths;
    }
    // Too deep: flatten the weights and build again. Rounding up keeps a used symbol from dropping
    // to 0 and losing its code, and repeated halving ends at equal weights, where even 510 symbols
    // need only 9 bits.
    for (uint32_t &F : Freq) {
      F = F == 0 ? 0 : (F + 1) / 2;
    }
  }
}

/// Canonical codes (by length, then symbol), as the decoder builds them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &Lengths) {
  std::vector<uint32_t> Codes(Lengths.size(), 0);
  uint32_t Code = 0;
  // Lengths {2, 1, 2} give symbol 1 the code 0, then symbols 0 and 2 the codes 10 and 11; the
  // shift after each length makes room for the next bit.
  for (unsigned Length = 1; Length <= kMaxLength; Length++) {
    for (size_t S = 0; S < Lengths.size(); S++) {
      if (Lengths[S] == Length) {
        Codes[S] = Code++;
      }
    }
    Code <<= 1;
  }
  return Codes;
}

/// The only symbol used (or 0) when the code has no bits.
unsigned OnlySymbol(const std::vector<uint32_t> &Freq) {
  for (size_t S = 0; S < Freq.size(); S++) {
    if (Freq[S] != 0) {
      return (unsigned)S;
    }
  }
  return 0;
}

void PutSymbol(BIT_WRITER &W, const std::vector<uint8_t> &Lengths,
               const std::vector<uint32_t> &Codes, unsigned Symbol) {
  if (Lengths[Symbol] != 0) {
    W.Put(Codes[Symbol], Lengths[Symbol]);
  }
}

// Writes a table of code lengths without its trailing zeros. Special is the number of entries
// after which a 2-bit count of skipped zero lengths follows, or -1 for a table that has no such
// field. A count of 0 and then a symbol stand for a code with no bits.
void PutPtLengths(BIT_WRITER &W, const std::vector<uint8_t> &Lengths,
                  const std::vector<uint32_t> &Freq, unsigned CountBits, int Special) {
  size_t Number = Lengths.size();
  while (Number > 0 && Lengths[Number - 1] == 0) {
    Number--;
  }
  if (Number == 0) {
    W.Put(0, CountBits);
    W.Put(OnlySymbol(Freq), CountBits);
    return;
  }
  W.Put((uint32_t)Number, CountBits);
  size_t Index = 0;
  while (Index < Number) {
    unsigned Length = Lengths[Index++];
    // From 7 on, each further step adds a 1 bit before the closing 0, so 7 is written as 1110 and
    // 9 as 111110.
    if (Length < 7) {
      W.Put(Length, 3);
    } else {
      W.Put(7, 3);
      for (unsigned I = 7; I < Length; I++) {
        W.Put(1, 1);
      }
      W.Put(0, 1);
    }
    if ((int)Index == Special) {
      unsigned Zeros = 0;
      while (Zeros < 3 && Index + Zeros < Number && Lengths[Index + Zeros] == 0) {
        Zeros++;
      }
      W.Put(Zeros, 2);
      Index += Zeros;
    }
  }
}

/// The character lengths as length-table symbols (with their extra bits).
struct T_SYMBOL {
  unsigned Symbol;
  uint32_t Extra;
  unsigned ExtraBits;
};

// Sets *Number to the count of lengths up to the last nonzero one. It is 0 when the character code
// has no bits, which PutBlock uses to choose the form of the table.
std::vector<T_SYMBOL> CLengthSymbols(const std::vector<uint8_t> &CLengths, size_t *Number) {
  size_t N = CLengths.size();
  while (N > 0 && CLengths[N - 1] == 0) {
    N--;
  }
  *Number = N;
  std::vector<T_SYMBOL> Out;
  size_t I = 0;
  while (I < N) {
    if (CLengths[I] != 0) {
      Out.push_back({CLengths[I] + 2u, 0, 0});
      I++;
      continue;
    }
    size_t Run = 0;
    while (I + Run < N && CLengths[I + Run] == 0) {
      Run++;
    }
    I += Run;
    if (Run <= 2) {
      for (size_t K = 0; K < Run; K++) {
        Out.push_back({0, 0, 0});
      }
    } else if (Run <= 18) {
      Out.push_back({1, (uint32_t)(Run - 3), 4});
    } else if (Run == 19) {
      // 19 lies above the 18 that symbol 1 reaches and below the 20 where symbol 2 starts, so it
      // is split into 1 + 18.
      Out.push_back({0, 0, 0});
      Out.push_back({1, 15, 4});
    } else {
      Out.push_back({2, (uint32_t)(Run - 20), 9});
    }
  }
  return Out;
}

// Gives the bit length of Distance: 0 gives 0, 5 gives 3, and 8191 gives 13, the last slot below
// kNp.
unsigned PositionSlot(uint32_t Distance) {
  unsigned Slot = 0;
  while (Distance != 0) {
    Slot++;
    Distance >>= 1;
  }
  return Slot;
}

// Takes the longest match it finds at each place, without looking ahead for a better one. Heads
// maps a hash of three bytes to earlier positions, oldest first, and the search tries the newest
// 32. Five equal bytes become one literal, then Char 257 (253 + 4) with Distance 0.
std::vector<TOKEN> Tokens(const std::vector<uint8_t> &Data) {
  std::vector<TOKEN> Out;
  std::vector<std::vector<size_t>> Heads(1 << 12);
  auto Hash = [&](size_t At) {
    return ((Data[At] << 4) ^ (Data[At + 1] << 2) ^ Data[At + 2]) & 0xFFF;
  };
  size_t At = 0;
  while (At < Data.size()) {
    unsigned Best = 0;
    size_t BestFrom = 0;
    if (At + kMinMatch <= Data.size()) {
      std::vector<size_t> &Chain = Heads[Hash(At)];
      for (size_t K = Chain.size(); K-- > 0 && Chain.size() - K <= 32;) {
        size_t From = Chain[K];
        if (At - From > kWindow) {
          break;
        }
        unsigned Length = 0;
        // From + Length may run past At: such a match repeats bytes it is itself producing, which
        // works because a decoder copies byte by byte.
        while (Length < kMaxMatch && At + Length < Data.size() &&
               Data[From + Length] == Data[At + Length]) {
          Length++;
        }
        if (Length > Best) {
          Best = Length;
          BestFrom = From;
        }
      }
    }
    unsigned Step = 1;
    if (Best >= kMinMatch) {
      Out.push_back({(uint16_t)(Best + 253), (uint32_t)(At - BestFrom - 1)});
      Step = Best;
    } else {
      Out.push_back({Data[At], 0});
    }
    // Positions inside a match are indexed too, so later data can match from the middle of it.
    for (unsigned K = 0; K < Step; K++, At++) {
      if (At + kMinMatch <= Data.size()) {
        Heads[Hash(At)].push_back(At);
      }
    }
  }
  return Out;
}

// Counts the symbols, builds the three codes, then writes everything in the order a decoder needs
// it: symbol count, length code, character lengths, position lengths, tokens. Counting and writing
// must pick the same symbols, or one would be written without a code.
void PutBlock(BIT_WRITER &W, const TOKEN *Block, size_t Count) {
  std::vector<uint32_t> CFreq(kNc, 0), PFreq(kNp, 0), TFreq(kNt, 0);
  for (size_t I = 0; I < Count; I++) {
    CFreq[Block[I].Char]++;
    if (Block[I].Char >= 256) {
      PFreq[PositionSlot(Block[I].Distance)]++;
    }
  }
  std::vector<uint8_t> CLengths = CodeLengths(CFreq);
  std::vector<uint8_t> PLengths = CodeLengths(PFreq);
  size_t CNumber = 0;
  std::vector<T_SYMBOL> TSymbols = CLengthSymbols(CLengths, &CNumber);
  for (const T_SYMBOL &T : TSymbols) {
    TFreq[T.Symbol]++;
  }
  std::vector<uint8_t> TLengths = CodeLengths(TFreq);
  std::vector<uint32_t> CCodes = CanonicalCodes(CLengths);
  std::vector<uint32_t> PCodes = CanonicalCodes(PLengths);
  std::vector<uint32_t> TCodes = CanonicalCodes(TLengths);

  W.Put((uint32_t)Count, 16);
  PutPtLengths(W, TLengths, TFreq, 5, 3);
  if (CNumber == 0) {
    W.Put(0, 9);
    W.Put(OnlySymbol(CFreq), 9);
  } else {
    W.Put((uint32_t)CNumber, 9);
    for (const T_SYMBOL &T : TSymbols) {
      PutSymbol(W, TLengths, TCodes, T.Symbol);
      W.Put(T.Extra, T.ExtraBits);
    }
  }
  PutPtLengths(W, PLengths, PFreq, 4, -1);
  for (size_t I = 0; I < Count; I++) {
    PutSymbol(W, CLengths, CCodes, Block[I].Char);
    if (Block[I].Char >= 256) {
      unsigned Slot = PositionSlot(Block[I].Distance);
      PutSymbol(W, PLengths, PCodes, Slot);
      // Slots 0 and 1 stand for one distance each. A higher slot implies the leading 1 bit: 5 is
      // slot 3, then 5 - 4 = 1 in 2 bits.
      if (Slot > 1) {
        W.Put(Block[I].Distance - (1u << (Slot - 1)), Slot - 1);
      }
    }
  }
}

void Put32(std::vector<uint8_t> &Out, uint32_t Value) {
  for (int I = 0; I < 4; I++) {
    Out.push_back((uint8_t)(Value >> (8 * I)));
  }
}

} // namespace

// Puts the compressed size and then the original size before the bits. Each block gets new codes
// but continues the same bit stream, so it can begin in the middle of a byte. Empty Data gives
// just the two sizes, both 0.
std::vector<uint8_t> EfiCompress(const std::vector<uint8_t> &Data) {
  std::vector<TOKEN> All = Tokens(Data);
  BIT_WRITER W;
  for (size_t At = 0; At < All.size(); At += kBlockSymbols) {
    PutBlock(W, All.data() + At, std::min(kBlockSymbols, All.size() - At));
  }
  std::vector<uint8_t> Out;
  Put32(Out, (uint32_t)W.Bytes.size());
  Put32(Out, (uint32_t)Data.size());
  Out.insert(Out.end(), W.Bytes.begin(), W.Bytes.end());
  return Out;
}

} // namespace fvbuild
