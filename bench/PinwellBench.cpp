// Pinwell's benchmarks: the loopback exchange (raw floor, link layer, the
// whole press cycle of the real window), the pointer readout, number text,
// and the mark store's add, repaint and hit test against the number of marks.
//
// Run pinned to one core so that the client and its server thread share it
// (waking a second core costs more than the exchange itself):
//     taskset -c 0 build/bench/pinwell_bench --benchmark_format=json > bench.json
// bench/ratios.py compares the rows; bench/plot.py draws the mark costs.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "BenchWindows.h"
#include "LoopbackServer.h"
#include "Presses.h"
#include "Unit1.h"
#include "app/desktop/ErrorDisplay.h"
#include "link/TcpClient.h"
#include "marks/TRectangle.h"
#include "text/NumberText.h"

namespace pinwell::bench {
namespace {

// The request a press at (100, 200) makes, and a reply that places a mark.
constexpr char kRequest[] = "100 200\r\n";
constexpr char16_t kRequestText[] = u"100 200";
const std::string kReply = "1100 200\r\n";

std::string FixedReply(std::string_view /*line*/) {
  return kReply;
}

// Set once any benchmark failed; the program's exit status tells, so that a
// smoke run under ctest fails too (the library itself exits 0 either way).
bool anyFailure = false;

void Fail(benchmark::State& state, const std::string& message) {
  anyFailure = true;
  state.SkipWithError(message.c_str());
}

// Setting up a loopback peer or a window can throw; that fails the one
// benchmark instead of ending the program.
template <void (*Body)(benchmark::State&)>
void Guarded(benchmark::State& state) {
  try {
    Body(state);
  } catch (const std::exception& failure) {
    Fail(state, failure.what());
  }
}
#define PINWELL_BENCHMARK(name) BENCHMARK(Guarded<name>)->Name(#name)

bool ServerFailed(benchmark::State& state, const LoopbackServer& server) {
  if (server.Failure().empty()) return false;
  Fail(state, "server: " + server.Failure());
  return true;
}

// ---------------------------------------------------------------------------
// The exchange over loopback.

// One request line out and one reply line back with plain system calls;
// `receive` takes what has arrived into the buffer, <= 0 when nothing came.
template <typename Receive>
void RawExchanges(benchmark::State& state, Receive receive) {
  LoopbackServer server(FixedReply);
  const int fd = ConnectRawClient(server.Port());
  char reply[256];
  for (auto _ : state) {
    if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof kRequest - 1)) {
      Fail(state, "send failed");
      break;
    }
    std::size_t have = 0;
    while (have == 0 || reply[have - 1] != '\n') {
      const ssize_t got = receive(fd, reply + have, sizeof reply - have);
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    if (have == 0 || reply[have - 1] != '\n') {
      Fail(state, "no reply");
      break;
    }
  }
  close(fd);
  ServerFailed(state, server);
}

// The floor: a blocking recv waits and takes the reply in one call.
void BM_Exchange_Raw(benchmark::State& state) {
  RawExchanges(state, [](int fd, char* into, std::size_t room) { return recv(fd, into, room, 0); });
}
PINWELL_BENCHMARK(BM_Exchange_Raw);

// The floor again, reading the way a read with a time limit does: wait in
// poll(), then take what arrived with a non-blocking recv. Shows what that
// second system call per reply costs against a blocking recv.
void BM_Exchange_PollRecv(benchmark::State& state) {
  RawExchanges(state, [](int fd, char* into, std::size_t room) -> ssize_t {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, kWaitLimitMs) <= 0) return -1;
    return recv(fd, into, room, MSG_DONTWAIT);
  });
}
PINWELL_BENCHMARK(BM_Exchange_PollRecv);

void BM_Exchange_Link(benchmark::State& state) {
  LoopbackServer server(FixedReply);
  link::TIdTCPClient client;
  client.Host = u"127.0.0.1";
  client.Port = server.Port();
  // The read time-out stays the program's own (none): a hung peer would still
  // end the run, since ctest bounds the smoke run and the peer closes on
  // failure.
  try {
    client.Connect();
    link::IOHandler& socket = client.Socket();
    for (auto _ : state) {
      socket.WriteLn(kRequestText);
      benchmark::DoNotOptimize(socket.ReadLn());
    }
  } catch (const std::exception& failure) {
    Fail(state, failure.what());
  }
  ServerFailed(state, server);
  // Request lines that reached the server over more than one receive: a line
  // written in pieces would show here.
  state.counters["split_requests"] = static_cast<double>(server.SplitLines());
}
PINWELL_BENCHMARK(BM_Exchange_Link);

