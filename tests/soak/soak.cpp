// A long seeded stream of button presses and releases over all 16 expander
// lines, with bus faults and timeouts sprinkled in, run by the real daemon
// on the simulated board and checked after every pass against the model of
// the resolution rules: the keys held on the virtual keyboard, the whole
// trace at the end, the number of bus transfers, and that the daemon's
// memory stays flat. Prints its figures; exits 1 on any mismatch.
//
//   soak_run [--seed N] [--events N] [--memory-slack KIB]
//
// --memory-slack: how far the daemon's anonymous memory may rise from the
// first wait to the end (default 64 KiB); -1 turns the check off, as under
// sanitizers, whose allocator and fake stacks make the figure meaningless.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/steps.h"
#include "tests/soak/soak_model.h"

namespace {

using soak::MappingRow;

// Port 1 first, so that an entry's index is never its line number.
const std::vector<int> gpio_list = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};

// Every line alone, overlapping pairs and triples, one pair written in the
// other order, and one command; in an order that the sort must rearrange.
const std::vector<MappingRow> mapping_rows = {
    {{0}, false, KEY_1, "KEY_1", "l0\n"},
    {{0, 1}, false, KEY_A, "KEY_A", "p01\n"},
    {{1}, false, KEY_2, "KEY_2", "l1\n"},
    {{2}, false, KEY_3, "KEY_3", "l2\n"},
    {{0, 1, 2}, false, KEY_Z, "KEY_Z", "t012\n"},
    {{1, 2}, false, KEY_S, "KEY_S", "p12\n"},
    {{3}, false, KEY_4, "KEY_4", "l3\n"},
    {{4}, false, KEY_5, "KEY_5", "l4\n"},
    {{5}, false, KEY_6, "KEY_6", "l5\n"},
    {{4, 5}, false, KEY_D, "KEY_D", "p45\n"},
    {{6}, false, KEY_7, "KEY_7", "l6\n"},
    {{4, 5, 6}, false, KEY_X, "KEY_X", "t456\n"},
    {{7}, false, KEY_8, "KEY_8", "l7\n"},
    {{7, 6}, false, KEY_F, "KEY_F", "p76\n"},
    {{8}, false, KEY_9, "KEY_9", "l8\n"},
    {{9}, false, KEY_0, "KEY_0", "l9\n"},
    {{8, 9}, false, KEY_G, "KEY_G", "p89\n"},
    {{10}, false, KEY_Q, "KEY_Q", "l10\n"},
    {{10, 9}, false, KEY_H, "KEY_H", "p109\n"},
    {{8, 9, 10}, false, KEY_C, "KEY_C", "t8910\n"},
    {{11}, false, KEY_W, "KEY_W", "l11\n"},
    {{3, 11}, false, KEY_K, "KEY_K", "p311\n"},
    {{12}, false, KEY_E, "KEY_E", "l12\n"},
    {{13}, false, KEY_R, "KEY_R", "l13\n"},
    {{12, 13}, false, KEY_J, "KEY_J", "p1213\n"},
    {{14}, false, KEY_T, "KEY_T", "l14\n"},
    {{12, 13, 14}, false, KEY_V, "KEY_V", "t121314\n"},
    {{15}, false, KEY_Y, "KEY_Y", "l15\n"},
    {{14, 15}, false, KEY_L, "KEY_L", "p1415\n"},
    {{3, 15}, true, 0, "true", "c315\n"},
};

std::string config_text()
{
  std::string text;
  for (size_t i = 0; i < gpio_list.size(); ++i)
    text += (i ? "," : "") + std::to_string(gpio_list[i]);
  text += "\n";
  for (const MappingRow &row : mapping_rows) {
    std::string pins;
    for (int line : row.lines)
      pins += (pins.empty() ? "" : "+") + std::to_string(line);
    text +=
        pins + (row.command ? ",SHELL_COMMAND," : ",KEYBOARD,") + row.key_name + ",x," + row.label;
  }
  return text;
}

// A small generator of our own, so that a seed gives the same stream with
// any standard library.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next()
  {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int per_mille) { return below(1000) < per_mille; }

private:
  uint64_t state_;
};

using boardsim::Verb;

// A step of the stream: a verb of the board's, on a set of expander lines;
// time passes only as the daemon's wait timing out.
struct Step {
  Verb verb = Verb::advance;
  uint16_t lines = 0;
};

