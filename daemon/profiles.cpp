// The configuration in use and the profile it comes from: the start's
// lenient read, and the reloads and switches that replace the lists only
// with a file that reads whole, so that no reload takes buttons away.
#include "daemon/profiles.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/read_conf_file.h"
#include "engine/gpio_mapping.h"
#include "engine/service_notify.h"
#include "input/uinput.h"
#include "trace/trace.h"

namespace {

constexpr std::string_view PROFILE_SUFFIX = ".conf";
constexpr std::size_t MAX_PROFILE_NAME = 64;
// The profiles a listing names at most: a reply stays small whatever the
// directory holds.
constexpr std::size_t MAX_LISTED_PROFILES = 256;

// The lists in use, which a reload or a switch replaces.
mapping_node *mappings = nullptr;
int count_gpios = 0;
int *gpio_list = nullptr;

const char *default_file = nullptr; // null: the search
const char *profiles_dir = nullptr;
std::string profile_in_use = DEFAULT_PROFILE;

// Returns: the file of a profile, or an empty text for the default one's
// search.
std::string profile_file(std::string_view name)
{
  if (name == DEFAULT_PROFILE)
    return default_file ? default_file : "";
  return std::string(profiles_dir) + "/" + std::string(name) + std::string(PROFILE_SUFFIX);
}

std::size_t mapping_count(const mapping_node *head)
{
  std::size_t count = 0;
  for (; head; head = head->next)
    ++count;
  return count;
}

// The old mapping list is freed once the engine works on the new one, so
// that reloads and switches never add up; a file that cannot be read, or
// does not read whole, changes nothing.
// Returns: true when the lists of `name` replaced those in use.
bool replace_with_profile(std::string_view name, const char *what, std::string &verdict)
{
  const std::string file = profile_file(name);
  mapping_node *old_mappings = mappings;
  std::string why;
  service_notify_reloading();
  if (!reread_mapping_conf_file(file.empty() ? nullptr : file.c_str(), &mappings, &count_gpios,
                                &gpio_list, why)) {
    verdict = std::string(what) + ": " + why + "; keeping the mappings in use";
    trace_error("%s\n", verdict.c_str());
    service_notify_reload_failed(mappings);
    return false;
  }
  replace_mappings(gpio_list, count_gpios, mappings);
  free_mapping_list(old_mappings);
  match_devices_to_mappings(); // a claim found now stops the daemon at the next sanity pass
  service_notify_ready(mappings);
  profile_in_use = name;
  verdict = "profile " + profile_in_use + ": " + std::to_string(mapping_count(mappings)) +
            " mappings on " + std::to_string(count_gpios) + " GPIOs";
  return true;
}

// A label or a name of the file, for a reply: no control byte reaches a
// client's terminal.
std::string printable(std::string_view text)
{
  std::string shown(text);
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; }, '?');
  return shown;
}

// The line of a mapping in a status: its expander lines joined by '+',
// then its label.
std::string status_line(const char *state, const mapping_node &node)
{
  std::string line = state;
  for (int pin = 0; pin < node.nb_pins; ++pin)
    line += (pin == 0 ? " " : "+") + std::to_string(gpio_list[node.pins_idx[pin]]);
  std::string_view label = node.mapping_label;
  while (label.ends_with('\n') || label.ends_with('\r'))
    label.remove_suffix(1); // the line's end, when the label ends the line
  return line + " " + printable(label) + "\n";
}

} // namespace

void set_profile_files(const char *config_file, const char *profile_dir)
{
  default_file = config_file;
  profiles_dir = profile_dir;
}

void read_start_configuration()
{
  if (default_file)
    get_mapping_from_given_file(default_file, &mappings, &count_gpios, &gpio_list);
  else
    get_mapping_from_conf_file(&mappings, &count_gpios, &gpio_list);
}

int match_devices_to_mappings()
{
  for (int i = 0; i < MAPPING_DEVICES; ++i) {
    const uinput_device device = output_device(static_cast<mapping_device>(i));
    if (uinput_made_at_start(device))
      continue;
    const bool wanted = maps_to_device(mappings, static_cast<mapping_device>(i));
    if (wanted && !has_uinput_device(device)) {
      if (create_uinput_device(device) < 0)
        return -1;
    } else if (!wanted)
      destroy_uinput_device(device);
  }
  return 0;
}

const mapping_node *mappings_in_use() { return mappings; }

void start_mappings() { init_mapping_gpios(gpio_list, count_gpios, mappings); }

bool reload_profile(std::string &verdict)
{
  const std::string name = profile_in_use;
  return replace_with_profile(name, "configuration reload", verdict);
}

bool switch_profile(std::string_view name, std::string &verdict)
{
  if (!is_profile_name(name)) {
    verdict = "profile '" + printable(name.substr(0, MAX_PROFILE_NAME)) +
              "': not a profile name (letters, digits, '-', '_' and '.', not first)";
    trace_error("%s\n", verdict.c_str());
    return false;
  }
  const std::string what = "profile " + std::string(name);
  return replace_with_profile(name, what.c_str(), verdict);
}

std::string profile_names()
{
  std::vector<std::string> names;
  if (DIR *dir = opendir(profiles_dir)) {
    // readdir64: on a 32-bit build, readdir fails with EOVERFLOW on a file
    // system whose entries carry 64-bit offsets or inode numbers, and the
    // listing would end early without a word.
    while (const dirent64 *entry = readdir64(dir)) {
      std::string_view name = entry->d_name;
      if (!name.ends_with(PROFILE_SUFFIX))
        continue;
      name.remove_suffix(PROFILE_SUFFIX.size());
      if (is_profile_name(name) && name != DEFAULT_PROFILE && names.size() < MAX_LISTED_PROFILES)
        names.emplace_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string listing = std::string(DEFAULT_PROFILE) + "\n";
  for (const std::string &name : names)
    listing += name + "\n";
  return listing;
}

std::string configuration_status()
{
  std::vector<const mapping_node *> active, pending;
  mappings_in_effect(active, pending);
  std::string status = "profile " + profile_in_use + "\n";
  for (const mapping_node *node : active)
    status += status_line("active", *node);
  for (const mapping_node *node : pending)
    status += status_line("pending", *node);
  return status;
}
