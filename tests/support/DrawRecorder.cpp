#include "tests/support/DrawRecorder.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Widget.H>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

// Name and text must match exactly, numbers only to within 1e-6, which absorbs rounding in
// transformed coordinates: 0.5 equals 0.5000001 but not 0.50001. The sizes are compared first so
// that the loop can index both lists.
bool DrawCall::operator==(const DrawCall& other) const {
    if (op != other.op || text != other.text || args.size() != other.args.size())
        return false;
    for (size_t i = 0; i < args.size(); ++i)
        if (std::fabs(args[i] - other.args[i]) > 1e-6)
            return false;
    return true;
}

// Prints a call as source-like text, for example rectf(1, 2, 3, 4) or draw("A", 5, 6).
std::ostream& operator<<(std::ostream& out, const DrawCall& call) {
    out << call.op << '(';
    const char* sep = "";
    // A draw of empty text still prints its quotes, as draw("", 5, 6), so it can't be mistaken for
    // a call without text.
    if (!call.text.empty() || call.op == "draw") {
        out << '"' << call.text << '"';
        sep = ", ";
    }
    for (double a : call.args) {
        out << sep << a;
        sep = ", ";
    }
    return out << ')';
}

// Every virtual drawing operation is replaced: the base versions talk to the X server.
class DrawRecorder::Driver : public Fl_Graphics_Driver {
public:
    // Points to the recorder's list between begin and end and is null otherwise, when add drops
    // what it gets.
    std::vector<DrawCall>* out = nullptr;
    // True while FLTK's own rotate runs, so that the mult_matrix it calls isn't recorded as a
    // second entry.
    bool in_rotate = false;

    void add(const char* op, std::vector<double> args, std::string text = {}) {
        if (out)
            out->emplace_back(op, std::move(args), std::move(text));
    }

    // The base call keeps the current colour for code that reads it back. The index is resolved to
    // red, green and blue, so a palette colour and the same colour given by components record
    // alike.
    void color(Fl_Color c) override {
        Fl_Graphics_Driver::color(c);
        uchar r, g, b;
        Fl::get_color(c, r, g, b);
        add("color", {double(r), double(g), double(b)});
    }
    void color(uchar r, uchar g, uchar b) override {
        Fl_Graphics_Driver::color(fl_rgb_color(r, g, b));
        add("color", {double(r), double(g), double(b)});
    }
    // The dash pattern isn't recorded: two styles that differ only in their dashes compare equal.
    void line_style(int style, int width, char*) override {
        add("line_style", {double(style), double(width)});
    }
    // The base call stores the size that the width methods below read through size().
    void font(Fl_Font face, Fl_Fontsize size) override {
        Fl_Graphics_Driver::font(face, size);
        add("font", {double(face), double(size)});
    }
    // Half the font size per byte: a stable stand-in so that label layout still happens.
    double width(const char*, int n) override { return 0.5 * size() * n; }
    // One character counts as half the font size however many bytes its UTF-8 form has. At size 12
    // a two-byte character is 6 wide here but 12 in the string form above.
    double width(unsigned int) override { return 0.5 * size(); }
    // The box rises from the baseline by the font height. The width is cut to a whole number: 3
    // bytes at size 13 give 19.5, so w is 19.
    void text_extents(const char* s, int n, int& dx, int& dy, int& w, int& h) override {
        dx = 0;
        dy = -height();
        w = int(width(s, n));
        h = height();
    }

