// The control socket, both sides. The daemon's side never blocks and never
// waits for a client: the listening socket and every client are
// non-blocking, requests are read only between two passes, and each bound
// (clients at once, a request's length, one reply a client, written at once
// or dropped with the client) keeps a client that stalls, floods or goes
// away from delaying a key.
#include "daemon/control.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "engine/interrupt_line.h"
#include "trace/trace.h"

namespace {

constexpr char PROGRAM[] = "tavrin_gpio_management";
constexpr char SOCKET_NAME[] = "control.sock";
constexpr int MAX_CLIENTS = 8;
// A request is a word and a profile name: far below this.
constexpr std::size_t MAX_REQUEST = 256;
// A client that has not sent its whole request by then gives its place up.
constexpr time_t CLIENT_PATIENCE_S = 10;
// What the client side reads of a reply at most, and how long it waits for
// it (the daemon answers between two passes, after a shell command that
// runs in the foreground has ended).
constexpr std::size_t MAX_REPLY = 1 << 20;
constexpr int CLIENT_WAIT_S = 30;

struct client {
  int fd = -1;
  std::array<char, MAX_REQUEST> request{};
  std::size_t length = 0;
  time_t since = 0; // accepted, on the monotonic clock
  bool whole = false;
  long order = 0; // accepted as the order-th
};

int listener = -1;
std::string socket_path; // the file made, removed at the end
bool socket_group_given = false;
gid_t socket_group = 0;
std::array<client, MAX_CLIENTS> clients;
long accepted = 0;

time_t now_s()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

void drop_client(client &c)
{
  watch_readable_descriptor(c.fd, false);
  close(c.fd);
  c = client{};
}

// One write, whole or not at all: a client that does not read its reply
// loses it, and the daemon never waits for it. MSG_NOSIGNAL: a client gone
// away is no SIGPIPE.
void send_and_drop(client &c, const std::string &reply)
{
  const std::string text = reply.ends_with('\n') ? reply : reply + "\n";
  (void)send(c.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  drop_client(c);
}

// Returns: true when the user `uid` is a member of the socket's group, by
// their primary group or the group file.
bool in_socket_group(uid_t uid, gid_t gid)
{
  if (gid == socket_group)
    return true;
  const passwd *user = getpwuid(uid);
  if (!user)
    return false;
  std::array<gid_t, 256> groups{};
  int count = static_cast<int>(groups.size());
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
    return false; // more groups than that: not found among the first
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == socket_group)
      return true;
  return false;
}

// Root, the daemon's own user, or a member of the socket's group. The
// credentials are the kernel's, taken at the client's connect.
bool peer_allowed(int fd, std::string &why)
{
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    why = std::string("error credentials: ") + strerror(errno);
    return false;
  }
  if (peer.uid == 0 || peer.uid == geteuid() ||
      (socket_group_given && in_socket_group(peer.uid, peer.gid)))
    return true;
  why = "error permission denied: uid " + std::to_string(peer.uid) +
        (socket_group_given ? " is not in the control group" : " is not root");
  return false;
}

client &free_slot()
{
  client *oldest = &clients[0];
  for (client &c : clients) {
    if (c.fd < 0)
      return c;
    if (c.order < oldest->order)
      oldest = &c;
  }
  send_and_drop(*oldest, "error too many clients");
  return *oldest;
}

// As many clients as there are slots, in one call: a flood of connections
// costs each pause between passes a bounded time.
void accept_clients()
{
  for (int taken = 0; taken < MAX_CLIENTS; ++taken) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        trace_perror("control/accept");
      return;
    }
    client &c = free_slot();
    c.fd = fd;
    c.since = now_s();
    c.order = ++accepted;
    std::string why;
    if (!peer_allowed(fd, why)) {
      send_and_drop(c, why);
      continue;
    }
    watch_readable_descriptor(fd, true);
  }
}

