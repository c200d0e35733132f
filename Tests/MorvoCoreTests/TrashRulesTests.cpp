/*
 * Tests trash::validate, the rules that decide whether an item may go to the Trash. It runs them
 * against a fake file system that lays out macOS and Linux paths side by side, and against real
 * fixtures in the temporary folder. Each case reduces the outcome to the refusal text, with ""
 * when the item passes, and compares it with one of the exact messages below. The fake answers
 * metadata, property-list and real-path queries from maps filled before validation, so the order
 * of its add calls decides what each path looks like. Rules that depend on the environment are
 * driven by setting XDG_DATA_HOME for a scope.
 */
#include "MorvoCore/Platform/PropertyListError.h"
#include "MorvoCore/TrashRules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

using namespace morvo;

namespace {

// Outcomes are compared with these strings exactly, so any change of wording in the rules must be
// made here too.
const std::string kSystem = "System locations and shared application roots are protected.";
const std::string kManaged = "Trash and macOS-managed storage cannot be selected for cleanup.";
const std::string kHome = "Your home folder and essential application-data locations are protected.";
const std::string kContainer =
    "Only a complete, explicitly reviewed third-party application container can be selected.";
const std::string kAppleData = "Apple application data is protected from cleanup.";
const std::string kAppleApp = "Apple applications are protected from cleanup.";
const std::string kIdentity = "This application's identity could not be verified.";
const std::string kInternal = "Select the complete application bundle instead of one of its internal files.";
const std::string kInsideApplications =
    "Only complete third-party application bundles can be selected inside Applications.";
const std::string kRelative = "Choose the original item instead of a path containing relative components.";
const std::string kLinkAncestor = "This path passes through a symbolic link. Choose the original location directly.";
const std::string kNotLocal = "Only local files and folders can be moved to Trash.";
const std::string kRunning = "This item contains, or belongs to, a protected or running application.";
const std::string kOutside = "This item is outside the permitted cleanup folders.";
const std::string kMounted = "A mounted volume cannot be moved to Trash.";

// Presents a file system that this machine cannot hold (the macOS layout): every added path gets
// its missing ancestors as folders on device 1.
class FakeFileSystem : public TrashFileSystem {
public:
    // Ancestors that are already recorded keep their type, device and inode. The path's own record
    // is always replaced and gets a fresh inode.
    void add(const std::string& path, unsigned type, std::uint64_t device = 1, std::int64_t size = 0) {
        // Walks upward by cutting at the last slash, never below one character. For "/a/b" it
        // visits "/a/b", then "/a", and stops at "/", which is recorded on the next line.
        for (std::string p = path; p != "/" && !p.empty(); p = p.substr(0, std::max<std::size_t>(p.rfind('/'), 1))) {
            if (p == path) continue;
            if (!records_.contains(p)) records_[p] = make(S_IFDIR, 1, 0);
        }
        if (!records_.contains("/")) records_["/"] = make(S_IFDIR, 1, 0);
        records_[path] = make(type, device, size);
    }
    void dir(const std::string& path, std::uint64_t device = 1) { add(path, S_IFDIR, device); }
    // The property list stays readable without an identifier but lacks CFBundleIdentifier, which
    // the table expects to be refused as an unverifiable identity.
    void bundle(const std::string& path, std::optional<std::string> identifier, std::int64_t plistSize = 500) {
        dir(path);
        add(path + "/Contents/Info.plist", S_IFREG, 1, plistSize);
        if (identifier) plists_[path + "/Contents/Info.plist"].values["CFBundleIdentifier"] = *identifier;
        else plists_[path + "/Contents/Info.plist"];
    }
    void setRealPath(const std::string& path, const std::string& real) { real_[path] = real; }
    // Copies only the inode, and both paths default to device 1. Call this after both paths are
    // added, because a later add gives a fresh inode.
    void sameObject(const std::string& a, const std::string& b) { records_[a].inode = records_[b].inode; }

