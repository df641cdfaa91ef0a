// What the I/O tests plug into the I/O system: two small filing systems
// over in-memory files, a small device and a layer, and the fixture that
// installs them and checks that every test leaves the I/O semaphore where
// it found it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "io/dev.h"
#include "io/sem.h"

// A filing system "TST::" or "ALT::". Its parse splits each name into
// directory (up to the last backslash), name and extension, takes what the
// name lacks from the default name, and the directory from the default
// path, and writes it in upper case. A name holding '|' is refused with -38.
struct fake_fs {
    explicit fake_fs(const fs_node& n) : node(n) {}
    fs_node node;
    std::map<std::string, std::string> files; // resolved name -> contents
    // What the slots saw last.
    std::string parse_name, parse_def, parse_path; // "(null)" for a null pointer
    int last_slot = -1;
    std::string slot_name, slot_arg; // resolved name, and the second name or value
    uint16_t open_mode = 0;
    err_t slot_result = 0; // what slots 1-4, 6, 7, 10 and 11 return
    int installs = 0, removes = 0;
    err_t remove_result = 0;
    int unique_count = 0;
    void reset();
};
extern fake_fs tst_fs; // prefix TST::
extern fake_fs alt_fs; // prefix ALT::

// Device "TSD": its channels answer every read with "tsd:" and the name the
// device was given.
struct fake_device_state {
    explicit fake_device_state(const device& d) : dev(d) {}
    device dev;
    int installs = 0, removes = 0;
    std::string opened; // the name the open entry got
    err_t open_result = 0;
};
extern fake_device_state tsd;

// A layer that upper-cases what it reads, passing the read down by issuing
// it on itself; everything else it hands to the object below. On close it
// closes the object below and frees itself.
struct upper_layer {
    io_object head;
    int requests;
};
upper_layer* upper_layer_new(); // heap block, as a channel's layers are

std::string read_all(channel h, uint16_t chunk = 64); // reads until -36
std::string fs_text(const fs_name& name);

// Installs TST:: and ALT:: (TST:: found first), sets the default path to
// TST::\WORK\ and makes sure the I/O semaphore exists; undoes it all after.
class IoTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    int16_t count_before = 0;
    fs_name saved_path = {};
};
