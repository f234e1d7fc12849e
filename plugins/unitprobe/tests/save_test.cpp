// Saving analysed tracks as track files: one under a chosen name, several into a folder with
// "_0", "_1" ... on a collision, every file read back by the track loader point by point; the
// device name made safe for a file name; a save refused when every name is taken.
#include <gtest/gtest.h>

#include "ProbeWnd.h"
#include "probetest.h"

using probetest::MakeTrack;

namespace {

// Saves tracks built in memory through SaveTrackAs and SaveTracksInFolder, then checks the file
// names and loads the files again. Each test works in its own ProgramFolder, so the collisions it
// meets are the ones it made itself. ExpectSamePoints loads a file into a fresh Marshrut and
// compares time and position by index. Its ASSERTs end only the helper, so the calling test goes
// on to its next check.
void ExpectSamePoints(AdvMarshrut* t, const std::string& path)
{
    Marshrut back;
    ASSERT_EQ(0, back.Load(path.c_str(), 0)) << path;
    // The counts must agree before the loop, because the loop indexes the loaded track by the
    // count of the source track.
    ASSERT_EQ(t->GetKolToch(), back.GetKolToch());
    for (DWORD i = 0; i < t->GetKolToch(); ++i) {
        SCOPED_TRACE(i);
        const _MTochka* a = t->GetMTochka(i);
        const _MTochka* b = back.GetMTochka(i);
        EXPECT_EQ(a->time, b->time);
        // Times must match exactly, while coordinates may differ by 1e-5 degrees, about a metre of
        // latitude.
        EXPECT_NEAR(a->lat, b->lat, 1e-5);
        EXPECT_NEAR(a->lon, b->lon, 1e-5);
    }
}

bool Exists(const std::string& p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(ProbeSave, OneTrackUnderTheChosenName)
{
    tolvatest::ProgramFolder dir;
    std::unique_ptr<AdvMarshrut> t(MakeTrack("bus", 7, probetest::DriveWithStop()));
    // The number is padded to six digits and the date is day, month, year: 7 on 2 December 2026
    // gives 000007_021226. The device name is not part of this proposal, unlike the names used for
    // a folder.
    EXPECT_EQ("000007_021226.ond", ProposedFileName(t.get()));
    // Without an extension the name gets ".ond".
    ASSERT_TRUE(SaveTrackAs(t.get(), dir / "day"));
    EXPECT_TRUE(Exists(dir / "day.ond"));
    ExpectSamePoints(t.get(), dir / "day.ond");
    ASSERT_TRUE(SaveTrackAs(t.get(), dir / "named.ond"));
    EXPECT_FALSE(Exists(dir / "named.ond.ond"));
    ExpectSamePoints(t.get(), dir / "named.ond");
}

TEST(ProbeSave, SeveralTracksIntoAFolder)
{
    tolvatest::ProgramFolder dir;
    std::string folder = dir.Path();
    folder.pop_back();
    std::unique_ptr<AdvMarshrut> a(MakeTrack("bus", 7, probetest::DriveWithStop()));
    std::unique_ptr<AdvMarshrut> b(MakeTrack("bus", 7, probetest::DriveWithStop(55.76f)));
    // Four characters of this name cannot stand in a file name. The trailing "*?" becomes two
    // underscores and the separator adds a third, hence "a_b_c___000012".
    std::unique_ptr<AdvMarshrut> c(MakeTrack("a/b:c*?", 12, probetest::DriveWithStop(55.77f)));
    std::vector<std::string> written;
    std::string refused;
    ASSERT_TRUE(SaveTracksInFolder({a.get(), b.get(), c.get()}, folder, &written, &refused)) << refused;
    ASSERT_EQ(3u, written.size());
    EXPECT_EQ(folder + "\\bus_000007_021226.ond", written[0]);
    // The same device and day: the second under the name with "_0".
    EXPECT_EQ(folder + "\\bus_000007_021226_0.ond", written[1]);
    EXPECT_EQ(folder + "\\a_b_c___000012_021226.ond", written[2]);
    ExpectSamePoints(a.get(), written[0]);
    ExpectSamePoints(b.get(), written[1]);
    ExpectSamePoints(c.get(), written[2]);
    written.clear();
    ASSERT_TRUE(SaveTracksInFolder({a.get()}, folder, &written, &refused));
    // The plain name and "_0" are on disk from the first call, so a new call must look at the
    // folder and go on to "_1".
    EXPECT_EQ(folder + "\\bus_000007_021226_1.ond", written[0]);
}

TEST(ProbeSave, DeviceNamesBecomeSafeFileNames)
{
    // A dot is replaced in "..", yet the single dot of "1.5 t" stays. "..\..\win" has six
    // characters before "win", so six underscores are expected.
    struct Case {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Автобус 12", "Автобус 12"}, {"..\\..\\win", "______win"}, {"a/b", "a_b"}, {"c:d", "c_d"},
        {"x*y?z", "x_y_z"},          {"\"q\"", "_q_"},           {"<>|", "___"}, {"1.5 t", "1.5 t"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.safe, SafeFilePart(c.name));
    }
}

TEST(ProbeSave, EveryNameTakenRefusesInsteadOfOverwriting)
{
    tolvatest::ProgramFolder dir;
    std::string folder = dir.Path();
    folder.pop_back();
    std::unique_ptr<AdvMarshrut> t(MakeTrack("bus", 7, probetest::DriveWithStop()));
    ASSERT_TRUE(dir.Write("bus_000007_021226.ond", "keep"));
    // Suffixes 0 to 1000 inclusive are 1001 files, which with the plain name leave no candidate
    // free.
    for (int k = 0; k <= 1000; ++k)
        ASSERT_TRUE(dir.Write("bus_000007_021226_" + std::to_string(k) + ".ond", "keep"));
    std::vector<std::string> written;
    std::string refused;
    EXPECT_FALSE(SaveTracksInFolder({t.get()}, folder, &written, &refused));
    EXPECT_TRUE(written.empty());
    EXPECT_NE(std::string::npos, refused.find("bus_000007_021226.ond"));
    // The last suffix and the plain name are read back to show that neither end of the search was
    // overwritten.
    EXPECT_EQ("keep", dir.Read("bus_000007_021226_1000.ond"));
    EXPECT_EQ("keep", dir.Read("bus_000007_021226.ond"));
}

}  // namespace
