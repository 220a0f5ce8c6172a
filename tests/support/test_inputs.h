// Generated inputs shared by the tests: seeded, so that every run codes the
// same bytes.
#ifndef NORIX_TESTS_TEST_INPUTS_H
#define NORIX_TESTS_TEST_INPUTS_H

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tavik::norix::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// Text-like data, repeats at varied distances, with a stray byte now and
// then so that literals of many ranks occur.
inline Bytes Words(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",   "quick ", "brown ", "fox ",
                                       "jumps ", "over ",  "a ",     "lazy ",
                                       "dog. ",  "norix ", "block ", "\n"};
  std::mt19937 rng(seed);
  Bytes data;
  data.reserve(size + 8);
  while (data.size() < size) {
    const char* w = kWords[rng() % 12];
    data.insert(data.end(), w, w + std::strlen(w));
    if (rng() % 64 == 0) data.push_back(static_cast<uint8_t>(rng()));
  }
  data.resize(size);
  return data;
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_TEST_INPUTS_H
