// Decoding of one chunk: the Huffman stage hands each slot to the ROLZ
// stage as soon as it is read, with the tables of chunk_code_tables.h.
#include "chunk_decoder.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "byte_access.h"
#include "decode_errors.h"
#include "huffman_codes.h"
#include "rolz_decode.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

// The primary and bucket tables hold packed entries, so that one load
// yields everything a step needs. A primary entry holds the code length in
// its low kShiftField bits and the symbol above them: the bit buffer's
// shift by the entry, which a 64-bit shift takes modulo 64, waits on the
// load alone. A bucket entry holds the bucket's first index in its low
// kIndexField bits, its code length in the next kLengthField bits and its
// extra-bit count above them. Both keep the all-ones value where no code
// starts.
constexpr int kShiftField = 6;
constexpr int kIndexField = 16;
constexpr int kLengthField = 4;
static_assert(kLiteralSymbols <= 1 << (16 - kShiftField));
static_assert(kRingSize <= 1 << kIndexField);
static_assert(kLiteralMaxLength < 1 << kLengthField);

constexpr unsigned Mask(int bits) { return (1u << bits) - 1; }

constexpr uint32_t kNoBucket = 0xFFFFFFFF;

constexpr uint16_t PrimaryEntry(int symbol, uint32_t length) {
  return static_cast<uint16_t>(length | symbol << kShiftField);
}
static_assert(PrimaryEntry(kLiteralSymbols - 1, kLiteralMaxLength) != huffman::kNoSymbol);

// Sets `entry` at every index of a table of 2^bits entries whose low bits
// are `code`, of `length` bits (1 to bits).
template <class Entry>
void FillCode(Entry* table, int bits, uint32_t code, uint32_t length, Entry entry) {
  for (uint32_t k = code; k < uint32_t{1} << bits; k += uint32_t{1} << length) {
    table[k] = entry;
  }
}

// Sets the canonical codes of the listed symbols (in increasing order, as
// ListHeaderCodes gives them, `lengths[i]` the length of `coded[i]`) as
// huffman::NorixBuildCodeTable would, and fills the 2^bits entries of
// `table` as FillCode would over a table of `none` entries for each code
// of up to `bits` bits (bits at most 15), `entry_of(s, length)` for each;
// returns whether a code is longer.
//
// The symbols are taken by length, and in symbol order within a length,
// where the canonical codes come one after another. Where the lengths
// leave room for every code (they make a prefix code), no two codes
// coincide and the order of filling is free: the table then grows from
// one entry, doubling as each length begins, and each code is one store,
// so that a chunk of few short codes does not pay for 2^bits scattered
// stores. Over-full lengths, which only a damaged header has, take the
// plain fill in symbol order, where the higher symbol wins.
template <class Entry, class EntryOf>
bool BuildCodeTable(Entry* table, int bits, Entry none, const uint8_t* lengths,
                    const uint16_t* coded, int coded_count, uint16_t* codes,
                    EntryOf entry_of) {
  constexpr int kMax = kLiteralMaxLength;
  // The lengths that occur, and the room their codes take (in units of
  // 2^-kMax): two chains through registers, where counts kept in an array
  // would make each code wait on the last one of its length.
  uint32_t present = 0;
  uint32_t room = 0;
  for (int i = 0; i < coded_count; ++i) {
    present |= uint32_t{1} << lengths[i];
    room += (uint32_t{1} << kMax) >> lengths[i];
  }
  const bool prefix_code = room <= uint32_t{1} << kMax;
  if (prefix_code) table[0] = none;
  // First code of each length, most significant bit first; an over-full set
  // pushes it past its length, and only the low bits are kept. A length's
  // symbols are found by a pass over the list, eight lengths a word.
  constexpr uint64_t kOnes = 0x0101010101010101;
  uint32_t code = 0;
  for (int length = 1; length <= kMax; ++length) {
    const size_t half = size_t{1} << (length - 1);
    const bool fill = prefix_code && length <= bits;
    if (fill) std::copy(table, table + half, table + half);
    for (int first = 0; present >> length & 1 && first < coded_count; first += 8) {
      // A lane differs from `length` by 0 to 15; adding 127 sets its top
      // bit unless it is 0.
      const uint64_t other = LoadLE64(lengths + first) ^ (length * kOnes);
      for (uint64_t lanes = ~(other + 127 * kOnes) & (0x80 * kOnes); lanes != 0;
           lanes &= lanes - 1, ++code) {
        const int sym = coded[first + std::countr_zero(lanes) / 8];
        const uint16_t reversed = huffman::ReverseCode(code, length);
        codes[sym] = reversed;
        if (fill) table[reversed] = entry_of(sym, length);
      }
    }
    code <<= 1;
  }
  if (!prefix_code) {
    std::fill(table, table + (size_t{1} << bits), none);
    for (int k = 0; k < coded_count; ++k) {
      const int sym = coded[k];
      const uint32_t length = lengths[k];
      if (length <= static_cast<uint32_t>(bits)) {
        FillCode(table, bits, codes[sym], length, entry_of(sym, length));
      }
    }
  }
  return (present >> (bits + 1)) != 0;
}

