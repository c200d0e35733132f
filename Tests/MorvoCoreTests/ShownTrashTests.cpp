// Only Trashes the desktop shows: which mounts are the system's, and what the preview and the move
// do with an item whose only Trash would be on one of them.
#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/MountTable.h"
#include "MorvoCore/Platform/ShownTrash.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/TrashService.h"
#include "Support/ChildProcess.h"
#include "Support/FixtureTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace morvo;
using morvo::testing::FixtureTree;
namespace fs = std::filesystem;

namespace {

MountEntry mountOf(std::string type, std::string source, std::string point, std::string root = "/") {
    return {std::move(root), std::move(point), std::move(type), std::move(source)};
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ShownTrash, MountEntriesFromMountInfo) {
    const std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "40 22 0:35 / /media/ann/My\\040Disk rw,nosuid shared:7 master:2 - vfat /dev/sdb1 rw\n"
                              "41 22 8:1 /srv/data /home/ann/data rw - ext4 /dev/sda1 rw\n"
                              "42 22 0:36 / /tmp rw - tmpfs tmpfs rw,size=4g\n"
                              "43 22 0:37 / /no/separator rw ext4 /dev/sdc1 rw\n"
                              "44 22 0:38 / /cut rw -\n"
                              "45 22 0:39 / /home/ann/remote rw - fuse.sshfs ann@host:/my\\040files rw";
    const std::vector<MountEntry> expected = {
        mountOf("ext4", "/dev/sda1", "/"),
        mountOf("vfat", "/dev/sdb1", "/media/ann/My Disk"),
        mountOf("ext4", "/dev/sda1", "/home/ann/data", "/srv/data"),
        mountOf("tmpfs", "tmpfs", "/tmp"),
        mountOf("fuse.sshfs", "ann@host:/my files", "/home/ann/remote"),
    };
    EXPECT_EQ(parseMountEntries(table), expected);
    EXPECT_TRUE(parseMountEntries("").empty());
    EXPECT_TRUE(parseMountEntries("1 2 3:4 / /x - ext4\n").empty());

    // The live table has a root mount whenever it can be read.
    const auto live = currentMountEntries();
    if (!live) GTEST_SKIP() << "no mount table here";
    EXPECT_FALSE(live->empty());
}

// The user's own volumes keep a Trash the desktop shows; the system's do not.
TEST(ShownTrash, SystemInternalMounts) {
    const struct {
        MountEntry mount;
        bool internal;
    } cases[] = {
        // Ordinary disks, wherever a user or the desktop mounts them.
        {mountOf("ext4", "/dev/sdb1", "/media/ann/USB"), false},
        {mountOf("vfat", "/dev/sdc1", "/run/media/ann/CARD"), false},
        {mountOf("btrfs", "/dev/nvme0n1p3", "/data"), false},
        {mountOf("xfs", "/dev/sdd1", "/mnt/backup"), false},
        {mountOf("exfat", "/dev/sde1", "/srv/media"), false},
        {mountOf("fuse.sshfs", "ann@host:", "/home/ann/remote"), false},
        {mountOf("ramfs", "usbdisk", "/scratch"), false},
        // Memory-backed, virtual and layered file systems, wherever they are.
        {mountOf("tmpfs", "tmpfs", "/scratch"), true},
        {mountOf("tmpfs", "tmpfs", "/run/user/1000"), true},
        {mountOf("overlay", "overlay", "/var/lib/containers/x/merged"), true},
        {mountOf("proc", "proc", "/proc"), true},
        {mountOf("autofs", "systemd-1", "/data/auto"), true},
        {mountOf("fuse.gvfsd-fuse", "gvfsd-fuse", "/run/user/1000/gvfs"), true},
        // Sources that name no disk.
        {mountOf("ramfs", "none", "/scratch"), true},
        // The system's own folders, exactly.
        {mountOf("ext4", "/dev/sda2", "/"), true},
        {mountOf("ext4", "/dev/sda3", "/home"), true},
        {mountOf("ext4", "/dev/sda4", "/var"), true},
        {mountOf("ext4", "/dev/sda5", "/var/tmp"), true},
        {mountOf("ext4", "/dev/sda6", "/tmp"), true},
        {mountOf("vfat", "/dev/sda1", "/boot"), true},
        {mountOf("ext4", "/dev/sdb1", "/mnt"), true},
        {mountOf("ext4", "/dev/sdb1", "/media"), true},
        {mountOf("ext4", "/dev/sdb1", "/run"), true},
        {mountOf("ext4", "/dev/sdb1", "/home/ann"), false},
        {mountOf("ext4", "/dev/sdb1", "/varx"), false},
        // Below the kernel's interfaces, and the desktop's own bridge folder.
        {mountOf("ext4", "/dev/sdb1", "/dev/disk"), true},
        {mountOf("binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc"), true},
        {mountOf("ext4", "/dev/sdb1", "/sys/x"), true},
        {mountOf("ext4", "/dev/sdb1", "/home/ann/.gvfs"), true},
        // One folder of a file system mounted again elsewhere (a bind mount, a subvolume): a disk
        // like any other.
        {mountOf("ext4", "/dev/sdb1", "/home/ann/data", "/srv/data"), false},
        {mountOf("btrfs", "/dev/sdb1", "/data", "/@data"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSystemInternalMount(c.mount), c.internal)
            << c.mount.type << " " << c.mount.source << " at " << c.mount.mountPoint << " (" << c.mount.root << ")";
}

TEST(ShownTrash, TheTopMountAtTheVolumesTopDecides) {
    const std::vector<MountEntry> mounts = {
        mountOf("ext4", "/dev/sda2", "/"),        mountOf("ext4", "/dev/sdb1", "/media/ann/USB"),
        mountOf("ext4", "/dev/sdc1", "/scratch"), mountOf("tmpfs", "tmpfs", "/scratch"),  // mounted over the disk
        mountOf("tmpfs", "tmpfs", "/work"),       mountOf("xfs", "/dev/sdd1", "/work"),   // and a disk over a tmpfs
    };
    const std::pair<const char*, bool> cases[] = {
        {"/media/ann/USB", true},      {"/scratch", false}, {"/work", true}, {"/", false},
        {"/media/ann", false},  // not a mount point: nothing lists a trash folder there
        {"/media/ann/USB/sub", false},
    };
    for (const auto& [top, shown] : cases) EXPECT_EQ(desktopShowsTrashAt(mounts, top), shown) << top;
}

// On real mounts in a mount namespace of a child's own: a tmpfs beside the home volume refuses the
// item in the review and at the move, and nothing is made or moved; an ordinary disk gets the item
// in its own Trash; a home on a tmpfs keeps its Trash.
TEST(ShownTrash, ReviewAndMoveOnRealMounts) {
    struct Case {
        const char* label;
        bool disk;           // an ordinary disk (test::mountDisk), else a tmpfs
        bool homeOnIt;       // the home folder (and its Trash) lies on the mounted volume
        const char* landed;  // where the item lands, relative to the mount ("" when refused)
    };
    const std::string uid = std::to_string(::getuid());
    const std::string volumeTrash = ".Trash-" + uid + "/files/scratch";
    const Case cases[] = {
        {"a tmpfs beside the home volume", false, false, ""},
        {"an ordinary disk", true, false, volumeTrash.c_str()},
        {"a home folder on a tmpfs", false, true, "home/.local/share/Trash/files/scratch"},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        FixtureTree tree;
        const std::string volume = tree.folder("volume");
        const std::string home = c.homeOnIt ? volume + "/home" : tree.folder("home");
        const std::string dataHome = home + "/.local/share";
        const test::ChildEnd end = test::runChild([&] {
            if (!test::privateMounts() || !(c.disk ? test::mountDisk(volume) : test::mountTmpfs(volume, "size=1m")))
                return test::kChildSkipped;
            fs::create_directories(dataHome);
            const std::string item = volume + "/scratch";
            std::ofstream(item) << "scratch notes";
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

            const TrashPolicy policy({}, 1000, 900, Url::file(home));
            const TrashPreview preview =
                TrashService::prepareSynchronously({Url::file(item)}, {}, policy, Uuid::make(), {}, TrashClock::now());
            FreedesktopTrashMover::Options options;
            options.dataHome = dataHome;
            options.uid = ::getuid();
            FreedesktopTrashMover mover(options);
            const TrashReport report =
                TrashService::moveSynchronously(preview, {preview.items.at(0).id}, {}, {}, policy, mover);
            const TrashItemResult& result = report.results.at(0);
            if (*c.landed) {
                EXPECT_FALSE(preview.items.at(0).blockedReason)
                    << c.label << ": " << *preview.items.at(0).blockedReason;
                EXPECT_EQ(result.status, TrashItemStatus::moved) << c.label << ": " << result.message;
                EXPECT_EQ(slurp(volume + "/" + c.landed), "scratch notes") << c.label;
                EXPECT_FALSE(fs::exists(item)) << c.label;
                return ::testing::Test::HasFailure() ? 1 : 0;
            }
            EXPECT_EQ(preview.items.at(0).blockedReason.value_or(""), kHiddenTrashMessage) << c.label;
            EXPECT_EQ(result.status, TrashItemStatus::skipped) << c.label;
            EXPECT_EQ(result.message, kHiddenTrashMessage) << c.label;
            // The mover refuses it on its own too, should the volume change after the review.
            const FileMetadata m = statPath(item);
            EXPECT_THROW(mover.trashItem(Url::file(item), {m.device, m.inode}), TrashNotShownError) << c.label;
            EXPECT_EQ(slurp(item), "scratch notes") << c.label;
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(volume)) left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"scratch"}) << c.label << ": nothing made beside it";
            EXPECT_FALSE(fs::exists(dataHome + "/Trash/files/scratch")) << c.label;
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        if (end.exited && end.code == test::kChildSkipped) {
            ++skipped;
            continue;
        }
        EXPECT_TRUE(end.exited && end.code == 0) << c.label << ": exit " << end.code << ", signal " << end.signal;
    }
    if (skipped == static_cast<int>(std::size(cases))) GTEST_SKIP() << "no private mounts here (needs root)";
}
