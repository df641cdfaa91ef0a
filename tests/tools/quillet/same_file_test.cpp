// quillet refuses to create its database file over the text or the label
// file it is to read, however the two names are spelled, and leaves every
// file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records.h"
#include "support/same_file.h"

namespace {

const std::string QUILLET = BIN_DIR "/quillet";
const std::string TEXT = "a,b\r\nc,d\r\n";

// A text file (and a hard link to it), a database file of an earlier run
// (and a link to it), a label file and a folder.
void fill(const temp_dir& tmp) {
    write_file(tmp.file("data.txt"), TEXT);
    write_file(tmp.file("DATA.DBF"), header_block() + data_record({"old"}));
    write_file(tmp.file("names.lab"), "first\r\nsecond\r\n");
    mkdir(tmp.file("sub").c_str(), 0755);
    link(tmp.file("data.txt").c_str(), tmp.file("hard.txt").c_str());
    symlink("DATA.DBF", tmp.file("link.dbf").c_str());
}

constexpr const char* OUT = "Creating output file";

TEST(quillet_same_file, output_over_an_input_is_refused) {
    expect_refused(
        QUILLET, "quillet", fill,
        {
            {"database file as the input", {"data.dbf"}, "C:\\DATA.DBF to C:\\DATA.DBF", OUT},
            {"input named through a link",
             {"-Olink", "DATA.DBF"},
             "C:\\DATA.DBF to C:\\LINK.DBF",
             OUT},
            {"missing input, same name", {"none.dbf"}, "C:\\NONE.DBF to C:\\NONE.DBF", OUT},
            {"-O the text file", {"-Odata.txt", "data"}, "C:\\DATA.TXT to C:\\DATA.TXT", OUT},
            {"-O in other case", {"-ODaTa.TxT", "data"}, "C:\\DATA.TXT to C:\\DATA.TXT", OUT},
            {"-O through .\\", {"-O.\\data.txt", "data"}, "C:\\DATA.TXT to C:.\\DATA.TXT", OUT},
            {"-O through ..",
             {"-Osub\\..\\data.txt", "data"},
             "C:\\DATA.TXT to C:SUB\\..\\DATA.TXT",
             OUT},
            {"-O through C:\\", {"-Oc:\\data.txt", "data"}, "C:\\DATA.TXT to C:\\DATA.TXT", OUT},
            {"-O through Z:\\", {"-O@\\data.txt", "data"}, "C:\\DATA.TXT to @\\DATA.TXT", OUT},
            {"input through Z:\\", {"-Odata.txt", "@\\data"}, "@\\DATA.TXT to C:\\DATA.TXT", OUT},
            {"-O a hard link", {"-Ohard.txt", "data"}, "C:\\DATA.TXT to C:\\HARD.TXT", OUT},
        });
}

TEST(quillet_same_file, output_over_the_label_file_is_refused) {
    expect_refused(QUILLET, "quillet", fill,
                   {
                       {"-O the label file",
                        {"-Onames.lab", "-Lnames", "data"},
                        "C:\\DATA.TXT to C:\\NAMES.LAB",
                        OUT},
                       {"-L through Z:\\",
                        {"-Onames.lab", "-L@\\NAMES", "data"},
                        "C:\\DATA.TXT to C:\\NAMES.LAB",
                        OUT},
                       {"-O through .\\ in other case",
                        {"-O.\\Names.Lab", "-Lnames", "data"},
                        "C:\\DATA.TXT to C:.\\NAMES.LAB",
                        OUT},
                       {"neither there yet",
                        {"-Onew.lab", "-Lnew", "data"},
                        "C:\\DATA.TXT to C:\\NEW.LAB",
                        OUT},
                       {"neither there yet, through Z:\\",
                        {"-O@\\new.lab", "-Lnew", "data"},
                        "C:\\DATA.TXT to @\\NEW.LAB",
                        OUT},
                   });
}

// Both files are read: one file may serve as the labels and as the text.
TEST(quillet_same_file, label_file_may_be_the_text_file) {
    temp_dir tmp;
    fill(tmp);
    child_result r = run_program(QUILLET, {"-Ldata.txt", "-Oout", "data"}, tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sign_on("quillet") + "Converting C:\\DATA.TXT to C:\\OUT.DBF\r\n" +
                         "Using labels from C:\\DATA.TXT\r\n" + converted(2));
    EXPECT_EQ(difference(read_file(tmp.file("OUT.DBF")),
                         header_block() + labels_record({"a,b", "c,d"}) + data_record({"a", "b"}) +
                             data_record({"c", "d"})),
              "");
    EXPECT_EQ(read_file(tmp.file("data.txt")), TEXT);
}

} // namespace
