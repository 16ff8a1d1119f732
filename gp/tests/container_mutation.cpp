// Mutated containers: sound containers written by the test generator, damaged at random (with a
// fixed seed and a fixed number of rounds) and read by everything that reads containers. Each round
// must finish, and no round may hold more memory at once than a small multiple of the files' size.
// A program of its own, because it meters every allocation of the process.
#include <gp/file_types.h>

#include "support/container_builder.h"
#include "support/container_exercise.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <hvtest/allocation_meter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace HV::GP;
using HV::GP::test::ContainerBuilder;

namespace {

std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13);
    return bytes;
}

struct Fixture {
    std::string stream;
    std::size_t partSize;  // 0: one file
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    {
        ContainerBuilder b;  // metadata, both record sizes, an id table, versions
        b.name(u"Skin pack").partInfo(1);
        b.block({1, true, {{u"logo.png", 12, 1, pattern(300, 'L')}, {u"a", 40, 3, "three"}}});
        b.block({2, false, {{u"font.ttf", 30, 1, pattern(500, 'F')}, {u"a", 41, 7, "seven"}}});
        out.push_back({b.bytes(), 0});
    }
    {
        ContainerBuilder b;  // three parts, an item across all of them
        b.partInfo(3, 700);
        b.block({2, true, {{u"head", 1, 1, "h"}, {u"big", 2, 1, pattern(1400, 'B')}}});
        out.push_back({b.bytes(), 700});
    }
    {
        ContainerBuilder b;  // no metadata, id table, the end record saying "to the end"
        b.block({1, true, {{u"<", 12, 0, "x"}, {u"logo.png", 12, 2, pattern(64, 'l')}}, true, 16});
        out.push_back({b.bytes(), 0});
    }
    return out;
}

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    void mutate(std::string& bytes) {
        const int rounds = 1 + below(4);
        for (int i = 0; i < rounds && !bytes.empty(); ++i) {
            switch (below(7)) {
                case 0:
                    bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
                    break;
                case 1:
                    bytes[below(bytes.size())] = static_cast<char>(below(256));
                    break;
                case 2:
                case 3: {
                    // A number field: where the headers and records keep their counts and offsets.
                    const std::size_t at = 4 * below(std::min<std::size_t>(bytes.size(), 2048) / 4);
                    if (at + 4 <= bytes.size())
                        ContainerBuilder::putU32(bytes, at, interesting(bytes.size()));
                    break;
                }
                case 4: {
                    const std::size_t at = 8 * below(bytes.size() / 8);
                    if (at + 8 <= bytes.size())
                        ContainerBuilder::putU64(
                            bytes, at,
                            (std::uint64_t{interesting(bytes.size())} << (32 * below(2))) |
                                (below(2) ? 0 : 0xFFFFFFFFu));
                    break;
                }
                case 5:
                    bytes.resize(below(bytes.size() + 1));
                    break;
                default:
                    bytes += pattern(below(600), static_cast<char>(below(256)));
                    break;
            }
        }
    }

    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

private:
    std::uint32_t interesting(std::size_t size) {
        const std::uint32_t values[] = {0,
                                        1,
                                        2,
                                        3,
                                        7,
                                        0x7F,
                                        0x80,
                                        0xFF,
                                        0x100,
                                        0xFFFF,
                                        0x7FFFFFFF,
                                        0x80000000u,
                                        0xFFFFFFFFu,
                                        0xFFFFFFFEu,
                                        static_cast<std::uint32_t>(size),
                                        static_cast<std::uint32_t>(size + 1),
                                        static_cast<std::uint32_t>(size / 8)};
        return values[below(std::size(values))];
    }

    std::mt19937 random_;
};

}  // namespace

TEST(ContainerMutation, DamagedContainersNeitherCrashNorLoopNorHoard) {
    FileTypes::init();
    HV::GP::test::TempDir dir;
    const std::u16string container = HV::GP::test::windowsPath(dir.file("pack.ctr"));
    const auto sound = fixtures();
    Mutator mutator(20261214);
    constexpr int kRounds = 1500;
    std::size_t opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Fixture& fixture = sound[round % sound.size()];
        std::string bytes = fixture.stream;
        mutator.mutate(bytes);
        for (const char* stale : {"pack.ctr", "pack.part1", "pack.part2", "pack.part3"})
            std::filesystem::remove(dir.file(stale));
        ContainerBuilder::writeParts(dir.path(), "pack", "ctr", bytes, fixture.partSize);
        if (fixture.partSize != 0 && mutator.below(8) == 0) std::filesystem::remove(dir.file("pack.part1"));

        const std::size_t before = hv::test::allocation_meter::liveBytes.load();
        hv::test::allocation_meter::peakBytes.store(before);
        HV::GP::test::exerciseContainer(container, bytes.size());
        const std::size_t held = hv::test::allocation_meter::peakBytes.load() - before;
        ASSERT_LE(held, 16 * bytes.size() + (256u << 10)) << "round " << round;

        FileContainerItemStorage item;
        opened += item.open(Path(container + u"<a"), IStorage::kRead, FileStorage::kNoLock) ? 1 : 0;
    }
    // The damage leaves a fair share of the containers readable: the run reaches the lookups.
    EXPECT_GT(opened, static_cast<std::size_t>(kRounds / 10));
    FileTypes::shutdown();
}
