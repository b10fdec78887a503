// The module's editor: the four network views in a 2 x 2 grid on a black panel (slot 0 top left),
// and along the bottom the mutation-rate slider "M", the breed button "@" and the randomise
// button "E". Clicking a view selects its slot; Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redo.
// The editor keeps no module state of its own.
//
// Everything here runs on the GUI toolkit's thread, between the module's blocks.
#pragma once

#include "dendrel/view/Fl_NeuralButton.h"
#include "framework/OmbrixPluginGUI.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

class dendrel;
struct HostInfo;
struct neural_net;

class dendrelGUI : public OmbrixPluginGUI {
public:
    // The host record is accepted for the editor's usual signature and not read.
    dendrelGUI(int w, int h, dendrel* o, const HostInfo* Info);
    ~dendrelGUI() override;

    void UpdateValues() override;
    OmbrixPlugin* GetPlugin() override;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; everything else goes to the window as before.
    int handle(int event) override;
    // The window, then a mark over each view whose slot the module's screen could not fill with
    // a moving network (only where a host turned screening on).
    void draw() override;

    // Shows slot n as the selected one without changing the module; n outside 0..3 is ignored.
    void SetCurrent(int n);
    // The module's slot rebuild, in this order: the network, then its connections.
    void SetNeuron(int n, const neural_net* net) { m_NeuralButton[n]->SetNeuron(net); }
    void ClearConnections(int n) { m_NeuralButton[n]->ClearConnections(); }
    void AddConnection(int n, int From, int To) { m_NeuralButton[n]->AddConnection(From, To); }

    static void cb_Mutation(Fl_Slider* o, void* v);
    static void cb_Select(Fl_NeuralButton* o, void* v);
    static void cb_Clear(Fl_Button* o, void* v);
    static void cb_Mutate(Fl_Button* o, void* v);

private:
    void cb_Mutation_i(Fl_Slider* o, void* v);
    void cb_Select_i(Fl_NeuralButton* o, void* v);
    void cb_Clear_i(Fl_Button* o, void* v);
    void cb_Mutate_i(Fl_Button* o, void* v);

    // View n carries &Numbers[n] as its user data, so its callback knows the slot.
    static int Numbers[4];

    dendrel* m_Plugin;
    Fl_Group* m_Group;
    Fl_Slider* m_MutationSlider;
    Fl_Button* m_Clear;
    Fl_Button* m_Mutate;
    Fl_NeuralButton* m_NeuralButton[4];
};
