// A process's events, as the host holds them: the eventfd each stands on, whose counter the
// process reads to take the signal, and the mark the events of one connection share.
#include <wdf/internal/user_event_mark.h>
#include <wdf/kernel.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <ostream>
#include <vector>

namespace hv::wdf::test {
namespace {

// The largest value an eventfd's counter holds.
constexpr std::uint64_t kFullCounter = 0xfffffffffffffffe;
// How long a call that should not wait is given before the test takes it to be waiting.
constexpr auto kWaitBound = std::chrono::seconds(10);

// The events of connections, each connection with its mark, as ObReferenceObjectByHandle makes
// them.
class UserProcessEvents : public testing::Test {
protected:
    ~UserProcessEvents() override {
        for (int fd : fds_) ::close(fd);
        for (UserEventMark* mark : marks_) mark->release();
    }

    UserEventMark* connection() { return marks_.emplace_back(UserEventMark::create()); }

    KEVENT eventOf(UserEventMark* connection) {
        const int fd = fds_.emplace_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        EXPECT_GE(fd, 0);
        return KEVENT{NotificationEvent, 0, 1, fd, connection};
    }

    // The process makes the description blocking again.
    static void makeBlocking(const KEVENT& event) {
        ASSERT_EQ(::fcntl(event.Fd, F_SETFL, ::fcntl(event.Fd, F_GETFL) & ~O_NONBLOCK), 0);
    }
    static void makeNonBlocking(const KEVENT& event) {
        ASSERT_EQ(::fcntl(event.Fd, F_SETFL, ::fcntl(event.Fd, F_GETFL) | O_NONBLOCK), 0);
    }
    static void fill(const KEVENT& event) {
        ASSERT_EQ(::write(event.Fd, &kFullCounter, sizeof kFullCounter), ssize_t(sizeof kFullCounter));
    }
    // The counter, read by the process; 0 when empty. Only on a non-blocking description.
    static std::uint64_t take(const KEVENT& event) {
        std::uint64_t value = 0;
        return ::read(event.Fd, &value, sizeof value) == ssize_t(sizeof value) ? value : 0;
    }

    // Runs `call` on a thread of its own; false when it still waits for the process after the bound.
    // The test then lets it end: it writes to an empty counter and takes a full one.
    static bool endsByItself(KEVENT& event, LONG (*call)(PRKEVENT)) {
        auto done = std::async(std::launch::async, [&] { return call(&event); });
        if (done.wait_for(kWaitBound) == std::future_status::ready) return true;
        std::uint64_t value = 1;
        makeNonBlocking(event);
        if (::read(event.Fd, &value, sizeof value) != ssize_t(sizeof value))
            (void)!::write(event.Fd, &value, sizeof value);
        done.wait();
        return false;
    }

private:
    std::vector<int> fds_;
    std::vector<UserEventMark*> marks_;
};

LONG set(PRKEVENT event) {
    return KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

TEST_F(UserProcessEvents, SetAndResetReportTheStateBefore) {
    KEVENT event = eventOf(connection());
    EXPECT_EQ(set(&event), 0);
    EXPECT_EQ(set(&event), 1);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(take(event), 2u) << "each set adds to the counter";
    EXPECT_EQ(set(&event), 0);
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(KeResetEvent(&event), 0);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

// A counter the process filled stands set; with the description non-blocking that harms no one,
// and the event is set again once the process took it.
TEST_F(UserProcessEvents, AFullCounterStandsSetAndIsWrittenOnceTaken) {
    KEVENT event = eventOf(connection());
    fill(event);
    EXPECT_EQ(set(&event), 1);
    EXPECT_EQ(take(event), kFullCounter);
    EXPECT_EQ(set(&event), 0) << "still written after a full counter";
    EXPECT_EQ(take(event), 1u);
}

// Made blocking, the description could hold up the setter when the counter is full, and the
// resetter when it is empty. Such an event is neither written nor read from then on, whatever
// the process does next, and neither is any other event of its connection: a process that
// registers its event anew, or another one, gets no further chance to hold up the thread. The
// events of other connections are served as before.
struct BlockingCase {
    const char* name;
    bool filled;  // the counter full, else empty
};
void PrintTo(const BlockingCase& blockingCase, std::ostream* out) {
    *out << blockingCase.name;
}

class ADescriptionMadeBlocking : public UserProcessEvents,
                                 public testing::WithParamInterface<BlockingCase> {};

TEST_P(ADescriptionMadeBlocking, IsNeitherWaitedForNorUsedAgainOnItsConnection) {
    UserEventMark* blocked = connection();
    KEVENT event = eventOf(blocked);
    KEVENT sibling = eventOf(blocked);
    KEVENT other = eventOf(connection());
    if (GetParam().filled) fill(event);
    makeBlocking(event);
    const LONG standing = GetParam().filled ? 1 : 0;

    EXPECT_TRUE(endsByItself(event, [](PRKEVENT e) { return KeResetEvent(e); })) << "the reset waited";
    EXPECT_TRUE(endsByItself(event, [](PRKEVENT e) { return KeSetEvent(e, IO_NO_INCREMENT, FALSE); }))
        << "the set waited";
    EXPECT_EQ(KeReadStateEvent(&event), standing);

    // Even a counter that would take the write now.
    makeNonBlocking(event);
    EXPECT_EQ(take(event), GetParam().filled ? kFullCounter : 0u) << "the event was written or read";
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(take(event), 0u) << "the event was written again";
    EXPECT_EQ(KeSetEvent(&sibling, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(take(sibling), 0u) << "another event of the same connection was written";
    EXPECT_EQ(KeSetEvent(&other, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(take(other), 1u) << "an event of another connection was not written";
}

INSTANTIATE_TEST_SUITE_P(Counter, ADescriptionMadeBlocking,
                         testing::Values(BlockingCase{"Empty", false}, BlockingCase{"Full", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::wdf::test
