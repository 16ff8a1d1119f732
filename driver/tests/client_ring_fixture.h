// A client's shared streaming ring in test memory, with the view the driver keeps of it.
#pragma once

#include <hvaudio_protocol.h>
#include <shared_ring_view.h>

#include <gtest/gtest.h>

#include <vector>

class ClientRingFixture {
public:
    ClientRingFixture(ULONG bufferSize, ULONG numInputs, ULONG numOutputs)
        : words_(sharedBufferSize(bufferSize, numInputs, numOutputs) / 4, 0) {
        header() = SharedBufferHeader{
            ULONG(words_.size() * 4), bufferSize, numInputs, numOutputs, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 1, 1};
        EXPECT_TRUE(view.attach(words_.data(), words_.size() * 4, bufferSize, numInputs, numOutputs));
    }

    SharedBufferHeader& header() { return *reinterpret_cast<SharedBufferHeader*>(words_.data()); }

    // Sample `frame` of input or output channel `channel` in the slot of `period`.
    LONG& input(ULONG period, ULONG channel, ULONG frame) {
        return view.inputChannel(period, channel)[frame];
    }
    LONG& output(ULONG period, ULONG channel, ULONG frame) {
        return const_cast<LONG*>(view.outputChannel(period, channel))[frame];
    }

    SharedRingView view;

private:
    std::vector<std::uint32_t> words_;
};
