// The one-shot calls over memory, with a context of their own or the
// caller's, and the bound on a stream's size.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "dispatch.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "rolz_tables.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

// CompressBound, from the format's limits, the encoder's slot bound per
// chunk and Encode's payload check alone: nothing is assumed about how good
// the Huffman codes or the matches are.
//
// 1. Bits per covered byte. A chunk's bit stream is a sequence of steps. A
//    literal slot covers 1 byte with one literal/length code, at most 15
//    bits; a pair slot covers 2 bytes with one such code; a match covers at
//    least 4 bytes with a code, a bucket code of at most 8 bits and at most
//    8 extra bits, 31 bits in all. No step spends more than 15 bits per byte
//    that it covers, so the payload of a chunk that covers c bytes is at
//    most 273 + ceil(15c / 8) bytes. Encode refuses a payload above 393,216
//    bytes, so with the chunk flag and the three counts a chunk costs at most
//        C(c) = 13 + min(393216, 273 + ceil(15c / 8)).
// 2. Chunks per block. RolzEncode ends a chunk before the block's end only
//    once it has written 262,143 slots, and every slot covers at least one
//    byte (a match's two slots cover four or more), so every chunk of a
//    block but its last covers at least 262,143 bytes: a block of L bytes
//    has at most m = floor((L - 1) / 262143) chunks besides its last.
// 3. The worst block. A chunk that is not the last costs at most
//    13 + 393,216 = 393,229 bytes. With j such chunks the last one covers at
//    most L - 262143 j bytes and, C being nondecreasing, costs at most
//    C(L - 262143 j). Each further such chunk adds 393,229 bytes to the
//    bound and takes less than that from the last chunk's (C lies between
//    288 and 393,229), so the bound is largest at j = m. With the block's
//    closing flag,
//        B(L) = 393229 m + C(L - 262143 m) + 1.
// 4. Blocks. Every block but the last holds 2^24 bytes, so for n bytes
//        bound(n) = floor(n / 2^24) B(2^24) + B(n mod 2^24),  with B(0) = 0.
//
// B(2^24) = 64 * 393,229 + C(64) + 1 = 25,167,063, about 1.5 bytes per byte,
// where real incompressible data takes about 1.0015: the cap of 393,216
// bytes per chunk, which decides the large sizes, lies far above what
// Huffman codes over the 514 symbols ever reach. For tiny inputs the bound
// is close: 289 bytes for one byte, whose stream has 288.
constexpr uint64_t kChunkOverhead = 1 + 3 * 4;  // flag and three counts
constexpr uint64_t kBitsPerCoveredByte = kLiteralMaxLength;
constexpr uint64_t kChunkMinimumCover = kSlotLimit;

static_assert(kLiteralMaxLength + kBucketMaxLength + kMaxExtraBits <=
                  kMinMatch * kBitsPerCoveredByte,
              "a match spends at most 15 bits per covered byte");

constexpr uint64_t ChunkBound(uint64_t covered) {
  const uint64_t bit_stream = (covered * kBitsPerCoveredByte + 7) / 8;
  return kChunkOverhead +
         std::min<uint64_t>(kMaxPayloadSize, kHeaderSize + bit_stream);
}

// `length` is 1 to kBlockSize.
constexpr uint64_t BlockBound(uint64_t length) {
  const uint64_t full_chunks = (length - 1) / kChunkMinimumCover;
  return full_chunks * (kChunkOverhead + kMaxPayloadSize) +
         ChunkBound(length - full_chunks * kChunkMinimumCover) + 1;
}

static_assert(BlockBound(1) == 289);
static_assert(BlockBound(kBlockSize) == 25167063);

// What DecompressBytes reserves up front, so that the restored bytes are
// neither copied nor faulted in twice as the vector grows. The claim is capped by the limit and by 64 times the stream's
// size: a crafted stream can claim some 58,000 times its size, and the call
// should not hold much more than the data it actually restores. Streams
// that restore to more than that grow the vector from there.
uint64_t InitialCapacity(std::span<const uint8_t> stream, uint64_t limit) {
  constexpr uint64_t kMaxExpansion = 64;
  const uint64_t cap = stream.size() > UINT64_MAX / kMaxExpansion
                           ? UINT64_MAX
                           : stream.size() * kMaxExpansion;
  return std::min({ClaimedSize(stream), limit, cap});
}

}  // namespace

uint64_t CompressBound(uint64_t size) {
  constexpr uint64_t kFullBlock = BlockBound(kBlockSize);
  const uint64_t full_blocks = size / kBlockSize;
  const uint64_t rest = size % kBlockSize;
  const uint64_t last = rest == 0 ? 0 : BlockBound(rest);
  if (full_blocks > (UINT64_MAX - last) / kFullBlock) return UINT64_MAX;
  return full_blocks * kFullBlock + last;
}

std::vector<uint8_t> Encoder::Compress(std::span<const uint8_t> data,
                                       int level) {
  return Compress(data, EncodeOptions{.level = level});
}

std::vector<uint8_t> Encoder::Compress(std::span<const uint8_t> data,
                                       const EncodeOptions& options) {
  VectorOutputter out;
  // Memory endpoints cannot fail, so the result is always 0.
  Compress(data, out, options);
  return std::move(out.bytes);
}

int Encoder::Compress(std::span<const uint8_t> data, Outputter& outputter,
                      const EncodeOptions& options) {
  MemoryInputter in(data);
  QuietHandler handler;
  return Encode(in, outputter, handler, OneShotOptions(data, options));
}

std::vector<uint8_t> Decoder::Decompress(std::span<const uint8_t> stream,
                                         uint64_t limit) {
  return Decompress(stream, limit, DecodeOptions{});
}

std::vector<uint8_t> Decoder::Decompress(std::span<const uint8_t> stream,
                                         uint64_t limit,
                                         const DecodeOptions& options) {
  VectorOutputter out(limit);
  // A vector holds no more than max_size() elements, which on a 32-bit
  // system may be below the claim.
  out.bytes.reserve(static_cast<size_t>(
      std::min<uint64_t>(InitialCapacity(stream, limit), out.bytes.max_size())));
  // Only the limit can make the outputter fail.
  if (Decompress(stream, out, options) != 0) {
    throw std::length_error(
        "tavik::norix::DecompressBytes(): the stream restores to more than " +
        std::to_string(limit) + " bytes.");
  }
  return std::move(out.bytes);
}

int Decoder::Decompress(std::span<const uint8_t> stream, Outputter& outputter,
                        const DecodeOptions& options) {
  MemoryInputter in(stream);
  QuietHandler handler;
  return Decode(in, outputter, handler, OneShotOptions(stream, options));
}

std::vector<uint8_t> CompressBytes(std::span<const uint8_t> data, int level) {
  return Encoder().Compress(data, level);
}

std::vector<uint8_t> CompressBytes(std::span<const uint8_t> data,
                                   const EncodeOptions& options) {
  return Encoder().Compress(data, options);
}

std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                     uint64_t limit) {
  return Decoder().Decompress(stream, limit);
}

std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                     uint64_t limit,
                                     const DecodeOptions& options) {
  return Decoder().Decompress(stream, limit, options);
}

}  // namespace tavik::norix