// Reads once what the client sent; a request is whole at its line end.
void read_client(client &c)
{
  const ssize_t got =
      recv(c.fd, c.request.data() + c.length, c.request.size() - c.length, MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    drop_client(c); // gone away before its request
    return;
  }
  if (got > 0)
    c.length += static_cast<std::size_t>(got);
  const std::string_view text(c.request.data(), c.length);
  if (text.find('\n') != std::string_view::npos)
    c.whole = true;
  else if (c.length == c.request.size())
    send_and_drop(c, "error request too long");
  else if (now_s() - c.since > CLIENT_PATIENCE_S)
    send_and_drop(c, "error request not sent in time");
}

// Returns: true with `request` filled in when the line is a request.
bool parse_request(std::string_view line, control_request &request)
{
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  const std::size_t space = line.find(' ');
  const std::string_view verb = line.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  constexpr std::array<std::pair<std::string_view, control_verb>, 4> verbs{{
      {"status", control_verb::status},
      {"profiles", control_verb::profiles},
      {"profile", control_verb::profile},
      {"reload", control_verb::reload},
  }};
  for (const auto &[word, kind] : verbs) {
    if (verb != word || (kind == control_verb::profile) == argument.empty())
      continue;
    request.verb = kind;
    request.argument = argument;
    return true;
  }
  return false;
}

// The directory of a default path, made when it is missing (under an init
// script; systemd makes the unit's own).
void make_default_directory(const std::string &path)
{
  const std::string directory = path.substr(0, path.rfind('/'));
  if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
    trace_perror(directory.c_str());
}

// A socket that an earlier run left behind is removed; anything else at
// the path is left alone, and the socket not made.
// Returns: true when the path is free.
bool clear_path(const char *path)
{
  struct stat status;
  if (lstat(path, &status) != 0)
    return errno == ENOENT;
  if (!S_ISSOCK(status.st_mode)) {
    trace_error("control socket: %s: exists and is not a socket; no control socket\n", path);
    return false;
  }
  return unlink(path) == 0;
}

void report_socket_failure(const char *path, const char *what)
{
  trace_error("control socket: %s: %s: %s; no control socket\n", path, what, strerror(errno));
}

// Made with no access for anyone but root (the umask is the daemon's only
// thread's, and given back at once), then given to the group, then opened
// to it: never a moment when another user could connect.
bool bind_with_mode(int fd, const sockaddr_un &address, const char *path)
{
  const mode_t old_mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0) {
    report_socket_failure(path, "bind");
    return false;
  }
  if (socket_group_given &&
      (chown(path, static_cast<uid_t>(-1), socket_group) != 0 || chmod(path, 0660) != 0)) {
    report_socket_failure(path, "giving it to the group");
    unlink(path);
    return false;
  }
  return true;
}

bool fill_address(const char *path, sockaddr_un &address)
{
  address = {};
  address.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof address.sun_path) {
    trace_error("control socket: %s: path too long (at most %zu bytes); no control socket\n", path,
                sizeof address.sun_path - 1);
    return false;
  }
  memcpy(address.sun_path, path, strlen(path) + 1);
  return true;
}

} // namespace

const char *default_control_socket()
{
  static std::string path;
  const char *runtime = getenv("RUNTIME_DIRECTORY");
  struct stat status;
  if (runtime && *runtime == '/' && strchr(runtime, ':') == nullptr)
    path = runtime;
  else
    path = stat("/run", &status) == 0 && S_ISDIR(status.st_mode)
               ? "/run/tavrin_gpio_management"
               : "/var/run/tavrin_gpio_management";
  path += "/";
  path += SOCKET_NAME;
  return path.c_str();
}

