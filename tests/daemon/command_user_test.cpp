// --command-user: the mappings' shell commands run as that user, with its
// groups, its group and id and its account's HOME, USER and LOGNAME, and
// the daemon itself stays as it was; without it they run as the daemon.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/daemon_on_board.h"

namespace daemon_test {
namespace {

using namespace support;

// What `id` and the environment print for the user named.
std::string identity_of(const std::string &name)
{
  const passwd *account = getpwnam(name.c_str());
  if (account == nullptr)
    return "";
  const std::string home = account->pw_dir;
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  gid_t groups[64];
  int count = 64;
  getgrouplist(name.c_str(), gid, groups, &count);
  std::string group_list;
  for (int i = 0; i < count; ++i)
    group_list += (i ? " " : "") + std::to_string(groups[i]);
  return std::to_string(uid) + " " + std::to_string(gid) + " [" + group_list + "] " + home + " " +
         name + " " + name + "\n";
}

// Prints the shell's ids, its groups and its account's variables.
const std::string identity_command = "echo $(id -u) $(id -g) [$(id -G)] $HOME $USER $LOGNAME";

class CommandUser : public DaemonOnBoard {
protected:
  void SetUp() override
  {
    if (geteuid() != 0)
      GTEST_SKIP() << "changing a command's user needs root";
  }

  std::string command_output(const std::vector<std::string> &args,
                             const std::vector<std::pair<std::string, std::string>> &env = {})
  {
    boardsim::Program program;
    program.args = args;
    program.env = env;
    start("6\n6,SHELL_COMMAND," + identity_command + ",x,y\n", program);
    press({6});
    const std::string trace = trace_since_mark();
    const std::string after = command_line(identity_command);
    const size_t at = trace.find(after);
    return at == std::string::npos ? trace : trace.substr(at + after.size());
  }
};

// The groups in `id -G`'s order and getgrouplist's may differ.
std::string sorted_groups(std::string line)
{
  const size_t open = line.find('['), close = line.find(']');
  if (open == std::string::npos || close == std::string::npos)
    return line;
  std::vector<long> ids;
  std::string list = line.substr(open + 1, close - open - 1);
  for (size_t at = 0; at < list.size();) {
    size_t used = 0;
    ids.push_back(std::stol(list.substr(at), &used));
    at += used;
    while (at < list.size() && list[at] == ' ')
      ++at;
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string sorted;
  for (size_t i = 0; i < ids.size(); ++i)
    sorted += (i ? " " : "") + std::to_string(ids[i]);
  return line.substr(0, open + 1) + sorted + line.substr(close);
}

TEST_F(CommandUser, CommandsRunAsTheUserWithItsGroupsAndHome)
{
  // The daemon's own HOME (the board's home folder, where it reads its
  // file), USER and LOGNAME are replaced by the account's.
  const std::string out =
      command_output({"--command-user", "nobody"}, {{"USER", "root"}, {"LOGNAME", "root"}});
  EXPECT_EQ(sorted_groups(out), sorted_groups(identity_of("nobody")));
  EXPECT_EQ(board.state(), boardsim::ProgramState::waiting);
  EXPECT_EQ(stop(), 0);
}

TEST_F(CommandUser, TheUserCanBeGivenInOneArgument)
{
  const std::string out = command_output({"--command-user=daemon"});
  EXPECT_EQ(sorted_groups(out), sorted_groups(identity_of("daemon")));
  EXPECT_EQ(stop(), 0);
}

// Without the option the commands are the daemon's, as system(3) runs them:
// its ids, and its HOME as it was given.
TEST_F(CommandUser, WithoutItCommandsRunAsTheDaemon)
{
  const std::string out = command_output({}, {{"USER", "someone"}, {"LOGNAME", "someone"}});
  EXPECT_TRUE(out.starts_with("0 0 [")) << out;
  EXPECT_TRUE(out.ends_with("] " + board.dir() + "/home someone someone\n")) << out;
  EXPECT_EQ(stop(), 0);
}

} // namespace
} // namespace daemon_test
