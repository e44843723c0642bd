/*
 * Simulates the sysfs GPIO tree on top of an array of line states. open turns a path into a file
 * object, and that object works on the shared SysfsGpio for each read, write and poll, so it must
 * not outlive it. Export numbers tie an open line file to one export of its line, and a per-line
 * event counter, compared with what each file has seen, drives poll. Levels come in through drive,
 * which counts an edge if the line is armed for it. Writes through the files are logged with their
 * results.
 */
#include "boardsim/sysfs_gpio.h"

#include <cctype>
#include <fcntl.h>

#include "boardsim/sysfs_attribute.h"

namespace boardsim {

namespace {

constexpr const char *GPIO_DIR = "/sys/class/gpio/";

enum class Attr { export_file, unexport_file, direction, edge, value };

// One open attribute file of the GPIO interface.
class GpioFile : public SysfsAttribute {
public:
  // Remembers which export of the line this file belongs to. The export and unexport files pass
  // line -1, for which no line is found at base 0, and alive does not look at their instance.
  GpioFile(SysfsGpio &gpio, std::string path, Attr attr, int line, int flags)
      : SysfsAttribute(flags), gpio_(gpio), path_(std::move(path)), attr_(attr), line_(line)
  {
    if (const SysfsGpio::Line *l = gpio_.line(line_))
      instance_ = l->instance;
  }

  // Logs refused writes too, with their -errno, so the record shows attempts as well as successes.
  Result write(std::string_view data) override
  {
    const Result r = SysfsAttribute::write(data);
    gpio_.record(path_, data, r);
    return r;
  }

protected:
  Result show(std::string &text) override;
  Result store(std::string_view data) override;
  bool alive() const override;
  bool event_pending() const override;
  void event_seen() override;

private:
  // Null once the file is stale, so show and store cannot touch a line that has since been
  // exported again.
  SysfsGpio::Line *line() { return alive() ? gpio_.line(line_) : nullptr; }
  Result store_direction(SysfsGpio::Line &l, std::string_view data);
  Result store_edge(SysfsGpio::Line &l, std::string_view data);
  Result store_value(SysfsGpio::Line &l, std::string_view data);

