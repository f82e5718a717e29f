// AfxWinMain keeps the arguments the window system leaves once it has taken its own options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the probe through the shell and returns what it printed. The arguments go in as written, so
// the caller's own quotes group words. When the pipe cannot be opened the result is empty.
std::string RunProbe(const std::string& arguments) {
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + VARNHOLD_COMMAND_LINE_PROBE + "' " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST(AfxWinMainTest, TheWindowSystemsOwnOptionsAreGoneTheRestIsKept) {
    EXPECT_EQ(RunProbe("-platform offscreen -v 'my picture.bmp' other.bmp"),
              "argument -v\nargument my picture.bmp\nargument other.bmp\nfile my picture.bmp\n");
    EXPECT_EQ(RunProbe(""), "file \n");
    // After "--" a leading dash no longer marks an option, so -dash.bmp becomes the file.
    EXPECT_EQ(RunProbe("-- -dash.bmp"), "argument --\nargument -dash.bmp\nfile -dash.bmp\n");
}

}  // namespace
