// kmpwrite: makes a map set file (*.kmp) from its plain text description.
//   kmpwrite <description.txt> <map.kmp> [--key <hex>]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "maplayers.h"
#include "shifr.h"

// Exits with 2 for a wrong command line, 1 when reading, parsing, writing or checking fails, and 0
// on success.
int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: kmpwrite <description.txt> <map.kmp> [--key <hex>]\n");
        return 2;
    }
    // The bound i + 1 < argc guarantees that argv[i + 1], the key's text, exists.
    for (int i = 3; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--key") == 0) {
            unsigned char key[64];
            int n = ShifrParseKey(argv[i + 1], key, sizeof(key));
            if (n <= 0) {
                fprintf(stderr, "kmpwrite: the key must be hexadecimal bytes\n");
                return 2;
            }
            // The key is set for the class, not for one object, so it is in place before the file
            // is saved and read back.
            MapLayers::SetMapKey(key, n);
        }
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(argv[1], &bytes)) {
        fprintf(stderr, "kmpwrite: cannot read %s\n", argv[1]);
        return 1;
    }
    KmpWriter w;
    std::string error;
    if (!ParseMapText(std::string(bytes.begin(), bytes.end()), &w, &error)) {
        fprintf(stderr, "kmpwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Only a warning: the file is still written, with "?" for those characters.
    if (w.report1251.count) {
        fprintf(stderr,
                "kmpwrite: %s: %u texts hold characters that Windows-1251 cannot write (written as \"?\"); "
                "the first: \"%s\"\n",
                argv[1], w.report1251.count, w.report1251.first.c_str());
    }
    if (!w.Save(argv[2])) {
        fprintf(stderr, "kmpwrite: %s not written: %s\n", argv[2], w.Error().c_str());
        return 1;
    }
    // Loads the new file again, so that success means a readable map set. A file that fails this
    // check stays on disk.
    MapLayers check;
    int r = check.LoadMapKmp(argv[2], NULL);
    if (r != 0) {
        fprintf(stderr, "kmpwrite: %s does not read back (%d)\n", argv[2], r);
        return 1;
    }
    unsigned long objects = 0;
    for (uint32_t i = 0; i < check.KolLayer; ++i) objects += check.Layer[i].KolMapObj;
    printf("%s: %u layers, %lu objects, %u words\n", argv[2], check.KolLayer, objects,
           check.Sl.KolSlov);
    return 0;
}