std::vector<int> line_list(uint16_t mask)
{
  std::vector<int> lines;
  for (int n = 0; n < soak::LINES; ++n)
    if (mask & (1u << n))
      lines.push_back(n);
  return lines;
}

std::string lines_text(uint16_t mask)
{
  std::string text;
  for (int line : line_list(mask))
    text += (text.empty() ? "" : ",") + std::to_string(line);
  return "{" + text + "}";
}

std::string keys_text(const std::set<int> &keys)
{
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> m;
    for (const MappingRow &row : mapping_rows)
      if (!row.command)
        m[row.key] = row.key_name;
    return m;
  }();
  std::string text;
  for (int key : keys) {
    const auto it = names.find(key);
    text += (text.empty() ? "" : " ") + (it == names.end() ? std::to_string(key) : it->second);
  }
  return "{" + text + "}";
}

uint16_t one_of(Random &random, uint16_t mask)
{
  const std::vector<int> lines = line_list(mask);
  return static_cast<uint16_t>(
      1u << lines[static_cast<size_t>(random.below(static_cast<int>(lines.size())))]);
}

uint16_t some_of(Random &random, uint16_t mask, int count)
{
  uint16_t chosen = 0;
  for (int i = 0; i < count && (mask & ~chosen); ++i)
    chosen |= one_of(random, static_cast<uint16_t>(mask & ~chosen));
  return chosen;
}

// Mostly single presses and releases, kept to a handful of buttons held at
// once so that the combinations come and go; now and then a combination
// pressed or several buttons released in one go, a change the expander
// did not flag, an interrupt without a change, or a quiet timeout.
Step next_step(Random &random, uint16_t pressed)
{
  const uint16_t released = static_cast<uint16_t>(~pressed);
  const int held = __builtin_popcount(pressed);
  const int r = random.below(1000);
  if (r < 20)
    return {Verb::advance, 0};
  if (r < 40)
    return {Verb::glitch, one_of(random, 0xFFFF)};
  if (r < 55 && released)
    return {Verb::press_missed, one_of(random, released)};
  if (r < 70 && pressed)
    return {Verb::release_missed, one_of(random, pressed)};
  if (r < 150) {
    static const std::vector<const MappingRow *> combos = [] {
      std::vector<const MappingRow *> rows;
      for (const MappingRow &row : mapping_rows)
        if (row.lines.size() > 1)
          rows.push_back(&row);
      return rows;
    }();
    const MappingRow &row =
        *combos[static_cast<size_t>(random.below(static_cast<int>(combos.size())))];
    uint16_t lines = 0;
    for (int line : row.lines)
      lines |= static_cast<uint16_t>(1u << line);
    if (lines & released)
      return {Verb::press, static_cast<uint16_t>(lines & released)};
  }
  if (r < 220 && held >= 2)
    return {Verb::release, some_of(random, pressed, 2 + random.below(2))};
  const int press_per_mille = held <= 1 ? 800 : held >= 6 ? 200 : 520;
  if (released && (!pressed || random.chance(press_per_mille)))
    return {Verb::press, one_of(random, released)};
  return {Verb::release, one_of(random, pressed)};
}

const int fault_errors[] = {EIO, ENXIO, EREMOTEIO};

// A third reading of the daemon's memory, for the figures: after every path
// of a pass has been taken at least once.
constexpr int WARM_UP_STEPS = 2000;

struct Memory {
  long rss_kib = -1, hwm_kib = -1, anon_kib = -1;
};

Memory memory_of(int pid)
{
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const auto value = [&] { return std::atol(line.c_str() + line.find(':') + 1); };
    if (line.rfind("VmRSS:", 0) == 0)
      m.rss_kib = value();
    else if (line.rfind("VmHWM:", 0) == 0)
      m.hwm_kib = value();
    else if (line.rfind("RssAnon:", 0) == 0)
      m.anon_kib = value();
  }
  return m;
}

struct Mismatch {
  uint64_t step;
  std::string what;
  uint16_t pressed;
  std::set<int> expected, held;
};

class Soak {
public:
  Soak(uint64_t seed, uint64_t events, long memory_slack_kib)
      : random_(seed), target_events_(events), memory_slack_kib_(memory_slack_kib),
        model_(gpio_list, mapping_rows)
  {
  }

  int run();

private:
  void start();
  void apply(const Step &step);
  void inject_fault();
  void catch_up();
  void check(const std::string &what);
  void finish();
  void check_key_changes();
  int report();

  Random random_;
  uint64_t target_events_;
  long memory_slack_kib_;
  soak::DaemonModel model_;
  boardsim::Board board_;
  int pid_ = -1;

