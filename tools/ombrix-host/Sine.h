// The sine generator's samples: static_cast<float>(std::sin(z)) for the arguments it takes, bit
// for bit, at a fraction of the cost of the call.
#pragma once

namespace host {

// static_cast<float>(std::sin(z)) for every z. For 0 <= z <= 2 pi (as the double 2 pi is) it
// calls std::sin only where its own approximation lies too close to a value halfway between two
// floats: a few samples of a sine in ten thousand, most of them next to a zero crossing.
float FloatSine(double z);
// FloatSine of each of count arguments.
void FloatSines(const double* z, float* out, int count);

// FloatSine's own approximation of sin z for 0 <= z <= 2 pi, and the bound of its absolute
// error (derived beside the code); exposed for their test.
double SineApproximation(double z);
double SineApproximationBound();

} // namespace host
