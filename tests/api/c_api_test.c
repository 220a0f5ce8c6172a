/* The C interface as a C program sees it: round trips at every level,
 * buffers of exactly the right size, one byte too small and one byte too
 * large, damaged streams, reused contexts, null arguments, overlapping
 * buffers and the status texts. Every
 * output buffer is followed by guard bytes that must stay untouched. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_test_support.h"
#include "norix.h"

/* Compresses into a buffer of the bound; the caller frees the result. */
static unsigned char* Compress(const unsigned char* data, size_t size,
                               int level, size_t* packed_size) {
  const size_t bound = norix_compress_bound(size);
  unsigned char* packed = GuardedBuffer(bound);
  CHECK(norix_compress(data, size, packed, bound, packed_size, level) ==
        NORIX_OK);
  CHECK(*packed_size <= bound);
  CHECK(GuardIntact(packed, bound));
  return packed;
}

static void TestRoundTrips(void) {
  static const size_t kSizes[] = {0, 1, 2, 1000, 300000};
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
    const size_t size = kSizes[s];
    unsigned char* data = Sample(size, (uint32_t)size);
    for (int level = 0; level <= 4; ++level) {
      size_t packed_size = 0;
      unsigned char* packed = Compress(data, size, level, &packed_size);
      size_t n = 1;

      /* Exactly the data's size, one byte more, one byte less. */
      for (int delta = 1; delta >= -1; --delta) {
        if (delta < 0 && size == 0) break;
        const size_t capacity = size + (size_t)delta;
        unsigned char* restored = GuardedBuffer(capacity);
        const int status =
            norix_decompress(packed, packed_size, restored, capacity, &n);
        if (delta >= 0) {
          CHECK(status == NORIX_OK);
          CHECK(n == size);
          CHECK(size == 0 || memcmp(restored, data, size) == 0);
        } else {
          CHECK(status == NORIX_ERROR_OUTPUT_FULL);
          CHECK(n == 0);
        }
        CHECK(GuardIntact(restored, capacity));
        free(restored);
      }

      /* A stream buffer one byte too small. */
      if (packed_size > 0) {
        unsigned char* tight = GuardedBuffer(packed_size - 1);
        CHECK(norix_compress(data, size, tight, packed_size - 1, &n, level) ==
              NORIX_ERROR_OUTPUT_FULL);
        CHECK(n == 0);
        CHECK(GuardIntact(tight, packed_size - 1));
        free(tight);
      } else {
        CHECK(size == 0);
      }
      free(packed);
    }
    free(data);
  }
}

static void TestLevelsOutsideTheRangeCodeAsZero(void) {
  unsigned char* data = Sample(5000, 7);
  size_t size0 = 0, size9 = 0, size_negative = 0;
  unsigned char* level0 = Compress(data, 5000, 0, &size0);
  unsigned char* level9 = Compress(data, 5000, 9, &size9);
  unsigned char* negative = Compress(data, 5000, -3, &size_negative);
  CHECK(size9 == size0 && memcmp(level9, level0, size0) == 0);
  CHECK(size_negative == size0 && memcmp(negative, level0, size0) == 0);
  free(level0);
  free(level9);
  free(negative);
  free(data);
}

/* Offsets within the first chunk: its flag, its three counts, then the
 * payload with the 273-byte code-length header, whose last 16 bytes are the
 * index buckets' lengths. */
enum {
  kFlag = 0,
  kEndPosition = 1,
  kSlotCount = 5,
  kPayload = 13,
  kBucketLengths = kPayload + 257
};