    // Multiplying by 1. turns the ints into doubles, since a braced list for a vector of double
    // refuses the narrowing from int.
    void rect(int x, int y, int w, int h) override {
        add("rect", {1. * x, 1. * y, 1. * w, 1. * h});
    }
    void rectf(int x, int y, int w, int h) override {
        add("rectf", {1. * x, 1. * y, 1. * w, 1. * h});
    }
    void xyline(int x, int y, int x1) override { add("xyline", {1. * x, 1. * y, 1. * x1}); }
    void xyline(int x, int y, int x1, int y2) override {
        add("xyline", {1. * x, 1. * y, 1. * x1, 1. * y2});
    }
    void xyline(int x, int y, int x1, int y2, int x3) override {
        add("xyline", {1. * x, 1. * y, 1. * x1, 1. * y2, 1. * x3});
    }
    void yxline(int x, int y, int y1) override { add("yxline", {1. * x, 1. * y, 1. * y1}); }
    void yxline(int x, int y, int y1, int x2) override {
        add("yxline", {1. * x, 1. * y, 1. * y1, 1. * x2});
    }
    void yxline(int x, int y, int y1, int x2, int y3) override {
        add("yxline", {1. * x, 1. * y, 1. * y1, 1. * x2, 1. * y3});
    }
    void line(int x, int y, int x1, int y1) override {
        add("line", {1. * x, 1. * y, 1. * x1, 1. * y1});
    }
    void line(int x, int y, int x1, int y1, int x2, int y2) override {
        add("line", {1. * x, 1. * y, 1. * x1, 1. * y1, 1. * x2, 1. * y2});
    }
    void point(int x, int y) override { add("point", {1. * x, 1. * y}); }
    void loop(int x0, int y0, int x1, int y1, int x2, int y2) override {
        add("loop", {1. * x0, 1. * y0, 1. * x1, 1. * y1, 1. * x2, 1. * y2});
    }
    void loop(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) override {
        add("loop", {1. * x0, 1. * y0, 1. * x1, 1. * y1, 1. * x2, 1. * y2, 1. * x3, 1. * y3});
    }
    void polygon(int x0, int y0, int x1, int y1, int x2, int y2) override {
        add("polygon", {1. * x0, 1. * y0, 1. * x1, 1. * y1, 1. * x2, 1. * y2});
    }
    void polygon(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) override {
        add("polygon", {1. * x0, 1. * y0, 1. * x1, 1. * y1, 1. * x2, 1. * y2, 1. * x3, 1. * y3});
    }
    void arc(int x, int y, int w, int h, double a1, double a2) override {
        add("arc", {1. * x, 1. * y, 1. * w, 1. * h, a1, a2});
    }
    void pie(int x, int y, int w, int h, double a1, double a2) override {
        add("pie", {1. * x, 1. * y, 1. * w, 1. * h, a1, a2});
    }

    // The text is copied by length, because s needn't end at n bytes and may not outlive the call.
    void draw(const char* s, int n, int x, int y) override {
        add("draw", {1. * x, 1. * y}, std::string(s, n));
    }
    // Rotated text shares the name draw; the angle as a third number tells it from level text.
    void draw(int angle, const char* s, int n, int x, int y) override {
        add("draw", {1. * x, 1. * y, 1. * angle}, std::string(s, n));
    }
    void rtl_draw(const char* s, int n, int x, int y) override {
        add("rtl_draw", {1. * x, 1. * y}, std::string(s, n));
    }

