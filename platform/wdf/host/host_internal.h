// The parts of the driver host: the server thread (sockets), the connections (one file object
// each), the publication of interfaces, and the host's state shared by them.
#pragma once

#include <wdfhost/host.h>

#include "client_budget.h"
#include "descriptor_shares.h"
#include "dispatch_slots.h"
#include "message_intake.h"

#include <wdf/internal/fx_device.h>

#include <win32/internal/device_wire.h>
#include <win32/internal/text.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace hv::wdfhost {

class Server;

// One published device interface: its socket and entry file under run/.
struct Published {
    std::string name;  // file name stem: "if-7"
    std::u16string path;
    GUID classGuid{};
    std::u16string referenceString;
    int listenFd = -1;
};

struct DeviceRecord {
    int number = 0;
    std::shared_ptr<wdf::BusDevice> bus;
    wdf::FxDevice* device = nullptr;  // referenced by the host
    bool removed = false;
    std::vector<Published> published;
};

// The process side of one open handle, as the host sees it.
class Connection final : public wdf::IoChannel,
                         public RoomHolder,
                         public std::enable_shared_from_this<Connection> {
public:
    // peerProcess: the process at the other end, as the socket knows it (what its bytes and its
    // threads in the driver count against).
    Connection(Host::Impl& host, int fd, PeerProcess peerProcess, int deviceNumber, wdf::FxDevice* device);
    ~Connection() override;

    int fd() const { return fd_; }
    int deviceNumber() const { return deviceNumber_; }

    // ---- Server thread ----
    void onReadable();
    void onWritable();
    void onHangup();
    // The server is done with the descriptor (after finished()).
    void closeDescriptor();
    bool finished() const { return finished_.load(); }

    // The host takes the handle away (shutdown): as if the process ended.
    void forceClose();
    // Its open is refused as busy: its process holds its share of the host's descriptors. Before
    // it is watched.
    void refuseOpen() { refuseOpen_ = true; }
    // A message not whole this long after its first bytes is overdue: a client writes a message at
    // once, and one left hanging would hold its bytes for ever. Its handle is ended once another
    // process wants the room it holds (a client stopped in a debugger keeps it otherwise).
    static constexpr auto kUnfinishedMessageTime = std::chrono::seconds(5);
    using Clock = std::chrono::steady_clock;
    // When the message begun and not yet whole is overdue; none when there is none.
    std::optional<Clock::time_point> unfinishedDeadline();
    // Ends the handle when its message is overdue and holds room, and `wantedBy` is another process.
    bool endUnfinishedForRoom(PeerProcess wantedBy, Clock::time_point now);
    // ---- RoomHolder ----
    bool endForRoom() override;
    // Runs the requests that reading made ready (after the server re-armed the connection).
    bool hasReadyStrands();
    void runReadyStrands();

    // ---- IoChannel ----
    void fileObjectCreated(wdf::FxFileObject* file) override;
    void createCompleted(NTSTATUS status) override;
    void requestCompleted(std::uint64_t requestId, NTSTATUS status, ULONG_PTR information, const void* output,
                          std::size_t outputLength) override;
    void cleanupCompleted() override;
    void closeCompleted() override;
    NTSTATUS eventOfHandle(std::uint64_t handle, int* eventFd) override;
    NTSTATUS mapUserRange(std::uint64_t address, std::uint64_t length, wdf::UserMapping* mapping) override;
    bool is32Bit() const override { return is32Bit_.load(); }
    std::uint32_t processId() const override { return processId_.load(); }

private:
    enum class State { AwaitingOpen, Opening, Open, Closing, Closed };
    struct Ioctl {
        std::uint64_t id;
        std::uint32_t code;
        std::uint32_t outputLength;
        std::vector<std::uint8_t> input;
    };
    struct Strand {
        std::deque<Ioctl> queue;
        bool running = false;
    };
    struct Answer {
        bool done = false;
        std::uint32_t status = 0;
        int fd = -1;
        std::uint64_t offset = 0;
        std::uint64_t blockSize = 0;
    };

    void handleMessage(const MessageIntake::Message& message, std::vector<int>& fds);
    // After a receive: a message left unfinished starts its clock (a new one when others ended).
    void noteUnfinishedLocked(bool messageEnded);
    void onOpen(const win32::wire::Header& header, const std::vector<std::uint8_t>& body);
    // `held`: the room its message held while it arrived, which the request takes over.
    void onIoctl(const win32::wire::Header& header, const std::vector<std::uint8_t>& body, std::size_t held);
    void onCancel(const win32::wire::Header& header, const std::vector<std::uint8_t>& body);
    void onClose(const win32::wire::Header& header, const std::vector<std::uint8_t>& body);
    void onAnswer(const win32::wire::Header& header, const std::vector<std::uint8_t>& body,
                  std::vector<int>& fds);
    // A message the handle's bounds had no room for, its body let go.
    void onUnheld(const win32::wire::Header& header);
    // What makes a request with this id a breach of the protocol now, or null.
    const char* requestFaultLocked(std::uint64_t id) const;
    void protocolError(const char* what);
    void goneLocked();
    void maybeQueueCloseLocked();
    // Runs a strand in the dispatch slot taken for it, then the work that waited for a slot.
    void runInSlot(std::uint32_t thread, DispatchSlots::Kind kind);
    // Runs the work a slot given back went to, then the work that waits for it after.
    static void runHandedOn(DispatchSlots& slots, DispatchSlots::Next next);
    // Refuses a strand's requests for want of a thread, and gives its slot back.
    void refuseInSlot(std::uint32_t thread, DispatchSlots::Kind kind);
    // Runs a strand's requests until it has none left; the strand counts in inDriver_ until then.
    void runStrand(std::uint32_t thread);
    // Takes the requests still waiting for a thread out of the strands; their ids, with the room each held.
    std::vector<std::pair<std::uint64_t, std::size_t>> dropQueuedLocked();
    // Takes a request still waiting for a thread out of its strand; false when none waits with this id.
    bool takeQueuedLocked(std::uint64_t id);
    void dispatch(Ioctl& ioctl);
    // Ends a running request; returns the room it held, which its reply takes over.
    std::size_t endRunningLocked(std::uint64_t id);
    // `covered`: the room of the request the message answers, given back once the message is out.
    void send(std::vector<std::uint8_t> message, std::size_t covered = 0);
    void sendCompletion(std::uint64_t id, NTSTATUS status, std::uint64_t information, const void* data,
                        std::size_t size, std::size_t covered);
    // Lets go of the replies still queued.
    void discardOutboxLocked();
    // Ends the connection for want of room, telling the process so first when nothing it has still
    // to read is queued before (with sendLock_ held).
    void endForWantOfRoomLocked();
    bool ask(win32::wire::QuestionKind kind, std::uint64_t value, std::uint64_t length, Answer* answer);
    void markFinished();
    void releaseFileLocked();

    Host::Impl& host_;
    int fd_;
    int deviceNumber_;
    wdf::FxDevice* device_;

    std::mutex lock_;
    State state_ = State::AwaitingOpen;
    wdf::FxFileObject* file_ = nullptr;
    bool refuseOpen_ = false;
    std::atomic<bool> is32Bit_{false};
    std::atomic<std::uint32_t> processId_{0};
    std::map<std::uint32_t, Strand> strands_;
    std::vector<std::uint32_t> readyStrands_;
    int inDriver_ = 0;                              // strands in a dispatch slot
    std::map<std::uint64_t, std::size_t> running_;  // request id -> its room: its buffers and record
    ClientBudget::Account account_;  // its requests' buffers, its unfinished message, its unread replies
    MessageIntake intake_;
    Clock::time_point unfinishedSince_{};  // when the message begun and not yet whole began
    bool unfinishedWatched_ = false;       // the watch holds a deadline of this connection
    std::set<std::uint64_t> cancelRequested_;
    bool closeRequested_ = false;
    bool closeQueued_ = false;
    bool processEnded_ = false;
    bool clientAskedClose_ = false;

    std::mutex questionLock_;
    std::condition_variable answered_;
    std::map<std::uint64_t, Answer> questions_;
    std::uint64_t nextQuestion_ = 0;
    std::atomic<bool> gone_{false};

    std::mutex sendLock_;
    std::deque<std::vector<std::uint8_t>> outbox_;
    std::size_t outboxOffset_ = 0;
    std::size_t outboxBytes_ = 0;  // as held in the budget
    bool sendClosed_ = false;
    bool watchingWritable_ = false;

    std::atomic<bool> finished_{false};
    std::atomic<bool> endedForRoom_{false};
};

