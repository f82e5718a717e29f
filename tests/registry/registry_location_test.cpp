// Where the registry file is: $VARNHOLD_REGISTRY, else the user's configuration folder.
#include "registry_test_support.h"

namespace {

namespace fs = std::filesystem;

// One environment and the path it should give; a null pointer and an empty string are separate
// cases that must lead to the same fallback.
struct LocationCase {
    const char* name;
    const char* registry;  // null: unset
    const char* configHome;
    const char* home;
    std::string path;
};

TEST(RegistryLocationTest, FollowsTheEnvironment) {
    // An explicit file is taken as it stands, even when relative. A configuration home has to be
    // absolute, so "cfg" is passed over and the path comes from HOME with .config added.
    const LocationCase cases[] = {
        {"ExplicitFile", "/srv/settings/varnhold.reg", "/cfg", "/home/u", "/srv/settings/varnhold.reg"},
        {"ExplicitRelativeFile", "local.reg", "/cfg", "/home/u", "local.reg"},
        {"EmptyExplicitFileIsUnset", "", "/cfg", "/home/u", "/cfg/varnhold-bmp-utility/registry.reg"},
        {"ConfigHome", nullptr, "/cfg", "/home/u", "/cfg/varnhold-bmp-utility/registry.reg"},
        {"Home", nullptr, nullptr, "/home/u", "/home/u/.config/varnhold-bmp-utility/registry.reg"},
        {"EmptyConfigHome", nullptr, "", "/home/u", "/home/u/.config/varnhold-bmp-utility/registry.reg"},
        {"RelativeConfigHomeIsIgnored", nullptr, "cfg", "/home/u", "/home/u/.config/varnhold-bmp-utility/registry.reg"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set or unset in every case, so the environment of whoever runs
        // the tests cannot change the outcome.
        test::ScopedEnv registry("VARNHOLD_REGISTRY", c.registry);
        test::ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(RegistryFilePath(), c.path);
    }
}

TEST(RegistryLocationTest, KeysAreWrittenToTheConfigurationFolder) {
    const test::TempFolder folder;
    test::ScopedEnv registry("VARNHOLD_REGISTRY", nullptr);
    test::ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv home("HOME", folder.path().c_str());
    ASSERT_EQ(test::WriteString("Software\\Orvane\\RIZI3\\Directories", "root", "C:\\G\\"), ERROR_SUCCESS);

    const fs::path expected = folder.path() / ".config" / "varnhold-bmp-utility" / "registry.reg";
    // Nothing in the test makes .config or the folder below it, so the write has to create both.
    ASSERT_TRUE(fs::is_regular_file(expected));
    EXPECT_NE(test::ReadFile(expected).find("\"root\"=\"C:\\\\G\\\\\""), std::string::npos);

    // Pointing the registry elsewhere hides that file.
    test::ScopedEnv explicitFile("VARNHOLD_REGISTRY", (folder.path() / "other.reg").c_str());
    // The location is worked out anew after the variable changes, within the same process;
    // other.reg was never written, so the value is absent.
    EXPECT_EQ(test::ReadString("Software\\Orvane\\RIZI3\\Directories", "root"), std::nullopt);
}

}  // namespace