bool open_control_socket(const char *path, bool default_path, const char *group)
{
  socket_group_given = group != nullptr;
  if (group) {
    errno = 0;
    const struct group *entry = getgrnam(group);
    if (!entry) {
      trace_error("control socket: %s: no group '%s'; no control socket\n", path, group);
      return false;
    }
    socket_group = entry->gr_gid;
  }
  sockaddr_un address;
  if (!fill_address(path, address))
    return false;
  if (default_path)
    make_default_directory(path);
  if (!clear_path(path)) {
    if (errno != 0 && errno != ENOENT)
      report_socket_failure(path, "removing the old socket");
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    report_socket_failure(path, "socket");
    return false;
  }
  if (!bind_with_mode(fd, address, path)) {
    close(fd);
    return false;
  }
  if (listen(fd, MAX_CLIENTS) != 0) {
    report_socket_failure(path, "listen");
    unlink(path);
    close(fd);
    return false;
  }
  listener = fd;
  socket_path = path;
  watch_readable_descriptor(fd, true);
  return true;
}

void read_control_requests()
{
  if (listener < 0)
    return;
  accept_clients();
  for (client &c : clients)
    if (c.fd >= 0 && !c.whole)
      read_client(c);
}

bool next_control_request(control_request &request)
{
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    client &c = clients[slot];
    if (c.fd < 0 || !c.whole)
      continue;
    const std::string_view text(c.request.data(), c.length);
    if (!parse_request(text.substr(0, text.find('\n')), request)) {
      send_and_drop(c, "error unknown request (status, profiles, profile NAME or reload)");
      continue;
    }
    request.client = static_cast<int>(slot);
    c.whole = false; // answered once
    return true;
  }
  return false;
}

void control_reply(const control_request &request, const std::string &reply)
{
  client &c = clients[static_cast<std::size_t>(request.client)];
  if (c.fd >= 0)
    send_and_drop(c, reply);
}

void close_control_socket()
{
  if (listener < 0)
    return;
  for (client &c : clients)
    if (c.fd >= 0)
      drop_client(c);
  watch_readable_descriptor(listener, false);
  close(listener);
  listener = -1;
  unlink(socket_path.c_str());
}

// ---------------------------------------------------------------------------
// The client's side

namespace {

// Returns: the connected socket, or -1 (reported).
int connect_to_daemon(const char *path)
{
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof address.sun_path) {
    fprintf(stderr, "%s: %s: path too long\n", PROGRAM, path);
    return -1;
  }
  memcpy(address.sun_path, path, strlen(path) + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fprintf(stderr, "%s: socket: %s\n", PROGRAM, strerror(errno));
    return -1;
  }
  const timeval wait{CLIENT_WAIT_S, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    fprintf(stderr, "%s: %s: %s (is the daemon running, with its control socket there?)\n", PROGRAM,
            path, strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// Returns: the whole reply, up to the daemon's close, or false (reported).
bool read_reply(int fd, const char *path, std::string &reply)
{
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0)
      return true;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      fprintf(stderr, "%s: %s: no reply: %s\n", PROGRAM, path,
              errno == EAGAIN ? "the daemon did not answer in time" : strerror(errno));
      return false;
    }
    reply.append(buffer, static_cast<std::size_t>(got));
    if (reply.size() > MAX_REPLY) {
      fprintf(stderr, "%s: %s: reply too long\n", PROGRAM, path);
      return false;
    }
  }
}

} // namespace

int control_client(const char *path, const std::string &request)
{
  const int fd = connect_to_daemon(path);
  if (fd < 0)
    return 1;
  const std::string line = request + "\n";
  std::string reply;
  const bool sent =
      send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  if (!sent)
    fprintf(stderr, "%s: %s: %s\n", PROGRAM, path, strerror(errno));
  const bool read = sent && read_reply(fd, path, reply);
  close(fd);
  if (!read)
    return 1;
  const bool ok = reply.starts_with("ok ") || reply.starts_with("ok\n");
  const std::size_t word = reply.find_first_of(" \n");
  const std::string text = word == std::string::npos ? "" : reply.substr(word + 1);
  if (ok) {
    fputs(text.c_str(), stdout);
    return 0;
  }
  fprintf(stderr, "%s: %s", PROGRAM, text.empty() ? "no reply\n" : text.c_str());
  return 1;
}