// Connections with a message begun and not yet whole. One unfinished past its time is overdue:
// it is ended only when another process is refused the room it holds.
class UnfinishedMessages {
public:
    // True when this is now the earliest deadline.
    bool watch(std::weak_ptr<Connection> connection, Connection::Clock::time_point deadline);
    // Looks at the connections whose time is up: those still unfinished are overdue, and with
    // `wantedBy` each overdue one that holds room, of another process than that, is ended. The
    // earliest deadline still to come, if any.
    std::optional<Connection::Clock::time_point> look(Connection::Clock::time_point now,
                                                      std::optional<PeerProcess> wantedBy);
    void clear();

private:
    std::mutex lock_;
    std::multimap<Connection::Clock::time_point, std::weak_ptr<Connection>> deadlines_;
    std::vector<std::weak_ptr<Connection>> overdue_;
};

// Gives back room that others want: a thread of its own ends overdue unfinished messages when a
// process is refused the host's room, and takes back the reserves of processes that have ended
// (checked each second while reserves are taken, and at once when room is wanted). When the system
// refuses the thread, the same work is done on the reading path instead, at a read after it is due.
class RoomKeeper {
public:
    RoomKeeper(ClientBudget& budget, UnfinishedMessages& unfinished);
    ~RoomKeeper();
    void watch(std::weak_ptr<Connection> connection, Connection::Clock::time_point deadline);
    // A process was refused the host's room (called by the budget, outside its lock).
    void wanted(PeerProcess process);
    // Called where a connection is read, with no lock held: starts the thread, or does its work.
    void onReadingPath();
    // Ends the thread and lets go of every connection (before the server closes the connections).
    void stop();

private:
    using Clock = Connection::Clock;
    static constexpr auto kReserveCheck = std::chrono::seconds(1);
    void run();
    // Starts the thread unless it runs; false when the system refuses it.
    bool startLocked();
    // The work due at `now`; the time to look again, or none.
    Clock::time_point work(Clock::time_point now, std::optional<PeerProcess> wantedBy);
    // Takes back the reserves of processes that have ended.
    void checkReserves(bool wanted);
    void setDueLocked(Clock::time_point due);

