#include "file_streams.h"

#include <algorithm>
#include <cstring>

#include "byte_view.h"
#include "library_calls.h"
#include "norix_stream.h"

namespace py = pybind11;

namespace norix_python {
namespace {

// Bytes per call of the file's read or write method: few calls, little
// memory next to the work areas.
constexpr size_t kFileCallSize = 256 * 1024;

// Lets one Python thread at a time into a stream. The lock is taken without
// the GIL, so that a thread waiting for its turn never keeps the GIL from
// the thread inside, which takes it again and again.
class Turn {
 public:
  explicit Turn(std::mutex& mutex) : lock_(mutex, std::defer_lock) {
    py::gil_scoped_release no_gil;
    lock_.lock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// The worker's input: what the Python thread offers through the link.
class LinkInputter final : public tavik::norix::Inputter {
 public:
  explicit LinkInputter(WorkerLink& link) : link_(link) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    return link_.TakeInput(buffer, size);
  }
  bool AtEnd() override { return link_.InputAtEnd(); }
  bool HasError() override { return link_.Stopped(); }

 private:
  WorkerLink& link_;
};

// The worker's output, offered through the link. Encode writes flags and
// counts a byte at a time: small writes are gathered into pieces of
// kFileCallSize, large ones (Decode's blocks) go as they are.
class LinkOutputter final : public tavik::norix::Outputter {
 public:
  explicit LinkOutputter(WorkerLink& link) : link_(link) {
    pending_.reserve(kFileCallSize);
  }
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    if (pending_.size() + size > kFileCallSize) Flush();
    if (size >= kFileCallSize) {
      return link_.PutOutput({buffer, static_cast<size_t>(size)}) ? size : 0;
    }
    pending_.insert(pending_.end(), buffer, buffer + size);
    return size;
  }
  bool HasError() override { return link_.Stopped(); }

  void Flush() {
    if (!pending_.empty()) link_.PutOutput(pending_);
    pending_.clear();
  }

 private:
  WorkerLink& link_;
  std::vector<uint8_t> pending_;
};

}  // namespace

FileStream::FileStream(py::object file, std::function<void(WorkerLink&)> call)
    : file_(std::move(file)) {
  worker_ = std::thread([this, call = std::move(call)] {
    try {
      call(link_);
    } catch (...) {
      worker_failure_ = std::current_exception();
    }
    link_.Done();
  });
}

FileStream::~FileStream() {
  link_.Stop();
  py::gil_scoped_release no_gil;
  if (worker_.joinable()) worker_.join();
}

WorkerLink::Event FileStream::Wait() {
  py::gil_scoped_release no_gil;
  return link_.Wait();
}

void FileStream::Finish() {
  {
    py::gil_scoped_release no_gil;
    if (worker_.joinable()) worker_.join();
  }
  if (!failure_) failure_ = worker_failure_;
}

void FileStream::Fail() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    failure_ = std::make_exception_ptr(PythonFailure{error.value()});
  } catch (...) {
    failure_ = std::current_exception();
  }
  link_.Stop();
  Finish();
}

void FileStream::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

StreamReader::StreamReader(py::object file, int threads)
    : FileStream(std::move(file), [threads](WorkerLink& link) {
        LinkInputter in(link);
        LinkOutputter out(link);
        DecodeStream(in, out, threads);
      }) {}

// The worker may be copying out of piece_, which goes before the base.
StreamReader::~StreamReader() { Close(); }

size_t StreamReader::ReadInto(std::span<uint8_t> buffer) {
  const Turn turn(turn_);
  while (true) {
    RaiseFailure();
    switch (Wait()) {
      case WorkerLink::Event::kOutput: {
        const std::span<const uint8_t> output = link_.Output();
        const size_t count = std::min(buffer.size(), output.size());
        std::memcpy(buffer.data(), output.data(), count);
        link_.Release(count);
        return count;
      }
      case WorkerLink::Event::kInputTaken:
        ReadFile();
        break;
      case WorkerLink::Event::kDone:
        Finish();
        RaiseFailure();
        return 0;
    }
  }
}

void StreamReader::ReadFile() {
  try {
    const py::object piece = file_.attr("read")(kFileCallSize);
    const ByteView view(piece);
    if (view.bytes().size() > kFileCallSize) {
      throw py::value_error("read() returned more bytes than asked for");
    }
    if (view.bytes().empty()) {
      link_.CloseInput();
      return;
    }
    piece_.assign(view.bytes().begin(), view.bytes().end());
    link_.OfferInput(piece_);
  } catch (...) {
    Fail();
  }
}

void StreamReader::Close() {
  const Turn turn(turn_);
  link_.Stop();
  Finish();
}

StreamWriter::StreamWriter(py::object file, int level, int threads)
    : FileStream(std::move(file), [level, threads](WorkerLink& link) {
        LinkInputter in(link);
        LinkOutputter out(link);
        if (EncodeStream(in, out, level, threads) == 0) out.Flush();
      }) {}

void StreamWriter::Write(std::span<const uint8_t> data) {
  const Turn turn(turn_);
  RaiseFailure();
  link_.OfferInput(data);
  ServeUntil(WorkerLink::Event::kInputTaken);
}

void StreamWriter::Close() {
  const Turn turn(turn_);
  RaiseFailure();
  link_.CloseInput();
  ServeUntil(WorkerLink::Event::kDone);
}

void StreamWriter::ServeUntil(WorkerLink::Event goal) {
  while (true) {
    const WorkerLink::Event event = Wait();
    if (event == WorkerLink::Event::kOutput) {
      WriteOutput();
      continue;
    }
    if (event == WorkerLink::Event::kDone) {
      Finish();
      RaiseFailure();
    }
    if (event == goal) return;
    throw py::value_error("write to a finished norix stream");
  }
}

void StreamWriter::WriteOutput() {
  const std::span<const uint8_t> output = link_.Output();
  try {
    // A raw file may take only part of a write and says how much; other
    // file-like objects often return None for "all of it".
    size_t written = 0;
    while (written < output.size()) {
      const py::object count = file_.attr("write")(
          py::bytes(reinterpret_cast<const char*>(output.data()) + written,
                    output.size() - written));
      if (count.is_none()) break;
      if (count.cast<size_t>() == 0) {
        throw py::value_error("write() took none of the bytes");
      }
      written += count.cast<size_t>();
    }
  } catch (...) {
    Fail();
    RaiseFailure();
  }
  link_.Release(output.size());
}

}  // namespace norix_python
