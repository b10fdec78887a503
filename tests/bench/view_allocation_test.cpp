// The editor redraws after every block: a network view's draw allocates nothing, on a real
// window, with the network's values moving between draws. (The rest of the window does: FLTK's
// own slider and group drawing create an X clip region at every push_clip.) Needs an X display.
#include "OmbrixSound/Sample.h"
#include "dendrel/dendrel.h"
#include "dendrel/view/Fl_NeuralButton.h"
#include "tests/support/AllocationCounter.h"

#include "framework/OmbrixPluginGUI.h"
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <vector>

using namespace dendrel_shape;

namespace {

std::vector<Fl_NeuralButton*> ViewsOf(Fl_Group* group) {
    std::vector<Fl_NeuralButton*> views;
    for (int i = 0; i < group->children(); i++) {
        Fl_Widget* w = group->child(i);
        if (auto* view = dynamic_cast<Fl_NeuralButton*>(w))
            views.push_back(view);
        else if (auto* inner = w->as_group()) {
            const std::vector<Fl_NeuralButton*> more = ViewsOf(inner);
            views.insert(views.end(), more.begin(), more.end());
        }
    }
    return views;
}

class ShownEditor : public testing::Test {
protected:
    void SetUp() override {
        host_.BlockSize = 256;
        module_.Initialise(&host_);
        editor_ = module_.CreateGUI();
        editor_->show();
        for (int i = 0; i < 10; i++)
            Fl::check();
        views_ = ViewsOf(editor_);
    }
    void TearDown() override { delete editor_; }

    // The range diagnostic of a zero steepness stays out of the test log.
    template <class F> long AllocationsDuring(F&& fn) {
        testing::internal::CaptureStdout();
        const long count = allocation_counter::During(fn);
        testing::internal::GetCapturedStdout();
        return count;
    }

    HostInfo host_{};
    dendrel module_;
    OmbrixPluginGUI* editor_ = nullptr;
    std::vector<Fl_NeuralButton*> views_;
};

TEST_F(ShownEditor, drawing_a_network_view_allocates_nothing) {
    ASSERT_EQ(views_.size(), size_t(NumSlots));
    // The first draw may load what the X libraries load once (fonts, colour tables).
    editor_->make_current();
    for (Fl_NeuralButton* view : views_)
        view->draw();
    long count = 0;
    for (int block = 0; block < 30; block++) {
        module_.Execute();
        editor_->make_current();
        count += AllocationsDuring([&] {
            for (Fl_NeuralButton* view : views_)
                view->draw();
        });
    }
    EXPECT_EQ(count, 0);
}

} // namespace
