// Opening a file that the daemon reads as configuration. Its mappings run
// shell commands as the daemon's user (root on a handheld), so the file is
// read only when nobody else could have chosen its text: the rules of
// OpenSSH's StrictModes, applied to the whole path and to the file opened.
#pragma once

#include <cstdint>
#include <string>

// The most bytes of configuration read. A line is read in chunks of at most
// CHUNK_CHARACTERS characters, so even 10^6 mappings of the longest line
// that reads as one (624 bytes with its line end: 624,000,000 bytes) stay
// below it; no configuration written by hand comes near. A file larger than
// this is refused, and reading stops here should a file grow while read.
constexpr int64_t MAX_CONFIGURATION_BYTES = int64_t{1} << 30;

// The symbolic links followed in one path, as the kernel's own bound
// (MAXSYMLINKS): a loop ends in ELOOP.
constexpr int MAX_LINKS_FOLLOWED = 40;

enum class refusal_kind {
  none,
  not_regular,           // a directory, FIFO, device or socket
  no_real_files,         // a file of procfs, sysfs and the like
  owned_by_another_user, // neither root nor the daemon's user
  writable_by_group,
  writable_by_others,
  too_large, // more than MAX_CONFIGURATION_BYTES
};

// What the refusal is about: the file itself, a directory above it, or a
// symbolic link on the way to it.
enum class refused_part { file, directory, link };

struct trusted_file {
  int fd = -1;   // open for reading (blocking, close-on-exec), or -1
  int error = 0; // 0 when fd is open; the errno otherwise, EACCES for a refusal
  refusal_kind refusal = refusal_kind::none;
  refused_part part = refused_part::file;
  std::string component;             // absolute path of the refused part, links resolved
  const char *file_system = nullptr; // no_real_files: the file system's name
};

// Opens path (relative ones from the working directory) for reading. It is
// resolved one component at a time from "/", each opened without following
// a link, so that what is checked is what is used:
//  - every directory from / down to the file, every link on the way and the
//    file itself is owned by root or by the daemon's (effective) user;
//  - no directory is writable by its group or by others, unless it is
//    sticky (/tmp): there only an entry's owner can replace the entry, and
//    the entry is root's or the daemon's user's by the rule above;
//  - the file is a regular file, not writable by group or others, on a file
//    system that holds real files (not procfs, sysfs...), of at most
//    MAX_CONFIGURATION_BYTES. These are judged on the descriptor returned:
//    a name swapped after the check gives a descriptor that is refused.
// A FIFO or device is never opened for reading (no open blocks or acts on a
// device). Nothing is reported.
// Returns: the descriptor, or -1 with error (and for a refusal, the rest)
// set. The caller closes the descriptor.
trusted_file open_trusted_file(const char *path);

// Returns: why the file is refused, as it follows "refusing configuration
// file " in the daemon's report: "writable by group", "under /home/pat, a
// directory owned by another user"... Empty when it is not refused.
std::string refusal_reason(const trusted_file &file);

// Returns: the command that mends the refusal ("chmod go-w /etc", "chown
// root /home/pat"), or empty when no command does (not a regular file, a
// file of procfs, a file too large).
std::string refusal_fix(const trusted_file &file);

// Returns: the reason, then the fix in brackets when there is one: the text
// the daemon reports after "PATH: refusing configuration file ".
std::string refusal_text(const trusted_file &file);