  SysfsGpio &gpio_;
  std::string path_;
  Attr attr_;
  int line_;
  uint64_t instance_ = 0;
  uint64_t seen_ = 0; // an open file starts with nothing seen: one event pending
};

// A file opened during export 1 stays dead after the line is unexported and exported again as 2:
// the line exists and is exported, but the instances differ.
bool GpioFile::alive() const
{
  if (attr_ == Attr::export_file || attr_ == Attr::unexport_file)
    return true;
  const SysfsGpio::Line *l = gpio_.line(line_);
  return l && l->exported && l->instance == instance_;
}

// Each open file compares its own seen_ with the line's counter, so one reader consuming an event
// does not hide it from another.
bool GpioFile::event_pending() const
{
  const SysfsGpio::Line *l = gpio_.line(line_);
  return attr_ == Attr::value && l && seen_ != l->events;
}

void GpioFile::event_seen()
{
  if (const SysfsGpio::Line *l = gpio_.line(line_))
    seen_ = l->events;
}

Result GpioFile::show(std::string &text)
{
  SysfsGpio::Line *l = line();
  if (!l)
    return -EIO;
  switch (attr_) {
  case Attr::direction:
    text = l->output ? "out\n" : "in\n";
    return 0;
  case Attr::edge:
    text = std::string(edge_name(l->edge)) + "\n";
    return 0;
  case Attr::value:
    text = gpio_.level(line_) ? "1\n" : "0\n";
    return 0;
  default:
    return -EIO;
  }
}

Result GpioFile::store(std::string_view data)
{
  Result r = -EIO;
  if (attr_ == Attr::export_file)
    r = gpio_.export_line(data);
  else if (attr_ == Attr::unexport_file)
    r = gpio_.unexport_line(data);
  else if (SysfsGpio::Line *l = line())
    r = attr_ == Attr::direction ? store_direction(*l, data)
        : attr_ == Attr::edge    ? store_edge(*l, data)
                                 : store_value(*l, data);
  return r;
}

// "out" and "low" both start the output at 0 and only "high" starts it at 1, so writing "out" to a
// line that is already high pulls it low.
Result GpioFile::store_direction(SysfsGpio::Line &l, std::string_view data)
{
  const bool to_in = sysfs_streq(data, "in");
  const bool high = sysfs_streq(data, "high");
  const bool to_out = high || sysfs_streq(data, "out") || sysfs_streq(data, "low");
  if (!to_in && !to_out)
    return -EINVAL;
  if (to_out && l.edge != Edge::none)
    return -EIO; // the line is in use as an interrupt
  l.output = to_out;
  if (to_out)
    l.out_value = high;
  return static_cast<Result>(data.size());
}

// Together with store_direction this keeps an armed edge and output mode from existing at once,
// whichever is written first. "none" is accepted in either direction.
Result GpioFile::store_edge(SysfsGpio::Line &l, std::string_view data)
{
  static constexpr Edge edges[] = {Edge::none, Edge::rising, Edge::falling, Edge::both};
  for (Edge e : edges) {
    if (!sysfs_streq(data, edge_name(e)))
      continue;
    if (e != Edge::none && l.output)
      return -EIO; // an output cannot interrupt
    l.edge = e;
    return static_cast<Result>(data.size());
  }
  return -EINVAL;
}

Result GpioFile::store_value(SysfsGpio::Line &l, std::string_view data)
{
  if (!l.output)
    return -EPERM;
  long value = 0;
  if (!sysfs_strtol(data, value))
    return -EINVAL;
  // Any non-zero number counts as high, so "2" and "-1" both store 1.
  l.out_value = value != 0;
  return static_cast<Result>(data.size());
}

// One attribute of the chip's directory: fixed text, read-only.
class ChipFile : public SysfsAttribute {
public:
  // The text is fixed at open: a file opened before set_base goes on showing the old base.
  ChipFile(std::string text, int flags) : SysfsAttribute(flags), text_(std::move(text)) {}

protected:
  Result show(std::string &text) override
  {
    text = text_;
    return 0;
  }

private:
  std::string text_;
};

// Splits "gpioN/attr" into its line and attribute; false if it is neither.
bool parse_line_path(const std::string &rest, int &n, std::string &attr)
{
  if (rest.compare(0, 4, "gpio") != 0)
    return false;
  size_t i = 4;
  n = 0;
  // Stopping at index 12 allows at most eight digits, so n cannot overflow an int. A ninth digit
  // then fails the check for the slash.
  while (i < rest.size() && isdigit(static_cast<unsigned char>(rest[i])) && i < 12)
    n = n * 10 + (rest[i++] - '0');
  // Refuses a missing number, a missing slash and leading zeros: "gpio0/value" passes with i = 5,
  // "gpio07/value" does not with i = 6. "gpio17/edge" gives n = 17 and attr "edge".
  if (i == 4 || i >= rest.size() || rest[i] != '/' || (rest[4] == '0' && i > 5))
    return false;
  attr = rest.substr(i + 1);
  return true;
}

bool attribute_of(const std::string &name, Attr &attr)
{
  if (name == "direction")
    attr = Attr::direction;
  else if (name == "edge")
    attr = Attr::edge;
  else if (name == "value")
    attr = Attr::value;
  else
    return false;
  return true;
}

} // namespace

const char *edge_name(Edge e)
{
  switch (e) {
  case Edge::rising:
    return "rising";
  case Edge::falling:
    return "falling";
  case Edge::both:
    return "both";
  default:
    return "none";
  }
}

SysfsGpio::SysfsGpio(int line_count) : lines_(static_cast<size_t>(line_count)) {}

// Maps a sysfs number to the chip's offset: with base 512, number 515 is index 3, while number 3
// gives -509 and so null. The subtraction is done in 64 bits so that it cannot overflow.
SysfsGpio::Line *SysfsGpio::line(int n)
{
  const int64_t i = static_cast<int64_t>(n) - base_;
  return i >= 0 && static_cast<size_t>(i) < lines_.size() ? &lines_[static_cast<size_t>(i)]
                                                          : nullptr;
}

const SysfsGpio::Line *SysfsGpio::line(int n) const
{
  const int64_t i = static_cast<int64_t>(n) - base_;
  return i >= 0 && static_cast<size_t>(i) < lines_.size() ? &lines_[static_cast<size_t>(i)]
                                                          : nullptr;
}

namespace {

std::string chip_dir_name(int base) { return "gpiochip" + std::to_string(base); }

} // namespace

// Clearing exported makes files that are open on a line go stale, as their numbers may now mean
// other lines or none. The driven input levels are kept.
void SysfsGpio::set_base(int base)
{
  for (Line &l : lines_) {
    l.exported = false;
    l.edge = Edge::none;
    l.output = false;
    l.held = false;
  }
  base_ = base;
}

void SysfsGpio::hold(int n, bool held)
{
  if (Line *l = line(n))
    l->held = held;
}

// Takes the same path as a write to the unexport file but adds nothing to the write log. An error,
// such as for a line that is not exported, is dropped.
void SysfsGpio::unexport(int n) { unexport_line(std::to_string(n)); }

Result SysfsGpio::list(const std::string &path, std::vector<std::string> &names) const
{
  std::string dir = path;
  // Trailing slashes are ignored, so "/sys/class/gpio/" lists the same entries.
  while (!dir.empty() && dir.back() == '/')
    dir.pop_back();
  if (dir != "/sys/class/gpio" || !present_)
    return -ENOENT;
  names = {".", "..", "export", chip_dir_name(base_), "unexport"};
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].exported)
      names.push_back("gpio" + std::to_string(base_ + static_cast<int>(i)));
  return static_cast<Result>(names.size());
}

