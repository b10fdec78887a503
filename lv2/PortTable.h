// The plugin's ports as the code has them, one row per port in index order: symbol, kind, and a
// control's range, default and properties; and which editor messages travel on which atom port.
// dendrel.ttl says the same for hosts, and the suite compares the two, so a port added, moved or
// changed on one side only fails a test. A new port gets its row here and its entry in the
// Turtle file.
#pragma once

#include "core/dendrelShape.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"

namespace dendrel_lv2 {

enum class PortKind { AudioInput, AudioOutput, ControlInput, AtomInput, AtomOutput };

// A control's properties as the Turtle file declares them (lv2:portProperty).
enum PortProperty : unsigned {
    NoProperty = 0,
    IntegerProperty = 1 << 0,
    EnumerationProperty = 1 << 1,
    ToggledProperty = 1 << 2,
    TriggerProperty = 1 << 3,
    ConnectionOptionalProperty = 1 << 4,
};

struct PortInfo {
    unsigned Index;
    const char* Symbol;
    PortKind Kind;
    // Controls only.
    float Minimum = 0, Default = 0, Maximum = 0;
    unsigned Properties = NoProperty;
};

// A slot's number on its control is 1 .. 4; the default is a new instance's slot, the first.
// The mutation default is the core's own rate for a new module.
constexpr PortInfo Ports[] = {
    {FirstAudioInput + 0, "in_1", PortKind::AudioInput},
    {FirstAudioInput + 1, "in_2", PortKind::AudioInput},
    {FirstAudioInput + 2, "in_3", PortKind::AudioInput},
    {FirstAudioInput + 3, "in_4", PortKind::AudioInput},
    {FirstAudioInput + 4, "in_5", PortKind::AudioInput},
    {FirstAudioInput + 5, "in_6", PortKind::AudioInput},
    {FirstAudioInput + 6, "in_7", PortKind::AudioInput},
    {FirstAudioInput + 7, "in_8", PortKind::AudioInput},
    {FirstAudioOutput + 0, "out_1", PortKind::AudioOutput},
    {FirstAudioOutput + 1, "out_2", PortKind::AudioOutput},
    {FirstAudioOutput + 2, "out_3", PortKind::AudioOutput},
    {FirstAudioOutput + 3, "out_4", PortKind::AudioOutput},
    {FirstAudioOutput + 4, "out_5", PortKind::AudioOutput},
    {FirstAudioOutput + 5, "out_6", PortKind::AudioOutput},
    {FirstAudioOutput + 6, "out_7", PortKind::AudioOutput},
    {FirstAudioOutput + 7, "out_8", PortKind::AudioOutput},
    {SlotPort, "slot", PortKind::ControlInput, 1, 1, dendrel_shape::NumSlots,
     IntegerProperty | EnumerationProperty},
    {MutationPort, "mutation", PortKind::ControlInput, 0, 2, dendrel_ui::MaxPercent,
     IntegerProperty},
    {RandomisePort, "randomise", PortKind::ControlInput, 0, 0, 1,
     ToggledProperty | TriggerProperty},
    {BreedPort, "breed", PortKind::ControlInput, 0, 0, 1, ToggledProperty | TriggerProperty},
    {ControlPort, "control", PortKind::AtomInput, 0, 0, 0, ConnectionOptionalProperty},
    {NotifyPort, "notify", PortKind::AtomOutput, 0, 0, 0, ConnectionOptionalProperty},
    {UndoPort, "undo", PortKind::ControlInput, 0, 0, 1, ToggledProperty | TriggerProperty},
    {RedoPort, "redo", PortKind::ControlInput, 0, 0, 1, ToggledProperty | TriggerProperty},
    // 0 "conditioned", 1 "raw"; the level in dB. The plugin's conditioning has the same figures.
    {OutputModePort, "output", PortKind::ControlInput, 0, 0, 1,
     IntegerProperty | EnumerationProperty},
    {LevelPort, "level", PortKind::ControlInput, -60, -6, 12},
    {ScreenPort, "screen", PortKind::ControlInput, 0, 1, 1, ToggledProperty},
};

// The editor's messages by the port they travel on, each with the words the port's description
// uses for it.
struct MessageOnPort {
    UiMessage::Kind Kind;
    unsigned Port;
    const char* Words;
};

constexpr MessageOnPort Messages[] = {
    {UiMessage::Select, ControlPort, "select"},
    {UiMessage::Mutation, ControlPort, "mutation"},
    {UiMessage::Randomise, ControlPort, "randomise"},
    {UiMessage::Breed, ControlPort, "breed"},
    {UiMessage::StateRequest, ControlPort, "state request"},
    {UiMessage::Undo, ControlPort, "undo"},
    {UiMessage::Redo, ControlPort, "redo"},
    {UiMessage::UiOn, ControlPort, "on and off"},
    {UiMessage::UiOff, ControlPort, "on and off"},
    {UiMessage::Patch, NotifyPort, "patch"},
    {UiMessage::Activity, NotifyPort, "live values"},
    {UiMessage::Screened, NotifyPort, "tries ran out"},
};

} // namespace dendrel_lv2
