// The benchmark inputs: the files of the corpus folder, their
// concatenation, the machine's own binaries, and generated data with a
// fixed seed.
#ifndef NORIX_BENCH_INPUTS_H
#define NORIX_BENCH_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::norix::bench {

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

// The regular files of `dir`, sorted by name, except Markdown files, each
// cut to its first `max_bytes` bytes. Empty when the folder is missing or
// unreadable; `error` then says why.
std::vector<Input> LoadCorpus(const std::string& dir, uint64_t max_bytes,
                              std::string& error);

// The files one after another, each contributing at most `max_bytes_each`.
Input Concatenate(const std::vector<Input>& files, uint64_t max_bytes_each,
                  const std::string& name);

// `size` bytes of uniform noise from a fixed seed: incompressible.
Input RandomInput(uint64_t size);

// `size` bytes of runs of one byte value, each 16 to 65,536 bytes long, with
// values and lengths from a fixed seed.
Input RunsInput(uint64_t size);

// Executables and shared libraries installed on this machine (the ELF
// files of the system's program and library folders, symbolic links left
// out): the `count` largest, each cut to its first `max_bytes` bytes and
// named "elf-" and its file name, then "elf-tar", a tar archive of all of
// them in order of file name, cut to `max_bytes` too. Empty where the
// folders hold no ELF file.
std::vector<Input> BinaryInputs(int count, uint64_t max_bytes);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_INPUTS_H
