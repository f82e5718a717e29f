// The window's Open of a large picture, from the click on Open until the picture is painted, on the window
// system's offscreen platform, and the memory the process holds afterwards.
//
//   bench_window [--repeat N] FILE
//
// Each repetition opens FILE again through the Open button (the file dialog answered through its seam),
// runs the events the click caused and the paint that follows, and prints the time it took. At the end:
// the median, the resident memory now and the peak (VmRSS, VmHWM). For the memory after a single Open,
// run it with --repeat 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/bitmap_utility_app.h"
#include "app/bitmap_utility_dlg.h"
#include "app/resource_ids.h"
#include "platform/framework/cfiledialog.h"
#include "platform/qt/test_driver/ui_test_driver.h"
#include "platform/qt/window_system.h"

CBitmapUtilityApp theApp;

namespace {

// Every Open dialog answered with the same file.
struct AnswerWithFile : FileDialogPresenter {
    std::string path;
    std::optional<std::string> Show(const FileDialogRequest&) override { return path; }
};

// A value of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it is not there.
long StatusKilobytes(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int repeat = 5;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            file = argv[i];
    }
    if (file.empty() || !std::filesystem::is_regular_file(file)) {
        std::fprintf(stderr, "Usage: %s [--repeat N] FILE\n", argv[0]);
        return 2;
    }
    file = std::filesystem::absolute(file).string();

    // Settings of its own, so that the user's are neither read nor changed.
    char settingsFolder[] = "/tmp/bench_window.XXXXXX";
    if (::mkdtemp(settingsFolder) == nullptr) return 1;
    const std::string registry = std::string(settingsFolder) + "/registry.reg";
    ::setenv("VARNHOLD_REGISTRY", registry.c_str(), 1);

    if (!InitWindowSystem(argc, argv)) return 1;
    int status = 0;
    {
        auto dialog = std::make_unique<CBitmapUtilityDlg>();
        if (!dialog->Create(IDD_BITMAPUTILITY_DIALOG)) return 1;
        dialog->ShowWindow(SW_SHOW);
        ui_test::ProcessEvents();
        ui_test::PaintedSurface(dialog.get());

        AnswerWithFile answer;
        answer.path = file;
        SetFileDialogPresenter(&answer);
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) {
            const int paintsBefore = ui_test::PaintCount(dialog.get());
            const auto start = std::chrono::steady_clock::now();
            ui_test::Click(dialog->GetDlgItem(IDC_OPEN));
            ui_test::ProcessEvents();
            ui_test::PaintedSurface(dialog.get());
            const auto end = std::chrono::steady_clock::now();
            if (ui_test::PaintCount(dialog.get()) == paintsBefore) {
                std::fprintf(stderr, "%s: the window was not painted after Open\n", argv[0]);
                status = 1;
                break;
            }
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            std::printf("open %d: %.1f ms\n", i + 1, times.back());
        }
        SetFileDialogPresenter(nullptr);
        if (!times.empty()) {
            const CSize client = ui_test::ClientSize(dialog.get());
            std::sort(times.begin(), times.end());
            std::printf("median open to painted: %.1f ms (of %zu), client %ld x %ld\n", times[times.size() / 2],
                        times.size(), static_cast<long>(client.cx), static_cast<long>(client.cy));
            std::printf("resident after: %ld KB, peak: %ld KB\n", StatusKilobytes("VmRSS"), StatusKilobytes("VmHWM"));
        }
        dialog->DestroyWindow();
        ui_test::ProcessEvents();
    }
    ShutdownWindowSystem();
    std::filesystem::remove_all(settingsFolder);
    return status;
}
