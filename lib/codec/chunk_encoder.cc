// Huffman coding of one chunk: frequencies, code lengths, canonical codes,
// the nibble-packed length header, and the bit stream packed through one
// 64-bit accumulator.
#include "chunk_encoder.h"

#include <algorithm>

#include "byte_access.h"
#include "huffman_codes.h"
#include "huffman_lengths.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

struct ChunkCodes {
  uint32_t literal_lengths[kLiteralSymbols];
  uint32_t bucket_lengths[kBucketSymbols];
  uint16_t literal_codes[kLiteralSymbols];
  uint16_t bucket_codes[kBucketSymbols];
};

// Below this many slots a chunk is coded without tables over all 4096
// match indexes: their set-up would cost more than the chunk itself.
constexpr int kShortChunk = kRingSize;

// How often each bucket occurs among the chunk's match indexes. A bucket
// is a run of indexes, so each sum is a plain loop the compiler vectorises.
void SumBuckets(const SlotCounts& counts, uint32_t* bucket_freq) {
  for (int b = 0; b < kBucketSymbols; ++b) {
    const int end = b + 1 < kBucketSymbols ? IndexBucketBase[b + 1] : kRingSize;
    uint32_t sum = 0;
    for (int index = IndexBucketBase[b]; index < end; ++index) {
      sum += counts.index[index];
    }
    bucket_freq[b] = sum;
  }
}

// Below this many slots the buckets are counted by walking the slots,
// which costs less than summing all 4096 index counts; above it the walk's
// test of each slot for a match, which mispredicts, costs more.
constexpr int kFewSlots = 512;

// The same, where a chunk of few slots walks its slots instead.
void CountBuckets(const uint16_t* slots, int slot_count,
                  const SlotCounts& counts, uint32_t* bucket_freq) {
  if (slot_count >= kFewSlots) return SumBuckets(counts, bucket_freq);
  std::fill_n(bucket_freq, kBucketSymbols, 0);
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i] >= kFirstMatchSymbol) ++bucket_freq[IndexBucketOf[slots[++i]]];
  }
}

