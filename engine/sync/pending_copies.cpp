/*
 * Start() records a copy's folded name in in_flight_ and its future at the back of pending_;
 * finishing takes from the front, so results are told in start order whichever copy ends first.
 * Callers need MayStart() to hold before Start().
 */
#include "engine/sync/pending_copies.h"

#include <cassert>
#include <optional>
#include <utility>

namespace tandemark {
namespace {

std::optional<std::string> AsciiFolded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

PendingCopies::~PendingCopies() {
  // wait() leaves a copy's exception in its future; get() would throw it out of the destructor.
  for (Copy& copy : pending_) copy.result.wait();
}

bool PendingCopies::Full() const {
  assert(pool_ != nullptr);
  // Read anew on each call, as the pool can grow: 4 threads give a limit of 8.
  return pending_.size() >= 2 * pool_->size();
}

bool PendingCopies::MayStart(const std::string& name) const {
  const std::optional<std::string> folded = AsciiFolded(name);
  return folded && !in_flight_.contains(*folded);
}

void PendingCopies::Start(const std::string& name, std::function<fs::CopyResult()> copy,
                          Tell tell) {
  assert(pool_ != nullptr && MayStart(name));
  std::string folded = *AsciiFolded(name);
  in_flight_.insert(folded);
  std::future<fs::CopyResult> result = pool_->Start(std::move(copy));
  pending_.push_back({std::move(folded), std::move(result), std::move(tell)});
}

void PendingCopies::FinishOldest(bool run_ending) {
  // Taken out of both containers before its result is told, so if tell throws, FinishAllForEnd()
  // goes on with the next copy.
  Copy copy = std::move(pending_.front());
  pending_.pop_front();
  in_flight_.erase(copy.folded_name);
  copy.tell(copy.result.get(), run_ending);
}

void PendingCopies::FinishAll() {
  while (!pending_.empty()) FinishOldest();
}

void PendingCopies::FinishAllForEnd() {
  while (!pending_.empty()) FinishOldest(true);
}

}  // namespace tandemark
