// The script interpreter's loop against the same loop in Lua 5.4, in the same run.
//
// One script function runs a while loop of n x m iterations (nested: "%g" keeps six digits, so
// a single counter would stop at 1e+06); each iteration adds, compares in an "if" and calls a
// user function of two parameters that returns their sum. The figures: the time per run with
// the kept text, the same loop in "lua5.4" (when the machine has it), their ratio, and the
// interpreter's time per iteration with the kept text off against Lua's.
//
//   scriptrun_bench            1,000 x 1,000 iterations
//   scriptrun_bench --small    10 x 100, for the test run
#include <stdio.h>
#include <string.h>

#include <string>

#include "Interpritator.h"
#include "bench.h"

namespace {

const char kScript[] =
    "// the benchmark's loop\r\n"
    "function Sum(a,b)\r\n"
    "  return a+b\r\n"
    "end function\r\n"
    "function Run(n,m)\r\n"
    "  i = 0\r\n"
    "  s = 0\r\n"
    "  c = 0\r\n"
    "  while i < n\r\n"
    "    j = 0\r\n"
    "    while j < m\r\n"
    "      j = j + 1\r\n"
    "      if j < 0\r\n"
    "        c = c + 1\r\n"
    "      end if\r\n"
    "      s = Sum(i, j)\r\n"
    "    end while\r\n"
    "    i = i + 1\r\n"
    "  end while\r\n"
    "  return s\r\n"
    "end function\r\n";

const char kLua[] =
    "local n, m, out = tonumber(arg[1]), tonumber(arg[2]), arg[3]\n"
    "local function Sum(a, b) return a + b end\n"
    "local t0 = os.clock()\n"
    "local i, s, c = 0, 0, 0\n"
    "while i < n do\n"
    "  local j = 0\n"
    "  while j < m do\n"
    "    j = j + 1\n"
    "    if j < 0 then c = c + 1 end\n"
    "    s = Sum(i, j)\n"
    "  end\n"
    "  i = i + 1\n"
    "end\n"
    "local f = io.open(out .. '.part', 'w')\n"
    "f:write(string.format('%.6f %d', os.clock() - t0, s))\n"
    "f:close()\n"
    "os.rename(out .. '.part', out)\n";

bool WriteAll(const char* path, const void* data, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Seconds of one run of the script's loop; the result text in `result`.
double RunScript(Interpritator& in, int n, int m, std::string* result)
{
    char a[16], b[16], out[kResultRoom];
    snprintf(a, sizeof a, "%d", n);
    snprintf(b, sizeof b, "%d", m);
    const char* args[] = {a, b};
    double start = bench::Now();
    in.RunHandler("Run", args, 2, out);
    double t = bench::Now() - start;
    *result = out;
    return t;
}

// Lua's own clock for the loop, in seconds; negative when "lua5.4" cannot be run. The files go
// to the Unix /tmp folder (drive Z: under Wine), where Lua finds them by the same names.
double RunLua(int n, int m, long long* sum, double deadline)
{
    char dir[64], script[96], out[96], unixScript[96], unixOut[96];
    snprintf(dir, sizeof dir, "Z:\\tmp\\scriptrun_bench_%lu", GetCurrentProcessId());
    CreateDirectoryA(dir, nullptr);
    snprintf(script, sizeof script, "%s\\loop.lua", dir);
    snprintf(out, sizeof out, "%s\\out.txt", dir);
    snprintf(unixScript, sizeof unixScript, "/tmp/scriptrun_bench_%lu/loop.lua", GetCurrentProcessId());
    snprintf(unixOut, sizeof unixOut, "/tmp/scriptrun_bench_%lu/out.txt", GetCurrentProcessId());
    DeleteFileA(out);
    double seconds = -1;
    if (WriteAll(script, kLua, strlen(kLua))) {
        char cmd[400];
        snprintf(cmd, sizeof cmd, "/usr/bin/lua5.4 %s %d %d %s", unixScript, n, m, unixOut);
        STARTUPINFOA si;
        memset(&si, 0, sizeof si);
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        if (CreateProcessA("Z:\\usr\\bin\\lua5.4", cmd, nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &si, &pi)) {
            // Under Wine the handle of a Unix program does not follow its end: the result file,
            // renamed into place when Lua is done, is awaited instead.
            double start = bench::Now();
            FILE* f = nullptr;
            while (!(f = fopen(out, "rb")) && bench::Now() - start < deadline)
                Sleep(10);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            if (f) {
                double t = 0;
                if (fscanf(f, "%lf %lld", &t, sum) == 2)
                    seconds = t;
                fclose(f);
            }
        }
    }
    DeleteFileA(out);
    DeleteFileA(script);
    RemoveDirectoryA(dir);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int n = small ? 10 : 1000, m = small ? 100 : 1000;
    // The kept text off reads the file at every call: a hundredth of the loop is enough to see it.
    int offN = small ? 2 : 10;
    int runs = small ? 1 : 3;

    char path[MAX_PATH];
    GetTempPathA(sizeof path, path);
    char name[64];
    snprintf(name, sizeof name, "scriptrun_bench_%lu.xpl", GetCurrentProcessId());
    strncat(path, name, sizeof path - strlen(path) - 1);
    if (!ScriptFile::Save(path, kScript, strlen(kScript), (const unsigned char*)kScriptKeyDefault)) {
        printf("scriptrun_bench: cannot write %s\n", path);
        return 1;
    }
    Interpritator in;
    in.SetFile(path);

    std::string kept, off;
    double keptTime = bench::Best(runs, [&] { return RunScript(in, n, m, &kept); });
    in.SetCaching(false);
    double offTime = bench::Best(1, [&] { return RunScript(in, offN, m, &off); });
    in.SetCaching(true);
    DeleteFileA(path);

    long long luaSum = 0;
    double luaTime = bench::Best(runs, [&] { return RunLua(n, m, &luaSum, small ? 30 : 240); });

    double iterations = (double)n * m, offIterations = (double)offN * m;
    printf("script loop %d x %d: %.1f ms with the kept text (result %s)\n", n, m, keptTime * 1000,
           kept.c_str());
    printf("script loop %d x %d: %.1f ms with the kept text off (result %s)\n", offN, m,
           offTime * 1000, off.c_str());
    if (luaTime < 0) {
        printf("lua5.4: not found, no ratio\n");
    } else {
        printf("lua5.4 loop %d x %d: %.1f ms (result %lld)\n", n, m, luaTime * 1000, luaSum);
        printf("ratio to Lua 5.4: %.1f (goal 5)\n", bench::Ratio(keptTime, luaTime));
        printf("ratio to Lua 5.4 with the kept text off, per iteration: %.1f\n",
               bench::Ratio(offTime / offIterations, luaTime / iterations));
    }
    char expect[32];
    snprintf(expect, sizeof expect, "%d", n - 1 + m);
    return kept == expect ? 0 : 1;
}
