#include <gtest/gtest.h>

#include "tests/wine/wine_test_support.h"
#include "wine/game_settings.h"

namespace varnhold::wine {
namespace {

using test::kGameKey;
using test::kHeader;

std::optional<GameSettings> SettingsOf(std::string_view body, const PrefixVariables& variables = {}) {
  const RegistryParseResult parsed = ParseUserReg(std::string(kHeader) + std::string(body));
  EXPECT_TRUE(parsed.file) << parsed.error;
  return parsed.file ? FindGameSettings(*parsed.file, variables) : std::nullopt;
}

TEST(WineGameSettings, TheProfileIsRizi3ElseDeda2) {
  // R1
  std::optional<GameSettings> settings =
      SettingsOf(std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n"
                                         "\"UserBMP\"=\"C:\\\\Games\\\\Varnhold\\\\UserBMP\\\\\"\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->profile, "RIZI3");
  EXPECT_EQ(settings->root, "C:\\Games\\Varnhold\\");
  EXPECT_EQ(settings->userBmp, "C:\\Games\\Varnhold\\UserBMP\\");

  // R11: RIZI3 wins wherever it is in the file.
  settings = SettingsOf("[Software\\\\Orvane\\\\DEDA2\\\\Directories]\n\"root\"=\"C:\\\\D2\\\\\"\n\n" +
                        std::string(kGameKey) + "\"root\"=\"C:\\\\R3\\\\\"\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->profile, "RIZI3");
  EXPECT_EQ(settings->root, "C:\\R3\\");
  EXPECT_FALSE(settings->userBmp);

  // R12: a RIZI3 Directories key that is only the parent of another holds no values, so DEDA2 counts.
  settings = SettingsOf("[Software\\\\Orvane\\\\RIZI3\\\\Directories\\\\Old]\n\"x\"=\"1\"\n\n"
                        "[Software\\\\Orvane\\\\DEDA2\\\\Directories]\n\"root\"=\"C:\\\\D2\\\\\"\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->profile, "DEDA2");
  EXPECT_EQ(settings->root, "C:\\D2\\");

  // R9 and a key of another program: no profile at all.
  EXPECT_FALSE(SettingsOf("[Software\\Orvane\\RIZI3\\Directories]\n\"root\"=\"C:\\\\\"\n"));
  EXPECT_FALSE(SettingsOf("[Software\\\\Orvane\\\\Other\\\\Directories]\n\"root\"=\"C:\\\\\"\n"));
}

TEST(WineGameSettings, OnlyTextValuesCount) {
  // R13: a DWORD UserBMP is not a folder; R8: a malformed root is absent, though the key holds values.
  std::optional<GameSettings> settings =
      SettingsOf(std::string(kGameKey) + "\"root\"=\"C:\\Games\\\"\n\"UserBMP\"=dword:00000001\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->profile, "RIZI3");
  EXPECT_FALSE(settings->root);
  EXPECT_FALSE(settings->userBmp);
}

TEST(WineGameSettings, ExpandableValuesUseThePrefixsVariables) {
  const std::string user = std::string(kHeader) + "[Environment] 1\n\"GAMES\"=\"D:\\\\Spiele\"\n\n" +
                           std::string(kGameKey) +
                           "\"root\"=str(2):\"%userprofile%\\\\V\\\\\"\n\"UserBMP\"=str(2):\"%Games%\\\\%NOPE%\\\\100%\"\n";
  const std::string system = std::string(kHeader) +
                             "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\S-1-5-21-0-0-0-1000]\n"
                             "\"ProfileImagePath\"=\"C:\\\\users\\\\steamuser\"\n\n"
                             "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment]\n"
                             "\"GAMES\"=\"C:\\\\system games\"\n\"TEMP\"=str(2):\"%USERPROFILE%\\\\Temp\"\n";
  const RegistryParseResult userFile = ParseUserReg(user);
  const RegistryParseResult systemFile = ParseUserReg(system);
  ASSERT_TRUE(userFile.file && systemFile.file);
  const PrefixVariables variables = VariablesOfPrefix(*userFile.file, &*systemFile.file);
  EXPECT_EQ(ExpandPrefixVariables("%TEMP%", variables), "C:\\users\\steamuser\\Temp");
  const std::optional<GameSettings> settings = FindGameSettings(*userFile.file, variables);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->root, "C:\\users\\steamuser\\V\\");
  // The user's variable wins over the system's; an unknown one and a lone '%' stay as written.
  EXPECT_EQ(settings->userBmp, "D:\\Spiele\\%NOPE%\\100%");
  // Without system.reg, %USERPROFILE% is not known and stays (R13).
  const std::optional<GameSettings> alone = FindGameSettings(*userFile.file, VariablesOfPrefix(*userFile.file, nullptr));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->root, "%userprofile%\\V\\");
}

TEST(WineGameSettings, APrefixIsReadFromItsFiles) {
  test::TemporaryFolder folder;
  const auto prefix = folder.path() / "pfx";
  test::MakePrefix(prefix, std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\\"\n");
  PrefixGameSettings read = ReadGameSettingsOfPrefix(prefix);
  ASSERT_TRUE(read.settings) << read.error;
  EXPECT_EQ(read.settings->root, "C:\\Games\\");

  test::WriteFile(prefix / "user.reg", "REGEDIT4\n");
  read = ReadGameSettingsOfPrefix(prefix);
  EXPECT_FALSE(read.settings);
  EXPECT_FALSE(read.error.empty());
}

}  // namespace
}  // namespace varnhold::wine
