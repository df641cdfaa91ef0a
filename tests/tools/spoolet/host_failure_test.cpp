// The whole program in a child process with the host's writes to files
// failing: what a full disk gives for the label file and the text file.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include "fixture.h"
#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/loc.h"
#include "spoolet.h"
#include "startup/start.h"

using namespace fx;

namespace {

// Standard output and error still work; every file write finds the disk full.
ssize_t disk_full_write(int fd, const void* buf, size_t n) {
    if (fd <= 2) return host_posix.write(fd, buf, n);
    errno = ENOSPC;
    return -1;
}

child_result run_with_full_disk(const temp_dir& dir, std::vector<std::string> args) {
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>("spoolet")};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        lib_early_start(static_cast<int>(argv.size() - 1), argv.data());
        dos_set_drive_c_root(dir.path.c_str());
        lib_start({&local_device});
        host.write = disk_full_write;
        spoolet_main();
    });
}

TEST(spoolet_full_disk, label_file) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + labels_record({"Name"}) + data_record({"a"}));
    auto r = run_with_full_disk(dir, {"-Lnames", "DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") +
                         "Creating label file C:\\NAMES.LAB\r\n" + failure("Writing label file"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(read_file(dir.file("NAMES.LAB")), "");
}

TEST(spoolet_full_disk, text_file) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + data_record({"a"}));
    auto r = run_with_full_disk(dir, {"DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") +
                         failure("Writing output file", "Disk full"));
    EXPECT_EQ(r.status, 3);
}

} // namespace
