// A program of the framework's kind that prints, one a line, the arguments its application object was
// given and the file ParseCommandLine found: the window-system test runs it to see what AfxWinMain keeps.
#include <cstdio>

#include "platform/framework/cwinapp.h"
#include "platform/qt/window_system.h"

namespace {

class CProbeApp : public CWinApp {
public:
    CProbeApp() : CWinApp("Command Line Probe") {}
    BOOL InitInstance() override {
        for (const std::string& argument : CommandLineArguments()) std::printf("argument %s\n", argument.c_str());
        CCommandLineInfo info;
        ParseCommandLine(info);
        std::printf("file %s\n", static_cast<LPCSTR>(info.m_strFileName));
        return FALSE;
    }
};

CProbeApp g_probe;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
