/*
 * Paints a network's live values into a shared pixel buffer and puts the changed rectangle on the
 * window, or draws with toolkit calls when no buffer can be shared. A change of wiring, neuron
 * size or view size runs Rebuild, which records the part that owns each covered pixel. Paint then
 * turns values into shades and rewrites those pixels if a shade differs from the last frame.
 * Rebuild, PartValue and DrawCalls share one part numbering (connections, neurons, inputs,
 * outputs) and must change together.
 */
#include "lv2/ui/NeuralImageView.h"

#include "dendrel/view/Fl_NeuralButton.h"
#include "dendrel/view/RanOutMark.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double DegToRad = 0.017453292519943295;
// As the module's view steps round its circle: in whole degrees.
constexpr int AngleStep = 360 / net_shape::NumNeurons;
// Painted faces are 24-bit colours with a zero top byte, so none can equal this.
constexpr uint32_t Unpainted = 0xffffffff;
// Set by ValuesChanged: a frame that only needs the parts that changed.
constexpr uchar DamageValues = FL_DAMAGE_USER1;
} // namespace

NeuralImageView::NeuralImageView(int x, int y, int w, int h) : Fl_Button(x, y, w, h, "") {
    type(FL_TOGGLE_BUTTON);
    box(FL_FLAT_BOX);
    color(FL_DARK_GREEN);
    selection_color(fl_color_cube(3, 6, 0));
    m_Connections.reserve(MaxParts);
    // The base class already holds this size, so it is the test for neither buffer nor toolkit
    // drawing that lets this first call through to set up the geometry.
    resize(x, y, w, h);
}

NeuralImageView::~NeuralImageView() = default;

void NeuralImageView::SetNetwork(const neural_net* net) {
    // Only the pointer is kept, and later paints read through it, so the network must stay alive
    // until another one or nullptr is set.
    m_Net = net;
    m_Connections.clear();
    if (net)
        for_each_connection(*net, [this](int from, int to) {
            m_Connections.push_back(Connection{from, to});
        });
    Rebuild();
    redraw();
}

void NeuralImageView::SetNeuronSize(int s) {
    if (s == m_NeuronSize)
        return;
    m_NeuronSize = s;
    // Also marks the face as unpainted, so the next Paint clears the pixels that smaller discs no
    // longer cover.
    Rebuild();
    redraw();
}

// Needs no Rebuild: the mark is never in the buffer, it only decides which strips draw puts.
void NeuralImageView::SetMark(int size) {
    if (size != m_Mark)
        redraw();
    m_Mark = size;
}

void NeuralImageView::ValuesChanged() {
    damage(DamageValues);
}

void NeuralImageView::resize(int x, int y, int w, int h) {
    // A mere move keeps the buffer, since all geometry is relative to the view's corner. The last
    // test tries again when there is neither a matching buffer nor toolkit drawing.
    const bool sized = w != this->w() || h != this->h() || (!Painted() && !m_Drawn);
    Fl_Button::resize(x, y, w, h);
    if (!sized)
        return;
    m_Image.Resize(w, h);
    m_Drawn = !m_Image.SharesMemory() && w > 0 && h > 0;
    m_R = w / 3;
    m_Spacing = w / net_shape::NumInputs;
    Rebuild();
}

// The module's view's geometry, in the view's own coordinates, centred.
NeuralImageView::Point NeuralImageView::NeuronPos(int i) const {
    // Angle 0 points down, as y grows downwards: neuron 0 is at the bottom of the circle and the
    // following ones run anticlockwise.
    const double theta = i * AngleStep * DegToRad;
    return {int(w() / 2 + m_R * std::sin(theta)), int(h() / 2 + m_R * std::cos(theta))};
}

NeuralImageView::Point NeuralImageView::ColumnPos(int k, int side) const {
    // side is -1 for the inputs and +1 for the outputs, and also gives the direction from the
    // centre. Each entry sits in the middle of its slot: with a spacing of 30 and 8 entries, the
    // first lies 105 pixels above the centre and the last 105 below.
    const int count = side < 0 ? net_shape::NumInputs : net_shape::NumOutputs;
    return {w() / 2 + side * (m_R + m_Spacing),
            h() / 2 - (m_Spacing * count) / 2 + int(m_Spacing * (k + 0.5))};
}

float NeuralImageView::SourceValue(int from) const {
    return from < net_shape::FirstInput ? m_Net->get_neuron_output(from)
                                        : m_Net->inputs[from - net_shape::FirstInput];
}

float NeuralImageView::PartValue(int p) const {
    // Takes the part number through the groups in order, subtracting each group's size. A line has
    // the value of its source, so it gets the same shade as the disc it starts from.
    const int lines = int(m_Connections.size());
    if (p < lines)
        return SourceValue(m_Connections[size_t(p)].From);
    p -= lines;
    if (p < net_shape::NumNeurons)
        return m_Net->get_neuron_output(p);
    p -= net_shape::NumNeurons;
    if (p < net_shape::NumInputs)
        return m_Net->inputs[p];
    return m_Net->get_output(p - net_shape::NumInputs);
}

