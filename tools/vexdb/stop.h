// Signals that end a run. SIGINT, SIGTERM and SIGHUP are caught: the run
// stops where it is, takes back what it made (the temporary file, a
// database it created) as after any failure, says nothing more, and then
// ends by the same signal with its default action, so that the caller sees
// the status of that signal. SIGXFSZ is ignored, so that a file size limit
// arrives as EFBIG, a write failure like any other.
#pragma once
#include <functional>
#include <thread>

// Installs the handlers; a stop signal ignored at start stays ignored.
void catch_stop_signals();
// The stop signal that has arrived, 0 while none has.
int stop_signal();
// Ends the process by sig with its default action; returns only when the
// signal did not end it.
void end_by_signal(int sig);
// A thread that takes no signal, so that every one reaches the main
// thread, which stops the run.
std::thread thread_without_signals(std::function<void()> run);
