// The fault plan of vexdb_faults: host calls of vexdb's table (host.h) that
// are made to fail, read from the environment at start.
//
// FAULT_PLAN is a comma-separated list of entries call:N:what, where the
// N-th call of that kind fails (N+ : the N-th and every later one). call
// is one of open, create (opens that may create a file), mkostemp, read,
// write, close, fsync, ftruncate, fstat, fchmod, fchown (descriptor calls
// are counted on descriptors above 2 only, so that messages never fail),
// stat, lstat, access, readlink, rename or unlink. what is an errno name
// (ENOSPC, EIO, EXDEV, ...) or, for write, "short": the call writes half
// (rounded up) of the bytes. Each fault that fires is reported on standard
// error as "fault: CALL N WHAT"; FAULT_TRACE set to anything lists every
// counted call there as "call: CALL N".
#pragma once

// Installs the plan; a plan that cannot be read ends the process with 125.
void install_vexdb_fault_plan();
