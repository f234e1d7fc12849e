// The style setting: read once at load from zorb.ini beside the library, stored for the next
// start by SetStyleCtrl. Each case loads its own copy of the library from a temporary folder, so
// the real program folder's settings are never touched.
#include "ZorbStyle.h"

#include "logtest.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef int (*GetFn)();
typedef int (*SetFn)(unsigned);
typedef bool (*IsFn)(unsigned);
typedef unsigned (*InForceFn)();

const char* kCaption = "Предупреждение";
const char* kText = "Для смены стиля,необходимо перезапустить приложение.";

// A copy of the library loaded from its own folder, with the given zorb.ini contents (none when
// the text is empty).
class LibraryCopy {
public:
    explicit LibraryCopy(const std::string& ini)
    {
        // Installed first by this process's own library, the redirection is never made by a copy,
        // so a copy can be unloaded safely.
        InstallScrollNotify();
        // Under another file name: a library of the same name would be the one already loaded.
        copied_ = folder_.CopyIn(tolvatest::BuiltProgramDir() + "Zorb.dll", "zorbcopy.dll");
        if (!ini.empty())
            folder_.Write("zorb.ini", ini);
        module_ = LoadLibraryA((folder_ / "zorbcopy.dll").c_str());
        error_ = GetLastError();
        if (module_) {
            get = (GetFn)GetProcAddress(module_, "GetStyleCtrl");
            set = (SetFn)GetProcAddress(module_, "SetStyleCtrl");
            is = (IsFn)GetProcAddress(module_, "_Z11IsStyleCtrlj");
            inForce = (InForceFn)GetProcAddress(module_, "_Z15GetStyleInForcev");
        }
    }
    ~LibraryCopy()
    {
        if (module_)
            FreeLibrary(module_);
    }
    bool Ok() const { return module_ && module_ != GetModuleHandleA("Zorb.dll") && get && set && is && inForce; }
    std::string Why() const
    {
        return "module " + std::to_string((UINT_PTR)module_) + " main " +
               std::to_string((UINT_PTR)GetModuleHandleA("Zorb.dll")) + " error " + std::to_string(error_) +
               " from " + tolvatest::BuiltProgramDir() + " copied " + std::to_string(copied_);
    }
    std::string StoredText() const
    {
        char value[32] = "";
        GetPrivateProfileStringA("Style", "stylectrl", "<none>", value, sizeof(value),
                                 (folder_ / "zorb.ini").c_str());
        return value;
    }

    GetFn get = nullptr;
    SetFn set = nullptr;
    IsFn is = nullptr;
    InForceFn inForce = nullptr;

private:
    tolvatest::ProgramFolder folder_;
    HMODULE module_ = 0;
    DWORD error_ = 0;
    bool copied_ = false;
};

TEST(Style, ExportsByPlainName)
{
    HMODULE zorb = GetModuleHandleA("Zorb.dll");
    ASSERT_TRUE(zorb);
    EXPECT_TRUE(GetProcAddress(zorb, "GetStyleCtrl"));
    EXPECT_TRUE(GetProcAddress(zorb, "SetStyleCtrl"));
}

TEST(Style, StyleInForceTestsTheBitOfValueOne)
{
    struct Row {
        const char* ini;
        unsigned inForce;
        bool custom;
    } rows[] = {
        {"", 0, false},
        {"[Style]\r\nstylectrl=0\r\n", 0, false},
        {"[Style]\r\nstylectrl=1\r\n", 1, true},
        {"[Style]\r\nstylectrl=2\r\n", 2, false},
        {"[Style]\r\nstylectrl=3\r\n", 3, true},
        {"[Other]\r\nstylectrl=1\r\n", 0, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.ini);
        LibraryCopy lib(r.ini);
        ASSERT_TRUE(lib.Ok()) << lib.Why();
        EXPECT_EQ(lib.inForce(), r.inForce);
        EXPECT_EQ(lib.is(ZSTYLE_CUSTOM), r.custom);
        EXPECT_EQ(lib.get(), (int)r.inForce);
    }
}

TEST(Style, SetStyleCtrlStoresForTheNextStart)
{
    struct Row {
        const char* ini;
        unsigned value;
        const char* stored;
        int answer;
    } rows[] = {
        // Each call shows its box, which Wine is slow to make: the full rule is the table below.
        {"", 1, "1", 0},
        // Asking for the look already in force keeps it.
        {"[Style]\r\nstylectrl=1\r\n", 1, "1", 1},
        {"[Style]\r\nstylectrl=3\r\n", 2, "0", 3},
    };
    tolvatest::BoxAnswerer boxes(kCaption, IDOK);
    int shown = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ini << " value " << r.value);
        LibraryCopy lib(r.ini);
        ASSERT_TRUE(lib.Ok()) << lib.Why();
        unsigned before = lib.inForce();
        EXPECT_EQ(lib.set(r.value), r.answer);
        EXPECT_EQ(lib.StoredText(), r.stored);
        EXPECT_EQ(lib.get(), atoi(r.stored));
        // The look in force stays until the next start.
        EXPECT_EQ(lib.inForce(), before);
        ++shown;
        ASSERT_EQ(boxes.Count(), shown);
        ASSERT_EQ(boxes.Texts().size(), (size_t)shown);
        EXPECT_NE(boxes.Texts().back().find(kText), std::string::npos) << boxes.Texts().back();
    }
}

TEST(Style, StoredRuleTable)
{
    struct Row {
        unsigned value, inForce, stored;
    } rows[] = {
        {1, 0, 1}, {0, 0, 0}, {5, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 1, 0}, {1, 3, 1}, {0, 3, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "value " << r.value << " in force " << r.inForce);
        EXPECT_EQ(StoredStyleFor(r.value, r.inForce), r.stored);
    }
}

}  // namespace