// The full table is read only at indexes whose low kPrimaryBits bits miss
// in the primary table, where no code of up to kPrimaryBits bits starts,
// so only those entries are set, and only the longer codes can fill them.
// Each then holds what a whole lookup table would, as a primary entry.
// Without longer codes every such read would find no symbol, and the table
// is not built at all: a small input's chunks have short codes.
void BuildFullTable(ChunkCodeTables& t, const uint16_t* coded,
                    const uint8_t* lengths, int coded_count) {
  constexpr uint32_t kSize = uint32_t{1} << kFullBits;
  for (uint32_t low = 0; low < (1u << kPrimaryBits); ++low) {
    if (t.primary[low] != huffman::kNoSymbol) continue;
    for (uint32_t k = low; k < kSize; k += 1u << kPrimaryBits) {
      t.full[k] = huffman::kNoSymbol;
    }
  }
  // Ascending symbol order: where damaged lengths make codes coincide, the
  // higher symbol wins, as in a whole lookup table.
  for (int i = 0; i < coded_count; ++i) {
    const int s = coded[i];
    const uint32_t length = lengths[i];
    if (length <= kPrimaryBits) continue;
    FillCode(t.full, kFullBits, t.literal_codes[s], length, PrimaryEntry(s, length));
  }
}

// Writes to `coded`, in increasing order, the symbols among the first
// `symbol_count` (even) of a code-length header whose length is 1 to
// `max_length`, and to `lengths` their lengths followed by eight zero
// bytes (it must hold symbol_count + 8), and returns their number. Read
// straight from the header's nibbles, eight bytes at a time, so that a
// header of few codes costs little more than its 33 words. In a byte lane
// holding a length x (0 to 15), x + 127 has its top bit set when x >= 1,
// and x + 127 - max_length when x > max_length.
int ListHeaderCodes(const uint8_t* header, int symbol_count, int max_length,
                    uint16_t* coded, uint8_t* lengths) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t at_least_one = 127 * kOnes;
  const uint64_t above_max = static_cast<uint64_t>(127 - max_length) * kOnes;
  const auto coded_lanes = [&](uint64_t lanes) {
    return (lanes + at_least_one) & ~(lanes + above_max) & (0x80 * kOnes);
  };
  const int bytes = symbol_count / 2;
  int n = 0;
  for (int first = 0; first < bytes; first += 8) {
    uint64_t word = 0;
    if (first + 8 <= bytes) {
      word = LoadLE64(header + first);
    } else {
      for (int k = 0; first + k < bytes; ++k) word |= uint64_t{header[first + k]} << 8 * k;
    }
    // The lengths in symbol order: the symbol 2 (first + k), the high
    // nibble of byte first + k, at bit 8k, and the symbol after at 8k + 4.
    const uint64_t even = (word >> 4) & (0x0F * kOnes);
    const uint64_t odd = word & (0x0F * kOnes);
    const uint64_t in_order = even | odd << 4;
    // The symbol at bit 4j of `in_order` is 2 first + j.
    uint64_t bits = coded_lanes(even) >> 7 | coded_lanes(odd) >> 3;
    for (; bits != 0; bits &= bits - 1) {
      const int b = std::countr_zero(bits);
      lengths[n] = static_cast<uint8_t>((in_order >> b) & 15);
      coded[n++] = static_cast<uint16_t>(2 * first + (b >> 2));
    }
  }
  StoreLE64(lengths + n, 0);
  return n;
}

