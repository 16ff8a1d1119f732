// A handle's messages as the host takes them in: a long one holds room for what arrived of it and
// hands it to its request; one the bounds have no room for is let go as it arrives and comes out,
// bodiless, in its place among the others.
#include "message_intake.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hv::wdfhost::test {
namespace {

namespace wire = win32::wire;

// Builds an ioctl message: the header with `id`, four zero 32-bit fields forming the fixed ioctl
// part that tests count in kFixed, then `inputBytes` of filler.
std::vector<std::uint8_t> request(std::uint64_t id, std::size_t inputBytes) {
    auto message = wire::begin(wire::kIoctl, id);
    for (int field = 0; field < 4; ++field) wire::put32(message, 0);
    message.resize(message.size() + inputBytes, 0x5A);
    wire::finish(message);
    return message;
}

// Handles of one process holding all the process may hold.
struct ProcessAtItsBound {
    // Fills the process's whole allowance with handle accounts of kHandleBytes each, so any
    // further handle of that process finds no room. Each Account needs its process to be built,
    // hence the unique_ptrs.
    ProcessAtItsBound(ClientBudget& budget, std::uint32_t process) {
        for (auto& handle : handles) {
            handle = std::make_unique<ClientBudget::Account>(process);
            EXPECT_TRUE(budget.take(*handle, ClientBudget::kHandleBytes));
        }
    }
    std::unique_ptr<ClientBudget::Account> handles[ClientBudget::kProcessBytes / ClientBudget::kHandleBytes];
};

// Feeds `bytes` in pieces of `piece`, taking the messages that come whole.
std::vector<MessageIntake::Message> feedInPieces(MessageIntake& intake,
                                                 const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    // The last piece may be shorter than `piece`. Whole messages are drained after every feed, so
    // they come out in arrival order even when one ends mid-piece.
    std::vector<MessageIntake::Message> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        intake.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        MessageIntake::Message message;
        while (intake.next(&message)) out.push_back(std::move(message));
    }
    return out;
}

TEST(MessageIntake, ALongMessageHoldsRoomForWhatHasArrivedOfItAndPassesItToItsRequest) {
    ClientBudget budget;
    ClientBudget::Account account(1);
    MessageIntake intake(budget, account);
    constexpr std::size_t kInput = 100000;
    constexpr std::size_t kFixed = wire::kHeaderSize + wire::IoctlBody::kSize;
    const auto bytes = request(7, kInput);
    intake.feed(bytes.data(), wire::kHeaderSize);
    MessageIntake::Message message;
    EXPECT_FALSE(intake.next(&message));
    // The header claims 100000 input bytes, but room is taken only for bytes as they actually
    // arrive.
    EXPECT_EQ(account.held, 0u) << "a header alone holds nothing, whatever length it claims";
    EXPECT_EQ(intake.pending(), wire::kHeaderSize);

    constexpr std::size_t kFirstPart = 40000;
    intake.feed(bytes.data() + wire::kHeaderSize, kFirstPart);
    EXPECT_FALSE(intake.next(&message));
    // Only input bytes count, not the header or the fixed ioctl fields. So 40000 bytes past the
    // header, less IoctlBody::kSize, are held.
    EXPECT_EQ(account.held, wire::kHeaderSize + kFirstPart - kFixed) << "the input that has arrived";

    const std::size_t sent = wire::kHeaderSize + kFirstPart;
    intake.feed(bytes.data() + sent, bytes.size() - sent);
    ASSERT_TRUE(intake.next(&message));
    EXPECT_FALSE(message.unheld);
    EXPECT_EQ(message.body.size(), bytes.size() - wire::kHeaderSize);
    // The final feed that completes the message takes no further room, so held stays at what
    // arrived before it.
    EXPECT_EQ(message.held, sent - kFixed) << "the room passes with the message";
    EXPECT_EQ(account.held, sent - kFixed) << "and is still held, for its request to take over";
    EXPECT_EQ(intake.pending(), 0u);

    // A message whole in one piece held nothing while it arrived.
    const auto small = request(8, 10);
    intake.feed(small.data(), small.size());
    ASSERT_TRUE(intake.next(&message));
    EXPECT_EQ(message.held, 0u);
}

