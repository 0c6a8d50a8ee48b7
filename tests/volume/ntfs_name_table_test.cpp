#include "platform/text.h"
#include "volume/ntfs_name_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace bh {
namespace {

std::vector<uint8_t> LittleEndian(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

TEST(NtfsNameTableTest, UtfEightAndSixteenFormsHashAlike) {
    for (const std::u16string& name : {std::u16string(u"plain.txt"), std::u16string(u"Ünïcödé – 日本語"),
                                       std::u16string(u"emoji 😀 pair"), std::u16string(u"")}) {
        std::vector<uint8_t> bytes = LittleEndian(name);
        EXPECT_EQ(TNtfsNameTable::HashUtf16(bytes.data(), name.size()),
                  TNtfsNameTable::HashUtf8(Utf16ToUtf8(name)));
    }
    // An unpaired surrogate stands for U+FFFD, as in the converted name.
    std::u16string lone = u"a?b";
    lone[1] = 0xD800;
    std::vector<uint8_t> bytes = LittleEndian(lone);
    EXPECT_EQ(TNtfsNameTable::HashUtf16(bytes.data(), lone.size()), TNtfsNameTable::HashUtf8("a\xEF\xBF\xBD"
                                                                                             "b"));
    EXPECT_NE(TNtfsNameTable::HashUtf8("Readme"), TNtfsNameTable::HashUtf8("README"));
}

TEST(NtfsNameTableTest, PositionsStayWhileTheIndexGrows) {
    TNtfsNameTable table;
    std::vector<int32_t> indexes;
    for (int i = 0; i < 5000; ++i)
        indexes.push_back(table.Intern("name " + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(indexes[i], i);
        EXPECT_EQ(table.Intern("name " + std::to_string(i)), i);
        EXPECT_EQ(table[i], "name " + std::to_string(i));
    }
    EXPECT_EQ(table.Count(), 5000u);
    EXPECT_EQ(table.Intern(""), 5000);
    EXPECT_EQ(table.At(5000), "");
}

// Threads interning batches that overlap (each name several times, in
// other orders, and twice within a batch) agree on every name's position,
// and the positions are dense: one a distinct name, none lost to a race.
TEST(NtfsNameTableTest, ThreadsInterningAtOnceAgreeOnDensePositions) {
    // A prime count: every thread's order below visits each name.
    constexpr int kThreads = 6, kDistinct = 3001, kBatch = 100;
    std::vector<std::string> names;
    for (int i = 0; i < kDistinct; ++i)
        names.push_back(fmt::format("name {}", i));
    // Room for the names and every thread's batch reserved at once.
    TNtfsNameTable table(2 * names.size());
    ASSERT_EQ(table.Intern(""), 0);
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(names.size(), -1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TNameInserter inserter;
            for (size_t start = 0; start < names.size(); start += kBatch) {
                inserter.Names.clear();
                std::vector<size_t> which;
                for (size_t k = start; k < std::min(start + kBatch, names.size()); ++k) {
                    // Each thread walks the names in its own order.
                    const size_t n = (k * (2 * t + 1) + t * 977) % names.size();
                    which.push_back(n);
                    which.push_back(n);
                }
                for (size_t n : which)
                    inserter.Names.push_back({names[n], TNtfsNameTable::HashUtf8(names[n])});
                ASSERT_TRUE(table.TryReserve(which.size(), TNtfsNameTable::TRoom::BelowGrower));
                table.Release(which.size() - table.InternAll(inserter));
                for (size_t j = 0; j < which.size(); ++j) {
                    int32_t& got = seen[t][which[j]];
                    ASSERT_TRUE(got == -1 || got == inserter.Indices[j]) << names[which[j]];
                    got = inserter.Indices[j];
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(table.Count(), names.size() + 1);
    std::set<std::string_view> texts;
    for (size_t i = 0; i < table.Count(); ++i)
        texts.insert(table[i]);
    EXPECT_EQ(texts.size(), table.Count());
    for (size_t n = 0; n < names.size(); ++n) {
        const int32_t index = seen[0][n];
        ASSERT_GE(index, 1) << names[n];
        EXPECT_EQ(table[index], names[n]);
        EXPECT_EQ(table.Intern(names[n]), index);
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][n], index) << names[n];
    }
}

// Inserting threads stop short of the room the growing thread keeps; once
// grown, the table takes them again and keeps every position.
TEST(NtfsNameTableTest, InsertersAreRefusedBeforeTheTableMustGrow) {
    TNtfsNameTable table(100);
    size_t taken = 0;
    while (table.TryReserve(1, TNtfsNameTable::TRoom::BelowGrower))
        ++taken;
    EXPECT_GE(taken, 100u);
    EXPECT_TRUE(table.TryReserve(1, TNtfsNameTable::TRoom::Whole));
    table.Release(taken + 1);
    for (int i = 0; i < static_cast<int>(taken) + 200; ++i)
        ASSERT_EQ(table.Intern(fmt::format("n{}", i)), i);
    EXPECT_TRUE(table.TryReserve(1, TNtfsNameTable::TRoom::BelowGrower));
    table.Release(1);
    for (int i = 0; i < static_cast<int>(taken) + 200; ++i)
        EXPECT_EQ(table[i], fmt::format("n{}", i));
}

} // namespace
} // namespace bh
