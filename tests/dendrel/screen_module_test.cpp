// The module with screening asked for, as ombrix-host run asks: randomise and breed go to the
// module's worker, the slots keep playing until the result comes, and the result is what the
// core's screen gives from the same rand() sequence, as one undo step. Without the request the
// module randomises at once, draw for draw as always.
#include "ModuleFixture.h"

#include "core/NetworkScreen.h"
#include "core/PlatformRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace dendrel_shape;

namespace {

bool SameGenomes(const dendrel& m, const dendrelCore& c) {
    for (int i = 0; i < NumSlots; i++)
        if (std::memcmp(m.GetGenome(i), c.GetGenome(i), GenomeBytes) != 0)
            return false;
    return true;
}

// Runs blocks until the module's slot 0 genome differs from before, or a minute passes.
bool BlocksUntilChanged(ModuleFixture& f, const unsigned char* before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        f.module.Execute();
        if (std::memcmp(f.module.GetGenome(0), before, GenomeBytes) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Quiet(float, float, float, float) {}

TEST(ModuleScreening, randomise_goes_to_the_worker_and_lands_as_the_screen_gives_it) {
    set_squash_reporter(Quiet);
    ModuleFixture f(256);
    ASSERT_TRUE(f.module.EnableScreening(nullptr, 0));
    EXPECT_FALSE(f.module.EnableScreening(nullptr, 0)) << "already on";
    unsigned char before[GenomeBytes];
    std::memcpy(before, f.module.GetGenome(0), GenomeBytes);

    std::srand(17);
    f.module.Clear();
    // Nothing changed yet: the slots keep playing what they played.
    EXPECT_EQ(0, std::memcmp(before, f.module.GetGenome(0), GenomeBytes));
    ASSERT_TRUE(BlocksUntilChanged(f, before));

    // The same from the core's screen: blocks of 256 evaluate six times, 44100 / 256 a second.
    dendrelCore reference;
    NetworkScreen screen(44100.0 / 256 * 6);
    screen.SetSilence();
    std::srand(17);
    PlatformRandom random;
    ScreenResult result;
    screen.Randomise(random, reference, result);
    reference.ApplyScreened(result);
    EXPECT_TRUE(SameGenomes(f.module, reference));

    // One step back, drawing nothing.
    const int next = std::rand();
    std::srand(17);
    screen.Randomise(random, dendrelCore(), result);
    f.module.Undo();
    EXPECT_EQ(0, std::memcmp(before, f.module.GetGenome(0), GenomeBytes));
    EXPECT_EQ(next, std::rand());
    set_squash_reporter(nullptr);
}

TEST(ModuleScreening, a_breed_too_and_screening_needs_an_initialised_module) {
    set_squash_reporter(Quiet);
    dendrel bare;
    EXPECT_FALSE(bare.EnableScreening(nullptr, 0));
    EXPECT_FALSE(bare.Screening());

    ModuleFixture f(100);
    ASSERT_TRUE(f.module.EnableScreening(nullptr, 0));
    std::srand(3);
    f.module.Clear();
    unsigned char zeros[GenomeBytes] = {};
    ASSERT_TRUE(BlocksUntilChanged(f, zeros));
    f.module.SetCurrent(0);
    f.module.SetMutation(0.1f);
    unsigned char parentOf1[GenomeBytes];
    std::memcpy(parentOf1, f.module.GetGenome(1), GenomeBytes);
    f.module.Breed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::memcmp(parentOf1, f.module.GetGenome(1), GenomeBytes) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        f.module.Execute();
    EXPECT_NE(0, std::memcmp(parentOf1, f.module.GetGenome(1), GenomeBytes));
    set_squash_reporter(nullptr);
}

TEST(ModuleScreening, an_undo_asked_while_a_screen_runs_waits_its_turn_and_a_save_meets_both) {
    set_squash_reporter(Quiet);
    ModuleFixture f(256);
    ASSERT_TRUE(f.module.EnableScreening(nullptr, 0));
    std::srand(5);
    f.module.Clear();
    ASSERT_TRUE(BlocksUntilChanged(f, std::array<unsigned char, GenomeBytes>{}.data()));
    const std::string first = f.Saved();
    f.module.Clear();
    f.module.Undo(); // behind the randomise: takes back that one, not the first
    EXPECT_EQ(first, f.Saved());
    f.module.Clear();
    const std::string saved = f.Saved(); // waits for the randomise
    EXPECT_NE(first, saved);
    f.module.Execute();
    EXPECT_EQ(saved, f.Saved());
    set_squash_reporter(nullptr);
}

TEST(ModuleScreening, off_by_default_randomise_is_immediate_and_draws_576_numbers) {
    ModuleFixture f(64);
    EXPECT_FALSE(f.module.Screening());
    std::srand(9);
    f.module.Clear();
    std::srand(9);
    for (int i = 0; i < NumSlots; i++)
        for (int b = 0; b < GenomeBytes; b++)
            ASSERT_EQ(std::rand() & 0xff, f.module.GetGenome(i)[b]);
}

} // namespace
