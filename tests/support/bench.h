// What every benchmark program shares: the "--small" switch of the test run, one clock, a
// repeatable sequence for its generated data, the best and the median of repeated timings and
// the ratio of a figure to the baseline measured beside it in the same run.
// Header only: the text renderer's benchmark links nothing but the renderer.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace bench {

// Whether the program was started with "--small" first: the short run of the test suite.
inline bool Small(int argc, char** argv)
{
    return argc > 1 && strcmp(argv[1], "--small") == 0;
}

// Seconds on the performance counter.
inline double Now()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (double)f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / frequency;
}

// Milliseconds between two readings of Now().
inline double Ms(double from, double to)
{
    return (to - from) * 1000.0;
}

// Milliseconds from a reading of Now() until now.
inline double MsSince(double start)
{
    return Ms(start, Now());
}

// Seconds that one call of f takes.
template <class F>
double Time(F&& f)
{
    double start = Now();
    f();
    return Now() - start;
}

// The smallest figure that f gives in `runs` calls, a negative figure standing for a failed
// run; -1 when every run failed.
template <class F>
double Best(int runs, F&& f)
{
    double best = -1;
    for (int k = 0; k < runs; ++k) {
        double t = f();
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    }
    return best;
}

// The fastest of `runs` calls of f, in seconds.
template <class F>
double BestTime(int runs, F&& f)
{
    return Best(runs, [&] { return Time(f); });
}

// The middle value (the upper one of the two middle values of an even count); 0 when empty.
inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A figure against its baseline; 0 when the baseline is not positive (nothing measured).
inline double Ratio(double figure, double baseline)
{
    return baseline > 0 ? figure / baseline : 0.0;
}

// The linear congruential sequence the benchmarks make their data with: the same seed gives the
// same data in every run.
struct Random {
    explicit Random(uint32_t seed) : state(seed) {}
    // The next state itself.
    uint32_t Step() { return state = state * 1103515245u + 12345u; }
    // The next value: the state's upper 24 bits.
    uint32_t Next() { return Step() >> 8; }
    // The next value's low 16 bits as a fraction from 0 to 1.
    float Unit() { return (float)(Next() & 0xFFFF) / 65535.0f; }
    uint32_t state;
};

}  // namespace bench
