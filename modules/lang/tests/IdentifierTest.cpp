#include "lang/Identifier.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "IdentifierTable.h"
#include "MurmurHash3.h"
#include "lang/Exception.h"

namespace lang {
namespace {

TEST(IdentifierTest, SameNameGivesSameHandleAndKeepsItsText) {
    Identifier first("RUN");
    Identifier second(std::string("RUN"));
    EXPECT_NE(first.getHandle(), 0);
    EXPECT_EQ(first.getHandle(), second.getHandle());
    EXPECT_EQ(first.getText(), second.getText());
    EXPECT_STREQ(first.getText(), "RUN");
    EXPECT_EQ(Identifier::getText(first.getHandle()), "RUN");
    EXPECT_NE(Identifier("RUN2").getHandle(), first.getHandle());
}

TEST(IdentifierTest, EmptyNameIsHandleZeroShownAsNa) {
    EXPECT_EQ(Identifier("").getHandle(), 0);
    EXPECT_EQ(Identifier().getHandle(), 0);
    EXPECT_STREQ(Identifier("").getText(), "<na>");
    EXPECT_EQ(Identifier::getText(0), "<na>");
    // "<na>" is a name like any other, not the empty one.
    EXPECT_NE(Identifier("<na>").getHandle(), 0);
}

TEST(IdentifierTest, HandleNotGivenOutHasTheOutOfRangeText) {
    // The process-wide table only grows, so the handle after the latest is checked on a table of
    // the test's own.
    detail::IdentifierTable table(8);
    const unsigned next = table.intern("identifier-test-latest") + 1u;
    EXPECT_EQ(table.text(next), "<identifier handle out of range>");
    EXPECT_EQ(Identifier::getText(Identifier::TABLE_SIZE), "<identifier handle out of range>");
    EXPECT_EQ(Identifier::getText(~0u), "<identifier handle out of range>");
}

TEST(IdentifierTest, FullTableThrowsAndKeepsWhatItHolds) {
    detail::IdentifierTable table(4); // handles 1 to 3
    EXPECT_EQ(table.intern("a"), 1);
    EXPECT_EQ(table.intern("b"), 2);
    EXPECT_EQ(table.intern("c"), 3);
    EXPECT_THROW(table.intern("d"), Exception);
    EXPECT_THROW(table.intern("d"), Exception);
    EXPECT_EQ(table.intern("b"), 2);
    EXPECT_EQ(table.text(3), "c");
    EXPECT_EQ(table.text(4), "<identifier handle out of range>");
}

TEST(IdentifierTest, ConcurrentInterningAgreesOnEveryHandle) {
    constexpr int THREADS = 4;
    constexpr int NAMES = 300;
    std::vector<std::vector<uint16_t>> handles(THREADS, std::vector<uint16_t>(NAMES));
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &handles] {
            for (int i = 0; i < NAMES; ++i) {
                // Each thread walks the names from a different start, so first interns race.
                const int n = (i + t * NAMES / THREADS) % NAMES;
                handles[t][n] = Identifier("concurrent-" + std::to_string(n)).getHandle();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < NAMES; ++n) {
        for (int t = 1; t < THREADS; ++t) ASSERT_EQ(handles[t][n], handles[0][n]) << n;
        EXPECT_EQ(Identifier::getText(handles[0][n]), "concurrent-" + std::to_string(n));
    }
}

TEST(IdentifierTest, NameHashIsMurmurHash3X86Of32Bits) {
    struct Case {
        std::string bytes;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xffffffff, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"aaaa", 0x9747b28c, 0x5A97808A},
        {"aaa", 0x9747b28c, 0x283E0130},
        {"aa", 0x9747b28c, 0x5D211726},
        {"a", 0x9747b28c, 0x7FA09EA6},
        {"Hello, world!", 0x9747b28c, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::murmurHash3(c.bytes.data(), c.bytes.size(), c.seed), c.hash) << c.bytes;
    }
}

} // namespace
} // namespace lang