// One press on the window's own area, through the QWindow like a platform
// event, until FormMouseDown has returned: the request's number text, the
// exchange, the reply field, the cut, the parse and the new mark. The release
// that follows is timed too (pausing the timer around it would cost more than
// the release itself, see BM_Timer_PauseResume); the router only passes it on
// to Qt, which has nothing to do with it. The replies
// alternate so that the reply field changes on every press, and neither mark
// covers the pressed point.
// Aims the window at the peer and clicks connect; false (and the benchmark
// failed) when that fails.
bool Connect(benchmark::State& state, TForm1& window, const LoopbackServer& server) {
  const std::string failure = bench::Connect(window, server.Port());
  if (failure.empty()) return true;
  Fail(state, failure);
  return false;
}

// Fails the benchmark unless every press ran its whole cycle.
void CheckPresses(benchmark::State& state, TForm1& window, const LoopbackServer& server,
                  std::size_t marksBefore, std::size_t presses) {
  if (!Errors().isEmpty()) {
    Fail(state, Errors().first().toStdString());
  } else if (window.Marks().Size() - marksBefore != presses || server.Lines() != presses) {
    Fail(state, "a press did not complete its cycle: " + std::to_string(presses) + " presses, " +
                    std::to_string(window.Marks().Size() - marksBefore) + " marks, " +
                    std::to_string(server.Lines()) + " requests answered");
  }
  ServerFailed(state, server);
  state.counters["split_requests"] = static_cast<double>(server.SplitLines());
}

void BM_Cycle_Press(benchmark::State& state) {
  LoopbackServer server([turn = 0u](std::string_view) mutable { return AlternatingReply(turn); });
  ShownWindow shown;
  TForm1& window = shown.Window();
  if (!Connect(state, window, server)) return;

  QWindow* handle = window.windowHandle();
  const QPointF at(100, 100);
  const QPointF global = handle->mapToGlobal(at);
  const std::size_t marksBefore = window.Marks().Size();
  std::size_t presses = 0;
  for (auto _ : state) {
    PressAndRelease(handle, at, global);
    // Repaints coalesce: drawing now and then keeps the queue short without
    // timing a repaint per press.
    if ((++presses & 255u) == 0) {
      state.PauseTiming();
      QApplication::processEvents();
      state.ResumeTiming();
    }
  }
  CheckPresses(state, window, server, marksBefore, presses);
}
PINWELL_BENCHMARK(BM_Cycle_Press);

// The press a user feels: the same press and release on a window with N
// marks, and then the event loop until the repaint it caused has been drawn
// and flushed to the window (the offscreen platform's backing store, which
// takes the same path up to the copy to the screen). The press lands on the
// hole that no mark covers.
void BM_Cycle_PressRepaint(benchmark::State& state) {
  // A window of its own, closed (and so disconnected) when the run ends.
  ShownWindow shown;
  TForm1& window = shown.Window();
  for (const marks::Mark& m : MarksOfWindow(state.range(0))) window.Marks().Add(m);
  window.Marks().Settle();
  shown.Settle();
  // Started only now: the peer waits a bounded time for its client, and
  // building millions of marks can take longer than that under callgrind.
  LoopbackServer server([turn = 0u](std::string_view) mutable { return AlternatingReply(turn); });
  if (!Connect(state, window, server)) return;

  QWindow* handle = window.windowHandle();
  const QPointF at(kHole);
  const QPointF global = handle->mapToGlobal(at);
  const std::size_t marksBefore = window.Marks().Size();
  FirstPressAndRepaint(window, at, global);
  std::size_t presses = 1;
  for (auto _ : state) {
    PressAndRepaint(window, at, global);
    ++presses;
  }
  CheckPresses(state, window, server, marksBefore, presses);
}
PINWELL_BENCHMARK(BM_Cycle_PressRepaint)->Arg(0)->Arg(1000000)->Arg(10000000);

// What one PauseTiming/ResumeTiming pair leaks into a measurement: the bias of
// BM_Cycle_Press, which pauses around each release.
void BM_Timer_PauseResume(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
  }
}
PINWELL_BENCHMARK(BM_Timer_PauseResume);

// ---------------------------------------------------------------------------
// The pointer readout.

