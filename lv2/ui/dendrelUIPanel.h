// The editor's face inside an LV2 host: the four live network views in a 2 x 2 grid on a black
// panel (slot 1 top left), and along the bottom the mutation slider "M" with its percent readout,
// the breed button "@" and the randomise button "E". Larger than the synthesiser's editor, whose
// 8 px labels and 1 px per percent were hard to use; the host's own window takes the place of
// the drag bar and the hide button.
//
// It fills whatever size the host gives it: the views stay square and as large as fit, centred,
// with the bottom row across their width; labels grow with the layout, so that they read the same
// at a host's 200 % scale as at 100 %. Only the left button acts: a right click is a host's
// business (a context menu), not a selection.
//
// The window is drawn straight, not through a second buffer: every frame of live values would
// copy the whole grid again, which costs more than drawing it. The views put whole images, so
// they never show half drawn.
//
// The panel owns no networks and no state of the plugin: it shows what its owner hands over and
// reports what the user does through Listener. Everything here runs on the host's UI thread.
#pragma once

#include "core/dendrelShape.h"
#include "lv2/ui/NeuralImageView.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>

struct neural_net;

class dendrelUIPanel : public Fl_Window {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void Selected(int slot) = 0;
        virtual void MutationChanged(int percent) = 0;
        virtual void BreedPressed() = 0;
        virtual void RandomisePressed() = 0;
        virtual void UndoPressed() = 0;
        virtual void RedoPressed() = 0;
    };

    // The size at a scale of 1.
    static constexpr int Width = 332;
    static constexpr int Height = 372;

    // scale is the host's (1 at 100 %); the panel opens at Width x Height times it.
    explicit dendrelUIPanel(Listener* listener, double scale = 1.0);
    ~dendrelUIPanel() override;

    // Hands slot n's network to its view and lists its wiring; the view reads the values at
    // every redraw.
    void ShowNetwork(int n, neural_net* net);
    // Shows slot n as the selected one; n outside 0..3 is ignored.
    void SetCurrent(int n);
    // Moves the slider and the readout to a rate, unless the user is dragging the slider.
    void SetPercent(int percent);
    int Percent() const { return m_Percent; }
    // The live values changed: the views draw again at the next event check.
    void RedrawViews();
    // The same for the slots of a mask (bit n for slot n) only.
    void RedrawViews(int slots);
    // While the plugin's state has not arrived, the panel says so in place of the views, and
    // takes no clicks: it would show, and act on, networks that are not the plugin's.
    void SetWaiting(bool waiting);
    bool Waiting() const { return m_Waiting->visible(); }
    // Marks the slots (bit n for slot n) that the latest randomise or breed took after its tries
    // ran out, none of the candidates moving; clears the others.
    void ShowRanOut(int slots);
    bool RanOutShown(int n) const { return m_RanOut[n]; }

    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
    // The window, then the marks of ShowRanOut over their views, whichever part was drawn.
    void draw() override;

    // Where the slider sits for a rate and the rate for a place: the left half of the slider
    // covers 0 to 10 percent, the useful range, the right half the rest.
    static double PositionOf(int percent);
    static int PercentAt(double position);

    static void cb_Mutation(Fl_Slider* o, void* v);
    static void cb_Select(NeuralImageView* o, void* v);
    static void cb_Clear(Fl_Button* o, void* v);
    static void cb_Mutate(Fl_Button* o, void* v);

private:
    void cb_Mutation_i(Fl_Slider* o, void* v);
    void cb_Select_i(NeuralImageView* o, void* v);
    void cb_Clear_i(Fl_Button* o, void* v);
    void cb_Mutate_i(Fl_Button* o, void* v);

    // Keys the panel answers: 1 to 4 select a slot, Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo.
    // Returns whether the key was used; further shortcuts belong here.
    bool Shortcut(int key, int state);
    void ShowReadout();
    // The size of the mark over a view of the present size.
    int MarkSize(const NeuralImageView* view) const;
    // Places every widget for the panel's present size.
    void Layout();

    static int Numbers[4];

    Listener* m_Listener;
    Fl_Slider* m_MutationSlider;
    Fl_Box* m_Readout;
    Fl_Box* m_Waiting;
    Fl_Button* m_Mutate;
    Fl_Button* m_Clear;
    NeuralImageView* m_NeuralButton[dendrel_shape::NumSlots];
    bool m_RanOut[dendrel_shape::NumSlots] = {};
    int m_Percent = 2;
    char m_ReadoutText[8] = "";
};
