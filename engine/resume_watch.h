// Notices that the system resumed from a suspend, at no cost while it runs:
// a timer on the wall clock, armed for a time that never comes, which the
// kernel cancels when the wall clock is set and when the system resumes
// (its resume tells timerfds that the clock was set). The daemon's wait
// watches its descriptor; a wake by it is taken for a resume only when the
// boot-time clock moved on further than the monotonic one, which stops in
// a suspend.
#pragma once

// Returns: the descriptor to watch for reading, or -1 (reported) when the
// kernel has no such timer: resumes then go unnoticed until the next pass.
int open_resume_watch();

// After a wait that found the descriptor readable: takes the cancellation.
// Returns: true when the system was suspended since the watch was opened or
// last taken, false after a mere change of the wall clock.
bool take_resume_watch();

void close_resume_watch();
