// Sysfs GPIO and analog input files. Each call opens, transfers and closes
// its file; results are 0 or the negative result of a failed open.
#pragma once

int gpio_export(int gpio);
// Exports as gpio_export does, but returns the kernel's answer: 0 once it
// took the number, else -errno of the open or of the write. Reports
// nothing: the caller knows what a refusal means for it.
int gpio_export_status(int gpio);
// Returns: 1 when the line is exported (its value file opens), else 0.
int gpio_is_exported(int gpio);
int gpio_unexport(int gpio);
int gpio_set_dir(int gpio, const char *direction);
int gpio_set_value(int gpio, int value);
int gpio_get_value(int gpio, int *value);
int gpio_set_edge(int gpio, const char *edge);
// Opens the value file with flags | O_NONBLOCK and leaves it open.
// Returns the descriptor, or the negative result of the open.
int gpio_fd_open(int gpio, int flags);
int gpio_fd_close(int fd);
// Returns the bytes read, -1 when the read failed, or the negative result of the open.
int ain_get_value(int channel, int *value);
