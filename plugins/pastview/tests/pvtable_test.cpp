// The device table, the device list in its three layouts, and the small helpers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>

#include "OndDevices.h"
#include "PvHelpers.h"

namespace {

void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }

OndrelDev Dev(const char* name, UINT32 number, INT32 id = 0)
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    strcpy(d.name, name);
    d.number = number;
    d.id = id;
    return d;
}

// Layout 1: [0][count] and sub-blocks {length, name, number, user, id, value, 12 bytes}.
std::string Current(const std::vector<std::pair<std::string, UINT32>>& devices)
{
    std::string s(1, '\0');
    Put32(s, (UINT32)devices.size());
    INT32 id = 100;
    for (const auto& d : devices) {
        std::string item = d.first + std::string(1, '\0');
        Put32(item, d.second);
        item += "user " + d.first + std::string(1, '\0');
        Put32(item, (UINT32)id++);
        Put32(item, 7);
        item.append(12, '\x05');
        Put32(s, (UINT32)item.size() + 4);
        s += item;
    }
    return s;
}

}  // namespace

TEST(OndDevices, IdsFromTheCounterUnlessTheRecordHasOne)
{
    OndDevices t;
    OndrelDev a = Dev("bus", 1), b = Dev("van", 2, 77), c = Dev("car", 3);
    EXPECT_EQ(1, t.Add(a)->id);
    EXPECT_EQ(77, t.Add(b)->id);
    EXPECT_EQ(3, t.Add(c)->id);  // the counter advanced for the record with its own id
    EXPECT_EQ(ONDRELDEV_SIZE, t.GetDev(0)->size);
    EXPECT_EQ(nullptr, t.AddStruct(nullptr));
}

TEST(OndDevices, FindNeedsNameAndNumber)
{
    OndDevices t;
    t.Add(Dev("bus", 5));
    t.Add(Dev("Bus", 5));
    t.Add(Dev("bus", 6));
    EXPECT_EQ(3u, t.Count());
    ASSERT_NE(nullptr, t.Find("Bus", 5));
    EXPECT_STREQ("Bus", t.Find("Bus", 5)->name);
    EXPECT_EQ(6u, t.Find("bus", 6)->number);
    EXPECT_EQ(nullptr, t.Find("bus", 7));
    EXPECT_EQ(nullptr, t.Find(nullptr, 5));
    EXPECT_EQ(t.Find("bus", 6), t.FindId(3));
}

TEST(OndDevices, APointerStaysReadableThroughTheNextListAndCopiesOwnNoBlock)
{
    OndDevices t;
    LoadDeviceList(t, (const unsigned char*)Current({{"bus", 1}}).data(), (unsigned long)Current({{"bus", 1}}).size(), 0, 0);
    OndrelDev* old = t.Find("bus", 1);
    ASSERT_NE(nullptr, old);
    const BYTE image[4] = {1, 2, 3, 4};
    ASSERT_TRUE(t.SetBlock(&old->eprom, &old->leneprom, image, 4));
    BYTE* oldImage = old->eprom;
    ASSERT_NE(nullptr, t.YearTable(old));

    OndrelDev copy;
    ASSERT_TRUE(t.CopyDevice("bus", 1, &copy, sizeof copy));
    EXPECT_EQ(nullptr, copy.eprom);
    EXPECT_EQ(nullptr, copy.myear);
    EXPECT_EQ(4, copy.leneprom);
    EXPECT_EQ(ONDRELDEV_SIZE, copy.size);
    OndrelDev part;
    memset(&part, 0x55, sizeof part);
    ASSERT_TRUE(t.CopyIndex(0, &part, 200));
    EXPECT_EQ(200, part.size);
    EXPECT_EQ(0x55, ((BYTE*)&part)[200]);  // nothing past the caller's size

    // A new list: the old record and its block are still there to read, until the list after.
    std::string second = Current({{"van", 2}});
    LoadDeviceList(t, (const unsigned char*)second.data(), (unsigned long)second.size(), 0, 0);
    EXPECT_STREQ("bus", old->name);
    EXPECT_EQ(3, oldImage[2]);
    EXPECT_EQ(nullptr, t.Find("bus", 1));
    EXPECT_GT(t.Retired(), 0u);
    LoadDeviceList(t, (const unsigned char*)second.data(), (unsigned long)second.size(), 0, 0);
    EXPECT_EQ(1u, t.Retired());  // only the list before the current one is kept
}

