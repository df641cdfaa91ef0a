// The fault plan of the test-only program variants: host calls and memory
// allocations that are made to fail, read from the environment at start.
//
// FAULT_PLAN is a comma-separated list of entries:
//   call:N:what   the N-th call (N+ : the N-th and every later one) fails
//   alloc:N       the N-th mem_alloc or mem_realloc from start returns null
// call is one of open (every open), create (opens that may create),
// read, write, close, lseek, fsync, ftruncate, fstat (counted on file
// descriptors above 2 only, so the console is never hit), stat, opendir,
// readdir or atexit. what is an errno name (ENOSPC, EIO, EACCES, ...),
// "short" for read and write: the call moves only half (rounded up) of the
// bytes it would have moved, or "zero" for read: the call finds no byte.
// FAULT_TRACE set to anything lists every counted call on standard error.
// Each fault that fires is reported on standard error as
// "fault: <call> <N> <what>".
#pragma once

// Installs the plan; a plan that cannot be read ends the process with 125.
void install_fault_plan();
