/*
 * Passes the state on by trading indices into three copies. m_Back, m_Front and the low bits of
 * m_Middle stay a permutation of 0, 1 and 2: the first Publish stores 0 | 4 and takes back 2. Read
 * copies the front out under the mutex, as another reader may swap it away.
 */
#include "lv2/StateSnapshot.h"

#include "core/dendrelCore.h"

StateSnapshot::StateSnapshot() : m_Copies(new Copy[3]) {
    const GenerationHistory empty;
    for (int k = 0; k < 3; k++) {
        m_Copies[k].patch = Patch();
        m_Copies[k].Mutation = 0;
        m_Copies[k].Size = empty.SerialiseInto(m_Copies[k].History);
    }
}

void StateSnapshot::Publish(const dendrelCore& core) {
    Copy& back = m_Copies[m_Back];
    back.patch = core.GetPatch();
    back.Mutation = core.GetMutationPercent();
    back.Size = core.GetHistory().SerialiseInto(back.History);
    // Release: the copy's contents go with it; acquire: so does the one taken back.
    m_Back = int(m_Middle.exchange(unsigned(m_Back) | Fresh, std::memory_order_acq_rel) & 3u);
}

StateSnapshot::State StateSnapshot::Read() {
    std::lock_guard<std::mutex> one(m_Readers);
    // Without Fresh the middle is no newer than the front.
    if (m_Middle.load(std::memory_order_relaxed) & Fresh)
        m_Front = int(m_Middle.exchange(unsigned(m_Front), std::memory_order_acq_rel) & 3u);
    const Copy& front = m_Copies[m_Front];
    State s;
    s.patch = front.patch;
    s.Mutation = front.Mutation;
    s.History.assign(reinterpret_cast<const char*>(front.History), front.Size);
    return s;
}
