/*
 * Checks how the attributes of an event are looked up in an ini file. SetKey() names a sensor and
 * an event; a value is then sought in the section "sensor/event", next in "sensor", and last in
 * the holder's own fields. Both tests work on one temporary file, which TempIni() clears
 * beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "EventAttr.h"

namespace {

// GetTempPathA ends its result with a backslash, so the name is simply appended. A leftover from
// an aborted run is deleted; the name is fixed, so two runs at once would disturb each other.
std::string TempIni()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + "tolva_atrevent.atr";
    DeleteFileA(path.c_str());
    return path;
}

TEST(EventAttr, EventSectionThenSensorSectionThenBuiltIn)
{
    std::string ini = TempIni();
    WritePrivateProfileStringA("Дверь", "typefont", "1", ini.c_str());
    WritePrivateProfileStringA("Дверь", "colorbkgr", "255", ini.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "typefont", "6", ini.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "colorbkgr", "", ini.c_str());
    WritePrivateProfileStringA("Дверь/закрыта", "colorfont", "12x", ini.c_str());
    DlgAtributeEvent a(ini.c_str(), "C:\\snd\\action.wav");
    // Differs from the 255 in the file, so the table shows which of the two sources answered.
    a.backColor = 0x123456;
    struct Row {
        const char *sensor, *event, *key;
        unsigned long number;
    } rows[] = {
        {"Дверь", "открыта", "typefont", 6},     // the event's own section wins
        {"Дверь", "закрыта", "typefont", 1},     // the sensor's section
        {"Дверь", "закрыта", "sizefont", 1},     // the built-in
        {"Дверь", "открыта", "colorbkgr", 255},  // an empty value falls back to the sensor
        {"Дверь", "закрыта", "colorfont", 12},   // the digits before the first non-digit
        {"Топливо", "слив", "colorbkgr", 0x123456},  // the holder's own colour
        {"Топливо", "слив", "typefont", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.sensor) + "/" + r.event + " " + r.key);
        a.SetKey(r.sensor, r.event);
        EXPECT_EQ(a.GetAttrNumber(r.key), r.number);
    }
    char sound[MAX_PATH];
    a.GetAttr("sound", sound, sizeof sound);
    EXPECT_STREQ(sound, "C:\\snd\\action.wav");
    DeleteFileA(ini.c_str());
}

TEST(EventAttr, WrittenSectionReadsBack)
{
    std::string ini = TempIni();
    DlgAtributeEvent a(ini.c_str(), "default.wav");
    a.textColor = 0x0000FF;
    a.backColor = 0;
    a.WriteSection("Топливо", 5, 2, "C:\\snd\\drain.wav");  // the bare sensor: a sensor-wide default
    // A second object, so the values come from the file and not from the fields of the writer.
    DlgAtributeEvent b(ini.c_str(), "default.wav");
    b.SetKey("Топливо", "слив");
    EXPECT_EQ(b.GetAttrNumber("typefont"), 5u);
    EXPECT_EQ(b.GetAttrNumber("sizefont"), 2u);
    EXPECT_EQ(b.GetAttrNumber("colorfont"), 0xFFu);
    EXPECT_EQ(b.GetAttrNumber("colorbkgr"), 0u);  // black, which the list treats as no colour
    char sound[MAX_PATH];
    b.GetAttr("sound", sound, sizeof sound);
    EXPECT_STREQ(sound, "C:\\snd\\drain.wav");
    DeleteFileA(ini.c_str());
}

}  // namespace
