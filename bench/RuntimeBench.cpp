// Making a runtime copy: copy and verify of a generated 100 MB payload (a few hundred files, one of 60 MB)
// against `cp -a` followed by `sha256sum` of every file; goal at most 1.2 times that. And the call that
// finds the copy already committed; goal under 5 ms. The payload lives in /tmp for the run only.

#include "base/Sha256.h"
#include "runtime/Runtime.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The generated payload and a scratch folder beside it, shared by the benchmarks. It is made on
// the first call of shared(), which each benchmark makes before its timed loop, and deleted when
// the process exits normally.
class BenchPayload {
public:
    static const BenchPayload& shared()
    {
        static const BenchPayload payload;
        return payload;
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& scratch() const { return scratch_; }

    ~BenchPayload()
    {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

private:
    BenchPayload()
    {
        char pattern[] = "/tmp/vu-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        // mkdtemp has replaced the X's in pattern with the name it created.
        base_ = pattern;
        folder_ = base_ / "payload";
        scratch_ = base_ / "scratch";
        fs::create_directories(scratch_);

        add("build.json", R"({"commit":"bench","committedAt":"2024-05-01T12:00:00Z","node":"v20.11.1"})");
        add(std::string(vu::nodePath), bytes(60u << 20), 0755);
        add(std::string(vu::vuDremPath), bytes(300'000));
        // About 40 MB more in 320 module files of varied sizes, over 32 folders.
        for (int i = 0; i < 320; ++i) {
            // Sizes run from 1,000 to 250,999 bytes and are the same in every run: file 0 has
            // 1,000 bytes, file 1 has 8,919, and file 32 has 4,408 (253,408 modulo 250,000, plus
            // 1,000). Each of the 32 folders gets ten files.
            const std::size_t size = 1'000 + (static_cast<std::size_t>(i) * 7919u) % 250'000;
            add("vu-drem/node_modules/m" + std::to_string(i % 32) + "/f" + std::to_string(i) + ".js", bytes(size));
        }
        // Written last, when add has appended a line for each file, and not through add, so the
        // manifest does not list itself.
        std::ofstream(folder_ / "MANIFEST", std::ios::binary) << manifest_;
    }

    std::string bytes(std::size_t size)
    {
        std::string data(size, '\0');
        for (auto& c : data) {
            // A xorshift generator with a fixed start, so each run gets the same bytes. The state
            // carries over from one file to the next, which keeps their contents different. It
            // must not start at zero, because it would then stay zero.
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            c = static_cast<char>(state_ >> 24);
        }
        return data;
    }

    void add(const std::string& rel, const std::string& content, mode_t mode = 0644)
    {
        auto path = folder_ / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        // One line per file: digest in hex, size in bytes, relative path. File 1 gives its digest,
        // then "8919 vu-drem/node_modules/m1/f1.js".
        manifest_ += vu::hex(vu::Sha256::of(content)) + " " + std::to_string(content.size()) + " " + rel + "\n";
    }

    fs::path base_, folder_, scratch_;
    std::string manifest_;
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void RuntimeCopyOfANewPayload(benchmark::State& state)
{
    const auto& payload = BenchPayload::shared();
    int round = 0;
    for (auto _ : state) {
        // A new root each round (copies-0, copies-1) makes copyRuntime do the whole copy instead
        // of finding an earlier one. Removing it is kept out of the time.
        const auto root = payload.scratch() / ("copies-" + std::to_string(round++));
        auto made = vu::copyRuntime(payload.folder(), root);
        if (!made)
            state.SkipWithError(made.error().describe().c_str());
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    // A nominal size, not the sum of the files. The cp benchmark uses the same figure, so the two
    // rates can be compared.
    state.SetBytesProcessed(state.iterations() * 100'000'000);
}
BENCHMARK(RuntimeCopyOfANewPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void CpAndSha256sumOfEveryFile(benchmark::State& state)
{
    const auto& payload = BenchPayload::shared();
    const auto target = payload.scratch() / "cp";
    // The && makes a failed copy skip the hashing and reach std::system as a failure. The target
    // must not exist beforehand, or cp would put the payload inside it; hence the removal after
    // each round.
    const auto command = "cp -a '" + payload.folder().string() + "' '" + target.string() + "' && find '" + target.string()
        + "' -type f -exec sha256sum {} + > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp or sha256sum failed");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 100'000'000);
}
BENCHMARK(CpAndSha256sumOfEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void RuntimeCopyAlreadyCommitted(benchmark::State& state)
{
    const auto& payload = BenchPayload::shared();
    const auto root = payload.scratch() / "committed";
    // This first, untimed copy commits the runtime, so the calls in the loop have one to find
    // under the same root.
    if (auto made = vu::copyRuntime(payload.folder(), root); !made) {
        state.SkipWithError(made.error().describe().c_str());
        return;
    }
    for (auto _ : state) {
        auto found = vu::copyRuntime(payload.folder(), root);
        if (!found)
            state.SkipWithError(found.error().describe().c_str());
        benchmark::DoNotOptimize(found);
    }
    // The library may call this function several times while it settles the iteration count; each
    // call then starts without a copy.
    fs::remove_all(root);
}
BENCHMARK(RuntimeCopyAlreadyCommitted)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