// A one pixel line with both ends, as a thin X line is drawn; what falls outside is left out.
void NeuralImageView::Line(Point a, Point b, int part, std::vector<int16_t>& owner) const {
    const int width = w(), height = h();
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    // Bresenham's algorithm in integers, with dy held negative; one pass may step in x, in y or in
    // both. From (0,0) to (3,1) it visits (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    for (;;) {
        // Points outside are skipped but still stepped through, so the loop always reaches b.
        if (a.x >= 0 && a.x < width && a.y >= 0 && a.y < height)
            owner[size_t(a.y) * size_t(width) + size_t(a.x)] = int16_t(part);
        if (a.x == b.x && a.y == b.y)
            break;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            a.x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            a.y += sy;
        }
    }
}

// A filled disc of the neuron size, its box where the module's view puts its pie: the pixels
// whose centres lie within half a pixel of the circle the box holds.
void NeuralImageView::Disc(Point centre, int part, std::vector<int16_t>& owner) const {
    const int size = m_NeuronSize;
    const int left = centre.x - size / 2, top = centre.y - size / 2;
    // For size 4 the centre is 1.5 and the reach 2: a corner pixel has a squared distance of 4.5,
    // above 4, and is left out, while its neighbour on the edge has 2.5 and is kept. That leaves
    // 12 of the 16 pixels.
    const double c = (size - 1) / 2.0;
    const double reach = c + 0.5;
    const int width = w(), height = h();
    for (int j = 0; j < size; j++) {
        const int y = top + j;
        if (y < 0 || y >= height)
            continue;
        for (int i = 0; i < size; i++) {
            const int x = left + i;
            const double ex = i - c, ey = j - c;
            if (x >= 0 && x < width && ex * ex + ey * ey <= reach * reach)
                owner[size_t(y) * size_t(width) + size_t(x)] = int16_t(part);
        }
    }
}

void NeuralImageView::Rebuild() {
    m_Face = Unpainted;
    m_Parts = 0;
    m_Pixels.clear();
    m_Owner.clear();
    if (!Painted() || !m_Net)
        return;
    // Painted in the module's view's order, lines first, so the discs cover their ends; a pixel
    // belongs to the last part that paints it.
    std::vector<int16_t> owner(size_t(w()) * size_t(h()), -1);
    const int first = net_shape::FirstInput;
    int part = 0;
    for (const Connection& c : m_Connections) {
        // Numbers from FirstInput up mean an input at the From end but an output at the To end,
        // hence the different columns.
        const Point a = c.From < first ? NeuronPos(c.From) : ColumnPos(c.From - first, -1);
        const Point b = c.To < first ? NeuronPos(c.To) : ColumnPos(c.To - first, +1);
        Line(a, b, part++, owner);
    }
    for (int i = 0; i < net_shape::NumNeurons; i++)
        Disc(NeuronPos(i), part++, owner);
    for (int k = 0; k < net_shape::NumInputs; k++)
        Disc(ColumnPos(k, -1), part++, owner);
    for (int k = 0; k < net_shape::NumOutputs; k++)
        Disc(ColumnPos(k, +1), part++, owner);
    m_Parts = part;

    // Starts inside out, so the first pixel sets all four edges. A part wholly covered by later
    // ones stays that way and adds nothing when Paint joins the boxes.
    for (int p = 0; p < m_Parts; p++)
        m_Box[p] = {w(), h(), 0, 0};
    for (size_t i = 0; i < owner.size(); i++) {
        const int o = owner[i];
        if (o < 0)
            continue;
        m_Pixels.push_back(uint32_t(i));
        m_Owner.push_back(uint8_t(o));
        const int x = int(i % size_t(w())), y = int(i / size_t(w()));
        Box& box = m_Box[o];
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
    }
}

uint32_t NeuralImageView::PixelAt(int x, int y) const {
    if (!Painted() || x < 0 || y < 0 || x >= w() || y >= h())
        return 0;
    return m_Image.Data()[size_t(y) * size_t(w()) + size_t(x)] & 0xffffff;
}

bool NeuralImageView::Painted() const {
    return m_Image.Data() && m_Image.Width() == w() && m_Image.Height() == h();
}

