// Both ends of the huge-stream test, which pipes more data through the
// norix tool than fits in 32 bits without storing any of it:
//   huge_stream generate <bytes> <report>  writes <bytes> of generated data
//                                          to standard output
//   huge_stream pass <report>              copies standard input to
//                                          standard output
// Either writes "<byte count> <digest>" to the file <report> at the end.
// The data is deterministic text-like noise, so the encoder sees literals,
// pairs and matches, and level 0 gets through it at its usual speed.
// The digest is a four-lane multiply-rotate hash over 8-byte words, fast
// enough not to slow the pipe; it guards against damage, not against an
// adversary.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBufferSize = size_t{1} << 20;
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

uint64_t Rotate(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

class Digest {
 public:
  void Update(const uint8_t* data, size_t size) {
    count_ += size;
    if (used_ == 0) {
      for (; size >= sizeof stripe_; data += sizeof stripe_, size -= sizeof stripe_) {
        Mix(data);
      }
    }
    while (size > 0) {
      const size_t take = std::min(size, sizeof stripe_ - used_);
      std::memcpy(stripe_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ == sizeof stripe_) {
        Mix(stripe_);
        used_ = 0;
      }
    }
  }

  // The digest of everything so far, as 16 hex digits; the object is spent.
  void Write(std::FILE* file) {
    std::memset(stripe_ + used_, 0, sizeof stripe_ - used_);
    Mix(stripe_);
    uint64_t h = count_ * kPrime1;
    for (uint64_t lane : lanes_) h = Rotate(h ^ Round(0, lane), 27) * kPrime1 + kPrime2;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    std::fprintf(file, "%llu %016llx\n", static_cast<unsigned long long>(count_),
                 static_cast<unsigned long long>(h));
  }

 private:
  static uint64_t Round(uint64_t lane, uint64_t word) {
    return Rotate(lane + word * kPrime2, 31) * kPrime1;
  }
  void Mix(const uint8_t* stripe) {
    for (int i = 0; i < 4; ++i) {
      uint64_t word;
      std::memcpy(&word, stripe + 8 * i, 8);
      lanes_[i] = Round(lanes_[i], word);
    }
  }

  uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  uint8_t stripe_[32] = {};
  size_t used_ = 0;
  uint64_t count_ = 0;
};

// Produces the test data a buffer at a time: words drawn at random from a
// small vocabulary, and one time in 32 each an 8-byte pseudo-random word or
// a copy of 4 to 259 earlier bytes.
// Copies reach back up to 64 KiB, across buffers: each buffer is built
// behind the last 64 KiB of the one before.
class Generator {
 public:
  Generator() : data_(kHistory + kBufferSize + 264) {}

  // The next `size` bytes (at most kBufferSize); valid until the next call.
  const uint8_t* Next(size_t size) {
    std::memmove(data_.data(), data_.data() + end_ - kHistory, kHistory);
    uint8_t* out = data_.data() + kHistory;
    size_t n = 0;
    while (n < size) {
      const uint64_t r = Random();
      const unsigned pick = r & 31;
      if (pick == 0 && made_ + n >= 4) {
        const size_t reach = std::min<uint64_t>(made_ + n, kHistory);
        const size_t distance = 1 + (r >> 20) % reach;
        const size_t length = std::min<size_t>(4 + (r >> 8) % 256, distance);
        std::memcpy(out + n, out + n - distance, length);
        n += length;
      } else if (pick == 1) {
        std::memcpy(out + n, &r, 8);
        n += 8;
      } else {
        const char* word = kWords[(r >> 8) % std::size(kWords)];
        const size_t length = std::strlen(word);
        std::memcpy(out + n, word, length);
        n += length;
      }
    }
    // Bytes made past `size` are dropped. Every buffer but the last is
    // full, so the data depends on nothing but the total size.
    made_ += size;
    end_ = kHistory + size;
    return out;
  }

 private:
  static constexpr size_t kHistory = size_t{1} << 16;
  static constexpr const char* kWords[] = {
      "the ",     "stream ", "block ",  "of ",     "chunk ",  "ring ",   "index ",
      "context ", "match ",  "rank ",   "a ",      "literal ", "pair ",  "code ",
      "length ",  "byte ",   "to ",     "and ",    "is ",     "in ",     "slot ",
      "table ",   "bits ",   "header ", "payload ", "count ", "level ",  "flag ",
      "end, ",    "start. ", "16 ",     "4096 "};

  uint64_t Random() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }

  uint64_t state_ = 0x6E6F726978ull;
  std::vector<uint8_t> data_;
  size_t end_ = kHistory;  // end of the current buffer in data_
  uint64_t made_ = 0;      // bytes handed out so far
};

bool WriteReport(const char* path, Digest& digest) {
  std::FILE* report = std::fopen(path, "w");
  if (report == nullptr) return false;
  digest.Write(report);
  return std::fclose(report) == 0;
}

int Generate(unsigned long long total, const char* report) {
  Generator generator;
  Digest digest;
  for (unsigned long long done = 0; done < total;) {
    const size_t size = static_cast<size_t>(std::min<unsigned long long>(kBufferSize, total - done));
    const uint8_t* data = generator.Next(size);
    digest.Update(data, size);
    if (std::fwrite(data, 1, size, stdout) != size) return 1;
    done += size;
  }
  if (std::fflush(stdout) != 0) return 1;
  return WriteReport(report, digest) ? 0 : 1;
}

int Pass(const char* report) {
  std::vector<uint8_t> buffer(kBufferSize);
  Digest digest;
  size_t got;
  while ((got = std::fread(buffer.data(), 1, kBufferSize, stdin)) > 0) {
    digest.Update(buffer.data(), got);
    if (std::fwrite(buffer.data(), 1, got, stdout) != got) return 1;
  }
  if (std::ferror(stdin) || std::fflush(stdout) != 0) return 1;
  return WriteReport(report, digest) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) {
    return Generate(std::strtoull(argv[2], nullptr, 10), argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], "pass") == 0) return Pass(argv[2]);
  std::fprintf(stderr, "usage: huge_stream generate <bytes> <report>\n"
                       "       huge_stream pass <report>\n");
  return 2;
}
