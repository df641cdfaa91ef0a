/*
 * Turns the inputs of one run into output paths and looks for clashes among them. output_in_folder
 * builds a path on base_name, and check_targets compares finished paths, whichever way they were
 * built. new_folder ties a folder's life to an object, so a run that leaves it empty leaves no
 * trace.
 */
#include "many_files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "columns.h"
#include "file_io.h"
#include "host.h"

std::string base_name(const std::string& input) {
    if (is_standard(input)) return "records";
    size_t slash = input.rfind('/');
    std::string base = input.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = base.rfind('.');
    // Only the last extension goes: "a/b.tar.gz" gives "b.tar". A dot in front is part of the
    // name, so ".profile" stays whole.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base.empty() ? "records" : base;
}

bool is_folder(const std::string& path) {
    struct stat st;
    // A path that cannot be looked up counts as no folder.
    return sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool output_is_folder(const std::string& output) {
    return !output.empty() && !is_standard(output) && (output.back() == '/' || is_folder(output));
}

std::string output_in_folder(const std::string& folder, const std::string& input,
                             std::string_view extension) {
    return (folder.back() == '/' ? folder : folder + "/") + base_name(input) +
           std::string(extension);
}

std::string check_targets(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& targets, bool fold_case,
                          const std::string& doing) {
    size_t standard = 0;
    for (const auto& input : inputs)
        standard += is_standard(input);
    if (standard > 1) return "standard input can be read once only";
    // targets[i] belongs to inputs[i], so both lists must run in the same order.
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (fold_case ? ascii_lower(targets[i]) == ascii_lower(targets[j])
                          : targets[i] == targets[j])
                return inputs[j] + " and " + inputs[i] + " would both " + doing + " " + targets[i];
    return "";
}

new_folder::~new_folder() {
    if (made_) sys.rmdir(path_.c_str()); // fails, as it should, unless empty
}

std::string new_folder::make() {
    if (path_.empty()) return "";
    if (sys.mkdir(path_.c_str(), 0777) != 0) return std::strerror(errno);
    // Set only after mkdir succeeded, so the destructor leaves alone a folder it did not make.
    made_ = true;
    return "";
}
