// What the fuzz targets share: a way back from the library's exit (the
// programs end through host.exit, which a target must survive), a quiet
// console and a confined host. The in-memory channels are the tests' own
// (support/memory_channel.h).
#pragma once
#include "support/memory_channel.h"
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Call once per input before running code that may end the program: sets
// host.exit to come back here. Use as: if (setjmp(*fuzz_exit_point()) == 0) {...}
std::jmp_buf* fuzz_exit_point();
// Replaces the host table entries that would leave the process or talk to
// the console: exit comes back through the jump point, writes to
// descriptors 1 and 2 are collected, atexit registers nothing.
void fuzz_quiet_host();
// Starts the library once, as the programs do, behind the quiet host, with
// drive C: a fresh temporary directory (removed at exit) for the files a
// target needs. Call from LLVMFuzzerInitialize.
void fuzz_start_library(int* argc, char*** argv);
// Host path of a file in that directory, and its bytes (empty if missing).
std::string fuzz_temp_path(const char* name);
std::string fuzz_read_temp(const char* name);
void fuzz_write_temp(const char* name, const uint8_t* data, size_t size);
void fuzz_remove_temp(const char* name);
// Every entry of that directory, removed.
void fuzz_clear_temp();
// Keeps the library inside that directory: host calls that open, create,
// remove, rename or change an entry anywhere else fail with EACCES, so a
// fuzzed name through Z:\ reaches no other file of the host.
void fuzz_confine_host();
// Saves words (the program's name first) as the command line, as the
// start-up does with the real arguments.
void fuzz_set_command_line(std::vector<std::string>& words);
bool fuzz_ends_with(const std::string& s, const std::string& tail);
// What the console received since the last call.
std::string fuzz_take_console();
int fuzz_exit_status();
