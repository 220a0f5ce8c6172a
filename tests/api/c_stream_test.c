/* The C streaming calls as a C program sees them: streams written in pieces
 * and read back in pieces, at every level and with outputs down to one
 * byte, against norix_compress and the data; cut and damaged streams; the
 * rule that errors stick until reset; input after the end; and bad
 * arguments. Every output piece is followed by guard bytes that must stay
 * untouched. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_test_support.h"
#include "norix.h"

typedef int (*StreamCall)(void* stream, norix_out_buffer* out,
                          norix_in_buffer* in, int end, size_t* pending);

static int CompressCall(void* stream, norix_out_buffer* out,
                        norix_in_buffer* in, int end, size_t* pending) {
  return norix_compress_stream((norix_cstream*)stream, out, in, end, pending);
}

static int DecompressCall(void* stream, norix_out_buffer* out,
                          norix_in_buffer* in, int end, size_t* pending) {
  return norix_decompress_stream((norix_dstream*)stream, out, in, end,
                                 pending);
}

/* Feeds the `size` bytes at `src` to `call` in pieces of `step`, each call
 * with `room` bytes of output, until a call with end leaves nothing pending
 * or fails. Returns the status; the output (malloc'ed, at least 1 byte)
 * and its size go to *output and *output_size. */
static int Drive(StreamCall call, void* stream, const unsigned char* src,
                 size_t size, size_t step, size_t room, unsigned char** output,
                 size_t* output_size) {
  unsigned char* piece = GuardedBuffer(room);
  size_t capacity = 1024, length = 0, fed = 0;
  unsigned char* all = malloc(capacity);
  int status = NORIX_OK;
  for (;;) {
    const size_t count = size - fed < step ? size - fed : step;
    const int end = fed + count == size;
    norix_in_buffer in = {src + fed, count, 0};
    size_t pending = 1;
    do {
      norix_out_buffer out = {piece, room, 0};
      status = call(stream, &out, &in, end, &pending);
      CHECK(out.pos <= room && GuardIntact(piece, room));
      if (length + out.pos > capacity) {
        while (length + out.pos > capacity) capacity *= 2;
        all = realloc(all, capacity);
      }
      memcpy(all + length, piece, out.pos);
      length += out.pos;
    } while (status == NORIX_OK && (in.pos < in.size || pending != 0));
    fed += count;
    if (status != NORIX_OK || end) break;
  }
  free(piece);
  *output = all;
  *output_size = length;
  return status;
}

static void TestRoundTripsInPieces(void) {
  static const size_t kSizes[] = {0, 1, 1000, 300000};
  static const size_t kSteps[][2] = {{1, 1}, {7, 13}, {65536, 65536},
                                     {SIZE_MAX, 1 << 20}};
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
    const size_t size = kSizes[s];
    unsigned char* data = Sample(size, (uint32_t)size + 3);
    for (int level = 0; level <= 4; ++level) {
      const size_t bound = norix_compress_bound(size);
      unsigned char* expected = GuardedBuffer(bound);
      size_t expected_size = 0;
      CHECK(norix_compress(data, size, expected, bound, &expected_size,
                           level) == NORIX_OK);
      for (size_t k = 0; k < sizeof kSteps / sizeof kSteps[0]; ++k) {
        norix_cstream* cs = norix_cstream_create(level);
        norix_dstream* ds = norix_dstream_create();
        CHECK(cs != NULL && ds != NULL);
        /* Every thread count writes the same stream. */
        CHECK(norix_cstream_set_threads(cs, k >= 2 ? (int)k : 1) == NORIX_OK);
        unsigned char* packed;
        size_t packed_size;
        CHECK(Drive(CompressCall, cs, data, size, kSteps[k][0], kSteps[k][1],
                    &packed, &packed_size) == NORIX_OK);
        CHECK(packed_size == expected_size &&
              memcmp(packed, expected, expected_size) == 0);
        unsigned char* restored;
        size_t restored_size;
        CHECK(Drive(DecompressCall, ds, packed, packed_size, kSteps[k][0],
                    kSteps[k][1], &restored, &restored_size) == NORIX_OK);
        CHECK(restored_size == size && memcmp(restored, data, size) == 0);
        free(restored);
        free(packed);
        norix_cstream_free(cs);
        norix_dstream_free(ds);
      }
      free(expected);
    }
    free(data);
  }
}

