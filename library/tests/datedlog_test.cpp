// The dated log: one file per day named by the date, one time-stamped line per message; and the
// one append every log of the module uses.
#include "ReserveMemory.h"

#include "logtest.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <thread>
#include <vector>

using zorbtest::LogFolder;

namespace {

std::string TodayName(const char* suffix = "")
{
    struct tm t;
    SafeLocalTime(&t, _time64(0));
    char name[64];
    sprintf(name, "%02d-%02d-%02d%s.log", t.tm_mday, t.tm_mon + 1, t.tm_year - 100, suffix);
    return name;
}

bool WellFormed(const std::string& line, const std::string& text)
{
    int h, m, s, ms;
    char rest[200] = "";
    if (line.size() < 15 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ' ' ||
        line[13] != ']' || line[14] != ' ')
        return false;
    if (sscanf(line.c_str(), "[%2d:%2d:%2d %3d] %199[^\n]", &h, &m, &s, &ms, rest) != 5)
        return false;
    return h < 24 && m < 60 && s < 61 && ms < 1000 && text == rest;
}

TEST(DatedLog, FileNameAndLineFormat)
{
    LogFolder logs;
    WriteDatedLog("первая запись", 0);
    WriteDatedLog("вторая\n", 100);
    std::string raw = logs.Read(TodayName());
    // Lines end in a bare line feed: the file is written without newline translation.
    EXPECT_EQ(raw.find('\r'), std::string::npos);
    auto lines = zorbtest::Lines(raw);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(WellFormed(lines[0], "первая запись")) << lines[0];
    EXPECT_TRUE(WellFormed(lines[1], "вторая")) << lines[1];
}

TEST(DatedLog, LevelAboveTheModuleLevelIsDropped)
{
    LogFolder logs;
    WriteDatedLog("too chatty", 101);
    EXPECT_TRUE(logs.Read(TodayName()).empty());
    unsigned char old = g_DatedLogLevel;
    g_DatedLogLevel = 5;
    WriteDatedLog("six", 6);
    WriteDatedLog("five", 5);
    g_DatedLogLevel = old;
    auto lines = logs.ReadLines(TodayName());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(WellFormed(lines[0], "five"));
}

TEST(DatedLog, SuffixAndEmptyFolder)
{
    LogFolder logs;
    strcpy(g_DatedLogSuffix, "_net");
    WriteDatedLog("with suffix", 0);
    g_DatedLogSuffix[0] = 0;
    EXPECT_EQ(logs.ReadLines(TodayName("_net")).size(), 1u);
    SetLogDir("");
    WriteDatedLog("nowhere", 0);
    SetLogDir(logs.Dir().c_str());
    EXPECT_TRUE(logs.Read(TodayName()).empty());
}

TEST(DatedLog, ThreadsNeverInterleaveLines)
{
    LogFolder logs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            char text[64];
            for (int i = 0; i < 50; ++i) {
                sprintf(text, "thread %d line %d", t, i);
                WriteDatedLog(text, 0);
            }
        });
    for (auto& th : threads)
        th.join();
    auto lines = logs.ReadLines(TodayName());
    ASSERT_EQ(lines.size(), 200u);
    for (auto& l : lines) {
        int t, i;
        EXPECT_EQ(sscanf(l.c_str() + 15, "thread %d line %d", &t, &i), 2) << l;
    }
}

TEST(DatedLog, LogFolderIsCutAt255Characters)
{
    std::string old = GetLogDir();
    SetLogDir(std::string(300, 'a').c_str());
    EXPECT_EQ(strlen(GetLogDir()), 255u);
    SetLogDir(old.c_str());
}

}  // namespace

// The append under the dated, memory and handle logs: a line break added only where missing, the
// prefix on the same line, text mode translating line breaks and binary mode keeping them.
TEST(LogAppend, LineBreaksPrefixAndMode)
{
    LogFolder logs;
    struct Row {
        const char* prefix;
        const char* text;
        bool binary;
        const char* raw;  // what the file holds afterwards
    } rows[] = {
        {nullptr, "line", false, "line\r\n"},
        {nullptr, "ends\n", false, "ends\r\n"},
        {nullptr, "", false, "\r\n"},
        {"[p] ", "two\nparts", false, "[p] two\r\nparts\r\n"},
        {nullptr, "line", true, "line\n"},
        {"[p] ", "ends\n", true, "[p] ends\n"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(n);
        std::string name = "append" + std::to_string(n++) + ".log";
        AppendLogLine(name.c_str(), r.prefix, r.text, r.binary);
        EXPECT_EQ(logs.Read(name), r.raw);
    }
    // Lines are added to what the file holds; a null text or name writes nothing.
    AppendLogLine("append0.log", nullptr, "more", false);
    AppendLogLine("append0.log", nullptr, nullptr, false);
    AppendLogLine(nullptr, nullptr, "nowhere", false);
    EXPECT_EQ(logs.Read("append0.log"), "line\r\nmore\r\n");
    // Without a log folder nothing is written.
    SetLogDir("");
    AppendLogLine("append0.log", nullptr, "lost", false);
    SetLogDir(logs.Dir().c_str());
    EXPECT_EQ(logs.Read("append0.log"), "line\r\nmore\r\n");
}
