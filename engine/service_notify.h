// What the daemon tells a service manager that started it with
// Type=notify: ready, reloading, stopping, a status line, and the
// watchdog's keep-alive pings from the run loop and from the wait for a
// shell command. A build without libsystemd, and a daemon started by
// anything else (no $NOTIFY_SOCKET), send nothing.
#pragma once

#include "config/read_conf_file.h"

// Reads the watchdog's interval ($WATCHDOG_USEC, for this process only).
// Called once at start, before any other call of this module.
void service_notify_start();

// READY=1, with a status line that counts the mappings in use: the
// keyboard, the configuration, the interrupt line and the expander are set
// up, or their failures reported. After a reload, the same ends it.
void service_notify_ready(const mapping_node *mappings);
// RELOADING=1 (with MONOTONIC_USEC, which newer systemd asks of it), at
// the start of a reload.
void service_notify_reloading();
// The end of a reload that could not read the file: ready again, with the
// mappings in use kept.
void service_notify_reload_failed(const mapping_node *mappings);
// STOPPING=1, once the run loop has ended.
void service_notify_stopping();

// Called once per pass of the run loop. A pass lasts at most its 2-second
// wait and its work, so counting passes, with no clock read, tells when a
// ping is due: within half an interval. Without a watchdog, nothing.
void service_watchdog_pass();
// A wait that can last long (a shell command) pings as it begins, with
// service_watchdog_ping_timed, then blocks at most
// service_watchdog_wait_ms() at a time and calls
// service_watchdog_ping_if_due after each wake: its pings come at most half
// an interval apart. Without a watchdog: nothing, and -1 (no limit).
int service_watchdog_wait_ms();
// Pings, and reads the monotonic clock to time the next one.
void service_watchdog_ping_timed();
// Pings when a quarter of the interval has passed since the last timed
// ping (reads the monotonic clock).
void service_watchdog_ping_if_due();
