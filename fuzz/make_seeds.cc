// Writes the seed corpora of the fuzz targets:
//   make_seeds <dir>  ->  <dir>/decode_fuzzer/*, <dir>/round_trip_fuzzer/*
// Decode seeds are real streams of small inputs at every level, the 288-byte
// streams of the one-, two- and four-byte examples, streams made of empty
// blocks and chunks, a short stream that restores to more than 64 MiB, and
// one damaged stream per decoder message. Round-trip
// seeds are a level byte followed by the same inputs, and the text once
// more for each of 2 to 4 threads (the first byte's seventh parts). Regression inputs
// found by fuzzing sit beside them under names of their own and are not
// written here.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "norix_codec.h"

namespace {

using namespace tavik::norix;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Compress(std::span<const uint8_t> data, int level) {
  MemoryInputter in(data);
  VectorOutputter out;
  fuzz::CountingHandler handler;
  NORIX_FUZZ_CHECK(Encode(in, out, handler, level) == 0);
  return std::move(out.bytes);
}

// About 2 KB of words in varying order: literals, pairs and short matches.
Bytes Text() {
  const char* const words[] = {"the ", "block ", "of ", "ring ", "match ",
                               "index ", "and ", "context ", "byte ", "code ",
                               "chunk ", "a ", "literal ", "rank ", "pair ",
                               "stream. ", "length, ", "to "};
  Bytes text;
  uint32_t state = 12345;
  while (text.size() < 2000) {
    state = state * 1103515245u + 12345u;
    const std::string word = words[(state >> 16) % std::size(words)];
    text.insert(text.end(), word.begin(), word.end());
  }
  return text;
}

// 1,000 bytes of 10-byte records: a growing 32-bit id, a 16-bit value
// and one of three tags, little-endian, with a little noise.
Bytes Binary() {
  const char* const tags[] = {"RING", "SLOT", "PAIR"};
  Bytes data;
  uint32_t state = 777;
  for (uint32_t i = 0; i < 100; ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t id = 1000 + 3 * i;
    const uint32_t value = i * i % 500 + (state >> 30);
    for (int b = 0; b < 4; ++b) data.push_back(static_cast<uint8_t>(id >> (8 * b)));
    data.push_back(static_cast<uint8_t>(value));
    data.push_back(static_cast<uint8_t>(value >> 8));
    data.insert(data.end(), tags[i % 3], tags[i % 3] + 4);
  }
  return data;
}

Bytes WithCount(Bytes s, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) s.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
  return s;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  NORIX_FUZZ_CHECK(out.good());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus directory>\n");
    return 1;
  }
  const fs::path decode_dir = fs::path(argv[1]) / "decode_fuzzer";
  const fs::path round_trip_dir = fs::path(argv[1]) / "round_trip_fuzzer";
  fs::create_directories(decode_dir);
  fs::create_directories(round_trip_dir);

  const Bytes text = Text();
  const Bytes binary = Binary();
  const Bytes runs(279, 'a');  // a literal, then one match of index 1
  const Bytes one = {0x41}, two = {0x41, 0x42}, abab = {'a', 'b', 'a', 'b'};
  const struct {
    const char* name;
    const Bytes& data;
  } examples[] = {{"example-41", one}, {"example-41-42", two}, {"example-abab", abab}};

  for (int level = 0; level <= 4; ++level) {
    const std::string suffix = "-level" + std::to_string(level);
    Write(decode_dir, "text" + suffix, Compress(text, level));
    Write(decode_dir, "binary" + suffix, Compress(binary, level));
    Write(round_trip_dir, "text" + suffix, Concat({static_cast<uint8_t>(level)}, text));
    Write(round_trip_dir, "binary" + suffix, Concat({static_cast<uint8_t>(level)}, binary));
  }
  for (const auto& example : examples) {
    Write(decode_dir, example.name, Compress(example.data, 0));
    Write(round_trip_dir, example.name, Concat({0}, example.data));
  }
  Write(decode_dir, "runs", Compress(runs, 0));
  Write(round_trip_dir, "runs-level3", Concat({3}, runs));
  Write(round_trip_dir, "empty", {0});
  // First byte 6: level 5, which codes as level 0.
  Write(round_trip_dir, "text-level5", Concat({6}, text));
  for (int threads = 2; threads <= 4; ++threads) {
    // Level 2, as the byte 3 is.
    const uint8_t first = static_cast<uint8_t>(3 + 7 * (threads - 1));
    Write(round_trip_dir, "text-threads" + std::to_string(threads), Concat({first}, text));
  }

  // Empty blocks and chunks, and blocks back to back: a block of its flag 0
  // alone, a chunk of no slots, and a one-byte block before a two-byte one
  // (their first two bytes travel raw, so the second needs no ranking).
  Bytes empty_chunk = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x11};
  empty_chunk.resize(13 + 273, 0);
  empty_chunk.push_back(0);
  Write(decode_dir, "empty", {});
  Write(decode_dir, "empty-block", Concat({0}, Compress(one, 0)));
  Write(decode_dir, "empty-chunk", empty_chunk);
  Write(decode_dir, "two-blocks", Concat(Compress(one, 0), Compress(two, 0)));

  // Five blocks of one chunk each whose only codes are the longest match
  // and bucket 1, both 1 bit long. The chunk sends its header alone; the
  // decoder reads zero bits past it, each match-and-index pair a 259-byte
  // match. So 287 bytes restore to almost 16 MiB (two raw bytes, then 64,776
  // matches), and five blocks pass the 64 MiB output cap of the decode
  // target.
  const uint32_t matches = ((1u << 24) - 2) / 259;
  Bytes expanding = WithCount(WithCount(Bytes(13 + 273 + 1, 0), 1, 2 + 259 * matches),
                              5, 2 + 2 * matches);
  expanding[0] = 1;
  expanding = WithCount(expanding, 9, 273);
  expanding[13 + 256] = 0x01;  // symbol 513: length 1
  expanding[13 + 257] = 0x01;  // bucket 1: length 1
  Write(decode_dir, "expanding-blocks",
        Concat(Concat(Concat(expanding, expanding), Concat(expanding, expanding)), expanding));

  // One damaged stream per message, all from the runs stream: its counts
  // are at offsets 1, 5 and 9, its header at 13 and the bucket part of the
  // header at 13 + 257.
  const Bytes base = Compress(runs, 0);
  const size_t end_position = 1, slot_count = 5, header = 13, buckets = 13 + 257;
  Bytes no_literal_codes = base;
  std::fill(&no_literal_codes[header], &no_literal_codes[header + 257], 0);
  Bytes no_bucket_codes = base;
  std::fill(&no_bucket_codes[buckets], &no_bucket_codes[buckets + 16], 0);
  uint32_t end = 0;
  for (size_t i = 0; i < 4; ++i) end = end << 8 | base[end_position + i];
  Write(decode_dir, "bad-encflag", Concat(base, {2}));
  Write(decode_dir, "bad-block-size", WithCount(base, slot_count, 262145));
  Write(decode_dir, "bad-code1", no_literal_codes);
  Write(decode_dir, "bad-code2", no_bucket_codes);
  Write(decode_dir, "bad-lzdecode", WithCount(base, end_position, end + 1));
  Write(decode_dir, "bad-truncated", Bytes(base.begin(), base.begin() + 100));
  return 0;
}
