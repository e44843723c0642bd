// The configuration checker: reads a configuration file with the daemon's
// own reader and tells, line by line, what the daemon will make of it.
#pragma once

// Reads path (null: the file the daemon's search finds), prints a finding
// "FILE:LINE: message" for every line that is dropped or will not do what
// it says, then the mappings in the order the engine tries them. Opens no
// device but GPIO chips, for their line information (a line is never
// requested). interrupt_gpio is the SoC line the daemon waits on, unless
// interrupt_chip (a GPIO chip's name, path or label) names the line of the
// character device it waits on instead, at interrupt_offset.
// Returns: 0 without findings, 1 with findings, 2 when no file can be read.
int check_configuration(const char *path, int interrupt_gpio, const char *interrupt_chip,
                        int interrupt_offset);