    void begin_points() override { add("begin_points", {}); }
    void begin_line() override { add("begin_line", {}); }
    void begin_loop() override { add("begin_loop", {}); }
    void begin_polygon() override { add("begin_polygon", {}); }
    void begin_complex_polygon() override { add("begin_complex_polygon", {}); }
    void gap() override { add("gap", {}); }
    void end_points() override { add("end_points", {}); }
    void end_line() override { add("end_line", {}); }
    void end_loop() override { add("end_loop", {}); }
    void end_polygon() override { add("end_polygon", {}); }
    void end_complex_polygon() override { add("end_complex_polygon", {}); }
    // Recorded after the current matrix: with a translation of 10, 20 in force, vertex 1, 2 is
    // stored as 11, 22. This depends on the matrix functions below still forwarding to FLTK.
    void vertex(double x, double y) override {
        add("vertex", {transform_x(x, y), transform_y(x, y)});
    }
    // These coordinates have already been through the matrix, so they are stored as they come,
    // under the same name as vertex.
    void transformed_vertex(double x, double y) override { add("vertex", {x, y}); }
    void circle(double x, double y, double r) override {
        add("circle", {transform_x(x, y), transform_y(x, y), radius(r)});
    }
    void arc(double x, double y, double r, double start, double end) override {
        add("arc", {transform_x(x, y), transform_y(x, y), radius(r), start, end});
    }
    // The control points are stored as given, before the current matrix, unlike those of vertex.
    void curve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3) override {
        add("curve", {x0, y0, x1, y1, x2, y2, x3, y3});
    }

    void push_clip(int x, int y, int w, int h) override {
        add("push_clip", {1. * x, 1. * y, 1. * w, 1. * h});
    }
    void push_no_clip() override { add("push_no_clip", {}); }
    void pop_clip() override { add("pop_clip", {}); }
    // Returns the rectangle unchanged and 0, FLTK's answer for "nothing was cut off". Pushed clips
    // are recorded but don't narrow this result.
    int clip_box(int x, int y, int w, int h, int& X, int& Y, int& W, int& H) override {
        X = x;
        Y = y;
        W = w;
        H = h;
        return 0;
    }
    // Reports every area as visible, so drawing code that skips clipped parts still runs and is
    // recorded.
    int not_clipped(int, int, int, int) override { return 1; }

    // Position, size and depth are kept, the pixels and the line stride are not, so different
    // images drawn at the same place compare equal.
    void draw_image(const uchar*, int X, int Y, int W, int H, int D, int) override {
        add("draw_image", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * D});
    }
    void draw_image_mono(const uchar*, int X, int Y, int W, int H, int D, int) override {
        add("draw_image_mono", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * D});
    }
    // The callback that would supply the pixel rows is never called.
    void draw_image(Fl_Draw_Image_Cb, void*, int X, int Y, int W, int H, int D) override {
        add("draw_image", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * D});
    }
    void draw_image_mono(Fl_Draw_Image_Cb, void*, int X, int Y, int W, int H, int D) override {
        add("draw_image_mono", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * D});
    }
    void draw(Fl_RGB_Image*, int X, int Y, int W, int H, int cx, int cy) override {
        add("draw_rgb_image", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * cx, 1. * cy});
    }
    void draw(Fl_Pixmap*, int X, int Y, int W, int H, int cx, int cy) override {
        add("draw_pixmap", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * cx, 1. * cy});
    }
    void draw(Fl_Bitmap*, int X, int Y, int W, int H, int cx, int cy) override {
        add("draw_bitmap", {1. * X, 1. * Y, 1. * W, 1. * H, 1. * cx, 1. * cy});
    }

private:
    // Length of the vector (r, 0) after the matrix, without its translation. A rotation leaves it
    // as it was; a uniform scale of 2 turns 5 into 10.
    double radius(double r) { return std::hypot(transform_dx(r, 0), transform_dy(r, 0)); }
};

// FLTK's matrix operations are not virtual, so a driver cannot see them. They are defined here
// again, which takes precedence over the shared library's definitions in every program that uses
// the recorder; each forwards to FLTK's own after recording.
namespace {
// Finds the next definition of a symbol after the one in this program. It needs FLTK as a shared
// library; when nothing is found it aborts, because there would be nothing to forward to.
template <class Fn> Fn fltk_original(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "DrawRecorder: FLTK has no %s\n", symbol);
        std::abort();
    }
    // The bytes are copied because a cast from an object pointer to a function pointer is only
    // conditionally supported in C++.
    Fn fn;
    std::memcpy(&fn, &found, sizeof fn);
    return fn;
}

// Null for any other driver, such as the one for the screen; the functions below then only
// forward.
DrawRecorder::Driver* recording(Fl_Graphics_Driver* d) {
    return dynamic_cast<DrawRecorder::Driver*>(d);
}
} // namespace

// The original is looked up once, at the first call, by its mangled name, and is called as a plain
// function with the object as first argument. The forwarding can't be dropped: the matrix stack
// lives in FLTK, and the recorded coordinates depend on it.
void Fl_Graphics_Driver::push_matrix() {
    static auto original =
        fltk_original<void (*)(Fl_Graphics_Driver*)>("_ZN18Fl_Graphics_Driver11push_matrixEv");
    if (auto* r = recording(this))
        r->add("push_matrix", {});
    original(this);
}

void Fl_Graphics_Driver::pop_matrix() {
    static auto original =
        fltk_original<void (*)(Fl_Graphics_Driver*)>("_ZN18Fl_Graphics_Driver10pop_matrixEv");
    if (auto* r = recording(this))
        r->add("pop_matrix", {});
    original(this);
}

