// Library start-up.
#pragma once
#include <initializer_list>

struct device;

// Runs before the tool's main routine: SIGPIPE and SIGXFSZ ignored, the
// start marks, then the saved command line.
void lib_early_start(int argc, char** argv);
// The tool's first call: the I/O semaphore, the default path, the devices
// (each a chain) and the device exit handler.
void lib_start(std::initializer_list<device*> chains);
