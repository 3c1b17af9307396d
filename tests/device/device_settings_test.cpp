#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device/device_settings.h"
#include "tests/test_platform.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr char kDefaultKey[] = "VLM-BOOT-UNLOCK-012345678";
constexpr char kOtherKey[] = "ABCDEFGHIJKLMNOPQRSTUVWXY";

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::MakeUniqueTempDir("tarnwick-settings");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& content) {
        const auto path = dir_ / "device.json";
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path dir_;
};

TEST(DeviceSettings, DefaultsWithoutFileOrEnvironment) {
    const SettingsResult result = LoadDeviceSettings(std::nullopt, {});
    ASSERT_TRUE(result.settings) << result.error;
    EXPECT_EQ(result.settings->manufacturer, "www.velmora.com");
    EXPECT_EQ(result.settings->unlockText, kDefaultKey);
    EXPECT_EQ(result.settings->textCommand, "VELMORA-V4");
    EXPECT_EQ(result.settings->readTimeout, 1000ms);
}

TEST_F(SettingsFile, FileOverridesDefaultsAndEnvironmentOverridesFile) {
    const std::string path =
        Write(R"({"manufacturer": "example.org", "unlock_text": ")" + std::string(kOtherKey) +
              R"(", "text_command": "ABCDE-1234", "read_timeout_ms": 300})");
    const SettingsResult fromFile = LoadDeviceSettings(path, {});
    ASSERT_TRUE(fromFile.settings) << fromFile.error;
    EXPECT_EQ(fromFile.settings->manufacturer, "example.org");
    EXPECT_EQ(fromFile.settings->unlockText, kOtherKey);
    EXPECT_EQ(fromFile.settings->textCommand, "ABCDE-1234");
    EXPECT_EQ(fromFile.settings->readTimeout, 300ms);

    const Environment environment = {{"TARNWICK_MANUFACTURER", "maker.net"},
                                     {"TARNWICK_READ_TIMEOUT_MS", "60000"},
                                     {"TARNWICK_TEXT_COMMAND", ""}};  // empty: not set
    const SettingsResult both = LoadDeviceSettings(path, environment);
    ASSERT_TRUE(both.settings) << both.error;
    EXPECT_EQ(both.settings->manufacturer, "maker.net");
    EXPECT_EQ(both.settings->unlockText, kOtherKey);
    EXPECT_EQ(both.settings->textCommand, "ABCDE-1234");
    EXPECT_EQ(both.settings->readTimeout, 60000ms);
}

TEST(DeviceSettings, EnvironmentOverridesDefaults) {
    const SettingsResult result =
        LoadDeviceSettings(std::nullopt, {{"TARNWICK_UNLOCK_TEXT", kOtherKey},
                                          {"TARNWICK_TEXT_COMMAND", "0123456789"},
                                          {"TARNWICK_READ_TIMEOUT_MS", "1"}});
    ASSERT_TRUE(result.settings) << result.error;
    EXPECT_EQ(result.settings->unlockText, kOtherKey);
    EXPECT_EQ(result.settings->textCommand, "0123456789");
    EXPECT_EQ(result.settings->readTimeout, 1ms);
}

TEST(DeviceSettings, ProcessEnvironmentReadsTheFourVariables) {
    ASSERT_TRUE(test::SetEnv("TARNWICK_TEXT_COMMAND", "ZYXWVUTSRQ"));
    const Environment environment = ProcessEnvironment();
    test::UnsetEnv("TARNWICK_TEXT_COMMAND");
    ASSERT_EQ(environment.count("TARNWICK_TEXT_COMMAND"), 1u);
    EXPECT_EQ(environment.at("TARNWICK_TEXT_COMMAND"), "ZYXWVUTSRQ");
    for (const auto& [name, value] : environment) {
        EXPECT_EQ(name.rfind("TARNWICK_", 0), 0u) << name;
    }
}

struct BadEnvCase {
    const char* variable;
    std::string value;
};

