// The saved command line and the option parser.
#pragma once
#include "runtime/types.h"
#include <span>

constexpr uint16_t CMD_TAIL_MAX = 255;  // longest command tail the length byte can hold
constexpr uint16_t CMD_LINE_AREA = 258; // the tools' command-line buffers

// Saves the program path and the command tail (a blank, then the arguments
// joined with single blanks; an argument in UTF-8 converted to CP850, a
// character that CP850 lacks becoming the control character 0x1A). Runs once before the tool's main
// routine; PANIC_COMMAND_MEMORY when there is no memory for the block.
void cmd_capture(int argc, char** argv);
const char* cmd_program_path();
// Copies the tail and a terminator into buf. E_OVERFLOW, with buf holding
// the empty string, when the tail is over 255 bytes or does not fit size.
err_t cmd_fetch(char* buf, uint16_t size);

// The slot of a string option and of the remaining arguments.
struct value_list {
    int16_t count;    // values stored (set by the parser)
    int16_t capacity; // entries in values (set by the caller)
    char** values;
};

// One option slot, matched against its entry's type character at parse
// time: "!" and "#" take an int16_t, "$" an int32_t, "*" a value_list.
struct opt_slot {
    enum kind_t : uint8_t { k16, k32, list } kind;
    void* place;
};
inline opt_slot opt_place(int16_t* p) {
    return {opt_slot::k16, p};
}
inline opt_slot opt_place(uint16_t* p) {
    return {opt_slot::k16, p};
}
inline opt_slot opt_place(int32_t* p) {
    return {opt_slot::k32, p};
}
inline opt_slot opt_place(uint32_t* p) {
    return {opt_slot::k32, p};
}
inline opt_slot opt_place(value_list* p) {
    return {opt_slot::list, p};
}

// Parses line (writable, zero-terminated, at most 257 bytes) against the option list spec
// ("L*,O*,Q*,D*"); slots hold one slot per entry, then the value list of the remaining
// words. 0; E_GENERAL for a bad option list (or slots that do not match
// it); E_BAD_ARGS for a word left over or a bad value; E_OVERFLOW for too
// many values, a number too large, or a line longer than the working copy.
err_t opt_parse_list(char* line, const char* spec, std::span<const opt_slot> slots);
template <class... S> err_t opt_parse(char* line, const char* spec, S*... slots) {
    const opt_slot list[] = {opt_place(slots)...};
    return opt_parse_list(line, spec, std::span<const opt_slot>(list, sizeof...(S)));
}
