// Entry point and run loop of the daemon.
#pragma once

#include <csignal>

// Nonzero while the daemon goes on running; cleared by the SIGINT and SIGTERM
// handler.
extern volatile sig_atomic_t keepgoing;

void signal_handler(int signum);
