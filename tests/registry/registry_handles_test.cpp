// The table behind registry handles: numbers never handed out twice, even by threads opening
// and closing keys at once, and a number that is not open found by no one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "stores/registry/registry_handles.h"

namespace polflip::registry {
namespace {

TEST(RegistryHandles, NumbersAreNeverHandedOutTwiceByThreadsAtOnce) {
    HandleTable table;
    constexpr int kThreads = 4, kRounds = 5000;
    std::vector<std::vector<std::uintptr_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Handle handle = nullptr;
                if (table.Add(OpenedKey{nullptr, "HKEY_CURRENT_USER\\T" + std::to_string(t), 1}, &handle) != kSuccess) {
                    return;
                }
                const auto found = table.Find(handle);
                if (!found || found->path != "HKEY_CURRENT_USER\\T" + std::to_string(t)) return;
                seen[t].push_back(reinterpret_cast<std::uintptr_t>(handle));
                // Every other key stays open, so the table holds many at once.
                if (i % 2 == 0 && !table.Remove(handle)) return;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::uintptr_t> all;
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kRounds)) << "every add, find and remove worked";
        all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no number twice";
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            const Handle handle = reinterpret_cast<Handle>(seen[t][i]);
            EXPECT_EQ(table.Find(handle).has_value(), i % 2 == 1);
            EXPECT_FALSE(IsReservedHandle(handle));
        }
    }
}

}  // namespace
}  // namespace polflip::registry
