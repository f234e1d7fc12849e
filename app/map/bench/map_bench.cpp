// Map set loading and inverse projection figures: a generated map set is written, read as plain
// bytes and loaded; the load time and the model's memory are printed beside the plain read and
// the file size. Then the inverse projection runs for every pixel of a view.
//   tolva_map_bench [--small]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "benchmap.h"
#include "kmpwriter.h"
#include "maplayers.h"
#include "projection.h"

int main(int argc, char** argv) {
    bool small = bench::Small(argc, argv);
    unsigned objects = small ? 20000 : 1000000;
    int vw = small ? 160 : 1280, vh = small ? 128 : 1024;

    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string path = std::string(tmp) + "tolva_map_bench.kmp";
    {
        KmpWriter w;
        GenerateBenchMap(w, objects, 12345, nullptr);
        if (!w.Save(path.c_str())) {
            printf("cannot write %s\n", path.c_str());
            return 1;
        }
    }

    // Warm the file cache once so that both figures read from memory.
    std::vector<uint8_t> bytes;
    ReadFileBytes(path.c_str(), &bytes);
    size_t fileSize = bytes.size();
    bytes.clear();
    bytes.shrink_to_fit();

    // The plain read and the load take turns, best of five each, so that a change in the
    // machine's load during the run weighs on both figures alike.
    double bestRead = 1e9, bestLoad = 1e9;
    MapLayers* map = new MapLayers;
    int result = 0;
    for (int i = 0; i < 5; ++i) {
        {
            std::vector<uint8_t> b;
            double t0 = bench::Now();
            ReadFileBytes(path.c_str(), &b);
            double t = bench::Now() - t0;
            if (t < bestRead) bestRead = t;
        }
        double t = bench::Time([&] { result = map->LoadMapKmp(path.c_str(), NULL); });
        if (t < bestLoad) bestLoad = t;
    }
    unsigned long total = 0;
    for (uint32_t i = 0; i < map->KolLayer; ++i) total += map->Layer[i].KolMapObj;
    size_t model = map->MemoryUsed();
    printf("map set: %lu objects in %u layers, %u words, file %.1f MB, load result %d\n", total,
           map->KolLayer, map->Sl.KolSlov, fileSize / 1048576.0, result);
    printf("plain read %.1f ms, load %.1f ms, ratio %.2f (goal at most 3)\n", bestRead * 1000,
           bestLoad * 1000, bench::Ratio(bestLoad, bestRead));
    printf("model memory %.1f MB, file %.1f MB, ratio %.2f (goal at most 2)\n", model / 1048576.0,
           fileSize / 1048576.0, bench::Ratio((double)model, (double)fileSize));
    delete map;
    DeleteFileA(path.c_str());

    // Inverse projection of every pixel of a view over the town area.
    Projection pr;
    pr.Init(55.70, 55.80, 37.50, 37.70, vh, vw, 0);
    double firstStep = pr.InverseStep();
    double sum = 0;
    int worst = 0;
    double worstMs = 0;
    double t0 = bench::Now();
    for (int y = 0; y < vh; ++y) {
        for (int x = 0; x < vw; ++x) {
            double c0 = bench::Now();
            int it = 0;
            pr.XInLon(x);
            pr.YInLatCounted(y, &it);
            double ms = bench::MsSince(c0);
            if (ms > worstMs) worstMs = ms;
            sum += it;
            if (it > worst) worst = it;
        }
    }
    double all = bench::Now() - t0;
    printf("inverse projection of %dx%d pixels: mean %.2f and worst %d correction steps, "
           "worst %.3f ms of the 1000 ms limit, %.1f ms in all\n",
           vw, vh, sum / ((double)vw * vh), worst, worstMs, all * 1000);
    // A search that ran past 100 ms halves the gain for good; say so beside the figures.
    printf("inverse gain at the start %.6g, at the end %.6g\n", firstStep, pr.InverseStep());
    return result == 0 ? 0 : 1;
}
