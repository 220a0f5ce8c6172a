/* Helpers of the C test programs: a check that counts failures, buffers
 * followed by guard bytes that must stay untouched, and sample data. */
#ifndef NORIX_C_TEST_SUPPORT_H
#define NORIX_C_TEST_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

enum { kGuard = 64, kGuardByte = 0xA5 };

/* A buffer of `capacity` bytes followed by the guard. */
static inline unsigned char* GuardedBuffer(size_t capacity) {
  unsigned char* buffer = malloc(capacity + kGuard);
  if (buffer == NULL) {
    fprintf(stderr, "out of memory\n");
    exit(2);
  }
  memset(buffer, kGuardByte, capacity + kGuard);
  return buffer;
}

static inline int GuardIntact(const unsigned char* buffer, size_t capacity) {
  for (size_t i = 0; i < kGuard; ++i) {
    if (buffer[capacity + i] != kGuardByte) return 0;
  }
  return 1;
}

/* Words with a stray byte now and then, from a fixed linear congruential
 * sequence. */
static inline unsigned char* Sample(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ",  "gamma ",
                                       "delta ", "norix ", "\n"};
  unsigned char* data = GuardedBuffer(size);
  size_t at = 0;
  while (at < size) {
    seed = seed * 1664525u + 1013904223u;
    const char* word = kWords[(seed >> 16) % 6];
    for (size_t i = 0; word[i] != '\0' && at < size; ++i) data[at++] = word[i];
    if ((seed >> 8) % 16 == 0 && at < size) data[at++] = (unsigned char)seed;
  }
  return data;
}

#endif /* NORIX_C_TEST_SUPPORT_H */
