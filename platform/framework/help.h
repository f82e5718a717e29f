#pragma once
// Help: CWinApp::WinHelp (platform/framework/cwinapp.h) opens the program's help file at a topic.
//
// The help file is a UTF-8 HTML file in which each topic starts at an anchor named by its context
// number (<a name="101"></a>). Where it is shown is a seam: by default a small read-only help window
// of the window system (about 480 x 400, titled "<application name> Help", scrolled to the topic's
// anchor; one window, reused); tests install a HelpPresenter.
#include <cstddef>
#include <string>

#include "platform/base/basic_types.h"

// The largest help file that is read.
constexpr std::size_t kMaxHelpFileBytes = std::size_t{16} << 20;

class HelpPresenter {
public:
    virtual ~HelpPresenter() = default;
    // Shows the file at the topic with this context number (0: the start). false when the file cannot
    // be opened or read; the caller then tells the user.
    virtual bool ShowTopic(const std::string& helpFilePath, DWORD contextId) = 0;
    // Closes the help window, if one is open (HELP_QUIT).
    virtual void Close() {}
};

// Where the help window goes (screen coordinates, outer rectangles): to the right of the window it
// belongs to when it fits on the screen's free area there, else to its left, else against the edge of
// the free area on the side with more room; the top level with the owner's; never off the free area
// where it fits on it.
POINT PlaceHelpWindowBeside(const RECT& owner, SIZE help, const RECT& screen);

// Installs where help goes; null puts back the window system's help window (or, without a window
// system, a presenter that always fails).
void SetHelpPresenter(HelpPresenter* presenter);
// The window system's help window, which SetHelpPresenter(nullptr) puts back; the window system installs
// it at start-up. Null, or none installed: a presenter that always fails.
void SetWindowSystemHelpPresenter(HelpPresenter* presenter);
// Where help goes now: the installed presenter, else the window system's.
HelpPresenter& CurrentHelpPresenter();
