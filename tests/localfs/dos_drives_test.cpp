// Drive queries: free space in the shape of the DOS drive query, device
// parameters, the drive map, the current drive and directory.
#include "dos_fixture.h"

namespace {

struct DosDrives : dos_test {};

struct vfs_figures {
    unsigned long frsize, bsize;
    fsblkcnt_t blocks, bavail;
};
// The fake statvfs below captures nothing, so the figures of the current case reach it through
// this static.
vfs_figures& figures() {
    static vfs_figures f;
    return f;
}

TEST_F(DosDrives, FreeSpaceInClustersThatStayExact) {
    host.statvfs = [](const char*, struct statvfs* st) {
        *st = {};
        st->f_frsize = figures().frsize;
        st->f_bsize = figures().bsize;
        st->f_blocks = figures().blocks;
        st->f_bavail = figures().bavail;
        return 0;
    };
    // The size is divided into clusters of spc sectors of 512 bytes, with spc growing until the
    // count fits 16 bits. 8191 blocks of 4096 make 65528 sectors, which fit. 8192 blocks make
    // 65536, so spc becomes 2, the total 32768, and one free block of 4096 becomes 4 clusters of
    // 1024.
    struct {
        vfs_figures vfs;
        uint16_t spc, total, free;
    } cases[] = {
        {{512, 512, 1000, 400}, 1, 1000, 400},
        {{4096, 4096, 8191, 8191}, 1, 65528, 65528},           // 32 MiB - 4 KiB
        {{4096, 4096, 8192, 1}, 2, 32768, 4},                  // 32 MiB: the next cluster size
        {{1024, 4096, 100, 50}, 1, 200, 100},                  // the fragment size counts
        {{0, 2048, 100, 50}, 1, 400, 200},                     // ... or the block size
        {{4096, 4096, 1048576, 524288}, 128, 65535, 32768},    // 4 GiB: at the cap
        {{4096, 4096, 1u << 30, 1u << 29}, 128, 65535, 65535}, // 4 TiB
        {{4096, 4096, 0, 0}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        figures() = c.vfs;
        uint16_t spc = 0, free = 0, bps = 0, total = 0;
        ASSERT_EQ(dos_disk_free(3, &spc, &free, &bps, &total), 0) << c.vfs.blocks;
        EXPECT_EQ(bps, 512) << c.vfs.blocks;
        EXPECT_EQ(spc, c.spc) << c.vfs.blocks;
        EXPECT_EQ(total, c.total) << c.vfs.blocks;
        EXPECT_EQ(free, c.free) << c.vfs.blocks;
        // The products the filing system forms fit 32 bits.
        uint64_t bytes = uint64_t{total} * spc * bps;
        // The largest answer is 65535 clusters of 128 sectors of 512 bytes, 4294901760 bytes, just
        // below 2^32. The next check shows that rounding and capping never claim more than the
        // host has.
        EXPECT_LE(bytes, 0xFFFFFFFFull);
        EXPECT_LE(bytes, uint64_t{c.vfs.blocks} * (c.vfs.frsize ? c.vfs.frsize : c.vfs.bsize));
    }
}

TEST_F(DosDrives, FreeSpaceOfTheRealDrives) {
    uint16_t spc = 0, free = 0, bps = 0, total = 0;
    // Drive numbers here count from 1, with 0 for the current drive: 3 is C: and 26 is Z:.
    for (uint8_t drive : {0, 3, 26}) {
        ASSERT_EQ(dos_disk_free(drive, &spc, &free, &bps, &total), 0) << int(drive);
        EXPECT_GT(total, 0);
        EXPECT_LE(free, total);
    }
    // 15 is the DOS error for an invalid drive.
    for (uint8_t drive : {1, 2, 4, 25, 27, 255})
        EXPECT_EQ(dos_disk_free(drive, &spc, &free, &bps, &total), 15) << int(drive);
}

TEST_F(DosDrives, ParametersMapAndCurrentPlace) {
    for (uint8_t drive = 0; drive <= 27; drive++) {
        bool valid = drive == 0 || drive == 3 || drive == 26;
        // Filled with values that are not valid answers, so an output left unwritten shows up in
        // the checks below.
        uint8_t type = 0xEE, answer = 0xEE;
        uint16_t attrs = 0xEEEE;
        EXPECT_EQ(dos_device_params(drive, &type, &attrs), valid ? 0 : 15) << int(drive);
        EXPECT_EQ(dos_logical_drive_map(drive, &answer), valid ? 0 : 15) << int(drive);
        char buf[8] = "junk";
        EXPECT_EQ(dos_current_directory(drive, buf, sizeof buf), valid ? 0 : 15) << int(drive);
        if (!valid) continue;
        EXPECT_EQ(type, 5) << "fixed disk";
        EXPECT_EQ(attrs & 1, 1) << "not removable";
        EXPECT_EQ(answer, 0);
        EXPECT_STREQ(buf, "") << "the root";
    }
    // This number counts from 0, so C: is 2 here but 3 in the queries above.
    EXPECT_EQ(dos_current_drive(), 2);
    EXPECT_EQ(dos_version_major(), 5);
    char none[1] = {'x'};
    EXPECT_EQ(dos_current_directory(3, none, 0), 0);
    EXPECT_EQ(none[0], 'x') << "nothing written into no room";
}

} // namespace
