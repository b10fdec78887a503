// The plugin's state as last published by the audio thread (patch, mutation rate and the history
// of generations in its compact form) for a save on another thread, always as one whole: a save
// never pairs a patch with a history from another moment.
//
// Three copies, handed between the writer and the reader with one atomic exchange each (a triple
// buffer): the writer fills the one it owns and swaps it in; the reader swaps in the newest one
// when there is one and reads it at leisure. Neither ever waits for the other, and the reader
// never retries, however often the writer publishes.
#pragma once

#include "core/GenerationHistory.h"
#include "core/Patch.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class dendrelCore;

class StateSnapshot {
public:
    struct State {
        Patch patch;
        int Mutation = 0;
        std::string History;
    };

    // Allocates the three copies, each with room for a full history.
    StateSnapshot();

    // Called by the single writer (run, or a function of the instantiation class); allocates
    // nothing, takes no lock and never waits.
    void Publish(const dendrelCore& core);
    // Called from any thread but the writer's; allocates. Readers wait for each other only.
    State Read();

private:
    struct Copy {
        Patch patch;
        int Mutation;
        std::size_t Size;
        unsigned char History[GenerationHistory::MaxFormBytes];
    };
    static constexpr unsigned Fresh = 4; // beside the index: published since the last read

    std::unique_ptr<Copy[]> m_Copies;
    int m_Back = 0;  // the writer's
    int m_Front = 1; // the reader's
    std::atomic<unsigned> m_Middle{2};
    std::mutex m_Readers;
};