    TrashMetadata metadata(const std::string& path) const override {
        auto it = records_.find(path);
        if (it == records_.end()) throw PosixError(ENOENT, path);
        return it->second;
    }
    // The size argument is ignored, so any refusal by size must come from the size recorded in the
    // Info.plist metadata. Unknown plists throw.
    PropertyListStrings readPropertyList(const std::string& path, std::int64_t) const override {
        auto it = plists_.find(path);
        if (it == plists_.end()) throw PropertyListError(path);
        return it->second;
    }
    // An explicit mapping wins. Otherwise a recorded path is its own real path, and an unrecorded
    // path has none.
    std::optional<std::string> realPath(const std::string& path) const override {
        auto it = real_.find(path);
        if (it != real_.end()) return it->second;
        return records_.contains(path) ? std::optional<std::string>(path) : std::nullopt;
    }
    // Directory listings are not faked; they come from the system reader.
    const DirectoryReader& reader() const override { return DirectoryReader::system(); }

private:
    TrashMetadata make(unsigned type, std::uint64_t device, std::int64_t size) {
        TrashMetadata m;
        m.mode = static_cast<std::uint16_t>(type | 0755);
        m.device = device;
        // Inodes start at 101 and each record gets a new one, so only sameObject makes two paths
        // share an inode.
        m.inode = ++nextInode_;
        m.size = size;
        m.links = 1;
        return m;
    }
    std::map<std::string, TrashMetadata> records_;
    std::map<std::string, PropertyListStrings> plists_;
    std::map<std::string, std::string> real_;
    std::uint64_t nextInode_ = 100;
};

// "" when the item passes, else the refusal's text.
std::string outcome(const Url& url, const TrashFileSystem& fs, const TrashPolicy& policy,
                    const std::vector<Url>& protectedURLs = {}) {
    // Only MorvoError is turned into text. Any other exception escapes and fails the test.
    try {
        trash::validate(url, protectedURLs, policy, fs);
        return "";
    } catch (const MorvoError& e) {
        return e.description();
    }
}

// With no allowed roots given there is no root limit, as the passing cases in the table show.
TrashPolicy annPolicy(std::vector<Url> allowed = {}) {
    return TrashPolicy(std::move(allowed), 100000, 900, Url::file("/Users/ann"));
}

}  // namespace