TEST(DeviceList, CurrentLayoutCutsLongNamesAndReadsOn)
{
    OndDevices t;
    std::string longName(30, 'N');
    std::string p = Current({{longName, 1}, {"bus", 2}});
    int checked = 0;
    auto check = [](OndrelDev* r, void* arg) {
        ++*(int*)arg;
        strcpy(r->machinery, "crane");  // the online plug-in completes the record
    };
    EXPECT_EQ(2u, LoadDeviceList(t, (const unsigned char*)p.data(), (unsigned long)p.size(), check, &checked));
    EXPECT_EQ(2, checked);
    EXPECT_EQ(std::string(24, 'N'), t.GetDev(0)->name);
    OndrelDev* bus = t.Find("bus", 2);
    ASSERT_NE(nullptr, bus);
    EXPECT_STREQ("user bus", bus->username);
    EXPECT_EQ(101, bus->id);
    EXPECT_EQ(7u, bus->value7512);
    EXPECT_EQ(5, bus->set432[11]);
    EXPECT_EQ(1, bus->fromList);
    EXPECT_STREQ("crane", bus->machinery);
    // A count beyond what the block holds: what is there is loaded, the rest ends the loading.
    std::string liar = p;
    UINT32 many = 0x7FFFFFFF;
    memcpy(&liar[1], &many, 4);
    EXPECT_EQ(2u, LoadDeviceList(t, (const unsigned char*)liar.data(), (unsigned long)liar.size(), 0, 0));
    liar.resize(liar.size() - 3);
    EXPECT_EQ(1u, LoadDeviceList(t, (const unsigned char*)liar.data(), (unsigned long)liar.size(), 0, 0));
}

TEST(DeviceList, LengthByteLayoutAndItsPlainFallback)
{
    auto rec = [](const std::string& name, UINT32 number, const std::string& user, INT32 id, bool value) {
        std::string r = std::string(1, '\0') + name + std::string(1, '\0');
        Put32(r, number);
        r += user + std::string(1, '\0');
        Put32(r, (UINT32)id);
        if (value)
            Put32(r, 9);
        r[0] = (char)r.size();
        return r;
    };
    OndDevices t;
    std::string p = rec("bus", 1, "Автобус", 0, true) + rec("van", 2, "", 5, false);
    EXPECT_EQ(2u, LoadDeviceList(t, (const unsigned char*)p.data(), (unsigned long)p.size(), 0, 0));
    EXPECT_EQ(-1, t.Find("bus", 1)->id);  // an id of 0 becomes -1
    EXPECT_EQ(9u, t.Find("bus", 1)->value7512);
    EXPECT_EQ(5, t.Find("van", 2)->id);
    EXPECT_EQ(0u, t.Find("van", 2)->value7512);

    // A length byte of 0 where the second record starts: the whole block is read again from its
    // first byte as plain records {name, number, user name} (the length byte is then part of the
    // first name, and the first record's id the second name).
    std::string both = std::string(1, (char)14) + "ab" + std::string(1, '\0');
    Put32(both, 21);
    both += "u" + std::string(1, '\0');
    both += "qrs" + std::string(1, '\0');  // layout 2: the id; plain: the second name
    Put32(both, 1280);                      // its low byte 0 is the next length byte
    both += "v" + std::string(1, '\0');
    OndDevices t3;
    EXPECT_EQ(2u, LoadDeviceList(t3, (const unsigned char*)both.data(), (unsigned long)both.size(), 0, 0));
    EXPECT_EQ(nullptr, t3.Find("ab", 21));
    ASSERT_NE(nullptr, t3.Find("\x0e" "ab", 21));
    ASSERT_NE(nullptr, t3.Find("qrs", 1280));
    EXPECT_STREQ("v", t3.Find("qrs", 1280)->username);
    EXPECT_EQ(1, t3.GetDev(0)->id);  // no id in plain records: the table's
    EXPECT_EQ(2, t3.GetDev(1)->id);
}

TEST(SensorEvents, OlderSlotsBecomeFormatZero)
{
    BYTE src[3060];
    memset(src, 0, sizeof src);
    src[0] = 3;
    memcpy(src + 1, "abc", 3);
    src[255] = 0;
    src[510] = 5;
    memcpy(src + 511, "hello", 5);
    BYTE dst[3280];
    unsigned long n = GMakeFormat0StEventSensorMas(dst, sizeof dst, src, sizeof src);
    UINT32 L;
    memcpy(&L, dst + 2, 4);
    EXPECT_EQ(1u + (2 + 3) + 2 + (2 + 5) + 9 * 2, L);
    EXPECT_EQ(L + 6, n);
    EXPECT_EQ(0xFF, dst[0]);
    EXPECT_EQ(3, dst[7]);
    EXPECT_EQ(0, memcmp(dst + 9, "abc", 3));
    EXPECT_EQ(5, dst[14]);

    // Already format 0: copied as it is, at most the destination.
    BYTE small[10];
    n = GMakeFormat0StEventSensorMas(small, sizeof small, dst, sizeof dst);
    EXPECT_EQ(10u, n);
    EXPECT_EQ(0, memcmp(small, dst, 10));

    // Five slots of 256, a length byte claiming more than its slot.
    BYTE service[1280];
    memset(service, 'x', sizeof service);
    for (int i = 0; i < 5; ++i)
        service[i * 256] = i == 1 ? 255 : 2;
    n = GMakeFormat0StEventSensorMas(dst, sizeof dst, service, sizeof service);
    memcpy(&L, dst + 2, 4);
    EXPECT_EQ(1u + 4 * (2 + 2) + (2 + 255), L);
    // A destination too small for the texts: cut, never written past.
    BYTE tight[40];
    memset(tight, 0xEE, sizeof tight);
    n = GMakeFormat0StEventSensorMas(tight, 30, service, sizeof service);
    EXPECT_LE(n, 30u);
    EXPECT_EQ(0xEE, tight[30]);
}

