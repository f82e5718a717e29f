// The application object: its names and help file, and the profile settings it keeps in the registry.
#include "platform/framework/cwinapp.h"

#include <climits>

#include "platform/framework/message_box.h"
#include "registry_test_support.h"

namespace {

using test::ReadString;
using test::WriteString;

constexpr const char* kSection = "Directories";

// Each test gets an app named TestApp with the registry key Orvane. The tests check its profile
// from several sides: through the profile calls, through the registry helpers, and through the
// text of the registry file at file().
class CWinAppProfileTest : public test::RegistryTest {
protected:
    CWinAppProfileTest() : app("TestApp") { app.SetRegistryKey("Orvane"); }

    CWinApp app;
};

TEST_F(CWinAppProfileTest, SetRegistryKeyNamesTheProfileAfterTheApplication) {
    EXPECT_STREQ(app.m_pszRegistryKey, "Orvane");
    EXPECT_STREQ(app.m_pszProfileName, "TestApp");
    // Compares the pointers, not the text. The profile name can be freed and replaced on its own,
    // as a later test does, which must not touch the application name.
    EXPECT_NE(app.m_pszProfileName, app.m_pszAppName);  // a copy of its own
}

// The key path the profile calls use is the one ProfileSectionKeyPath names, which the program's own
// profile checks build too.
TEST_F(CWinAppProfileTest, ProfileValuesLieUnderTheSectionKeyPath) {
    EXPECT_EQ(ProfileSectionKeyPath("Orvane", "RIZI3", "Directories"), "Software\\Orvane\\RIZI3\\Directories");
    EXPECT_EQ(ProfileSectionKeyPath("Orvane", "TestApp", kSection), "Software\\Orvane\\TestApp\\Directories");
    ASSERT_TRUE(app.WriteProfileString(kSection, "UserBMP", "C:\\Game\\UserBMP\\"));
    EXPECT_EQ(ReadString(ProfileSectionKeyPath("Orvane", "TestApp", kSection).c_str(), "UserBMP"), "C:\\Game\\UserBMP\\");
    // The other direction: the value is written through the registry and read through the profile,
    // so both sides must build the same path.
    ASSERT_EQ(WriteString(ProfileSectionKeyPath("Orvane", "TestApp", "Other").c_str(), "root", "D:\\"), ERROR_SUCCESS);
    EXPECT_EQ(app.GetProfileString("Other", "root"), "D:\\");
}

// The default stands in for a missing file, a missing value, another profile's value and a value
// that is not a string. An empty string that is present counts as found, so "PresentAndEmpty"
// gives "" and not "d". A null default reads as "".
TEST_F(CWinAppProfileTest, AnAbsentValueReadsAsTheDefault) {
    struct Case {
        const char* name;
        const char* fileText;  // null: no file
        const char* defaultText;
        CString expected;
    };
    const Case cases[] = {
        {"NoFile", nullptr, "fallback", "fallback"},
        {"NoFileNullDefault", nullptr, nullptr, ""},
        {"KeyWithoutTheValue", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n", "d", "d"},
        {"OtherProfile",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n\"UserBMP\"=\"x\"\n", nullptr, ""},
        {"NotAString",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n\"UserBMP\"=dword:00000001\n",
         "d", "d"},
        {"Present",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n\"UserBMP\"=\"C:\\\\U\\\\\"\n",
         "d", "C:\\U\\"},
        {"PresentAndEmpty",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n\"UserBMP\"=\"\"\n", "d", ""},
        {"AnyCase",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\software\\ORVANE\\testapp\\directories]\n\"userbmp\"=\"found\"\n", "d",
         "found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, since the cases with null fileText write none and must
        // find none.
        std::filesystem::remove(file());
        if (c.fileText) test::WriteFile(file(), c.fileText);
        EXPECT_EQ(app.GetProfileString(kSection, "UserBMP", c.defaultText), c.expected);
    }
}

TEST_F(CWinAppProfileTest, WriteCreatesTheKeysAndReadsBack) {
    ASSERT_EQ(app.WriteProfileString(kSection, "UserBMP", "C:\\Games\\Varnhold\\UserBMP\\"), TRUE);
    EXPECT_EQ(app.GetProfileString(kSection, "UserBMP"), "C:\\Games\\Varnhold\\UserBMP\\");
    EXPECT_EQ(ReadString("Software\\Orvane\\TestApp\\Directories", "UserBMP"), "C:\\Games\\Varnhold\\UserBMP\\");
    // Compares the whole file, which fixes the signature, the blank line, the single value and the
    // final newline. Each backslash of the path is doubled in the file.
    EXPECT_EQ(test::ReadFile(file()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n"
              "\"UserBMP\"=\"C:\\\\Games\\\\Varnhold\\\\UserBMP\\\\\"\n");

    // A second write to the same name replaces the value.
    ASSERT_EQ(app.WriteProfileString(kSection, "UserBMP", "second"), TRUE);
    EXPECT_EQ(app.GetProfileString(kSection, "UserBMP"), "second");
}

TEST_F(CWinAppProfileTest, TheProfileNameTheProgramStoresIsTheOneUsed) {
    test::WriteFile(file(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
                            "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n");
    // The program may swap the name after SetRegistryKey. The old string is released with
    // AfxFreeString and the new one made with AfxAllocString, so that the field still holds a heap
    // string of the same kind.
    AfxFreeString(app.m_pszProfileName);
    app.m_pszProfileName = AfxAllocString("RIZI3");
    // Found only if the calls look at m_pszProfileName when they run; a path fixed in
    // SetRegistryKey would still lead to TestApp and give "".
    EXPECT_EQ(app.GetProfileString(kSection, "root", ""), "C:\\Games\\Varnhold\\");
    ASSERT_EQ(app.WriteProfileString(kSection, "UserBMP", "C:\\Games\\Varnhold\\UserBMP\\"), TRUE);
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "UserBMP"), "C:\\Games\\Varnhold\\UserBMP\\");
    // Writing UserBMP must keep the root value that was already in the file.
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "root"), "C:\\Games\\Varnhold\\");
    // Nothing may have been created under the name the app started with.
    test::OpenedKey ownName("Software\\Orvane\\TestApp");
    EXPECT_EQ(ownName.status, ERROR_FILE_NOT_FOUND);
}

