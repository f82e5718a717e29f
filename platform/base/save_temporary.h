#pragma once
// The temporary file a save writes before renaming it over its target (pictures, the settings file).
#include <string>
#include <string_view>
#include <system_error>

#include "os/file.h"

// Saves write a temporary file beside the target and rename it over the target once it is complete.
// The temporary's name marks it as this program's, so that one left behind by a save that was killed can
// be told from the user's files and removed later.
//
// Creates `folder/.<prefix>varnhold-bmp-utility-save-XXXXXX.tmp` (the X's random; prefix empty or a name
// ending in '.', such as "registry.reg."), readable and writable by the user only, and returns it open
// for writing with its path; a file not open, with the reason, on failure. First removes the program's
// leftovers in that folder (RemoveStaleSaveTemporaries).
os::File CreateSaveTemporary(const std::string& folder, const std::string& prefix, std::string* path,
                             std::error_code& error);
// The same without removing leftovers first, for a batch of saves that removes them once beforehand.
os::File CreateSaveTemporaryOnly(const std::string& folder, const std::string& prefix, std::string* path,
                                 std::error_code& error);

// TRUE for a name CreateSaveTemporary makes, and for the "temporary" names of earlier versions
// (".varnhold-save-" and six letters or digits).
bool IsSaveTemporaryName(std::string_view name);

// A save's temporary lives for seconds; one an hour old is a leftover.
constexpr long kStaleSaveTemporarySeconds = 60 * 60;

// Removes the files in `folder` whose names IsSaveTemporaryName accepts that are regular files (not
// links), owned by this user and last changed more than kStaleSaveTemporarySeconds ago; and, whatever
// their age, the temporaries that the list of a batch that has ended names, with the list (see
// SaveTemporaryList). Nothing else is touched; failures are ignored (a leftover that stays does no harm).
void RemoveStaleSaveTemporaries(const std::string& folder);

// The finished temporaries of a running batch not yet renamed, listed in a file of the folder, so that
// the ones a killed batch leaves are known as soon as it has ended rather than after an hour. The list
// is a save temporary itself (.batch.varnhold-bmp-utility-save-XXXXXX.tmp), locked with flock while
// its batch runs; its first line is the system's boot id, then one line a temporary: its name, inode,
// size and time of change.
// RemoveStaleSaveTemporaries takes a list that nobody holds and that this boot of the system made as
// one whose batch has ended; a list made elsewhere (another machine, on a shared folder, whose locks
// this one may not see) or before a restart, or one it cannot lock, is left to the hour's rule, and so
// are the temporaries the list does not name (one a worker was writing when it was killed).
class SaveTemporaryList {
public:
    // Made in `folder` before the batch's first temporary is noted; a list that cannot be made (a
    // folder that takes no locks) notes nothing.
    explicit SaveTemporaryList(const std::string& folder);
    ~SaveTemporaryList();  // the list removed: its batch has renamed or removed what it noted
    SaveTemporaryList(const SaveTemporaryList&) = delete;
    SaveTemporaryList& operator=(const SaveTemporaryList&) = delete;

    // Notes a finished temporary; one outside the folder, or of another name, is not noted.
    void Note(const std::string& temporary);

private:
    os::Folder m_folder;
    os::FileIdentity m_folderIdentity;
    os::File m_list;  // open and locked
    std::string m_name;
};