    ClientBudget& budget_;
    UnfinishedMessages& unfinished_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    std::atomic<bool> ticking_{false};  // the thread runs and will look again by itself
    bool stopping_ = false;
    std::optional<PeerProcess> wantedBy_;
    Clock::time_point due_ = Clock::time_point::max();  // the next work when there is no thread
    Clock::time_point lastStartTried_{};
};

// The thread that accepts and reads: listening sockets, connections, the control socket.
class Server {
public:
    // `descriptorLimit`: the descriptors the host's process may hold, which its connections share.
    Server(Host::Impl& host, std::size_t descriptorLimit);
    ~Server();
    bool start(std::string* error);
    void stop();

    void addListener(int fd, int deviceNumber, wdf::FxDevice* device);
    void removeListener(int fd);
    void addControl(int fd);
    void watchWritable(int fd, bool watch);
    void stopReading(int fd);
    // The calling thread goes into the driver: another is left waiting to read. False when none
    // is and the system refuses one: the caller must not go.
    bool keepReading();
    // A connection is done: the server flushes what it can and closes it.
    void finish(Connection* connection);
    std::vector<std::shared_ptr<Connection>> connectionsOf(int deviceNumber);
    std::size_t connectionCount();
    // True while the listening sockets are not watched, the host having no descriptor to accept with.
    bool acceptPaused();

private:
    enum class Kind { Wake, Listener, Control, Connection, AcceptRetry };
    struct Watched {
        Watched() = default;
        explicit Watched(Kind k, int number = 0, wdf::FxDevice* d = nullptr,
                         std::shared_ptr<Connection> c = nullptr)
            : kind(k), deviceNumber(number), device(d), connection(std::move(c)) {}
        Kind kind = Kind::Wake;
        int deviceNumber = 0;
        wdf::FxDevice* device = nullptr;
        std::shared_ptr<Connection> connection;
        bool closing = false;
        bool busy = false;            // a thread works on this connection (its event is disarmed)
        bool writable = false;        // wants EPOLLOUT
        bool readingStopped = false;  // ended: no more reading
        bool paused = false;          // a listening socket not watched for want of descriptors
        PeerProcess process = 0;      // a connection's, and its share of the descriptors
        DescriptorShares::Admission admission = DescriptorShares::Admission::Serve;
    };
    void run();
    // Starts a socket thread; false when the system refuses one.
    bool addThreadLocked();
    // The threads that left for want of work, out of threads_, to be joined.
    std::vector<std::thread> takeLeftThreadsLocked();
    // Re-arms a connection's one-shot event (called with the lock held, when nobody works on it).
    void rearmLocked(int fd, const Watched& watched);
    void accept(int listenFd, int deviceNumber, wdf::FxDevice* device);
    void acceptControl(int listenFd);
    // Stops watching the listening sockets when an accept failed for want of descriptors, rather
    // than wake for them again at once; they are watched again once a connection closes or a while
    // has passed.
    void pauseAccepting();
    void resumeAcceptingLocked();
    void reap();
    void wake();

