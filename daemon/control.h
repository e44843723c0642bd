// The control socket: a Unix stream socket through which a front-end asks
// the running daemon for its state, its profiles, a profile switch or a
// reload, one request a connection, in lines of text; and the client side
// of the same requests, which the program is when given --status,
// --profiles, --profile NAME or --reload.
#pragma once

#include <string>

// The socket's path when no option names one: control.sock in
// $RUNTIME_DIRECTORY (the unit's RuntimeDirectory=) when it is set, else in
// /run/tavrin_gpio_management (/var/run/... on a system without /run).
// Returns: a text that lives for the whole run.
const char *default_control_socket();

// --- The daemon's side ------------------------------------------------------

// Makes the socket at `path`, replacing a socket left there by an earlier
// run (never anything else), readable and writable by root alone, or with
// `group` (a group name; null: none) by that group's members too. A
// default path's directory is made when it is missing. The socket is
// watched by the engine's wait. Any failure is reported once; the daemon
// runs on without the socket.
// Returns: true when the socket listens.
bool open_control_socket(const char *path, bool default_path, const char *group);

enum class control_verb { status, profiles, profile, reload };

struct control_request {
  int client; // the client's slot, for control_reply
  control_verb verb;
  std::string argument; // the NAME of "profile NAME"
};

// Between two passes, without blocking: accepts the clients that wait (as
// many as there is room for; the oldest client makes room for a new one),
// refuses those that are neither root nor in the group, reads once from
// each client, and answers itself what it cannot take for a request.
void read_control_requests();

// Returns: true with the next whole request that read_control_requests
// read, for the daemon to answer with control_reply; false when none is
// left.
bool next_control_request(control_request &request);

// Sends `reply` ("ok TEXT" or "fail TEXT", then lines of their own), at
// once or not at all, and closes the client.
void control_reply(const control_request &request, const std::string &reply);

// Closes every client and the socket, and removes the socket's file.
void close_control_socket();

// --- The client's side ------------------------------------------------------

// Sends `request` (one line, without its end) to the daemon at `path` and
// prints its reply: the text of an "ok" on standard output, any other on
// standard error.
// Returns: 0 when the daemon answered "ok", 1 otherwise.
int control_client(const char *path, const std::string &request);
