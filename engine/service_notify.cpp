// The service manager's notifications through libsystemd's sd_notify(3),
// where the build has libsystemd; without it every call is empty.
#include "engine/service_notify.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#if TAVRIN_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {

#if TAVRIN_HAVE_LIBSYSTEMD

// A pass is its wait (at most 2 s) and its work: the reads, key events,
// and at worst the 1-s pause of a late keyboard or the 2-s one of a pad
// that a reload removes. 4 s covers them with a margin on a slow bus.
constexpr uint64_t PASS_BOUND_USEC = 4'000'000;

uint64_t watchdog_usec = 0; // 0: no watchdog
int passes_per_ping = 0;
int passes_since_ping = 0;
uint64_t last_ping_usec = 0;

int count_mappings(const mapping_node *mappings)
{
  int count = 0;
  for (const mapping_node *node = mappings; node != nullptr; node = node->next)
    ++count;
  return count;
}

void notify(const char *state) { sd_notify(0, state); }

void notify_status(const char *what, const mapping_node *mappings)
{
  const int count = count_mappings(mappings);
  char state[160];
  snprintf(state, sizeof state, "READY=1\nSTATUS=%s: %d mapping%s", what, count,
           count == 1 ? "" : "s");
  notify(state);
}

uint64_t monotonic_usec()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void ping()
{
  notify("WATCHDOG=1");
  passes_since_ping = 0;
}

#endif

} // namespace

#if TAVRIN_HAVE_LIBSYSTEMD

void service_notify_start()
{
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
    return;
  watchdog_usec = usec;
  const uint64_t passes = usec / 2 / PASS_BOUND_USEC;
  passes_per_ping = passes < 1 ? 1 : passes > 1000 ? 1000 : static_cast<int>(passes);
}

void service_notify_ready(const mapping_node *mappings) { notify_status("Running", mappings); }

void service_notify_reloading()
{
  char state[80];
  snprintf(state, sizeof state, "RELOADING=1\nMONOTONIC_USEC=%llu",
           static_cast<unsigned long long>(monotonic_usec()));
  notify(state);
}

void service_notify_reload_failed(const mapping_node *mappings)
{
  notify_status("Reload failed, mappings kept", mappings);
}

void service_notify_stopping() { notify("STOPPING=1\nSTATUS=Stopping"); }

void service_watchdog_pass()
{
  if (watchdog_usec == 0 || ++passes_since_ping < passes_per_ping)
    return;
  ping();
}

int service_watchdog_wait_ms()
{
  if (watchdog_usec == 0)
    return -1;
  const uint64_t ms = watchdog_usec / 4 / 1000;
  return ms < 1 ? 1 : ms > 3'600'000 ? 3'600'000 : static_cast<int>(ms);
}

void service_watchdog_ping_timed()
{
  if (watchdog_usec == 0)
    return;
  ping();
  last_ping_usec = monotonic_usec();
}

void service_watchdog_ping_if_due()
{
  if (watchdog_usec != 0 && monotonic_usec() - last_ping_usec >= watchdog_usec / 4)
    service_watchdog_ping_timed();
}

#else

void service_notify_start() {}
void service_notify_ready(const mapping_node *) {}
void service_notify_reloading() {}
void service_notify_reload_failed(const mapping_node *) {}
void service_notify_stopping() {}
void service_watchdog_pass() {}
int service_watchdog_wait_ms() { return -1; }
void service_watchdog_ping_timed() {}
void service_watchdog_ping_if_due() {}

#endif
