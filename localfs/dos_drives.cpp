// Drive queries: C: and Z: are fixed disks with one letter each; the
// current drive is C: and every drive's current directory is its root.
#include <sys/statvfs.h>

#include <cerrno>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"

namespace {

constexpr uint16_t SECTOR_BYTES = 512;
constexpr uint16_t MOST_CLUSTERS = 0xFFFF;
// 128 sectors of 512 bytes: 65535 clusters of them still fit 32 bits exactly.
constexpr uint16_t MOST_SECTORS_PER_CLUSTER = 128;

uint16_t clusters(uint64_t bytes, uint32_t cluster_bytes) {
    uint64_t n = bytes / cluster_bytes;
    return n > MOST_CLUSTERS ? MOST_CLUSTERS : static_cast<uint16_t>(n);
}

} // namespace

uint16_t dos_disk_free(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                       uint16_t* bytes_per_sector, uint16_t* total_clusters) {
    const char* root = dos_drive_root(drive);
    if (!root) return DOS_ERR_BAD_DRIVE;
    struct statvfs st;
    if (host.statvfs(root, &st) != 0) {
        uint16_t e = dos_from_errno(errno, XFER_READ, drive ? drive : DOS_DRIVE_C, nullptr);
        return dos_error_or(e, DOS_ERR_NOT_READY);
    }
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    uint64_t total = static_cast<uint64_t>(st.f_blocks) * unit;
    uint64_t free = static_cast<uint64_t>(st.f_bavail) * unit;
    // The smallest clusters that count the whole disk in 16 bits.
    uint16_t spc = 1;
    while (spc < MOST_SECTORS_PER_CLUSTER && total / (uint64_t{spc} * SECTOR_BYTES) > MOST_CLUSTERS)
        spc *= 2;
    uint32_t cluster_bytes = uint32_t{spc} * SECTOR_BYTES;
    *sectors_per_cluster = spc;
    *bytes_per_sector = SECTOR_BYTES;
    *total_clusters = clusters(total, cluster_bytes);
    *free_clusters = clusters(free, cluster_bytes);
    return 0;
}

uint16_t dos_device_params(uint8_t drive, uint8_t* device_type, uint16_t* device_attributes) {
    if (!dos_drive_root(drive)) return DOS_ERR_BAD_DRIVE;
    *device_type = 5;       // fixed disk
    *device_attributes = 1; // the medium cannot be removed
    return 0;
}

uint16_t dos_logical_drive_map(uint8_t drive, uint8_t* answer) {
    if (!dos_drive_root(drive)) return DOS_ERR_BAD_DRIVE;
    *answer = 0; // one letter per drive
    return 0;
}

uint8_t dos_current_drive() {
    return DOS_DRIVE_C - 1;
}

uint16_t dos_current_directory(uint8_t drive, char* buf, uint16_t size) {
    if (!dos_drive_root(drive)) return DOS_ERR_BAD_DRIVE;
    if (size > 0) buf[0] = 0;
    return 0;
}
