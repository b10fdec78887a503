// The messages between the plugin and its editor, the one home of their format. The editor sends
// "on" when it opens and "off" when it closes, select, mutation, randomise, breed, undo, redo and
// a request for the whole state on the control port; while an editor is on, the plugin answers on
// the notify port with the patch (slot, rate, four genomes, the undos it acted on) whenever it
// changes, with the networks' live values at a bounded rate, and with the slots a screen took
// after its tries ran out. Every message is an atom:Object whose type names its kind; nothing
// else crosses between the two, so the editor may live in another thread or process.
#pragma once

#include "core/dendrelShape.h"

#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace dendrel_ui {
constexpr const char* UiURI = "urn:dendrel:lv2:dendrel#ui";
constexpr const char* SelectURI = "urn:dendrel:lv2:dendrel#Select";
constexpr const char* MutationURI = "urn:dendrel:lv2:dendrel#Mutation";
constexpr const char* RandomiseURI = "urn:dendrel:lv2:dendrel#Randomise";
constexpr const char* BreedURI = "urn:dendrel:lv2:dendrel#Breed";
constexpr const char* StateRequestURI = "urn:dendrel:lv2:dendrel#StateRequest";
constexpr const char* UndoURI = "urn:dendrel:lv2:dendrel#Undo";
constexpr const char* RedoURI = "urn:dendrel:lv2:dendrel#Redo";
// The editor opened and closed: the plugin sends live values only in between.
constexpr const char* UiOnURI = "urn:dendrel:lv2:dendrel#UiOn";
constexpr const char* UiOffURI = "urn:dendrel:lv2:dendrel#UiOff";
constexpr const char* PatchMessageURI = "urn:dendrel:lv2:dendrel#Patch";
constexpr const char* ActivityURI = "urn:dendrel:lv2:dendrel#Activity";
constexpr const char* SlotKeyURI = "urn:dendrel:lv2:dendrel#slot";
constexpr const char* PercentKeyURI = "urn:dendrel:lv2:dendrel#percent";
constexpr const char* GenomesKeyURI = "urn:dendrel:lv2:dendrel#genomes";
constexpr const char* ValuesKeyURI = "urn:dendrel:lv2:dendrel#values";
constexpr const char* ScreenedURI = "urn:dendrel:lv2:dendrel#Screened";
constexpr const char* RanOutKeyURI = "urn:dendrel:lv2:dendrel#ranOut";
constexpr const char* UndosKeyURI = "urn:dendrel:lv2:dendrel#undos";
constexpr const char* EditorKeyURI = "urn:dendrel:lv2:dendrel#editor";

using dendrel_shape::GenomeBytes;
using dendrel_shape::NumSlots;
constexpr int PatchGenomeBytes = NumSlots * GenomeBytes;
// Per slot: every neuron's output, then every network input. The outputs follow from the
// neurons, so the editor works them out itself.
constexpr int SlotValues = net_shape::NumNeurons + net_shape::NumInputs;
constexpr int ActivityValues = NumSlots * SlotValues;
constexpr int MaxPercent = 100;
// Room for one patch and one activity message with their headers; the notify port asks the host
// for at least this much.
constexpr int NotifyBytes = 4096;
} // namespace dendrel_ui

struct UiMessage {
    enum Kind {
        Unknown,
        Select,
        Mutation,
        Randomise,
        Breed,
        StateRequest,
        Patch,
        Activity,
        Undo,
        Redo,
        UiOn,
        UiOff,
        // Which slots the latest randomise or breed took after no candidate lived.
        Screened,
        LastKind = Screened
    };
    Kind kind = Unknown;
    int slot = 0;                     // Select, Patch: 0..3
    int percent = 0;                  // Mutation, Patch: 0..100
    const uint8_t* genomes = nullptr; // Patch: PatchGenomeBytes bytes, slot 0 first
    const float* values = nullptr;    // Activity: ActivityValues floats, slot 0 first
    int ranOut = 0;                   // Screened: bit n for slot n, 0..15
    // Patch: the undos and redos the plugin acted on so far, from any source, so that the editor
    // knows a patch that answers its own; -1 when a patch does not say.
    int undos = -1;
    // UiOn, UiOff: which editor says so, so that one closing does not silence another; 0 when a
    // message does not say (an editor from before they were told apart).
    int editor = 0;
};

class UiMessages {
public:
    // Maps every URI once; call where allocation is allowed.
    explicit UiMessages(const LV2_URID_Map* map);

    LV2_URID EventTransfer() const { return m_EventTransfer; }
    // The forge of one side, set up with this map's URIDs.
    void InitForge(LV2_Atom_Forge* forge) const;

    // Writes m as one atom:Object at the forge's position. False when it does not fit or its
    // fields are out of range; the forge then holds no half message worth reading. Allocates
    // nothing, so the audio thread may call it.
    bool Write(LV2_Atom_Forge* forge, const UiMessage& m) const;
    // The message an atom carries: Unknown for any other atom, and for a known kind with a
    // missing, mistyped, out-of-range or wrongly sized field, or one reaching past the atom's
    // end. The pointers of the result point into the atom. Allocates nothing.
    UiMessage Read(const LV2_Atom* atom) const;

private:
    const LV2_URID_Map* m_Map;
    LV2_URID m_EventTransfer;
    LV2_URID m_Kinds[UiMessage::LastKind + 1];
    LV2_URID m_Slot, m_Percent, m_Genomes, m_Values, m_RanOut, m_Undos, m_Editor;
    // The atom types, mapped once: reading may not call the map on the audio thread.
    LV2_Atom_Forge m_Types;
    LV2_URID m_Blank;
};
