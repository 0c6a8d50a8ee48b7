// The installed applications' icons against their speed targets:
//  - the UI thread's lookup while its request is held: under 1 ms (the miss
//    that starts the request, and a lookup of a loading entry);
//  - 200 applications' icons from the first lookup to the last one ready:
//    under 2 s (100 game folders with their executable, 50 PNG logo files of
//    256 pixels, 50 packages with a manifest and size variants);
//  - one executable's icon: under 20 ms (the resource reader on the file's
//    bytes, and the whole resolution from the file).
// The executable is the resource-only DLL of the fuzz corpus (three icon sizes).
//
//   brenhavel-installed-app-icons-bench
//
// Each figure is the median, the 99th percentile and the worst of the runs, in milliseconds.

#include "apps/icons/file_icon.h"
#include "apps/icons/installed_app_icon_cache.h"
#include "apps/icons/pe_icon_resources.h"
#include "foundation/plain_ui_loop.h"
#include "platform/store_packages.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Png(int size, QColor color) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

void Report(const char* what, std::vector<double> times, const char* target) {
    std::sort(times.begin(), times.end());
    std::printf("%-52s median %8.3f ms  99%% %8.3f ms  worst %8.3f ms  (%s)\n", what, times[times.size() / 2],
                times[times.size() * 99 / 100], times.back(), target);
}

void LookupsWhileHeld() {
    // Held by a plain sleep, as a slow disk holds it: the pool does not count
    // the thread as waiting and starts no other for it.
    std::atomic<bool> released{false};
    TInstalledAppIconCache cache(
        {.Resolve =
             [&released](const TInstalledAppIconSource&, int32_t, const TIconResolveContext&,
                         TInstalledAppIconDataKind&, std::string&) {
                 while (!released)
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 return false;
             },
         .ShutdownWaitMs = 10000});
    std::vector<double> misses, loading;
    for (int i = 0; i < 200; ++i) {
        const TInstalledAppIconSource source =
            CreateFileIconSource("/games/" + std::to_string(i) + "/game.exe", 0, "Game");
        auto start = Clock::now();
        cache.TryGetInstalledAppIcon(source, 32);
        misses.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        cache.TryGetInstalledAppIcon(source, 32);
        loading.push_back(Ms(Clock::now() - start));
    }
    Report("lookup that starts a request (held)", misses, "< 1 ms");
    Report("lookup of a loading entry (held)", loading, "< 1 ms");
    released = true;
}

void TwoHundredApplications(const fs::path& root, const std::string& dll, TPlainUiLoop& loop) {
    std::vector<TInstalledAppIconSource> sources;
    TStorePackageRegistry registry;
    for (int i = 0; i < 100; ++i) {
        const fs::path folder = root / "games" / ("Game " + std::to_string(i));
        WriteFile(folder / ("Game" + std::to_string(i) + ".exe"), dll);
        WriteFile(folder / "unins000.exe", dll);
        sources.push_back(CreateFileIconSource(folder.string(), 0, "Game " + std::to_string(i)));
    }
    for (int i = 0; i < 50; ++i) {
        const fs::path logo = root / "logos" / ("app" + std::to_string(i) + ".png");
        WriteFile(logo, Png(256, QColor(40, 80 + i, 200)));
        sources.push_back(CreateFileIconSource(logo.string(), 0, "App " + std::to_string(i)));
    }
    for (int i = 0; i < 50; ++i) {
        const fs::path folder = root / "packages" / ("Pkg" + std::to_string(i));
        WriteFile(folder / "AppxManifest.xml",
                  R"(<Package><Properties><Logo>Assets\StoreLogo.png</Logo></Properties>)"
                  R"(<uap:VisualElements Square44x44Logo="Assets\Square44x44Logo.png"/></Package>)");
        for (int size : {16, 24, 32, 48, 256})
            WriteFile(folder / "Assets" / ("Square44x44Logo.targetsize-" + std::to_string(size) + ".png"),
                      Png(size, QColor(200, 40, i)));
        TStorePackage package;
        package.FullName = "Pkg" + std::to_string(i) + "_1.0.0.0_x64__abc";
        package.FamilyName = "Pkg" + std::to_string(i) + "_abc";
        package.InstallPath = folder.string();
        registry.Packages.push_back(package);
        TInstalledAppIconSource source =
            CreatePackageIconSource(package.FullName, "", "Package " + std::to_string(i));
        sources.push_back(source);
    }
    SaveStorePackageRegistry(registry);

    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        TInstalledAppIconCache cache;
        TMessageReceiver receiver([](const TMessage&) {});
        const auto start = Clock::now();
        for (const TInstalledAppIconSource& source : sources)
            cache.TryGetInstalledAppIcon(source, 32, receiver.GetRef());
        loop.RunUntil([&] { return cache.GetWorkerCount() == 0; }, 60000);
        // Every icon drawn once, as the rows would on the message.
        int ready = 0;
        for (const TInstalledAppIconSource& source : sources)
            ready += cache.TryGetInstalledAppIcon(source, 32, receiver.GetRef()) != nullptr;
        times.push_back(Ms(Clock::now() - start));
        if (ready != int(sources.size()))
            std::printf("  only %d of %zu icons were ready\n", ready, sources.size());
    }
    Report("200 applications' icons, first lookup to all drawn", times, "< 2000 ms");
}

void OneExecutable(const fs::path& root, const std::string& dll) {
    std::vector<double> reader, resolution;
    const fs::path file = root / "one" / "Tool.exe";
    WriteFile(file, dll);
    for (int i = 0; i < 200; ++i) {
        std::string ico;
        auto start = Clock::now();
        ExtractPeIcon(dll, 0, ico);
        reader.push_back(Ms(Clock::now() - start));
        TInstalledAppIconDataKind kind = aiidPixels;
        std::string data;
        start = Clock::now();
        TryResolveFileIcon(CreateFileIconSource(file.string(), 0, "Tool"), 32, {}, kind, data);
        resolution.push_back(Ms(Clock::now() - start));
    }
    Report("one PE icon: resource reader on the bytes", reader, "< 20 ms");
    Report("one PE icon: from the file", resolution, "< 20 ms");
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const fs::path root = fs::temp_directory_path() / ("brenhavel-icons-bench-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    auto loop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation installation(loop);
    const std::string dll = ReadFile(fs::path(BH_BENCH_DIR) / "../fuzz/corpus/pe_icon/three_sizes.dll");
    if (dll.empty()) {
        std::fprintf(stderr, "the corpus DLL is missing\n");
        return 1;
    }
    LookupsWhileHeld();
    TwoHundredApplications(root, dll, *loop);
    OneExecutable(root, dll);
    fs::remove_all(root);
    return 0;
}
