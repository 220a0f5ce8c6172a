// Uses the installed library as a C++ program would: the one-shot calls,
// Encode and Decode with a handler of its own over memory endpoints, the
// contexts, and the damaged-stream error with its code.
#include <norix_codec.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts OnBlock calls and ignores the other events, so main can check how many blocks Decode
// reported.
class BlockCounter : public tavik::norix::ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override { ++blocks; }
  int blocks = 0;
};

int Fail(const char* what) {
  std::fprintf(stderr, "consumer_cxx: %s\n", what);
  return 1;
}

}  // namespace

// Compresses a repetitive text once and uses that stream as the reference for the later steps:
// one-shot decoding, Decode with a handler, and reusable contexts. A damaged copy must then make
// both decoding routes throw. The first failed check ends the program with 1.
int main() {
  namespace norix = tavik::norix;
  std::string text;
  // Line numbers wrap after 96, so the 49,790 bytes repeat and the stream must come out smaller
  // than the input.
  for (int i = 0; i < 2000; ++i)
    text += "installed norix, line " + std::to_string(i % 97) + "\n";
  const std::vector<uint8_t> data(text.begin(), text.end());

  const std::vector<uint8_t> stream = norix::CompressBytes(data, 2);
  if (stream.size() >= data.size()) return Fail("no compression");
  if (stream.size() > norix::CompressBound(data.size())) return Fail("bound");
  if (norix::DecompressBytes(stream, data.size()) != data)
    return Fail("round trip");

  norix::MemoryInputter in(stream);
  norix::VectorOutputter out;
  BlockCounter counter;
  // Decode signals success with 0, and the whole text is expected to arrive as a single block.
  if (norix::Decode(in, out, counter) != 0 || out.bytes != data ||
      counter.blocks != 1) {
    return Fail("Decode");
  }

  norix::Encoder encoder;
  norix::Decoder decoder;
  // The context must reproduce the one-shot stream byte for byte, which holds only if both calls
  // pass the same second argument, here 2.
  if (encoder.Compress(data, 2) != stream ||
      decoder.Decompress(stream, data.size()) != data) {
    return Fail("contexts");
  }

  std::vector<uint8_t> damaged = stream;
  damaged[0] = 7;
  try {
    norix::DecompressBytes(damaged, data.size());
    // Reached only when nothing was thrown; an exception of another type would leave main
    // uncaught.
    return Fail("damage not detected");
  } catch (const norix::DecodeError& error) {
    if (error.code() != norix::DecodeErrorCode::kInvalidFlag) {
      return Fail("damage code");
    }
  }
  // Reuses the decoder that has just decoded a good stream. Catching std::runtime_error checks
  // that callers can handle the failure through the standard type.
  try {
    decoder.Decompress(damaged, data.size());
    return Fail("damage not detected by the context");
  } catch (const std::runtime_error&) {
  }
  std::puts("consumer_cxx: ok");
  return 0;
}
