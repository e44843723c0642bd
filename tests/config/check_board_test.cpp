// The checker on the simulated board: it reads the file the daemon would
// read, touches no device and exits with its status.
#include <gtest/gtest.h>

#include <string>

#include "boardsim/board.h"

namespace {

TEST(CheckOnBoard, ReadsTheDaemonsFileAndOpensNoDevice)
{
  boardsim::Board board;
  boardsim::Program program;
  program.args = {"--check"};
  program.config = "6,7\n6,KEYBOARD,key_a,x,y\n";
  board.start(program);

  EXPECT_EQ(board.wait_exit(), 1);
  const std::string out = board.stdout_text();
  EXPECT_NE(out.find(".tavrin_gpio_mapping.conf: the daemon reads this file\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find(".tavrin_gpio_mapping.conf:2: unknown key name \"key_a\""), std::string::npos)
      << out;
  EXPECT_EQ(board.stderr_text(), "");
  for (const boardsim::Call &call : board.calls())
    EXPECT_EQ(call.args.find("/dev/"), std::string::npos) << call.text();
  EXPECT_TRUE(board.devices().empty());
  EXPECT_TRUE(board.all_sysfs_writes().empty());
  EXPECT_TRUE(board.bus_traffic().empty());
}

} // namespace