TEST_F(CWinAppProfileTest, ANullValueDeletesTheEntry) {
    ASSERT_EQ(app.WriteProfileString(kSection, "UserBMP", "x"), TRUE);
    ASSERT_EQ(app.WriteProfileString(kSection, "root", "y"), TRUE);
    // Only the named entry goes; root in the same section must survive.
    EXPECT_EQ(app.WriteProfileString(kSection, "UserBMP", nullptr), TRUE);
    EXPECT_EQ(app.GetProfileString(kSection, "UserBMP", "gone"), "gone");
    EXPECT_EQ(app.GetProfileString(kSection, "root"), "y");
    // Deleting what is not there creates nothing.
    EXPECT_EQ(app.WriteProfileString("Elsewhere", "UserBMP", nullptr), TRUE);
    test::OpenedKey elsewhere("Software\\Orvane\\TestApp\\Elsewhere");
    EXPECT_EQ(elsewhere.status, ERROR_FILE_NOT_FOUND);
}

TEST_F(CWinAppProfileTest, AFailedWriteReportsFalse) {
    // A folder at that path makes reading and writing fail alike. Deleting reports FALSE here too,
    // although deleting an absent value otherwise succeeds, and a read falls back to its default.
    std::filesystem::create_directory(file());  // the registry file's place is taken
    EXPECT_EQ(app.WriteProfileString(kSection, "UserBMP", "x"), FALSE);
    EXPECT_EQ(app.WriteProfileString(kSection, "UserBMP", nullptr), FALSE);
    EXPECT_EQ(app.GetProfileString(kSection, "UserBMP", "d"), "d");
}

