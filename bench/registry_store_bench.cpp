// One registry call on a store of many keys: every call parses the whole store, so this is the
// cost a host pays per call as its store grows. The store is export text in memory, as the
// file store hands it to the model; reading the file is not part of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "stores/registry/registry_calls.h"
#include "stores/registry/registry_text.h"
#include "stores/registry/registry_text_store.h"

namespace {

using namespace polflip::registry;

// `keys` presets of two values each, below Software\Host, as a host that saved them leaves them.
std::string StoreText(int keys) {
    Document document;
    for (int i = 0; i < keys; ++i) {
        Key& key = document.Create("HKEY_CURRENT_USER\\Software\\Host\\Presets\\Preset " + std::to_string(i));
        Document::SetValue(key, {"LPolflip", kTypeNone, {1, 0, 0, 0}});
        Document::SetValue(key, {"RPolflip", kTypeNone, {0, 0, 0, 0}});
    }
    return SerializeRegistryText(document);
}

Handle Root() { return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(kCurrentUser)); }

void BM_OpenKey(benchmark::State& state) {
    auto store = std::make_shared<TextStore>(StoreText(static_cast<int>(state.range(0))));
    Calls calls([store] { return store; });
    for (auto _ : state) {
        Handle key = nullptr;
        if (calls.OpenKey(Root(), "Software\\Host\\Presets\\Preset 1", 0, kRead, &key) != kSuccess) {
            state.SkipWithError("open failed");
        }
        calls.CloseKey(key);
    }
}
BENCHMARK(BM_OpenKey)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SetValue(benchmark::State& state) {
    auto store = std::make_shared<TextStore>(StoreText(static_cast<int>(state.range(0))));
    Calls calls([store] { return store; });
    Handle key = nullptr;
    calls.CreateKey(Root(), "Software\\Host\\Presets\\Preset 1", 0, nullptr, 0, kWrite, nullptr, &key, nullptr);
    std::uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        if (calls.SetValue(key, "LPolflip", 0, kTypeNone, reinterpret_cast<const unsigned char*>(&n), 4) != kSuccess) {
            state.SkipWithError("set failed");
        }
    }
    calls.CloseKey(key);
}
BENCHMARK(BM_SetValue)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