  uint64_t step_ = 0;
  uint64_t button_events_ = 0;
  uint64_t glitches_ = 0;
  uint64_t fault_injections_ = 0;
  uint64_t bus_down_episodes_ = 0;
  uint64_t checks_ = 0;
  uint64_t trace_lines_ = 0;
  uint64_t key_frames_ = 0;
  int bus_down_steps_left_ = 0;
  int steps_behind_ = 0;
  std::vector<Mismatch> mismatches_;
  uint64_t mismatch_count_ = 0;
  std::vector<std::string> failures_;
  Memory at_start_, after_warm_up_, at_end_;
  std::chrono::steady_clock::time_point t0_;
  double seconds_ = 0;
};

void Soak::start()
{
  // Now and then a button already held, or set-up writes lost, at start.
  const uint16_t held = random_.chance(500) ? one_of(random_, 0xFFFF) : 0;
  const int lost_setup_writes = random_.below(5);
  if (held) {
    board_.press(line_list(held));
    model_.press(held);
  }
  if (lost_setup_writes) {
    const int err = fault_errors[random_.below(3)];
    board_.fail_transfers(lost_setup_writes, err);
    model_.fail_transfers(lost_setup_writes);
    ++fault_injections_;
  }
  boardsim::Program program;
  program.config = config_text();
  board_.start(program);
  board_.wait_idle();
  model_.start();
  pid_ = board_.pid();
  at_start_ = memory_of(pid_);
  printf("start: held %s, %d set-up transfer(s) failing\n", lines_text(held).c_str(),
         lost_setup_writes);
  check("start");
  catch_up();
}

void Soak::apply(const Step &step)
{
  boardsim::apply(board_, step.verb == Verb::advance
                              ? boardsim::timeout()
                              : boardsim::step(step.verb, line_list(step.lines)));
  board_.wait_idle();
  switch (step.verb) {
  case Verb::press:
    model_.press(step.lines);
    break;
  case Verb::release:
    model_.release(step.lines);
    break;
  case Verb::press_missed:
    model_.press_missed(step.lines);
    break;
  case Verb::release_missed:
    model_.release_missed(step.lines);
    break;
  case Verb::glitch:
    model_.glitch(step.lines);
    break;
  case Verb::advance:
    model_.timeout();
    break;
  default: // the stream makes no other steps
    break;
  }
  if (step.verb == Verb::glitch)
    ++glitches_;
  else
    button_events_ += static_cast<uint64_t>(__builtin_popcount(step.lines));
  check(std::string(boardsim::verb_name(step.verb)) + " " + lines_text(step.lines));
}

// A few transfers fail before some steps, and now and then the bus stays
// down for a few steps in which buttons go on changing.
void Soak::inject_fault()
{
  const int err = fault_errors[random_.below(3)];
  if (bus_down_steps_left_ == 0 && random_.chance(2)) {
    bus_down_steps_left_ = 2 + random_.below(5);
    board_.fail_all_transfers(err);
    model_.fail_transfers(-1);
    ++bus_down_episodes_;
    ++fault_injections_;
  } else if (bus_down_steps_left_ == 0 && random_.chance(30)) {
    const int count = 1 + random_.below(3);
    board_.fail_transfers(count, err);
    model_.fail_transfers(count);
    ++fault_injections_;
  }
}

// Timeouts until a pass has read the expander again.
void Soak::catch_up()
{
  for (int i = 0; model_.behind() && i < 8; ++i) {
    board_.advance(2000);
    board_.wait_idle();
    model_.timeout();
    check("timeout after a fault");
  }
  if (model_.behind())
    failures_.push_back("the model still waits for a good pass after 8 timeouts at step " +
                        std::to_string(step_));
  steps_behind_ = 0;
}

void Soak::check(const std::string &what)
{
  ++checks_;
  const std::set<int> held = board_.keys_down();
  const std::set<int> expected = model_.keys_held();
  if (held == expected)
    return;
  ++mismatch_count_;
  if (mismatches_.size() < 8)
    mismatches_.push_back({step_, what, model_.pressed_lines(), expected, held});
}

