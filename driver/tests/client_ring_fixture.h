// A client's shared streaming ring in test memory, with the view the driver keeps of it.
#pragma once

#include <hvaudio_protocol.h>
#include <shared_ring_view.h>

#include <gtest/gtest.h>

#include <vector>

class ClientRingFixture {
public:
    ClientRingFixture(ULONG bufferSize, ULONG numInputs, ULONG numOutputs)
        : m_words(sharedBufferSize(bufferSize, numInputs, numOutputs) / 4, 0) {
        header() = SharedBufferHeader{ULONG(m_words.size() * 4), bufferSize, numInputs, numOutputs,
                                      0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 1, 1};
        EXPECT_TRUE(view.attach(m_words.data(), m_words.size() * 4, bufferSize, numInputs, numOutputs));
    }

    SharedBufferHeader& header() { return *reinterpret_cast<SharedBufferHeader*>(m_words.data()); }

    // Sample `frame` of input or output channel `channel` in the slot of `period`.
    LONG& input(ULONG period, ULONG channel, ULONG frame) { return view.inputChannel(period, channel)[frame]; }
    LONG& output(ULONG period, ULONG channel, ULONG frame) {
        return const_cast<LONG*>(view.outputChannel(period, channel))[frame];
    }

    SharedRingView view;

private:
    std::vector<std::uint32_t> m_words;
};