void NeuralImageView::Paint() {
    // An inside-out box stands for no change, and draw puts nothing for it in a frame of values.
    m_Changed = {w(), h(), 0, 0};
    if (!Painted())
        return;
    uchar r, g, b;
    Fl::get_color(value() ? selection_color() : color(), r, g, b);
    const uint32_t face = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    // True after a toggle or a Rebuild. The fill wipes out every part, so all shades are reset to
    // have them painted again.
    if (face != m_Face) {
        std::fill(m_Image.Data(), m_Image.Data() + size_t(w()) * size_t(h()), face);
        m_Face = face;
        std::fill(m_Shade, m_Shade + MaxParts, -1);
        m_Changed = {0, 0, w(), h()};
    }
    if (!m_Net)
        return;
    uint32_t colour[MaxParts];
    bool changed = false;
    for (int p = 0; p < m_Parts; p++) {
        const int shade = Fl_NeuralButton::Shade(PartValue(p));
        // The shade goes into the green byte alone: 200 gives 0x00c800. It is set for unchanged
        // parts too, as the pixel pass below rewrites every owned pixel.
        colour[p] = uint32_t(shade) << 8;
        if (shade == m_Shade[p])
            continue;
        m_Shade[p] = shade;
        changed = true;
        const Box& box = m_Box[p];
        m_Changed = {std::min(m_Changed.left, box.left), std::min(m_Changed.top, box.top),
                     std::max(m_Changed.right, box.right), std::max(m_Changed.bottom, box.bottom)};
    }
    if (!changed)
        return;
    uint32_t* const pixels = m_Image.Data();
    const size_t count = m_Pixels.size();
    for (size_t i = 0; i < count; i++)
        pixels[m_Pixels[i]] = colour[m_Owner[i]];
}

void NeuralImageView::DrawCalls() {
    Fl_Button::draw();
    if (m_Net) {
        const int first = net_shape::FirstInput;
        const int half = m_NeuronSize / 2;
        // Positions are relative to the view, while the toolkit draws in window coordinates.
        auto at = [this](Point p) { return Point{x() + p.x, y() + p.y}; };
        int part = 0;
        for (const Connection& c : m_Connections) {
            fl_color(0, Fl_NeuralButton::Shade(PartValue(part++)), 0);
            const Point a = at(c.From < first ? NeuronPos(c.From) : ColumnPos(c.From - first, -1));
            const Point b = at(c.To < first ? NeuronPos(c.To) : ColumnPos(c.To - first, +1));
            fl_line(a.x, a.y, b.x, b.y);
        }
        // Takes the next part number at each call, so the loops below must keep the order of
        // PartValue.
        auto disc = [&](Point p) {
            fl_color(0, Fl_NeuralButton::Shade(PartValue(part++)), 0);
            p = at(p);
            fl_pie(p.x - half, p.y - half, m_NeuronSize, m_NeuronSize, 0.0, 360.0);
        };
        for (int i = 0; i < net_shape::NumNeurons; i++)
            disc(NeuronPos(i));
        for (int k = 0; k < net_shape::NumInputs; k++)
            disc(ColumnPos(k, -1));
        for (int k = 0; k < net_shape::NumOutputs; k++)
            disc(ColumnPos(k, +1));
    }
    // Drawn over, so the mark comes again at once, as the panel draws it.
    if (m_Mark > 0)
        RanOutMark::Draw(x(), y(), w(), m_Mark);
}

void NeuralImageView::draw() {
    if (m_Drawn) {
        DrawCalls();
        return;
    }
    // Compared as a whole, not as a bit: when an expose or redraw is pending as well, the entire
    // picture must be put.
    const bool valuesOnly = damage() == DamageValues;
    // Must run before m_Changed is read below, since it works out that box for this frame.
    Paint();
    if (!Painted())
        return;
    const int width = w(), height = h();
    // A frame of new values puts what changed; anything else (an expose, the window drawn
    // again) the whole picture.
    const Box all = {0, 0, width, height};
    const Box put = valuesOnly ? m_Changed : all;
    if (put.right <= put.left || put.bottom <= put.top)
        return;
    // Clips a strip to the area to be put and sends nothing if they do not meet.
    auto part = [&](Box b) {
        b = {std::max(b.left, put.left), std::max(b.top, put.top), std::min(b.right, put.right),
             std::min(b.bottom, put.bottom)};
        if (b.right > b.left && b.bottom > b.top)
            m_Image.Put(b.left, b.top, b.right - b.left, b.bottom - b.top, x() + b.left,
                        y() + b.top);
    };
    // Keeps the mark inside the view with its 2 pixel margin: in a view of 100 x 80, a mark of 90
    // is cut to 78.
    const int size = std::min(m_Mark, std::min(width, height) - 2);
    if (size <= 0) {
        part(all);
        return;
    }
    // Around the mark: the rows above it, its rows left and right of it, the rows below.
    const int left = std::max(0, width - size - 2), top = 2, bottom = top + size;
    // For a width of 200 and a mark of 12, the gap covers columns 186 to 197 and rows 2 to 13. The
    // four strips cover the rest without overlapping.
    part({0, 0, width, top});
    part({0, top, left, bottom});
    part({left + size, top, width, bottom});
    part({0, bottom, width, height});
}
