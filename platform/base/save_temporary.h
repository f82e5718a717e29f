#pragma once
// The temporary file a save writes before renaming it over its target (pictures, the settings file).
#include <string>
#include <string_view>

// Saves write a temporary file beside the target and rename it over the target once it is complete.
// The temporary's name marks it as this program's, so that one left behind by a save that was killed can
// be told from the user's files and removed later.
//
// Creates `folder/.<prefix>varnhold-bmp-utility-save-XXXXXX.tmp` (the X's random; prefix empty or a name
// ending in '.', such as "registry.reg."), readable and writable by the user only, and returns its open
// descriptor (close-on-exec) and its path; -1 with errno set on failure. First removes the program's
// leftovers in that folder (RemoveStaleSaveTemporaries).
int CreateSaveTemporary(const std::string& folder, const std::string& prefix, std::string* path);
// The same without removing leftovers first, for a batch of saves that removes them once beforehand.
int CreateSaveTemporaryOnly(const std::string& folder, const std::string& prefix, std::string* path);

// TRUE for a name CreateSaveTemporary makes, and for the "temporary" names of earlier versions
// (".varnhold-save-" and six letters or digits).
bool IsSaveTemporaryName(std::string_view name);

// A save's temporary lives for seconds; one an hour old is a leftover.
constexpr long kStaleSaveTemporarySeconds = 60 * 60;

// Removes the files in `folder` whose names IsSaveTemporaryName accepts that are regular files (not
// links), owned by this user and last changed more than kStaleSaveTemporarySeconds ago. Nothing else is
// touched; failures are ignored (a leftover that stays does no harm).
void RemoveStaleSaveTemporaries(const std::string& folder);
