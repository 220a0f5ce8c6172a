#include "file_streams.h"

#include <algorithm>
#include <cstring>

#include "byte_view.h"
#include "norix_codec.h"

namespace py = pybind11;

namespace norix_python {
namespace {

// Bytes per call of the file's read or write method: few calls, little
// memory next to the work areas.
constexpr size_t kFileCallSize = 256 * 1024;

// The stream's blocks: the encoder codes once one is full, and only then.
constexpr uint64_t kBlockBytes = uint64_t{1} << 24;

// Lets one Python thread at a time into a stream. A lock that another
// thread holds is waited for without the GIL, so that the waiting thread
// never keeps the GIL from the thread inside, which gives it up whenever it
// codes; a free one is taken at once, as most are.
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

// Runs `code` without the GIL when it has real work to do; a call that
// only copies bytes in or out is quicker than giving the GIL up.
template <typename Code>
size_t MaybeWithoutGil(bool copies_only, Code code) {
  if (copies_only) return code();
  py::gil_scoped_release no_gil;
  return code();
}

}  // namespace

void FileStream::CheckOpen() const {
  if (abandoned_) {
    throw py::value_error("a norix file open when the process forked is closed in the child");
  }
}

void FileStream::Fail() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    failure_ = std::make_exception_ptr(PythonFailure{error.value()});
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void FileStream::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

StreamReader::StreamReader(py::object file, int threads)
    : FileStream(std::move(file)), decoder_(threads) {}

size_t StreamReader::ReadInto(std::span<uint8_t> buffer) {
  CheckOpen();
  const Turn turn(this->turn());
  RaiseFailure();
  while (!finished_ && !closed_) {
    tavik::norix::StreamOutput out{buffer, 0};
    tavik::norix::StreamInput in{piece_, piece_pos_};
    size_t pending = 0;
    try {
      pending = MaybeWithoutGil(pending_ >= buffer.size(),
                                [&] { return decoder_.Code(out, in, file_ended_); });
    } catch (...) {
      // The bytes restored before the failure are read first.
      piece_pos_ = in.pos;
      Fail();
      if (out.pos != 0) return out.pos;
      RaiseFailure();
    }
    piece_pos_ = in.pos;
    pending_ = pending;
    if (out.pos != 0) return out.pos;
    if (piece_pos_ < piece_.size()) continue;
    if (file_ended_) {
      finished_ = true;
    } else {
      ReadFile();
    }
  }
  return 0;
}

void StreamReader::ReadFile() {
  try {
    const py::object piece = file_.attr("read")(kFileCallSize);
    const ByteView view(piece, "what the file's read() returns");
    if (view.bytes().size() > kFileCallSize) {
      throw py::value_error("read() returned more bytes than asked for");
    }
    piece_.assign(view.bytes().begin(), view.bytes().end());
    piece_pos_ = 0;
    file_ended_ = piece_.empty();
  } catch (...) {
    Fail();
    RaiseFailure();
  }
}

StreamWriter::StreamWriter(py::object file, int level, int threads)
    : FileStream(std::move(file)), encoder_(level, threads), threaded_(threads != 1),
      output_(kFileCallSize) {}

void StreamWriter::Write(std::span<const uint8_t> data) {
  CheckOpen();
  const Turn turn(this->turn());
  RaiseFailure();
  if (closed_) throw py::value_error("write to a finished norix stream");
  GatherOrCode(data);
}

void StreamWriter::GatherOrCode(std::span<const uint8_t> data) {
  if (!threaded_) {
    Code(data, false);
  } else {
    if (gathered_.size() + data.size() > kFileCallSize) CodeGathered();
    if (data.size() >= kFileCallSize) {
      Code(data, false);
    } else {
      gathered_.insert(gathered_.end(), data.begin(), data.end());
    }
  }
  position_ += data.size();
}

void StreamWriter::CodeGathered() {
  if (gathered_.empty()) return;
  // Code counts position_ from the bytes before these.
  const uint64_t position = position_;
  position_ -= gathered_.size();
  Code(gathered_, false);
  position_ = position;
  gathered_.clear();
}

void StreamWriter::Flush() {
  CheckOpen();
  const Turn turn(this->turn());
  if (closed_) return;
  RaiseFailure();
  CodeGathered();
  WriteOutput();
}

void StreamWriter::Close() {
  if (abandoned_) return;
  const Turn turn(this->turn());
  if (closed_) return;
  RaiseFailure();
  CodeGathered();
  closed_ = true;
  Code({}, true);
  WriteOutput();
}

void StreamWriter::Abandon() {
  FileStream::Abandon();
  encoder_.Abandon();
}

void StreamWriter::Code(std::span<const uint8_t> data, bool end) {
  // Bytes that leave the block short of full are only copied into it; on
  // several threads every call waits for them.
  const bool copies_only =
      !threaded_ && !end && position_ % kBlockBytes + data.size() < kBlockBytes;
  tavik::norix::StreamInput in{data, 0};
  for (;;) {
    tavik::norix::StreamOutput out{output_, output_size_};
    size_t pending = 0;
    try {
      pending = MaybeWithoutGil(copies_only, [&] { return encoder_.Code(out, in, end); });
    } catch (...) {
      Fail();
      RaiseFailure();
    }
    output_size_ = out.pos;
    if (in.pos == data.size() && pending == 0) return;
    WriteOutput();
  }
}

void StreamWriter::WriteOutput() {
  try {
    // A raw file may take only part of a write and says how much; other
    // file-like objects often return None for "all of it".
    size_t written = 0;
    while (written < output_size_) {
      const py::object count = file_.attr("write")(
          py::bytes(reinterpret_cast<const char*>(output_.data()) + written,
                    output_size_ - written));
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
  output_size_ = 0;
}

}  // namespace norix_python