/* A stream cut inside a chunk fails as damaged once end says so; one cut
 * right after its chunk ends cleanly. A damaged stream fails, and every call
 * after fails the same way until reset. */
static void TestCutAndDamagedStreams(void) {
  const size_t size = 5000;
  unsigned char* data = Sample(size, 21);
  const size_t bound = norix_compress_bound(size);
  unsigned char* packed = GuardedBuffer(bound);
  size_t packed_size = 0;
  CHECK(norix_compress(data, size, packed, bound, &packed_size, 1) ==
        NORIX_OK);
  norix_dstream* ds = norix_dstream_create();
  unsigned char* restored;
  size_t restored_size;
  CHECK(Drive(DecompressCall, ds, packed, packed_size - 2, 3, 100, &restored,
              &restored_size) == NORIX_ERROR_DAMAGED_STREAM);
  free(restored);
  CHECK(norix_dstream_reset(ds) == NORIX_OK);
  /* Without the block's closing flag: a cut between chunks. */
  CHECK(Drive(DecompressCall, ds, packed, packed_size - 1, 3, 100, &restored,
              &restored_size) == NORIX_OK);
  CHECK(restored_size == size && memcmp(restored, data, size) == 0);
  free(restored);

  CHECK(norix_dstream_reset(ds) == NORIX_OK);
  packed[0] = 2; /* a chunk flag above 1 */
  CHECK(Drive(DecompressCall, ds, packed, packed_size, 100, 100, &restored,
              &restored_size) == NORIX_ERROR_DAMAGED_STREAM);
  CHECK(restored_size == 0);
  free(restored);
  packed[0] = 1;
  unsigned char room[16];
  norix_out_buffer out = {room, sizeof room, 0};
  norix_in_buffer in = {packed, packed_size, 0};
  size_t pending = 1;
  CHECK(norix_decompress_stream(ds, &out, &in, 1, &pending) ==
        NORIX_ERROR_DAMAGED_STREAM);
  CHECK(in.pos == 0 && out.pos == 0 && pending == 0);
  CHECK(norix_dstream_reset(ds) == NORIX_OK);
  CHECK(Drive(DecompressCall, ds, packed, packed_size, 100, 100, &restored,
              &restored_size) == NORIX_OK);
  CHECK(restored_size == size && memcmp(restored, data, size) == 0);
  free(restored);
  norix_dstream_free(ds);
  free(packed);
  free(data);
}

/* Once a call with end has taken the last byte, more input is refused,
 * and the stream then accepts only reset. */
static void TestInputAfterEnd(void) {
  unsigned char data[100] = {0};
  unsigned char room[400];
  norix_cstream* cs = norix_cstream_create(0);
  norix_out_buffer out = {room, sizeof room, 0};
  norix_in_buffer in = {data, 50, 0};
  size_t pending = 1;
  CHECK(norix_compress_stream(cs, &out, &in, 1, &pending) == NORIX_OK);
  CHECK(in.pos == 50 && pending == 0 && out.pos > 0);
  /* Calls with nothing to take are fine. */
  CHECK(norix_compress_stream(cs, &out, &in, 1, &pending) == NORIX_OK);
  norix_in_buffer more = {data + 50, 50, 0};
  CHECK(norix_compress_stream(cs, &out, &more, 1, &pending) ==
        NORIX_ERROR_INPUT_AFTER_END);
  CHECK(more.pos == 0);
  CHECK(norix_compress_stream(cs, &out, &in, 1, &pending) ==
        NORIX_ERROR_INPUT_AFTER_END);
  CHECK(norix_cstream_reset(cs) == NORIX_OK);
  out.pos = 0;
  CHECK(norix_compress_stream(cs, &out, &more, 1, &pending) == NORIX_OK);
  CHECK(strstr(norix_error_string(NORIX_ERROR_INPUT_AFTER_END), "end") !=
        NULL);
  norix_cstream_free(cs);
}