// The table shows that system and home places match regardless of case: "/USERS" and
// "/users/ANN/library/caches" are refused. It also shows that the home folder itself is refused
// while items below its ordinary folders pass.
TEST(TrashRules, MacLayoutTable) {
    FakeFileSystem fs;
    const std::string lib = "/Users/ann/Library";
    const std::pair<std::string, std::string> cases[] = {
        {"/", kSystem},
        {"/private/tmp", kSystem},
        {"/private/tmp/build", ""},
        {"/tmp", kSystem},
        {"/Volumes", kSystem},
        {"/USERS", kSystem},
        {"/Users/ann", kSystem},
        {"/Users/Shared", kSystem},
        {"/Users/ann/Documents", ""},
        {"/System/Library/Fonts", kSystem},
        {"/usr/local/bin/tool", kSystem},
        {"/Library/Caches", kSystem},
        {"/private/var/folders", kSystem},
        {"/Users/ann/Documents/.Trash/x", kManaged},
        {"/Volumes/Disk/.Spotlight-V100", kManaged},
        {"/Users/ann/Documents/.DocumentRevisions-V100", kManaged},
        {lib, kHome},
        {"/Users/ann/Applications", kHome},
        {lib + "/Caches", kHome},
        {"/users/ANN/library/caches", kHome},
        {lib + "/Saved Application State", kHome},
        {lib + "/Caches/com.example.tool", ""},
        {lib + "/Caches/com.apple.Safari", kAppleData},
        {lib + "/Caches/Com.Apple.Music", kAppleData},
        {lib + "/Caches/com.apple", kAppleData},
        {lib + "/Caches/com.applesauce", ""},
        {lib + "/Preferences/com.apple.dock.plist", kAppleData},
        {lib + "/Preferences/com.example.tool.plist", ""},
        {lib + "/Logs/com.apple.xpc/log.txt", kAppleData},
        {lib + "/Developer", kHome},
        {lib + "/Developer/Xcode/DerivedData/Project-abc", ""},
        {lib + "/Developer/com.apple.thing", ""},  // no Apple-data test below Developer
        {lib + "/Containers/com.example.app", ""},
        {lib + "/Containers/com.example.app/Data", kContainer},
        {lib + "/Containers/com.apple.mail", kContainer},
        {lib + "/Containers/com..example", kContainer},
        {lib + "/Mail/V10", kHome},
        {lib + "/Keychains/login.keychain-db", kHome},
        {lib + "/Group Containers/group.x", kHome},
        {lib + "/Application Support/Tool/Helper.app", ""},  // bundles inside data folders are not checked
        {"/Applications/Tool.app", ""},
        {"/Applications/Apple.app", kAppleApp},
        {"/Applications/Tool.app/Contents", kInternal},
        {"/Applications/Docs", kInsideApplications},
        {"/Applications/Big.app", kIdentity},
        {"/Applications/Odd.app", kIdentity},
        {"/Users/ann/Downloads/Tool.app", ""},
        {"/Users/ann/Documents/./x", kRelative},
        {"/Users/ann/../bob/x", kRelative},
        // The Linux layout beside it.
        {"/home", kSystem},
        {"/home/ann", kSystem},
        {"/home/ann/Documents", ""},
        {"/root/notes", kSystem},
        {"/var/tmp/x", kSystem},
        {"/boot/vmlinuz", kSystem},
        {"/lib64/libc.so", kSystem},
        {"/media/usb/file", kSystem},
        {"/mnt/disk", kSystem},
        {"/srv/data", kSystem},
        {"/data/lost+found/x", kManaged},
        {"/data/.Trash-1000/files/x", kManaged},
        {"/data/.trash-1000", kManaged},
        {"/data/.Trash-me", ""},
        {"/Users/ann/.local/share/Trash", kManaged},
        {"/Users/ann/.local/share/Trash/files/x", kManaged},
        {"/Users/ann/.local/share/other", ""},
    };
    // Every case that is not a bundle becomes a folder. Bundles are skipped so that bundle() below
    // can give them an Info.plist instead.
    for (const auto& [path, expected] : cases) {
        if (path.ends_with(".app")) continue;
        fs.dir(path);
    }
    // These replace folder records made above with regular files, since add always rewrites the
    // path's own record.
    fs.add(lib + "/Preferences/com.apple.dock.plist", S_IFREG);
    fs.add(lib + "/Preferences/com.example.tool.plist", S_IFREG);
    fs.add(lib + "/Logs/com.apple.xpc/log.txt", S_IFREG);
    fs.add("/usr/local/bin/tool", S_IFREG);
    // Helper.app has no Info.plist, so its passing shows that no identity is read for a bundle
    // inside a data folder.
    fs.dir(lib + "/Application Support/Tool/Helper.app");
    fs.bundle("/Applications/Tool.app", "com.example.tool");
    fs.bundle("/Applications/Apple.app", "com.apple.tool");
    // A 2,000,000-byte Info.plist is refused as unverifiable, while the 1,999,999-byte one below
    // is read.
    fs.bundle("/Applications/Big.app", "com.example.big", 2000000);
    fs.bundle("/Applications/Odd.app", std::nullopt);
    fs.bundle("/Users/ann/Downloads/Tool.app", "com.example.tool");
    fs.dir("/Applications/Tool.app/Contents");

    for (const auto& [path, expected] : cases) EXPECT_EQ(outcome(Url::file(path), fs, annPolicy()), expected) << path;

    // An identity that is exactly 1 byte under the limit is read.
    fs.bundle("/Applications/Edge.app", "com.example.edge", 1999999);
    EXPECT_EQ(outcome(Url::file("/Applications/Edge.app"), fs, annPolicy()), "");
    // Errors of reading the bundle's identity pass through unchanged.
    fs.dir("/Applications/Bare.app");
    // Bare.app has no Info.plist record, so the metadata lookup throws ENOENT, and the expected
    // text is built from a PosixError with that code.
    EXPECT_EQ(outcome(Url::file("/Applications/Bare.app"), fs, annPolicy()), PosixError(ENOENT, "").description());
}

