// What the user asked of the plugin, from its controls and its editor's messages, in the order
// asked, so that run can act on a bounded number of them: a flood of messages (an editor or a
// host gone wrong) costs one run no more than one randomise, breed, undo or redo. The rest waits
// for the following runs, up to a fixed number; past it, actions are dropped.
//
// Used on the audio thread: allocates nothing, takes no lock.
#pragma once

struct Action {
    enum Kind { Select, Mutation, Randomise, Breed, Undo, Redo };
    Kind kind = Select;
    int value = 0; // Select: slot 0..3; Mutation: whole percent

    // What costs a rebuild of networks and a recorded step.
    bool Heavy() const { return kind != Select && kind != Mutation; }
};

class ActionQueue {
public:
    static constexpr int Capacity = 64;

    // False when the queue is full and the action is dropped. A slot or rate right behind one of
    // its kind replaces it: the one before would be heard for no sample.
    bool Push(const Action& a);
    bool Empty() const { return m_Count == 0; }
    int Size() const { return m_Count; }
    const Action& Front() const { return m_Ring[m_Head]; }
    void Pop();
    void Clear() { m_Count = 0; }

private:
    Action m_Ring[Capacity];
    int m_Head = 0;
    int m_Count = 0;
};
