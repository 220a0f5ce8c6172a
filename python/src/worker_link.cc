/*
 * Passes spans between two threads under one mutex and one condition variable, whose waiters
 * recheck the shared state after each wake. An empty span means nothing is on offer, so consuming
 * the last byte is itself the reply to the offering side. Stopping overrides pending offers in
 * both directions.
 */
#include "worker_link.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace norix_python {

size_t WorkerLink::TakeInput(uint8_t* buffer, size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !input_.empty() || input_closed_ || stopped_; });
  if (stopped_) return 0;
  // Closing doesn't discard bytes still on offer: 10 bytes read with size 4 give 4, 4, 2, then 0
  // once closed.
  const size_t count = std::min(size, input_.size());
  std::memcpy(buffer, input_.data(), count);
  input_ = input_.subspan(count);
  if (input_.empty()) changed_.notify_all();
  return count;
}

bool WorkerLink::InputAtEnd() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !input_.empty() || input_closed_ || stopped_; });
  return input_.empty() || stopped_;
}

bool WorkerLink::PutOutput(std::span<const uint8_t> data) {
  std::unique_lock lock(mutex_);
  output_ = data;
  changed_.notify_all();
  changed_.wait(lock, [this] { return output_.empty() || stopped_; });
  // After a stop the span may still hold bytes; clearing it keeps the link from pointing at the
  // caller's memory after return.
  output_ = {};
  return !stopped_;
}

bool WorkerLink::Stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void WorkerLink::Done() {
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

WorkerLink::Event WorkerLink::Wait() {
  std::unique_lock lock(mutex_);
  std::optional<Event> event;
  changed_.wait(lock, [&] {
    // Once stopped, neither this branch nor the input branch can match, so Wait blocks until done_
    // is set.
    if (!output_.empty() && !stopped_) {
      event = Event::kOutput;
    } else if (done_) {
      event = Event::kDone;
    } else if (input_.empty() && !input_closed_ && !stopped_) {
      event = Event::kInputTaken;
    }
    return event.has_value();
  });
  return *event;
}

void WorkerLink::OfferInput(std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  input_ = data;
  changed_.notify_all();
}

void WorkerLink::CloseInput() {
  std::lock_guard lock(mutex_);
  input_closed_ = true;
  changed_.notify_all();
}

std::span<const uint8_t> WorkerLink::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

void WorkerLink::Release(size_t count) {
  std::lock_guard lock(mutex_);
  // count must not exceed the bytes left in output_, as subspan requires.
  output_ = output_.subspan(count);
  if (output_.empty()) changed_.notify_all();
}

void WorkerLink::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace norix_python