    Host::Impl& host_;
    int epoll_ = -1;
    int wake_ = -1;
    int acceptRetry_ = -1;  // a timer: the listening sockets are watched again when it fires
    DescriptorShares shares_;
    std::mutex lock_;
    std::map<int, Watched> watched_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    std::set<std::thread::id> leftThreads_;  // in threads_, returned or returning from run()
    int idleThreads_ = 0;                    // threads in epoll_wait (under lock_)
    bool acceptPaused_ = false;
};

struct Host::Impl {
    Host* owner = nullptr;
    HostOptions options;
    std::unique_ptr<Bus> bus;
    std::unique_ptr<kclock::Clock> ownedClock;
    int lockFd = -1;
    void* module = nullptr;
    void* driverObject = nullptr;  // DRIVER_OBJECT
    std::u16string registryPath;
    std::atomic<bool> started{false};

    std::mutex pnpLock;    // one PnP operation at a time, as the PnP manager does
    std::mutex stateLock;  // devices and publications
    std::condition_variable removalsChanged;
    std::map<int, DeviceRecord> devices;
    int nextDevice = 1;
    int nextInterface = 1;
    ClientBudget budget;  // before the server: its connections give their room back as they go
    std::unique_ptr<Server> server;
    std::unique_ptr<wdf::PnpObserver> observer;
    DispatchSlots dispatchSlots{kSharedDispatchThreads, kDispatchThreadsPerProcess, kOwnDispatchThreads,
                                kIdleHandleDispatchThreads};
    UnfinishedMessages unfinishedMessages;
    RoomKeeper roomKeeper{budget, unfinishedMessages};  // after the server: it goes first

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Publication (under stateLock).
    void publishLocked(DeviceRecord& record);
    void unpublishLocked(DeviceRecord& record);
    void syncPublicationLocked(DeviceRecord& record);

    // Removed devices whose last handle has closed go now (on an I/O thread).
    void finishRemovedDevices();
    std::atomic<bool> removalSweepQueued{false};
};

std::u16string interfacePath(const std::u16string& instanceId, const GUID& classGuid,
                             const std::u16string& reference);
using win32::toUtf8;

}  // namespace hv::wdfhost
