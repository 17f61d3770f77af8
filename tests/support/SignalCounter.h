#pragma once

#include <signal.h>

namespace pinwell::test {

// Counts one signal, for the whole process, while it lives. Its handler takes
// the place of the default action, so a SIGPIPE (what a send without
// MSG_NOSIGNAL on a broken connection raises) is counted instead of ending
// the test program. No SA_RESTART: a signal makes a blocked call return
// EINTR. One counter at a time.
class SignalCounter {
 public:
  explicit SignalCounter(int signal);
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;
  ~SignalCounter();  // puts the previous action back

  int Count() const;

 private:
  int signal_;
  struct sigaction previous_ {};
};

}  // namespace pinwell::test
