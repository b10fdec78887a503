// Records the drawing calls of a widget's draw() instead of painting them, with no display needed.
//
//     DrawRecorder rec;
//     rec.draw(knob);                          // full redraw (FL_DAMAGE_ALL)
//     rec.draw(knob, FL_DAMAGE_CHILD);         // any other damage bits
//     EXPECT_EQ(rec.only("pie")[0], DrawCall("pie", {5, 6, 8, 8, 0, 360}));
//
// Every call becomes one DrawCall: the operation's name and its numeric arguments as passed, with
// three exceptions that make the records easy to compare: "color" holds the resulting red, green
// and blue bytes for both the index and the byte form; "vertex" and "circle" hold coordinates
// (and the radius) after FLTK's transformation matrix; text draws keep the string in `text`.
// Matrix operations are recorded as "push_matrix", "pop_matrix", "translate" (x, y), "rotate"
// (degrees) and "mult_matrix" (a, b, c, d, x, y) for any other product.
#pragma once

#include <FL/Enumerations.H>

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Fl_Surface_Device;
class Fl_Widget;

struct DrawCall {
    std::string op;
    std::vector<double> args;
    std::string text;

    DrawCall() = default;
    DrawCall(std::string op, std::initializer_list<double> args, std::string text = {})
        : op(std::move(op)), args(args), text(std::move(text)) {}
    DrawCall(std::string op, std::vector<double> args, std::string text = {})
        : op(std::move(op)), args(std::move(args)), text(std::move(text)) {}

    // Arguments compare within 1e-6, so that transformed coordinates can be written as decimals.
    bool operator==(const DrawCall& other) const;
    bool operator!=(const DrawCall& other) const { return !(*this == other); }
};

// Prints as `pie(5, 6, 8, 8, 0, 360)` or `draw("label", 10, 20)`; gtest uses it in failures.
std::ostream& operator<<(std::ostream& out, const DrawCall& call);

class DrawRecorder {
public:
    DrawRecorder();
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    // Clears the record, gives `widget` the damage bits, runs its draw() with the recorder as the
    // current drawing surface and returns what it drew. The previous surface is restored.
    const std::vector<DrawCall>& draw(Fl_Widget& widget, uchar damage = FL_DAMAGE_ALL);

    // Records whatever `paint` draws, for code that is not a widget's draw().
    template <class F> const std::vector<DrawCall>& record(F&& paint) {
        begin();
        paint();
        end();
        return calls_;
    }

    const std::vector<DrawCall>& calls() const { return calls_; }
    // The calls named `op`, in order.
    std::vector<DrawCall> only(const std::string& op) const;
    // The names of all calls, in order.
    std::vector<std::string> ops() const;
    // The calls whose name is not in `ops`, in order (to drop e.g. "color" before comparing
    // shapes).
    std::vector<DrawCall> without(std::initializer_list<const char*> ops) const;
    // One call a line, for diffs in failure messages.
    std::string str() const;
    void clear() { calls_.clear(); }

    class Driver;

private:
    void begin();
    void end();

    std::vector<DrawCall> calls_;
    std::unique_ptr<Driver> driver_;
    class Surface;
    std::unique_ptr<Surface> surface_;
    Fl_Surface_Device* previous_ = nullptr;
};
