// spoolet and the host's names: UTF-8 names on the command line and in
// the folder, names that pad with blanks, names that would hold a wildcard.
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/folder.h"

using namespace fx;

namespace {

const std::string DBF_CD = header_block() + data_record({"c", "d"});
// The labels record is what makes a run write a label file as well, so this database goes with the
// -L cases.
const std::string DBF_LABELS_CD =
    header_block() + labels_record({"Name"}) + data_record({"c", "d"});
// Both wildcard cases, which expect exit status 3, end their expected text with this line.
const std::string FAILED = "Program terminated abnormally\r\n";

class SpooletHostNames : public testing::TestWithParam<folder_run> {};

TEST_P(SpooletHostNames, ReachTheFilesTheyName) {
    check_folder_run(BIN_DIR "/spoolet", spoolet_sign_on, GetParam());
}

// The listing that closes each case is in byte order: capitals come before small letters, and Æ
// after both. When output names are made, ü folds to U while Ø and Æ stay, so -Lmüller gives
// MULLER.LAB and søren gives SØREN.TXT. A file already there under a matching name is rewritten
// and keeps its spelling, as Muller.Txt does, even with a trailing blank or dot.
const folder_run runs[] = {
    {"accented_input_gives_utf8_output",
     {{"søren.dbf", DBF_CD}},
     {"søren"},
     0,
     std::nullopt,
     converted(1),
     {{"SØREN.TXT", "c,d\r\n"}},
     {"SØREN.TXT", "søren.dbf"}},
    {"folded_names_of_every_file",
     {{"søren.dbf", DBF_LABELS_CD}},
     {"-Lmüller", "-Oæble", "søren"},
     0,
     std::nullopt,
     converted(1),
     {{"MULLER.LAB", "Name\r\n"}, {"ÆBLE.TXT", "c,d\r\n"}},
     {"MULLER.LAB", "søren.dbf", "ÆBLE.TXT"}},
    {"output_replaced_in_place",
     {{"müller.dbf", DBF_CD}, {"Muller.Txt", "old"}},
     {"müller"},
     0,
     converting("C:\\MULLER.DBF", "C:\\MULLER.TXT") + converted(1),
     "",
     {{"Muller.Txt", "c,d\r\n"}},
     {"Muller.Txt", "müller.dbf"}},
    {"padded_names",
     {{"d .dbf", DBF_LABELS_CD}, {"D.TXT ", "old"}, {"d.lab.", "old"}},
     {"-Ld", "d"},
     0,
     converting("C:\\D.DBF", "C:\\D.TXT") + "Creating label file C:\\D.LAB\r\n" + converted(1),
     "",
     {{"D.TXT ", "c,d\r\n"}, {"d.lab.", "Name\r\n"}},
     {"D.TXT ", "d .dbf", "d.lab."}},
    {"wildcard_output",
     {{"d.dbf", DBF_CD}},
     {"-Ox*", "d"},
     3,
     converting("C:\\D.DBF", "C:\\X*.TXT") +
         "\r\nCreating output file failed - Invalid file name\r\n" + FAILED,
     "",
     {},
     {"d.dbf"}},
    // The text file is made before the labels are met; the label file never is.
    {"wildcard_label_file",
     {{"d.dbf", DBF_LABELS_CD}},
     {"-Lx?", "d"},
     3,
     std::nullopt,
     "Invalid file name\r\n" + FAILED,
     {},
     {"D.TXT", "d.dbf"}},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// different, which binds the first field of every case.
INSTANTIATE_TEST_SUITE_P(Runs, SpooletHostNames, testing::ValuesIn(runs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