static void TestDamagedStreams(void) {
  const size_t size = 100000;
  unsigned char* data = Sample(size, 11);
  size_t packed_size = 0;
  unsigned char* packed = Compress(data, size, 2, &packed_size);
  unsigned char* damaged = GuardedBuffer(packed_size);
  unsigned char* restored = GuardedBuffer(size);

  /* One for each of the library's six reasons to reject a stream, and a
   * stream that is not norix's at all. */
  for (int damage = 0; damage < 7; ++damage) {
    size_t damaged_size = packed_size;
    memcpy(damaged, packed, packed_size);
    switch (damage) {
      case 0: /* a chunk flag above 1 */
        damaged[kFlag] = 2;
        break;
      case 1: /* a slot count above the limit */
        memset(damaged + kSlotCount, 0xFF, 4);
        break;
      case 2: /* no literal/length code at all */
        memset(damaged + kPayload, 0, 257);
        break;
      case 3: /* no index-bucket code, which the first match needs */
        memset(damaged + kBucketLengths, 0, 16);
        break;
      case 4: /* an end position one past what the chunk restores */
        ++damaged[kEndPosition + 3];
        break;
      case 5: /* cut inside the first payload */
        damaged_size = kPayload + 400;
        break;
      case 6: /* not a norix stream */
        memcpy(damaged, "hello, world", 12);
        damaged_size = 12;
        break;
    }
    size_t n = 1;
    const int status =
        norix_decompress(damaged, damaged_size, restored, size, &n);
    if (status != NORIX_ERROR_DAMAGED_STREAM) {
      fprintf(stderr, "damage %d: status %d (%s)\n", damage, status,
              norix_error_string(status));
    }
    CHECK(status == NORIX_ERROR_DAMAGED_STREAM);
    CHECK(n == 0);
    CHECK(strstr(norix_error_string(status), "damaged") != NULL);
    CHECK(GuardIntact(restored, size));
  }
  free(restored);
  free(damaged);
  free(packed);
  free(data);
}

/* One context of each kind for inputs of several sizes and levels in turn:
 * each call writes what norix_compress writes and restores what
 * norix_decompress restores, also right after a call that failed. */
static void TestContexts(void) {
  static const size_t kSizes[] = {300000, 0, 1, 1000, 65536};
  norix_cctx* cctx = norix_cctx_create();
  norix_dctx* dctx = norix_dctx_create();
  CHECK(cctx != NULL && dctx != NULL);
  if (cctx == NULL || dctx == NULL) return;
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
    const size_t size = kSizes[s];
    unsigned char* data = Sample(size, (uint32_t)size + 5);
    const int level = (int)(s % 5);
    size_t packed_size = 0;
    unsigned char* packed = Compress(data, size, level, &packed_size);
    unsigned char* again = GuardedBuffer(packed_size);
    unsigned char* restored = GuardedBuffer(size);
    size_t n = 1;
    if (packed_size > 0) {
      CHECK(norix_compress_cctx(cctx, data, size, again, packed_size - 1, &n,
                                level) == NORIX_ERROR_OUTPUT_FULL);
    }
    CHECK(norix_compress_cctx(cctx, data, size, again, packed_size, &n,
                              level) == NORIX_OK);
    CHECK(n == packed_size && memcmp(again, packed, packed_size) == 0);
    CHECK(GuardIntact(again, packed_size));
    CHECK(norix_decompress_dctx(dctx, "\2", 1, restored, size, &n) ==
          NORIX_ERROR_DAMAGED_STREAM);
    CHECK(norix_decompress_dctx(dctx, packed, packed_size, restored, size,
                                &n) == NORIX_OK);
    CHECK(n == size && (size == 0 || memcmp(restored, data, size) == 0));
    CHECK(GuardIntact(restored, size));
    free(restored);
    free(again);
    free(packed);
    free(data);
  }
  {
    size_t n = 1;
    CHECK(norix_compress_cctx(NULL, NULL, 0, NULL, 0, &n, 0) ==
          NORIX_ERROR_BAD_ARGUMENT);
    CHECK(norix_decompress_dctx(NULL, NULL, 0, NULL, 0, &n) ==
          NORIX_ERROR_BAD_ARGUMENT);
    CHECK(n == 0);
  }
  norix_cctx_free(cctx);
  norix_dctx_free(dctx);
  norix_cctx_free(NULL);
  norix_dctx_free(NULL);
}

/* Contexts on two threads write and restore what one thread does, for an
 * input of one block and of two, and fail as one thread does. */
