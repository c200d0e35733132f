/*
 * Checks the plain records of the Trash code: how TrashPolicy clamps its item budget and preview
 * lifetime, when a preview item may move, the exact status strings, the colon-joined metadata
 * signature, and the incremental SHA-256 digest.
 */
#include "MorvoCore/Platform/Digest.h"
#include "MorvoCore/TrashRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvo;

TEST(TrashPolicy, ClampsItemBudgetAndLifetime) {
    struct Case {
        std::int64_t maxItems;
        double lifetime;
        std::int64_t expectedItems;
        double expectedLifetime;
    };
    // Budgets below 1 and lifetimes that are zero, negative or NaN become 1. Valid values,
    // including an infinite lifetime, are kept as given.
    const Case cases[] = {
        {0, 0, 1, 1.0},
        {-3, -5, 1, 1.0},
        {1, std::nan(""), 1, 1.0},
        {100000, 900, 100000, 900},
        {2, 1.5, 2, 1.5},
        {5, std::numeric_limits<double>::infinity(), 5, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        // The home and the allowed roots pass through the clamping unchanged.
        TrashPolicy policy({Url::file("/data")}, c.maxItems, c.lifetime, Url::file("/home/ann"));
        EXPECT_EQ(policy.maxItems(), c.expectedItems) << c.maxItems;
        EXPECT_EQ(policy.previewLifetime(), c.expectedLifetime) << c.lifetime;
        EXPECT_EQ(policy.homeDirectory().path, "/home/ann");
        ASSERT_EQ(policy.allowedRoots().size(), 1u);
    }
}

TEST(TrashRecords, CanMoveTestsPresenceOfReasonAndStatusRawValuesAreExact) {
    TrashPreviewItem item;
    EXPECT_TRUE(item.canMove());
    // Only the absence of a reason lets an item move, so an empty but present reason still blocks
    // it.
    item.blockedReason = "";
    EXPECT_FALSE(item.canMove());

    EXPECT_EQ(rawValue(TrashItemStatus::moved), "moved");
    EXPECT_EQ(rawValue(TrashItemStatus::failed), "failed");
    EXPECT_EQ(rawValue(TrashItemStatus::skipped), "skipped");
}

TEST(TrashMetadata, SignatureJoinsTwelveFieldsInOrder) {
    // The fields print in declaration order, joined by colons. The signed fields in the negative
    // case print with a minus sign.
    TrashMetadata m{1, 2, 33188, 10, 1, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(m.signature(), "1:2:33188:10:1:3:4:5:6:7:8:9");
    TrashMetadata negative{0, 0, 0, -1, 0, -2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(negative.signature(), "0:0:0:-1:0:-2:0:0:0:0:0:0");
    TrashMetadata big = m;
    // The device field is unsigned, so its largest value prints in full as 20 digits before the
    // first colon.
    big.device = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(big.signature().substr(0, 21), "18446744073709551615:");
}

TEST(Digest, Sha256MatchesKnownVectorsFedInPieces) {
    auto hex = [](const Sha256::Digest& d) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (auto b : d) {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        return out;
    };
    EXPECT_EQ(hex(Sha256::of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Feeding "a" and then "bc" must give the known vector for "abc". The hasher therefore keeps
    // state across update calls and takes both string forms.
    Sha256 pieces;
    pieces.update("a");
    pieces.update(std::string_view("bc"));
    EXPECT_EQ(hex(pieces.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
