// Past one fault per run: chains of runs on one device state file and one folder, from a fixed
// seed. Each chain starts from one of three benches, then runs an upgrade (or a recovery, when
// the device was left in its boot-loader, followed by an upgrade when the recovery found the
// image complete and only restarted the device) with two or three faults, another with two or
// three faults of its own, and a clean one. Every run keeps the campaign's invariants, and the
// clean run ends with the device updated and its configuration on it. A failing chain prints the
// scenario files that replay it with tarnwick-cli.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "tests/campaign/campaign_rig.h"
#include "tests/campaign/fault_catalogue.h"
#include "update/recovery.h"

namespace tarnwick::campaign {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSeed = 20250131;
constexpr int kShards = 8;
// Chains in all, over the shards. Sanitized builds run slower: fewer chains unless asked. GCC
// says so with __SANITIZE_*__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNWICK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWICK_SANITIZED_BUILD 1
#endif
#endif
#if defined(TARNWICK_SANITIZED_BUILD)
constexpr int kDefaultChains = 48;
#else
constexpr int kDefaultChains = 240;
#endif
// A run with up to three faults: each may cost a mode entry that gives up.
constexpr std::chrono::milliseconds kChainRunBound = 3 * kRunBound;
constexpr char kChainStateFile[] = "st.json";

int ChainCount() {
    const char* asked = std::getenv("TARNWICK_CAMPAIGN_CHAINS");
    return asked != nullptr ? std::max(1, std::atoi(asked)) : kDefaultChains;
}

enum class Bench {
    NeedsUpgrade,             // 0.0.1.5 with its own configuration, an empty folder
    LatestWithLeftover,       // programmed by an earlier run, its configuration only in the file
    NeedsUpgradeWithForeign,  // 0.0.1.5, and another device's backup left in the folder
};

const char* BenchName(Bench bench) {
    switch (bench) {
    case Bench::NeedsUpgrade:
        return "needs the upgrade";
    case Bench::LatestWithLeftover:
        return "latest version, configuration only in membuff.bin";
    case Bench::NeedsUpgradeWithForeign:
        return "needs the upgrade, another device's membuff.bin in the folder";
    }
    return "";
}

struct Chain {
    Bench bench = Bench::NeedsUpgrade;
    std::optional<Bytes> backupAtStart;  // "membuff.bin" in the folder before the first run
    std::vector<std::string> scenarios;  // one scenario file per run, the last one clean
};

std::string HexText(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

Chain MakeChain(std::mt19937& random, const std::vector<NamedFault>& pool,
                const Blocks& originals) {
    const auto pick = [&random](std::size_t size) {
        return static_cast<std::size_t>(random() % size);
    };
    Chain chain;
    chain.bench = static_cast<Bench>(pick(3));
    for (int run = 0; run < 3; ++run) {
        nlohmann::ordered_json scenario;
        if (run == 0 && chain.bench == Bench::LatestWithLeftover) {
            scenario["version"] = "0x0021";
            for (int number = 249; number <= 255; ++number) {
                scenario["blocks"][std::to_string(number)] = std::string(128, 'F');
            }
        }
        scenario["state_file"] = kChainStateFile;
        if (run < 2) {
            scenario["faults"] = nlohmann::ordered_json::array();
            const std::size_t faults = 2 + pick(2);
            for (std::size_t i = 0; i < faults; ++i) {
                scenario["faults"].push_back(
                    nlohmann::ordered_json::parse(FaultJson(pool[pick(pool.size())].fault)));
            }
        }
        chain.scenarios.push_back(scenario.dump());
    }
    if (chain.bench == Bench::LatestWithLeftover) {
        chain.backupAtStart = BackupImageOf(originals);
    } else if (chain.bench == Bench::NeedsUpgradeWithForeign) {
        chain.backupAtStart = test::BackupPattern(9);
    }
    return chain;
}

// What an operator types to replay the chain.
std::string Recipe(int index, const Chain& chain) {
    std::ostringstream out;
    out << "chain " << index << " (seed " << kSeed << "), bench: " << BenchName(chain.bench)
        << "\nreplay in an empty folder:\n";
    if (chain.backupAtStart) {
        out << "  echo " << HexText(*chain.backupAtStart) << " | xxd -r -p > membuff.bin\n";
    }
    for (std::size_t run = 0; run < chain.scenarios.size(); ++run) {
        out << "  echo '" << chain.scenarios[run] << "' > s" << run + 1 << ".json\n"
            << "  tarnwick-cli upgrade --simulate=s" << run + 1
            << ".json --virtual-time   # recover when the device is left in its boot-loader,\n"
            << "  # and upgrade after a recover that found the image complete\n";
    }
    return out.str();
}

struct Totals {
    int runs = 0;
    int recoveries = 0;
    int restartedOnly = 0;  // recoveries that found the image complete
    std::chrono::milliseconds longest{0};
};

// One run of the chain on a fresh connection, as a new process would make it.
RunRecord RunStep(const fs::path& folder, const std::string& scenarioText, Totals& totals) {
    sim::ScenarioResult parsed = sim::ParseScenario(scenarioText);
    EXPECT_TRUE(parsed.scenario) << parsed.error;
    if (!parsed.scenario) {
        return {};
    }
    sim::Scenario scenario = *parsed.scenario;
    scenario.stateFile = (folder / kChainStateFile).string();
    test::Rig rig({scenario});
    rig.context.backupDir = folder;
    RunRecord run;
    if (rig.bus.Mode() != sim::DeviceMode::Bootloader) {
        run = RunUpgradeOnce(rig);
    } else {
        ++totals.recoveries;
        const Blocks before = ConfigOf(rig.bus);
        const auto start = rig.clock.Now();
        run.end = RunRecovery(rig.context);
        run.took = std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.Now() - start);
        run.texts = rig.AppendedTexts();
        run.okLines = rig.Appended(u"\r\nUpdate your device OK\r\n");
        run.failedLines = rig.Appended(u"\r\nUpdate your device failed\r\n");
        // A complete image only needed the restart: the device is back with the configuration it
        // had, nothing was programmed, and the operator upgrades it next.
        if (run.end == RunEnd::Succeeded && run.okLines == 0) {
            ++totals.restartedOnly;
            ++totals.runs;
            EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
            EXPECT_EQ(ConfigOf(rig.bus), before) << "the restart changed the configuration";
            EXPECT_LE(run.took.count(), kChainRunBound.count());
            run = RunUpgradeOnce(rig);
        }
    }
    ++totals.runs;
    totals.longest = std::max(totals.longest, run.took);
    return run;
}

// The device as the state file left it.
struct DeviceAfter {
    sim::DeviceMode mode;
    bool imageComplete;
    std::uint16_t version;
    Blocks config;
};

DeviceAfter ReadDevice(const fs::path& folder) {
    sim::Scenario scenario;
    scenario.stateFile = (folder / kChainStateFile).string();
    sim::VirtualClock clock;
    const sim::VirtualBus bus(clock, scenario, DeviceSettings::Defaults());
    return {bus.Mode(), bus.ImageComplete(), bus.FirmwareVersion(), ConfigOf(bus)};
}

void ExpectChainInvariants(const fs::path& folder, const Blocks& originals,
                           const std::optional<Bytes>& foreign, const RunRecord& run) {
    const DeviceAfter device = ReadDevice(folder);
    const bool updated = device.mode == sim::DeviceMode::Application && device.imageComplete &&
                         device.version == kNewVersion &&
                         SameConfiguration(device.config, originals);
    EXPECT_LE(run.took.count(), kChainRunBound.count());
    EXPECT_TRUE(SameConfiguration(device.config, originals) ||
                BackupHolds(folder / "membuff.bin", originals))
        << "the device's configuration is lost";
    if (foreign) {
        EXPECT_TRUE(FolderHolds(folder, *foreign)) << "the other device's backup is lost";
    }
    EXPECT_LE(run.okLines + run.failedLines, 1);
    EXPECT_EQ(run.okLines == 1,
              run.end == RunEnd::Succeeded || run.end == RunEnd::SettingsNotApplied);
    if (run.okLines > 0) {
        EXPECT_TRUE(updated) << "\"Update your device OK\" told of a device not updated";
    }
}

class RandomChainCampaign : public ::testing::TestWithParam<int> {};

TEST_P(RandomChainCampaign, EveryRunKeepsTheInvariantsAndTheCleanRunEndsUpdated) {
    const int shard = GetParam();
    std::vector<NamedFault> pool = UpgradeFaults();
    const std::vector<NamedFault> latest = LatestVersionFaults();
    pool.insert(pool.end(), latest.begin(), latest.end());
    Blocks originals;
    {
        sim::VirtualClock clock;
        originals = ConfigOf(sim::VirtualBus(clock, sim::Scenario{}, DeviceSettings::Defaults()));
    }

    // Every shard draws the same sequence and runs its own share of it, so a chain's number
    // names it whatever the sharding.
    std::mt19937 random(kSeed);
    Totals totals;
    int chains = 0;
    for (int index = 0; index < ChainCount(); ++index) {
        const Chain chain = MakeChain(random, pool, originals);
        if (index % kShards != shard) {
            continue;
        }
        ++chains;
        SCOPED_TRACE(Recipe(index, chain));
        test::TempDir folder;
        const std::optional<Bytes> foreign =
            chain.bench == Bench::NeedsUpgradeWithForeign ? chain.backupAtStart : std::nullopt;
        if (chain.backupAtStart) {
            test::WriteFile(folder.Path() / "membuff.bin", *chain.backupAtStart);
        }
        RunRecord last;
        for (std::size_t run = 0; run < chain.scenarios.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            last = RunStep(folder.Path(), chain.scenarios[run], totals);
            ExpectChainInvariants(folder.Path(), originals, foreign, last);
        }
        EXPECT_EQ(last.end, RunEnd::Succeeded) << "the clean run did not end the chain";
        EXPECT_FALSE(fs::exists(folder.Path() / "membuff.bin"));
        EXPECT_FALSE(fs::exists(folder.Path() / "membuff.bin.new"));
        if (HasFailure()) {
            break;  // one chain's recipe is enough to go on
        }
    }
    RecordProperty("chains", chains);
    RecordProperty("runs", totals.runs);
    RecordProperty("recoveries", totals.recoveries);
    RecordProperty("restarted_only", totals.restartedOnly);
    RecordProperty("longest_run_ms", static_cast<int>(totals.longest.count()));
    std::printf(
        "shard %d: %d chains, %d runs (%d recoveries, %d of them only a restart), longest run "
        "%lld ms virtual\n",
        shard, chains, totals.runs, totals.recoveries, totals.restartedOnly,
        static_cast<long long>(totals.longest.count()));
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomChainCampaign, ::testing::Range(0, kShards));

}  // namespace
}  // namespace tarnwick::campaign