// A movement over the own area of a window with N marks, until both labels
// hold their new text. It moves between the hole's two corners, so every
// movement changes both labels and no mark takes it.
void BM_Readout_Move(benchmark::State& state) {
  ShownWindow& shown = WindowWithMarks(state.range(0));
  TForm1& window = shown.Window();
  QWindow* handle = window.windowHandle();
  const QPointF points[2] = {QPointF(kHole), QPointF(kHoleFarCorner)};
  const QPointF globals[2] = {handle->mapToGlobal(points[0]), handle->mapToGlobal(points[1])};
  // Qt drops a movement to where the pointer already is, and the last
  // benchmark may have left it at one of these points.
  const QPointF aside(kHole.x() - 100, kHole.y());
  qt_handleMouseEvent(handle, aside, handle->mapToGlobal(aside), Qt::NoButton, Qt::NoButton,
                      QEvent::MouseMove, Qt::NoModifier, NextTimestamp());
  std::size_t moves = 0;
  for (auto _ : state) {
    const std::size_t i = moves++ & 1u;
    qt_handleMouseEvent(handle, points[i], globals[i], Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, NextTimestamp());
    if ((moves & 1023u) == 0) {
      state.PauseTiming();
      QApplication::processEvents();  // lays out and paints the labels
      state.ResumeTiming();
    }
  }
  const QPointF last = points[(moves - 1) & 1u];
  if (moves > 0 && (window.Label1->text() != QString::number(last.x()) ||
                    window.Label2->text() != QString::number(last.y())))
    Fail(state, ("the readout did not follow the pointer: " + window.Label1->text() + u' ' +
                 window.Label2->text())
                    .toStdString());
  shown.Settle();
}
PINWELL_BENCHMARK(BM_Readout_Move)->Arg(0)->Arg(1000)->Arg(1000000);

// ---------------------------------------------------------------------------
// Number text.

// Coordinates as the window formats them: whole numbers, fractions, huge and
// tiny values, single precision like the pointer's and the marks'.
const std::vector<float>& Coordinates() {
  static const std::vector<float> values = {0.0f,
                                            1.0f,
                                            100.0f,
                                            200.0f,
                                            490.0f,
                                            598.0f,
                                            -1.0f,
                                            -37.0f,  // whole
                                            0.5f,
                                            12.25f,
                                            100.5f,
                                            0.1f,
                                            1.0f / 3.0f,
                                            410.25f,
                                            -7.75f,
                                            2.0f / 3.0f,  // fractions
                                            std::numeric_limits<float>::max(),
                                            1.0e30f,
                                            -3.0e20f,
                                            16777217.0f,  // huge
                                            std::numeric_limits<float>::denorm_min(),
                                            1.0e-30f,
                                            6.1035156e-5f,
                                            -2.5e-12f};  // tiny
  return values;
}