int Soak::run()
{
  t0_ = std::chrono::steady_clock::now();
  start();
  while (button_events_ < target_events_ && mismatch_count_ < 20 && failures_.empty()) {
    ++step_;
    inject_fault();
    apply(next_step(random_, model_.pressed_lines()));
    if (bus_down_steps_left_ > 0 && --bus_down_steps_left_ == 0) {
      board_.clear_transfer_failures();
      model_.clear_transfer_failures();
      catch_up();
    } else if (bus_down_steps_left_ == 0 && model_.behind()) {
      // Sometimes the buttons go on changing while the daemon is behind.
      if (++steps_behind_ >= 3 || random_.chance(500))
        catch_up();
    }
    if (step_ == WARM_UP_STEPS)
      after_warm_up_ = memory_of(pid_);
  }
  finish();
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
  return report();
}

// Every frame the keyboard's readers got, against the model's key changes.
void Soak::check_key_changes()
{
  const std::vector<boardsim::Frame> frames = board_.frames();
  const std::vector<int> &expected = model_.key_changes();
  size_t at = 0;
  for (const boardsim::Frame &frame : frames) {
    std::string got;
    bool matches = frame.events.size() == 2 && frame.events[0].type == EV_KEY &&
                   frame.events[1].type == EV_SYN && at < expected.size() &&
                   (frame.events[0].code << 1 | (frame.events[0].value ? 1 : 0)) == expected[at];
    if (!matches) {
      for (const boardsim::InputEvent &ev : frame.events)
        got += " " + std::to_string(ev.type) + ":" + std::to_string(ev.code) + ":" +
               std::to_string(ev.value);
      const std::string want = at < expected.size() ? std::to_string(expected[at] >> 1) + ":" +
                                                          std::to_string(expected[at] & 1)
                                                    : "nothing";
      failures_.push_back("key frame " + std::to_string(at) + " holds" + got +
                          ", the model expects key " + want);
      return;
    }
    ++at;
  }
  key_frames_ = at;
  if (at != expected.size())
    failures_.push_back("the keyboard got " + std::to_string(at) +
                        " key changes, the model expects " + std::to_string(expected.size()));
}

// All buttons up, the bus good and one more timeout pass: no key may be held.
void Soak::finish()
{
  ++step_;
  bus_down_steps_left_ = 0;
  board_.clear_transfer_failures();
  model_.clear_transfer_failures();
  if (const uint16_t pressed = model_.pressed_lines()) {
    board_.release(line_list(pressed));
    board_.wait_idle();
    model_.release(pressed);
    button_events_ += static_cast<uint64_t>(__builtin_popcount(pressed));
    check("release all " + lines_text(pressed));
  }
  catch_up();
  apply({Verb::advance, 0});
  if (!board_.keys_down().empty())
    failures_.push_back("keys still held with all buttons up: " + keys_text(board_.keys_down()));
  if (after_warm_up_.rss_kib < 0)
    after_warm_up_ = at_start_;
  at_end_ = memory_of(pid_);

  const uint64_t transfers = board_.traffic(0x20).size();
  if (transfers != model_.figures().transfers)
    failures_.push_back("expander transfers: the daemon made " + std::to_string(transfers) +
                        ", the model expects " + std::to_string(model_.figures().transfers));

  check_key_changes();

  board_.sigint();
  const int status = board_.wait_exit();
  if (status != 0)
    failures_.push_back("exit status " + std::to_string(status));

  // The whole trace after the start-up lines, pass by pass.
  const std::string out = board_.stdout_text();
  const std::string start_marker = "fd is: ";
  size_t from = out.find(start_marker);
  from = from == std::string::npos ? out.size() : out.find('\n', from) + 1;
  const std::string &expected = model_.trace();
  const std::string actual = out.substr(from, expected.size());
  trace_lines_ = static_cast<uint64_t>(std::count(expected.begin(), expected.end(), '\n'));
  if (actual != expected) {
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
      ++at;
    const size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t context =
        line_start == std::string::npos ? 0 : (line_start > 600 ? line_start - 600 : 0);
    failures_.push_back("the trace differs at byte " + std::to_string(at) + "\n--- expected ---\n" +
                        expected.substr(context, at - context + 300) + "\n--- daemon ---\n" +
                        actual.substr(context, at - context + 300));
  } else if (out.compare(from + expected.size(), 14, "Ctrl-C pressed") != 0) {
    failures_.push_back("after the last pass the daemon printed:\n" +
                        out.substr(from + expected.size(), 400));
  }
}