// Returns: the chip's attribute file that `rest` names, or null.
std::unique_ptr<File> SysfsGpio::open_chip_file(const std::string &rest, int flags, int &err)
{
  const std::string dir = chip_dir_name(base_) + "/";
  if (rest.compare(0, dir.size(), dir) != 0)
    return nullptr;
  const std::string name = rest.substr(dir.size());
  std::string text;
  if (name == "base")
    text = std::to_string(base_) + "\n";
  else if (name == "label")
    text = std::string(CHIP_LABEL) + "\n";
  else if (name == "ngpio")
    text = std::to_string(lines_.size()) + "\n";
  else
    return nullptr;
  // Tested only after the name is known to exist. Null with err set means refused, while null with
  // err untouched tells open that this is no chip file and that it should try the other paths.
  if ((flags & O_ACCMODE) != O_RDONLY) {
    err = EACCES; // read-only attributes
    return nullptr;
  }
  return std::make_unique<ChipFile>(text, flags);
}

std::unique_ptr<File> SysfsGpio::open(const std::string &path, int flags, int &err)
{
  if (!present_) {
    err = ENOENT;
    return nullptr;
  }
  // The prefix is cut off by length and not compared, so callers must pass only paths that begin
  // with GPIO_DIR.
  const std::string rest = path.substr(std::string(GPIO_DIR).size());
  int chip_err = 0;
  if (std::unique_ptr<File> chip = open_chip_file(rest, flags, chip_err))
    return chip;
  if (chip_err) {
    err = chip_err;
    return nullptr;
  }
  if (rest == "export" || rest == "unexport") {
    if ((flags & O_ACCMODE) != O_WRONLY) {
      err = EACCES; // write-only attributes: kernfs has nothing to show
      return nullptr;
    }
    return std::make_unique<GpioFile>(
        *this, path, rest == "export" ? Attr::export_file : Attr::unexport_file, -1, flags);
  }
  int n = 0;
  std::string name;
  Attr attr{};
  const Line *l = nullptr;
  // The order matters: n is set only if the path parses, and l may be followed only once the
  // lookup has succeeded. A line that is not exported has no directory, hence ENOENT.
  if (!parse_line_path(rest, n, name) || !(l = line(n)) || !l->exported ||
      !attribute_of(name, attr)) {
    err = ENOENT;
    return nullptr;
  }
  if (attr == Attr::value && value_open_error_) {
    err = value_open_error_;
    return nullptr;
  }
  return std::make_unique<GpioFile>(*this, path, attr, n, flags);
}

