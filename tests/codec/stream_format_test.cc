// The index-bucket tables, rebuilt from their rule, and the code-length
// header.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "stream_format.h"

namespace tavik::norix {
namespace {

// Walks the buckets in order with next as the first index not yet covered, so a gap or overlap
// fails at the bucket where it starts.
TEST(StreamFormat, BucketsCoverEveryIndexOnceInOrder) {
  int next = 0;
  for (int b = 0; b < kBucketSymbols; ++b) {
    ASSERT_EQ(IndexBucketBase[b], next) << "bucket " << b;
    // Buckets 4 and 5 get one extra bit and cover 4-5 and 6-7; from bucket 18 on the cap holds
    // each at 256 indexes.
    const int extra = b < 4 ? 0 : std::min(b / 2 - 1, 8);
    ASSERT_EQ(IndexBucketExtraBits[b], extra) << "bucket " << b;
    for (int x = next; x < next + (1 << extra); ++x) {
      ASSERT_EQ(IndexBucketOf[x], b) << "index " << x;
    }
    next += 1 << extra;
  }
  EXPECT_EQ(next, kRingSize);
}

// Two lengths per byte, the first in the high nibble, and back.
TEST(StreamFormat, CodeLengthHeaderBothWays) {
  const uint32_t lengths[] = {0, 15, 15, 0, 1, 2, 7, 8};
  uint8_t header[4];
  PackCodeLengths(lengths, 8, header);
  EXPECT_EQ(header[0], 0x0F);
  EXPECT_EQ(header[1], 0xF0);
  EXPECT_EQ(header[2], 0x12);
  EXPECT_EQ(header[3], 0x78);
  uint32_t back[8];
  UnpackCodeLengths(header, 8, back);
  EXPECT_TRUE(std::equal(std::begin(lengths), std::end(lengths), back));
}

}  // namespace
}  // namespace tavik::norix
