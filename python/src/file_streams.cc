#include "file_streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_view.h"
#include "library_calls.h"
#include "norix_stream.h"

namespace py = pybind11;

namespace norix_python {
namespace {

// Bytes per call of the file's read or write method: large enough that the
// GIL is taken rarely, small next to the work areas.
constexpr size_t kFileCallSize = 256 * 1024;

// Keeps the first failure of a worker: a failure of the file explains
// whatever the library throws after it.
void Keep(std::exception_ptr& failure, std::exception_ptr cause) {
  if (!failure) failure = std::move(cause);
}

// Runs a call of the file object with the GIL held. Any exception is kept
// in `failure` instead of crossing the library; returns whether it ran.
template <typename Call>
bool CallFile(std::exception_ptr& failure, Call call) {
  py::gil_scoped_acquire gil;
  try {
    call();
    return true;
  } catch (py::error_already_set& error) {
    Keep(failure, std::make_exception_ptr(PythonFailure{error.value()}));
  } catch (...) {
    Keep(failure, std::current_exception());
  }
  return false;
}

// The compressed stream from `file.read`, for Decode. Decode reads flags
// and counts a byte at a time, so the bytes come in pieces of
// kFileCallSize and are served from here.
class PythonFileInputter final : public tavik::norix::Inputter {
 public:
  PythonFileInputter(py::handle file, std::exception_ptr& failure)
      : file_(file), failure_(failure), buffer_(kFileCallSize) {}

  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    if (AtEnd()) return 0;
    const size_t count = std::min<uint64_t>(size, end_ - next_);
    std::memcpy(buffer, buffer_.data() + next_, count);
    next_ += count;
    return count;
  }
  bool AtEnd() override { return next_ == end_ && !Refill(); }
  bool HasError() override { return failure_ != nullptr; }

 private:
  // True when new bytes arrived; false at the end of the file and after a
  // failure.
  bool Refill() {
    if (at_file_end_ || failure_) return false;
    next_ = end_ = 0;
    CallFile(failure_, [this] {
      const py::object piece = file_.attr("read")(kFileCallSize);
      const ByteView view(piece);
      if (view.bytes().size() > kFileCallSize) {
        throw py::value_error("read() returned more bytes than asked for");
      }
      std::memcpy(buffer_.data(), view.bytes().data(), view.bytes().size());
      end_ = view.bytes().size();
    });
    at_file_end_ = end_ == 0;
    return end_ > 0;
  }

  py::handle file_;
  std::exception_ptr& failure_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t end_ = 0;
  bool at_file_end_ = false;
};

// The compressed stream into `file.write`, for Encode, gathered into pieces
// of kFileCallSize bytes. Flush passes on the rest.
class PythonFileOutputter final : public tavik::norix::Outputter {
 public:
  PythonFileOutputter(py::handle file, std::exception_ptr& failure)
      : file_(file), failure_(failure) {
    pending_.reserve(kFileCallSize);
  }

  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    if (failure_) return 0;
    pending_.insert(pending_.end(), buffer, buffer + size);
    if (pending_.size() >= kFileCallSize) Flush();
    return size;
  }
  bool HasError() override { return failure_ != nullptr; }

  void Flush() {
    if (pending_.empty() || failure_) return;
    CallFile(failure_, [this] {
      // A raw file may take only part of a write and says how much; other
      // file-like objects often return None for "all of it".
      size_t written = 0;
      while (written < pending_.size()) {
        const py::object count = file_.attr("write")(py::bytes(
            reinterpret_cast<const char*>(pending_.data()) + written,
            pending_.size() - written));
        if (count.is_none()) break;
        if (count.cast<size_t>() == 0) {
          throw py::value_error("write() took none of the bytes");
        }
        written += count.cast<size_t>();
      }
    });
    pending_.clear();
  }

 private:
  py::handle file_;
  std::exception_ptr& failure_;
  std::vector<uint8_t> pending_;
};

// The uncompressed bytes that Python writes, for Encode.
class HandOffInputter final : public tavik::norix::Inputter {
 public:
  explicit HandOffInputter(ByteHandOff& hand_off) : hand_off_(hand_off) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    return hand_off_.Take(buffer, size);
  }
  bool AtEnd() override { return hand_off_.AtEnd(); }
  bool HasError() override { return false; }

 private:
  ByteHandOff& hand_off_;
};

// The restored bytes, for Python to read. Fails once the reader stopped.
class HandOffOutputter final : public tavik::norix::Outputter {
 public:
  explicit HandOffOutputter(ByteHandOff& hand_off) : hand_off_(hand_off) {}
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    stopped_ = !hand_off_.Put({buffer, static_cast<size_t>(size)});
    return stopped_ ? 0 : size;
  }
  bool HasError() override { return stopped_; }

 private:
  ByteHandOff& hand_off_;
  bool stopped_ = false;
};

}  // namespace

void Worker::Join() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) thread_.join();
}

StreamReader::StreamReader(py::object file, int threads)
    : file_(std::move(file)), threads_(threads) {
  worker_.Start([this] { Run(); });
}

StreamReader::~StreamReader() {
  py::gil_scoped_release no_gil;
  Close();
}

void StreamReader::Run() {
  try {
    PythonFileInputter in(file_, failure_);
    HandOffOutputter out(restored_);
    DecodeStream(in, out, threads_);
  } catch (...) {
    Keep(failure_, std::current_exception());
  }
  restored_.Close();
}

size_t StreamReader::ReadInto(uint8_t* buffer, size_t size) {
  const size_t count = restored_.Take(buffer, size);
  if (count > 0) return count;
  // The worker has closed the hand-off, so its failure is settled.
  worker_.Join();
  if (failure_) std::rethrow_exception(failure_);
  return 0;
}

void StreamReader::Close() {
  restored_.Stop();
  worker_.Join();
}

StreamWriter::StreamWriter(py::object file, int level, int threads)
    : file_(std::move(file)), level_(level), threads_(threads) {
  worker_.Start([this] { Run(); });
}

StreamWriter::~StreamWriter() {
  py::gil_scoped_release no_gil;
  input_.Close();
  worker_.Join();
}

void StreamWriter::Run() {
  try {
    HandOffInputter in(input_);
    PythonFileOutputter out(file_, failure_);
    if (EncodeStream(in, out, level_, threads_) == 0) out.Flush();
  } catch (...) {
    Keep(failure_, std::current_exception());
  }
  input_.Stop();
}

void StreamWriter::Write(std::span<const uint8_t> data) {
  if (input_.Put(data)) return;
  // The worker took no more input: it has ended, or is ending, on a failure.
  worker_.Join();
  if (failure_) std::rethrow_exception(failure_);
  throw py::value_error("write to a finished norix stream");
}

void StreamWriter::Close() {
  input_.Close();
  worker_.Join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace norix_python
