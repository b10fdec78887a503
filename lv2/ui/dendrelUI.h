// One open editor of one plugin instance in an LV2 host. It keeps the editor's copy of the
// patch (selected slot, rate, four genomes) as the plugin last sent it, grows the four networks
// from the genomes with the engine to draw their wiring, and sets their live values from the
// plugin's activity messages. What the user does goes to the plugin as messages on its control
// port; the editor never changes its copy on its own, except for showing a click at once.
//
// Every function is called on the host's UI thread.
#pragma once

#include "engine/neural_net.h"
#include "lv2/UiMessages.h"
#include "lv2/ui/FrameCap.h"
#include "lv2/ui/dendrelUIPanel.h"

#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <memory>

class dendrelUI : public dendrelUIPanel::Listener {
public:
    // Tells the plugin that an editor is on, which brings the whole state and then the live
    // values; until the state has arrived the panel says it is waiting.
    // scale is the host's for its interface (1 at 100 %); now is the clock of the frame cap
    // and of asking again.
    using Now = FrameCap::Clock::time_point (*)();
    dendrelUI(const LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller,
              double scale = 1.0, Now now = FrameCap::Clock::now);
    // Tells the plugin that the editor is off, so that it stops sending.
    ~dendrelUI() override;

    // From the host's idle callback, before FLTK's event check: asks again for the state while
    // it has not arrived, since a host may drop a message or not run the plugin for a while;
    // has the views whose values changed draw, at most FrameRate times a second.
    void Idle();

    static constexpr int FrameRate = 60;

    dendrelUIPanel& Panel() { return *m_Panel; }
    // A port's new contents, as the host hands them over: only messages on the notify port are
    // read, anything else on it is ignored.
    void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

    void Selected(int slot) override;
    void MutationChanged(int percent) override;
    void BreedPressed() override;
    void RandomisePressed() override;
    void UndoPressed() override;
    void RedoPressed() override;

private:
    void Send(const UiMessage& m);
    // A message that carries nothing but its kind.
    void Send(UiMessage::Kind kind);
    void WritePort(uint32_t port, float value);
    void ShowPatch(const UiMessage& m);
    // After an undo or redo, the host's slot and rate controls follow the patch, so that it
    // shows, automates and saves what plays.
    void FollowUndo(const UiMessage& m);
    void ShowActivity(const float* values);
    // Hands the latest values of the slots that changed to their networks, for the frame.
    void ApplyValues();

    UiMessages m_Messages;
    LV2_Atom_Forge m_Forge;
    LV2UI_Write_Function m_Write;
    LV2UI_Controller m_Controller;
    std::unique_ptr<dendrelUIPanel> m_Panel;
    bool m_HavePatch = false;
    Now m_Now;
    FrameCap::Clock::time_point m_Asked;
    // This editor's number in its on and off messages: an instance may have several editors.
    int m_Editor;
    FrameCap m_Cap;
    // The slots whose values changed since their last frame (bit n for slot n), and the values
    // last received.
    int m_ChangedSlots = 0;
    float m_Values[dendrel_ui::ActivityValues] = {};
    // The plugin's count of undos and redos in the last patch (-1 before one said it), and this
    // editor's own still unanswered: the controls follow only the answer to the last of them,
    // so that a stale answer never moves them back while Ctrl+Z is held.
    int m_Undos = -1;
    int m_UndosAsked = 0;
    uint8_t m_Genomes[dendrel_ui::PatchGenomeBytes] = {};
    neural_net m_Net[dendrel_ui::NumSlots];
};
