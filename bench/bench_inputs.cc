/*
 * Turns a folder or a requested size into named byte buffers held in memory. LoadCorpus reports a
 * missing folder, an unopenable file or an empty result through its error string, and its list can
 * go straight into Concatenate, which copies the bytes. Both generators seed a new engine in each
 * call, so repeated calls with one size give equal bytes.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace tavik::norix::bench {

std::vector<Input> LoadCorpus(const std::string& dir, uint64_t max_bytes,
                              std::string& error) {
  namespace fs = std::filesystem;
  std::vector<Input> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "no corpus folder at " + dir;
    return files;
  }
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting fixes both the result's order and the
  // layout Concatenate builds from it.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::ifstream stream(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(stream)),
                              std::istreambuf_iterator<char>());
    // A failed open sets failbit but not eofbit, so it ends here and drops the files already read.
    if (!stream.eof() && stream.fail()) {
      error = "cannot read " + path.string();
      return {};
    }
    if (data.size() > max_bytes) data.resize(max_bytes);
    files.push_back({path.filename().string(), std::move(data)});
  }
  if (files.empty()) error = "no files in " + dir;
  return files;
}

Input Concatenate(const std::vector<Input>& files, uint64_t max_bytes_each,
                  const std::string& name) {
  Input all{name, {}};
  for (const Input& file : files) {
    const uint64_t take = std::min<uint64_t>(file.data.size(), max_bytes_each);
    all.data.insert(all.data.end(), file.data.begin(),
                    file.data.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return all;
}

Input RandomInput(uint64_t size) {
  Input input{"random", std::vector<uint8_t>(size)};
  std::mt19937_64 rng(0x6E6F726978ull);
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word = rng();
    for (int k = 0; k < 8; ++k, word >>= 8) {
      input.data[i + k] = static_cast<uint8_t>(word);
    }
  }
  // One more word fills the tail, low byte first: for size 11 the loop above writes bytes 0 to 7
  // and this one 8 to 10.
  for (uint64_t word = rng(); i < size; ++i, word >>= 8) {
    input.data[i] = static_cast<uint8_t>(word);
  }
  return input;
}

Input RunsInput(uint64_t size) {
  Input input{"runs", std::vector<uint8_t>(size)};
  std::mt19937_64 rng(0x72756E73ull);
  std::uniform_int_distribution<uint64_t> length(16, 65536);
  for (uint64_t i = 0; i < size;) {
    const uint8_t value = static_cast<uint8_t>(rng());
    // The last run is cut at the end: with size 100 and i at 90, any drawn length gives end 100.
    const uint64_t end = std::min(size, i + length(rng));
    std::fill(input.data.begin() + static_cast<std::ptrdiff_t>(i),
              input.data.begin() + static_cast<std::ptrdiff_t>(end), value);
    i = end;
  }
  return input;
}

}  // namespace tavik::norix::bench