Result SysfsGpio::export_line(std::string_view text)
{
  long n = 0;
  // The range is checked before the cast, so a large number cannot wrap round to a valid line.
  if (!sysfs_strtol(text, n) || n < 0 || n > INT32_MAX || !line(static_cast<int>(n)))
    return -EINVAL;
  if (export_error_)
    return -export_error_;
  Line &l = *line(static_cast<int>(n));
  if (l.exported || l.held || l.requested)
    return -EBUSY;
  l.exported = true;
  // Numbers are drawn from one counter for the whole chip and not reused, so a stale file cannot
  // match a different line either, even after set_base has moved the numbers.
  l.instance = next_instance_++;
  // New value files start at seen_ = 0, so the first poll after opening reports an event until a
  // read from offset 0 consumes it.
  l.events = 1;
  return static_cast<Result>(text.size());
}

Result SysfsGpio::unexport_line(std::string_view text)
{
  long n = 0;
  if (!sysfs_strtol(text, n) || n < 0 || n > INT32_MAX || !line(static_cast<int>(n)))
    return -EINVAL;
  Line &l = *line(static_cast<int>(n));
  if (!l.exported)
    return -EINVAL;
  // This alone makes the line's open files stale; the instance changes only at the next export.
  l.exported = false;
  l.edge = Edge::none; // freeing the line releases its interrupt
  l.output = false;
  return static_cast<Result>(text.size());
}

void SysfsGpio::record(const std::string &path, std::string_view data, Result result)
{
  writes_.push_back({path, std::string(data), result});
}

// The level is stored even while the line is an output. level then returns out_value both times,
// so no edge is seen, but the driven level shows once the line is an input again.
void SysfsGpio::drive(int n, bool high)
{
  Line *l = line(n);
  if (!l)
    return;
  const bool before = level(n);
  l->input_level = high;
  notify_edge(*l, before, level(n));
}

void SysfsGpio::notify_edge(Line &l, bool before, bool after)
{
  if (!l.exported || l.output || before == after)
    return;
  // With falling armed, a change from high to low has after = false and fires; the way back up
  // does not.
  const bool fires = l.edge == Edge::both || (l.edge == Edge::rising && after) ||
                     (l.edge == Edge::falling && !after);
  if (!fires)
    return;
  // events is what poll compares and starts again at 1 with each export; edges keeps its total
  // across exports.
  ++l.events;
  ++l.edges;
}

bool SysfsGpio::level(int n) const
{
  const Line *l = line(n);
  if (!l)
    return false;
  // An output reads back what was written to it, not what is driven from outside.
  return l->output ? l->out_value : l->input_level;
}

bool SysfsGpio::exported(int n) const
{
  const Line *l = line(n);
  return l && l->exported;
}

bool SysfsGpio::is_output(int n) const
{
  const Line *l = line(n);
  return l && l->output;
}

Edge SysfsGpio::edge(int n) const
{
  const Line *l = line(n);
  return l ? l->edge : Edge::none;
}

uint64_t SysfsGpio::edge_count(int n) const
{
  const Line *l = line(n);
  return l ? l->edges : 0;
}

} // namespace boardsim
