// The drivers on another bus and at another address: what they open and
// select, what they say when nothing is there, and the expander's probe,
// which reads a set-up register and never the input port.
#include <cerrno>
#include <linux/i2c-dev.h>

#include "tests/modules/probe_fixture.h"

namespace module_test {
namespace {

struct LocationCase {
  const char *name;
  int board_bus;
  uint8_t board_expander;
  int slave_error; // the address's selection fails with this errno; 0: accepted
  std::vector<std::string> steps;
  std::string out;                  // what the drivers print
  std::vector<std::string> results; // per step
  std::string opened;               // the bus file opened ("" when none is)
};

const LocationCase location_cases[] = {
    {"expander_elsewhere",
     1,
     0x21,
     0,
     {"pcal6416a_set_location 1 0x21", "pcal6416a_init", "pcal6416a_probe",
      "pcal6416a_read_mask_active_GPIOs"},
     "",
     {"0", "1", "0", "0"},
     "/dev/i2c-1"},
    {"expander_not_at_the_address",
     0,
     0x20,
     0,
     {"pcal6416a_set_location 0 0x21", "pcal6416a_init", "pcal6416a_probe",
      "pcal6416a_select_error"},
     "",
     {"0", "1", "-6", "0"},
     "/dev/i2c-0"},
    {"expander_bus_missing",
     0,
     0x20,
     0,
     {"pcal6416a_set_location 5 0x20", "pcal6416a_init", "pcal6416a_open_error", "pcal6416a_probe"},
     "Failed to open the I2C bus /dev/i2c-5",
     {"0", "0", "2", "-9"},
     ""},
    {"expander_address_refused_elsewhere",
     1,
     0x21,
     EBUSY,
     {"pcal6416a_set_location 1 0x21", "pcal6416a_init", "pcal6416a_select_error",
      "pcal6416a_open_error"},
     "Failed to acquire bus access and/or talk to slave. (address 0x21 on /dev/i2c-1)\n",
     {"0", "0", "16", "0"},
     "/dev/i2c-1"},
    // Back at the default, the line is the one it always was.
    {"expander_address_refused_at_the_default",
     0,
     0x20,
     EBUSY,
     {"pcal6416a_set_location 0 0x20", "pcal6416a_init"},
     "Failed to acquire bus access and/or talk to slave.\n",
     {"0", "0"},
     "/dev/i2c-0"},
    {"power_chip_elsewhere",
     3,
     0x20,
     0,
     {"axp209_set_bus 3", "axp209_init", "axp209_read_interrupt_bank_3"},
     "READ AXP209_INTERRUPT_BANK_3_STATUS:  0x00\n",
     {"0", "1", "0"},
     "/dev/i2c-3"},
    {"power_chip_bus_missing",
     0,
     0x20,
     0,
     {"axp209_set_bus 3", "axp209_init"},
     "In axp209_init - Failed to open the I2C bus /dev/i2c-3",
     {"0", "0"},
     ""},
    {"power_chip_refused_elsewhere",
     3,
     0x20,
     EBUSY,
     {"axp209_set_bus 3", "axp209_init"},
     "In axp209_init - Failed to acquire bus access and/or talk to slave. (address 0x34 on "
     "/dev/i2c-3)\n",
     {"0", "0"},
     "/dev/i2c-3"},
    {"power_chip_refused_on_bus_0",
     0,
     0x20,
     EBUSY,
     {"axp209_set_bus 0", "axp209_init"},
     "In axp209_init - Failed to acquire bus access and/or talk to slave.\n",
     {"0", "0"},
     "/dev/i2c-0"},
};

class DriverLocation : public ProbeOnBoard, public testing::WithParamInterface<LocationCase> {};

void PrintTo(const LocationCase &c, std::ostream *os) { *os << c.name; }

TEST_P(DriverLocation, OpensSelectsAndReportsWhere)
{
  const LocationCase &c = GetParam();
  board.i2c_bus_number(c.board_bus);
  board.expander_address(c.board_expander);
  if (c.slave_error)
    board.refuse_slave(c.slave_error);
  ASSERT_EQ(run(c.steps), 0);
  EXPECT_EQ(board.stdout_text(), c.out);
  for (size_t i = 0; i < c.steps.size(); ++i)
    EXPECT_EQ(result_of(c.steps[i]), c.results[i]) << c.steps[i];
  std::vector<std::string> opened;
  for (const boardsim::Call &call : board.calls())
    if (call.name == "open" && call.result >= 0)
      opened.push_back(call.args.substr(1, call.args.find('"', 1) - 1));
  EXPECT_EQ(opened,
            c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverLocation, testing::ValuesIn(location_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The probe reads the pull-enable word after the set-up writes; the input
// port, whose read would clear the chip's interrupt, is left alone.
TEST_F(ProbeOnBoard, ExpanderProbeReadsASetUpRegisterOnly)
{
  ASSERT_EQ(run({"pcal6416a_init", "pcal6416a_probe"}), 0);
  EXPECT_EQ(result_of("pcal6416a_probe"), "0");
  const std::vector<boardsim::I2cTransfer> traffic = board.traffic(0x20);
  ASSERT_EQ(traffic.size(), 3u);
  EXPECT_TRUE(traffic[2].read);
  EXPECT_EQ(traffic[2].command, 0x46);
  EXPECT_EQ(traffic[2].value, 0xFFFFu);
}

} // namespace
} // namespace module_test