static void TestBadArguments(void) {
  unsigned char data[10] = {0};
  unsigned char room[10];
  size_t pending = 7;
  CHECK(norix_cstream_create(-1) == NULL);
  CHECK(norix_cstream_create(5) == NULL);
  norix_cstream* cs = norix_cstream_create(4);
  norix_dstream* ds = norix_dstream_create();
  norix_out_buffer out = {room, sizeof room, 0};
  norix_in_buffer in = {data, sizeof data, 0};
  norix_out_buffer past_out = {room, sizeof room, sizeof room + 1};
  norix_in_buffer past_in = {data, sizeof data, sizeof data + 1};
  norix_out_buffer null_out = {NULL, 1, 0};
  norix_in_buffer null_in = {NULL, 1, 0};
  CHECK(norix_compress_stream(NULL, &out, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress_stream(cs, NULL, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress_stream(cs, &out, NULL, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress_stream(cs, &past_out, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress_stream(cs, &out, &past_in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_compress_stream(cs, &null_out, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_decompress_stream(NULL, &out, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_decompress_stream(ds, &out, &null_in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_decompress_stream(ds, &past_out, &in, 0, &pending) ==
        NORIX_ERROR_BAD_ARGUMENT);
  /* Output room over input not yet taken; room over input already taken
   * is fine. */
  unsigned char shared[64] = {0};
  norix_in_buffer shared_in = {shared, sizeof shared, 10};
  norix_out_buffer over = {shared + 20, 10, 0};
  norix_out_buffer behind = {shared, 10, 0};
  CHECK(norix_compress_stream(cs, &over, &shared_in, 0, &pending) ==
        NORIX_ERROR_OVERLAP);
  CHECK(norix_decompress_stream(ds, &over, &shared_in, 0, &pending) ==
        NORIX_ERROR_OVERLAP);
  CHECK(pending == 7 && in.pos == 0 && out.pos == 0 && shared_in.pos == 10);
  CHECK(norix_compress_stream(cs, &behind, &shared_in, 0, &pending) ==
        NORIX_OK);
  CHECK(shared_in.pos == sizeof shared);
  CHECK(norix_cstream_reset(cs) == NORIX_OK);
  /* None of them changed the streams: both still work, NULL pending and
   * NULL buffers of size 0 included. */
  CHECK(norix_compress_stream(cs, &out, &in, 0, NULL) == NORIX_OK);
  CHECK(in.pos == sizeof data);
  norix_out_buffer none = {NULL, 0, 0};
  norix_in_buffer empty = {NULL, 0, 0};
  CHECK(norix_decompress_stream(ds, &none, &empty, 1, NULL) == NORIX_OK);
  CHECK(norix_cstream_reset(NULL) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_dstream_reset(NULL) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_cstream_set_threads(NULL, 1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_cstream_set_threads(cs, -1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_cstream_set_threads(cs, 4) == NORIX_OK);
  CHECK(norix_dstream_set_threads(NULL, 1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_dstream_set_threads(ds, -1) == NORIX_ERROR_BAD_ARGUMENT);
  CHECK(norix_dstream_set_threads(ds, 2) == NORIX_OK);
  norix_cstream_free(cs);
  norix_dstream_free(ds);
  norix_cstream_free(NULL);
  norix_dstream_free(NULL);
}

int main(void) {
  TestRoundTripsInPieces();
  TestCutAndDamagedStreams();
  TestInputAfterEnd();
  TestBadArguments();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("all checks passed");
  return 0;
}
