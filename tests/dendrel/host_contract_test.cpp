// Loads the built module library the way a host does: by its three exported functions, and the
// optional ones a host may use: to take over squash's range report, and to keep the history.
#include "framework/OmbrixPlugin.h"
#include "tests/support/LoadedModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests reach the library through function pointers, not by linking against it. The three
// pointers are initialised from module, which therefore has to be declared before them.
class HostContract : public testing::Test {
protected:
    LoadedModule module{DENDREL_MODULE_PATH};
    OmbrixPlugin* (*create)() = module.Create;
    int (*getId)() = module.GetID;
    const char** (*getIcon)() = module.GetIcon;
};

TEST_F(HostContract, module_answers_with_its_type_number) {
    EXPECT_EQ(getId(), 101);
}

TEST_F(HostContract, module_exports_exactly_its_three_functions_and_the_optional_ones) {
    // nm lists the defined external dynamic symbols, and awk keeps those of type T, global code,
    // and prints their names. The expected list is in byte order, where GetID comes before GetIcon
    // because capital D precedes small c.
    const std::string command = std::string("nm -D --defined-only --extern-only '") +
                                DENDREL_MODULE_PATH + "' | awk '$2 == \"T\" { print $3 }' | sort";
    std::string names;
    // If the command cannot be started, names stays empty and the comparison below fails.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            names += buf;
        pclose(p);
    }
    EXPECT_EQ(names,
              "CheckState\nCreateInstance\nEnableScreening\nGetID\nGetIcon\nSetRangeReporter\n"
              "StreamInHistory\nStreamOutHistory\n");
}

namespace {
// The reporter is a plain function pointer without a context argument, so its counts have to live
// in globals. A slot outside 0 to 3 is counted apart instead of being used as an index.
int g_Reports[4];
int g_OtherSlot;
void CountBySlot(int slot, float, float, float, float) {
    if (slot >= 0 && slot < 4)
        g_Reports[slot]++;
    else
        g_OtherSlot++;
}
} // namespace

TEST_F(HostContract, the_optional_reporter_hears_each_value_outside_squash_with_its_slot) {
    auto set = module.Find<void (*)(void (*)(int, float, float, float, float))>("SetRangeReporter");
    ASSERT_NE(set, nullptr);
    HostInfo host{};
    host.BlockSize = 100;
    host.SampleRate = 44100;
    OmbrixPlugin* p = create();
    p->Initialise(&host);
    // A stored patch whose first slot drives a neuron out of range, with its genomes turned
    // round so that the fourth slot (3 from 0) holds that one.
    std::ifstream file(OUT_OF_RANGE_STATE);
    int version = 0, current = 0;
    std::vector<int> bytes(576);
    file >> version >> current;
    for (int& b : bytes)
        file >> b;
    ASSERT_TRUE(file);
    std::string text = "1 0";
    // Slot 3 takes the stored bytes from (3 + 1) % 4 * 144 = 0, the first genome, and slot 0 those
    // from 144. The reports must then name slot 3 although slot 0 is selected, so networks that
    // are not selected are evaluated too.
    for (int slot = 0; slot < 4; slot++)
        for (int i = 0; i < 144; i++)
            text += " " + std::to_string(bytes[static_cast<size_t>((slot + 1) % 4 * 144 + i)]);
    std::istringstream s(text);
    p->StreamIn(s);
    set(CountBySlot);
    p->Execute();
    set(nullptr);
    // Taken before the second Execute, so an unchanged count shows that nullptr removed our
    // reporter. The last check, for more than 0, keeps that equality from holding merely because
    // nothing was reported.
    const int heard = g_Reports[3];
    p->Execute(); // back to the module's own report, which no longer reaches us
    delete p;
    EXPECT_EQ(g_Reports[3], heard);
    EXPECT_EQ(g_Reports[0] + g_Reports[1] + g_Reports[2] + g_OtherSlot, 0);
    EXPECT_GT(g_Reports[3], 0);
}

TEST_F(HostContract, module_shows_no_symbol_beyond_its_three_functions) {
    for (const char* hidden :
         {"_ZN7dendrel5ClearEv", "_ZN12OmbrixPluginC2Ev", "_Z6squashfff", "_ZN10Fl_DragBar4drawEv"})
        EXPECT_EQ(module.Symbol(hidden), nullptr) << hidden;
}

TEST_F(HostContract, icon_is_a_36_by_36_xpm_of_165_colours_in_202_strings) {
    const char** xpm = getIcon();
    ASSERT_STREQ(xpm[0], "36 36 165 2");
    std::set<std::string> keys;
    // The 202 strings are one header, 165 colours and 36 pixel rows, hence the rows start at 166.
    // A colour string is a two-character key, a tab, "c", a space and the colour, so it needs at
    // least 6 characters for substr(5) to yield anything.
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
    // The set drops duplicates, so 165 entries mean that no key is used twice.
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

    // The bytes count up and start again after 255, so the whole range of byte values goes through
    // the text. b then reads what a wrote, and equal output from both shows that nothing is lost
    // on the way.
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
    auto out = module.Find<Out>("StreamOutHistory");
    auto in = module.Find<In>("StreamInHistory");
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
    // Saved with another patch than b holds: it belongs to another state and is not taken.
    std::istringstream other(history.str());
    // A history is tied to the state it was saved with. b has read no patch yet, so it refuses
    // this one and must be left without steps; once it has read the same patch, the same bytes are
    // taken.
    EXPECT_FALSE(in(b, other));
    std::ostringstream untouched;
    out(b, untouched);
    EXPECT_EQ(untouched.str().substr(5, 4), std::string(4, '\0')) << "no steps to undo or redo";
    std::istringstream samePatch(text);
    b->StreamIn(samePatch);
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

TEST_F(HostContract, the_optional_state_check_tells_what_reading_the_patch_lets_pass) {
    using Note = void (*)(void*, const char*);
    using Check = void (*)(std::istream&, Note, void*);
    auto check = module.Find<Check>("CheckState");
    ASSERT_NE(check, nullptr);
    // The callback is a plain function pointer, so the inner lambda captures nothing and finds the
    // vector through the context pointer. It copies each line into a string, so the notes don't
    // depend on how long the library keeps its text.
    const auto notes = [&](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        check(
            in,
            [](void* context, const char* line) {
                static_cast<std::vector<std::string>*>(context)->push_back(line);
            },
            &lines);
        return lines;
    };
    std::string whole = "1 2";
    for (int i = 0; i < 576; i++)
        whole += " " + std::to_string(i % 7);
    EXPECT_EQ(notes(whole + "\n"), std::vector<std::string>{});
    // whole.substr(3) drops the "1 2" at the front, so slot 9 replaces slot 2 and the 576 bytes
    // follow unchanged. The note on the slot comes before the one on the extra text.
    EXPECT_EQ(notes("1 9" + whole.substr(3) + " and more"),
              (std::vector<std::string>{
                  "the slot is stored as 9, outside 0..3 (slots 1 to 4): slot 1 is kept",
                  "text after the patch's 578 numbers is ignored: \"and more\""}));
    // A text the module refuses whole has its refusal, not notes.
    EXPECT_EQ(notes("1 2 3"), std::vector<std::string>{});
}
