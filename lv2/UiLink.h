// The plugin's side of the link to its editor. Run hands it every message that came in on the
// control port and lets it write the notify port at the end of the block. Between an editor's
// "on" and "off" that is the patch (selected slot, rate, four genomes) whenever it changed, the
// slots a screen took after its tries ran out whenever they change, and the networks' live values
// at most ActivityRate times a second; with no editor on, nothing but the patch (and those slots)
// an editor asked for. A host may destroy an editor without passing on its "off": when the notify
// port stays too full for the live values for a second, the link stops as if it had.
//
// Everything but the constructor is called on the audio thread and allocates nothing, takes no
// lock and makes no system call.
#pragma once

#include "lv2/UiMessages.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>

#include <cstdint>

class ActionQueue;
class dendrelCore;

class UiLink {
public:
    static constexpr int ActivityRate = 60;

    // Called at instantiation; map must not be null.
    UiLink(const LV2_URID_Map* map, double sampleRate);

    void ConnectNotify(void* data) { m_Notify = static_cast<LV2_Atom_Sequence*>(data); }
    // Queues the action one event of the control port asks for, in its order with the others.
    // Returns whether it was the editor's; anything else is ignored.
    bool Dispatch(const LV2_Atom* event, ActionQueue& actions);
    // An undo or redo was acted on, found nothing to take or was dropped: the patch goes out with
    // this block even if unchanged, counting it, since an editor waits for its answer.
    void Undone() {
        m_Undos = (m_Undos + 1) & 0x7fffffff;
        m_PatchDue = true;
    }
    // Writes this block's notifications; frames is the block's length. While an editor is on,
    // the patch goes out when it differs from what the editor was last sent, by whatever way it
    // changed (editor, ports, restore); at any time when an editor asked for it or waits for
    // the answer to an undo.
    void Notify(const dendrelCore& core, uint32_t frames);
    // Whether an editor said it is on and has not said off since.
    bool Listening() const { return m_EditorCount > 0; }
    // The slots the latest screen took after its tries ran out (bit n for slot n); the editor is
    // told whenever it changes, and with every state it asks for.
    void SetRanOut(int slots) { m_RanOut = slots; }

private:
    bool WritePatch(LV2_Atom_Forge* forge, const dendrelCore& core);
    bool WriteRanOut(LV2_Atom_Forge* forge);
    bool WriteActivity(LV2_Atom_Forge* forge, const dendrelCore& core);
    // One event at time 0, wholly or not at all.
    bool WriteEvent(LV2_Atom_Forge* forge, const UiMessage& m);

    UiMessages m_Messages;
    LV2_Atom_Forge m_Forge;
    LV2_Atom_Sequence* m_Notify = nullptr;
    bool m_PatchDue = false;
    // What the editor was last told.
    int m_SentSlot = -1;
    int m_SentPercent = -1;
    int m_RanOut = 0;
    int m_SentRanOut = -1;
    int m_Undos = 0;
    uint8_t m_SentGenomes[dendrel_ui::PatchGenomeBytes] = {};
    uint32_t m_ActivityPeriod;
    uint32_t m_SinceActivity = 0;
    // The editors that said they are on and not yet off, each by the number it gives (0 for
    // one that gives none), so that one closing does not silence another. Beyond the places,
    // more editors only keep the stream going until those in them say off.
    static constexpr int MaxEditors = 8;
    int m_Editors[MaxEditors] = {};
    int m_EditorCount = 0;
    void EditorOn(int editor);
    void EditorOff(int editor);
    // Samples since live values last fitted into the notify port, while they did not.
    uint32_t m_Blocked = 0;
    uint32_t m_BlockedLimit;
};
