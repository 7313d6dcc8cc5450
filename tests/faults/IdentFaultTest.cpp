// Resets and would-blocks at every call of an ident exchange (the accept,
// the reply, the reading of the query, the shutdown and the close): the
// caller gets the whole line or a reset, never part of it or a hang; the
// responder reports each call it answered and answers the next one as if
// nothing had happened.
#include "FaultsTestKit.h"

#include "irc/ambrel.h"

#include <sys/socket.h>

#include <memory>

namespace orv::test {
namespace {

const std::string reply = "6667, 113 : USERID : UNIX : joe\r\n";

struct Answer {
    std::string text;
    bool ended = false;
    bool reset = false;
};

// Runs the loop until the caller's stream has ended, taking what arrives.
// The caller's socket is not the loop's, so the loop is run in short
// slices between looks.
Answer ReadToEnd(PeerConnection& call)
{
    Answer answer;
    const auto look = [&] {
        char buffer[512];
        while (!answer.ended) {
            const ssize_t got = ::recv(call.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                answer.text.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return false;
            answer.ended = true;
            answer.reset = got < 0 && errno == ECONNRESET;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + defaultWait;
    while (!look() && std::chrono::steady_clock::now() < deadline)
        pumpUntil(look, 5ms);
    return answer;
}

class IdentFault : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        engine_->AuthOptions().UseAuth = true;
        engine_->AuthOptions().Enabled = true;
        engine_->AuthOptions().Ident = "joe";
        engine_->AuthOptions().ListenAddr = "127.0.0.1";
        engine_->AuthOptions().ListenPort = std::to_string(port_);
        engine_->SocketAuth = [this](TObject*) { ++answered_; };
        engine_->Loaded();
        ASSERT_NE(engine_->AuthOptions().Listener(), nullptr);
    }

    // One call, with the injector's fault armed at position, if any.
    Answer Ring(FaultInjector& injector)
    {
        injector.Track(engine_->AuthOptions().Listener()->Handle());
        PeerConnection call = PeerConnection::connectTo(port_);
        EXPECT_TRUE(call.valid());
        call.write("6667, 113\r\n");
        return ReadToEnd(call);
    }

    std::uint16_t port_ = freeLoopbackPort();
    std::unique_ptr<TAmbrel> engine_ = std::make_unique<TAmbrel>();
    int answered_ = 0;
};

TEST_P(IdentFault, AtEveryCallTheCallerGetsTheLineOrAResetAndTheNextCallIsAnswered)
{
    const Fault fault = GetParam();
    std::vector<Call> trace;
    {
        FaultInjector injector;
        const Answer clean = Ring(injector);
        EXPECT_EQ(clean.text, reply);
        EXPECT_TRUE(clean.ended && !clean.reset);
        trace = injector.Trace();
    }
    ASSERT_EQ(trace.front(), Call::Accept);
    ASSERT_EQ(trace.back(), Call::Close);
    for (std::size_t position = 0; position < trace.size(); ++position) {
        SCOPED_TRACE(std::string(FaultName(fault)) + " at call " + std::to_string(position) + " (" +
                     CallName(trace[position]) + ")");
        const int descriptors = OpenDescriptors();
        const int answeredBefore = answered_;
        Answer answer;
        {
            FaultInjector injector;
            injector.Arm(position, fault);
            answer = Ring(injector);
            EXPECT_TRUE(injector.Fired());
        }
        pumpFor(20ms);
        EXPECT_TRUE(answer.ended);
        if (fault == Fault::WouldBlock) {
            EXPECT_EQ(answer.text, reply);
            EXPECT_FALSE(answer.reset);
        } else {
            // A caller reset before the reply went out never hears it; one
            // reset after has it whole.  The stream ends in the reset, never
            // in a cut line; at the close the orderly end went out first.
            EXPECT_EQ(answer.reset, trace[position] != Call::Close);
            EXPECT_TRUE(answer.text.empty() || answer.text == reply) << answer.text;
            EXPECT_EQ(answer.text.empty(), trace[position] == Call::Accept || trace[position] == Call::Send);
        }
        // Only a caller lost before it was taken is no answered call.
        const bool lostBeforeTaken = fault == Fault::Reset && trace[position] == Call::Accept;
        EXPECT_EQ(answered_ - answeredBefore, lostBeforeTaken ? 0 : 1);
        EXPECT_EQ(OpenDescriptors(), descriptors);

        FaultInjector untouched;
        const Answer next = Ring(untouched);
        EXPECT_EQ(next.text, reply);
        EXPECT_TRUE(next.ended && !next.reset);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, IdentFault, ::testing::Values(Fault::Reset, Fault::WouldBlock),
                         [](const auto& info) { return info.param == Fault::Reset ? "Reset" : "WouldBlock"; });

} // namespace
} // namespace orv::test
