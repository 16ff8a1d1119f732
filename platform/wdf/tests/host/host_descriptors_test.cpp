// The host's descriptors under a process that opens handles without end: the soft limit raised at
// start, each process held to its share with its opens past it answered "busy" and other
// processes served, connections that withhold their open past the share closed, and a host with no
// descriptor left waiting for one instead of waking for its sockets again and again.
#include "child_process.h"
#include "descriptor_shares.h"
#include "host_fixture.h"
#include "raw_client.h"

#include <hvtest/test_programs.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace hv::wdfhost::test {
namespace {

// Few enough descriptors that one process reaches its share at once.
constexpr std::size_t kLowLimit = 160;
constexpr std::int64_t kStatusBusy = wire::kStatusNoRoom;
// How long a connection the host keeps goes without a word from it.
constexpr int kQuietMs = 500;

class HostDescriptors : public HostFixture {
protected:
    HostDescriptors() { descriptorLimit_ = kLowLimit; }
    void TearDown() override {
        for (HANDLE handle : handles_) CloseHandle(handle);
        HostFixture::TearDown();
    }

    // Opens handles until the host refuses one; false if it never does.
    bool openUntilRefused(DWORD* error) {
        const DescriptorShares shares(kLowLimit);
        for (std::size_t i = 0; i <= 2 * shares.perProcess(); ++i) {
            HANDLE handle = openDevice();
            if (handle == INVALID_HANDLE_VALUE) {
                *error = GetLastError();
                return true;
            }
            handles_.push_back(handle);
        }
        return false;
    }

    std::vector<HANDLE> handles_;
};

TEST_F(HostDescriptors, AProcessPastItsShareIsToldBusyAndAnotherIsServed) {
    DWORD error = 0;
    ASSERT_TRUE(openUntilRefused(&error)) << "every open was served";
    EXPECT_EQ(error, DWORD(ERROR_BUSY)) << "the refusal reads as busy";
    EXPECT_EQ(handles_.size(), DescriptorShares(kLowLimit).perProcess());
    Child other({hv::test::testProgram("wdf_test_client"), "roundtrip"});
    EXPECT_EQ(other.wait(), 0) << other.readAll();
    // A handle closed gives its share back.
    CloseHandle(handles_.back());
    handles_.pop_back();
    EXPECT_TRUE(eventually([&] {
        HANDLE handle = openDevice();
        if (handle == INVALID_HANDLE_VALUE) return false;
        handles_.push_back(handle);
        return true;
    }));
}

TEST_F(HostDescriptors, ConnectionsPastTheShareThatWithholdTheirOpenAreClosedButAFew) {
    DWORD error = 0;
    ASSERT_TRUE(openUntilRefused(&error));
    // Connections that never send their open are kept only a few at a time for their refusal.
    constexpr std::size_t kWithheld = 4 * DescriptorShares::kRefusingPerProcess;
    std::vector<std::unique_ptr<RawClient>> withheld;
    for (std::size_t i = 0; i < kWithheld; ++i) withheld.push_back(std::make_unique<RawClient>());
    std::vector<RawClient*> kept;
    for (auto& connection : withheld)
        if (!connection->endedByHost(kQuietMs)) kept.push_back(connection.get());
    // The refusal before them may not have gone yet.
    EXPECT_LE(kept.size(), DescriptorShares::kRefusingPerProcess);
    EXPECT_FALSE(kept.empty());
    for (RawClient* connection : kept) EXPECT_EQ(connection->openStatus(), kStatusBusy);
}

// Takes every descriptor this process may still open, near what it holds, until it goes.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        ::getrlimit(RLIMIT_NOFILE, &limit_);
        rlimit lowered = limit_;
        lowered.rlim_cur = openNow() + kHeadroom;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
    }
    ~DescriptorsTaken() {
        for (int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &limit_);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

private:
    static constexpr rlim_t kHeadroom = 32;
    static rlim_t openNow() {
        rlim_t count = 0;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (::readdir(dir)) ++count;
            ::closedir(dir);
        }
        return count;
    }

    rlimit limit_{};
    std::vector<int> taken_;
};

TEST_F(HostDescriptors, AHostWithNoDescriptorLeftStopsWatchingItsSocketsAndServesOnceOneComesBack) {
    Child client({hv::test::testProgram("wdf_test_client"), "roundtrip", "--after-input"});
    {
        DescriptorsTaken taken;
        client.writeLine("go");
        EXPECT_TRUE(eventually([&] { return host_->acceptPaused(); }, std::chrono::seconds(30)))
            << "the host went on waking for a connection it cannot accept";
    }
    EXPECT_EQ(client.wait(), 0) << client.readAll();
    EXPECT_FALSE(host_->acceptPaused());
}

class HostDescriptorLimit : public HostFixture {
protected:
    void SetUp() override {
        ::getrlimit(RLIMIT_NOFILE, &limit_);
        if (limit_.rlim_max < 2 * kLowered) GTEST_SKIP() << "a hard limit of " << limit_.rlim_max;
        rlimit lowered{kLowered, limit_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        HostFixture::SetUp();
    }
    void TearDown() override {
        HostFixture::TearDown();
        ::setrlimit(RLIMIT_NOFILE, &limit_);
    }

    static constexpr rlim_t kLowered = 256;
    rlimit limit_{};
};

TEST_F(HostDescriptorLimit, TheSoftLimitIsRaisedToTheHardOneAtStart) {
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, now.rlim_max);
}

}  // namespace
}  // namespace hv::wdfhost::test
