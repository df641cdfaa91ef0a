// What runs over several inputs share: an output per input, inside the
// folder -o FOLDER/ names, and the checks made before anything is written.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The input's file name without its extension ("records" for standard
// input).
std::string base_name(const std::string& input);
bool is_folder(const std::string& path);
// -o names a folder: it ends in '/' or is an existing folder.
bool output_is_folder(const std::string& output);
// FOLDER/NAME.EXT for an input: its base name and extension.
std::string output_in_folder(const std::string& folder, const std::string& input,
                             std::string_view extension);
// The usage failure when standard input is named twice, or when two inputs
// have the same target (compared without regard to ASCII case when
// fold_case), worded "A and B would both " + doing + " TARGET"; or empty.
std::string check_targets(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& targets, bool fold_case,
                          const std::string& doing);

// The folder of -o FOLDER/ when it does not exist yet: made before the first
// output, and removed again at the end when it stays empty.
class new_folder {
  public:
    explicit new_folder(std::string path) : path_(std::move(path)) {}
    ~new_folder();
    new_folder(const new_folder&) = delete;
    new_folder& operator=(const new_folder&) = delete;
    // Makes it; the reason when it cannot be made, or empty.
    std::string make();

  private:
    std::string path_;
    bool made_ = false;
};
