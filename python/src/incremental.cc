#include "incremental.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "norix_codec.h"

namespace py = pybind11;

namespace norix_python {
namespace {

constexpr size_t kOutputStep = 256 * 1024;
// The stream's blocks: the encoder codes once one is full, and only then.
constexpr uint64_t kBlockBytes = uint64_t{1} << 24;

// Calls `code(out)` into an output grown as it fills, until `code` says it
// is done or the output holds `limit` bytes, without the GIL unless
// `copies_only`. Returns the output as bytes; an exception from `code` goes
// to `failure`, with the output written before it still returned.
template <typename Code>
py::bytes Collect(uint64_t limit, bool copies_only, std::exception_ptr& failure,
                  Code code) {
  std::vector<uint8_t> output;
  {
    std::optional<py::gil_scoped_release> no_gil;
    if (!copies_only) no_gil.emplace();
    for (bool done = false; !done && output.size() < limit;) {
      const size_t start = output.size();
      output.resize(start + static_cast<size_t>(std::min<uint64_t>(
                                limit - start, std::max(kOutputStep, start))));
      tavik::norix::StreamOutput out{output, start};
      try {
        done = code(out);
      } catch (...) {
        failure = std::current_exception();
        done = true;
      }
      output.resize(out.pos);
    }
  }
  return py::bytes(reinterpret_cast<const char*>(output.data()), output.size());
}

}  // namespace

CompressObject::CompressObject(int level, int threads) : encoder_(level, threads) {}

py::bytes CompressObject::Compress(std::span<const uint8_t> data) {
  if (flushed_) throw py::value_error("compress() after flush()");
  py::bytes ready = Code(data, false);
  position_ += data.size();
  return ready;
}

py::bytes CompressObject::Flush() {
  if (flushed_) throw py::value_error("flush() called twice");
  flushed_ = true;
  return Code({}, true);
}

py::bytes CompressObject::Code(std::span<const uint8_t> data, bool end) {
  // Bytes that leave the block short of full are only copied into it.
  const bool copies_only = !end && position_ % kBlockBytes + data.size() < kBlockBytes;
  tavik::norix::StreamInput in{data, 0};
  std::exception_ptr failure;
  py::bytes ready = Collect(UINT64_MAX, copies_only, failure, [&](auto& out) {
    const size_t pending = encoder_.Code(out, in, end);
    return in.pos == data.size() && pending == 0;
  });
  // Only memory can run out; the stream is then of no use.
  if (failure) std::rethrow_exception(failure);
  return ready;
}

DecompressObject::DecompressObject(int threads) : decoder_(threads) {}

py::bytes DecompressObject::Decompress(std::span<const uint8_t> data, uint64_t max_length) {
  if (failure_) std::rethrow_exception(failure_);
  if (eof_) throw py::value_error("decompress() after flush()");
  return Code(data, max_length, false);
}

py::bytes DecompressObject::Flush() {
  if (failure_) std::rethrow_exception(failure_);
  if (eof_) return py::bytes();
  py::bytes rest = Code({}, UINT64_MAX, true);
  eof_ = !failure_;
  return rest;
}

py::bytes DecompressObject::Code(std::span<const uint8_t> data, uint64_t max_length,
                                 bool end) {
  if (!kept_.empty()) {
    kept_.insert(kept_.end(), data.begin(), data.end());
    data = kept_;
  }
  tavik::norix::StreamInput in{data, 0};
  py::bytes restored = Collect(max_length, false, failure_, [&](auto& out) {
    pending_ = decoder_.Code(out, in, end);
    return in.pos == in.bytes.size() && pending_ == 0;
  });
  kept_ = std::vector<uint8_t>(in.bytes.begin() + static_cast<std::ptrdiff_t>(in.pos),
                               in.bytes.end());
  // The bytes restored before damage come first; the next call raises.
  if (failure_ && py::len(restored) == 0) std::rethrow_exception(failure_);
  return restored;
}

}  // namespace norix_python