// Without SetRegistryKey the key stays null: writes report FALSE, reads give the default, and no
// registry file appears.
TEST_F(CWinAppProfileTest, WithoutARegistryKeyThereIsNoProfile) {
    CWinApp bare("Bare");
    EXPECT_EQ(bare.m_pszRegistryKey, nullptr);
    EXPECT_EQ(bare.WriteProfileString(kSection, "UserBMP", "x"), FALSE);
    EXPECT_EQ(bare.GetProfileString(kSection, "UserBMP", "d"), "d");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(CWinAppTest, TheApplicationIsTheLastOneConstructed) {
    // Holds only while no other CWinApp is alive, so a global application object in this test
    // program would break it.
    EXPECT_EQ(AfxGetApp(), nullptr);
    {
        CWinApp first("First");
        EXPECT_EQ(AfxGetApp(), &first);
        EXPECT_EQ(AfxGetAppName(), "First");
        {
            CWinApp second("Second");
            EXPECT_EQ(AfxGetApp(), &second);
            EXPECT_EQ(AfxGetAppName(), "Second");
        }
        // Destroying the current application clears the pointer. It does not go back to first,
        // though first is still alive here.
        EXPECT_EQ(AfxGetApp(), nullptr);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

std::string ThisExecutable() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // returns -1 and gives an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(CWinAppTest, WithoutANameTheApplicationIsNamedAfterItsExecutable) {
    const std::string exe = ThisExecutable();
    ASSERT_FALSE(exe.empty());
    CWinApp app;
    // This is the file name of the test program itself, so renaming the executable means changing
    // the name here.
    EXPECT_STREQ(app.m_pszAppName, "test_registry");
    EXPECT_EQ(AfxGetAppName(), "test_registry");
    // Appending is enough because the executable has no extension; one would be replaced, as the
    // path table below shows.
    EXPECT_EQ(std::string(app.m_pszHelpFilePath), exe + ".HLP");
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The profile name stays null until SetRegistryKey, which then takes it from the application
    // name.
    EXPECT_EQ(app.m_pszProfileName, nullptr);
    EXPECT_EQ(app.InitInstance(), TRUE);
    app.SetRegistryKey("Orvane");
    EXPECT_STREQ(app.m_pszProfileName, "test_registry");
}

// The constructor's name replaces only the application name; the help path still follows the
// executable.
TEST(CWinAppTest, AGivenNameKeepsTheHelpFileOfTheExecutable) {
    CWinApp app("Named");
    EXPECT_STREQ(app.m_pszAppName, "Named");
    EXPECT_EQ(std::string(app.m_pszHelpFilePath), ThisExecutable() + ".HLP");
}

// Only the last dot of the last path component starts an extension: "tool.tar.gz" becomes
// "tool.tar", and the dot in "varnhold-2.0" is left alone. A dot that begins the file name is part
// of the name, so ".hidden" stays whole.
TEST(CWinAppTest, NamesAndHelpFilesFollowFromTheExecutablePath) {
    struct Case {
        const char* path;
        const char* appName;
        const char* helpFile;
    };
    const Case cases[] = {
        {"/usr/bin/varnhold-bmp-utility", "varnhold-bmp-utility", "/usr/bin/varnhold-bmp-utility.HLP"},
        {"/opt/varnhold/BMPUtil.exe", "BMPUtil", "/opt/varnhold/BMPUtil.HLP"},
        {"/opt/varnhold-2.0/bin/utility", "utility", "/opt/varnhold-2.0/bin/utility.HLP"},
        {"/opt/v.d/utility.bin", "utility", "/opt/v.d/utility.HLP"},
        {"/home/me/tool.tar.gz", "tool.tar", "/home/me/tool.tar.HLP"},
        {"/home/me/trailing.", "trailing", "/home/me/trailing.HLP"},
        {"/home/me/.hidden", ".hidden", "/home/me/.hidden.HLP"},
        {"relative.exe", "relative", "relative.HLP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppNameFromModulePath(c.path), c.appName);
        EXPECT_EQ(HelpFilePathFromModulePath(c.path), c.helpFile);
    }
    // A package keeps it under share/, named after the program.
    EXPECT_EQ(SharedHelpFilePathFromModulePath("/usr/bin/varnhold-bmp-utility"),
              "/usr/bin/../share/varnhold-bmp-utility/varnhold-bmp-utility.HLP");
    // A path without a slash counts as lying in ".", which gives the leading "./..".
    EXPECT_EQ(SharedHelpFilePathFromModulePath("utility"), "./../share/utility/utility.HLP");
}

TEST(CWinAppTest, HeapStringsAreCopies) {
    const char original[] = "RIZI3";
    LPSTR copy = AfxAllocString(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy, "RIZI3");
    AfxFreeString(copy);
    // Null passes through both calls, so a name that was never set needs no check of its own.
    EXPECT_EQ(AfxAllocString(nullptr), nullptr);
    AfxFreeString(nullptr);
}

TEST(CWinAppTest, IsACObject) {
    CWinApp app("Kind");
    // IsKindOf accepts the class itself and its bases, while GetRuntimeClass names the object's
    // own class.
    EXPECT_TRUE(app.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(app.IsKindOf(RUNTIME_CLASS(CWinApp)));
    EXPECT_STREQ(app.GetRuntimeClass()->m_lpszClassName, "CWinApp");
}

}  // namespace