int Soak::report()
{
  const soak::ModelFigures &f = model_.figures();
  const long anon_growth = at_end_.anon_kib - at_start_.anon_kib;
  printf("button events:      %llu in %llu steps (%llu interrupts without change)\n",
         static_cast<unsigned long long>(button_events_), static_cast<unsigned long long>(step_),
         static_cast<unsigned long long>(glitches_));
  printf("passes:             %llu (%llu timeouts, %llu failed reads)\n",
         static_cast<unsigned long long>(f.passes), static_cast<unsigned long long>(f.timeouts),
         static_cast<unsigned long long>(f.failed_passes));
  printf("faults injected:    %llu (%llu bus-down episodes), %llu of %llu transfers failed\n",
         static_cast<unsigned long long>(fault_injections_),
         static_cast<unsigned long long>(bus_down_episodes_),
         static_cast<unsigned long long>(f.failed_transfers),
         static_cast<unsigned long long>(f.transfers));
  printf(
      "resolution:         %llu activations, %llu re-activation warnings, %llu late deactivations, "
      "%llu key events, %llu commands\n",
      static_cast<unsigned long long>(f.activations), static_cast<unsigned long long>(f.warnings),
      static_cast<unsigned long long>(f.late_deactivations),
      static_cast<unsigned long long>(f.key_events), static_cast<unsigned long long>(f.commands));
  printf("checks:             %llu of the keys held, mismatches: %llu; %llu trace lines and %llu "
         "key frames "
         "compared\n",
         static_cast<unsigned long long>(checks_), static_cast<unsigned long long>(mismatch_count_),
         static_cast<unsigned long long>(trace_lines_),
         static_cast<unsigned long long>(key_frames_));
  printf("daemon memory (KiB): start RSS %ld anon %ld; after %d steps RSS %ld anon %ld; end RSS "
         "%ld anon %ld; "
         "peak (VmHWM) %ld\n",
         at_start_.rss_kib, at_start_.anon_kib, WARM_UP_STEPS, after_warm_up_.rss_kib,
         after_warm_up_.anon_kib, at_end_.rss_kib, at_end_.anon_kib, at_end_.hwm_kib);
  printf("this process:       peak %ld KiB (the board's records and the model)\n",
         memory_of(getpid()).hwm_kib);
  printf("wall time:          %.1f s, %.0f button events/s, %.0f us per step\n", seconds_,
         static_cast<double>(button_events_) / seconds_,
         seconds_ * 1e6 / static_cast<double>(step_));

  // Pages of code mapped in late are no growth, so the check is on the
  // anonymous memory: heap and stack. The slack is for the odd stack page
  // that a rare path (a command, a failed read) touches first late in the run.
  if (memory_slack_kib_ >= 0 && anon_growth > memory_slack_kib_)
    failures_.push_back("the daemon's anonymous memory grew by " + std::to_string(anon_growth) +
                        " KiB");
  for (const Mismatch &m : mismatches_)
    printf("MISMATCH at step %llu (%s), buttons held %s: expected keys %s, held %s\n",
           static_cast<unsigned long long>(m.step), m.what.c_str(), lines_text(m.pressed).c_str(),
           keys_text(m.expected).c_str(), keys_text(m.held).c_str());
  for (const std::string &failure : failures_)
    printf("FAILED: %s\n", failure.c_str());
  const bool ok = mismatch_count_ == 0 && failures_.empty();
  printf("%s\n", ok ? "soak passed" : "soak FAILED");
  return ok ? 0 : 1;
}

[[noreturn]] void usage(const char *argv0)
{
  fprintf(stderr, "usage: %s [--seed N] [--events N] [--memory-slack KIB]\n", argv0);
  exit(2);
}

} // namespace

int main(int argc, char **argv)
{
  uint64_t seed = 1;
  uint64_t events = 20000;
  long memory_slack_kib = 64;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      usage(argv[0]);
    char *end = nullptr;
    const long long value = strtoll(argv[++i], &end, 10);
    if (*end != '\0' || (value < 0 && arg != "--memory-slack"))
      usage(argv[0]);
    if (arg == "--seed")
      seed = static_cast<uint64_t>(value);
    else if (arg == "--events")
      events = static_cast<uint64_t>(value);
    else if (arg == "--memory-slack")
      memory_slack_kib = static_cast<long>(value);
    else
      usage(argv[0]);
  }
  printf("soak: seed %llu, %llu button events\n", static_cast<unsigned long long>(seed),
         static_cast<unsigned long long>(events));
  try {
    Soak soak(seed, events, memory_slack_kib);
    return soak.run();
  } catch (const boardsim::Error &e) {
    printf("FAILED: %s\n", e.what());
    return 1;
  }
}
