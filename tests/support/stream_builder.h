// Streams with blocks and chunks where a test wants them: Encode fills
// every block to 16 MiB and ends a chunk only at its slot limit, so small
// fixtures of many blocks or chunks are coded here with the library's own
// stages instead, and chunks whose slots a test chooses are packed by hand.
#ifndef NORIX_TESTS_STREAM_BUILDER_H
#define NORIX_TESTS_STREAM_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "chunk_encoder.h"
#include "corpus.h"
#include "huffman_codes.h"
#include "rolz_encode.h"
#include "stream_format.h"

namespace tavik::norix::testing {

inline void AppendCount(std::vector<uint8_t>& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(v >> shift));
}

// Appends a chunk: flag 1, its three counts and its payload.
inline void AppendChunk(std::vector<uint8_t>& s, uint32_t end_position, uint32_t slot_count,
                        std::span<const uint8_t> payload) {
  s.push_back(kChunkFlag);
  AppendCount(s, end_position);
  AppendCount(s, slot_count);
  AppendCount(s, static_cast<uint32_t>(payload.size()));
  s.insert(s.end(), payload.begin(), payload.end());
}

// The encoder inserts no position of a block's last kTailLength bytes into
// the rings, as no later symbol of the block could refer to it. Inserts
// those of a chunk that ends early, as the decoder does for every symbol.
inline void InsertTailPositions(EncoderTables& tables, const uint8_t* block,
                                const uint16_t* slots, int count, int start, int end) {
  // A block's first two bytes travel raw, without an insertion.
  int position = std::max(start, 2);
  for (int j = position - start; j < count; ++j) {
    if (position >= end - kTailLength) {
      InsertPosition(tables.match[block[position - 1]], static_cast<uint32_t>(position),
                     RolzHash(block + position));
    }
    const unsigned s = slots[j];
    position += s < kPairFirstSymbol ? 1 : s < kFirstMatchSymbol ? 2 : static_cast<int>(s) - kMatchSymbolBias;
    if (s >= kFirstMatchSymbol) ++j;
  }
}

// One block of a stream built by ShapedStream: `size` bytes (0 for a block
// of no chunk), cut into chunks of `chunk_size` bytes (the last may be
// shorter).
struct BlockShape {
  int size;
  int chunk_size;
};

// The bytes of `data`, one block after another, coded at `level` in the
// blocks that `shapes` describe, as a decoder must read them. The sizes add
// up to at most data.size(); each is at most 16 MiB.
inline std::vector<uint8_t> ShapedStream(std::span<const uint8_t> data,
                                         std::span<const BlockShape> shapes, int level) {
  auto tables = FreshEncoderTables();
  std::vector<uint16_t> slots(kSymbolCapacity);
  std::vector<uint8_t> payload(kEncoderPayloadCapacity);
  std::vector<uint8_t> stream;
  const uint8_t* block = data.data();
  for (const BlockShape& shape : shapes) {
    const int length = shape.size;
    ResetMatchTables(*tables);
    int position = 0;
    while (position < length) {
      // The encoder reads nothing past the end it is given.
      const int start = position;
      const int end = std::min(position + shape.chunk_size, length);
      SlotCounts counts;
      const int count = RolzEncode(*tables, block, slots.data(), end, position, level, counts);
      if (end < length) InsertTailPositions(*tables, block, slots.data(), count, start, end);
      const int size = WriteChunkPayload(slots.data(), count, counts, payload.data());
      AppendChunk(stream, static_cast<uint32_t>(position), static_cast<uint32_t>(count),
                  {payload.data(), static_cast<size_t>(size)});
    }
    stream.push_back(kBlockEndFlag);
    block += length;
  }
  return stream;
}

// `data` coded at `level` in blocks of `block_size` bytes, each cut into
// chunks of `chunk_size` bytes (the last of a block may be shorter), as a
// decoder must read it. `block_size` is at most 16 MiB.
inline std::vector<uint8_t> ChunkedStream(std::span<const uint8_t> data, int block_size,
                                          int chunk_size, int level) {
  std::vector<BlockShape> shapes;
  for (size_t start = 0; start < data.size(); start += block_size) {
    shapes.push_back({static_cast<int>(std::min<size_t>(block_size, data.size() - start)),
                      chunk_size});
  }
  return ShapedStream(data, shapes, level);
}

// A payload packed by hand: a code-length header, then codes written with
// the canonical codes that Decode derives from it.
class PayloadWriter {
 public:
  PayloadWriter() : payload_(kHeaderSize, 0) {}

  // Must all come before the first Put.
  void SetLiteralLength(int symbol, uint32_t length) {
    SetNibble(symbol / 2, symbol % 2, length);
    literal_lengths_[symbol] = length;
  }
  void SetBucketLength(int bucket, uint32_t length) {
    SetNibble(kLiteralSymbols / 2 + bucket / 2, bucket % 2, length);
    bucket_lengths_[bucket] = length;
  }

  void PutLiteral(int symbol) {
    Codes();
    PutBits(literal_codes_[symbol], static_cast<int>(literal_lengths_[symbol]));
  }
  // A match index in bucket `bucket`, `extra` being its offset there.
  void PutIndex(int bucket, uint32_t extra) {
    Codes();
    PutBits(bucket_codes_[bucket], static_cast<int>(bucket_lengths_[bucket]));
    PutBits(extra, IndexBucketExtraBits[bucket]);
  }
  void PutBits(uint32_t bits, int count) {
    for (int i = 0; i < count; ++i, ++bit_count_) {
      if (bit_count_ % 8 == 0) payload_.push_back(0);
      payload_.back() = static_cast<uint8_t>(payload_.back() | ((bits >> i) & 1) << (bit_count_ % 8));
    }
  }

  const std::vector<uint8_t>& payload() const { return payload_; }

 private:
  void SetNibble(int byte, int low, uint32_t length) {
    payload_[byte] = static_cast<uint8_t>(low ? (payload_[byte] & 0xF0) | length
                                              : (payload_[byte] & 0x0F) | length << 4);
  }
  void Codes() {
    if (codes_built_) return;
    huffman::NorixBuildCodeTable(literal_lengths_, literal_codes_, kLiteralSymbols,
                                 kLiteralMaxLength);
    huffman::NorixBuildCodeTable(bucket_lengths_, bucket_codes_, kBucketSymbols,
                                 kBucketMaxLength);
    codes_built_ = true;
  }

  std::vector<uint8_t> payload_;
  uint32_t literal_lengths_[kLiteralSymbols] = {};
  uint32_t bucket_lengths_[kBucketSymbols] = {};
  uint16_t literal_codes_[kLiteralSymbols] = {};
  uint16_t bucket_codes_[kBucketSymbols] = {};
  bool codes_built_ = false;
  int bit_count_ = 0;
};

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_STREAM_BUILDER_H
