// An application bundle's Info.plist as the Trash service meets it on disk: the input is written
// to Contents/Info.plist of a bundle in a scratch home, and the bundle is reviewed and confirmed
// through the service, with the real file system, the real safety rules and a mover that only
// records. Whatever the bytes, the review and the move return results rather than throwing; a
// bundle whose list names no identifier (or one that does not read at all) is blocked in the
// review and never reaches the mover; one with a plain third-party identifier reaches it.
#include "FuzzSupport.h"
#include "MorvoCore/Platform/PropertyList.h"
#include "MorvoCore/Platform/PropertyListError.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/TrashService.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace morvo;
namespace fs = std::filesystem;

namespace {

// Counts the items it is handed; moves nothing.
class RecordingMover : public TrashMover {
public:
    std::optional<Url> trashItem(const Url&, const TrashItemIdentity&) override {
        ++calls;
        return std::nullopt;
    }
    int calls = 0;
};

struct Scratch {
    fs::path root;
    fs::path home;
    fs::path bundle;
    fs::path infoPlist;

    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "morvo-fuzz-bundle-XXXXXX").string();
        CHECK(mkdtemp(pattern.data()) != nullptr);
        // The rules refuse a path through a symbolic link: work below the canonical path.
        root = fs::canonical(pattern);
        home = root / "home";
        bundle = home / "Applications" / "Tool.app";
        infoPlist = bundle / "Contents" / "Info.plist";
        fs::create_directories(infoPlist.parent_path());
        fs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream(bundle / "Contents" / "MacOS" / "tool", std::ios::binary) << "#!/bin/sh\n";
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Reviews and confirms the bundle with `bytes` as its Info.plist; returns whether the review let
// it through and how many times the mover was asked.
std::pair<bool, int> reviewAndMove(std::string_view bytes) {
    Scratch& s = scratch();
    {
        std::ofstream out(s.infoPlist, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        CHECK(out.good());
    }
    auto mover = std::make_shared<RecordingMover>();
    TrashService service(TrashPolicy({}, 1000, 900, Url::file(s.home.string(), true)), mover);
    const Url item = Url::file(s.bundle.string(), true);
    const TrashPreview preview = service.prepare({item}, {});
    CHECK(preview.items.size() == 1);
    const TrashPreviewItem& reviewed = preview.items.front();
    CHECK(reviewed.canMove() == reviewed.fingerprint.has_value());
    const TrashReport report = service.moveToTrash(preview, {reviewed.id}, {}, {});
    CHECK(report.results.size() == 1);
    CHECK(mover->calls <= 1);
    CHECK((report.results.front().status == TrashItemStatus::moved) == (mover->calls == 1));
    return {reviewed.canMove(), mover->calls};
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The harness itself must let a plain bundle through, or every finding below would be vacuous.
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleIdentifier</key><string>com.example.tool</string></dict></plist>\n";
    const auto [movable, moves] = reviewAndMove(plain);
    CHECK(movable && moves == 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> identifier;
    try {
        identifier = parsePropertyListStrings(bytes).string("CFBundleIdentifier");
    } catch (const PropertyListError&) {
    }
    const auto [movable, moves] = reviewAndMove(bytes);
    if (!identifier || identifier->empty()) {
        CHECK(!movable);
        CHECK(moves == 0);
    } else if (isAscii(*identifier)) {
        const std::string lowered = asciiLower(*identifier);
        const bool apple = lowered == "com.apple" || lowered.starts_with("com.apple.");
        CHECK(movable == !apple);
        CHECK(moves == (apple ? 0 : 1));
    }
    return 0;
}
