// What one button event costs the daemon: the platform calls it makes (its
// trace's writes and polls on standard output among them, also counted on
// their own), the bus transfers, and the time from the press to the daemon's next wait
// (board round trips included, so an upper bound of the daemon's own work).
#include <benchmark/benchmark.h>

#include <string>

#include "boardsim/board.h"

namespace {

constexpr char config[] = "0,1,2,3,4,5,6,7\n"
                          "6+7,KEYBOARD,KEY_F1,combo,help\n"
                          "0,KEYBOARD,KEY_UP,dpad,up\n"
                          "6,KEYBOARD,KEY_A,face,a\n"
                          "7,KEYBOARD,KEY_B,face,b\n";

struct Totals {
  size_t calls = 0;
  size_t output_calls = 0;
  size_t transfers = 0;
  size_t events = 0;
  size_t clock_reads = 0;
};

Totals totals(const boardsim::Board &board)
{
  const std::vector<boardsim::Call> calls = board.calls();
  size_t output_calls = 0;
  for (const boardsim::Call &c : calls)
    output_calls +=
        (c.name == "write" || c.name == "send" || c.name == "poll") && (c.fd == 1 || c.fd == 2);
  return {calls.size(), output_calls, board.traffic(0x20).size(), board.events().size(),
          board.clock_reads()};
}

void report(benchmark::State &state, const Totals &before, const Totals &after,
            size_t button_events)
{
  const double n = static_cast<double>(button_events);
  state.counters["calls/event"] = static_cast<double>(after.calls - before.calls) / n;
  state.counters["stdout_calls/event"] =
      static_cast<double>(after.output_calls - before.output_calls) / n;
  state.counters["i2c/event"] = static_cast<double>(after.transfers - before.transfers) / n;
  state.counters["input_events/event"] = static_cast<double>(after.events - before.events) / n;
  state.counters["clock_reads/event"] =
      static_cast<double>(after.clock_reads - before.clock_reads) / n;
  state.SetItemsProcessed(static_cast<int64_t>(button_events));
}

// The same buttons, with a long press and its tap on line 3 and a chord on
// line 4: what lines 0, 6 and 7 cost must not change beside them.
constexpr char config_with_holds[] = "0,1,2,3,4,5,6,7\n"
                                     "6+7,KEYBOARD,KEY_F1,combo,help\n"
                                     "0,KEYBOARD,KEY_UP,dpad,up\n"
                                     "6,KEYBOARD,KEY_A,face,a\n"
                                     "7,KEYBOARD,KEY_B,face,b\n"
                                     "3,KEYBOARD@500,KEY_ESC,hold,menu\n"
                                     "3,KEYBOARD,KEY_ENTER,tap,enter\n"
                                     "4,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close\n";

// Standard output a pipe, or a stream socket as the journal gives.
void run_lines(benchmark::State &state, const std::vector<int> &lines, bool stdout_socket = false,
               const char *text = config)
{
  boardsim::Board board;
  boardsim::Program program;
  program.config = text;
  program.log_output = true;
  program.stdout_socket = stdout_socket;
  board.start(program);
  board.wait_idle();
  const Totals before = totals(board);
  size_t button_events = 0;
  for (auto _ : state) {
    board.press(lines);
    board.wait_idle();
    board.release(lines);
    board.wait_idle();
    button_events += 2;
  }
  report(state, before, totals(board), button_events);
  board.sigint();
  board.wait_exit();
}

void SingleButton(benchmark::State &state) { run_lines(state, {0}); }
void CombinationInOnePass(benchmark::State &state) { run_lines(state, {6, 7}); }
void UnmappedButton(benchmark::State &state) { run_lines(state, {3}); }
void SingleButtonToTheJournal(benchmark::State &state) { run_lines(state, {0}, true); }
void SingleButtonBesideHolds(benchmark::State &state)
{
  run_lines(state, {0}, false, config_with_holds);
}
void TapOfALongPress(benchmark::State &state) { run_lines(state, {3}, false, config_with_holds); }
void Chord(benchmark::State &state) { run_lines(state, {4}, false, config_with_holds); }

// The waits of a minute of the board's time with no button down: each is a
// wake-up of the daemon. A file's long presses add none while none is held.
void idle_minute(benchmark::State &state, const char *text)
{
  boardsim::Board board;
  boardsim::Program program;
  program.config = text;
  board.start(program);
  board.wait_idle();
  size_t minutes = 0;
  size_t waits = 0;
  for (auto _ : state) {
    const size_t calls_before = board.calls().size();
    board.advance(60000);
    board.wait_idle();
    const std::vector<boardsim::Call> calls = board.calls();
    for (size_t i = calls_before; i < calls.size(); ++i)
      waits += calls[i].name == "select";
    ++minutes;
  }
  state.counters["wakeups/minute"] = static_cast<double>(waits) / static_cast<double>(minutes);
  board.sigint();
  board.wait_exit();
}

void IdleMinute(benchmark::State &state) { idle_minute(state, config); }
void IdleMinuteBesideHolds(benchmark::State &state) { idle_minute(state, config_with_holds); }

} // namespace

BENCHMARK(SingleButton)->Unit(benchmark::kMicrosecond);
BENCHMARK(CombinationInOnePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnmappedButton)->Unit(benchmark::kMicrosecond);
BENCHMARK(SingleButtonToTheJournal)->Unit(benchmark::kMicrosecond);
BENCHMARK(SingleButtonBesideHolds)->Unit(benchmark::kMicrosecond);
BENCHMARK(TapOfALongPress)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chord)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleMinute)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(IdleMinuteBesideHolds)->Unit(benchmark::kMicrosecond)->Iterations(5);