// A home folder spelled with a letter whose lower-case form has another length in bytes (the
// Kelvin sign U+212A, three bytes, lower-cases to "k"): what lies below the data folders and the
// containers root is still cut at its components.
TEST(TrashRules, NamesBelowDataFoldersWhenLowerCasingChangesLengths) {
    // Lower-casing turns these three bytes into one. "/Users/" + kelvin + "im" is 12 bytes against
    // 10 for "/Users/Kim", so a byte offset taken from one spelling lands 2 bytes off in the
    // other.
    const std::string kelvin = "\xE2\x84\xAA";
    struct Case {
        std::string home, path, expected;
    };
    // Home and path use opposite spellings in both directions. Apple data below Caches and Apple
    // containers are still found, and ordinary names still pass.
    const Case cases[] = {
        {"/Users/Kim", "/Users/" + kelvin + "im/Library/Caches/com.apple.Safari", kAppleData},
        {"/Users/Kim", "/Users/" + kelvin + "im/Library/Caches/com.example.tool", ""},
        {"/Users/Kim", "/Users/" + kelvin + "im/Library/Containers/com.example.app", ""},
        {"/Users/Kim", "/Users/" + kelvin + "im/Library/Containers/com.apple.mail", kContainer},
        {"/Users/" + kelvin + "im", "/Users/Kim/Library/Caches/com.apple.Safari", kAppleData},
        {"/Users/" + kelvin + "im", "/Users/Kim/Library/Preferences/x", ""},
        {"/Users/" + kelvin + "im", "/Users/Kim/Library/Containers/com.example.app", ""},
    };
    for (const Case& c : cases) {
        FakeFileSystem fs;
        fs.dir(c.home);
        fs.dir(c.path);
        const TrashPolicy policy({}, 100000, 900, Url::file(c.home));
        std::string result;
        try {
            trash::validate(Url::file(c.path), {}, policy, fs);
        } catch (const std::exception& e) {
            result = errorDescription(e);
        }
        EXPECT_EQ(result, c.expected) << c.home << " " << c.path;
    }
}

// A link is refused whether it is the item itself or a folder on its path. The fake records
// linked-folder as a link yet gives it a child, which isolates the ancestor check.
TEST(TrashRules, LinksSpecialFilesAndVanishedItems) {
    FakeFileSystem fs;
    fs.add("/Users/ann/Downloads/link", S_IFLNK);
    fs.add("/Users/ann/Downloads/linked-folder", S_IFLNK);
    fs.add("/Users/ann/Downloads/linked-folder/file", S_IFREG);
    fs.add("/Users/ann/Downloads/pipe", S_IFIFO);
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/link"), fs, annPolicy()), kLinkAncestor);
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/linked-folder/file"), fs, annPolicy()), kLinkAncestor);
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/pipe"), fs, annPolicy()),
              "This filesystem entry cannot be moved safely.");
    // A missing item is not a refusal: the ENOENT error escapes carrying the item's full path, and
    // FAIL catches the case where nothing is thrown.
    try {
        trash::validate(Url::file("/Users/ann/Downloads/gone"), {}, annPolicy(), fs);
        FAIL();
    } catch (const PosixError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.path(), "/Users/ann/Downloads/gone");
    }
}

