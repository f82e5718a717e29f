/*
 * Reads, stores and removes string values in the sections of one registry profile. ProgramSettings
 * has the profile's name chosen once and the object keeps it, so a game profile that appears later
 * is not taken up by an existing object. Each value call checks that a profile is set, does its
 * registry access, and only then lets SayProblemOnce pass on a problem.
 */
#include "app/settings_profile.h"

#include <optional>
#include <utility>

#include "platform/registry/profile_values.h"

bool ProfileKeyExists(std::string_view name) {
    const std::string path = ProfileSectionKeyPath(kRegistryRoot, name, kDirectoriesSection);
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

std::string ChooseSettingsProfile(std::string_view ownName) {
    // Order decides: with both keys present, "RIZI3" is returned and "DEDA2" is not looked up.
    for (const char* gameProfile : {"RIZI3", "DEDA2"})
        if (ProfileKeyExists(gameProfile)) return gameProfile;
    return std::string(ownName);
}

SettingsProfile::SettingsProfile(std::string root, std::string profile, ProblemReporter reportProblem)
    : m_root(std::move(root)), m_profile(std::move(profile)), m_reportProblem(std::move(reportProblem)) {}

std::string SettingsProfile::SectionKey(std::string_view section) const {
    return ProfileSectionKeyPath(m_root, m_profile, section);
}

void SettingsProfile::SayProblemOnce() const {
    // Without a reporter the problem is left for one that says it.
    if (!m_reportProblem) return;
    if (const std::optional<RegistryFileProblem> problem = RegistryFileProblemToSayOnce()) m_reportProblem(problem->Message());
}

std::string SettingsProfile::GetString(std::string_view section, std::string_view entry, std::string_view defaultText) const {
    if (!Exists()) return std::string(defaultText);
    const std::optional<std::string> text = ReadProfileValue(SectionKey(section), std::string(entry));
    SayProblemOnce();
    // Tests for presence, not content: a stored empty text comes back empty, not as the default.
    return text ? *text : std::string(defaultText);
}

bool SettingsProfile::SetString(std::string_view section, std::string_view entry, std::string_view text) const {
    if (!Exists()) return false;
    const bool held = StoreProfileValue(SectionKey(section), std::string(entry), text);
    // Runs before the return whether or not the store succeeded, so the outcome is kept in `held`
    // meanwhile.
    SayProblemOnce();
    return held;
}

bool SettingsProfile::RemoveString(std::string_view section, std::string_view entry) const {
    if (!Exists()) return false;
    const bool held = DeleteProfileValue(SectionKey(section), std::string(entry));
    SayProblemOnce();
    return held;
}

SettingsProfile ProgramSettings(std::string_view ownName, SettingsProfile::ProblemReporter reportProblem) {
    return SettingsProfile(kRegistryRoot, ChooseSettingsProfile(ownName), std::move(reportProblem));
}