TEST(MessageIntake, AMessageTheBoundsHaveNoRoomForIsLetGoAndKeepsItsPlace) {
    ClientBudget budget;
    // The process has no room left, so this second handle of the same process cannot hold any part
    // of a long message.
    ProcessAtItsBound full(budget, 1);
    ClientBudget::Account account(1);  // another handle of the same process
    MessageIntake intake(budget, account);

    auto bytes = request(7, wire::kMaxBufferLength);
    const std::size_t longOne = bytes.size();
    const auto after = request(8, 0);  // no room of its own to take
    bytes.insert(bytes.end(), after.begin(), after.end());
    // A size of 17 splits even the header. longOne - 1 leaves the long message's last byte to
    // arrive in one piece with the whole short message.
    for (std::size_t piece : {std::size_t(17), std::size_t(4096), std::size_t(65536), longOne - 1}) {
        SCOPED_TRACE(piece);
        // The same intake is reused for every piece size; pending() returning 0 each time shows
        // nothing carries over.
        const auto messages = feedInPieces(intake, bytes, piece);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_TRUE(messages[0].unheld);
        EXPECT_EQ(messages[0].header.id, 7u);
        EXPECT_EQ(messages[0].header.length, longOne);
        EXPECT_TRUE(messages[0].body.empty());
        EXPECT_FALSE(messages[1].unheld);
        EXPECT_EQ(messages[1].header.id, 8u);
        EXPECT_EQ(messages[1].body.size(), after.size() - wire::kHeaderSize);
        EXPECT_EQ(account.held, 0u);
        EXPECT_EQ(intake.pending(), 0u);
    }
}

TEST(MessageIntake, AShortMessageOfAnotherKindIsKeptAtTheBoundAndALongOneLetGo) {
    ClientBudget budget;
    ProcessAtItsBound full(budget, 1);
    ClientBudget::Account account(1);
    MessageIntake intake(budget, account);
    auto message = [](std::size_t nameBytes) {
        auto open = wire::begin(wire::kOpen, 0);
        for (int field = 0; field < 4; ++field) wire::put32(open, 0);
        open.resize(open.size() + nameBytes, 0x41);
        wire::finish(open);
        return open;
    };
    // With 400 name bytes the body is 416, the 400 plus four 32-bit fields. An open this short
    // still comes out whole when the process is at its bound.
    const auto shortOne = feedInPieces(intake, message(400), 100);
    ASSERT_EQ(shortOne.size(), 1u);
    EXPECT_FALSE(shortOne[0].unheld) << "a handle needs its open";
    EXPECT_EQ(shortOne[0].body.size(), 416u);
    // The same kind of message, but 60000 bytes long, is dropped at the bound just as a long ioctl
    // is.
    const auto longOne = feedInPieces(intake, message(60000), 4096);
    ASSERT_EQ(longOne.size(), 1u);
    EXPECT_TRUE(longOne[0].unheld);
    EXPECT_EQ(account.held, 0u);
}

TEST(MessageIntake, BytesOfAMessageLetGoCountAsReceived) {
    ClientBudget budget;
    ProcessAtItsBound full(budget, 1);
    ClientBudget::Account account(1);
    MessageIntake intake(budget, account);
    const auto bytes = request(7, 50000);
    // The dropped message's bytes still count in pending(), though none of them is kept or held.
    intake.feed(bytes.data(), 30000);
    MessageIntake::Message message;
    EXPECT_FALSE(intake.next(&message));
    EXPECT_EQ(intake.pending(), 30000u) << "what came of it, kept or not";
    intake.feed(bytes.data() + 30000, 100);
    EXPECT_FALSE(intake.next(&message));
    EXPECT_EQ(intake.pending(), 30100u);
}

TEST(MessageIntake, ABrokenHeaderMakesTheStreamBadAndHoldsNothing) {
    ClientBudget budget;
    ClientBudget::Account account(1);
    MessageIntake intake(budget, account);
    auto bytes = request(7, 10);
    bytes[0] = bytes[1] = bytes[2] = 0xFF;  // a length past the longest message
    intake.feed(bytes.data(), bytes.size());
    MessageIntake::Message message;
    // A stream marked bad yields no message, and nothing was held for the length the header
    // claimed.
    EXPECT_FALSE(intake.next(&message));
    EXPECT_TRUE(intake.bad());
    EXPECT_EQ(account.held, 0u);
}

}  // namespace
}  // namespace hv::wdfhost::test
