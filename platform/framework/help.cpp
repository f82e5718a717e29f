// Where help goes, and where the help window is placed.
#include "platform/framework/help.h"

#include <algorithm>

namespace {

// Without a window system no help can be shown.
class NoHelp : public HelpPresenter {
public:
    bool ShowTopic(const std::string&, DWORD) override { return false; }
};

NoHelp g_noHelp;
HelpPresenter* g_windowSystemHelp = &g_noHelp;
HelpPresenter* g_help = nullptr;  // null: the window system's

}  // namespace

POINT PlaceHelpWindowBeside(const RECT& owner, SIZE help, const RECT& screen) {
    constexpr LONG kGap = 8;
    LONG x = owner.right + kGap;
    if (x + help.cx > screen.right) {
        const LONG leftOfOwner = owner.left - kGap - help.cx;
        const bool moreRoomOnTheLeft = owner.left - screen.left > screen.right - owner.right;
        if (leftOfOwner >= screen.left)
            x = leftOfOwner;
        else
            x = moreRoomOnTheLeft ? screen.left : screen.right - help.cx;  // covers as little of it as can be
    }
    x = std::clamp(x, screen.left, std::max(screen.left, screen.right - help.cx));
    const LONG y = std::clamp(owner.top, screen.top, std::max(screen.top, screen.bottom - help.cy));
    return POINT{x, y};
}

void SetHelpPresenter(HelpPresenter* presenter) { g_help = presenter; }

void SetWindowSystemHelpPresenter(HelpPresenter* presenter) { g_windowSystemHelp = presenter ? presenter : &g_noHelp; }

HelpPresenter& CurrentHelpPresenter() { return g_help ? *g_help : *g_windowSystemHelp; }