TEST(TrashRules, OnlyLocalFileUrls) {
    FakeFileSystem fs;
    fs.dir("/Users/ann/Documents/x");
    Url local = Url::file("/Users/ann/Documents/x");
    EXPECT_EQ(outcome(local, fs, annPolicy()), "");
    Url named = local;
    // An empty host or exactly "localhost" counts as local. The comparison keeps case, so
    // "LOCALHOST" is refused like any other host.
    named.host = "localhost";
    EXPECT_EQ(outcome(named, fs, annPolicy()), "");
    named.host = "LOCALHOST";
    EXPECT_EQ(outcome(named, fs, annPolicy()), kNotLocal);
    named.host = "server";
    EXPECT_EQ(outcome(named, fs, annPolicy()), kNotLocal);
    EXPECT_EQ(outcome(Url::parse("https://example.com/x"), fs, annPolicy()), kNotLocal);
    Url relative = local;
    // A path without a leading slash is refused as not local.
    relative.path = "Users/ann";
    EXPECT_EQ(outcome(relative, fs, annPolicy()), kNotLocal);
    // Paths are normalised before any rule: a trailing or doubled slash does not dodge one.
    Url unnormalised = local;
    // This normalises to "/Users/ann", which the rules refuse as a system place. The folder is
    // added so that the item exists.
    unnormalised.path = "/Users//ann/";
    fs.dir("/Users/ann");
    EXPECT_EQ(outcome(unnormalised, fs, annPolicy()), kSystem);
}

// A folder holding a protected item is refused, and protected URLs match ignoring case. Allowed
// roots admit only items strictly below them and keep case, so the root itself and the lower-case
// downloads folder are outside.
TEST(TrashRules, ProtectedItemsAllowedRootsAndMountedVolumes) {
    FakeFileSystem fs;
    fs.dir("/Users/ann/Downloads/x");
    fs.dir("/Users/ann/downloads/x");
    fs.dir("/Users/ann/Apps/Editor.app/Contents");
    fs.dir("/Users/ann/Volumes/disk", 7);  // a mount point: its parent lies on device 1

    const Url parentProtected = Url::file("/Users/ann/Apps");
    EXPECT_EQ(outcome(Url::file("/Users/ann/Apps"), fs, annPolicy(), {Url::file("/Users/ann/Apps/Editor.app")}),
              kRunning);
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/x"), fs, annPolicy(), {Url::file("/users/ann/downloads")}),
              kRunning);
    // A protected URL that is not a file URL is ignored. "/Users/ann/Down" is not a
    // whole-component prefix of Downloads, so it protects nothing here.
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/x"), fs, annPolicy(), {Url::parse("https://x/Users")}), "");
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/x"), fs, annPolicy(), {Url::file("/Users/ann/Down")}), "");

    auto allowed = annPolicy({Url::file("/Users/ann/Downloads")});
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads"), fs, allowed), kOutside);
    EXPECT_EQ(outcome(Url::file("/Users/ann/downloads/x"), fs, allowed), kOutside);
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/x"), fs, allowed), "");
    // An allowed root of "/" admits anything that no other rule refuses.
    EXPECT_EQ(outcome(Url::file("/Users/ann/Downloads/x"), fs, annPolicy({Url::file("/")})), "");

    // The disk folder is on device 7 while its parent is on device 1, which marks it as mounted.
    EXPECT_EQ(outcome(Url::file("/Users/ann/Volumes/disk"), fs, annPolicy()), kMounted);
}

