/*
 * A fixed ring: m_Head marks the oldest entry and m_Count the place behind the newest.
 */
#include "lv2/ActionQueue.h"

bool ActionQueue::Push(const Action& a) {
    if (m_Count > 0 && !a.Heavy()) {
        Action& last = m_Ring[(m_Head + m_Count - 1) % Capacity];
        if (last.kind == a.kind) {
            last.value = a.value;
            return true;
        }
    }
    // Merging comes first, so a full queue still updates its last entry.
    if (m_Count == Capacity)
        return false;
    m_Ring[(m_Head + m_Count) % Capacity] = a;
    m_Count++;
    return true;
}

void ActionQueue::Pop() {
    if (m_Count == 0)
        return;
    m_Head = (m_Head + 1) % Capacity;
    m_Count--;
}