// Every step below runs over the symbols that have a code, not over the
// whole alphabets: a chunk of a small input uses few of them. The tables
// are filled in ascending symbol order, so that where damaged lengths make
// codes coincide the higher symbol wins, as in a whole lookup table
// (huffman::NorixBuildLookupTable).
// Inlined into both decoders: with two callers the compiler would make it a
// call, and DecodeChunk's loop around it would lose the registers it has.
NORIX_ALWAYS_INLINE void BuildTables(const uint8_t* header, ChunkCodeTables& t) {
  uint16_t literals[kLiteralSymbols];
  uint8_t literal_lengths[kLiteralSymbols + 8];
  const int literal_count = ListHeaderCodes(header, kLiteralSymbols, kLiteralMaxLength,
                                            literals, literal_lengths);
  t.long_codes = BuildCodeTable(t.primary, kPrimaryBits, huffman::kNoSymbol,
                                literal_lengths, literals, literal_count,
                                t.literal_codes, PrimaryEntry);
  if (t.long_codes) BuildFullTable(t, literals, literal_lengths, literal_count);

  uint16_t buckets[kBucketSymbols];
  uint8_t bucket_lengths[kBucketSymbols + 8];
  const int bucket_count =
      ListHeaderCodes(header + kBucketHeaderOffset, kBucketSymbols, kBucketMaxLength,
                      buckets, bucket_lengths);
  BuildCodeTable(t.bucket, kBucketBits, kNoBucket, bucket_lengths, buckets,
                 bucket_count, t.bucket_codes, [](int k, uint32_t length) {
                   return IndexBucketBase[k] | length << kIndexField |
                          uint32_t{IndexBucketExtraBits[k]}
                              << (kIndexField + kLengthField);
                 });
}

// The chunk's slots as the bit stream yields them. A literal/length code is
// read when a symbol's slot is asked for; after a match-length symbol its
// index is read at once and handed out as the following slot, whatever the
// reader asks next, so that the slots are those of the stream even where a
// raw byte at a block's start takes a length symbol's place.
//
// Bit 0 of `buffer_` is the next bit of the stream. One refill per
// literal/length symbol suffices: a step takes at most 15 + 8 + 8 bits.
// Each refill moves the read position by 4, so slot_count refills stay
// inside a buffer of DecoderPayloadCapacity bytes whatever payload_size
// says.
class HuffmanSlots {
 public:
  HuffmanSlots(const ChunkCodeTables& tables, const uint8_t* bits, int slot_count)
      : t_(tables), in_(bits), count_(slot_count) {}

  bool More() const { return next_ < count_; }

  // The next slot, symbol or index.
  unsigned Next() {
    if (index_pending_) {
      ++next_;
      index_pending_ = false;
      return index_;
    }
    const unsigned s = NextSymbol();
    if (s >= kFirstMatchSymbol) {
      index_ = ReadIndex();
      index_pending_ = true;
    }
    return s;
  }

  // Whether Next() hands out a match's index next.
  bool IndexPending() const { return index_pending_; }

