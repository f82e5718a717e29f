#pragma once
// The string values of a settings profile, kept under HKEY_CURRENT_USER\Software\<root>\<profile>\<section>.
// The framework's application object and the programs' plain settings both go through these, so the
// window and the converter read and write the same values the same way.
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

// Software\<root>\<profile>\<section>.
std::string ProfileSectionKeyPath(std::string_view root, std::string_view profile, std::string_view section);

// The string stored as `entry` in the section's key; nullopt when it is absent, is not a string, or the
// key cannot be read.
std::optional<std::string> ReadProfileValue(const std::string& sectionKey, const std::string& entry);

// Stores the text, creating the section's key as needed. True when the profile holds it.
bool StoreProfileValue(const std::string& sectionKey, const std::string& entry, std::string_view text);

// Removes the entry; deleting creates no key, and an entry that is not there is deleted already. True
// when the profile no longer holds it.
bool DeleteProfileValue(const std::string& sectionKey, const std::string& entry);

// What is wrong with the settings file (LastRegistryFileProblem), the first time a profile value meets a
// problem in this process; nullopt every other time, so that it is said once whoever meets it first.
std::optional<RegistryFileProblem> RegistryFileProblemToSayOnce();
