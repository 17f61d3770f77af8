// Presses for the instruction-count gate (bench/perf_gate.py): the window of
// BM_Cycle_PressRepaint, a fixed number of presses with their repaints over
// a loopback peer, run under callgrind. Nothing is counted while the marks
// are built; the warm-up presses pay what only early presses pay (the first
// layout of a reply, glyphs), and the counters are zeroed after them, so the
// profile callgrind writes at the exit holds exactly the measured presses.
// Which part of a press is counted is the gate's choice (--toggle-collect).
//
//     pinwell_press_count MARKS WARMUP PRESSES
//
// Prints "presses N" when every press ran its whole cycle; exits 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QWindow>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PINWELL_HAS_CALLGRIND 1
#else
#define PINWELL_HAS_CALLGRIND 0
#endif

#include "BenchWindows.h"
#include "LoopbackServer.h"
#include "Presses.h"
#include "Unit1.h"
#include "app/desktop/ErrorDisplay.h"

namespace pinwell::bench {
namespace {

// callgrind's client requests; nothing outside callgrind.
void StartInstrumentation() {
#if PINWELL_HAS_CALLGRIND
  CALLGRIND_START_INSTRUMENTATION;
#endif
}
void ZeroCounts() {
#if PINWELL_HAS_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
}
void StopInstrumentation() {
#if PINWELL_HAS_CALLGRIND
  CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

int Run(long marks, long warmup, long presses) {
  ShownWindow shown;
  TForm1& window = shown.Window();
  if (marks > 0) {
    for (const marks::Mark& m :
         RandomMarks(static_cast<std::size_t>(marks), static_cast<std::uint32_t>(marks) ^ 0x5EEDu))
      window.Marks().Add(m);
    window.Marks().Settle();
    shown.Settle();
  }
  LoopbackServer server([turn = 0u](std::string_view) mutable { return AlternatingReply(turn); });
  if (const std::string failure = Connect(window, server.Port()); !failure.empty()) {
    std::fprintf(stderr, "connect: %s\n", failure.c_str());
    return 1;
  }
  QWindow* handle = window.windowHandle();
  const QPointF at(kHole);
  const QPointF global = handle->mapToGlobal(at);
  const std::size_t marksBefore = window.Marks().Size();

  StartInstrumentation();
  for (long i = 0; i < warmup; ++i) PressAndRepaint(window, at, global);
  ZeroCounts();
  for (long i = 0; i < presses; ++i) PressAndRepaint(window, at, global);
  StopInstrumentation();

  const auto made = static_cast<long>(window.Marks().Size() - marksBefore);
  const auto answered = static_cast<long>(server.Lines());
  if (!Errors().isEmpty() || made != warmup + presses || answered != warmup + presses ||
      !server.Failure().empty()) {
    std::fprintf(stderr,
                 "a press did not complete its cycle: %ld presses, %ld marks, %ld answered%s%s\n",
                 warmup + presses, made, answered, Errors().isEmpty() ? "" : ": ",
                 qPrintable(Errors().join(u'|')));
    return 1;
  }
  std::printf("presses %ld\n", presses);
  return 0;
}

}  // namespace
}  // namespace pinwell::bench

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MARKS WARMUP PRESSES\n", argv[0]);
    return 2;
  }
  if (!PINWELL_HAS_CALLGRIND) {
    std::fprintf(stderr, "built without valgrind/callgrind.h (Debian package valgrind)\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  pinwell::app::SetErrorSink([](const QString& text) { pinwell::bench::Errors() << text; });
  const int status =
      pinwell::bench::Run(std::atol(argv[1]), std::atol(argv[2]), std::atol(argv[3]));
  pinwell::bench::ReleaseWindows();
  pinwell::app::SetErrorSink({});
  return status;
}