TEST(DeviceSettings, BadEnvironmentValuesAreNamedButNotRepeated) {
    const BadEnvCase cases[] = {
        {"TARNWICK_UNLOCK_TEXT", "VLM-BOOT-UNLOCK-01234567"},    // 24 characters
        {"TARNWICK_UNLOCK_TEXT", "VLM-BOOT-UNLOCK-0123456789"},  // 26
        {"TARNWICK_UNLOCK_TEXT", "VLM-BOOT-UNLOCK-01234567\t"},  // not printable
        {"TARNWICK_TEXT_COMMAND", "VELMORA-V"},
        {"TARNWICK_TEXT_COMMAND", "VELMORA-V4\xC3\xA9"},
        {"TARNWICK_MANUFACTURER", std::string(255, 'm')},
        {"TARNWICK_READ_TIMEOUT_MS", "0"},
        {"TARNWICK_READ_TIMEOUT_MS", "60001"},
        {"TARNWICK_READ_TIMEOUT_MS", "12ms"},
        {"TARNWICK_READ_TIMEOUT_MS", "-5"},
    };
    for (const BadEnvCase& c : cases) {
        const SettingsResult result = LoadDeviceSettings(std::nullopt, {{c.variable, c.value}});
        EXPECT_FALSE(result.settings) << c.variable << "=" << c.value;
        EXPECT_NE(result.error.find(c.variable), std::string::npos) << result.error;
        if (c.value.size() >= 8) {  // short values ("0") may occur in the rule's own words
            EXPECT_EQ(result.error.find(c.value), std::string::npos) << result.error;
        }
        EXPECT_EQ(result.error.find(kDefaultKey), std::string::npos) << result.error;
    }
    // 254 bytes is still a manufacturer.
    EXPECT_TRUE(LoadDeviceSettings(std::nullopt, {{"TARNWICK_MANUFACTURER", std::string(254, 'm')}})
                    .settings);
}

TEST_F(SettingsFile, BadFilesGiveAnErrorNamingTheKey) {
    struct Case {
        std::string content;
        std::string mustName;
    };
    const Case cases[] = {
        {R"({"unlock_text": "short"})", "unlock_text"},
        {R"({"unlock_text": 25})", "unlock_text"},
        {R"({"text_command": "VELMORA-V44"})", "text_command"},
        {R"({"manufacturer": ")" + std::string(300, 'x') + R"("})", "manufacturer"},
        {R"({"read_timeout_ms": 0})", "read_timeout_ms"},
        {R"({"read_timeout_ms": 2.5})", "read_timeout_ms"},
        {R"({"read_timeout_ms": "1000"})", "read_timeout_ms"},
        {R"({"read_timeout": 1000})", "read_timeout"},
        {R"(["manufacturer"])", "object"},
        {R"({"manufacturer": )", "JSON"},
    };
    for (const Case& c : cases) {
        const SettingsResult result = LoadDeviceSettings(Write(c.content), {});
        EXPECT_FALSE(result.settings) << c.content;
        EXPECT_NE(result.error.find(c.mustName), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("device.json"), std::string::npos) << result.error;
    }
}

TEST_F(SettingsFile, OversizedFileIsRefused) {
    const std::string path = Write(R"({"manufacturer": "x")" + std::string(70000, ' ') + "}");
    const SettingsResult result = LoadDeviceSettings(path, {});
    EXPECT_FALSE(result.settings);
    EXPECT_NE(result.error.find("larger than"), std::string::npos) << result.error;
}

TEST_F(SettingsFile, MissingFileIsAnError) {
    const SettingsResult result = LoadDeviceSettings((dir_ / "absent.json").string(), {});
    EXPECT_FALSE(result.settings);
    EXPECT_NE(result.error.find("absent.json"), std::string::npos);
}

TEST_F(SettingsFile, TheUnlockTextNeverAppearsInAnError) {
    const std::string contents[] = {
        // A valid key next to a bad value, an unknown key that is the key, broken JSON around it.
        R"({"unlock_text": ")" + std::string(kOtherKey) + R"(", "read_timeout_ms": -1})",
        R"({")" + std::string(kOtherKey) + R"(": 1, "unlock_text": ")" + kOtherKey + R"("})",
        R"({")" + std::string(kDefaultKey) + R"(": 1})",
        R"({"unlock_text": )" + std::string(kOtherKey) + "}",
        R"({"unlock_text": ")" + std::string(kOtherKey) + R"(")",
    };
    for (const std::string& content : contents) {
        const SettingsResult result =
            LoadDeviceSettings(Write(content), {{"TARNWICK_TEXT_COMMAND", "bad"}});
        ASSERT_FALSE(result.settings) << content;
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.error.find(kOtherKey), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find(kDefaultKey), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find("ABCDEFGHIJKLM"), std::string::npos) << result.error;
    }
}

}  // namespace
}  // namespace tarnwick
