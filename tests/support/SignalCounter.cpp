/*
 * Replaces one signal's action with a handler that adds to a single process-wide atomic count,
 * zeroed by each constructor, and restores the saved action on destruction.
 */
#include "SignalCounter.h"

#include <atomic>

namespace pinwell::test {
namespace {

std::atomic<int> signalsSeen{0};

extern "C" void CountSignal(int) {
  signalsSeen.fetch_add(1);
}

}  // namespace

SignalCounter::SignalCounter(int signal) : signal_(signal) {
  signalsSeen = 0;
  struct sigaction action {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  sigaction(signal_, &action, &previous_);
}

SignalCounter::~SignalCounter() {
  sigaction(signal_, &previous_, nullptr);
}

int SignalCounter::Count() const {
  return signalsSeen.load();
}

}  // namespace pinwell::test
