// Costs of the file and registry stand-ins beside the plain Linux calls they are built on.
#include <win32/windows.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One machine folder for the whole run.
const std::string& machineRoot() {
    static const std::string root = [] {
        std::string pattern = (fs::temp_directory_path() / "hvwin32-bench-XXXXXX").string();
        std::string path = ::mkdtemp(pattern.data());
        ::setenv("HV_ROOT", path.c_str(), 1);
        fs::create_directories(path + "/drive_c/Data");
        for (int i = 0; i < 100; ++i)
            std::ofstream(path + "/drive_c/Data/file" + std::to_string(i) + ".bin") << "x";
        std::atexit([] { fs::remove_all(machineRoot()); });
        return path;
    }();
    return root;
}

void BM_OpenRawLinux(benchmark::State& state) {
    std::string path = machineRoot() + "/drive_c/Data/file57.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_OpenRawLinux);

void openAndClose(benchmark::State& state, const char16_t* path) {
    machineRoot();
    for (auto _ : state) {
        HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) state.SkipWithError("open failed");
        CloseHandle(h);
    }
}
void BM_CreateFileExactCase(benchmark::State& state) {
    openAndClose(state, u"C:\\Data\\file57.bin");
}
// Every component misses its exact spelling: each is found by reading its folder (100 entries here).
void BM_CreateFileOtherCase(benchmark::State& state) {
    openAndClose(state, u"c:\\DATA\\FILE57.BIN");
}
BENCHMARK(BM_CreateFileExactCase);
BENCHMARK(BM_CreateFileOtherCase);

void BM_RegQueryValue(benchmark::State& state) {
    machineRoot();
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    DWORD value = 1;
    RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    for (auto _ : state) {
        DWORD size = 4;
        RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        benchmark::DoNotOptimize(value);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegQueryValue);

// A registry write: lock, re-read, whole hive to a synced temporary file, rename, sync the folder.
void BM_RegSetValue(benchmark::State& state) {
    machineRoot();
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegSetValue);

// The same durable replacement of a small file by hand, for comparison.
void BM_RawSyncedReplace(benchmark::State& state) {
    std::string dir = machineRoot();
    std::string file = dir + "/raw.txt", temp = dir + "/raw.tmp";
    std::string text(600, 'x');
    for (auto _ : state) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), file.c_str());
        int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
BENCHMARK(BM_RawSyncedReplace);

}  // namespace

BENCHMARK_MAIN();
