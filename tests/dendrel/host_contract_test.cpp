// Loads the built module library the way a host does: by its three exported functions alone.
#include "framework/OmbrixPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

class HostContract : public testing::Test {
protected:
    void SetUp() override {
        lib = dlopen(DENDREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        create = reinterpret_cast<OmbrixPlugin* (*)()>(dlsym(lib, "CreateInstance"));
        getId = reinterpret_cast<int (*)()>(dlsym(lib, "GetID"));
        getIcon = reinterpret_cast<const char** (*)()>(dlsym(lib, "GetIcon"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(getId, nullptr);
        ASSERT_NE(getIcon, nullptr);
    }
    void TearDown() override {
        if (lib)
            dlclose(lib);
    }
    void* lib = nullptr;
    OmbrixPlugin* (*create)() = nullptr;
    int (*getId)() = nullptr;
    const char** (*getIcon)() = nullptr;
};

TEST_F(HostContract, module_answers_with_its_type_number) {
    EXPECT_EQ(getId(), 101);
}

TEST_F(HostContract, module_shows_no_symbol_beyond_its_three_functions_and_the_optional_ones) {
    for (const char* hidden :
         {"_ZN7dendrel5ClearEv", "_ZN12OmbrixPluginC2Ev", "_Z6squashfff", "_ZN10Fl_DragBar4drawEv"})
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
}

TEST_F(HostContract, icon_is_a_36_by_36_xpm_of_165_colours_in_202_strings) {
    const char** xpm = getIcon();
    ASSERT_STREQ(xpm[0], "36 36 165 2");
    std::set<std::string> keys;
    for (int i = 1; i <= 165; i++) {
        const std::string c = xpm[i];
        ASSERT_GE(c.size(), 6u) << c;
        EXPECT_EQ(c.substr(2, 3), "\tc ") << c;
        const std::string colour = c.substr(5);
        if (i == 1) {
            EXPECT_EQ(c.substr(0, 2), "  ");
            EXPECT_EQ(colour, "None");
        } else {
            EXPECT_EQ(colour.size(), 7u) << c;
            EXPECT_EQ(colour[0], '#') << c;
            EXPECT_EQ(colour.find_first_not_of("0123456789ABCDEFabcdef", 1), std::string::npos);
        }
        keys.insert(c.substr(0, 2));
    }
    EXPECT_EQ(keys.size(), 165u);
    for (int row = 0; row < 36; row++) {
        const std::string r = xpm[166 + row];
        ASSERT_EQ(r.size(), 72u) << "row " << row;
        for (size_t p = 0; p < r.size(); p += 2)
            ASSERT_TRUE(keys.count(r.substr(p, 2))) << "row " << row << " pixel " << p / 2;
    }
}

TEST_F(HostContract, instances_are_created_run_streamed_and_deleted_through_the_base) {
    HostInfo host{};
    host.BlockSize = 128;
    host.SampleRate = 44100;
    OmbrixPlugin* a = create();
    OmbrixPlugin* b = create();
    ASSERT_NE(a, b);
    PluginInfo& info = a->Initialise(&host);
    b->Initialise(&host);
    EXPECT_EQ(info.Name, "dendrel");
    EXPECT_EQ(info.PortTips.size(), 16u);

    Sample in(128);
    in.Set(0.25f);
    a->SetInput(0, &in);
    a->Execute();
    Sample* out = nullptr;
    ASSERT_TRUE(a->GetOutput(7, &out));
    EXPECT_FALSE(out->m_IsEmpty);
    EXPECT_EQ(out->GetLength(), 128);

    std::string text = "1 3";
    for (int i = 0; i < 576; i++)
        text += " " + std::to_string(i % 256);
    std::istringstream s(text);
    a->StreamIn(s);
    std::ostringstream saved;
    a->StreamOut(saved);
    std::istringstream again(saved.str());
    b->StreamIn(again);
    std::ostringstream savedAgain;
    b->StreamOut(savedAgain);
    EXPECT_EQ(savedAgain.str(), saved.str());
    EXPECT_EQ(saved.str().substr(0, 10), "1 3 0 1 2 ");

    delete a;
    delete b;
}

TEST_F(HostContract, history_goes_out_and_back_in_through_the_optional_functions) {
    using Out = void (*)(OmbrixPlugin*, std::ostream&);
    using In = bool (*)(OmbrixPlugin*, std::istream&);
    auto out = reinterpret_cast<Out>(dlsym(lib, "StreamOutHistory"));
    auto in = reinterpret_cast<In>(dlsym(lib, "StreamInHistory"));
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    HostInfo host{};
    host.BlockSize = 64;
    OmbrixPlugin* a = create();
    OmbrixPlugin* b = create();
    a->Initialise(&host);
    b->Initialise(&host);
    std::string text = "1 2";
    for (int i = 0; i < 576; i++)
        text += " " + std::to_string(i % 7);
    std::istringstream patch(text);
    a->StreamIn(patch); // one step: the zero genomes it replaced

    std::ostringstream history;
    out(a, history);
    std::istringstream back(history.str());
    EXPECT_TRUE(in(b, back));
    std::ostringstream again;
    out(b, again);
    EXPECT_EQ(again.str(), history.str());
    std::istringstream damaged("not a history");
    EXPECT_FALSE(in(b, damaged));
    delete a;
    delete b;
}

} // namespace