void BM_FloatToStr(benchmark::State& state) {
  const auto& values = Coordinates();
  for (auto _ : state) {
    for (float value : values)
      benchmark::DoNotOptimize(text::FloatToStr(value, text::FormatSettings));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
PINWELL_BENCHMARK(BM_FloatToStr);

void BM_ToChars17(benchmark::State& state) {
  const auto& values = Coordinates();
  char buffer[64];
  for (auto _ : state) {
    for (float value : values) {
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                        std::chars_format::scientific, 17);
      benchmark::DoNotOptimize(result.ptr);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
PINWELL_BENCHMARK(BM_ToChars17);

// Reply fields as a server sends them.
const std::vector<std::string>& ReplyFields() {
  static const std::vector<std::string> fields = {"100",
                                                  "200",
                                                  "0",
                                                  "598",
                                                  "-5",
                                                  "100.5",
                                                  "410.25",
                                                  "0.1",
                                                  "12.25",
                                                  "1e2",
                                                  "3E1",
                                                  "6.103515625E-5",
                                                  "3.40282346638529E38",
                                                  "1E39",
                                                  "1.40129846432482E-45",
                                                  "123456.789",
                                                  "-1E600",
                                                  "0.333333333333333"};
  return fields;
}

void BM_StrToFloat(benchmark::State& state) {
  std::vector<std::u16string> fields;
  for (const std::string& field : ReplyFields()) fields.emplace_back(field.begin(), field.end());
  try {
    for (auto _ : state) {
      for (const std::u16string& field : fields)
        benchmark::DoNotOptimize(
            text::NarrowToSingle(text::StrToFloat(field, text::FormatSettings)));
    }
  } catch (const std::exception& failure) {
    Fail(state, failure.what());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
PINWELL_BENCHMARK(BM_StrToFloat);

void BM_Strtold(benchmark::State& state) {
  const auto& fields = ReplyFields();
  for (auto _ : state) {
    for (const std::string& field : fields) {
      char* end = nullptr;
      benchmark::DoNotOptimize(std::strtold(field.c_str(), &end));
      benchmark::DoNotOptimize(end);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
PINWELL_BENCHMARK(BM_Strtold);

// ---------------------------------------------------------------------------
// Marks.

// The counts of marks the marks rows run at, up to ten times the million
// that already covers every point of the window's own area.
void EveryMarkCount(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t count : {0, 1000, 10000, 100000, 1000000, 10000000}) benchmark->Arg(count);
}

// From a million marks on: with few, the store's fixed part (a block of
// marks, the coverage map's chunks) spread over them says nothing per mark.
void ReportBytesPerMark(benchmark::State& state, Purpose purpose) {
  if (state.range(0) < 1'000'000) return;
  state.counters["bytes_per_mark"] = static_cast<double>(StoreHeapBytes(state.range(0), purpose)) /
                                     static_cast<double>(state.range(0));
}

// Adding one mark to a window that already has N, the way the press handler
// shapes it (added at its default place, then given x, y and size; the next
// add settles it into the index). Adding only grows the store, so after a
// batch of adds (N / 10, at least 1000) the window's store is rebuilt with
// its N marks outside the timing: every add meets between N and 1.1 N marks
// (N and N + 1000 for small N).
void BM_Marks_Add(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ShownWindow& shown = WindowWithMarks(state.range(0), Purpose::Grow);
  marks::MarkStore& store = shown.Window().Marks();
  const std::vector<marks::Mark>& base = MarksOfWindow(state.range(0));
  const std::size_t batch = std::max<std::size_t>(count / 10, 1000);
  static const std::vector<marks::Mark> added = RandomMarks(1u << 16, 0xADD5u);

  const auto rebuild = [&] {
    store = marks::MarkStore();
    for (const marks::Mark& m : base) store.Add(m);
    store.Settle();
  };
  if (store.Size() != count) rebuild();
  ReportBytesPerMark(state, Purpose::Grow);

  std::size_t next = 0;
  for (auto _ : state) {
    const marks::Mark& m = added[next++ & (added.size() - 1)];
    marks::TRectangle mark(store);
    mark.SetX(m.x);
    mark.SetY(m.y);
    mark.SetWidth(m.width);
    mark.SetHeight(m.height);
    if (next % batch == 0) {
      state.PauseTiming();
      rebuild();
      state.ResumeTiming();
    }
  }
  // The last mark's settling belongs to the adds too.
  store.Settle();
  state.SetItemsProcessed(state.iterations());
}
PINWELL_BENCHMARK(BM_Marks_Add)->Arg(0)->Arg(1000)->Arg(1000000)->Arg(10000000);

// A full repaint of the 599 x 547 window with N marks (panel, controls and
// the mark layer), rendered into an image.
void BM_Marks_Repaint(benchmark::State& state) {
  ShownWindow& shown = WindowWithMarks(state.range(0));
  TForm1& window = shown.Window();
  QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
  window.render(&image);  // the first render may still draw marks into the cache
  for (auto _ : state) {
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  ReportBytesPerMark(state, Purpose::Read);
}
PINWELL_BENCHMARK(BM_Marks_Repaint)->Apply(EveryMarkCount);

// The mark under a point no mark covers, in the densest area.
void BM_Marks_HitMiss(benchmark::State& state) {
  const marks::MarkStore& store = WindowWithMarks(state.range(0)).Window().Marks();
  const float x = static_cast<float>(kHole.x());
  const float y = static_cast<float>(kHole.y());
  benchmark::DoNotOptimize(x);
  std::optional<std::size_t> found;
  for (auto _ : state) {
    found = store.Hit(x, y);
    benchmark::DoNotOptimize(found);
  }
  if (found) Fail(state, "a mark covers the hole");
}
PINWELL_BENCHMARK(BM_Marks_HitMiss)->Apply(EveryMarkCount);

// The same question answered by a plain newest-first scan of all N marks.
void BM_Marks_HitLinear(benchmark::State& state) {
  const std::vector<marks::Mark>& all = MarksOfWindow(state.range(0));
  const float x = static_cast<float>(kHole.x());
  const float y = static_cast<float>(kHole.y());
  std::optional<std::size_t> found;
  for (auto _ : state) {
    found.reset();
    for (std::size_t i = all.size(); i-- > 0;) {
      const marks::Mark& m = all[i];
      if (m.x <= x && x <= m.Right() && m.y <= y && y <= m.Bottom()) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  if (found) Fail(state, "a mark covers the hole");
}
PINWELL_BENCHMARK(BM_Marks_HitLinear)->Apply(EveryMarkCount);

// A hit on a covered point of the densest area: the newest mark there.
void BM_Marks_HitCovered(benchmark::State& state) {
  const marks::MarkStore& store = WindowWithMarks(state.range(0)).Window().Marks();
  for (auto _ : state) benchmark::DoNotOptimize(store.Hit(200.0f, 150.0f));
}
PINWELL_BENCHMARK(BM_Marks_HitCovered)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000);

}  // namespace
}  // namespace pinwell::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // A failing handler would open a modal box; here its text is collected.
  pinwell::app::SetErrorSink([](const QString& text) { pinwell::bench::Errors() << text; });

  benchmark::RunSpecifiedBenchmarks();

  pinwell::bench::ReleaseWindows();
  pinwell::app::SetErrorSink({});
  benchmark::Shutdown();
  return pinwell::bench::anyFailure ? 1 : 0;
}