void BuildLengths(const SlotCounts& counts, const uint32_t* bucket_freq,
                  ChunkCodes& codes) {
  const uint32_t* literal_freq = counts.symbol;
  huffman::NorixMakeLengthTable(literal_freq, codes.literal_lengths,
                                kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixMakeLengthTable(bucket_freq, codes.bucket_lengths,
                                kBucketSymbols, kBucketMaxLength);
}

void BuildCodes(const uint16_t* slots, int slot_count, const SlotCounts& counts,
                ChunkCodes& codes) {
  uint32_t bucket_freq[kBucketSymbols];
  CountBuckets(slots, slot_count, counts, bucket_freq);
  BuildLengths(counts, bucket_freq, codes);
  huffman::NorixBuildCodeTable(codes.literal_lengths, codes.literal_codes,
                               kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixBuildCodeTable(codes.bucket_lengths, codes.bucket_codes,
                               kBucketSymbols, kBucketMaxLength);
}

void WriteHeader(const ChunkCodes& codes, uint8_t* payload) {
  PackCodeLengths(codes.literal_lengths, kLiteralSymbols, payload);
  PackCodeLengths(codes.bucket_lengths, kBucketSymbols, payload + kBucketHeaderOffset);
}

// A code and its length in one word: the bits in the low kCodeField bits,
// the length above them. A match index's code, its bucket's code followed
// by the extra bits, is the longest.
constexpr int kCodeField = 16;
static_assert(kLiteralMaxLength <= kCodeField);
static_assert(kBucketMaxLength + kMaxExtraBits <= kCodeField);

inline uint32_t BitCode(uint32_t bits, uint32_t length) {
  return bits | length << kCodeField;
}
constexpr uint32_t kCodeMask = (uint32_t{1} << kCodeField) - 1;

inline uint32_t LiteralCode(const ChunkCodes& codes, unsigned s) {
  return BitCode(codes.literal_codes[s], codes.literal_lengths[s]);
}

// A match index's bits: its bucket's code, then the extra bits.
inline uint32_t IndexCode(const ChunkCodes& codes, unsigned index) {
  const unsigned b = IndexBucketOf[index];
  const uint32_t length = codes.bucket_lengths[b];
  return BitCode(codes.bucket_codes[b] | (index - IndexBucketBase[b]) << length,
                 length + IndexBucketExtraBits[b]);
}

// The bit stream through one 64-bit accumulator, stored whole after every
// step and moved on by the bytes it completed, so no step tests for a
// flush; that test followed the code lengths and mispredicted often. At
// most 7 bits stay pending between steps. Each store writes up to 8 bytes
// ahead of the bits, into the payload buffer's reserve at the end. The
// bytes are those of a least-significant-bit-first stream, whatever the
// store width and however many codes a step appends.
class BitPacker {
 public:
  explicit BitPacker(uint8_t* out) : out_(out) {}

  // Appends a code word's bits (BitCode).
  void Append(uint32_t code) { Append(code & kCodeMask, code >> kCodeField); }
  void Append(uint64_t bits, unsigned length) {
    acc_ |= bits << pending_;
    pending_ += length;
  }

  // Ends a step: at most 57 bits may have been appended since the last.
  void Store() {
    StoreLE64(out_, acc_);
    out_ += pending_ >> 3;
    acc_ >>= pending_ & ~7u;
    pending_ &= 7;
  }

  // Stores the last, partial byte and returns the end of the stream.
  uint8_t* Finish() {
    if (pending_ > 0) *out_++ = static_cast<uint8_t>(acc_);
    return out_;
  }

 private:
  uint64_t acc_ = 0;
  unsigned pending_ = 0;
  uint8_t* out_;
};

// One step per slot, a match taking its index slot along: at most 31 bits
// (15 length + 8 bucket + 8 extra bits). Starts at an index slot when
// `at_index` says the slot before `slots` was a match.
template <class LiteralCodes, class IndexCodes>
void PackSlots(const uint16_t* slots, int slot_count,
               const LiteralCodes& literal_code, const IndexCodes& index_code,
               bool at_index, BitPacker& packer) {
  static_assert(kLiteralMaxLength + kBucketMaxLength + kMaxExtraBits <= 57);
  int i = 0;
  if (at_index && slot_count > 0) {
    packer.Append(index_code(slots[i++]));
    packer.Store();
  }
  while (i < slot_count) {
    const unsigned s = slots[i++];
    packer.Append(literal_code(s));
    if (s >= kFirstMatchSymbol) packer.Append(index_code(slots[i++]));
    packer.Store();
  }
}

// A long chunk's codes and their lengths, each a load at an entry that is
// a slot's value plus an offset that its kind alone decides: a symbol's at
// its value, an index's from kIndexBase on (the entries between stay
// unused). Apart, codes and lengths need no masks and shifts to take apart.
struct CodeTable {
  static constexpr uint32_t kIndexBase = kRingSize;
  static constexpr int kEntries = kIndexBase + kRingSize;
  uint16_t bits[kEntries];
  uint8_t lengths[kEntries];

  explicit CodeTable(const ChunkCodes& codes) {
    for (unsigned s = 0; s < kLiteralSymbols; ++s) Set(s, LiteralCode(codes, s));
    for (unsigned index = 0; index < kRingSize; ++index) {
      Set(kIndexBase + index, IndexCode(codes, index));
    }
  }
  void Set(unsigned entry, uint32_t code) {
    bits[entry] = static_cast<uint16_t>(code & kCodeMask);
    lengths[entry] = static_cast<uint8_t>(code >> kCodeField);
  }
  uint32_t Word(unsigned entry) const { return BitCode(bits[entry], lengths[entry]); }
  uint32_t Literal(unsigned s) const { return Word(s); }
  uint32_t Index(unsigned index) const { return Word(kIndexBase + index); }
  // The entry of slot value `v`, an index if `is_index` is 1, else a symbol.
  static unsigned Entry(unsigned v, unsigned is_index) {
    return v + is_index * kIndexBase;
  }
};

// Three slots per step, whatever their kinds: every code word, a symbol's
// (at most 15 bits) or an index's (8 bucket + 8 extra bits), fits 16 bits,
// so three fit the 57 bits a step may append. A slot is an index slot when
// the slot before it is a match symbol that is not itself an index; that
// rule runs through the slots with a few logic operations and no branch,
// where a test of each slot for a match mispredicts on data that mixes
// literals and matches. On literal runs the accumulator, which each step
// waits on, is moved once per three slots. Where matches are few
// (kFewMatches), a step first tests its slots for three symbols below the
// pair repeats, which then need no kind rule; that test nearly always holds
// there, and would mispredict where matches are common.
template <bool kFewMatches>
uint8_t* PackLongChunk(const uint16_t* slots, int slot_count,
                       const CodeTable& table, uint8_t* out) {
  static_assert(3 * kCodeField <= 57);
  BitPacker packer(out);
  unsigned at_index = 0;  // whether slots[i] is an index slot
  int i = 0;
  for (; i + 3 <= slot_count; i += 3) {
    unsigned e0 = slots[i], e1 = slots[i + 1], e2 = slots[i + 2];
    if (!kFewMatches || ((e0 | e1 | e2 | at_index << 8) >= 256)) {
      const unsigned index0 = at_index;
      const unsigned index1 = (e0 >= kFirstMatchSymbol) & ~index0;
      const unsigned index2 = (e1 >= kFirstMatchSymbol) & ~index1;
      at_index = (e2 >= kFirstMatchSymbol) & ~index2;
      e0 = CodeTable::Entry(e0, index0);
      e1 = CodeTable::Entry(e1, index1);
      e2 = CodeTable::Entry(e2, index2);
    }
    const unsigned l0 = table.lengths[e0], l01 = l0 + table.lengths[e1];
    packer.Append(table.bits[e0] | uint64_t{table.bits[e1]} << l0 |
                      uint64_t{table.bits[e2]} << l01,
                  l01 + table.lengths[e2]);
    packer.Store();
  }
  PackSlots(
      slots + i, slot_count - i, [&](unsigned s) { return table.Literal(s); },
      [&](unsigned index) { return table.Index(index); }, at_index != 0, packer);
  return packer.Finish();
}

// Whether fewer than one slot in 16 is a match symbol.
bool MatchesAreFew(const SlotCounts& counts, int slot_count) {
  uint32_t matches = 0;
  for (int s = kFirstMatchSymbol; s < kLiteralSymbols; ++s) matches += counts.symbol[s];
  return matches * 16 < static_cast<uint32_t>(slot_count);
}

// A long chunk looks its codes up in tables of its own and packs three
// slots per step; a short one, for which the tables would cost more than
// its slots, works them out as it goes, a slot per step.
uint8_t* PackBits(const uint16_t* slots, int slot_count,
                  const SlotCounts& counts, const ChunkCodes& codes,
                  uint8_t* out) {
  if (slot_count >= kShortChunk) {
    const CodeTable table(codes);
    return MatchesAreFew(counts, slot_count)
               ? PackLongChunk<true>(slots, slot_count, table, out)
               : PackLongChunk<false>(slots, slot_count, table, out);
  }
  BitPacker packer(out);
  PackSlots(
      slots, slot_count, [&](unsigned s) { return LiteralCode(codes, s); },
      [&](unsigned index) { return IndexCode(codes, index); }, false, packer);
  return packer.Finish();
}

}  // namespace

int WriteChunkPayload(const uint16_t* slots, int slot_count,
                      const SlotCounts& counts, uint8_t* payload) {
  ChunkCodes codes;
  BuildCodes(slots, slot_count, counts, codes);
  WriteHeader(codes, payload);
  const uint8_t* end = PackBits(slots, slot_count, counts, codes, payload + kHeaderSize);
  return static_cast<int>(end - payload);
}

int ChunkPayloadSize(const SlotCounts& counts) {
  ChunkCodes codes;
  uint32_t bucket_freq[kBucketSymbols];
  SumBuckets(counts, bucket_freq);
  BuildLengths(counts, bucket_freq, codes);
  uint64_t bits = 0;
  for (int s = 0; s < kLiteralSymbols; ++s) {
    bits += uint64_t{counts.symbol[s]} * codes.literal_lengths[s];
  }
  for (int index = 0; index < kRingSize; ++index) {
    const unsigned b = IndexBucketOf[index];
    bits += uint64_t{counts.index[index]} *
            (codes.bucket_lengths[b] + IndexBucketExtraBits[b]);
  }
  return kHeaderSize + static_cast<int>((bits + 7) / 8);
}

}  // namespace tavik::norix