void Fl_Graphics_Driver::mult_matrix(double a, double b, double c, double d, double x, double y) {
    static auto original =
        fltk_original<void (*)(Fl_Graphics_Driver*, double, double, double, double, double,
                               double)>("_ZN18Fl_Graphics_Driver11mult_matrixEdddddd");
    auto* r = recording(this);
    // FLTK's translate and scale arrive here too. A matrix with 1, 0, 0, 1 is a pure shift and is
    // recorded as translate with x and y; a scale by 2 and 3 comes as 2, 0, 0, 3, 0, 0 and stays a
    // mult_matrix.
    if (r && !r->in_rotate) {
        if (a == 1 && b == 0 && c == 0 && d == 1)
            r->add("translate", {x, y});
        else
            r->add("mult_matrix", {a, b, c, d, x, y});
    }
    original(this, a, b, c, d, x, y);
}

// Records the angle in degrees instead of the sines and cosines FLTK makes of it. The flag must be
// set before the original runs and cleared after it, or later matrix calls would go unrecorded.
void Fl_Graphics_Driver::rotate(double degrees) {
    static auto original =
        fltk_original<void (*)(Fl_Graphics_Driver*, double)>("_ZN18Fl_Graphics_Driver6rotateEd");
    auto* r = recording(this);
    if (r) {
        r->add("rotate", {degrees});
        r->in_rotate = true;
    }
    original(this, degrees);
    if (r)
        r->in_rotate = false;
}

// Pairs the recording driver with a surface that FLTK can make current.
class DrawRecorder::Surface : public Fl_Surface_Device {
public:
    explicit Surface(Fl_Graphics_Driver* driver) : Fl_Surface_Device(driver) {}
};

// The surface takes the driver's pointer, so driver_ must be declared before surface_ in the
// class: members are initialised in that order, not in the order written here.
DrawRecorder::DrawRecorder()
    : driver_(std::make_unique<Driver>()), surface_(std::make_unique<Surface>(driver_.get())) {}

// Defined here, where Driver and Surface are complete types, as their unique_ptr members need for
// deletion.
DrawRecorder::~DrawRecorder() = default;

// Calls must be paired with end. A second begin before it would clear the list and remember the
// recorder's own surface as the one to return to.
void DrawRecorder::begin() {
    calls_.clear();
    previous_ = Fl_Surface_Device::surface();
    driver_->out = &calls_;
    surface_->set_current();
}

// Needs an earlier begin, since previous_ is dereferenced.
void DrawRecorder::end() {
    driver_->out = nullptr;
    previous_->set_current();
}

// In FLTK clear_damage(damage) sets the damage bits to that value, so the widget's draw sees the
// kind of redraw the caller asks for; the call without an argument resets them to 0. The reference
// returned is to the recorder's own list, which the next begin empties.
const std::vector<DrawCall>& DrawRecorder::draw(Fl_Widget& widget, uchar damage) {
    widget.clear_damage(damage);
    begin();
    widget.draw();
    end();
    widget.clear_damage();
    return calls_;
}

// Returns copies in drawing order, which outlast the next recording; empty when no call has that
// name.
std::vector<DrawCall> DrawRecorder::only(const std::string& op) const {
    std::vector<DrawCall> found;
    for (const DrawCall& c : calls_)
        if (c.op == op)
            found.push_back(c);
    return found;
}

std::vector<std::string> DrawRecorder::ops() const {
    std::vector<std::string> names;
    for (const DrawCall& c : calls_)
        names.push_back(c.op);
    return names;
}

// Drops the calls whose name is in the list and keeps the order of the rest; an empty list of
// names keeps them all.
std::vector<DrawCall> DrawRecorder::without(std::initializer_list<const char*> ops) const {
    std::vector<DrawCall> kept;
    for (const DrawCall& c : calls_) {
        bool drop = false;
        for (const char* op : ops)
            drop = drop || c.op == op;
        if (!drop)
            kept.push_back(c);
    }
    return kept;
}

// One call to a line, each ended by a newline; an empty recording gives an empty string.
std::string DrawRecorder::str() const {
    std::ostringstream out;
    for (const DrawCall& c : calls_)
        out << c << '\n';
    return out.str();
}
