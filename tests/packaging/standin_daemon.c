/* A stand-in for the daemon in the init script's test, with the daemon's
 * signal contract: SIGINT and SIGTERM are the orderly shutdown and take a
 * moment (the daemon pauses 2 s before it destroys its keyboard), any other
 * signal ends it at once. It reports what it saw, one line each, on
 * standard output:
 *   started pid=N cwd=DIR home=HOME|(unset)
 *   args ARG...     when it was given arguments
 *   SIGINT, SIGTERM then, a second later, "exit 0"
 *   SIGTERM ignored when STANDIN_IGNORE_STOP=1 (a daemon that never ends;
 *                   the same for SIGINT)
 *   SIGHUP          and it runs on (the daemon reads its configuration again)
 * Run with --check among its arguments, it says "check cwd=DIR
 * home=HOME|(unset)", then "check args ARG..." when --check is not alone,
 * and exits 1, the status of a check with findings.
 * Run with --reload among its arguments, it is the client that asks the
 * running daemon to reload: it sends SIGHUP to the stand-in whose pid is in
 * $STANDIN_PIDFILE and exits 0, or, with STANDIN_RELOAD_FAILS=1 (a daemon
 * that kept its mappings), says so on standard error and exits 1.
 */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t interrupted;
static int ignore_stop;

static void say(const char *line)
{
  ssize_t ignored = write(STDOUT_FILENO, line, strlen(line));
  (void)ignored;
}

static void on_stop(int sig)
{
  say(sig == SIGTERM ? "SIGTERM" : "SIGINT");
  if (ignore_stop) {
    say(" ignored\n");
    return;
  }
  say("\n");
  interrupted = 1;
}

static void on_sighup(int sig)
{
  (void)sig;
  say("SIGHUP\n");
}

static int has_arg(int argc, char **argv, const char *arg)
{
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], arg) == 0)
      return 1;
  return 0;
}

static int reload_client(void)
{
  const char *fails = getenv("STANDIN_RELOAD_FAILS");
  if (fails && strcmp(fails, "1") == 0) {
    fprintf(stderr, "tavrin_gpio_management: configuration reload: refused; keeping the "
                    "mappings in use\n");
    return 1;
  }
  const char *pidfile = getenv("STANDIN_PIDFILE");
  FILE *file = pidfile ? fopen(pidfile, "r") : NULL;
  long pid = 0;
  if (!file || fscanf(file, "%ld", &pid) != 1 || kill((pid_t)pid, SIGHUP) != 0) {
    fprintf(stderr, "tavrin_gpio_management: no daemon to ask\n");
    if (file)
      fclose(file);
    return 1;
  }
  fclose(file);
  return 0;
}

static void print_args(const char *prefix, int argc, char **argv)
{
  printf("%s", prefix);
  for (int i = 1; i < argc; ++i)
    printf(" %s", argv[i]);
  printf("\n");
}

int main(int argc, char **argv)
{
  if (has_arg(argc, argv, "--reload"))
    return reload_client();
  if (has_arg(argc, argv, "--check")) {
    char dir[PATH_MAX];
    const char *home_dir = getenv("HOME");
    printf("check cwd=%s home=%s\n", getcwd(dir, sizeof dir) ? dir : "?",
           home_dir ? home_dir : "(unset)");
    if (argc > 2)
      print_args("check args", argc, argv);
    return 1;
  }
  const char *flag = getenv("STANDIN_IGNORE_STOP");
  ignore_stop = flag && strcmp(flag, "1") == 0;

  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  signal(SIGHUP, on_sighup); /* before SIGINT, as the daemon does */
  signal(SIGTERM, on_stop);
  signal(SIGINT, on_stop);

  char cwd[PATH_MAX];
  const char *home = getenv("HOME");
  if (!getcwd(cwd, sizeof cwd))
    strcpy(cwd, "?");
  printf("started pid=%ld cwd=%s home=%s\n", (long)getpid(), cwd, home ? home : "(unset)");
  if (argc > 1)
    print_args("args", argc, argv);
  fflush(stdout);

  while (!interrupted)
    sigsuspend(&old);
  const struct timespec pause = {1, 0};
  nanosleep(&pause, NULL);
  say("exit 0\n");
  return 0;
}
