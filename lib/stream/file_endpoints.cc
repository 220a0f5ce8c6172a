// Endpoints over standard I/O streams: each operation is one stdio call, all
// buffering is stdio's own.
#include <stdexcept>
#include <string>

#include "norix_stream.h"

namespace tavik::norix {
namespace {

bool StreamHasError(std::FILE* file) { return std::ferror(file) != 0; }

// Every later call would dereference it.
std::FILE* NonNull(std::FILE* file, const char* endpoint) {
  if (file == nullptr) {
    throw std::invalid_argument(std::string("tavik::norix::") + endpoint +
                                "(): null FILE*.");
  }
  return file;
}

}  // namespace

FileInputter::FileInputter(std::FILE* file)
    : file(NonNull(file, "FileInputter")) {}

FileOutputter::FileOutputter(std::FILE* file)
    : file(NonNull(file, "FileOutputter")) {}

uint64_t FileInputter::ReadBytes(uint8_t* buffer, uint64_t size) {
  const uint64_t count = std::fread(buffer, 1, size, file);
  byte_count += count;
  return count;
}

bool FileInputter::AtEnd() {
  // ungetc(EOF) fails and returns EOF, so the end (or a read error) shows up
  // as the push-back failing; a byte 0xFF is pushed back like any other.
  return std::ungetc(std::fgetc(file), file) == EOF;
}

bool FileInputter::HasError() { return StreamHasError(file); }

uint64_t FileOutputter::WriteBytes(const uint8_t* buffer, uint64_t size) {
  const uint64_t count = std::fwrite(buffer, 1, size, file);
  byte_count += count;
  return count;
}

bool FileOutputter::HasError() { return StreamHasError(file); }

}  // namespace tavik::norix
