#pragma once
// The program's settings: string values in the sections of one profile under the registry root
// HKEY_CURRENT_USER\Software\Orvane. The profile is "RIZI3" when its Directories key exists, else
// "DEDA2" when that one does, else the program's own name.
#include <functional>
#include <string>
#include <string_view>

// The registry root of every profile: HKEY_CURRENT_USER\Software\Orvane.
constexpr const char* kRegistryRoot = "Orvane";
// The section of a profile that names the game's folders.
constexpr const char* kDirectoriesSection = "Directories";

// True when the Directories section of profile <name> under the registry root can be opened for reading.
bool ProfileKeyExists(std::string_view name);

// The profile a program of this name reads and writes.
std::string ChooseSettingsProfile(std::string_view ownName);

class SettingsProfile {
public:
    // Says a settings file that cannot be read as it is, in the program's own way: called once in the
    // process, by the first value that meets the problem (whichever profile object reads it).
    using ProblemReporter = std::function<void(const std::string& message)>;

    // No profile: every value reads as its default and none can be stored.
    SettingsProfile() = default;
    // The profile `profile` below HKEY_CURRENT_USER\Software\<root>; an empty root or profile is none.
    SettingsProfile(std::string root, std::string profile, ProblemReporter reportProblem);

    const std::string& Root() const { return m_root; }
    const std::string& Profile() const { return m_profile; }

    // The string stored as `entry` in `section`; `defaultText` when it is absent, is not a string, or the
    // profile cannot be read.
    std::string GetString(std::string_view section, std::string_view entry, std::string_view defaultText = {}) const;
    // Stores the text, creating the section as needed. True when the profile holds it.
    bool SetString(std::string_view section, std::string_view entry, std::string_view text) const;
    // Removes the entry. True when the profile no longer holds it.
    bool RemoveString(std::string_view section, std::string_view entry) const;

private:
    bool Exists() const { return !m_root.empty() && !m_profile.empty(); }
    std::string SectionKey(std::string_view section) const;
    void SayProblemOnce() const;

    std::string m_root;
    std::string m_profile;
    ProblemReporter m_reportProblem;
};

// The profile a program of this name reads and writes, chosen now.
SettingsProfile ProgramSettings(std::string_view ownName, SettingsProfile::ProblemReporter reportProblem);
