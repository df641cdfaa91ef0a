// The whole of a vexdb run, from start-up to the end by a stop signal.
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, catches
// the stop signals, runs the command, reports a failed standard output,
// and ends by a stop signal that arrived; returns the exit status.
int vexdb_main(int argc, char** argv);
