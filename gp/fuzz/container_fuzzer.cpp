// libFuzzer target for the file-container reader. The first byte chooses how the rest is laid
// out on disk (one file, or part files of a size it gives, or parts with one missing); the rest
// is the container's logical stream. Everything that reads containers then runs over it.
#include <gp/file_types.h>

#include "support/container_builder.h"
#include "support/container_exercise.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

struct Workspace {
    Workspace() : container(HV::GP::test::windowsPath(dir.file("pack.ctr"))) { HV::GP::FileTypes::init(); }
    HV::GP::test::TempDir dir;
    std::u16string container;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    if (size == 0) return 0;
    const std::uint8_t layout = data[0];
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const char* stale : {"pack.ctr", "pack.part1", "pack.part2", "pack.part3", "pack.part4"})
        std::filesystem::remove(workspace.dir.file(stale));
    // Bits 0-5: the part size in units of 64 bytes (0: one file); bit 6: drop part 1.
    const std::size_t partSize = std::size_t{layout & 0x3Fu} * 64;
    const std::size_t parts =
        HV::GP::test::ContainerBuilder::writeParts(workspace.dir.path(), "pack", "ctr", stream, partSize);
    if ((layout & 0x40u) != 0 && parts > 1) std::filesystem::remove(workspace.dir.file("pack.part1"));
    HV::GP::test::exerciseContainer(workspace.container, stream.size());
    return 0;
}
