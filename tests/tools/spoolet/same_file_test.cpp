// spoolet refuses to create its text or label file over the database file
// or over each other, however the names are spelled, and leaves every file
// as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/same_file.h"

namespace {

const std::string SPOOLET = BIN_DIR "/spoolet";
const std::string DATABASE =
    header_block() + labels_record({"name", "town"}) + data_record({"a", "b"});

// A database file with labels (and a link to it), the text and label files
// of an earlier run (and a link to the text), a folder.
void fill(const temp_dir& tmp) {
    write_file(tmp.file("DATA.DBF"), DATABASE);
    write_file(tmp.file("data.txt"), "old,text\r\n");
    write_file(tmp.file("DATA.LAB"), "old\r\n");
    mkdir(tmp.file("sub").c_str(), 0755);
    symlink("DATA.DBF", tmp.file("link.dbf").c_str());
    symlink("data.txt", tmp.file("link.txt").c_str());
}

constexpr const char* OUT = "Creating output file";
constexpr const char* LABELS = "Creating label file";

TEST(spoolet_same_file, text_file_over_the_database_file_is_refused) {
    expect_refused(
        SPOOLET, "spoolet", fill,
        {
            {"-O the database file", {"-Odata.dbf", "data"}, "C:\\DATA.DBF to C:\\DATA.DBF", OUT},
            {"a .TXT input names itself", {"data.txt"}, "C:\\DATA.TXT to C:\\DATA.TXT", OUT},
            {"-O in other case through .\\",
             {"-O.\\DaTa.DbF", "data"},
             "C:\\DATA.DBF to C:.\\DATA.DBF",
             OUT},
            {"-O through C:\\ and ..",
             {"-Oc:\\sub\\..\\data.dbf", "data"},
             "C:\\DATA.DBF to C:\\SUB\\..\\DATA.DBF",
             OUT},
            {"-O through Z:\\", {"-O@\\data.dbf", "data"}, "C:\\DATA.DBF to @\\DATA.DBF", OUT},
            {"-O a link to it", {"-Olink.dbf", "data"}, "C:\\DATA.DBF to C:\\LINK.DBF", OUT},
            {"missing input, same name",
             {"-Onone.dbf", "none"},
             "C:\\NONE.DBF to C:\\NONE.DBF",
             OUT},
        });
}

TEST(spoolet_same_file, label_file_over_the_database_file_is_refused) {
    expect_refused(SPOOLET, "spoolet", fill,
                   {
                       {"-L the database file",
                        {"-Ldata.dbf", "data"},
                        "C:\\DATA.DBF to C:\\DATA.TXT",
                        LABELS},
                       {"-L through Z:\\",
                        {"-L@\\DATA.DBF", "-Oout", "data"},
                        "C:\\DATA.DBF to C:\\OUT.TXT",
                        LABELS},
                       {"-L a link to it",
                        {"-Llink.dbf", "-Oout", "data"},
                        "C:\\DATA.DBF to C:\\OUT.TXT",
                        LABELS},
                   });
}

TEST(spoolet_same_file, label_file_over_the_text_file_is_refused) {
    expect_refused(
        SPOOLET, "spoolet", fill,
        {
            {"-L the text file", {"-Ldata.txt", "data"}, "C:\\DATA.DBF to C:\\DATA.TXT", LABELS},
            {"-L through .\\ in other case",
             {"-L.\\Data.Txt", "data"},
             "C:\\DATA.DBF to C:\\DATA.TXT",
             LABELS},
            {"-L a link to it", {"-Llink.txt", "data"}, "C:\\DATA.DBF to C:\\DATA.TXT", LABELS},
            {"-O the label file",
             {"-Odata.lab", "-Ldata", "data"},
             "C:\\DATA.DBF to C:\\DATA.LAB",
             LABELS},
            {"neither there yet",
             {"-Onew.lab", "-Lnew", "data"},
             "C:\\DATA.DBF to C:\\NEW.LAB",
             LABELS},
            {"neither there yet, through Z:\\ and C:\\",
             {"-Oc:\\new.lab", "-L@\\new", "data"},
             "C:\\DATA.DBF to C:\\NEW.LAB",
             LABELS},
        });
}

// The label file is checked before the database file is read, so a
// database file without labels is refused alike.
TEST(spoolet_same_file, checked_without_labels_too) {
    auto without_labels = [](const temp_dir& tmp) {
        write_file(tmp.file("DATA.DBF"), header_block() + data_record({"a", "b"}));
        write_file(tmp.file("data.txt"), "old,text\r\n");
    };
    expect_refused(
        SPOOLET, "spoolet", without_labels,
        {{"-L the text file", {"-Ldata.txt", "data"}, "C:\\DATA.DBF to C:\\DATA.TXT", LABELS}});
}

// A character device holds nothing to lose: text and labels may both be
// discarded into it.
TEST(spoolet_same_file, both_into_the_null_device) {
    temp_dir tmp;
    fill(tmp);
    child_result r =
        run_program(SPOOLET, {"-LZ:\\DEV\\NULL.", "-OZ:\\DEV\\NULL.", "data"}, tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sign_on("spoolet") + "Converting C:\\DATA.DBF to Z:\\DEV\\NULL.\r\n" +
                         "Creating label file Z:\\DEV\\NULL.\r\n" + converted(1));
}

} // namespace
