/*
 * Checks how files are sorted into categories. It pins the fixed raw and display names and the
 * category chosen for a full path with its directory flag. It also checks that the per-child form,
 * given the traits of a parent path and one name, agrees with the full-path form. Names beyond
 * ASCII must classify as their lower case does, over hand-picked names and 2,000 random ones drawn
 * from a fixed seed.
 */
#include "MorvoCore/FileCategory.h"
#include "MorvoCore/Platform/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace morvo;

// Pins the string forms, so renaming a case or its text fails here rather than wherever those
// strings are stored or shown.
TEST(FileCategory, RawValuesAndNames) {
    EXPECT_EQ(rawValue(FileCategory::applications), "applications");
    EXPECT_EQ(rawValue(FileCategory::other), "other");
    EXPECT_EQ(displayName(FileCategory::archives), "Archives");
}

TEST(FileCategory, ClassifiesByFirstMatchingRule) {
    struct Case {
        const char* path;
        bool isDirectory;
        FileCategory expected;
    };
    const Case cases[] = {
        {"/Applications/Safari.app/Contents/Info.plist", false, FileCategory::applications},
        {"/Users/u/Downloads/Tool.APP", true, FileCategory::applications},
        {"/Users/u/Projects/node_modules/lib/readme.md", false, FileCategory::developer},
        {"/Users/u/Documents/backup.zip", false, FileCategory::archives},
        {"/Users/u/Documents/photo.JPG", false, FileCategory::media},
        {"/Users/u/Pictures/notes.txt", false, FileCategory::documents},
        {"/Users/u/Pictures/scan.xyz", false, FileCategory::media},
        {"/Users/u/Documents/data.bin", false, FileCategory::documents},
        {"/Applications", true, FileCategory::applications},
        {"/Applications/Utilities", true, FileCategory::other},
        {"/Users/u/Applications", false, FileCategory::other},
        {"/Users/u/src/.git/objects/ab/cdef", false, FileCategory::developer},
        {"/Users/u/xcode-notes.rtf", false, FileCategory::documents},
        {"/", true, FileCategory::other},
        {"/Users/u/notes", false, FileCategory::other},
        {"/Users/u/Library.photoslibrary", true, FileCategory::media},
        {"/Users/u/App.xcodeproj", true, FileCategory::developer},
        {"/Users/u/.bashrc", false, FileCategory::other},
        {"/Users/u/MÚSICA/a.mp3", false, FileCategory::media},
        // Below a developer folder only an application is told apart, in any case.
        {"/Users/u/node_modules/Helper.App", true, FileCategory::applications},
        {"/Users/u/node_modules/Helper.App/Contents/x.png", false, FileCategory::applications},
        {"/Users/u/.npm/NOTES.TXT", false, FileCategory::developer},
        {"/Users/u/.npm/app", false, FileCategory::developer},
        {"/Users/u/Downloads/Ünïcode.APP", true, FileCategory::applications},
    };
    // Each case is checked twice: once as a whole path, and once split the way a walk sees it.
    for (const Case& c : cases) {
        EXPECT_EQ(classify(c.path, c.isDirectory), c.expected) << c.path;
        // A walk classifies from the parent's traits and the name; it must agree with the path rule.
        std::string_view path(c.path);
        // "/" has no last component: rfind gives 0, which would leave parent "/" and an empty
        // name.
        if (path == "/") continue;
        const auto slash = path.rfind('/');
        // The parent keeps its trailing slash: "/Users/u/Documents/backup.zip" gives traits of
        // "/Users/u/Documents/" and the name "backup.zip".
        EXPECT_EQ(classifyChild(pathTraits(path.substr(0, slash + 1)), path.substr(slash + 1), c.isDirectory),
                  c.expected)
            << c.path;
    }
}

// Names beyond ASCII are classified as their whole lower case is: accents, other scripts, case
// that depends on the next letter, letters that lower-case into ASCII, bytes that are not UTF-8;
// as the last component and as a folder above it; named and made at random from such pieces.
TEST(FileCategory, ClassifiesNamesBeyondAsciiAsTheirLowerCase) {
    std::vector<std::string> names = {"Photo \u00c9t\u00e9.JPG",
                                      "setup.P\u212aG",
                                      "notes.\u212aEY",
                                      "clip.M\u212aV",
                                      "\u212aEY",
                                      "file.Z\u0130P",
                                      "\u0130.app",
                                      "Tool\u0130.APP",
                                      "Helper.\u0391PP",
                                      "\u03a3\u039f\u03a6\u0399\u0391\u03a3.pdf",
                                      "\uff24\uff4f\uff43\uff55\uff4d\uff45\uff4e\uff54\uff53",
                                      "M\u00dcSICA",
                                      "NODE_MODULES\u00a0",
                                      "bad\xff.JPG",
                                      "\xc3.TXT",
                                      "DOCUMENTS",
                                      "Stra\u1e9eE.rar",
                                      "\u00c5pp.App",
                                      "x.\u00c1pp"};
    const std::vector<std::string> pieces = {"A",      "b",      ".",      "\u00c9",       "\u00df",  "\u03a3",
                                             "\u0130", "\u212a", "\uff3a", "\xff",         "APP",     "Zip",
                                             "MKV",    "pKg",    "key",    "NODE_MODULES", "Pictures"};
    // A fixed seed of 7 makes the 2,000 names the same on every run, so a name reported by a
    // failure can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        // Each name joins 1 to 5 pieces: random() % 5 gives 0 to 4, plus one.
        for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) name += pieces[random() % pieces.size()];
        names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string lower = text::lowercase(name);
        for (const bool isDirectory : {false, true}) {
            // A plain parent, a media parent and a developer parent, since the parent's traits
            // change how a child's name is told apart.
            for (const char* parent : {"/Users/u/", "/Users/u/Pictures/", "/Users/u/node_modules/"})
                EXPECT_EQ(classifyChild(pathTraits(parent), name, isDirectory),
                          classifyChild(pathTraits(parent), lower, isDirectory))
                    << name;
            // Here the name is a folder above the last component, so pieces such as Pictures or
            // NODE_MODULES steer the result through the path rather than the name.
            EXPECT_EQ(classify("/Users/u/" + name + "/data.bin", isDirectory),
                      classify("/Users/u/" + lower + "/data.bin", isDirectory))
                << name;
        }
    }
    // Every comparison above would also pass if both sides were misclassified alike; this pins one
    // such name to an absolute answer.
    EXPECT_EQ(classifyChild(pathTraits("/Users/u/"), "setup.P\u212aG", false), FileCategory::archives);
}
