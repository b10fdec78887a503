// The LV2 editor's network view: the picture of the module's view (neurons on a circle, inputs in
// a column on the left, outputs on the right, a line per connection, each in the green of its
// live value), painted into a pixel buffer of its own and put on the window as one image. The
// module's view draws with some 200 toolkit calls per frame, each an X request; this one sends
// one image, whatever the values. Where the pixels cannot be shared with the X server (no shared
// memory, or pixels other than 32-bit words) an image would cross the socket whole, so the view
// draws as the module's view does, with the same look. A toggle button as the module's view is: its
// face is dark green, lit when selected.
//
// The picture is centred in the view and scales with it, as the panel lays it out. What each line
// and disc covers is worked out once per size and wiring, so a frame in which some part changed
// shade writes only the parts' pixels and puts the rectangle around the parts that changed.
// Everything here runs on the host's UI thread.
#pragma once

#include "lv2/ui/ImageBuffer.h"

#include "engine/neural_net.h"

#include <FL/Fl_Button.H>

#include <cstdint>
#include <vector>

class NeuralImageView : public Fl_Button {
public:
    NeuralImageView(int x, int y, int w, int h);
    ~NeuralImageView() override;

    // The network whose values are drawn, read at every draw; its wiring is read here, so this
    // is called again with every new genome. nullptr shows the face alone.
    void SetNetwork(const neural_net* net);
    void SetNeuronSize(int s);
    // The panel's mark over the view's top right corner, size pixels square 2 pixels in from
    // the edges (0: none): the image leaves it out, so that it never shows for a moment.
    void SetMark(int size);
    // The values changed: the view draws again at the next event check, putting only the
    // rectangle around the parts whose shade changed.
    void ValuesChanged();

    // The buffer and the parts' pixels follow the size: worked out here, never in draw.
    void resize(int x, int y, int w, int h) override;
    // Paints the buffer from the network's values and puts it on the window; allocates nothing.
    void draw() override;

    // Whether the picture goes out as an image (memory shared with the server), or is drawn
    // line by line and disc by disc.
    bool Image() const { return !m_Drawn; }
    // Paints the buffer as draw does, without drawing it.
    void Paint();
    // The colour of a pixel of the buffer (x, y inside the view) after Paint, as 0xRRGGBB.
    uint32_t PixelAt(int x, int y) const;

private:
    // The connections, then the neurons, the inputs and the outputs.
    static constexpr int MaxParts = net_shape::NumNeurons * net_shape::NeuronInputs +
                                    net_shape::NumOutputs + net_shape::NumNeurons +
                                    net_shape::NumInputs + net_shape::NumOutputs;
    struct Connection {
        int From;
        int To;
    };
    struct Point {
        int x, y;
    };
    struct Box {
        int left, top, right, bottom; // right and bottom just outside
    };
    bool Painted() const;
    Point NeuronPos(int i) const;
    Point ColumnPos(int k, int side) const;
    float SourceValue(int from) const;
    // Part p's value now.
    float PartValue(int p) const;
    // Works out which pixels each part owns: the ones it would be the last to paint.
    void Rebuild();
    void Line(Point a, Point b, int part, std::vector<int16_t>& owner) const;
    void Disc(Point centre, int part, std::vector<int16_t>& owner) const;
    // The module's view's way: the face, the lines, then the discs, and the mark over them.
    void DrawCalls();

    const neural_net* m_Net = nullptr;
    std::vector<Connection> m_Connections;
    ImageBuffer m_Image;
    int m_NeuronSize = 4;
    int m_Mark = 0;
    // No image to share at this size: drawn with the toolkit's calls.
    bool m_Drawn = false;
    int m_R = 0;
    int m_Spacing = 0;
    int m_Parts = 0;
    // Every pixel some part owns, in the buffer's order: its offset, and the part. A frame
    // rewrites them all in that order whenever any part changed shade, since the lines cross
    // the whole picture: one pass from the first row to the last costs less than a hop from
    // part to part, above all when the buffer has left the cache since the last frame.
    std::vector<uint32_t> m_Pixels;
    std::vector<uint8_t> m_Owner;
    static_assert(MaxParts <= 256, "a part's number fits in a byte");
    // Part p's pixels lie inside m_Box[p].
    Box m_Box[MaxParts] = {};
    // The shade each part was last painted in; -1 when it must be painted again.
    int m_Shade[MaxParts] = {};
    // The face colour painted, 0xffffffff when it must be painted again.
    uint32_t m_Face = 0xffffffff;
    // What the last Paint changed, to put.
    Box m_Changed = {};
};
