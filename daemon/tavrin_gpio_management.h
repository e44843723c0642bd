// Entry point and run loop of the daemon.
#pragma once

#include <csignal>

// Nonzero while the daemon goes on running; cleared by the SIGINT handler.
extern volatile sig_atomic_t keepgoing;

void signal_handler(int signum);
// SIGHUP: asks the engine for a reload of the configuration between passes.
void reload_signal_handler(int signum);
