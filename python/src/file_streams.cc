#include "file_streams.h"

#include <algorithm>
#include <cstring>

#include "byte_view.h"
#include "library_calls.h"

namespace py = pybind11;

namespace norix_python {
namespace {

// Bytes per call of the file's read or write method: few calls, little
// memory next to the work areas.
constexpr size_t kFileCallSize = 256 * 1024;

// Lets one Python thread at a time into a stream. A lock that another
// thread holds is waited for without the GIL, so that the waiting thread
// never keeps the GIL from the thread inside, which takes it again and
// again; a free one is taken at once, as most are.
class Turn {
 public:
  explicit Turn(std::mutex& mutex) : lock_(mutex, std::try_to_lock) {
    if (lock_.owns_lock()) return;
    py::gil_scoped_release no_gil;
    lock_.lock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// The worker's output, offered through the link. Encode writes flags and
// counts a byte at a time: small writes are gathered into pieces of
// kFileCallSize, large ones (Decode's long blocks) go as they are.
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

  // Offers what is gathered and waits until it was taken.
  void Flush() {
    if (!pending_.empty()) link_.PutOutput(pending_);
    pending_.clear();
  }

 private:
  WorkerLink& link_;
  std::vector<uint8_t> pending_;
};

// The worker's input: what the Python thread offers through the link.
// Before it reads, the worker sends out the output it has gathered, so
// that whatever waits for its next read has every byte written before it:
// a short block that Decode wrote, the chunks that Encode finished.
class LinkInputter final : public tavik::norix::Inputter {
 public:
  LinkInputter(WorkerLink& link, LinkOutputter& output)
      : link_(link), output_(output) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    output_.Flush();
    return link_.TakeInput(buffer, size);
  }
  bool AtEnd() override {
    output_.Flush();
    return link_.InputAtEnd();
  }
  bool HasError() override { return link_.Stopped(); }

 private:
  WorkerLink& link_;
  LinkOutputter& output_;
};

}  // namespace

FileStream::FileStream(
    py::object file,
    std::function<void(tavik::norix::Inputter&, tavik::norix::Outputter&)> call)
    : file_(std::move(file)), worker_(std::make_unique<Worker>()) {
  worker_->thread = std::thread([worker = worker_.get(), call = std::move(call)] {
    LinkOutputter out(worker->link);
    LinkInputter in(worker->link, out);
    try {
      call(in, out);
    } catch (...) {
      worker->failure = std::current_exception();
    }
    // What the call wrote last, the stream's last short block among it,
    // goes out before the end, after a failure too.
    out.Flush();
    worker->link.Done();
  });
}

FileStream::~FileStream() {
  if (!worker_) return;
  worker_->link.Stop();
  py::gil_scoped_release no_gil;
  if (worker_->thread.joinable()) worker_->thread.join();
}

void FileStream::Abandon() {
  // The Worker is leaked on purpose: destroying a joinable std::thread
  // would terminate the process, and a mutex or condition variable held in
  // the parent cannot be destroyed in the child.
  static_cast<void>(worker_.release());
}

void FileStream::CheckWorker() const {
  if (!worker_) {
    throw py::value_error("a norix file open when the process forked is closed in the child");
  }
}

WorkerLink::Event FileStream::Wait() {
  py::gil_scoped_release no_gil;
  return worker_->link.Wait();
}

void FileStream::Finish() {
  {
    py::gil_scoped_release no_gil;
    if (worker_->thread.joinable()) worker_->thread.join();
  }
  if (!failure_) failure_ = worker_->failure;
}

void FileStream::Fail() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    failure_ = std::make_exception_ptr(PythonFailure{error.value()});
  } catch (...) {
    failure_ = std::current_exception();
  }
  worker_->link.Stop();
  Finish();
}

void FileStream::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

StreamReader::StreamReader(py::object file, int threads)
    : FileStream(std::move(file),
                 [threads](tavik::norix::Inputter& in, tavik::norix::Outputter& out) {
                   DecodeStream(in, out, threads);
                 }) {}

// The worker may be copying out of piece_, which goes before the base.
StreamReader::~StreamReader() { Close(); }

size_t StreamReader::ReadInto(std::span<uint8_t> buffer) {
  CheckWorker();
  const Turn turn(this->turn());
  while (true) {
    RaiseFailure();
    switch (Wait()) {
      case WorkerLink::Event::kOutput: {
        const std::span<const uint8_t> output = link().Output();
        const size_t count = std::min(buffer.size(), output.size());
        std::memcpy(buffer.data(), output.data(), count);
        link().Release(count);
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
    const ByteView view(piece, "what the file's read() returns");
    if (view.bytes().size() > kFileCallSize) {
      throw py::value_error("read() returned more bytes than asked for");
    }
    if (view.bytes().empty()) {
      link().CloseInput();
      return;
    }
    piece_.assign(view.bytes().begin(), view.bytes().end());
    link().OfferInput(piece_);
  } catch (...) {
    Fail();
  }
}

void StreamReader::Close() {
  if (!HasWorker()) return;
  const Turn turn(this->turn());
  link().Stop();
  Finish();
}

StreamWriter::StreamWriter(py::object file, int level, int threads)
    : FileStream(std::move(file),
                 [level, threads](tavik::norix::Inputter& in, tavik::norix::Outputter& out) {
                   EncodeStream(in, out, level, threads);
                 }) {
  gathered_.reserve(kGatherSize);
}

void StreamWriter::Write(std::span<const uint8_t> data) {
  CheckWorker();
  const Turn turn(this->turn());
  RaiseFailure();
  if (gathered_.size() + data.size() > kGatherSize) HandOffGathered();
  if (data.size() >= kGatherSize) {
    HandOff(data);
  } else {
    gathered_.insert(gathered_.end(), data.begin(), data.end());
  }
  position_ += data.size();
}

void StreamWriter::Flush() {
  CheckWorker();
  const Turn turn(this->turn());
  if (closed_) return;
  RaiseFailure();
  HandOffGathered();
}

void StreamWriter::Close() {
  if (!HasWorker()) return;
  const Turn turn(this->turn());
  RaiseFailure();
  HandOffGathered();
  closed_ = true;
  link().CloseInput();
  ServeUntil(WorkerLink::Event::kDone);
}

void StreamWriter::HandOff(std::span<const uint8_t> data) {
  link().OfferInput(data);
  ServeUntil(WorkerLink::Event::kInputTaken);
}

void StreamWriter::HandOffGathered() {
  if (gathered_.empty()) return;
  HandOff(gathered_);
  gathered_.clear();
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
  const std::span<const uint8_t> output = link().Output();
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
  link().Release(output.size());
}

}  // namespace norix_python