  // The next slot read as a literal/length code, where no index is
  // pending.
  unsigned NextSymbol() {
    ++next_;
    if (bits_ < 32) {
      buffer_ |= static_cast<uint64_t>(LoadLE32(in_)) << bits_;
      in_ += 4;
      bits_ += 32;
    }
    unsigned entry = t_.primary[buffer_ & Mask(kPrimaryBits)];
    if (entry == huffman::kNoSymbol) [[unlikely]] entry = LongCodeEntry();
    // bits_ stays below 64, so it may be counted modulo 64, which leaves
    // the symbol's bits of the entry out.
    buffer_ >>= entry & Mask(kShiftField);
    bits_ = (bits_ - entry) & Mask(kShiftField);
    return entry >> kShiftField;
  }

  // The next slot read as the index of the match whose symbol came last
  // from NextSymbol(): the refill before that symbol left bits enough.
  unsigned NextIndex() {
    ++next_;
    return ReadIndex();
  }

 private:
  // The entry of a code longer than the primary table's index, from the
  // full table.
  unsigned LongCodeEntry() const {
    const unsigned entry =
        t_.long_codes ? t_.full[buffer_ & Mask(kFullBits)] : huffman::kNoSymbol;
    if (entry == huffman::kNoSymbol) [[unlikely]] {
      FailDecode(DecodeErrorCode::kBadLiteralCode);
    }
    return entry;
  }

  unsigned ReadIndex() {
    const uint32_t b = t_.bucket[buffer_ & Mask(kBucketBits)];
    if (b == kNoBucket) [[unlikely]] FailDecode(DecodeErrorCode::kBadBucketCode);
    const unsigned code_length = (b >> kIndexField) & Mask(kLengthField);
    const unsigned extra = b >> (kIndexField + kLengthField);
    buffer_ >>= code_length;
    const unsigned offset = static_cast<unsigned>(buffer_) & Mask(static_cast<int>(extra));
    buffer_ >>= extra;
    bits_ -= code_length + extra;
    return (b & Mask(kIndexField)) + offset;
  }

  const ChunkCodeTables& t_;
  const uint8_t* in_;
  uint64_t buffer_ = 0;
  unsigned bits_ = 0;
  int count_;
  int next_ = 0;
  unsigned index_ = 0;
  bool index_pending_ = false;
};

}  // namespace

bool DecodeChunk(DecoderTables& tables, ChunkCodeTables& t,
                 const uint8_t* payload, int slot_count, uint8_t* block,
                 int& position, int end_position) {
  BuildTables(payload, t);
  HuffmanSlots slots(t, payload + kHeaderSize, slot_count);
  if (RolzDecodeSlots(tables, slots, block, position, end_position) &&
      position == end_position) {
    return true;
  }
  // A bad code anywhere in the chunk is the error to report, even past the
  // point where the bytes went wrong.
  while (slots.More()) slots.Next();
  return false;
}

void DecodeChunkSlots(ChunkCodeTables& t, const uint8_t* payload,
                      int slot_count, SlotPieces& pieces) {
  BuildTables(payload, t);
  HuffmanSlots slots(t, payload + kHeaderSize, slot_count);
  for (;;) {
    uint16_t* piece = pieces.BeginPiece();
    int count = 0;
    while (count < kSlotPieceSize && slots.More()) {
      piece[count++] = static_cast<uint16_t>(slots.Next());
    }
    if (slots.More()) {
      pieces.EndPiece(count, false, nullptr);
      continue;
    }
    // Decoded ahead, as DecodeChunk decodes it only when asked: an error
    // there is the ROLZ stage's to report, should it read the slot.
    std::exception_ptr past_end_error;
    try {
      piece[count] = static_cast<uint16_t>(slots.Next());
    } catch (...) {
      past_end_error = std::current_exception();
    }
    pieces.EndPiece(count, true, past_end_error);
    return;
  }
}

}  // namespace tavik::norix