static void TestContextThreads(void) {
  static const size_t kSizes[] = {1000, ((size_t)1 << 24) + 1000};
  norix_cctx* cctx = norix_cctx_create();
  norix_dctx* dctx = norix_dctx_create();
  CHECK(cctx != NULL && dctx != NULL);
  if (cctx == NULL || dctx == NULL) return;
  CHECK(norix_cctx_set_threads(NULL, 2) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_cctx_set_threads(cctx, -1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_cctx_set_threads(cctx, 2) == NORIX_OK);
  CHECK(norix_dctx_set_threads(NULL, 2) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_dctx_set_threads(dctx, -1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_dctx_set_threads(dctx, 2) == NORIX_OK);
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
    const size_t size = kSizes[s];
    unsigned char* data = Sample(size, (uint32_t)size + 9);
    size_t packed_size = 0;
    unsigned char* packed = Compress(data, size, 1, &packed_size);
    unsigned char* again = GuardedBuffer(packed_size);
    unsigned char* restored = GuardedBuffer(size);
    size_t n = 0;
    CHECK(norix_compress_cctx(cctx, data, size, again, packed_size, &n, 1) ==
          NORIX_OK);
    CHECK(n == packed_size && memcmp(again, packed, packed_size) == 0);
    CHECK(GuardIntact(again, packed_size));
    CHECK(norix_decompress_dctx(dctx, packed, packed_size, restored, size - 1,
                                &n) == NORIX_ERROR_OUTPUT_FULL);
    CHECK(n == 0 && GuardIntact(restored, size - 1));
    CHECK(norix_decompress_dctx(dctx, packed, packed_size, restored, size,
                                &n) == NORIX_OK);
    CHECK(n == size && memcmp(restored, data, size) == 0);
    CHECK(GuardIntact(restored, size));
    CHECK(norix_decompress_dctx(dctx, "\2", 1, restored, size, &n) ==
          NORIX_ERROR_DAMAGED_STREAM);
    free(restored);
    free(again);
    free(packed);
    free(data);
  }
  norix_cctx_free(cctx);
  norix_dctx_free(dctx);
}

static void TestNullArguments(void) {
  unsigned char buffer[400];
  size_t n = 1;
  CHECK(norix_compress(NULL, 5, buffer, sizeof buffer, &n, 0) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(n == 0);
  CHECK(norix_compress(buffer, 5, NULL, 10, &n, 0) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress(buffer, 5, buffer, sizeof buffer, NULL, 0) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_decompress(NULL, 5, buffer, sizeof buffer, &n) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_decompress(buffer, 0, buffer, 0, NULL) ==
        NORIX_ERROR_BAD_ARGUMENT);

  /* Null is fine where the size is 0: empty data, empty stream. */
  n = 1;
  CHECK(norix_compress(NULL, 0, NULL, 0, &n, 0) == NORIX_OK);
  CHECK(n == 0);
  n = 1;
  CHECK(norix_decompress(NULL, 0, NULL, 0, &n) == NORIX_OK);
  CHECK(n == 0);
  /* One byte compresses to more than nothing. */
  CHECK(norix_compress(buffer, 1, NULL, 0, &n, 0) == NORIX_ERROR_OUTPUT_FULL);
}

/* Where the destination of `room` bytes lies against a source of `size`
 * bytes at `src`, which has `room` bytes free before it. */
enum Placement { kInPlace, kOnLastByte, kEndingOnFirstByte, kRightAfter, kRightBefore };

static unsigned char* Destination(enum Placement placement, unsigned char* src,
                                  size_t size, size_t room) {
  switch (placement) {
    case kInPlace: return src;
    case kOnLastByte: return src + size - 1;
    case kEndingOnFirstByte: return src - room + 1;
    case kRightAfter: return src + size;
    case kRightBefore: return src - room;
  }
  return NULL;
}

/* Source and destination within one buffer: any shared byte is refused
 * before anything is read or written, in both directions and through a
 * context; buffers that only touch are fine. Above one block, in-place
 * compression used to return NORIX_OK with a stream of other bytes. */
static void TestOverlappingBuffers(void) {
  enum { kSize = 20000 };
  unsigned char* data = Sample(kSize, 99);
  size_t packed_size = 0;
  unsigned char* packed = Compress(data, kSize, 2, &packed_size);
  const size_t room = norix_compress_bound(kSize);
  /* The source at `room`, with room for a destination on either side. */
  unsigned char* whole = GuardedBuffer(3 * room);
  unsigned char* src = whole + room;
  static const struct {
    const char* name;
    enum Placement placement;
    int status;
  } kCases[] = {
      {"in place", kInPlace, NORIX_ERROR_OVERLAP},
      {"destination from the source's last byte", kOnLastByte, NORIX_ERROR_OVERLAP},
      {"destination up to the source's first byte", kEndingOnFirstByte,
       NORIX_ERROR_OVERLAP},
      {"destination right after the source", kRightAfter, NORIX_OK},
      {"destination right before the source", kRightBefore, NORIX_OK},
  };
  norix_cctx* cctx = norix_cctx_create();
  norix_dctx* dctx = norix_dctx_create();
  CHECK(cctx != NULL && dctx != NULL);
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const int status = kCases[i].status;
    unsigned char* dst = Destination(kCases[i].placement, src, kSize, room);
    size_t n = 1;
    memcpy(src, data, kSize);
    if (norix_compress(src, kSize, dst, room, &n, 2) != status) {
      fprintf(stderr, "compress, %s\n", kCases[i].name);
      ++failures;
    }
    CHECK(status == NORIX_OK ? n == packed_size && memcmp(dst, packed, n) == 0
                             : n == 0 && memcmp(src, data, kSize) == 0);
    memcpy(src, data, kSize);
    n = 1;
    CHECK(norix_compress_cctx(cctx, src, kSize, dst, room, &n, 2) == status);

    dst = Destination(kCases[i].placement, src, packed_size, room);
    memcpy(src, packed, packed_size);
    n = 1;
    if (norix_decompress(src, packed_size, dst, room, &n) != status) {
      fprintf(stderr, "decompress, %s\n", kCases[i].name);
      ++failures;
    }
    CHECK(status == NORIX_OK ? n == kSize && memcmp(dst, data, kSize) == 0
                             : n == 0 && memcmp(src, packed, packed_size) == 0);
    memcpy(src, packed, packed_size);
    n = 1;
    CHECK(norix_decompress_dctx(dctx, src, packed_size, dst, room, &n) == status);
  }
  CHECK(GuardIntact(whole, 3 * room));
  /* Empty input overlaps nothing. */
  size_t n = 1;
  CHECK(norix_compress(src, 0, src, room, &n, 0) == NORIX_OK && n == 0);
  CHECK(norix_decompress(src, 0, src, room, &n) == NORIX_OK && n == 0);
  norix_cctx_free(cctx);
  norix_dctx_free(dctx);
  free(whole);
  free(packed);
  free(data);
}

static void TestStatusTexts(void) {
  static const int kStatuses[] = {
      NORIX_OK,
      NORIX_ERROR_DAMAGED_STREAM,
      NORIX_ERROR_OUTPUT_FULL,
      NORIX_ERROR_OUT_OF_MEMORY,
      NORIX_ERROR_BAD_ARGUMENT,
      NORIX_ERROR_INTERNAL,
      NORIX_ERROR_OVERLAP,
      NORIX_ERROR_INPUT_AFTER_END,
  };
  const size_t count = sizeof kStatuses / sizeof kStatuses[0];
  const char* unknown = norix_error_string(42);
  CHECK(unknown != NULL && unknown[0] != '\0');
  for (size_t i = 0; i < count; ++i) {
    const char* text = norix_error_string(kStatuses[i]);
    CHECK(text != NULL && text[0] != '\0');
    CHECK(strcmp(text, unknown) != 0);
    for (size_t j = 0; j < i; ++j) {
      CHECK(strcmp(text, norix_error_string(kStatuses[j])) != 0);
    }
  }
}

static void TestBound(void) {
  CHECK(norix_compress_bound(0) == 0);
  CHECK(norix_compress_bound(SIZE_MAX) == SIZE_MAX);
  CHECK(norix_compress_bound(1000) < norix_compress_bound(1001));
}

int main(void) {
  TestRoundTrips();
  TestLevelsOutsideTheRangeCodeAsZero();
  TestDamagedStreams();
  TestContexts();
  TestContextThreads();
  TestNullArguments();
  TestOverlappingBuffers();
  TestStatusTexts();
  TestBound();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("all checks passed");
  return 0;
}
