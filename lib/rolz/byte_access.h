// Unaligned word access to byte buffers: native order for comparisons and
// copies, little-endian where the word's bytes have a fixed meaning.
#ifndef NORIX_BYTE_ACCESS_H
#define NORIX_BYTE_ACCESS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace tavik::norix {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline uint32_t LoadLE32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) return Load32(p);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadLE64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) return Load64(p);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << 8 * i;
  return v;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    Store32(p, v);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
  }
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    Store64(p, v);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
  }
}
// A function the compiler must inline. Needed for functions that only
// prefetch: as calls they look free of effects and would be dropped whole.
#if defined(__GNUC__) || defined(__clang__)
#define NORIX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define NORIX_ALWAYS_INLINE inline
#endif

// A function the compiler must not inline: a rare path kept out of a hot
// loop, whose registers it would otherwise crowd.
#if defined(__GNUC__) || defined(__clang__)
#define NORIX_NOINLINE [[gnu::noinline]]
#else
#define NORIX_NOINLINE
#endif

// Starts loading the cache line at `address` for a later read.
NORIX_ALWAYS_INLINE void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// Returns `pointer` as a value the compiler cannot see through, so that it
// stays one address in a register. Without it, the compiler may fold a
// table's address into the index arithmetic of each member it reaches,
// once per member type.
template <class T>
NORIX_ALWAYS_INLINE T* Opaque(T* pointer) {
#if defined(__GNUC__) || defined(__clang__)
  asm("" : "+r"(pointer));
#endif
  return pointer;
}

// Returns `value` as one the compiler knows nothing about, so that a byte
// loaded into a register is passed on as it is: knowing it below 256, the
// compiler may extend it to its width once more at each use, a step more
// on a chain of loads.
NORIX_ALWAYS_INLINE unsigned OpaqueValue(unsigned value) {
#if defined(__GNUC__) || defined(__clang__)
  asm("" : "+r"(value));
#endif
  return value;
}

}  // namespace tavik::norix

#endif  // NORIX_BYTE_ACCESS_H
