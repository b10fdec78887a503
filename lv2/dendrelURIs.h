// The names under which the LV2 form of the module is known; the bundle's Turtle files use the
// same ones.
#pragma once

namespace dendrel_lv2 {
constexpr const char* PluginURI = "urn:dendrel:lv2:dendrel";
// The state property that holds the module's own patch text.
constexpr const char* PatchURI = "urn:dendrel:lv2:dendrel#patch";
// The state property that holds the history of generations behind undo, in its compact form.
constexpr const char* HistoryURI = "urn:dendrel:lv2:dendrel#history";
// The state property that holds the mutation rate in whole percent, an atom:Int.
constexpr const char* MutationURI = "urn:dendrel:lv2:dendrel#mutation";

// Port indices, as in dendrel.ttl: 8 audio inputs, 8 audio outputs, then the controls.
enum Port : unsigned {
    FirstAudioInput = 0,
    FirstAudioOutput = 8,
    SlotPort = 16,
    MutationPort = 17,
    RandomisePort = 18,
    BreedPort = 19,
    // atom:Sequence input: the host's time:Position, and the editor's messages.
    ControlPort = 20,
    // atom:Sequence output: the patch and the networks' live values, for the editor.
    NotifyPort = 21,
    // Triggers, as randomise and breed are.
    UndoPort = 22,
    RedoPort = 23,
    // "conditioned" (0, the default) or "raw" (1), and the conditioned output's level in dB.
    OutputModePort = 24,
    LevelPort = 25,
    // On: randomise and breed try new networks before they reach a slot.
    ScreenPort = 26,
    NumPorts = 27,
};
} // namespace dendrel_lv2