TEST(Helpers, MonthNamesAndTimeOfDay)
{
    struct Row {
        const char* text;
        int full, month;
    } rows[] = {
        {"январь", 1, 1}, {"декабрь", 1, 12}, {"май", 1, 5}, {"май", 0, 5}, {"окт", 0, 10},
        {"Январь", 1, 0}, {"янв", 1, 0},     {"январь", 0, 0}, {"", 0, 0}, {"mar", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.month, GetMonthNum(r.text, r.full));
    }
    EXPECT_EQ(0, GetMonthNum(nullptr, 1));

    TimeFun tf;
    tf.zone.Bias = -180;  // three hours east
    char out[16] = "junk";
    FormatTimeHMS(tf, out, sizeof out, 0);
    EXPECT_STREQ("", out);
    FormatTimeHMS(tf, out, sizeof out, TimeFun::PackTime(2026, 3, 4, 5, 6, 7));
    EXPECT_STREQ("08:06:07", out);
}

TEST(Helpers, DeviceNamesSafeForACommand)
{
    for (const char* good : {"bus", "Автобус-7", "a_b"})
        EXPECT_TRUE(IsSafeDeviceName(good)) << good;
    for (const char* bad : {"", "a b", "a;b", "a\tb", "a\x01", "x\x7F"})
        EXPECT_FALSE(IsSafeDeviceName(bad)) << bad;
    EXPECT_FALSE(IsSafeDeviceName(nullptr));
    EXPECT_FALSE(IsSafeDeviceName(std::string(60, 'a').c_str()));
}

TEST(OndDevices, AMemoryImageCopyTakesAtMostTheBufferAndSaysSo)
{
    OndDevices t;
    OndrelDev* d = t.Add(Dev("bus", 1));
    BYTE image[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(t.SetBlock(&d->eprom, &d->leneprom, image, sizeof image));
    BYTE out[16];
    memset(out, 0xEE, sizeof out);
    unsigned long copied = 99;
    EXPECT_EQ(ONDDEV_COPY_CUT, t.CopyMemoryImage("bus", 1, out, 4, &copied));
    EXPECT_EQ(4u, copied);
    EXPECT_EQ(0xEE, out[4]);
    EXPECT_EQ(ONDDEV_COPY_WHOLE, t.CopyMemoryImage("bus", 1, out, sizeof out, &copied));
    EXPECT_EQ(10u, copied);
    EXPECT_EQ(10, out[9]);
    EXPECT_EQ(ONDDEV_COPY_NONE, t.CopyMemoryImage("bus", 2, out, sizeof out, &copied));
    EXPECT_EQ(0u, copied);
}

TEST(OndDevices, ReadersAndRebuildsTogether)
{
    // One thread loads lists while another finds, copies and reads through the pointers it got:
    // every copy is a whole record of the device asked for.
    OndDevices t;
    std::vector<std::pair<std::string, UINT32>> devices;
    for (UINT32 i = 0; i < 40; ++i)
        devices.push_back({"dev" + std::to_string(i), i});
    std::string list = Current(devices);
    LoadDeviceList(t, (const unsigned char*)list.data(), (unsigned long)list.size(), 0, 0);
    volatile bool stop = false;
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i)
            LoadDeviceList(t, (const unsigned char*)list.data(), (unsigned long)list.size(), 0, 0);
        stop = true;
    });
    int bad = 0, copies = 0;
    while (!stop) {
        for (UINT32 i = 0; i < 40; i += 7) {
            std::string name = "dev" + std::to_string(i);
            OndrelDev copy;
            if (t.CopyDevice(name.c_str(), i, &copy, sizeof copy)) {
                ++copies;
                bad += copy.number != i || name != copy.name || copy.myear != nullptr;
            }
            OndrelDev* p = t.Find(name.c_str(), i);
            if (p)
                bad += p->number != i;  // a pointer from before the rebuild still reads its record
        }
    }
    loader.join();
    EXPECT_EQ(0, bad);
    EXPECT_GT(copies, 0);
}
