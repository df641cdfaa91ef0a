// quillet and the host's names: UTF-8 names on the command line and in
// the folder, found through the fold table with the closest match
// winning; names that pad with blanks; names that would hold a wildcard.
#include <gtest/gtest.h>

#include "records.h"
#include "support/folder.h"

namespace {

const std::string QUILLET = BIN_DIR "/quillet";
const std::string AB = "a,b\r\n";
const std::string DBF_AB = header_block() + data_record({"a", "b"});
const std::string CD = "c,d\r\n";
const std::string DBF_CD = header_block() + data_record({"c", "d"});

std::string done(const std::string& in, const std::string& out) {
    return converting("C:\\" + in, "C:\\" + out) + converted(1);
}
const std::string CREATE_REFUSED =
    "\r\nCreating output file failed - Invalid file name\r\nProgram terminated abnormally\r\n";

class QuilletHostNames : public testing::TestWithParam<folder_run> {};

TEST_P(QuilletHostNames, ReachTheFilesTheyName) {
    check_folder_run(QUILLET, sign_on("quillet"), GetParam());
}

const folder_run runs[] = {
    {"folded_name_reads_accented_file",
     {{"müller.txt", AB}},
     {"müller"},
     0,
     done("MULLER.TXT", "MULLER.DBF"),
     "",
     {{"MULLER.DBF", DBF_AB}},
     {"MULLER.DBF", "müller.txt"}},
    // The folded command line keeps Ø, so the output has a UTF-8 name.
    {"letter_of_its_own_stays",
     {{"søren.txt", AB}},
     {"søren"},
     0,
     std::nullopt,
     converted(1),
     {{"SØREN.DBF", DBF_AB}},
     {"SØREN.DBF", "søren.txt"}},
    {"accented_output_name",
     {{"müller.txt", AB}},
     {"-Oæble", "müller"},
     0,
     std::nullopt,
     converted(1),
     {{"ÆBLE.DBF", DBF_AB}},
     {"müller.txt", "ÆBLE.DBF"}},
    // The spelling a create would give wins, then the same letters in
    // upper case, then the same letters folded.
    {"exact_spelling_wins",
     {{"müller.txt", CD}, {"MULLER.TXT", AB}},
     {"müller"},
     0,
     done("MULLER.TXT", "MULLER.DBF"),
     "",
     {{"MULLER.DBF", DBF_AB}},
     {"MULLER.DBF", "MULLER.TXT", "müller.txt"}},
    // Müller.txt comes first in byte order, but muller.txt is closer.
    {"upper_case_before_folded",
     {{"Müller.txt", CD}, {"muller.txt", AB}},
     {"müller"},
     0,
     done("MULLER.TXT", "MULLER.DBF"),
     "",
     {{"MULLER.DBF", DBF_AB}},
     {"MULLER.DBF", "Müller.txt", "muller.txt"}},
    // An existing output under another spelling is replaced in place.
    {"output_replaced_in_place",
     {{"müller.txt", AB}, {"Müller.dbf", "old"}},
     {"müller"},
     0,
     done("MULLER.TXT", "MULLER.DBF"),
     "",
     {{"Müller.dbf", DBF_AB}},
     {"Müller.dbf", "müller.txt"}},
    // Blanks that pad a name are no part of it: the input is found and the
    // output does not get a second entry beside the one it names.
    {"padded_input_and_output",
     {{"c .txt", AB}, {"C.DBF ", "old"}},
     {"c"},
     0,
     done("C.TXT", "C.DBF"),
     "",
     {{"C.DBF ", DBF_AB}},
     {"C.DBF ", "c .txt"}},
    // A character that code page 850 lacks makes the name invalid.
    {"no_cp850_form",
     {{"a€.txt", AB}},
     {"a€"},
     3,
     "\r\nInvalid input file name failed\r\nProgram terminated abnormally\r\n",
     "",
     {},
     {"a€.txt"}},
    // A name to create with a wildcard is refused before anything is made.
    {"wildcard_output",
     {{"müller.txt", AB}},
     {"-O*.dbf", "müller"},
     3,
     converting("C:\\MULLER.TXT", "C:\\*.DBF") + CREATE_REFUSED,
     "",
     {},
     {"müller.txt"}},
    {"wildcard_from_input",
     {{"x?.txt", AB}},
     {"x?"},
     3,
     converting("C:\\X?.TXT", "C:\\X?.DBF") + CREATE_REFUSED,
     "",
     {},
     {"x?.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, QuilletHostNames, testing::ValuesIn(runs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
