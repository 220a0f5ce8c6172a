// The decoding tables of one chunk's two codes, rebuilt from every chunk's
// header. They live in the decoder's work areas, not on the stack: the
// endpoints' and the handler's calls run on top of the decoding frames.
#ifndef NORIX_CHUNK_CODE_TABLES_H
#define NORIX_CHUNK_CODE_TABLES_H

#include <cstdint>

#include "stream_format.h"

namespace tavik::norix {

// Literal/length codes of up to kPrimaryBits bits are resolved by one
// look-up in the primary table; longer ones fall back to the full table.
// Match indexes use the bucket table.
inline constexpr int kPrimaryBits = 10;
inline constexpr int kFullBits = kLiteralMaxLength;
inline constexpr int kBucketBits = kBucketMaxLength;

struct ChunkCodeTables {
  uint16_t literal_codes[kLiteralSymbols];
  uint16_t bucket_codes[kBucketSymbols];
  uint16_t primary[1 << kPrimaryBits];
  bool long_codes;  // whether any code is longer than kPrimaryBits
  // Primary entries, set only where the primary table misses.
  uint16_t full[1 << kFullBits];
  uint32_t bucket[1 << kBucketBits];
};

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_CODE_TABLES_H