// Sets XDG_DATA_HOME for the life of the object.
class DataHome {
public:
    // getenv's result is copied because setenv may overwrite the memory it points to.
    explicit DataHome(const char* value) {
        if (const char* saved = std::getenv("XDG_DATA_HOME")) previous_ = saved;
        setenv("XDG_DATA_HOME", value, 1);
    }
    // Restores the earlier value, or removes the variable if it had none, so later tests see the
    // environment unchanged.
    ~DataHome() {
        if (previous_) setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> previous_;
};

// The Trash under XDG_DATA_HOME, its contents and every folder holding it are refused, while
// siblings pass. The default ~/.local/share location stays refused even though the variable points
// elsewhere.
TEST(TrashRules, TheUsersTrashWhereverTheEnvironmentPutsIt) {
    FakeFileSystem fs;
    fs.dir("/srvx/xdg/Trash/files/x");
    fs.dir("/srvx/xdg/other");
    fs.dir("/Users/ann/.local/share/app");
    DataHome dataHome("/srvx/xdg");
    EXPECT_EQ(outcome(Url::file("/srvx/xdg/Trash/files/x"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/srvx/xdg/Trash"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/srvx/xdg/other"), fs, annPolicy()), "");
    // A folder that holds a Trash would go into itself.
    EXPECT_EQ(outcome(Url::file("/srvx/xdg"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/srvx"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/Users/ann/.local"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/Users/ann/.local/share"), fs, annPolicy()), kManaged);
    EXPECT_EQ(outcome(Url::file("/Users/ann/.local/share/app"), fs, annPolicy()), "");
}

// Where XDG_DATA_HOME leads nowhere a Trash can be made, an ordinary item is refused for that
// reason, not as one on a system volume.
TEST(TrashRules, AHomeTrashThatCannotBeMadeIsTheReasonGiven) {
    const std::string unusable =
        "Items cannot be moved to Trash: the Trash folder cannot be made where XDG_DATA_HOME points.";
    // mkdtemp fills in the XXXXXX of the writable template and creates a unique folder, which
    // serves as a real home.
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvo-rules-XXXXXX").string();
    const std::string home = mkdtemp(tmpl.data());
    std::filesystem::create_directories(home + "/Library/Caches/cache");
    std::ofstream(home + "/plain") << "x";
    TrashPolicy policy({}, 10, 900, Url::file(home));
    const std::string item = home + "/Library/Caches/cache";
    // Each value names a place where no folder can be created: below a device file, inside /proc
    // or /sys, or below a regular file.
    for (const std::string& dataHome :
         std::vector<std::string>{"/dev/null/x", "/proc/self/nonexist", "/sys/x", home + "/plain/x"}) {
        DataHome set(dataHome.c_str());
        EXPECT_EQ(outcome(Url::file(item), TrashFileSystem::system(), policy), unusable) << dataHome;
    }
    // A folder under the home that does not yet exist is usable, so the same item then passes.
    DataHome usable((home + "/share").c_str());
    EXPECT_EQ(outcome(Url::file(item), TrashFileSystem::system(), policy), "");
    std::filesystem::remove_all(home);
}

// The home is recognised both by its real path and by a shared device and inode. A sibling with
// neither passes.
TEST(TrashRules, HomeFolderUnderAnotherName) {
    FakeFileSystem fs;
    fs.dir("/Users/ann");
    fs.dir("/data/ann");
    fs.dir("/srvx/ann-bind");
    fs.dir("/data/other");
    fs.setRealPath("/Users/ann", "/data/ann");
    // This must follow the dir calls, since add gives each path a fresh inode.
    fs.sameObject("/srvx/ann-bind", "/data/ann");
    EXPECT_EQ(outcome(Url::file("/data/ann"), fs, annPolicy()), kHome);       // canonical path
    EXPECT_EQ(outcome(Url::file("/srvx/ann-bind"), fs, annPolicy()), kHome);  // same device and inode
    EXPECT_EQ(outcome(Url::file("/data/other"), fs, annPolicy()), "");
}

// The same rules on this machine's real file system.
TEST(TrashRules, RealLinuxFixtures) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvo-rules-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    const std::string home = root + "/home-real";
    std::filesystem::create_directories(home + "/Documents");
    std::ofstream(home + "/Documents/report.txt") << "x";
    std::filesystem::create_directory_symlink(home, root + "/home-link");
    std::filesystem::create_symlink(home + "/Documents/report.txt", home + "/Documents/shortcut");
    ASSERT_EQ(mkfifo((home + "/fifo").c_str(), 0600), 0);

    // The policy names the home through a symbolic link, yet the real home is still refused, so
    // the policy's home is compared by its canonical name.
    TrashPolicy viaLink({}, 10, 900, Url::file(root + "/home-link"));
    TrashPolicy direct({}, 10, 900, Url::file(home));
    const auto& fs = TrashFileSystem::system();
    EXPECT_EQ(outcome(Url::file(home + "/Documents/report.txt"), fs, direct), "");
    EXPECT_EQ(outcome(Url::file(home + "/Documents"), fs, direct), "");
    EXPECT_EQ(outcome(Url::file(home), fs, direct), kHome);
    EXPECT_EQ(outcome(Url::file(home), fs, viaLink), kHome);  // the home's canonical name
    EXPECT_EQ(outcome(Url::file(home + "/Documents/shortcut"), fs, direct), kLinkAncestor);
    // Even though it leads to the home's Documents, this path is refused because it passes through
    // the link.
    EXPECT_EQ(outcome(Url::file(root + "/home-link/Documents"), fs, direct), kLinkAncestor);
    EXPECT_EQ(outcome(Url::file(home + "/fifo"), fs, direct), "This filesystem entry cannot be moved safely.");
    std::filesystem::remove_all(root);
}

// "/Users/ann" contains itself and "/users/ANN/x" but not "/Users/anna". "/" contains any absolute
// path but no relative one, and a child never contains its parent.
TEST(TrashRules, ProtectedContainsIgnoresCaseAndWholeComponents) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/Users/ann", "/Users/ann", true},
        {"/Users/ann", "/users/ANN/x", true},
        {"/Users/ann", "/Users/anna", false},
        {"/", "/anything", true},
        {"/", "relative", false},
        {"/a/b", "/a", false},
    };
    for (const auto& [root, candidate, expected] : cases)
        EXPECT_EQ(trash::protectedContains(root, candidate), expected) << root << " " << candidate;
}

// Identifiers need at least two non-empty parts separated by dots. The first part may not start
// with a digit, no part may begin or end with a hyphen, and only ASCII letters, digits and hyphens
// are allowed. The length cap is 255 bytes: "a." plus 253 b passes, and plus 254 fails.
TEST(TrashRules, ValidIdentifierSyntax) {
    const std::pair<std::string, bool> cases[] = {
        {"a.b", true},
        {"x-1.y2", true},
        {"com.example.App-2", true},
        {"abc", false},
        {"1a.b", false},
        {"a-.b", false},
        {"a.b_c", false},
        {"a..b", false},
        {".a.b", false},
        {"a.b.", false},
        {"", false},
        {"a.-b", false},
        {"\xC3\xA9.b", false},
        {"a." + std::string(253, 'b'), true},
        {"a." + std::string(254, 'b'), false},
    };
    for (const auto& [identifier, expected] : cases)
        EXPECT_EQ(trash::validIdentifier(identifier), expected) << identifier;
}

// A review keeps the records of the folders its items share, each under its whole path: in a deep
// chain it keeps only the upper folders, or the kept paths alone would grow with the depth squared
// (gigabytes at 100,000 levels). Items below still pass or fail exactly as before.
TEST(TrashRules, AReviewKeepsTheFoldersOfADeepChainWithinBounds) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvo-rules-XXXXXX").string();
    const std::string home = mkdtemp(tmpl.data());
    std::string deep = home + "/chain";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    // Builds 1,000 nested d folders below chain, with two files at the bottom.
    for (int level = 0; level < 1000; ++level) {
        deep += "/d";
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << level;
    }
    std::ofstream(deep + "/file") << "x";
    std::ofstream(deep + "/other") << "x";
    TrashPolicy policy({}, 10, 900, Url::file(home));
    // The places are gathered once, and the same FolderRecords carries over from the first
    // validation to the second.
    const auto places = trash::ProtectedPlaces::gather(policy);
    trash::FolderRecords known;
    for (const char* name : {"/file", "/other"})
        EXPECT_NO_THROW(trash::validate(Url::file(deep + name), {}, policy, places, known)) << name;
    // However deep the chain, the kept records stay within kKeptFolderDepth, and at least one is
    // kept.
    EXPECT_LE(known.size(), trash::kKeptFolderDepth);
    EXPECT_GT(known.size(), 0u);
    std::filesystem::remove_all(home);
}
