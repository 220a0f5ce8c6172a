/*
 * Builds named byte buffers for the benchmarks, either from files on disk or from seeded
 * generators. Directory order is unspecified, so the disk paths gather file paths first and sort
 * them before reading, which keeps inputs and their concatenations in a repeatable order. For the
 * machine's binaries, a scan collects ELF files with their sizes; one sort then picks the largest
 * and a second fixes the archive order. Byte limits are applied as data is read or right after,
 * and no state outlives a call.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
  // With `ec`, a folder that cannot be opened yields an empty loop, which ends in the "no files"
  // error below.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::ifstream stream(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(stream)),
                              std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, which this test catches. One such file discards
    // the whole corpus, so callers never measure a partial set.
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
    // The limit is clamped to the file's size, so UINT64_MAX takes whole files.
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
    // Words are split low byte first by shifting, so the bytes do not depend on the host's byte
    // order.
    for (int k = 0; k < 8; ++k, word >>= 8) {
      input.data[i + k] = static_cast<uint8_t>(word);
    }
  }
  // The last size % 8 bytes come from one more word: for size 11, the loop above fills 0 to 7 and
  // this one 8 to 10.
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
    // The final run is cut at `size`, so it can be shorter than 16 bytes.
    const uint64_t end = std::min(size, i + length(rng));
    std::fill(input.data.begin() + static_cast<std::ptrdiff_t>(i),
              input.data.begin() + static_cast<std::ptrdiff_t>(end), value);
    i = end;
  }
  return input;
}

namespace {

namespace fs = std::filesystem;

// Up to `max_bytes` bytes of the file at `path`.
std::vector<uint8_t> ReadPrefix(const fs::path& path, uint64_t max_bytes) {
  std::ifstream stream(path, std::ios::binary);
  std::vector<uint8_t> data;
  char buffer[1 << 16];
  while (data.size() < max_bytes && stream) {
    stream.read(buffer, static_cast<std::streamsize>(
                            std::min<uint64_t>(sizeof buffer, max_bytes - data.size())));
    // A short read at the end of the file makes the stream test false but still delivers gcount()
    // bytes, so they are appended before the loop ends. A file that cannot be opened gives an
    // empty result.
    data.insert(data.end(), buffer, buffer + stream.gcount());
  }
  return data;
}

bool IsElf(const fs::path& path) {
  const std::vector<uint8_t> magic = ReadPrefix(path, 4);
  // The literal is split because E is a hex digit and would otherwise join the \x7F escape.
  return magic.size() == 4 && std::memcmp(magic.data(), "\x7F" "ELF", 4) == 0;
}

// The folders of programs and libraries: the multiarch ones under
// /usr/lib too (x86_64-linux-gnu and the like).
std::vector<fs::path> BinaryFolders() {
  std::vector<fs::path> folders = {"/usr/bin", "/usr/sbin", "/usr/libexec",
                                   "/usr/lib", "/usr/lib64"};
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(ec) && name.find("-linux-") != std::string::npos) {
      folders.push_back(entry.path());
    }
  }
  return folders;
}

struct BinaryFile {
  fs::path path;
  uint64_t size;
};

std::vector<BinaryFile> FindBinaries() {
  std::vector<BinaryFile> files;
  std::error_code ec;
  for (const fs::path& folder : BinaryFolders()) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      // is_regular_file follows links, so symbolic links need their own test.
      if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
      const uint64_t size = entry.file_size(ec);
      if (ec || size == 0 || !IsElf(entry.path())) continue;
      files.push_back({entry.path(), size});
    }
  }
  return files;
}

// Appends `name`'s ustar header and `data`, padded to 512-byte records.
// Fixed mode, owner and time, so that the archive depends on the files
// alone.
void AppendTarMember(const std::string& name, const std::vector<uint8_t>& data,
                     std::vector<uint8_t>& tar) {
  uint8_t header[512] = {};
  auto field = [&](int offset, int width, const std::string& text) {
    std::memcpy(header + offset, text.data(),
                std::min<size_t>(text.size(), static_cast<size_t>(width)));
  };
  auto octal = [](uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llo", digits,
                  static_cast<unsigned long long>(value));
    return std::string(text);
  };
  // At most 99 of the field's 100 bytes are used, so the zeroed header leaves a terminating NUL.
  field(0, 99, name);
  field(100, 8, octal(0644, 7));
  field(108, 8, octal(0, 7));
  field(116, 8, octal(0, 7));
  field(124, 12, octal(data.size(), 11));
  field(136, 12, octal(0, 11));
  // The checksum is defined with its own field read as spaces, so they must be in place before
  // summing. The sum is at most 512 * 255, which fits six octal digits.
  field(148, 8, "        ");
  header[156] = '0';
  field(257, 6, std::string("ustar", 6));
  field(263, 2, "00");
  unsigned sum = 0;
  for (uint8_t byte : header) sum += byte;
  field(148, 8, octal(sum, 6) + std::string(1, '\0') + " ");
  tar.insert(tar.end(), header, header + sizeof header);
  tar.insert(tar.end(), data.begin(), data.end());
  // Rounding the whole archive pads just this member, because earlier ones already end on a
  // multiple of 512. From empty, 700 data bytes make 1212 with the header, padded to 1536.
  tar.resize((tar.size() + 511) / 512 * 512);
}

}  // namespace

std::vector<Input> BinaryInputs(int count, uint64_t max_bytes) {
  std::vector<BinaryFile> files = FindBinaries();
  std::vector<Input> inputs;
  if (files.empty()) return inputs;
  std::sort(files.begin(), files.end(), [](const BinaryFile& a, const BinaryFile& b) {
    return a.size != b.size ? a.size > b.size : a.path < b.path;
  });
  for (int i = 0; i < count && i < static_cast<int>(files.size()); ++i) {
    inputs.push_back({"elf-" + files[i].path.filename().string(),
                      ReadPrefix(files[i].path, max_bytes)});
  }
  // The path breaks ties between equal file names from different folders, keeping the archive
  // order fixed.
  std::sort(files.begin(), files.end(), [](const BinaryFile& a, const BinaryFile& b) {
    return a.path.filename() != b.path.filename() ? a.path.filename() < b.path.filename()
                                                  : a.path < b.path;
  });
  Input tar{"elf-tar", {}};
  for (const BinaryFile& file : files) {
    if (tar.data.size() >= max_bytes) break;
    AppendTarMember(file.path.filename().string(),
                    ReadPrefix(file.path, max_bytes - tar.data.size()), tar.data);
  }
  // The read limit above leaves out header and padding, so the last member can overshoot: with
  // max_bytes 1000, a large first file gives 1536 bytes, cut here to 1000.
  tar.data.resize(std::min<uint64_t>(tar.data.size(), max_bytes));
  inputs.push_back(std::move(tar));
  return inputs;
}

}  // namespace tavik::norix::bench
